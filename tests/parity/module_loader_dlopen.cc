/*
 * Opens the shared object with dlopen and looks up both functions with dlsym. A null from either
 * step becomes an exception.
 */
#include <dlfcn.h>

#include <stdexcept>

#include "tests/parity/module_loader.h"

ModuleExports LoadModule(const std::string& path) {
  // RTLD_NOW resolves the module's symbols here, so an unresolved one fails now and not in
  // mid-run.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) throw std::runtime_error(dlerror());
  ModuleExports exports;
  exports.create =
      reinterpret_cast<decltype(exports.create)>(dlsym(module, "ZVKCreateTechInstance"));
  exports.destroy =
      reinterpret_cast<decltype(exports.destroy)>(dlsym(module, "ZVKDestroyTechInstance"));
  if (exports.create == nullptr || exports.destroy == nullptr) {
    throw std::runtime_error(path + ": exports missing");
  }
  return exports;  // the module stays loaded for the life of the program
}
