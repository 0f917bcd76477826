/*
 * Checks what the JSON reader accepts, refuses and reports, down to exact messages and byte
 * offsets. Many tests decode a text into Sample, whose ReadValue finds the key's index and hands
 * the member's value to ReadMember; others call Validate, Base64Decode, Time::Parse,
 * NestsDeeperThan or RawObject::Parse directly. The budget test drives a Reader by hand, Start()
 * before reading, because it needs to set a limit and see the status of the read itself. Table is
 * read and written from one array of field descriptors instead of a switch. Several tests decode
 * repeatedly into one record, so what an earlier decode left there matters to the later checks.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "libs/common/json/nesting.h"
#include "libs/common/json/record.h"
#include "libs/common/json/testing/families.h"

namespace zevu::json {
namespace {

using testing::KafkaTemplate;

// A record holding one of each value kind, read by the rules of plain records.
struct Sample {
  // Plain members such as this one have no absent state, so a test that cares whether null or a
  // missing key touched them must first store a marker value.
  std::string name;
  std::optional<std::string> note;
  std::int64_t count = 0;
  // Narrower than count, so that a number which fits int64 can still be out of range here.
  std::optional<std::int32_t> small;
  // Three states can be told apart: no value, an empty list, and a list with elements.
  std::optional<std::vector<std::string>> tags;
  std::map<std::string, std::int64_t> sizes;
  std::optional<Bytes> blob;
  std::optional<Time> at;
  std::optional<KafkaTemplate> inner;
  std::optional<double> ratio;
  std::optional<Uuid> id;
  std::optional<Date> day;
};

// An overload found by argument type, so Decode and the container readers can take a Sample, alone
// or as a list element.
Status ReadValue(Reader& r, Sample& v) {
  // The position of a key here is the case number in the switch below: "small" is entry 3 and case
  // 3 fills v.small. Inserting a key in the middle shifts the later ones, so both lists must
  // change together.
  static constexpr std::string_view kKeys[] = {"name",  "note", "count", "small", "tags", "sizes",
                                               "blob",  "at",   "inner", "ratio", "id",   "day"};
  // The return type is spelled out because the default branch returns an empty brace list, from
  // which a lambda cannot deduce Status.
  return r.ReadObject("Sample", [&](std::string_view key) -> Status {
    switch (MatchKey(key, kKeys)) {
      case 0: return ReadMember(r, "Sample", "name", v.name);
      case 1: return ReadMember(r, "Sample", "note", v.note);
      case 2: return ReadMember(r, "Sample", "count", v.count);
      case 3: return ReadMember(r, "Sample", "small", v.small);
      case 4: return ReadMember(r, "Sample", "tags", v.tags);
      case 5: return ReadMember(r, "Sample", "sizes", v.sizes);
      case 6: return ReadMember(r, "Sample", "blob", v.blob);
      case 7: return ReadMember(r, "Sample", "at", v.at);
      case 8: return ReadMember(r, "Sample", "inner", v.inner);
      case 9: return ReadMember(r, "Sample", "ratio", v.ratio);
      case 10: return ReadMember(r, "Sample", "id", v.id);
      case 11: return ReadMember(r, "Sample", "day", v.day);
      // MatchKey gives -1 for an unknown key, which lands here. The value still has to be
      // consumed, or the next member would be looked for in the middle of this one.
      default: r.Skip(); return {};
    }
  });
}

// "NAME" and "name" fold to the same field, so they count as repeats of one member: "a" is stored
// first and then replaced by "b". The nested value of "extra" is skipped as a whole.
TEST(ReaderRules, KeysExactThenIgnoringCaseUnknownIgnoredLastCounts) {
  Sample s;
  ASSERT_TRUE(Decode(R"({"NAME":"a","extra":{"deep":[1,{"x":null}]},"Count":3,"name":"b",)"
                     R"("COUNT":4})",
                     s));
  EXPECT_EQ(s.name, "b");
  EXPECT_EQ(s.count, 4);

  // "id" stands before "ID" on purpose: a search that took the first folded match at once would
  // answer 0 for "ID" instead of 1.
  static constexpr std::string_view kKeys[] = {"id", "ID", "key", "class"};
  EXPECT_EQ(MatchKey("ID", kKeys), 1);             // exact wins
  EXPECT_EQ(MatchKey("Id", kKeys), 0);             // first folded match
  // The literal is split because a hexadecimal escape takes in as many hex digits as follow, and
  // the "e" of "ey" would become part of it.
  EXPECT_EQ(MatchKey("\xe2\x84\xaa" "ey", kKeys), 2);  // Kelvin sign folds to k
  EXPECT_EQ(MatchKey("cla\xc5\xbf" "s", kKeys), 3);    // long s folds to s
  EXPECT_EQ(MatchKey("kex", kKeys), -1);
  EXPECT_EQ(MatchKey("", kKeys), -1);
}

// One Sample goes through all the decodes, so each step starts from the state that the previous
// one left.
TEST(ReaderRules, AbsentNullAndEmptyKeptApart) {
  Sample s;
  ASSERT_TRUE(Decode(R"({})", s));
  EXPECT_FALSE(s.note.has_value());
  EXPECT_FALSE(s.tags.has_value());

  ASSERT_TRUE(Decode(R"({"note":"","tags":[]})", s));
  EXPECT_EQ(s.note.value_or("x"), "");
  ASSERT_TRUE(s.tags.has_value());
  EXPECT_TRUE(s.tags->empty());

  // These markers tell "left alone" from "reset to the default". The note and tags are still
  // present from the decode before, so their absence afterwards is the work of null.
  s.name = "kept";
  s.count = 9;
  s.sizes = {{"a", 1}};
  ASSERT_TRUE(Decode(R"({"note":null,"tags":null,"name":null,"count":null,"sizes":null})", s));
  EXPECT_FALSE(s.note.has_value());
  EXPECT_FALSE(s.tags.has_value());
  EXPECT_EQ(s.name, "kept");  // null leaves a plain value as it is
  EXPECT_EQ(s.count, 9);
  EXPECT_TRUE(s.sizes.empty());

  // map members are added to what is there
  s.sizes = {{"a", 1}, {"b", 2}};
  // The existing "b" is overwritten, "c" is added and "a" survives, so a caller who wants only the
  // decoded members must start from an empty map.
  ASSERT_TRUE(Decode(R"({"sizes":{"b":3,"c":4}})", s));
  EXPECT_EQ(s.sizes, (std::map<std::string, std::int64_t>{{"a", 1}, {"b", 3}, {"c", 4}}));
}

// The text is a whole object rather than a bare number, so that the expected message includes the
// record and field names.
struct IntCase {
  const char* text;
  const char* error;  // nullptr: accepted
};

TEST(ReaderRules, StrictIntegers) {
  // The accepted limits are the ends of the int64 range, and 9223372036854775808 is one past the
  // upper end. Whole values such as 1.0 and 1e2 are refused for their spelling. A number of the
  // right kind that does not fit is quoted ("number 1.5"), while a number given to a string field
  // is just "number". For doubles, overflow (1e400) is an error and underflow (1e-400) is not. In
  // the nested case the record named is the inner one, but the path starts at the outermost.
  const IntCase cases[] = {
      {R"({"count":-0})", nullptr},
      {R"({"count":9223372036854775807})", nullptr},
      {R"({"count":-9223372036854775808})", nullptr},
      {R"({"count":1.0})",
       "json: cannot unmarshal number 1.0 into Go struct field Sample.count of type int64"},
      {R"({"count":1e2})",
       "json: cannot unmarshal number 1e2 into Go struct field Sample.count of type int64"},
      {R"({"count":9223372036854775808})",
       "json: cannot unmarshal number 9223372036854775808 into Go struct field Sample.count of type "
       "int64"},
      {R"({"count":"5"})",
       "json: cannot unmarshal string into Go struct field Sample.count of type int64"},
      {R"({"count":true})",
       "json: cannot unmarshal bool into Go struct field Sample.count of type int64"},
      {R"({"count":[1]})",
       "json: cannot unmarshal array into Go struct field Sample.count of type int64"},
      {R"({"small":2147483648})",
       "json: cannot unmarshal number 2147483648 into Go struct field Sample.small of type int32"},
      {R"({"small":-2147483648})", nullptr},
      {R"({"inner":{"partition":0.5}})",
       "json: cannot unmarshal number 0.5 into Go struct field KafkaTemplate.inner.partition of "
       "type int64"},
      {R"({"ratio":1e400})",
       "json: cannot unmarshal number 1e400 into Go struct field Sample.ratio of type float64"},
      {R"({"ratio":1e-400})", nullptr},
      {R"({"name":5})", "json: cannot unmarshal number into Go struct field Sample.name of type string"},
      {R"({"tags":{}})",
       "json: cannot unmarshal object into Go struct field Sample.tags of type []string"},
      {R"({"inner":"x"})",
       "json: cannot unmarshal string into Go struct field Sample.inner of type KafkaTemplate"},
  };
  for (const auto& c : cases) {
    // A fresh record for each case keeps values from an accepted text out of the next one.
    Sample s;
    Status st = Decode(c.text, s);
    if (c.error == nullptr) {
      // The streamed message is evaluated only when the check fails, so error() is not called on a
      // success.
      EXPECT_TRUE(st) << c.text << ": " << st.error().message();
    } else {
      ASSERT_FALSE(st) << c.text;
      EXPECT_EQ(st.error().message(), c.error);
      EXPECT_NE(st.error().Find<TypeErrorInfo>(), nullptr);
    }
  }
}

TEST(ReaderRules, TypeErrorsLetReadingGoOn) {
  Sample s;
  // Both "count" and "small" have unsuitable values; the checks below expect the report for
  // "count", the earlier one.
  Status st = Decode(R"({"count":"x","name":"after","small":1.5,"note":"n"})", s);
  ASSERT_FALSE(st);
  EXPECT_EQ(s.name, "after");
  EXPECT_EQ(s.note.value_or(""), "n");
  const auto* info = st.error().Find<TypeErrorInfo>();
  ASSERT_NE(info, nullptr);  // the first one is reported
  EXPECT_EQ(info->field, "count");
  EXPECT_EQ(info->value, "string");
  EXPECT_EQ(info->type, "int64");
  // The brace takes 1 byte, the quoted key 7, the colon 1 and the quoted value 3, which makes 12.
  EXPECT_EQ(info->offset, 12);  // just after "x"
}

struct B64Case {
  const char* text;
  const char* decoded;  // nullptr: fails with `error`
  const char* error;
};

TEST(ReaderRules, Base64StandardWithPadding) {
  // Line breaks inside the text are skipped. The reported position depends on the fault: a text
  // that ends with no padding is reported at the start of its last group (4 for the seven
  // characters of "aGVsbG8"), one that ends after the first of two padding signs at its end (7),
  // and a wrong character at its own index. The characters of the URL alphabet, '-' and '_', count
  // as wrong.
  const B64Case cases[] = {
      {"", "", nullptr},
      {"aGVsbG8=", "hello", nullptr},
      {"aGVsbA==", "hell", nullptr},
      {"aGVs\r\nbG8=", "hello", nullptr},
      {"aGVsbG8", nullptr, "illegal base64 data at input byte 4"},
      {"aGVsbA=", nullptr, "illegal base64 data at input byte 7"},
      {"a===", nullptr, "illegal base64 data at input byte 1"},
      {"aGVsbG8=x", nullptr, "illegal base64 data at input byte 8"},
      {"aGV-bG8=", nullptr, "illegal base64 data at input byte 3"},
      {"aGVs_G8=", nullptr, "illegal base64 data at input byte 4"},
  };
  for (const auto& c : cases) {
    auto r = Base64Decode(c.text);
    if (c.decoded != nullptr) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().message();
      EXPECT_EQ(*r, c.decoded);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
  Sample s;
  ASSERT_TRUE(Decode(R"({"blob":"aGVsbG8="})", s));
  EXPECT_EQ(s.blob->data, "hello");
  // A Base64 fault behaves like a type mismatch here: it is remembered and reading goes on, which
  // is why the later "name" is still stored.
  Status st = Decode(R"({"blob":"%%%%","name":"n"})", s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "illegal base64 data at input byte 0");
  EXPECT_EQ(s.name, "n");
  // Lengths 0 to 6 cover each remainder modulo 3 twice or more, and so endings with no, two and
  // one padding signs.
  for (std::string_view in : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    EXPECT_EQ(Base64Decode(Base64Encode(in)).value(), in);
  }
}

struct SyntaxCase {
  const char* text;
  const char* error;
  // Counts the bytes up to and including the offending one, so it is the byte's index plus one: in
  // "[1 2]" the '2' has index 3 and the offset is 4. When the text ends too early it is the length
  // of the text.
  std::int64_t offset;
};

TEST(ReaderRules, SyntaxErrors) {
  const SyntaxCase cases[] = {
      {"", "unexpected end of JSON input", 0},
      {"   ", "unexpected end of JSON input", 3},
      {"{", "unexpected end of JSON input", 1},
      {"{]", "invalid character ']' looking for beginning of object key string", 2},
      {"{\"a\" 1}", "invalid character '1' after object key", 6},
      {"{\"a\":1 \"b\"}", "invalid character '\"' after object key:value pair", 8},
      {"[1 2]", "invalid character '2' after array element", 4},
      {"[1,]", "invalid character ']' looking for beginning of value", 4},
      {"tru", "unexpected end of JSON input", 3},
      {"trux", "invalid character 'x' in literal true (expecting 'e')", 4},
      {"nil", "invalid character 'i' in literal null (expecting 'u')", 2},
      {"-", "unexpected end of JSON input", 1},
      {"-a", "invalid character 'a' in numeric literal", 2},
      {"1.", "unexpected end of JSON input", 2},
      {"1.e", "invalid character 'e' after decimal point in numeric literal", 3},
      {"1e+", "unexpected end of JSON input", 3},
      {"1ex", "invalid character 'x' in exponent of numeric literal", 3},
      {"01", "invalid character '1' after top-level value", 2},
      {"{} x", "invalid character 'x' after top-level value", 4},
      {"\"a\nb\"", "invalid character '\\n' in string literal", 3},
      {"\"\\x\"", "invalid character 'x' in string escape code", 3},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape", 6},
      {"'a'", "invalid character '\\'' looking for beginning of value", 1},
      {"\x01", "invalid character '\\x01' looking for beginning of value", 1},
  };
  for (const auto& c : cases) {
    Status st = Validate(c.text);
    ASSERT_FALSE(st) << c.text;
    EXPECT_EQ(st.error().message(), c.error) << c.text;
    const auto* info = st.error().Find<SyntaxErrorInfo>();
    ASSERT_NE(info, nullptr) << c.text;
    EXPECT_EQ(info->offset, c.offset) << c.text;
  }
  // a syntax error is found before anything is read
  Sample s;
  s.name = "before";
  // The fault lies after the "name" member. Had values been stored while the syntax was being
  // checked, the name would already be "changed".
  ASSERT_FALSE(Decode(R"({"name":"changed","count":})", s));
  EXPECT_EQ(s.name, "before");
}

TEST(ReaderRules, DepthIsBounded) {
  // The limit is inclusive: 1000 open brackets pass and 1001 do not. The text is otherwise well
  // formed, so depth is the sole reason for refusal.
  std::string deep(1001, '[');
  deep += std::string(1001, ']');
  Status st = Validate(deep);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "exceeded max depth");
  std::string ok(1000, '[');
  ok += std::string(1000, ']');
  EXPECT_TRUE(Validate(ok));
  Any a;
  // Checking the syntax is not enough here: building the generic value has to cope with the same
  // depth.
  EXPECT_TRUE(Decode(ok, a));
}

// The check every text passes before a reader that recurses: the same
// bound as the reader's own, brackets in strings not counted.
TEST(NestsDeeperThan, Table) {
  // Built from kMaxNesting, so these two texts follow the constant if it changes. One uses square
  // brackets and the other braces, since both kinds count towards the depth.
  const std::string at_bound = std::string(kMaxNesting, '[') + std::string(kMaxNesting, ']');
  const std::string past = std::string(kMaxNesting + 1, '{') + std::string(kMaxNesting + 1, '}');
  struct Case {
    std::string text;
    bool deeper;
  } cases[] = {
      {"", false},
      {at_bound, false},
      {past, true},
      {"[" + past.substr(1), true},  // never closed
      {"\"" + past + "\"", false},  // a string
      {"\"\\\"" + past + "\"", false},  // an escaped quote keeps the string open
      {"\"\\\\\"" + past, true},  // an escaped backslash does not
      {std::string(5000, ']') + "[[", false},
      {"a: {b: [1, 2]}\nmessage M { message N {} }", false},
  };
  // The label is cut to 12 characters because some of the texts hold thousands of brackets.
  for (const Case& c : cases) EXPECT_EQ(NestsDeeperThan(c.text), c.deeper) << c.text.substr(0, 12);
  // With a limit of 2, three open brackets are too many. The next text opens four in all but has
  // at most two open at once, so depth counts and not the number of brackets.
  EXPECT_TRUE(NestsDeeperThan("[[[", 2));
  EXPECT_FALSE(NestsDeeperThan("[[]][[]]", 2));
  // Whatever passes the check, the reader takes.
  Any a;
  EXPECT_TRUE(Decode(at_bound, a));
}

TEST(ReaderRules, StreamMode) {
  Sample s;
  Status eof = DecodeStream("  \n ", s);
  ASSERT_FALSE(eof);
  EXPECT_EQ(eof.error().message(), "EOF");
  EXPECT_TRUE(eof.error().Is(kErrEof));

  // The text stops where a value is due. It has content, so the result must differ from the blank
  // text above: a caller looping over a stream can tell a normal end from a truncated one.
  Status cut = DecodeStream(R"({"name":)", s);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message(), "unexpected EOF");
  EXPECT_TRUE(cut.error().Is(kErrUnexpectedEof));
  EXPECT_FALSE(cut.error().Is(kErrEof));

  std::size_t used = 0;
  ASSERT_TRUE(DecodeStream(R"( {"name":"first"} {"name":"second"} trailing)", s, &used));
  EXPECT_EQ(s.name, "first");
  // One leading space plus the 16 bytes of the first object. The space after the object is not
  // included, unlike in document mode.
  EXPECT_EQ(used, 17u);

  // A wrong character is a syntax error in stream mode too, and is not taken for a text cut short.
  Status bad = DecodeStream("{x", s);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Find<SyntaxErrorInfo>(), nullptr);

  std::int64_t n = 0;
  // A number has no closing mark, so the end of the text has to complete it instead of counting as
  // a cut.
  ASSERT_TRUE(DecodeStream("12", n));
  EXPECT_EQ(n, 12);
}

TEST(ReaderRules, StringsAsGoReadsThem) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The pair d83d, de00 combines to U+1F600, which is f0 9f 98 80 in UTF-8. A surrogate without
  // its partner becomes U+FFFD (ef bf bd), and an ordinary escape after it is still read for
  // itself, giving the "A". Raw bytes that are not valid UTF-8 are replaced one by one, so the
  // three bytes ed a0 80 yield three replacement characters.
  const Case cases[] = {
      {R"("a\"\\\/\b\f\n\r\t")", "a\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u20AC")", "\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\ud83d")", "\xef\xbf\xbd"},
      {R"("\ud83dx")", "\xef\xbf\xbdx"},
      {R"("\ude00\ud83d")", "\xef\xbf\xbd\xef\xbf\xbd"},
      {R"("\ud83d\u0041")", "\xef\xbf\xbd" "A"},
      {"\"a\xff\"", "a\xef\xbf\xbd"},
      {"\"\xed\xa0\x80\"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      // a plain start (past a word of eight) before an escape or UTF-8
      {R"("0123456789ab\ncd")", "0123456789ab\ncd"},
      {R"("01234567\u00e9")", "01234567\xc3\xa9"},
      {"\"0123456789\xc3\xa9z\"", "0123456789\xc3\xa9z"},
  };
  for (const auto& c : cases) {
    std::string s;
    ASSERT_TRUE(Decode(c.in, s)) << c.in;
    EXPECT_EQ(s, c.out) << c.in;
  }
  // escaped keys are decoded before matching
  Sample smp;
  ASSERT_TRUE(Decode(R"({"n\u0061me":"x"})", smp));
  EXPECT_EQ(smp.name, "x");
}

TEST(ReaderRules, TimesDatesAndUuids) {
  Sample s;
  ASSERT_TRUE(Decode(R"({"at":"2024-05-01T12:00:00.50+02:00","day":"2024-02-29",)"
                     R"("id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"})",
                     s));
  // The instant is kept in UTC: 12:00 at +02:00 is 10:00 UTC. The offset of 7200 seconds is stored
  // beside it so that encoding can give back the local form.
  EXPECT_EQ(s.at->seconds, 1714557600);
  EXPECT_EQ(s.at->nanos, 500000000);
  EXPECT_EQ(s.at->offset, 7200);
  // Trailing zeros of the fraction are dropped, so .50 comes back as .5 and the text need not
  // survive a round trip unchanged.
  EXPECT_EQ(Encode(*s.at).value(), R"("2024-05-01T12:00:00.5+02:00")");
  EXPECT_EQ(Encode(*s.day).value(), R"("2024-02-29")");
  EXPECT_EQ(Encode(*s.id).value(), R"("6ba7b810-9dad-11d1-80b4-00c04fd430c8")");

  Status bad_time = Decode(R"({"at":"2024-05-01 12:00:00Z"})", s);
  ASSERT_FALSE(bad_time);
  EXPECT_EQ(bad_time.error().message(),
            R"(parsing time "2024-05-01 12:00:00Z" as "2006-01-02T15:04:05Z07:00": cannot parse )"
            R"(" 12:00:00Z" as "T")");
  EXPECT_EQ(Decode(R"({"at":"2024-13-01T00:00:00Z"})", s).error().message(),
            R"(parsing time "2024-13-01T00:00:00Z": month out of range)");
  // For a time, a value of the wrong JSON kind gives this message of its own, with no field name.
  EXPECT_EQ(Decode(R"({"at":5})", s).error().message(),
            "Time.UnmarshalJSON: input is not a JSON string");
  EXPECT_EQ(Decode(R"({"day":"2023-02-29"})", s).error().message(),
            R"(parsing time "2023-02-29": day out of range)");
  EXPECT_EQ(Decode(R"({"id":"abc"})", s).error().message(), "invalid UUID length: 3");
  // A date is read as a string, so the message names that type, and it carries no "Sample.day"
  // context.
  EXPECT_EQ(Decode(R"({"day":1,"name":"late"})", s).error().message(),
            "json: cannot unmarshal number into Go value of type string");

  auto t = Time::Parse("1999-12-31T23:59:59.123456789123Z");
  ASSERT_TRUE(t);
  // Twelve fraction digits were given; those beyond the ninth are cut off.
  EXPECT_EQ(t->nanos, 123456789);
  // Refused in turn: no zone, hour 24, a zone hour of one digit, and a lower-case "t".
  EXPECT_FALSE(Time::Parse("1999-12-31T23:59:59"));
  EXPECT_FALSE(Time::Parse("1999-12-31T24:00:00Z"));
  EXPECT_FALSE(Time::Parse("1999-12-31T23:00:00+2:00"));
  EXPECT_FALSE(Time::Parse("1999-12-31t23:00:00Z"));
}

TEST(ReaderRules, AnyAndRawValues) {
  Any a;
  ASSERT_TRUE(Decode(R"({"b":[1.50,true,null,"s"],"a":{}})", a));
  ASSERT_EQ(a.kind(), Any::Kind::kObject);
  // The text has "b" first; the members are held in key order.
  EXPECT_EQ(a.as_object()[0].first, "a");
  EXPECT_EQ(a.Find("b")->as_array()[0].as_number(), 1.5);

  RawValue r;
  ASSERT_TRUE(Decode(" 1.50 ", r));
  EXPECT_EQ(r.text(), "1.50");
  // A raw value takes null as its text, whereas a plain value would have kept the earlier "1.50".
  ASSERT_TRUE(Decode("null", r));
  EXPECT_TRUE(r.is_null_literal());

  std::map<std::string, RawValue> m;
  ASSERT_TRUE(Decode(R"({"x": {"k" : 1e3}, "y":"<"})", m));
  // The stored text keeps its inner spaces. Encoding below removes them and escapes '<', but
  // leaves the number spelled 1e3.
  EXPECT_EQ(m["x"].text(), R"({"k" : 1e3})");
  EXPECT_EQ(Encode(m).value(), R"({"x":{"k":1e3},"y":"\u003c"})");
}

// An object read as Any holds its members sorted by key, each key once,
// the later of repeated keys counting: small objects and large ones (sorted
// by other means), sorted already or not.
TEST(ReaderRules, AnyObjectsSortedWithTheLaterOfRepeatedKeys) {
  std::string many = "{", many_sorted = "{";
  // Adding 100 gives the keys k101 to k120 equal length, so their text order is also their numeric
  // order. They are written from the highest down, and the trailing comma is needed for the two
  // members appended next.
  for (int i = 20; i >= 1; --i) many += "\"k" + std::to_string(100 + i) + "\":" + std::to_string(i) + ",";
  // Repeats two earlier keys, so 22 members are read and 20 remain.
  many += "\"k105\":\"late\",\"k101\":0}";
  for (int i = 1; i <= 20; ++i) {
    // The expected values for k105 and k101 are the late ones, "late" and 0.
    const std::string v = i == 5 ? "\"late\"" : std::to_string(i == 1 ? 0 : i);
    many_sorted += (i > 1 ? ",\"k" : "\"k") + std::to_string(100 + i) + "\":" + v;
  }
  many_sorted += "}";
  const struct {
    std::string in, out;
  } cases[] = {
      {R"({})", R"({})"},
      {R"({"a":1,"b":2,"c":3})", R"({"a":1,"b":2,"c":3})"},
      {R"({"c":3,"b":2,"a":1})", R"({"a":1,"b":2,"c":3})"},
      {R"({"b":1,"a":2,"b":3})", R"({"a":2,"b":3})"},
      {R"({"a":1,"a":2,"a":3})", R"({"a":3})"},
      {R"({"b":{"y":1,"x":2,"y":3},"a":[{"d":1,"c":2}]})", R"({"a":[{"c":2,"d":1}],"b":{"x":2,"y":3}})"},
      {many, many_sorted},
  };
  for (const auto& c : cases) {
    Any a;
    ASSERT_TRUE(Decode(c.in, a)) << c.in;
    EXPECT_EQ(Encode(a).value(), c.out) << c.in;
  }
}

TEST(ReaderRules, EnumerationsAreUncheckedText) {
  KafkaTemplate k;
  ASSERT_TRUE(Decode(R"({"type":"NOT_A_BROKER"})", k));
  EXPECT_EQ(k.type, "NOT_A_BROKER");
  EXPECT_FALSE(k.type.Valid());
  // The unknown text is written back as it was read, and the topic appears as an empty string
  // although the input had none.
  EXPECT_EQ(Encode(k).value(), R"({"topic":"","type":"NOT_A_BROKER"})");
}

// What a decode allocates stays inside its budget for every kind of
// container; the same texts decode in full without one.
TEST(ReaderRules, DecodingStaysInsideItsBudget) {
  // Takes views, which is sound for the temporary strings passed below because they live until the
  // call's full expression ends.
  auto repeat = [](std::string_view open, std::string_view item, std::string_view close, int n) {
    std::string t(open);
    for (int i = 0; i < n; ++i) {
      if (i > 0) t += ',';
      t += item;
    }
    return t + std::string(close);
  };
  // The text has 40001 bytes: 20000 zeros, 19999 commas and two brackets. As int64 elements the
  // zeros need 160000 bytes, well over a budget of the text's size.
  std::string tiny = repeat("[", "0", "]", 20000);
  std::string members = repeat("{", "\"k\":0", "}", 1);
  std::string many_keys;
  {
    many_keys = "{";
    // The keys are distinct. Repeats would collapse into one entry, and the map would not grow.
    for (int i = 0; i < 20000; ++i) many_keys += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
    many_keys += "}";
  }
  // The text has 206001 bytes. By ChargeString a string of 100 bytes counts 117, so the 2000
  // strings come to 234000 before the list's own storage.
  std::string long_strings = repeat("[", "\"" + std::string(100, 'x') + "\"", "]", 2000);
  struct Case {
    const char* name;
    std::string text;
    // Lets each case choose its target type; the container is local to the call and is dropped
    // with it.
    std::function<Status(Reader&)> read;
  };
  const std::vector<Case> cases = {
      {"records from tiny values", tiny,
       [](Reader& r) {
         std::vector<Sample> v;
         return ReadValue(r, v);
       }},
      {"integers", tiny,
       [](Reader& r) {
         std::vector<std::int64_t> v;
         return ReadValue(r, v);
       }},
      {"generic array", tiny,
       [](Reader& r) {
         Any v;
         return ReadValue(r, v);
       }},
      {"generic object", many_keys,
       [](Reader& r) {
         Any v;
         return ReadValue(r, v);
       }},
      {"map", many_keys,
       [](Reader& r) {
         std::map<std::string, std::int64_t> v;
         return ReadValue(r, v);
       }},
      {"raw members", many_keys,
       [](Reader& r) {
         RawObject v;
         return ReadValue(r, v);
       }},
      {"strings", long_strings,
       [](Reader& r) {
         std::vector<std::string> v;
         return ReadValue(r, v);
       }},
      {"raw values", tiny,
       [](Reader& r) {
         std::vector<RawValue> v;
         return ReadValue(r, v);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader tight(c.text);
    ASSERT_TRUE(tight.Start());
    // Allows one byte of decoded storage for each byte of text, which none of the cases can keep
    // to.
    tight.set_budget(c.text.size());
    Status st = c.read(tight);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(kErrTooLarge)) << st.error().message();

    Reader roomy(c.text);
    ASSERT_TRUE(roomy.Start());
    // Zeros read as Sample records are type errors, yet the read succeeds: such errors are
    // remembered and come out through Finish(), which is not called here.
    EXPECT_TRUE(c.read(roomy)) << "decodes in full without a budget";
  }
  // A value of any shape read over its budget is left as it was given.
  for (const std::string* text : {&tiny, &many_keys, &long_strings}) {
    Reader tight(*text);
    ASSERT_TRUE(tight.Start());
    tight.set_budget(text->size());
    // A marker that differs from anything the texts could produce, so a partly built array or
    // object would show.
    Any v("kept");
    ASSERT_FALSE(ReadValue(tight, v));
    EXPECT_EQ(v, Any("kept"));
  }
  // Ten bytes get 4 MiB, and 2 MiB get 32 MiB, sixteen times the size. 80 MiB get 512 MiB, not the
  // 1280 MiB that the same factor would give.
  EXPECT_EQ(BodyDecodeBudget(10), std::size_t{4} << 20);
  EXPECT_EQ(BodyDecodeBudget(2u << 20), std::size_t{32} << 20);
  EXPECT_EQ(BodyDecodeBudget(80u << 20), std::size_t{512} << 20);
}

TEST(RawObjectSplit, SortedLastDuplicateWins) {
  // The escaped key decodes to "b", so it repeats the first member and replaces [1, 2]; four
  // members are written and three remain.
  auto o = RawObject::Parse(R"({"b" : [1, 2], "a":1, "\u0062":"x", "c":{"z":1}})");
  ASSERT_TRUE(o);
  ASSERT_EQ(o->members().size(), 3u);
  EXPECT_EQ(o->members()[0].key, "a");
  EXPECT_EQ(*o->Find("b"), R"("x")");
  EXPECT_EQ(*o->Find("c"), R"({"z":1})");
  EXPECT_EQ(o->ToJson(), R"({"a":1,"b":"x","c":{"z":1}})");
  // Null parses as an empty object, while another JSON kind or a broken text is an error.
  EXPECT_TRUE(RawObject::Parse("null")->empty());
  EXPECT_FALSE(RawObject::Parse("[]"));
  EXPECT_FALSE(RawObject::Parse("{"));
}

struct Table {
  std::string name;
  std::optional<std::int64_t> size;
  std::optional<std::string> note;
  std::optional<std::vector<std::string>> tags;
  testing::KeystoreConfigDto keystore;
};
// The wrapper decides how an absent value is written: note is Required and comes out as null, size
// is Optional and is left out. The order here is the order of members in the output.
const FieldDesc kTableFields[] = {
    Required<&Table::name>("name"),
    Optional<&Table::size>("size"),
    Required<&Table::note>("note"),
    Optional<&Table::tags>("tags"),
    Required<&Table::keystore>("keystore"),
};
void WriteValue(Writer& w, const Table& v) { WriteRecord(w, &v, kTableFields); }
// Uses the same array as WriteValue, so the keys read and written cannot drift apart. "Table" is
// the record name that appears in type errors.
Status ReadValue(Reader& r, Table& v) { return ReadRecord(r, &v, kTableFields, "Table"); }

TEST(TableRecords, SameRulesAsTheWrittenForm) {
  Table t;
  // The unknown "x" at the top level is dropped, but the unknown "k" inside keystore is kept and
  // appears again in the encoded text.
  ASSERT_TRUE(Decode(R"({"NAME":"a","tags":[],"x":1,"keystore":{"format":"PEM","k":1}})", t));
  EXPECT_EQ(t.name, "a");
  EXPECT_FALSE(t.size.has_value());
  EXPECT_EQ(Encode(t).value(),
            R"({"name":"a","note":null,"tags":[],"keystore":{"format":"PEM","k":1}})");
  Status st = Decode(R"({"size":"7"})", t);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "json: cannot unmarshal string into Go struct field Table.size of type int64");
}

}  // namespace
}  // namespace zevu::json
