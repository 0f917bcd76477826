/*
 * Checks how the store's layers override one another, how YAML documents replace or overlay the
 * file layer, and how setting text converts to types. Tests that involve the environment pass in a
 * FakeEnv; the other store tests pass an empty lookup. None of them reads the real process
 * environment, so variables set on the machine cannot change a result.
 */
#include "libs/common/config/config.h"

#include <gtest/gtest.h>

#include <map>

namespace zevu::config {
namespace {

using namespace std::chrono_literals;

class FakeEnv {
 public:
  Store::EnvLookup Lookup() {
    return [this](const std::string& name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  }
  std::map<std::string, std::string> vars;
};

TEST(ConfigStore, LayersResolveExplicitThenEnvThenFileThenDefault) {
  FakeEnv env;
  Store store(env.Lookup());
  // Each key is present in the layers up to its own level.
  for (std::string key : {"a.explicit", "a.env", "a.file", "a.default"}) store.SetDefault(key, "default");
  // Leaves out a.default, so that key has only its default to fall back on, while a.file stops at
  // this layer because no variable is set for it.
  ASSERT_TRUE(store.ReadYaml("a:\n  explicit: file\n  env: file\n  file: file\n"));
  env.vars["A_EXPLICIT"] = "env";
  env.vars["A_ENV"] = "env";
  store.Set("a.explicit", "explicit");

  EXPECT_EQ(store.GetString("a.explicit"), "explicit");
  EXPECT_EQ(store.GetString("a.env"), "env");
  EXPECT_EQ(store.GetString("a.file"), "file");
  EXPECT_EQ(store.GetString("a.default"), "default");
  EXPECT_FALSE(store.Lookup("a.missing").has_value());
  EXPECT_EQ(store.GetString("a.missing"), "");
}

TEST(ConfigStore, EmptyEnvironmentVariableCountsAsAbsent) {
  FakeEnv env;
  Store store(env.Lookup());
  store.SetDefault("server.port", "21820");
  ASSERT_TRUE(store.ReadYaml("server:\n  port: 8080\n"));
  // Set but empty: the read falls through to the file's 8080, not to the default.
  env.vars["SERVER_PORT"] = "";
  EXPECT_EQ(store.GetString("server.port"), "8080");
  env.vars["SERVER_PORT"] = "9090";
  EXPECT_EQ(store.GetString("server.port"), "9090");
}

TEST(ConfigStore, KeysIgnoreLetterCase) {
  FakeEnv env;
  Store store(env.Lookup());
  ASSERT_TRUE(store.ReadYaml("Drivers:\n  StartupTimeout: 20s\n"));
  EXPECT_EQ(store.GetString("drivers.startupTimeout"), "20s");
  EXPECT_EQ(store.GetString("DRIVERS.STARTUPTIMEOUT"), "20s");
  store.Set("Log.Level", "warn");
  EXPECT_EQ(store.GetString("log.level"), "warn");
  // Set after the file was read, yet it wins, since the environment is asked at each read.
  env.vars["DRIVERS_STARTUPTIMEOUT"] = "30s";
  EXPECT_EQ(store.GetDuration("drivers.startupTimeout"), 30s);
}

TEST(ConfigStore, MergeReplacesNestedKeysOneByOne) {
  // An empty function turns the environment layer off, because Lookup tests it before calling.
  Store store(Store::EnvLookup{});
  ASSERT_TRUE(store.ReadYaml("log:\n  level: info\n  format: console\nserver:\n  port: 1\n"));
  ASSERT_TRUE(store.MergeYaml("log:\n  format: json\n"));
  EXPECT_EQ(store.GetString("log.level"), "info");
  EXPECT_EQ(store.GetString("log.format"), "json");
  EXPECT_EQ(store.GetString("server.port"), "1");
}

TEST(ConfigStore, BrokenYamlLeavesTheLayerAsItWas) {
  Store store(Store::EnvLookup{});
  ASSERT_TRUE(store.ReadYaml("server:\n  port: 1\n"));
  // Fails in the parser, whereas the list document below is valid YAML and fails for not being a
  // mapping. Both must leave port at 1.
  auto bad = store.MergeYaml("server: [unclosed\n");
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().message().empty());
  EXPECT_FALSE(store.ReadYaml("- a list\n- not a mapping\n"));
  EXPECT_EQ(store.GetString("server.port"), "1");
}

TEST(ConfigStore, NullValuesAndEmptyDocumentsGiveNoKeys) {
  Store store(Store::EnvLookup{});
  store.SetDefault("log.level", "debug");
  // "~" is YAML's null, so the key is never stored and the default shows through. The quoted empty
  // string further down is stored and hides the default.
  ASSERT_TRUE(store.ReadYaml("log:\n  level: ~\n"));
  EXPECT_EQ(store.GetString("log.level"), "debug");
  ASSERT_TRUE(store.ReadYaml(""));
  ASSERT_TRUE(store.ReadYaml("log:\n  level: ''\n"));
  EXPECT_EQ(store.GetString("log.level"), "");  // an empty text is a value
}

TEST(ConfigStore, TypedReads) {
  Store store(Store::EnvLookup{});
  ASSERT_TRUE(store.ReadYaml("n: 8080\nbad: 80x\nb: True\nlist: [a, b]\n"));
  EXPECT_EQ(store.GetInt("n"), 8080);
  EXPECT_EQ(store.GetInt("bad"), 0);
  EXPECT_TRUE(store.GetBool("b"));
  EXPECT_EQ(store.GetStringSlice("list"), (std::vector<std::string>{"a", "b"}));
  // A plain scalar read as a list gives one item.
  EXPECT_EQ(store.GetStringSlice("n"), (std::vector<std::string>{"8080"}));
}

TEST(Config, EnvName) {
  EXPECT_EQ(EnvName("server.port"), "SERVER_PORT");
  EXPECT_EQ(EnvName("drivers.startupTimeout"), "DRIVERS_STARTUPTIMEOUT");
  EXPECT_EQ(EnvName("telegram.bot.chat-id"), "TELEGRAM_BOT_CHAT_ID");
}

// Unreadable text and a real zero give the same result here, so the 0s rows cover both. "1s2"
// fails because its second number has no unit, and 9999999999h because an int64_t of nanoseconds
// holds only about 2.5 million hours.
TEST(Config, ReadDuration) {
  struct Case {
    const char* text;
    Duration want;
  };
  const Case cases[] = {
      {"15s", 15s},
      {"1m30s", 90s},
      {"1.5h", 90min},
      {"250ms", 250ms},
      {"2us", 2us},
      {"3\xC2\xB5s", 3us},
      {"-1s", -1s},
      {"+5m", 5min},
      {".5s", 500ms},
      {"1.s", 1s},
      {"1h2m3s4ms5us6ns", 1h + 2min + 3s + 4ms + 5us + 6ns},
      {"0", 0s},
      {"100", 100ns},  // a bare number counts as nanoseconds
      {"1.5", 1ns},
      {"", 0s},
      {"abc", 0s},
      {"10x", 0s},
      {"s", 0s},
      {"1s2", 0s},
      {"9999999999h", 0s},  // overflow
      {" 15s", 0s},
  };
  for (const auto& c : cases) {
    // Compares tick counts, so a failure prints plain numbers next to the text that caused it.
    EXPECT_EQ(ReadDuration(c.text).count(), c.want.count()) << '"' << c.text << '"';
  }
}

TEST(Config, ReadBool) {
  for (const char* t : {"1", "t", "T", "true", "TRUE", "True"}) EXPECT_TRUE(ReadBool(t)) << t;
  // Matching is by exact spelling, so mixed case, a leading space and words such as "yes" read as
  // false.
  for (const char* t : {"0", "f", "F", "false", "FALSE", "False", "", "yes", "on", "tRuE", " true", "2"}) {
    EXPECT_FALSE(ReadBool(t)) << t;
  }
}

}  // namespace
}  // namespace zevu::config
