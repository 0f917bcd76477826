// One area's table from its service's sentinels to catalogue codes, and the
// rule by which every handler of the area answers a failure. A family
// keeps one table (libs/brokers/<family>/errors.cc) and its registration
// binds it once, with the handler's own log message, where the handler is
// registered; every operation of the handler then returns Map(err).
//
//   inline constexpr core::ErrorMap::Entry kRedisErrors[] = {
//       {&kErrStreamNotFound, apierror::kRedisStreamNotFound},
//       {&kErrGroupExists, apierror::kRedisGroupAlreadyExists, .pass_text = true},
//   };
//   core::ErrorMap errors("redis handler error", kRedisErrors, w.logger);
//   ...
//   if (!r) return Fail(errors.Map(r.error(), {{"broker", name}}));
//
// Map, in this order:
//   - an HTTP error of the frame (http::HTTPError anywhere along the chain)
//     passes unchanged;
//   - an APIError (apierror::AsError) becomes its HTTP error unchanged;
//   - the first entry whose sentinel the error is, or wraps, gives its
//     catalogue code with the given details (and the error's own text as
//     the template's first argument when the entry says so, or the first
//     of the entry's `arg_details` that is a non-empty text among the
//     details: "Stream {0} already exists" names the stream of the
//     request), answered with the entry's status or, when that is 0, the
//     catalogue's;
//   - anything else is logged at error level with the handler's message
//     and the field "error", and answered "SOMETHING_WENT_WRONG" without
//     details.
//
// An ErrorMap is read-only after construction: safe from any thread. It
// refers to its entries, which are static tables that outlive it.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/log/log.h"

namespace zevu::core {

class ErrorMap {
 public:
  struct Entry {
    const Sentinel* sentinel;
    std::string_view code;  // a catalogue code (apierror::k...)
    int status = 0;         // 0: the catalogue's status of the code
    bool pass_text = false;  // the error's text fills the template's "{0}"
    // When the first is set: "{0}" is the first of these details that is a
    // non-empty text (the empty text when none is).
    std::array<std::string_view, 3> arg_details{};
  };

  // `handler_message` is what an unknown failure is logged as ("redis
  // handler error").
  ErrorMap(std::string_view handler_message, std::span<const Entry> entries, log::Logger logger);

  // The error the handler returns for `err` (see above).
  Error Map(const Error& err, apierror::Details details = {}) const;
  // Success passes unchanged; a failure as Map.
  Status Map(const Status& st, apierror::Details details = {}) const;

  // The entry `err` matches, or null.
  const Entry* Find(const Error& err) const;

 private:
  std::string handler_message_;
  std::span<const Entry> entries_;
  log::Logger logger_;
};

}  // namespace zevu::core
