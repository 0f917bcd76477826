// libFuzzer target for the JSON reader and the union records.
//
// Every input is read by the plain reader (as any value, as a record that
// holds unions, as a raw object, as a stream), by UnmarshalJSON of two union
// families, and merged; whatever is written back must be valid JSON that
// reads back to the same thing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "libs/common/json/codec.h"
#include "libs/common/json/testing/families.h"

namespace {

using namespace zevu::json;          // NOLINT
using namespace zevu::json::testing;  // NOLINT

void Check(bool ok, const char* what, std::string_view detail = {}) {
  if (ok) return;
  std::fprintf(stderr, "json fuzz: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void WrittenIsValid(const zevu::Result<std::string>& r, const char* what) {
  if (!r) return;
  Check(Validate(*r).has_value(), what, *r);
}

template <class U>
void FuzzUnion(std::string_view text) {
  U u;
  zevu::Status st = u.UnmarshalJSON(text);
  Check(u.union_json().has_value() && *u.union_json() == text, "union keeps its input");
  (void)u.Discriminator();
  auto picked = u.ValueByDiscriminator();
  (void)picked;
  auto out = u.MarshalJSON();
  WrittenIsValid(out, "union writes valid JSON");
  if (st && out) {
    // reading what was written and writing again gives the same bytes
    U again;
    Check(again.UnmarshalJSON(*out).has_value(), "union reads its own output", *out);
    auto out2 = again.MarshalJSON();
    Check(out2.has_value() && *out2 == *out, "union output is stable", *out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // strings: any bytes are written as a valid JSON string that reads back
  {
    std::string q;
    AppendQuoted(q, text);
    Check(Validate(q).has_value(), "quoted text is valid", q);
    std::string back;
    Check(Decode(q, back).has_value(), "quoted text reads back", q);
    // invalid bytes became U+FFFD: from here on the text is stable
    std::string q2;
    AppendQuoted(q2, back);
    std::string back2;
    Check(Decode(q2, back2).has_value() && back2 == back, "quoting is stable", q);
  }

  const bool valid = Validate(text).has_value();
  {
    Any a;
    zevu::Status st = Decode(text, a);
    Check(st.has_value() == valid || !st.error().Find<SyntaxErrorInfo>(), "any agrees with Validate");
    if (st) {
      auto out = Encode(a);
      if (out) {
        WrittenIsValid(out, "any writes valid JSON");
        Any b;
        Check(Decode(*out, b).has_value(), "any reads its output", *out);
        Check(b == a, "any round trip", *out);
      }
    }
  }
  if (valid) {
    auto c = Compact(text);
    Check(c.has_value(), "compact of valid text");
    WrittenIsValid(c, "compact writes valid JSON");
    auto o = RawObject::Parse(text);
    if (o) WrittenIsValid(o->ToJson(), "raw object writes valid JSON");
    auto m = DeepMerge(text, text);
    Check(m.has_value(), "merge of valid texts", text);
    WrittenIsValid(m, "merge writes valid JSON");
    WrittenIsValid(DeepMerge("{\"a\":[1,{\"b\":2}],\"0\":null}", text), "merge writes valid JSON");
  }
  {
    Holder h;
    (void)Decode(text, h);
    WrittenIsValid(Encode(h), "record with unions writes valid JSON");
    Holder s;
    std::size_t used = 0;
    if (DecodeStream(text, s, &used)) Check(used <= text.size(), "stream consumed");
  }
  FuzzUnion<KeystoreConfigDto>(text);
  FuzzUnion<JksKeystoreConfig>(text);
  FuzzUnion<MessageTemplate>(text);
  {
    KeystoreConfigDto k;
    (void)k.UnmarshalJSON(text);
    PemKeystoreConfig p;
    p.certificate_id = 1;
    (void)k.MergePemKeystoreConfig(p);
    if (k.union_json()) Check(Validate(*k.union_json()).has_value(), "merged union is valid JSON");
    (void)k.AsPemKeystoreConfig();
  }
  {
    auto b = Base64Decode(text);
    if (b) {
      auto again = Base64Decode(Base64Encode(*b));
      Check(again.has_value() && *again == *b, "base64 round trip");
    }
    (void)Time::Parse(text);
    (void)Uuid::Parse(text);
  }
  return 0;
}
