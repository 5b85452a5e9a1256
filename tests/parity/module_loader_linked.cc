// WebAssembly has no loader: the module is linked into the program, and
// the path only names it in the records' provenance.
#include "interface/exports.h"
#include "tests/parity/module_loader.h"

ModuleExports LoadModule(const std::string&) {
  ModuleExports exports;
  exports.create = &ZVKCreateTechInstance;
  exports.destroy = &ZVKDestroyTechInstance;
  return exports;
}
