// Modules: parts of the backend program that need a large shared library
// (V8 for the scripts) are built as modules of their own and loaded the
// first time they are needed, so that a start that never needs them binds
// none of those libraries.
//
//   auto entry = ModuleEntry("script", "ZevuScriptEngine");
//   if (!entry) return Fail(entry.error());
//   auto* engine = reinterpret_cast<const Engine* (*)()>(*entry)();
//
// A module NAME is the file modules/NAME.so in the program's folder (or in
// the folder ZEVU_MODULES_DIR names). It is loaded once, with every symbol
// bound at once (RTLD_NOW), and stays loaded until the process ends. A
// module takes what it uses of the program from the program itself (the
// program exports its symbols), so both share one copy of every object.
//
// Safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "libs/common/base/error.h"

namespace zevu {

// The address of the module's symbol `entry`, loading the module first.
// Fails with the loader's reason ("module script: …") when the module is
// missing, cannot be loaded or has no such symbol; a module that failed to
// load is tried again at the next call.
Result<void*> ModuleEntry(std::string_view name, const char* entry);

// Whether the module has been loaded (by ModuleEntry).
bool ModuleLoaded(std::string_view name);

// The folder the modules are read from.
std::string ModulesDir();

}  // namespace zevu
