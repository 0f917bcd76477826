// The catalogue of error codes and the interface's error value.
//
// A handler answers a failure by making an `APIError` from a code (with the
// template's arguments and, where useful, a map of details) and returning
// `ToHTTPError` of it; the central error handler of the HTTP frame writes
// the JSON body {"code": …, "details": …, "error": …}.
//
//   #include "libs/common/errors/codes/brokers.h"
//   return apierror::ToHTTPError(apierror::New(apierror::kBrokerNotFound));
//   return apierror::ToHTTPError(apierror::New(
//       apierror::kValidationError, {"name is required"}, {}, 0,
//       apierror::Details{{"field", "name"}}));
//
// The catalogue is one table per area (codes/<area>.inc: constant, code,
// status, template), and each area's codes are constants in its own header
// (codes/<area>.h: kBrokerNotFound == "BROKER_NOT_FOUND"), so a new code
// recompiles only its area's users and the catalogue. It is built before
// main runs and only read afterwards: safe from any thread. Every APIError is a plain value owned by its maker.
//
// Stable interface: other libraries and generated code include this header.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "libs/common/base/error.h"

namespace zevu::apierror {

// An error code: upper-case words joined by "_", compared exactly.
using Code = std::string;

// One catalogue entry.
struct Definition {
  std::string_view Template;
  int Status = 0;
};

// A detail value that is already JSON text (an object, a list …), written
// into the body as it stands.
struct RawJSON {
  std::string text;
};

// One value of the details map.
using DetailValue = std::variant<std::nullptr_t, bool, int64_t, double, std::string, RawJSON>;
// The caller's context for the error (field name, broker, queue …). Keys are
// written in ascending byte order.
using Details = std::map<std::string, DetailValue, std::less<>>;

// One argument of a message template, printed in its default text form: a
// text as it is, an integer in decimal, an error by its text, an absent
// value (nullptr) as "<nil>".
class Arg {
 public:
  Arg(std::string_view v) : text_(v) {}        // NOLINT
  Arg(const char* v) : text_(v ? v : "<nil>") {}  // NOLINT
  Arg(const std::string& v) : text_(v) {}      // NOLINT
  Arg(std::nullptr_t) : text_("<nil>") {}      // NOLINT
  Arg(bool v) : text_(v ? "true" : "false") {}  // NOLINT
  Arg(int v) : text_(std::to_string(v)) {}     // NOLINT
  Arg(long v) : text_(std::to_string(v)) {}    // NOLINT
  Arg(long long v) : text_(std::to_string(v)) {}  // NOLINT
  Arg(unsigned v) : text_(std::to_string(v)) {}   // NOLINT
  Arg(unsigned long v) : text_(std::to_string(v)) {}  // NOLINT
  Arg(unsigned long long v) : text_(std::to_string(v)) {}  // NOLINT
  Arg(double v);                                // NOLINT  shortest round-trip form
  Arg(const zevu::Error& e) : text_(e.message()) {}  // NOLINT
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The interface's error value. Its text (`Error()`) is `message`.
struct APIError {
  int status = 0;         // the HTTP status to answer
  Code code;              // catalogue code (possibly one the catalogue lacks)
  std::string message;    // the finished message
  Details details;        // never absent; empty means "no details in the body"

  const std::string& Error() const { return message; }
};

// The catalogue entry of `code`, or null when the catalogue lacks it.
const Definition* Lookup(std::string_view code);
// Every code of the catalogue, area by area (common, brokers, kafka,
// rabbitmq, artemis, redis, nats, tarantool, etcd, templates, users, faq,
// requests, scenarios, databases), each area in its table's order.
std::span<const std::string_view> AllCodes();

// Fills "{0}", "{1}" … in order: for i = 0, 1, … every "{i}" of the current
// text is replaced by args[i]; each step works on the result of the one
// before. No arguments: the template unchanged. Placeholders without an
// argument stay; arguments without a placeholder are ignored.
std::string FormatMessage(std::string_view tmpl, std::span<const Arg> args);
inline std::string FormatMessage(std::string_view tmpl, std::initializer_list<Arg> args) {
  return FormatMessage(tmpl, std::span<const Arg>(args.begin(), args.size()));
}

// A new APIError. A known code fills a zero status and an empty message from
// its entry (the message by FormatMessage of the template with args; a given
// message is kept and args are then unused). An empty code becomes
// SOMETHING_WENT_WRONG; an unknown code is kept and answered 500 with
// "Something went wrong" unless message/status are given.
APIError New(std::string_view code, std::vector<Arg> args = {}, std::string message = {},
             int status = 0, std::optional<Details> details = std::nullopt);

// The HTTP error (see libs/common/errors/http_error.h) whose status is the
// APIError's status and whose message value is the APIError itself, as a
// zevu::Error a handler returns. Null: a new SOMETHING_WENT_WRONG error
// with status 500.
zevu::Error ToHTTPError(const APIError& err);
zevu::Error ToHTTPError(const APIError* err);
inline zevu::Error ToHTTPError(std::nullptr_t) { return ToHTTPError(static_cast<const APIError*>(nullptr)); }

// The APIError as an error value of its own (text: its message), for
// services or handlers that return it without the HTTP wrapping.
zevu::Error AsError(APIError err);

// The APIError carried by `err` (directly or as an HTTP error's message),
// or null.
const APIError* FromError(const zevu::Error& err);

}  // namespace zevu::apierror
