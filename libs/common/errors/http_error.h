// The HTTP error a handler or middleware returns to have the central error
// handler answer with a given status (the framework's "HTTP error").
//
//   return zevu::Fail(http::NewHTTPError(400, "Invalid format for parameter id: …"));
//
// It travels as a zevu::Error carrying an `HTTPError` payload; its text is
// the message's text.
//
// It sits with the catalogue, below the HTTP frame, because the catalogue's
// ToHTTPError makes it and the frame's error handler reads it; the names
// stay in zevu::http, where handlers and middlewares meet them.
#pragma once

#include <string>
#include <variant>

#include "libs/common/base/error.h"
#include "libs/common/errors/apierror.h"

namespace zevu::http {

struct HTTPError {
  int status = 500;
  // The message value: absent (prints "<nil>"), a text, an error, or an
  // APIError (what apierror::ToHTTPError makes).
  std::variant<std::monostate, std::string, zevu::Error, apierror::APIError> message;
};

// The text of the message value: an APIError's message, a text as it is,
// an error's text, "<nil>" for none.
std::string HTTPErrorMessage(const HTTPError& e);

zevu::Error NewHTTPError(int status);  // message: the status's reason text ("Not Found")
zevu::Error NewHTTPError(int status, std::string message);
zevu::Error NewHTTPError(int status, zevu::Error message);
zevu::Error NewHTTPError(HTTPError e);

// The HTTPError carried by `err` (the nearest along its cause chain), or null.
inline const HTTPError* AsHTTPError(const zevu::Error& err) { return err.Find<HTTPError>(); }

// "Not Found", "Method Not Allowed" … for a status; "" when unknown.
std::string_view StatusText(int status);

}  // namespace zevu::http
