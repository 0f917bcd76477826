// The engine as a module beside the program, loaded with the first
// runtime.
#include "libs/common/base/module.h"
#include "libs/requests/script/engine.h"

namespace zevu::script::internal {

Result<const EngineEntry*> Engine(bool load) {
  if (!load && !ModuleLoaded("script")) return nullptr;
  auto entry = ModuleEntry("script", "ZevuScriptEngine");
  if (!entry) return Fail(Wrap("script engine unavailable", entry.error()));
  using EntryFn = const EngineEntry* (*)();
  return reinterpret_cast<EntryFn>(*entry)();
}

}  // namespace zevu::script::internal
