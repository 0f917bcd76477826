// The dispatch by collection type, the own format's reading, and imported
// scripts switched off.
#include "libs/requests/exchange/parser.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "libs/requests/exchange/test_support.h"

namespace zevu::requests::exchange {
namespace {

using namespace testing;  // NOLINT(google-build-using-namespace)

// No user provider and no foreign converters are supplied. That is enough for own-format imports
// and for refusals, which return before either would be used.
RestParser Dispatch() {
  auto registry = std::make_shared<const collections::Registry>();
  return RestParser(ZevuParser(nullptr, store::DB(), registry), nullptr, nullptr, registry, log::Logger());
}

// Runs each refusal through the import, then checks that export refuses an unknown or absent type
// as well. The "braces" case shows that the emptiness test precedes the converter lookup: POSTMAN
// has no converter here, yet the error speaks of an empty file.
TEST(RestParserTest, RefusesWhatNoParserShouldSee) {
  RestParser p = Dispatch();
  struct Case {
    const char* name;
    std::optional<std::string> type;
    std::string text;
    std::string want;
  } cases[] = {
      {"no type", std::nullopt, "{\"a\":1}", "collection type required"},
      {"blank", "ZEVU", " \n\t\r ", "collection import file is empty"},
      {"braces", "POSTMAN", "\n {} \n", "collection import file is empty"},
      {"another format", "INSOMNIA", "{\"a\":1}", "collection type INSOMNIA is not supported yet"},
      {"braces with a blank", "ZEVU", "{ }", ""},
      {"not JSON", "ZEVU", "{nope", "Cannot represent given content to ZeVu collection: "},
      {"a member of the wrong kind", "ZEVU", R"({"folders": 3})",
       "Cannot represent given content to ZeVu collection: "},
  };
  for (const auto& c : cases) {
    auto got = p.ParseImport(c.text, c.type);
    // An empty `want` marks a case that must succeed, with no collection set.
    if (c.want.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_FALSE(got->collection) << c.name;
      continue;
    }
    ASSERT_FALSE(got) << c.name;
    // Compared as a prefix, because the JSON library's own detail follows the fixed text.
    EXPECT_EQ(got.error().message().substr(0, c.want.size()), c.want) << c.name << ": " << got.error().message();
  }
  CollectionEntity col{.ID = 1, .Name = "c"};
  // The refusal comes before any user or store access, so the null provider and default DB are not
  // touched.
  auto out = p.ParseExport(Context::Background(), col, {}, {}, std::string("INSOMNIA"), {});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "collection type INSOMNIA is not supported yet");
  EXPECT_FALSE(p.ParseExport(Context::Background(), col, {}, {}, std::nullopt, {}));
}

// Covers a script switched on, one with no "enabled" member, one with empty content and one in a
// GRPC request.
TEST(RestParserTest, OwnFormatScriptsArriveSwitchedOff) {
  auto got = Dispatch().ParseImport(R"json({
    "collection": {"name": "c", "description": "d"},
    "folders": [{"type": "FOLDER", "name": "A", "path": "/"}],
    "requests": [
      {"protocol": "HTTP", "type": "REQUEST", "name": "on", "path": "/A",
       "scripts": {"pre": {"enabled": true, "scriptContent": "zevu.test('x', () => {});"},
                   "post": {"scriptContent": "console.log(1)"}}},
      {"protocol": "HTTP", "type": "REQUEST", "name": "blank", "path": "/",
       "scripts": {"pre": {"enabled": true, "scriptContent": ""}}},
      {"protocol": "GRPC", "type": "REQUEST", "name": "g", "path": "/",
       "scripts": {"pre": {"enabled": true, "scriptContent": "1"}}}
    ]})json",
                                    std::string("ZEVU"));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->collection->name, "c");
  ASSERT_EQ(got->folders->size(), 1u);
  ASSERT_EQ(got->requests->size(), 3u);
  json on = Content((*got->requests)[0]);
  EXPECT_EQ(on["scripts"]["pre"]["enabled"], false);
  EXPECT_EQ(on["scripts"]["pre"]["scriptContent"], "zevu.test('x', () => {});");
  // The input gave this script no "enabled" at all; an absent flag must still arrive as false.
  EXPECT_EQ(on["scripts"]["post"]["enabled"], false);
  // An empty script has nothing to review and stays as it was.
  EXPECT_EQ(Content((*got->requests)[1])["scripts"]["pre"]["enabled"], true);
  // The switch-off does not depend on the protocol, so the GRPC script is covered like the HTTP
  // ones.
  EXPECT_EQ(Content((*got->requests)[2])["scripts"]["pre"]["enabled"], false);
}

}  // namespace
}  // namespace zevu::requests::exchange
