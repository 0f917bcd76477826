// libFuzzer target for what a Tarantool server sends: every input is read
// as one msgpack value, as a stream of values (built and skipped), and as
// the bytes of a connection (frames taken one after another, each answer's
// data or error read). Nothing may crash; a value that reads must write
// back to bytes that read as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "libs/brokers/tarantool/msgpack.h"
#include "libs/brokers/tarantool/wire.h"

namespace {

using namespace zevu::tarantool;  // NOLINT

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "tarantool fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto v = msgpack::Decode(bytes)) {
    std::string out;
    msgpack::Put(out, *v);
    auto again = msgpack::Decode(out);
    Check(again.has_value(), "a written value reads back");
    // Compared as written bytes, not as values: a NaN read back is the same
    // NaN but never equal to itself.
    std::string twice;
    msgpack::Put(twice, *again);
    Check(twice == out, "a written value reads back the same");
  }

  msgpack::Reader built(bytes), skipped(bytes);
  while (!built.at_end()) {
    auto v = built.Next();
    auto s = skipped.Skip();
    Check(v.has_value() == s.has_value(), "skipping agrees with reading");
    if (!v) break;
    Check(built.offset() == skipped.offset(), "skipping ends where reading does");
  }

  std::string buffer(bytes);
  for (int i = 0; i < 64; ++i) {
    auto f = TakeFrame(buffer, 1u << 16);
    if (!f || !*f) break;
    (void)AnswerData(**f);
  }
  return 0;
}
