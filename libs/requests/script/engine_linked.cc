// The engine linked into the program (tests, benchmarks).
#include "libs/requests/script/engine.h"

extern "C" const zevu::script::internal::EngineEntry* ZevuScriptEngine();

namespace zevu::script::internal {

Result<const EngineEntry*> Engine(bool) { return ZevuScriptEngine(); }

}  // namespace zevu::script::internal
