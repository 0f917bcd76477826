// The generated interface as the wiring sees it: the facade, made and filled
// here, and its routes. Kept apart from the rest of the wiring so that the
// generated headers are compiled in one place.
#pragma once

#include <memory>
#include <string_view>

namespace zevu::http {
class EchoRouter;
}

namespace zevu::compose {

class ZevuStrictHandler;  // facade.h

// An empty facade: every operation answers 500 "unimplemented".
std::shared_ptr<ZevuStrictHandler> NewZevuStrictHandler();
// Keeps the version text and the release time for the application
// information operation.
void SetApplicationInfo(ZevuStrictHandler& facade, std::string_view version, std::string_view release_time);
// Registers every operation of the generated interface at its "/core/..."
// path on `router`, served by `facade`.
void RegisterInterface(http::EchoRouter& router, ZevuStrictHandler& facade);

}  // namespace zevu::compose
