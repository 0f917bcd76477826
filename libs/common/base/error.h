// Errors as values.
//
// An `Error` is a text, an optional cause (the error it wraps) and an optional
// sentinel identity. Texts read the way they are printed: a wrapping error's
// text already contains its cause's text ("failed to create broker: broker
// not found"), and the cause stays reachable so callers can ask `Is` for a
// sentinel or `Find` for a typed payload anywhere along the chain.
//
// Sentinels are package-level constants compared by identity:
//
//   inline constexpr zevu::Sentinel kErrBrokerNotFound{"broker not found"};
//   ...
//   return std::unexpected(zevu::Error(kErrBrokerNotFound));
//   ...
//   if (err.Is(kErrBrokerNotFound)) ...
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace zevu {

// A named error identity. Two sentinels are equal only if they are the same
// object, whatever their texts.
struct Sentinel {
  std::string_view text;
};

class Error {
 public:
  // An error with only a text.
  explicit Error(std::string message);
  // The error that is this sentinel (its text is the sentinel's text).
  Error(const Sentinel& sentinel);  // NOLINT(google-explicit-constructor)
  // An error with its own full text that wraps `cause` (Go's "%w"): the
  // text is taken as written; use Wrap() for the usual "prefix: cause".
  Error(std::string message, Error cause);

  const std::string& message() const { return state_->message; }
  // The wrapped error, or null.
  const Error* cause() const { return state_->cause.get(); }
  // This error's own sentinel, or null.
  const Sentinel* sentinel() const { return state_->sentinel; }

  // True when this error or any error it wraps is `s`.
  bool Is(const Sentinel& s) const;

  // Attaches a typed payload (for example an HTTP status) to this error;
  // returns the error for chaining.
  template <class T>
  Error WithPayload(T value) && {
    state_->payload = std::make_shared<T>(std::move(value));
    state_->payload_type = &typeid(T);
    return std::move(*this);
  }
  // The first payload of type T along the chain, or null.
  template <class T>
  const T* Find() const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (e->state_->payload_type != nullptr && *e->state_->payload_type == typeid(T)) {
        return static_cast<const T*>(e->state_->payload.get());
      }
    }
    return nullptr;
  }

 private:
  struct State {
    std::string message;
    std::shared_ptr<const Error> cause;
    const Sentinel* sentinel = nullptr;
    std::shared_ptr<void> payload;
    const std::type_info* payload_type = nullptr;
  };
  std::shared_ptr<State> state_;
};

// "prefix: <cause text>", wrapping cause.
Error Wrap(std::string_view prefix, Error cause);

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(const Sentinel& s) { return std::unexpected<Error>(Error(s)); }

}  // namespace zevu

#define ZEVU_CONCAT_INNER_(a, b) a##b
#define ZEVU_CONCAT_(a, b) ZEVU_CONCAT_INNER_(a, b)

// ZEVU_RETURN_IF_ERROR(expr): returns the error of a failed Status/Result.
#define ZEVU_RETURN_IF_ERROR(expr)                                           \
  do {                                                                       \
    auto&& zevu_r_ = (expr);                                                 \
    if (!zevu_r_.has_value()) return ::std::unexpected(std::move(zevu_r_).error()); \
  } while (0)

// ZEVU_ASSIGN_OR_RETURN(lhs, expr): lhs = *expr, or returns its error.
#define ZEVU_ASSIGN_OR_RETURN(lhs, expr) \
  ZEVU_ASSIGN_OR_RETURN_IMPL_(ZEVU_CONCAT_(zevu_r_, __LINE__), lhs, expr)
#define ZEVU_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr)               \
  auto tmp = (expr);                                              \
  if (!tmp.has_value()) return ::std::unexpected(std::move(tmp).error()); \
  lhs = std::move(tmp).value()
