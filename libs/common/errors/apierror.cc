/*
 * Builds error values from catalogue codes and converts them to and from zevu::Error. New looks
 * the code up, fills in what the caller left out and formats the template through FormatMessage,
 * which works on arguments already turned to text by Arg. ToHTTPError and AsError then wrap the
 * result as a payload, and FromError finds it again in either wrapping.
 */
#include "libs/common/errors/apierror.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/http_error.h"

namespace zevu::apierror {
namespace {

constexpr std::string_view kSomethingWentWrongTemplate = "Something went wrong";

}  // namespace

Arg::Arg(double v) {
  // The shortest text that reads back as v, in exponent form when the
  // exponent is below -4 or at least 6 ("1e+06", "0.001", "1.5e-05").
  if (std::isnan(v)) {
    text_ = "NaN";
    return;
  }
  if (std::isinf(v)) {
    text_ = v > 0 ? "+Inf" : "-Inf";
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  auto e = sci.find('e');
  int exp = std::stoi(sci.substr(e + 1));
  // 1e6 has exponent 6 and becomes "1e+06"; 123456 has exponent 5 and 0.0001 has -4, so both stay
  // in fixed form.
  if (exp < -4 || exp >= 6) {
    // Exponent with at least two digits, as "1e+06".
    std::string mant = sci.substr(0, e);
    char eb[16];
    std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    text_ = mant + eb;
    return;
  }
  r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  text_.assign(buf, r.ptr);
}

std::string FormatMessage(std::string_view tmpl, std::span<const Arg> args) {
  std::string text(tmpl);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string placeholder = "{" + std::to_string(i) + "}";
    const std::string& value = args[i].text();
    std::string out;
    // Inserted values go to `out` and the search continues behind the placeholder in `text`, so an
    // argument 0 holding "{0}" cannot loop. Later indices do search the inserted text.
    size_t pos = 0;
    bool any = false;
    while (true) {
      size_t hit = text.find(placeholder, pos);
      if (hit == std::string::npos) break;
      any = true;
      out.append(text, pos, hit - pos);
      out.append(value);
      pos = hit + placeholder.size();
    }
    // Without a hit `out` is empty, and moving it would erase the text.
    if (any) {
      out.append(text, pos, std::string::npos);
      text = std::move(out);
    }
  }
  return text;
}

APIError New(std::string_view code, std::vector<Arg> args, std::string message, int status,
             std::optional<Details> details) {
  if (!code.empty()) {
    if (const Definition* def = Lookup(code)) {
      if (status == 0) status = def->Status;
      if (message.empty()) message = FormatMessage(def->Template, args);
    }
  }
  if (message.empty()) message = std::string(kSomethingWentWrongTemplate);
  std::string final_code = code.empty() ? std::string(kSomethingWentWrong) : std::string(code);
  // Still 0 for an empty or unknown code. An unknown one takes the status of kSomethingWentWrong,
  // whose entry the catalogue must therefore hold.
  if (status == 0) {
    const Definition* def = Lookup(final_code);
    status = def != nullptr ? def->Status : Lookup(kSomethingWentWrong)->Status;
  }
  APIError e;
  e.status = status;
  e.code = std::move(final_code);
  e.message = std::move(message);
  if (details) e.details = std::move(*details);
  return e;
}

zevu::Error ToHTTPError(const APIError& err) {
  return http::NewHTTPError(http::HTTPError{err.status, err});
}

zevu::Error ToHTTPError(const APIError* err) {
  if (err != nullptr) return ToHTTPError(*err);
  return http::NewHTTPError(http::HTTPError{500, New(kSomethingWentWrong, {}, {}, 500)});
}

zevu::Error AsError(APIError err) {
  // Copied before `err` is moved into the payload.
  std::string text = err.message;
  return zevu::Error(std::move(text)).WithPayload(std::move(err));
}

// The result points at the carried value, not at a copy, so it must not be used after that value
// is gone.
const APIError* FromError(const zevu::Error& err) {
  if (const APIError* a = err.Find<APIError>()) return a;
  if (const http::HTTPError* h = err.Find<http::HTTPError>()) {
    if (auto* a = std::get_if<APIError>(&h->message)) return a;
  }
  return nullptr;
}

}  // namespace zevu::apierror
