// Generated records and unions on the JSON layer: unions keep the whole
// object they were read from and write their own members over it; type
// errors inside nested members and arrays name the member's path.
#include <gtest/gtest.h>

#include <string>

#include "api/tests/harness.h"
#include "libs/common/json/codec.h"
#include "libs/common/model/gen/BasicHttpAuthorization.h"
#include "libs/common/model/gen/HttpAuthorization.h"

namespace zevu::api {
namespace {

using testing::ApiHarness;
using testing::Err;

TEST(GeneratedUnion, KeepsTheWholeObjectAndWritesOwnMembersOver) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      // Unknown members pass through; keys come out in ascending byte order.
      {R"({"zeta":1,"type":"BASIC","username":"u","Alpha":[1, 2]})",
       R"({"Alpha":[1,2],"type":"BASIC","username":"u","zeta":1})"},
      // The own "type" is written over the text's, and a required own
      // member is written when the text has none.
      {R"({"x":"<a>"})", R"({"type":"","x":"\u003ca\u003e"})"},
      {"null", R"({"type":""})"},
  };
  for (const auto& c : cases) {
    HttpAuthorization a;
    ASSERT_TRUE(::zevu::json::Decode(c.in, a).has_value()) << c.in;
    auto text = ::zevu::json::Encode(a);
    ASSERT_TRUE(text.has_value()) << c.in;
    EXPECT_EQ(*text, c.out) << c.in;
  }
}

TEST(GeneratedUnion, VariantsByDiscriminator) {
  HttpAuthorization a;
  ASSERT_TRUE(::zevu::json::Decode(R"({"type":"BASIC","username":"u","password":"p"})", a).has_value());
  auto picked = a.ValueByDiscriminator();
  ASSERT_TRUE(picked.ok());
  const auto* basic = std::get_if<BasicHttpAuthorization>(&picked.value);
  ASSERT_NE(basic, nullptr);
  EXPECT_EQ(basic->username, "u");
  EXPECT_EQ(basic->password, "p");

  HttpAuthorization unknown;
  ASSERT_TRUE(::zevu::json::Decode(R"({"type":"basic"})", unknown).has_value());
  auto none = unknown.ValueByDiscriminator();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.status.error().message(), "unknown discriminator value: basic");

  // From sets the receiver's discriminator first and holds the variant's
  // encoding.
  BasicHttpAuthorization b;
  b.username = "v";
  HttpAuthorization c;
  ASSERT_TRUE(c.FromBasicHttpAuthorization(b).has_value());
  EXPECT_EQ(c.type.str(), "BASIC");
  auto text = ::zevu::json::Encode(c);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"type":"BASIC","username":"v"})");
  auto back = c.AsBasicHttpAuthorization();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->username, "v");
}

class BodyErrors : public ApiHarness {};

// Type errors name the member's path and the offset just after the value,
// also inside arrays and nested records.
TEST_F(BodyErrors, TypeErrorsNameTheMemberPath) {
  struct Case {
    std::string method, target, body, message;
  };
  const Case cases[] = {
      {"POST", "/core/groups", R"({"name": 5})",
       "Unmarshal type error: expected=string, got=number, field=name, offset=10"},
      {"POST", "/core/actions/all", R"([{"id":"x"}])",
       "Unmarshal type error: expected=int64, got=string, field=id, offset=10"},
      {"POST", "/core/actions/all", R"({"id":1})",
       "Unmarshal type error: expected=[]ShortUserDto, got=object, field=, offset=1"},
      {"POST", "/core/actions/all", R"([{"id":1.5}])",
       "Unmarshal type error: expected=int64, got=number 1.5, field=id, offset=10"},
  };
  for (const auto& c : cases) {
    server_.calls = 0;
    auto x = Json(c.method, c.target, c.body);
    EXPECT_EQ(x->response().status(), 400) << c.body;
    EXPECT_EQ(x->response().body(), Err(c.message)) << c.body;
    EXPECT_EQ(server_.calls, 0) << c.body;
  }
}

}  // namespace
}  // namespace zevu::api
