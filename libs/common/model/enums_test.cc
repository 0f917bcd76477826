/*
 * Checks the generated enumerations from three sides: which texts Valid() accepts, what the shared
 * table kEnumTables holds, and how a value passes through the JSON codec. Validity and decoding
 * are separate matters, since a text that is no listed value still decodes and is written back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "libs/common/json/codec.h"
#include "libs/common/model/gen/ActionEnum.h"
#include "libs/common/model/gen/CertFormat.h"
#include "libs/common/model/gen/GraphQlSubcriptionProtocolType.h"
#include "libs/common/model/gen/NatsStreamCompressionOption.h"
#include "libs/common/model/gen/Rate.h"
#include "libs/common/model/gen/Serde.h"
#include "libs/common/model/gen/TLS.h"
#include "libs/common/model/gen/Theme.h"
#include "libs/common/model/gen/enum_tables.h"

namespace zevu::api {
namespace {

TEST(Enumerations, ValidIsExactBytes) {
  EXPECT_TRUE(CertFormat::Valid("JKS"));
  EXPECT_FALSE(CertFormat::Valid("jks"));
  EXPECT_FALSE(CertFormat::Valid(" JKS"));
  EXPECT_FALSE(CertFormat::Valid("JKS "));
  EXPECT_FALSE(CertFormat::Valid(""));
  EXPECT_TRUE(ActionEnum::Valid("CREATE_TEMPLATE"));
  EXPECT_FALSE(ActionEnum::Valid("CREATE_TEMPLATES"));
  EXPECT_TRUE(NatsStreamCompressionOption::Valid("s2"));
  EXPECT_FALSE(NatsStreamCompressionOption::Valid("S2"));
  EXPECT_TRUE(Rate::Valid("VARY_POOR"));
  std::string v = "VARY_POOR";
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::string w = v;
    // The replacement must differ from the byte it replaces, so an 'X' would become 'Y'. For i = 0
    // the text is "XARY_POOR".
    w[i] = w[i] == 'X' ? 'Y' : 'X';
    EXPECT_FALSE(Rate::Valid(w)) << w;
  }
  // The explicit length 10 keeps the trailing NUL after the nine letters; without it the view
  // would end before the NUL and equal the valid text.
  EXPECT_FALSE(Rate::Valid(std::string_view("VARY_POOR\0", 10)));
  Theme t{"DARK"};
  EXPECT_TRUE(t.Valid());
  EXPECT_EQ(t, Theme::kDark);
}

TEST(Enumerations, TableHasEveryEnumerationWithItsValueCount) {
  ASSERT_EQ(kEnumTables.size(), 117u);
  // Expected sizes for selected enumerations; those not listed get only the order and duplicate
  // checks below.
  const std::map<std::string_view, std::size_t> counts = {
      {"ActionEnum", 93},         {"ActionTypeEnum", 11},    {"BpmnNodeType", 14},
      {"BrokerType", 8},          {"NotificationSubType", 22}, {"ParamType", 16},
      {"TLS", 9},                 {"Serde", 9},               {"GraphQlSubcriptionProtocolType", 2},
      {"ServerStatus", 3},        {"WebSocketMessageType", 5}, {"TaskStatus", 8}};
  for (const auto& e : kEnumTables) {
    std::vector<std::string_view> vals(e.values, e.values + e.count);
    EXPECT_TRUE(std::is_sorted(vals.begin(), vals.end())) << e.name;
    // Finds equal neighbours only, which covers all duplicates because the values are sorted.
    EXPECT_EQ(std::adjacent_find(vals.begin(), vals.end()), vals.end()) << e.name;
    if (auto it = counts.find(e.name); it != counts.end()) {
      EXPECT_EQ(e.count, it->second) << e.name;
    }
  }
  EXPECT_EQ(Serde::kUUIDBinary, "UUIDBinary");
  // The serialisers the Kafka send form offers and a template keeps.
  EXPECT_EQ(Serde::kSchemaRegistry, "SchemaRegistry");
  EXPECT_EQ(Serde::kFloat64, "Float64");
  EXPECT_EQ(GraphQlSubcriptionProtocolType::kGraphqlWs, "graphql-ws");
  EXPECT_EQ(TLS::kSSL20Hello, "SSL20Hello");
}

TEST(Enumerations, ReadAndWrittenUnchanged) {
  std::map<std::string, CertFormat> m;
  ASSERT_TRUE(json::Decode(R"({"format":"DER","x":""})", m));
  EXPECT_EQ(m["format"], "DER");
  // std::map iterates in key order, so "format" comes before "x" in the expected text.
  EXPECT_EQ(json::Encode(m).value(), R"({"format":"DER","x":""})");
}

}  // namespace
}  // namespace zevu::api
