// A main store in a fresh temporary folder, with the real schema, for the
// repository tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "libs/common/base/context.h"
#include "libs/common/log/log.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/security/sealing.h"
#include "libs/store/sqlite.h"

namespace zevu::store::repository::testing {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> n{0};
    dir_ =
        std::filesystem::temp_directory_path() / ("zevu-repo-" + std::to_string(getpid()) + "-" + std::to_string(n++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto db = DB::Open("sqlite", (dir_ / "zevu.db").string());
    ASSERT_TRUE(db) << db.error().message();
    db_ = *db;
    ASSERT_TRUE(ConfigureSQLite(db_));
    // Nothing here needs to survive a power cut; the tests run faster.
    ASSERT_TRUE(db_.Exec(ctx_, "PRAGMA synchronous = OFF"));
    auto st = migrate::Run(&db_, logger_);
    ASSERT_TRUE(st) << st.error().message();
  }
  void TearDown() override {
    if (db_) (void)db_.Close();
    std::filesystem::remove_all(dir_);
  }

  // Runs a statement the test needs for its set-up; fails the test on error.
  void Exec(const std::string& sql, std::vector<Arg> args = {}) {
    auto r = db_.Exec(ctx_, sql, std::move(args));
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  int64_t Count(const std::string& sql, std::vector<Arg> args = {}) {
    auto r = db_.QueryRow(ctx_, sql, std::move(args));
    EXPECT_TRUE(r) << sql;
    return r && r->has_value() ? (*r)->Int(0) : -1;
  }
  std::string Text(const std::string& sql, std::vector<Arg> args = {}) {
    auto r = db_.QueryRow(ctx_, sql, std::move(args));
    EXPECT_TRUE(r) << sql;
    return r && r->has_value() ? (*r)->Text(0) : "<none>";
  }

  // A property codec over a fixed test key.
  static std::shared_ptr<const security::EncryptedJSONCodec> TestCodec() {
    security::MasterKey key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
    return security::NewEncryptedJSONCodec(std::make_shared<security::AESGCMEncryptionService>(key));
  }

  std::filesystem::path dir_;
  DB db_;
  Context ctx_ = Context::Background();
  log::Logger logger_;  // plain lines on standard error
  std::shared_ptr<const security::EncryptedJSONCodec> codec_ = TestCodec();
};

}  // namespace zevu::store::repository::testing
