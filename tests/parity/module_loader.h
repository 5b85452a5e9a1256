// Loads the built module (libzvktech.so or zvktech.dll) at run time and
// resolves its two exports by name.
#pragma once

#include <string>

#include "interface/tech_wrapper_interface.h"

struct ModuleExports {
  IZVKTechWrapper* (*create)() = nullptr;
  void (*destroy)(IZVKTechWrapper*) = nullptr;
};

// Throws std::runtime_error when the module or an export is missing.
ModuleExports LoadModule(const std::string& path);
