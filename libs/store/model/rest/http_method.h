// The HTTP method of the stored requests of the earlier form (`method` of
// `http_requests`), which older releases kept as an ordinal:
// 0 GET, 1 HEAD, 2 POST, 3 PUT, 4 PATCH, 5 DELETE, 6 OPTIONS, 7 TRACE,
// 8 QUERY; any other number reads as GET.
#pragma once

#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/store/db.h"

namespace zevu::store::model::rest {

// "" for "", an ordinal for a decimal integer text, else the text in upper
// case.
std::string NormalizeHTTPMethod(std::string_view text);

class HTTPMethodDB {
 public:
  HTTPMethodDB() = default;
  explicit HTTPMethodDB(std::string method) : method_(std::move(method)) {}

  // NULL: ""; an integer or (truncated) real: its ordinal; text or bytes:
  // trimmed, then NormalizeHTTPMethod. Nothing else: "http method:
  // unsupported scan type %T".
  Status Scan(const store::Value& v);
  // The method as text; "" stays "" (never NULL).
  store::Value Value() const { return store::Value(method_); }
  const std::string& String() const { return method_; }

 private:
  std::string method_;
};

// The method member of a stored request, a name or an ordinal: no bytes
// give "GET"; a JSON text goes through NormalizeHTTPMethod untrimmed (null
// gives ""); a JSON integer is an ordinal; anything else gives "GET".
std::string ParseHTTPMethodJSON(std::string_view raw);

}  // namespace zevu::store::model::rest
