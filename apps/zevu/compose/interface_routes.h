// The generated interface as the wiring sees it: the facade, made and filled
// here, and its routes. Kept apart from the rest of the wiring so that the
// generated headers are compiled in one place.
#pragma once

#include <memory>
#include <string_view>

namespace zevu::http {
class EchoRouter;
}
namespace zevu::api {
class Operations;  // api/gen/operations.h
}
namespace zevu::api::context {
class Operations;  // api/context/gen/operations.h
}
namespace zevu::store {
class DB;
}

namespace zevu::compose {

class ZevuStrictHandler;  // facade.h

// A facade with every area empty: each operation answers 500 "unimplemented".
std::shared_ptr<ZevuStrictHandler> NewZevuStrictHandler();
// Keeps the version text and the release time and serves the application
// information operation (GET "/core/info") with them.
void SetApplicationInfo(ZevuStrictHandler& facade, std::string_view version, std::string_view release_time);
// Serves the pictures under "/core/resources/images/" from the folder
// resources/images of `resources_root` (the setting "resources.root"), and
// stored avatar pictures from `main_store`.
void SetImageSource(ZevuStrictHandler& facade, std::string_view resources_root, const store::DB& main_store);
// The facade's area slots, for the registrations that set an area's handler
// (before RegisterInterface).
api::Operations& AreaOperations(ZevuStrictHandler& facade);
// Registers every operation of the generated interface at its "/core/..."
// path on `router`, served by the facade's areas as they are set now.
void RegisterInterface(http::EchoRouter& router, ZevuStrictHandler& facade);
// The areas of the "/context/" interface, for the scenario wiring that sets
// their handlers (before RegisterContextInterface).
api::context::Operations& ContextAreaOperations(ZevuStrictHandler& facade);
// Registers every operation of the "/context/" interface at its path on
// `router`, served by the facade's context areas as they are set now.
void RegisterContextInterface(http::EchoRouter& router, ZevuStrictHandler& facade);

}  // namespace zevu::compose
