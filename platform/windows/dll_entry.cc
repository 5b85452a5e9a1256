// The DLL entry point. The run-time's own start-up and shutdown run around
// it; the module creates no state at load time, so every notification
// (process and thread attach and detach) simply succeeds.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
