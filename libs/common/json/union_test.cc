/*
 * Tests JSON unions: objects that hold typed fields of their own beside the raw text of the whole
 * object, so that undeclared members survive a round trip. Reading stores the text and then fills
 * the own fields; writing lays the own fields over the members of the text. The variant is picked
 * from the text, not from the own fields, and the From and Merge calls replace or patch that text.
 * The later tests pin the DeepMerge rules and unions inside records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "libs/common/json/testing/families.h"

namespace zevu::json::testing {
namespace {

std::string Marshal(const auto& u) {
  auto r = u.MarshalJSON();
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return r.value_or("");
}

TEST(UnionWrite, OwnFieldsOverUnionSortedAndUndeclaredKept) {
  KeystoreConfigDto k;
  k.format = "PEM";
  EXPECT_EQ(Marshal(k), R"({"format":"PEM"})");

  // The own format replaces the one in the text, so JKS gives way to PEM, while certificateId and
  // extra, which this type does not declare, come through. Keys are sorted, not kept in text
  // order.
  k.set_union_json(R"({"format":"JKS","extra":1,"certificateId":3})");
  EXPECT_EQ(Marshal(k), R"({"certificateId":3,"extra":1,"format":"PEM"})");
}

TEST(UnionWrite, RawMembersKeepTheirText) {
  KeystoreConfigDto k;
  k.format = "JKS";
  // white space goes, numbers and escapes stay, the dangerous characters
  // are escaped, nested keys keep their order
  k.set_union_json(
      "{ \"n\" : 1.50 , \"e\":1e3, \"s\":\"a<b\\u00e9\\n\", \"o\":{\"z\":1,\"a\":[ 1 , 2 ]},"
      " \"ls\":\"\xe2\x80\xa8\"}");
  EXPECT_EQ(Marshal(k),
            R"({"e":1e3,"format":"JKS","ls":"\u2028","n":1.50,"o":{"z":1,"a":[1,2]},)"
            R"("s":"a\u003cb\u00e9\n"})");
}

TEST(UnionWrite, DuplicateKeysLastCounts) {
  KeystoreConfigDto k;
  // set_union_json changes only the text, so the own format is still empty and hides the X when
  // written.
  k.set_union_json(R"({"a":1,"a":2,"format":"X"})");
  EXPECT_EQ(Marshal(k), R"({"a":2,"format":""})");
}

TEST(UnionWrite, NullUnionWritesOwnFieldsOnly) {
  KeystoreConfigDto k;
  // Reading null succeeds and is remembered as the text null. That differs from having no text:
  // the discriminator lookup finds an empty value instead of failing with an unexpected end.
  ASSERT_TRUE(k.UnmarshalJSON("null"));
  ASSERT_TRUE(k.union_json().has_value());
  EXPECT_EQ(*k.union_json(), "null");
  EXPECT_EQ(Marshal(k), R"({"format":""})");
  auto v = k.ValueByDiscriminator();
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.status.error().message(), "unknown discriminator value: ");
}

TEST(UnionWrite, UnionThatIsNoObjectIsATypeError) {
  KeystoreConfigDto k;
  k.set_union_json("[1]");
  auto r = k.MarshalJSON();
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().Find<TypeErrorInfo>(), nullptr);
  EXPECT_EQ(r.error().message(),
            "json: cannot unmarshal array into Go value of type map[string]json.RawMessage");
}

TEST(UnionWrite, OwnFieldThatCannotBeEncoded) {
  MessageTemplate t;
  t.type = "KAFKA";
  t.score = std::numeric_limits<double>::quiet_NaN();
  auto r = t.MarshalJSON();
  ASSERT_FALSE(r);
  // The prefix names the key of the failing field, and the writer's error stays reachable as the
  // cause, so callers can test for the sentinel.
  EXPECT_EQ(r.error().message(), "error marshaling 'score': json: unsupported value: NaN");
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_TRUE(r.error().Is(kErrUnsupportedValue));

  // written as a field of a record: nothing is produced
  Holder h;
  h.templates.emplace().push_back(t);
  auto enc = Encode(h);
  ASSERT_FALSE(enc);
  EXPECT_EQ(enc.error().message(),
            "json: error calling MarshalJSON for type *MessageTemplate: error marshaling 'score': "
            "json: unsupported value: NaN");
}

TEST(UnionWrite, OptionalOwnFieldsOnlyWhenPresent) {
  MessageTemplate t;
  EXPECT_EQ(Marshal(t), R"({"type":""})");
  t.params.emplace();
  t.score = 0.5;
  EXPECT_EQ(Marshal(t), R"({"params":[],"score":0.5,"type":""})");
}

TEST(UnionRead, KeepsInputAndReadsOwnFieldsExactly) {
  PemKeystoreConfig p;
  ASSERT_TRUE(p.UnmarshalJSON(R"({"certificateId":7})"));
  EXPECT_EQ(p.certificate_id, 7);
  EXPECT_EQ(Marshal(p), R"({"certificateId":7,"format":"","keyCertificateId":0})");

  // own keys are looked up exactly: a differently cased key is not taken
  PemKeystoreConfig q;
  ASSERT_TRUE(q.UnmarshalJSON(R"({"CertificateId":9,"format":"PEM"})"));
  EXPECT_EQ(q.certificate_id, 0);
  EXPECT_EQ(q.format, "PEM");
  // Both spellings are written: CertificateId survives as an undeclared member with 9, and the own
  // certificateId adds its 0. Upper case sorts first.
  EXPECT_EQ(Marshal(q), R"({"CertificateId":9,"certificateId":0,"format":"PEM","keyCertificateId":0})");
}

TEST(UnionRead, WrongTypeOfOwnField) {
  KeystoreConfigDto k;
  // The text is stored even though reading fails, so afterwards the union holds the new text while
  // format could not be set from it.
  Status st = k.UnmarshalJSON(R"({"format":5})");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "error reading 'format': json: cannot unmarshal number into Go value of type CertFormat");
  ASSERT_NE(st.error().cause(), nullptr);
  EXPECT_NE(st.error().cause()->Find<TypeErrorInfo>(), nullptr);
  EXPECT_EQ(k.union_json().value_or(""), R"({"format":5})");
}

TEST(UnionRead, StopsAtTheFirstFieldThatFails) {
  JksKeystoreConfig j;
  j.password = "old";
  // The text lists password first, yet certificateId is taken and password is not. Fields are
  // visited in key order, not text order, and a failure leaves the object partly updated.
  Status st = j.UnmarshalJSON(R"({"password":"new","format":true,"certificateId":5})");
  ASSERT_FALSE(st);
  EXPECT_EQ(j.certificate_id, 5);          // visited before "format"
  EXPECT_EQ(j.password.value_or(""), "old");  // visited after
}

TEST(UnionRead, NotAnObject) {
  KeystoreConfigDto k;
  k.format = "PEM";
  Status st = k.UnmarshalJSON("[1,2]");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "json: cannot unmarshal array into Go value of type map[string]json.RawMessage");
  EXPECT_EQ(k.format, "PEM");
  EXPECT_EQ(k.union_json().value_or(""), "[1,2]");

  Status bad = k.UnmarshalJSON("{\"a\":");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Is(kErrUnexpectedEnd));
}

TEST(UnionRead, NullOwnValues) {
  MessageTemplate t;
  t.params = std::vector<std::string>{"x"};
  t.score = 2;
  t.type = "REDIS";
  ASSERT_TRUE(t.UnmarshalJSON(R"({"params":null,"score":null,"type":null})"));
  EXPECT_FALSE(t.params.has_value());
  EXPECT_FALSE(t.score.has_value());
  EXPECT_EQ(t.type, "REDIS");  // a required field stays as it was
}

TEST(UnionDiscriminator, ValueByDiscriminator) {
  KeystoreConfigDto k;
  // With no text the lookup fails as empty input would, which keeps this state apart from a text
  // that merely lacks the discriminator.
  auto unset = k.ValueByDiscriminator();
  ASSERT_FALSE(unset.ok());
  EXPECT_TRUE(unset.status.error().Is(kErrUnexpectedEnd));

  ASSERT_TRUE(k.UnmarshalJSON(R"({"format":"jks"})"));
  EXPECT_EQ(k.ValueByDiscriminator().status.error().message(), "unknown discriminator value: jks");
  ASSERT_TRUE(k.UnmarshalJSON(R"({"certificateId":1})"));
  EXPECT_EQ(k.ValueByDiscriminator().status.error().message(), "unknown discriminator value: ");

  ASSERT_TRUE(k.UnmarshalJSON(R"({"format":"PEM","certificateId":4,"keyCertificateId":5})"));
  auto v = k.ValueByDiscriminator();
  ASSERT_TRUE(v.ok());
  auto* pem = std::get_if<PemKeystoreConfig>(&v.value);
  ASSERT_NE(pem, nullptr);
  EXPECT_EQ(pem->key_certificate_id, 5);
  // the sibling keeps the same text as its own union
  EXPECT_EQ(pem->union_json(), k.union_json());
}

TEST(UnionDiscriminator, KeysMatchIgnoringCaseLastCounts) {
  KeystoreConfigDto k;
  // Two lookups over one text give different answers: Discriminator accepts FORMAT and the last
  // match counts, giving PEM, while the own field takes the exact key and gets JKS.
  ASSERT_TRUE(k.UnmarshalJSON(R"({"format":"JKS","FORMAT":"PEM"})"));
  EXPECT_EQ(k.Discriminator().value_or("?"), "PEM");
  EXPECT_EQ(k.format, "JKS");  // own fields: exact keys only
  ASSERT_TRUE(k.UnmarshalJSON(R"({"format":null})"));
  EXPECT_EQ(k.Discriminator().value_or("?"), "");
  // Reading must fail here because format is a number. The text is kept all the same, so
  // Discriminator meets the same number and fails too.
  ASSERT_TRUE(k.UnmarshalJSON(R"({"format":1})") ? false : true);
  EXPECT_FALSE(k.Discriminator().has_value());
  k.set_union_json("7");
  EXPECT_NE(k.Discriminator().error().Find<TypeErrorInfo>(), nullptr);
}

TEST(UnionDiscriminator, AliasesAndValueErrors) {
  MessageTemplate t;
  // KSQLDB selects KafkaTemplate, an alias beside KAFKA. The string partition does not fit an
  // int64, but topic is still filled in.
  ASSERT_TRUE(t.UnmarshalJSON(R"({"type":"KSQLDB","topic":"t","partition":"x"})"));
  auto v = t.ValueByDiscriminator();
  // the value comes back together with the variant's reading error
  ASSERT_FALSE(v.ok());
  auto* k = std::get_if<KafkaTemplate>(&v.value);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->topic, "t");
  EXPECT_EQ(v.status.error().message(),
            "json: cannot unmarshal string into Go struct field KafkaTemplate.partition of type "
            "int64");
  ASSERT_TRUE(t.UnmarshalJSON(R"({"type":"kafka"})"));
  EXPECT_EQ(t.ValueByDiscriminator().status.error().message(), "unknown discriminator value: kafka");
}

TEST(UnionFrom, SetsDiscriminatorAndReplacesText) {
  KeystoreConfigDto k;
  PemKeystoreConfig p;
  p.certificate_id = 1;
  // The call sets the own format to PEM but encodes p as it stands, with its empty format. The
  // text therefore names no variant until Marshal writes the own field over it.
  ASSERT_TRUE(k.FromPemKeystoreConfig(p));
  EXPECT_EQ(k.format, "PEM");
  EXPECT_EQ(k.union_json().value_or(""), R"({"certificateId":1,"format":"","keyCertificateId":0})");
  EXPECT_EQ(k.ValueByDiscriminator().status.error().message(), "unknown discriminator value: ");
  EXPECT_EQ(Marshal(k), R"({"certificateId":1,"format":"PEM","keyCertificateId":0})");

  // read back, the discriminator inside the text is the written one
  KeystoreConfigDto again;
  ASSERT_TRUE(again.UnmarshalJSON(Marshal(k)));
  auto v = again.ValueByDiscriminator();
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(std::get<PemKeystoreConfig>(v.value).certificate_id, 1);
}

TEST(UnionFrom, FamilyThatDoesNotSetTheDiscriminator) {
  MessageTemplate t;
  RedisTemplate r;
  r.key = "k";
  r.type = "REDIS";
  // Here the own type stays empty, and writing puts it over the REDIS in the text. A caller must
  // set type itself if the output is to be read back by discriminator.
  ASSERT_TRUE(t.FromRedisTemplate(r));
  EXPECT_EQ(t.type, "");
  EXPECT_EQ(Marshal(t), R"({"key":"k","type":""})");
  EXPECT_EQ(t.AsRedisTemplate().value().key, "k");
}

TEST(UnionFrom, EncodingFailureUnsetsTheText) {
  MessageTemplate t;
  t.set_union_json("{}");
  KafkaTemplate k;
  k.weight = std::numeric_limits<double>::infinity();
  // Infinity has no JSON form. The failed From drops the old text, so a later As call reports
  // empty input, not stale data.
  Status st = t.FromKafkaTemplate(k);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "json: unsupported value: +Inf");
  EXPECT_FALSE(t.union_json().has_value());
  EXPECT_TRUE(t.AsKafkaTemplate().error().Is(kErrUnexpectedEnd));

  // Merge keeps the text when the variant cannot be encoded
  t.set_union_json(R"({"a":1})");
  ASSERT_FALSE(t.MergeKafkaTemplate(k));
  EXPECT_EQ(t.union_json().value_or(""), R"({"a":1})");

  // a sibling union's own error form
  JksKeystoreConfig bad;
  KeystoreConfigDto ks;
  ks.set_union_json("{}");
  // An array as the variant's text makes its encoding fail. The failed From still leaves format
  // set to JKS, but with no text beside it.
  bad.set_union_json("[]");
  Status se = ks.FromJksKeystoreConfig(bad);
  ASSERT_FALSE(se);
  EXPECT_EQ(ks.format, "JKS");
  EXPECT_FALSE(ks.union_json().has_value());
}

struct MergeCase {
  const char* document;  // nullptr: unset
  const char* patch;
  const char* result;
};

class DeepMergeTable : public ::testing::TestWithParam<MergeCase> {};

TEST_P(DeepMergeTable, Merges) {
  const MergeCase& c = GetParam();
  // An unset document is passed as empty text; the result is then the patch itself with its keys
  // sorted at each level.
  auto r = DeepMerge(c.document ? c.document : "", c.patch);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, c.result);
}

// An object patch goes into an object by key and into an array by index: key 1 patches the second
// element, while 7 is out of range and 01 is no plain index, so both are skipped. A scalar does
// not replace a container: a stays {"b":1} when the patch gives 5. An array replaces an array
// whole, and null or an object may replace a scalar member. A root that is null or a string stays
// as it is. Number texts survive, so 1.50 does not become 1.5.
INSTANTIATE_TEST_SUITE_P(
    Rules, DeepMergeTable,
    ::testing::Values(
        MergeCase{nullptr, R"({"b":{"z":1,"a":2},"a":1})", R"({"a":1,"b":{"a":2,"z":1}})"},
        MergeCase{R"({"a":{"b":1},"c":[1,2]})", R"({"a":5,"c":[3],"d":null})",
                  R"({"a":{"b":1},"c":[3],"d":null})"},
        MergeCase{R"([{"x":1},{"x":2}])", R"({"1":{"y":3},"7":0})", R"([{"x":1},{"x":2,"y":3}])"},
        MergeCase{R"([1,2])", R"({"0":5,"01":6})", R"([5,2])"},
        MergeCase{"null", R"({"a":1})", "null"},
        MergeCase{R"("s")", R"({"a":1})", R"("s")"},
        MergeCase{R"({"a":1})", R"([1])", R"({"a":1})"},  // a patch that is no object
        MergeCase{R"({"a":1})", "7", R"({"a":1})"},
        MergeCase{R"({"a":1,"b":"x"})", R"({"a":null,"b":{"c":1}})", R"({"a":null,"b":{"c":1}})"},
        MergeCase{R"({"a":{"b":[1]}})", R"({"a":{"b":{"0":{"c":1}}}})", R"({"a":{"b":[{"c":1}]}})"},
        MergeCase{R"({"a":[{"b":1}]})", R"({"a":{"0":{"c":2}}})", R"({"a":[{"b":1,"c":2}]})"},
        MergeCase{R"({"n":1.50,"m":1e3})", R"({"k":2.0E+1})", R"({"k":2.0E+1,"m":1e3,"n":1.50})"},
        MergeCase{R"({"s":"a<b\u00e9"})", "{}", R"({"s":"a\u003cbé"})"},
        MergeCase{R"({"a":1,"a":2})", "{}", R"({"a":2})"}));

TEST(DeepMerge, UnreadableTexts) {
  auto d = DeepMerge("{", "{}");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message(), "error in data JSON: unexpected end of JSON input");
  auto p = DeepMerge("{}", "{]");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(),
            "error in patch JSON: invalid character ']' looking for beginning of object key "
            "string");
}

TEST(UnionMerge, IntoUnsetNullAndExisting) {
  KeystoreConfigDto k;
  JksKeystoreConfig j;
  j.password = "p";
  // The keys inside z are out of order; merging sorts them, whereas plain writing keeps nested
  // order.
  j.set_union_json(R"({"z":{"b":2,"a":1}})");
  ASSERT_TRUE(k.MergeJksKeystoreConfig(j));
  EXPECT_EQ(k.format, "JKS");
  EXPECT_EQ(k.union_json().value_or(""),
            R"({"certificateId":0,"format":"","password":"p","z":{"a":1,"b":2}})");

  KeystoreConfigDto n;
  ASSERT_TRUE(n.UnmarshalJSON("null"));
  // A text of null counts as a value: the merge succeeds yet leaves null, without the variant's
  // members.
  ASSERT_TRUE(n.MergeJksKeystoreConfig(j));
  EXPECT_EQ(n.union_json().value_or(""), "null");

  KeystoreConfigDto e;
  ASSERT_TRUE(e.UnmarshalJSON(R"({"keep":1.50,"certificateId":9,"format":"PEM"})"));
  PemKeystoreConfig p;
  p.key_certificate_id = 3;
  // The variant's required fields are part of the patch even at zero, so certificateId goes from 9
  // to 0 and format becomes empty. Only keep, which the variant lacks, survives.
  ASSERT_TRUE(e.MergePemKeystoreConfig(p));
  EXPECT_EQ(e.union_json().value_or(""),
            R"({"certificateId":0,"format":"","keep":1.50,"keyCertificateId":3})");

  KeystoreConfigDto broken;
  broken.set_union_json("{oops");
  // Stored text that cannot be read is dropped by the failed merge, unlike when the variant cannot
  // be encoded. The own format is set regardless.
  Status st = broken.MergePemKeystoreConfig(p);
  ASSERT_FALSE(st);
  EXPECT_FALSE(broken.union_json().has_value());
  EXPECT_EQ(broken.format, "PEM");
}

TEST(UnionInRecords, FieldsListsAndNulls) {
  const std::string text =
      R"({"keystore":{"format":"PEM", "x":[1, 2]},"truststore":null,)"
      R"("templates":[null,{"type":"KAFKA","topic":"a&b"}],"NAME":"n"})";
  Holder h;
  ASSERT_TRUE(Decode(text, h));
  EXPECT_EQ(h.keystore.union_json().value_or(""), R"({"format":"PEM", "x":[1, 2]})");
  EXPECT_EQ(h.keystore.format, "PEM");
  EXPECT_FALSE(h.truststore.has_value());
  ASSERT_TRUE(h.templates.has_value());
  ASSERT_EQ(h.templates->size(), 2u);
  EXPECT_EQ((*h.templates)[0].union_json().value_or(""), "null");
  EXPECT_EQ(h.name, "n");
  // The null list element was read as a union holding null and is written as an object with an
  // empty type, so it does not come back as null. The unset truststore is left out.
  EXPECT_EQ(Encode(h, true).value(),
            R"({"keystore":{"format":"PEM","x":[1,2]},"templates":[{"type":""},)"
            R"({"topic":"a\u0026b","type":"KAFKA"}],"name":"n"})"
            "\n");

  // a required union given null is read as the text null
  Holder n;
  ASSERT_TRUE(Decode(R"({"keystore":null})", n));
  EXPECT_EQ(n.keystore.union_json().value_or(""), "null");

  // a union's own failure ends the whole decode
  Holder bad;
  // Members are handled in input order: name is set before the failure, and truststore, which
  // follows it, is not reached.
  Status st = Decode(R"({"name":"before","keystore":{"format":1},"truststore":{}})", bad);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "error reading 'format': json: cannot unmarshal number into Go value of type CertFormat");
  EXPECT_EQ(bad.name, "before");
  EXPECT_FALSE(bad.truststore.has_value());
}

TEST(UnionCopy, CopiesTheText) {
  KeystoreConfigDto a;
  ASSERT_TRUE(a.UnmarshalJSON(R"({"format":"JKS"})"));
  KeystoreConfigDto b = a;
  ASSERT_TRUE(b.UnmarshalJSON(R"({"format":"PEM"})"));
  EXPECT_EQ(a.union_json().value_or(""), R"({"format":"JKS"})");
  EXPECT_EQ(a.format, "JKS");
}

}  // namespace
}  // namespace zevu::json::testing
