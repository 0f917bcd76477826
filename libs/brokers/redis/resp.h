// RESP2, the Redis wire protocol: the reply value and an incremental
// parser that takes bytes as they arrive and hands out whole replies.
//
//   RespParser p;
//   p.Feed(bytes_read);
//   while (auto r = p.Next()) { if (!*r) ...protocol error...; use(**r); }
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/error.h"

namespace zevu::redis {

struct Reply {
  enum class Kind { kStatus, kError, kInteger, kBulk, kNil, kArray, kNilArray };
  Kind kind = Kind::kNil;
  std::string text{};  // kStatus, kError, kBulk
  int64_t integer = 0;
  std::vector<Reply> elements{};  // kArray

  bool IsError() const { return kind == Kind::kError; }
  bool IsNil() const { return kind == Kind::kNil || kind == Kind::kNilArray; }
  bool operator==(const Reply&) const = default;
};

// Encodes one command as a RESP array of bulk strings.
std::string EncodeCommand(const std::vector<std::string>& args);

class RespParser {
 public:
  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole reply; nullopt when more bytes are needed; an error when
  // the bytes are not RESP (the connection is then unusable).
  std::optional<Result<Reply>> Next();

 private:
  std::string buffer_;
};

}  // namespace zevu::redis
