// Which member of the facade serves each operation of the interface: the
// domain handler that offers an operation of that name (one handler per
// operation; a handler is one class of its area's library, set into the
// area's slot), the facade itself (kFacadeOwn: the application
// information and the images), or nobody yet (kUnimplemented: answered 500
// "unimplemented" whoever serves the area).
#pragma once

#include <span>
#include <string_view>

namespace zevu::compose {

inline constexpr std::string_view kFacadeOwn = "ZevuStrictHandler";
inline constexpr std::string_view kUnimplemented = "unimplemented";

struct FacadeMember {
  std::string_view operation;  // as the route table names it
  std::string_view member;     // the handler's name, kFacadeOwn or kUnimplemented
};

// Every operation once.
std::span<const FacadeMember> FacadeMembers();

}  // namespace zevu::compose
