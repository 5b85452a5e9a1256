// Swaps one entry of a loaded module's import address table, so that a
// test can see and steer the Windows and C run-time calls the module makes
// (allocation failures without allocating anything large).
#pragma once

#include <windows.h>

class ImportHook {
 public:
  // Replaces `function` imported by `module` from `library` (compared
  // without regard to case). installed() is false when the module does not
  // import it.
  ImportHook(HMODULE module, const char* library, const char* function, void* replacement);
  ~ImportHook();
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;

  bool installed() const { return slot_ != nullptr; }
  // The address the module called before the hook went in.
  void* original() const { return original_; }

 private:
  void** slot_ = nullptr;
  void* original_ = nullptr;
};
