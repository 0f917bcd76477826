/*
 * Builds errors as shared state linked by cause, and follows those links to test identity.
 */
#include "libs/common/base/error.h"

namespace zevu {

Error::Error(std::string message) : state_(std::make_shared<State>()) {
  state_->message = std::move(message);
}

Error::Error(const Sentinel& sentinel) : state_(std::make_shared<State>()) {
  state_->message = std::string(sentinel.text);
  // Only the address is kept, so the sentinel must outlive every error made from it.
  state_->sentinel = &sentinel;
}

Error::Error(std::string message, Error cause) : state_(std::make_shared<State>()) {
  state_->message = std::move(message);
  state_->cause = std::make_shared<const Error>(std::move(cause));
}

bool Error::Is(const Sentinel& s) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->sentinel() == &s) return true;
  }
  return false;
}

Error Wrap(std::string_view prefix, Error cause) {
  // The text is assembled before `cause` is moved from, because message() reads the state that the
  // move takes away.
  std::string text(prefix);
  text += ": ";
  text += cause.message();
  return Error(std::move(text), std::move(cause));
}

}  // namespace zevu
