/*
 * Opens the DLL with LoadLibraryW and looks up both functions with GetProcAddress. A null from
 * either step becomes an exception.
 */
#include <windows.h>

#include <stdexcept>

#include "tests/parity/module_loader.h"

ModuleExports LoadModule(const std::string& path) {
  // Widens char by char without decoding, which suits ASCII paths.
  const std::wstring widePath(path.begin(), path.end());
  HMODULE module = LoadLibraryW(widePath.c_str());
  if (module == nullptr) {
    throw std::runtime_error(path + ": LoadLibraryW failed, error " +
                             std::to_string(GetLastError()));
  }
  ModuleExports exports;
  // The step through void* avoids a direct cast between unrelated function pointer types, which
  // compilers may warn about.
  exports.create = reinterpret_cast<decltype(exports.create)>(
      reinterpret_cast<void*>(GetProcAddress(module, "ZVKCreateTechInstance")));
  exports.destroy = reinterpret_cast<decltype(exports.destroy)>(
      reinterpret_cast<void*>(GetProcAddress(module, "ZVKDestroyTechInstance")));
  if (exports.create == nullptr || exports.destroy == nullptr) {
    throw std::runtime_error(path + ": exports missing");
  }
  return exports;  // the module stays loaded for the life of the program
}
