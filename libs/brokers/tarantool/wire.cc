/*
 * Splits received bytes into answers and builds the bytes of requests, keeping no state between
 * calls. TakeFrame cuts one frame at a time from a buffer the caller owns and fills, and
 * AnswerData turns that frame into its values or an error. Malformed bytes end in kErrProtocol, an
 * error reported by the server in kErrServer, so callers can tell the two apart.
 */
#include "libs/brokers/tarantool/wire.h"

namespace zevu::tarantool {
namespace {

using msgpack::Value;

constexpr uint64_t kWireKeyCode = 0x00, kWireKeySync = 0x01;
constexpr uint64_t kKeyData = 0x30, kKeyError24 = 0x31;

Error WireError(const std::string& what) { return Error("tarantool protocol error: " + what, Error(kErrProtocol)); }

}  // namespace

Result<std::optional<Frame>> TakeFrame(std::string& buffer, size_t max_bytes) {
  if (buffer.empty()) return std::optional<Frame>{};
  const auto c = static_cast<uint8_t>(buffer[0]);
  size_t prefix = 0;
  if (c <= 0x7f) {
    prefix = 1;
  } else if (c >= 0xcc && c <= 0xcf) {
    // The marker's low bits give the width of the length after it: 0xcc has 1 byte, 0xcd 2, 0xce 4
    // and 0xcf 8, so 0xce makes a prefix of 5.
    prefix = 1 + (size_t{1} << (c - 0xcc));
  } else {
    return Fail(WireError("an answer does not start with its length"));
  }
  if (buffer.size() < prefix) return std::optional<Frame>{};
  msgpack::Reader lr(std::string_view(buffer).substr(0, prefix));
  ZEVU_ASSIGN_OR_RETURN(Value len_v, lr.Next());
  const uint64_t len = len_v.uinteger;
  if (len > max_bytes) {
    return Fail(WireError("an answer of " + std::to_string(len) + " bytes is longer than the " +
                              std::to_string(max_bytes) + " allowed"));
  }
  // The buffer holds at least the prefix here, so the subtraction cannot wrap. Nothing is consumed
  // yet: the next call reads the length again.
  if (buffer.size() - prefix < len) return std::optional<Frame>{};
  std::string_view payload = std::string_view(buffer).substr(prefix, len);
  msgpack::Reader r(payload);
  Frame f;
  auto header = r.Next();
  if (!header) return Fail(WireError("answer header: " + header.error().message()));
  if (!header->is_map()) return Fail(WireError("answer header is not a map"));
  f.header = std::move(*header);
  if (!r.at_end()) {
    auto body = r.Next();
    if (!body) return Fail(WireError("answer body: " + body.error().message()));
    f.body = std::move(*body);
  }
  if (!r.at_end()) return Fail(WireError("bytes after the answer body"));
  // Reached only on success; after an error the bad bytes stay in front, and another call fails on
  // them again.
  buffer.erase(0, prefix + len);
  return std::optional<Frame>(std::move(f));
}

Result<std::vector<Value>> AnswerData(const Frame& frame) {
  const Value* code = frame.header.FindInt(kWireKeyCode);
  int64_t c = 0;
  if (code == nullptr || !code->AsInt64(c)) return Fail(WireError("answer without a type"));
  if (c != 0) {
    std::string text;
    if (const Value* e = frame.body.FindInt(kKeyError24); e != nullptr && e->is_string()) text = e->bytes;
    // Without a text the low 15 bits of the type serve as the number: 0x800a gives "error code
    // 10".
    if (text.empty()) text = "error code " + std::to_string(c & 0x7fff);
    return Fail(Error(text, Error(kErrServer)));
  }
  const Value* data = frame.body.FindInt(kKeyData);
  if (data == nullptr) return std::vector<Value>{};
  if (!data->is_array()) return Fail(WireError("answer data is not a list"));
  return data->array;
}

std::string EncodeRequest(uint64_t code, uint64_t sync, std::string_view body) {
  std::string header;
  msgpack::PutMapHeader(header, 2);
  msgpack::PutUint(header, kWireKeyCode);
  msgpack::PutUint(header, code);
  msgpack::PutUint(header, kWireKeySync);
  msgpack::PutUint(header, sync);
  const uint64_t len = header.size() + body.size();
  std::string out;
  out.reserve(5 + len);
  // The length always takes the five-byte form, highest byte first: 300 is written as ce 00 00 01
  // 2c.
  out.push_back(static_cast<char>(0xce));
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((len >> (8 * i)) & 0xff));
  out += header;
  out.append(body);
  return out;
}

}  // namespace zevu::tarantool
