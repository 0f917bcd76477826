// What a sender asks of the parameter service: the parameters of one
// message resolved to texts, and those texts put in place of the
// placeholders that name them. The broker families reach the service
// through this interface (core::Wiring::params), so they need not know the
// request workbench that implements it (libs/requests/params).
//
//   ZEVU_ASSIGN_OR_RETURN(params::Values values, w.params->Resolve(ctx, *message.params));
//   payload = params::ReplacePlaceholders(payload, values);
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/model/gen/Param.h"

namespace zevu::core::params {

// Parameter name -> resolved text; names compare exactly, case included.
using Values = std::map<std::string, std::string>;

// Every failure to resolve one parameter wraps this sentinel; the text
// names the parameter and the reason, never its value
// ("parameter \"id\": RANDOM_LONG \"from\" is not a whole number in the
// signed 64-bit range"). A family answers it as a validation error.
inline constexpr Sentinel kErrUnresolvedParameter{"parameter cannot be resolved"};

class MessageParameters {
 public:
  virtual ~MessageParameters() = default;

  // The parameters by name, each value made afresh (random values differ
  // from call to call): a stored global parameter of the caller with the
  // same name and a value takes the given one's place. Entries without a
  // key or a value are left out; of two with the same name the later one
  // counts. A parameter that cannot be resolved fails the whole call (its
  // error wraps kErrUnresolvedParameter); so does a failure to read the
  // caller's globals. May block within `ctx` (a value taken from a stored
  // request sends that request). Safe from any thread.
  virtual Result<Values> Resolve(const Context& ctx, const std::vector<api::Param>& params) const = 0;
};

// `text` with each "{{name}}" and each "${name}" whose name is in `values`
// replaced by its text; other placeholders stay as written. One pass from
// left to right: a replacement is never looked at again, so a value that
// holds a placeholder is sent as it stands, whatever the order of the
// names. Names match exactly, without blanks inside the braces; a name
// that holds "}}" (or "}" for the second form) cannot be written as a
// placeholder. Linear in the text's length.
std::string ReplacePlaceholders(std::string_view text, const Values& values);

}  // namespace zevu::core::params
