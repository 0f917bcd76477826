// Reading the parts of a multipart body one at a time.
//
//   api::MultipartReader parts(request.Body);
//   for (;;) {
//     auto part = parts.Next(kPartLimit);
//     if (!part) ...                       // malformed, too large, too many
//     if (!*part) break;                   // the closing boundary
//     use((*part)->name, (*part)->data);
//   }
//
// The body is already in memory (the server bounds its size); parts are
// views into it and copy nothing. The end of a part is looked for only
// within the part's allowance, so a part over its limit is refused once
// that many bytes are seen, whatever follows it.
//
// A reader belongs to one thread; the body must outlive it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "api/runtime/bodies.h"
#include "libs/common/base/error.h"

namespace zevu::api {

// The body breaks the multipart syntax (no boundary line, a header line
// without a colon, a part without its closing boundary).
inline constexpr Sentinel kErrMultipartMalformed{"malformed multipart body"};
// A part's content is longer than the limit given to Next.
inline constexpr Sentinel kErrMultipartPartTooLarge{"multipart part is too large"};
// More parts than the reader's bound.
inline constexpr Sentinel kErrMultipartTooManyParts{"multipart body has too many parts"};

struct MultipartPart {
  // The Content-Disposition's type in lower case ("form-data"), its "name"
  // and "filename" parameters (quotes and backslash escapes removed); empty
  // when absent.
  std::string disposition;
  std::string name;
  std::string file_name;
  // The content, between the part's header block and the next boundary.
  std::string_view data;
};

class MultipartReader {
 public:
  // Header blocks longer than this are malformed.
  static constexpr size_t kHeaderLimit = 64u << 10;

  // `max_parts`: parts beyond it fail with kErrMultipartTooManyParts.
  explicit MultipartReader(const MultipartBody& body, size_t max_parts = 10000);
  MultipartReader(std::string_view data, std::string_view boundary, size_t max_parts = 10000);

  // The next part, none after the closing boundary. A part whose content
  // exceeds `limit` bytes fails with kErrMultipartPartTooLarge, and its
  // name is still given by last_name(). After a failure the reader stays
  // failed.
  Result<std::optional<MultipartPart>> Next(size_t limit);

  // The name of the part Next looked at last (also when it failed).
  const std::string& last_name() const { return last_name_; }

 private:
  std::string_view data_;
  std::string delimiter_;  // "\r\n--" + boundary
  size_t pos_ = 0;
  size_t parts_ = 0;
  size_t max_parts_;
  bool started_ = false;
  bool done_ = false;
  std::optional<Error> failed_;
  std::string last_name_;
};

}  // namespace zevu::api
