/*
 * Turns each part of a request description into bytes and header rows for an OutgoingRequest.
 * BuildBody picks an encoder by the body's type; the boundary it returns has to reach
 * ApplyHeaders, since that is where the multipart Content-Type gets it. ApplyAuthorization belongs
 * last: an AWS signature is computed over the request as it stands, so a header or query changed
 * afterwards would no longer match it. The functions share no state, and they pass everything
 * through BuiltBody and the request.
 */
#include "libs/common/base/text.h"
#include "libs/requests/http/build.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "libs/common/json/codec.h"
#include "libs/common/json/reader.h"
#include "libs/common/json/record.h"
#include "libs/common/json/types.h"
#include "libs/common/json/writer.h"
#include "libs/common/model/gen/AWSSignatureHttpAuthorization.h"
#include "libs/common/model/gen/BasicHttpAuthorization.h"
#include "libs/common/model/gen/BearerHttpAuthorization.h"
#include "libs/common/model/gen/BinaryHttpBody.h"
#include "libs/common/model/gen/FileFormData.h"
#include "libs/common/model/gen/FormData.h"
#include "libs/common/model/gen/FormDataHttpBody.h"
#include "libs/common/model/gen/FormURLEncodedHttpBody.h"
#include "libs/common/model/gen/RawHttpBody.h"
#include "libs/common/model/gen/TextFormData.h"
#include "libs/requests/http/sigv4.h"
#include "libs/requests/http/url.h"

namespace zevu::http_run {
namespace {

// Keeps the cause inside the new error as well as in its text, so both the failing step and the
// original reason survive.
Error Wrapped(std::string_view what, const Error& cause) { return Error(std::string(what) + ": " + cause.message(), cause); }


bool Enabled(const std::optional<bool>& enabled) { return enabled.value_or(true); }

// ---- GraphQL -------------------------------------------------------------

struct GraphQlPayload {
  std::optional<std::string> query;
  std::optional<std::string> operationName;
  // Held as raw text because two shapes are accepted; ReadVariables decides between them later.
  json::RawValue variables;
};
constexpr json::FieldDesc kGraphQlFields[] = {
    json::Optional<&GraphQlPayload::query>("query"),
    json::Optional<&GraphQlPayload::operationName>("operationName"),
    json::Required<&GraphQlPayload::variables>("variables"),
};
[[maybe_unused]] void WriteValue(json::Writer& w, const GraphQlPayload& v) { json::WriteRecord(w, &v, kGraphQlFields); }
Status ReadValue(json::Reader& r, GraphQlPayload& v) {
  return json::ReadRecord(r, &v, kGraphQlFields, "GraphQlHttpBody");
}

using Variables = std::map<std::string, json::Any>;

// Accepts one object or a list of objects. The list is folded left to right, so
// [{"a":1,"b":1},{"a":2}] becomes {"a":2,"b":1}, and [] becomes an empty object.
Result<Variables> ReadVariables(const std::string& raw) {
  Variables object;
  Status as_object = json::Decode(raw, object);
  if (as_object) return object;
  std::vector<Variables> list;
  if (json::Decode(raw, list)) {
    Variables merged;
    for (auto& one : list) {
      for (auto& [k, v] : one) merged[k] = std::move(v);
    }
    return merged;
  }
  // When neither shape fits, the error of the object attempt is the one reported, even if the
  // input was a list.
  return Fail(as_object.error());
}

// Rebuilds the payload from the body's raw JSON instead of forwarding it, so only the three known
// keys go out. Returns an empty optional, not an error, when there is nothing to query.
Result<std::optional<std::string>> GraphQlBody(const api::HttpBody& body) {
  GraphQlPayload payload;
  const auto& text = body.union_json();
  Status read = text ? json::Decode(*text, payload) : Status(Fail("unexpected end of JSON input"));
  if (!read) return Fail(Wrapped("graphql body unmarshal failed", read.error()));
  // Leaves before the variables are looked at, so with an empty query unreadable variables cause
  // no failure.
  if (payload.query.value_or("").empty()) return std::optional<std::string>();
  std::optional<Variables> variables;
  // Absent and null variables both leave the key out of the output; an empty object is still
  // written as {}.
  if (!payload.variables.empty() && !payload.variables.is_null_literal()) {
    auto v = ReadVariables(payload.variables.text());
    if (!v) return Fail(Wrapped("graphql variables unmarshal failed", v.error()));
    variables = std::move(*v);
  }
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  if (!payload.operationName.value_or("").empty()) {
    w.Key("operationName");
    w.String(*payload.operationName);
  }
  w.Key("query");
  w.String(*payload.query);
  if (variables) {
    w.Key("variables");
    // The values have been through json::Any, so a large integer may come out rounded:
    // 12345678901234567890 is written as 12345678901234567000.
    json::WriteValue(w, *variables);
  }
  w.EndObject();
  // The writer remembers a failure, which is why one check after the last write covers all of
  // them.
  if (!w.ok()) return Fail(Wrapped("graphql body marshal failed", *w.error()));
  return std::optional<std::string>(std::move(out));
}

// ---- multipart -------------------------------------------------------------

// Backslash and double quote escaped; CR and LF percent-encoded, so that
// a name cannot end its header line.
std::string QuoteField(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      // Every other byte passes unchanged, so names in UTF-8 are sent as they are.
      default: out += c;
    }
  }
  return out;
}

// Collects a multipart body in memory. The line break before a delimiter belongs to the delimiter,
// so a part's content is followed by nothing until the next Part or Close writes it. Content is
// not searched for the boundary; the caller has to pick one that does not occur in it.
class Multipart {
 public:
  explicit Multipart(std::string_view boundary) : boundary_(boundary) {}
  void Part(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view content) {
    out_ += first_ ? "--" : "\r\n--";
    first_ = false;
    out_ += boundary_;
    out_ += "\r\n";
    // Header values are written as given, so text that comes from the user must go through
    // QuoteField first.
    for (const auto& [k, v] : headers) out_ += k + ": " + v + "\r\n";
    out_ += "\r\n";
    out_ += content;
  }
  // Callable only on an rvalue because it moves the buffer out; the object is finished afterwards.
  // With no parts the result is just the closing delimiter, "\r\n--B--\r\n" for boundary B.
  std::string Close() && {
    out_ += "\r\n--";
    out_ += boundary_;
    out_ += "--\r\n";
    return std::move(out_);
  }

 private:
  std::string boundary_;
  std::string out_;
  bool first_ = true;
};

Result<std::string> FormDataBody(const api::HttpBody& body, std::string_view boundary) {
  auto form = body.AsFormDataHttpBody();
  if (!form) return Fail(Wrapped("form-data unmarshal failed", form.error()));
  Multipart mp(boundary);
  for (const api::FormData& item : form->data.value_or(std::vector<api::FormData>{})) {
    // This check also makes the dereference of item.key below valid.
    if (!Enabled(item.enabled) || item.key.value_or("").empty()) continue;
    std::string disposition = "form-data; name=\"" + QuoteField(*item.key) + "\"";
    if (item.type == api::FormDataType::kFile) {
      auto file = item.AsFileFormData();
      if (!file) return Fail(Wrapped("parse file field failed", file.error()));
      const api::HttpFile f = file->value.value_or(api::HttpFile{});
      disposition += "; filename=\"" + QuoteField(f.fileName.value_or("")) + "\"";
      // The part type is fixed, whatever contentType the row carries. A file without bytes still
      // gives a part, with empty content.
      mp.Part({{"Content-Disposition", disposition}, {"Content-Type", "application/octet-stream"}},
              f.bytes ? std::string_view(f.bytes->data) : std::string_view());
    } else if (item.type == api::FormDataType::kText) {
      auto text = item.AsTextFormData();
      if (!text) return Fail(Wrapped("parse text field failed", text.error()));
      mp.Part({{"Content-Disposition", disposition}}, text->value.value_or(""));
    } else {
      // A row of another type keeps its name but loses its value, so the receiver still sees the
      // field.
      mp.Part({{"Content-Disposition", disposition}}, "");
    }
  }
  return std::move(mp).Close();
}

// ---- form-urlencoded ----------------------------------------------------------

Result<std::optional<std::string>> UrlEncodedBody(const api::HttpBody& body) {
  auto form = body.AsFormURLEncodedHttpBody();
  if (!form) return Fail(Wrapped("form-urlencoded body unmarshal failed", form.error()));
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const api::HttpParam& p : form->params.value_or(std::vector<api::HttpParam>{})) {
    if (!Enabled(p.enabled) || p.key.value_or("").empty()) continue;
    pairs.emplace_back(*p.key, p.value.value_or(""));
  }
  // With no usable row the result is "no body", not an empty one, although ContentTypeFor still
  // names a type for this kind.
  if (pairs.empty()) return std::optional<std::string>();
  return std::optional<std::string>(EncodeForm(pairs));
}

// Any JSON value counts, not just objects and lists: the raw text 12 is JSON, while "plain words"
// without quotes is not.
bool IsJson(std::string_view text) {
  json::Reader r(text);
  return static_cast<bool>(r.Start());
}

}  // namespace

std::string NewBoundary() {
  unsigned char raw[30];
  if (RAND_bytes(raw, sizeof raw) != 1) {
    // The source never fails on a running system; a boundary must still
    // be unguessable, so there is no weaker fallback.
    std::abort();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    // High half first, so the byte 0x3f gives "3f" and 30 bytes give 60 digits.
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

Result<BuiltBody> BuildBody(const std::optional<api::HttpBody>& body, std::string_view boundary) {
  BuiltBody out;
  // Returns with bytes unset, which means no body at all and differs from an empty string.
  if (!body || body->type == api::HttpBodyType::kNone) return out;
  const std::string& type = body->type.str();
  if (type == api::HttpBodyType::kRaw) {
    auto raw = body->AsRawHttpBody();
    if (!raw) return Fail(Wrapped("raw body unmarshal failed", raw.error()));
    if (!raw->content.value_or("").empty()) out.bytes = std::move(*raw->content);
  } else if (type == api::HttpBodyType::kFile) {
    auto file = body->AsBinaryHttpBody();
    if (!file) return Fail(Wrapped("file body unmarshal failed", file.error()));
    // Always sets bytes, so a missing file is sent as a body of length zero and not as a request
    // without one.
    out.bytes = file->file && file->file->bytes ? file->file->bytes->data : std::string();
  } else if (type == api::HttpBodyType::kGraphQl) {
    ZEVU_ASSIGN_OR_RETURN(out.bytes, GraphQlBody(*body));
  } else if (type == api::HttpBodyType::kFormData) {
    // Stored in the result before encoding, so that the delimiters in the body and the later
    // Content-Type header use the same value.
    out.boundary = boundary.empty() ? NewBoundary() : std::string(boundary);
    ZEVU_ASSIGN_OR_RETURN(out.bytes, FormDataBody(*body, out.boundary));
  } else if (type == api::HttpBodyType::kFormUrlencoded) {
    ZEVU_ASSIGN_OR_RETURN(out.bytes, UrlEncodedBody(*body));
  } else {
    return Fail("unsupported body type: " + type);
  }
  return out;
}

// Looks at the type alone except for raw content, which is parsed to tell JSON from text.
// Unreadable or empty raw content gives no type.
std::optional<std::string> ContentTypeFor(const api::HttpBody& body) {
  const std::string& type = body.type.str();
  if (type == api::HttpBodyType::kRaw) {
    auto raw = body.AsRawHttpBody();
    if (!raw || raw->content.value_or("").empty()) return std::nullopt;
    return IsJson(*raw->content) ? "application/json" : "text/plain";
  }
  if (type == api::HttpBodyType::kFormUrlencoded) return "application/x-www-form-urlencoded";
  if (type == api::HttpBodyType::kFile) return "application/octet-stream";
  if (type == api::HttpBodyType::kGraphQl) return "application/json";
  // Form data ends up here too: its type needs the boundary, which only ApplyHeaders has.
  return std::nullopt;
}

void ApplyHeaders(OutgoingRequest& out, const std::optional<std::vector<api::HttpHeader>>& rows,
                  const std::optional<api::HttpBody>& body, std::string_view boundary) {
  // Spots a multipart content type that lacks a boundary; sending it would leave the receiver
  // unable to split the body. It dereferences the key, so callers must test the key first.
  auto skipped = [](const api::HttpHeader& h) {
    if (ToLower(*h.key) != "content-type" || !h.value) return false;
    return h.value->starts_with("multipart/form-data") && h.value->find("boundary=") == std::string::npos;
  };
  std::set<std::string> in_use;
  if (rows) {
    for (const auto& h : *rows) {
      // A row with a name but no value counts as in use: it holds back the default here, yet the
      // last loop does not send it. That is how a user can remove a default header.
      if (Enabled(h.enabled) && h.key && !h.key->empty() && !skipped(h)) in_use.insert(ToLower(*h.key));
    }
  }
  static constexpr std::pair<std::string_view, std::string_view> kDefaults[] = {
      {"Accept", "*/*"}, {"Connection", "keep-alive"}, {"User-Agent", kDefaultUserAgent}};
  for (const auto& [name, value] : kDefaults) {
    if (!in_use.contains(ToLower(name))) out.Set(name, std::string(value));
  }
  if (!in_use.contains("content-type") && body) {
    // A boundary that is not empty marks a form-data body and takes precedence over
    // ContentTypeFor.
    if (!boundary.empty()) {
      out.Set("Content-Type", "multipart/form-data; boundary=" + std::string(boundary));
    } else if (auto ct = ContentTypeFor(*body)) {
      out.Set("Content-Type", *ct);
    }
  }
  if (!rows) return;
  for (const auto& h : *rows) {
    if (!Enabled(h.enabled) || !h.key || h.key->empty() || !h.value || skipped(h)) continue;
    out.Set(*h.key, *h.value);
  }
}

void ApplyQuery(OutgoingRequest& out, const std::optional<std::vector<api::HttpParam>>& rows) {
  if (!rows) return;
  // The map sorts the names, while the vector keeps repeated values of one name in their URL
  // order.
  std::map<std::string, std::vector<std::string>> values;
  if (out.url.query) {
    for (auto& [k, v] : ParseQuery(*out.url.query)) values[k].push_back(std::move(v));
  }
  for (const auto& p : *rows) {
    if (!Enabled(p.enabled) || !p.key || p.key->empty()) continue;
    // Assigns instead of appending: with a=1&a=2 in the URL and a row a=3, only a=3 remains. Of
    // two rows with the same name the later wins.
    values[*p.key] = {p.value.value_or("")};
  }
  std::string query;
  for (const auto& [k, list] : values) {
    for (const auto& v : list) {
      if (!query.empty()) query += '&';
      query += QueryEscape(k) + "=" + QueryEscape(v);
    }
  }
  // Assigned even when empty, so a query whose pairs were all dropped does not linger in the URL.
  out.url.query = std::move(query);
}

void ApplyAuthorization(OutgoingRequest& out, const std::optional<api::HttpAuthorization>& auth, const Clock& now) {
  if (!auth) return;
  const std::string& type = auth->type.str();
  if (type == api::AuthorizationType::kBasic) {
    auto basic = auth->AsBasicHttpAuthorization();
    if (!basic) return;
    // The colon is written even without a password: user "u" encodes "u:", giving "dTo=".
    out.Set("Authorization",
            "Basic " + json::Base64Encode(basic->username.value_or("") + ":" + basic->password.value_or("")));
  } else if (type == api::AuthorizationType::kBearer) {
    auto bearer = auth->AsBearerHttpAuthorization();
    // An absent token leaves the request alone, but a present empty one still sets "Bearer " with
    // nothing after it.
    if (!bearer || !bearer->token) return;
    out.Set("Authorization", "Bearer " + *bearer->token);
  } else if (type == api::AuthorizationType::kAwsSignature) {
    auto aws = auth->AsAWSSignatureHttpAuthorization();
    if (!aws) return;
    // The defaults replace absent fields only; a region given as "" stays empty and is signed that
    // way.
    AwsSigning signing{.access_key = aws->accessKey.value_or(""),
                       .secret_key = aws->secretKey.value_or(""),
                       .session_token = aws->SessionToken.value_or(""),
                       .region = aws->region.value_or("us-east-1"),
                       .service = aws->serviceName.value_or("s3")};
    // Signing works on a copy because it edits headers and URL; on failure the half-changed copy
    // is dropped and the request stays as it was.
    OutgoingRequest signed_request = out;
    if (SignV4(signed_request, signing, now ? now() : std::chrono::system_clock::now())) out = std::move(signed_request);
  }
}

}  // namespace zevu::http_run
