/*
 * Wraps an HTTP status and a message value into a zevu::Error. The overloads taking a status build
 * an HTTPError and pass it to the one that takes the struct, which derives the error's text from
 * the message and attaches the struct as payload. StatusText supplies the message when a status is
 * all the caller gives.
 */
#include "libs/common/errors/http_error.h"

namespace zevu::http {

std::string HTTPErrorMessage(const HTTPError& e) {
  // One overload for each alternative of the message variant; a new alternative needs its own text
  // rule here.
  struct Visitor {
    std::string operator()(const std::monostate&) const { return "<nil>"; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const zevu::Error& err) const { return err.message(); }
    std::string operator()(const apierror::APIError& a) const { return a.message; }
  };
  return std::visit(Visitor{}, e.message);
}

zevu::Error NewHTTPError(HTTPError e) {
  // The text has to be taken before `e` is moved into the payload.
  std::string text = HTTPErrorMessage(e);
  return zevu::Error(std::move(text)).WithPayload(std::move(e));
}

zevu::Error NewHTTPError(int status) {
  // For a status StatusText does not list, the message is an empty string, not an absent value, so
  // the error's text is "" and not "<nil>".
  return NewHTTPError(HTTPError{status, std::string(StatusText(status))});
}

zevu::Error NewHTTPError(int status, std::string message) {
  return NewHTTPError(HTTPError{status, std::move(message)});
}

zevu::Error NewHTTPError(int status, zevu::Error message) {
  return NewHTTPError(HTTPError{status, std::move(message)});
}

// The views refer to string literals, so they stay valid for the whole run and need no copy.
std::string_view StatusText(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 418: return "I'm a teapot";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "";
  }
}

}  // namespace zevu::http
