// The multipart part reader: parts as sent, the disposition's parameters,
// and the refusals (malformed bodies, a part over its limit, too many
// parts), each a sticky failure.
#include "api/runtime/multipart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zevu::api {
namespace {

// "disposition|name|filename=data" per part, or the error's text.
std::string ReadAll(std::string_view body, size_t limit = 100, size_t max_parts = 10) {
  MultipartReader r(body, "XB", max_parts);
  std::string out;
  for (;;) {
    auto part = r.Next(limit);
    if (!part) return out + "!" + part.error().message() + "@" + r.last_name();
    if (!*part) return out;
    const MultipartPart& p = **part;
    out += p.disposition + "|" + p.name + "|" + p.file_name + "=" + std::string(p.data) + ";";
  }
}

TEST(MultipartReader, ReadsPartsAndRefusesWhatBreaksTheForm) {
  struct Case {
    std::string what, body;
    std::string want;
    size_t limit = 100;
  } cases[] = {
      {"two parts with a preamble",
       "preamble\r\n--XB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a;b.txt\"\r\n"
       "Content-Type: text/plain\r\n\r\nline1\r\nline2\r\n--XB\r\ncontent-disposition: FORM-DATA; name=secret\r\n\r\n"
       "pw\r\n--XB--\r\n",
       "form-data|file|a;b.txt=line1\r\nline2;form-data|secret|=pw;"},
      {"no header lines, an escaped quote, padding after the boundary",
       "--XB  \r\n\r\nbare\r\n--XB\r\nContent-Disposition: attachment; name=\"q\\\"x\"\r\n\r\n\r\n--XB--",
       "||=bare;attachment|q\"x|=;"},
      {"a part of exactly its limit", "--XB\r\n\r\n12345\r\n--XB--", "||=12345;", 5},
      {"a part one byte over", "--XB\r\nContent-Disposition: form-data; name=big\r\n\r\n123456\r\n--XB--",
       "!multipart part is too large@big", 5},
      {"an unterminated part over its limit", "--XB\r\n\r\n123456", "!multipart part is too large@", 5},
      {"an unterminated part", "--XB\r\n\r\nabc", "!malformed multipart body@"},
      {"no boundary at all", "just text", "!malformed multipart body@"},
      {"a header line without colon", "--XB\r\nbroken\r\n\r\nx\r\n--XB--", "!malformed multipart body@"},
      {"junk after a boundary", "--XB junk\r\n\r\nx\r\n--XB--", "!malformed multipart body@"},
      {"an empty body", "", "!malformed multipart body@"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadAll(c.body, c.limit), c.want);
  }

  std::string many;
  for (int i = 0; i < 4; ++i) many += "--XB\r\n\r\nx\r\n";
  many += "--XB--";
  EXPECT_EQ(ReadAll(many, 100, 4), "||=x;||=x;||=x;||=x;");
  EXPECT_EQ(ReadAll(many, 100, 3), "||=x;||=x;||=x;!multipart body has too many parts@");

  MultipartReader r("--XB\r\n\r\nabc", "XB");
  EXPECT_FALSE(r.Next(100));
  EXPECT_FALSE(r.Next(100)) << "a failed reader stays failed";
}

}  // namespace
}  // namespace zevu::api
