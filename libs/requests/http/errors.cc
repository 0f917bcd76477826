#include "libs/requests/http/errors.h"

#include <utility>

namespace zevu::http_run {

Error SendError(const Error& cause) { return SendError(cause.message()); }

Error SendError(std::string cause) {
  std::string text(kErrRequestSend.text);
  text.append(": ").append(cause);
  return Error(std::move(text), Error(kErrRequestSend));
}

}  // namespace zevu::http_run
