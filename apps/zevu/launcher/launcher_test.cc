/*
 * Checks how the desktop configuration is put together from files, environment, defaults and
 * overrides. Each test writes YAML files into a temporary folder of its own, loads them into a
 * separate config::Store with a made-up environment, and reads the settings back. The process-wide
 * store and the real working folder are not used.
 */
#include "apps/zevu/launcher/launcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

namespace zevu::launcher {
namespace {

namespace fs = std::filesystem;

class DesktopConfigTest : public ::testing::Test {
 protected:
  // The process id and the test's name keep test programs running at once out of each other's
  // folders. Anything left under the same name is removed first, and "configs" is made here
  // because opening a file for writing does not create its folder.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zevu-cfg-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "configs");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Replaces a file that is already there. The stream is a temporary, so the text is written out
  // and the file closed before Write returns.
  void Write(const fs::path& rel, const std::string& text) { std::ofstream(dir_ / rel) << text; }

  // The lookup function stands in for the process environment and captures the fixture, so the
  // store must not outlive the test. Fill env_ before calling this.
  config::Store Load() {
    config::Store store([this](const std::string& name) -> std::optional<std::string> {
      auto it = env_.find(name);
      if (it == env_.end()) return std::nullopt;
      return it->second;
    });
    loadDesktopConfig(store, dir_, out_);
    return store;
  }

  fs::path dir_;
  std::map<std::string, std::string> env_;
  // Collects the warnings of every Load in one test; it is not cleared in between.
  std::ostringstream out_;
};

TEST_F(DesktopConfigTest, DefaultsWithoutAnyFile) {
  config::Store s = Load();
  applyDesktopRuntimeOverrides(s, "");
  EXPECT_EQ(s.GetString("server.port"), "21820");
  EXPECT_EQ(s.GetString("server.host"), "127.0.0.1");
  EXPECT_EQ(s.GetString("database.dsn"), "./database/zevu.db");
  EXPECT_EQ(s.GetString("workflow.db"), "./database/workflow.db");
  EXPECT_EQ(s.GetString("log.level"), "debug");
  EXPECT_EQ(s.GetString("log.format"), "console");
  EXPECT_TRUE(s.GetBool("audit.enabled"));
  EXPECT_TRUE(s.GetBool("telegram.bot.enabled"));
  EXPECT_EQ(s.GetString("drivers.path"), "./drivers");
  EXPECT_EQ(s.GetDuration("drivers.startupTimeout"), std::chrono::seconds(15));
  // No default is set for this key, and an absent duration reads as zero.
  EXPECT_EQ(s.GetDuration("statistic.interval").count(), 0);
  // Missing files are normal and must not cause a warning.
  EXPECT_EQ(out_.str(), "");
}

// Each key is set at several levels, so that each check shows one level winning over those below
// it. log.level, for example, is "info" in the main file, "error" in the local file and "warn" in
// the environment, and must read "warn".
TEST_F(DesktopConfigTest, FlagBeatsEnvBeatsLocalFileBeatsFileBeatsDefault) {
  Write("configs/config.yaml",
        "log:\n  level: info\n  format: console\ndrivers:\n  path: /file/drivers\n"
        "workflow:\n  db: /file/wf.db\napp:\n  company: FileCo\n");
  Write("configs/config.local.yaml", "log:\n  format: json\n  level: error\napp:\n  company: LocalCo\n");
  env_["LOG_LEVEL"] = "warn";
  env_["APP_COMPANY"] = "";  // empty: absent
  env_["WORKFLOW_DB"] = "/env/wf.db";
  config::Store s = Load();
  s.Set("workflow.db", "/flag/wf.db");  // what -workflow-db-path does

  EXPECT_EQ(s.GetString("workflow.db"), "/flag/wf.db");     // flag
  EXPECT_EQ(s.GetString("log.level"), "warn");              // env over local file
  EXPECT_EQ(s.GetString("app.company"), "LocalCo");         // local file over file
  EXPECT_EQ(s.GetString("log.format"), "json");             // local file
  EXPECT_EQ(s.GetString("drivers.path"), "/file/drivers");  // file over default
  EXPECT_EQ(s.GetString("server.port"), "21820");           // default
}

// The folder counts before the file name: config.yml in "configs" beats config.yaml beside it. The
// second load shows that the outer file is used once "configs" holds no main file.
TEST_F(DesktopConfigTest, ConfigsFolderComesBeforeTheWorkingFolder) {
  Write("config.yaml", "server:\n  port: 1111\n");
  Write("configs/config.yml", "server:\n  port: 2222\n");
  EXPECT_EQ(Load().GetString("server.port"), "2222");
  fs::remove(dir_ / "configs" / "config.yml");
  EXPECT_EQ(Load().GetString("server.port"), "1111");
}

// The unclosed bracket makes the file unreadable as YAML. Loading goes on after the warning, so
// the port comes from the defaults and the format from the environment.
TEST_F(DesktopConfigTest, BrokenFileWarnsAndFallsBackToEnvAndDefaults) {
  Write("configs/config.yaml", "server: [port: 1\n");
  env_["LOG_FORMAT"] = "json";
  config::Store s = Load();
  EXPECT_TRUE(out_.str().starts_with("Warning: config file error: ")) << out_.str();
  EXPECT_TRUE(out_.str().ends_with("\n"));
  EXPECT_EQ(s.GetString("server.port"), "21820");
  EXPECT_EQ(s.GetString("log.format"), "json");
}

// A failed merge must leave the values already read in place: the level stays "info", neither the
// local file's "error" nor the default "debug".
TEST_F(DesktopConfigTest, BrokenLocalFileWarnsAndKeepsTheMainFile) {
  Write("configs/config.yaml", "log:\n  level: info\n");
  Write("configs/config.local.yaml", "log: {level: error\n");
  config::Store s = Load();
  EXPECT_TRUE(out_.str().starts_with("Warning: merge config.local.yaml: ")) << out_.str();
  EXPECT_EQ(s.GetString("log.level"), "info");
}

TEST_F(DesktopConfigTest, LocalFileAloneStillApplies) {
  Write("configs/config.local.yaml", "log:\n  format: json\n");
  config::Store s = Load();
  EXPECT_EQ(s.GetString("log.format"), "json");
  EXPECT_EQ(s.GetString("log.level"), "debug");
}

// A PostgreSQL or blank DSN gives way to the default path, while a file path stays unless the flag
// names another. Of the ports only a blank one and "21821" are replaced, so "8080" and "1"
// survive.
TEST_F(DesktopConfigTest, DesktopOverrides) {
  struct Case {
    std::string file_dsn, flag, file_port;
    std::string want_dsn, want_port;
  };
  const Case cases[] = {
      {"postgresql://u:p@h/db", "", "21821", "./database/zevu.db", "21820"},
      {"postgres://u:p@h/db", "", "8080", "./database/zevu.db", "8080"},
      {"  ", "", "' '", "./database/zevu.db", "21820"},
      {"/srv/zevu.db", "", "21820", "/srv/zevu.db", "21820"},
      {"/srv/zevu.db", "/flag/zevu.db", "1", "/flag/zevu.db", "1"},
  };
  for (const auto& c : cases) {
    // The DSN is quoted here but the port is not, which is why the blank port carries its own
    // quotes in the table. The driver is "postgres" each time, to show that it is overwritten with
    // "sqlite".
    Write("configs/config.yaml", "database:\n  driver: postgres\n  dsn: '" + c.file_dsn + "'\nserver:\n  port: " +
                                     c.file_port + "\n");
    config::Store s = Load();
    applyDesktopRuntimeOverrides(s, c.flag);
    EXPECT_EQ(s.GetString("database.driver"), "sqlite");
    EXPECT_EQ(s.GetString("database.dsn"), c.want_dsn) << c.file_dsn;
    EXPECT_EQ(s.GetString("server.port"), c.want_port) << c.file_port;
  }
  // A flag beats the environment too.
  env_["DATABASE_DSN"] = "/env/zevu.db";
  // Loads the file of the last case again, now with a DSN in the environment as well; the flag
  // must win over both.
  config::Store s = Load();
  applyDesktopRuntimeOverrides(s, "/flag/zevu.db");
  EXPECT_EQ(s.GetString("database.dsn"), "/flag/zevu.db");
}

}  // namespace
}  // namespace zevu::launcher
