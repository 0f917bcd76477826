#include "libs/store/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zevu::store {
namespace {

namespace fs = std::filesystem;

TEST(SqliteDriver, Names) {
  for (const char* n : {"sqlite", "sqlite3", " SQLite3 ", "SQLITE", "\tsqlite\n"}) EXPECT_TRUE(IsSQLiteDriver(n)) << n;
  for (const char* n : {"sqlite4", "postgres", "", "sqlite 3", "pgx"}) EXPECT_FALSE(IsSQLiteDriver(n)) << n;
}

TEST(SqliteDSNFilePath, Table) {
  struct Case {
    const char* dsn;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {":memory:", std::nullopt},
      {"  :MEMORY: ", std::nullopt},
      {"file::memory:?cache=shared", std::nullopt},
      {"FILE::Memory:", std::nullopt},
      {"data/x.db?mode=memory", std::nullopt},
      {"file:x.db?MODE=MEMORY&cache=shared", std::nullopt},
      {"./database/zevu.db", "database/zevu.db"},
      {"zevu.db", "zevu.db"},
      {" /var//lib/./zevu/../zevu/z.db ", "/var/lib/zevu/z.db"},
      {"rel/a.db?_busy_timeout=5000&x=1", "rel/a.db"},
      {"a/b/", "a/b"},
      {"../up/z.db", "../up/z.db"},
      {"/../z.db", "/z.db"},
      {"?only=options", "."},
      {"file:data/zevu.db", "data/zevu.db"},
      {"file:data/zevu.db?cache=shared#frag", "data/zevu.db"},
      {"FILE:///tmp/x/zevu.db", "/tmp/x/zevu.db"},
      {"file:///home/u/zevu.db", "/home/u/zevu.db"},
      {"file://host/srv/zevu.db", "/srv/zevu.db"},
      {"file:///D:/x/zevu.db", "D:/x/zevu.db"},
      {"file:///tmp/a%20b/z.db", "/tmp/a b/z.db"},
      {"file:///tmp/bad%zz/z.db", std::nullopt},
      {"file:", std::nullopt},
      {"file:?mode=ro", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SqliteDSNFilePath(c.dsn), c.want) << '"' << c.dsn << '"';
  }
}

TEST(PathFromFileURI, RejectsOtherSchemes) {
  EXPECT_EQ(pathFromFileURI("http://x/y.db"), std::nullopt);
  EXPECT_EQ(pathFromFileURI("File:/a/b.db"), "/a/b.db");
  EXPECT_EQ(pathFromFileURI("file:a\x01" "b"), std::nullopt);
}

TEST(CleanPath, Table) {
  EXPECT_EQ(CleanPath(""), ".");
  EXPECT_EQ(CleanPath("a//b/./c/.."), "a/b");
  EXPECT_EQ(CleanPath("/.."), "/");
  EXPECT_EQ(CleanPath("a/../.."), "..");
  EXPECT_EQ(CleanPath("./"), ".");
}

class ParentDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_umask_ = umask(022);
    old_cwd_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("zevu-parent-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
    umask(old_umask_);
  }
  // Everything below the working folder, relative, sorted.
  std::vector<std::string> Tree() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) out.push_back(fs::relative(e.path(), dir_));
    std::sort(out.begin(), out.end());
    return out;
  }
  mode_t old_umask_;
  fs::path old_cwd_;
  fs::path dir_;
};

TEST_F(ParentDirTest, MakesOnlyTheFoldersAFileNeeds) {
  using V = std::vector<std::string>;
  struct Case {
    std::string dsn;
    V want;
  };
  const Case cases[] = {
      {"./database/zevu.db", {"database"}},
      {"zevu.db", {}},
      {"", {}},
      {":memory:", {}},
      {" :Memory: ", {}},
      {"file::memory:?cache=shared", {}},
      {"mem/x.db?mode=memory", {}},
      {"rel/a.db?cache=shared", {"rel"}},
      {"file:data/zevu.db", {"data"}},
      {"file:///D:/x/zevu.db", {"D:", "D:/x"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(EnsureSQLiteParentDir(c.dsn)) << c.dsn;
    EXPECT_EQ(Tree(), c.want) << c.dsn;
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
  }
}

TEST_F(ParentDirTest, AbsolutePathMakesTheWholeChainWith0750) {
  fs::path file = dir_ / "a" / "b" / "c" / "d" / "e" / "zevu.db";
  ASSERT_TRUE(EnsureSQLiteParentDir(file.string()));
  ASSERT_TRUE(EnsureSQLiteParentDir(file.string()));  // existing folders are fine
  ASSERT_TRUE(EnsureSQLiteParentDir("FILE://" + (dir_ / "u" / "zevu.db").string()));
  for (fs::path p = file.parent_path(); p != dir_; p = p.parent_path()) {
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_mode & 0777, 0750u) << p;
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "u"));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ParentDirTest, FailsBelowARegularFile) {
  std::ofstream("plain") << "x";
  auto r = EnsureSQLiteParentDir("plain/sub/zevu.db");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "create directory \"plain/sub\": mkdir plain: not a directory");
}

TEST(ConfigureSQLite, SetsBusyTimeoutWalAndOneConnection) {
  fs::path dir = fs::temp_directory_path() / ("zevu-tune-" + std::to_string(getpid()));
  fs::create_directories(dir);
  auto db = DB::Open("sqlite", (dir / "t.db").string());
  ASSERT_TRUE(db);
  ASSERT_TRUE(ConfigureSQLite(*db));
  auto ctx = Context::Background();
  EXPECT_EQ((*db->QueryRow(ctx, "PRAGMA journal_mode"))->Text(0), "wal");
  EXPECT_EQ((*db->QueryRow(ctx, "PRAGMA busy_timeout"))->Int(0), 10000);
  auto pool = db->Pool();
  EXPECT_EQ(pool.max_open, 1);
  EXPECT_EQ(pool.max_idle, 1);
  EXPECT_EQ(pool.max_lifetime.count(), 0);
  ASSERT_TRUE(db->Close());
  auto closed = ConfigureSQLite(*db);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message(), "sqlite pragma busy_timeout: sql: database is closed");
  EXPECT_TRUE(closed.error().Is(kErrClosed));
  fs::remove_all(dir);
}

// A new, empty file, a store that already holds tables in the rollback
// journal, and a store in memory (which has no log): each keeps a journal
// that rolls back, the files end in the write-ahead log with their rows.
TEST(ConfigureSQLite, EveryKindOfStoreEndsWithAJournal) {
  fs::path dir = fs::temp_directory_path() / ("zevu-tune-kinds-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto ctx = Context::Background();
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "old.db").c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t (x); INSERT INTO t VALUES (7)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
  }
  struct Case {
    std::string name, dsn, journal;
    bool had_row;
  };
  for (const Case& c : std::vector<Case>{{"new file", (dir / "new.db").string(), "wal", false},
                                         {"rollback store", (dir / "old.db").string(), "wal", true},
                                         {"in memory", ":memory:", "memory", false}}) {
    SCOPED_TRACE(c.name);
    auto db = DB::Open("sqlite", c.dsn);
    ASSERT_TRUE(db);
    ASSERT_TRUE(ConfigureSQLite(*db));
    EXPECT_EQ((*db->QueryRow(ctx, "PRAGMA journal_mode"))->Text(0), c.journal);
    ASSERT_TRUE(db->Exec(ctx, "CREATE TABLE IF NOT EXISTS t (x)"));
    EXPECT_EQ((*db->QueryRow(ctx, "SELECT COUNT(*) FROM t"))->Int(0), c.had_row ? 1 : 0);
    auto tx = db->Begin(ctx);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Exec(ctx, "INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(tx->Rollback());
    EXPECT_EQ((*db->QueryRow(ctx, "SELECT COUNT(*) FROM t"))->Int(0), c.had_row ? 1 : 0) << "rolled back";
    ASSERT_TRUE(db->Close());
  }
  EXPECT_FALSE(fs::exists(dir / "new.db-journal"));
  fs::remove_all(dir);
}

TEST(RedactDSN, MasksOnlyAUrlPassword) {
  EXPECT_EQ(RedactDSN("postgres://user:s3cret@db:5432/zevu?sslmode=disable"),
            "postgres://user:xxxxx@db:5432/zevu?sslmode=disable");
  EXPECT_EQ(RedactDSN("postgresql://u:p@ss@h/d"), "postgresql://u:xxxxx@h/d");
  EXPECT_EQ(RedactDSN("postgres://user@db/zevu"), "postgres://user@db/zevu");
  EXPECT_EQ(RedactDSN("./database/zevu.db"), "./database/zevu.db");
  EXPECT_EQ(RedactDSN("/tmp/a:b@c/zevu.db"), "/tmp/a:b@c/zevu.db");
}

}  // namespace
}  // namespace zevu::store
