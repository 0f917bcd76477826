/*
 * Turns commands into RESP bytes and received bytes into Reply values. Next lays a Reader over the
 * buffer that Feed fills; Value reads one reply, calling itself for array elements, with Line and
 * Int reading the header lines. The first step that is not kDone ends the walk and decides what
 * Next returns. A finished reply removes just its own bytes, while an unfinished one leaves the
 * buffer untouched for the next try.
 */
#include "libs/brokers/redis/resp.h"

#include <charconv>

namespace zevu::redis {
namespace {

// The longest bulk string or array the parser accepts (as redis-server's
// own proto-max-bulk-len), so a broken length cannot make it reserve
// without bound.
constexpr int64_t kMaxLength = 512LL * 1024 * 1024;
// Bounds the recursion of Value, so that deeply nested input cannot exhaust the stack.
constexpr int kMaxDepth = 64;

enum class Step { kDone, kMore, kBad };

// Views the parser's buffer, which must not change while a Reader is in use. After kMore, pos may
// stand in the middle of a reply, so a Reader is not used again.
struct Reader {
  std::string_view in;
  size_t pos = 0;
  std::string bad{};

  Step Line(std::string_view& out) {
    size_t end = in.find("\r\n", pos);
    if (end == std::string_view::npos) return Step::kMore;
    out = in.substr(pos, end - pos);
    pos = end + 2;
    return Step::kDone;
  }
  Step Int(int64_t& v) {
    std::string_view line;
    if (Step s = Line(line); s != Step::kDone) return s;
    // The number must fill the line: for "12a" the conversion stops at the a, which makes the line
    // bad.
    auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), v);
    if (ec != std::errc() || p != line.data() + line.size() || line.empty()) {
      bad = "bad integer \"" + std::string(line) + "\"";
      return Step::kBad;
    }
    return Step::kDone;
  }
  Step Value(Reply& r, int depth) {
    if (depth > kMaxDepth) {
      bad = "replies nested too deep";
      return Step::kBad;
    }
    if (pos >= in.size()) return Step::kMore;
    char type = in[pos++];
    std::string_view line;
    int64_t n = 0;
    switch (type) {
      case '+':
      case '-':
        if (Step s = Line(line); s != Step::kDone) return s;
        r.kind = type == '+' ? Reply::Kind::kStatus : Reply::Kind::kError;
        r.text = line;
        return Step::kDone;
      case ':':
        r.kind = Reply::Kind::kInteger;
        return Int(r.integer);
      case '$': {
        if (Step s = Int(n); s != Step::kDone) return s;
        if (n == -1) {
          r.kind = Reply::Kind::kNil;
          return Step::kDone;
        }
        if (n < 0 || n > kMaxLength) {
          bad = "bad bulk length " + std::to_string(n);
          return Step::kBad;
        }
        // The 2 is for the closing CRLF. For "$5\r\nhel" pos is 4 and 3 bytes are left, fewer than
        // 7, so more are needed. The range check above must come first, as a negative n would turn
        // into a huge size here.
        if (in.size() - pos < static_cast<size_t>(n) + 2) return Step::kMore;
        if (in.substr(pos + n, 2) != "\r\n") {
          bad = "bulk string not ended by CRLF";
          return Step::kBad;
        }
        r.kind = Reply::Kind::kBulk;
        r.text = in.substr(pos, n);
        pos += n + 2;
        return Step::kDone;
      }
      case '*': {
        if (Step s = Int(n); s != Step::kDone) return s;
        if (n == -1) {
          r.kind = Reply::Kind::kNilArray;
          return Step::kDone;
        }
        if (n < 0 || n > kMaxLength) {
          bad = "bad array length " + std::to_string(n);
          return Step::kBad;
        }
        r.kind = Reply::Kind::kArray;
        for (int64_t i = 0; i < n; ++i) {
          Reply e;
          if (Step s = Value(e, depth + 1); s != Step::kDone) return s;
          // The list grows as elements are parsed, so a large announced count takes no memory by
          // itself.
          r.elements.push_back(std::move(e));
        }
        return Step::kDone;
      }
      default:
        bad = std::string("unknown reply type byte ") + std::to_string(static_cast<unsigned char>(type));
        return Step::kBad;
    }
  }
};

}  // namespace

// Lengths count bytes and arguments go in unescaped, so an argument may be empty or hold spaces
// and line ends.
std::string EncodeCommand(const std::vector<std::string>& args) {
  std::string out = "*" + std::to_string(args.size()) + "\r\n";
  for (const auto& a : args) {
    out += "$" + std::to_string(a.size()) + "\r\n";
    out += a;
    out += "\r\n";
  }
  return out;
}

std::optional<Result<Reply>> RespParser::Next() {
  // A reply is parsed from the start each time more bytes came: replies of
  // this client are small and whole replies usually arrive in one read.
  Reader rd{.in = buffer_};
  Reply r;
  switch (rd.Value(r, 0)) {
    case Step::kMore:
      return std::nullopt;
    case Step::kBad:
      // After bad bytes there is no telling where the next reply begins, so the rest is dropped.
      buffer_.clear();
      return Result<Reply>(Fail("redis protocol error: " + rd.bad));
    case Step::kDone:
      break;
  }
  // The texts in r are copies, so erasing the bytes they came from leaves them intact.
  buffer_.erase(0, rd.pos);
  return Result<Reply>(std::move(r));
}

}  // namespace zevu::redis
