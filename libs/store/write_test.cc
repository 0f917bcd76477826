// Group commit (DB::Write): writes that come together share a transaction
// and a commit, and yet each one stands or falls alone, in the order asked,
// and what a caller was told is committed survives the end of the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "libs/store/db.h"
#include "libs/store/sqlite.h"

extern char** environ;

namespace zevu::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class WriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zevu-write-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "w.db").string();
    db_ = Open();
    ASSERT_TRUE(db_.Exec(ctx_,
                         "CREATE TABLE kv (k INTEGER PRIMARY KEY, v INTEGER NOT NULL); "
                         "CREATE TABLE log (id INTEGER PRIMARY KEY, k INTEGER NOT NULL, v INTEGER NOT NULL); "
                         "CREATE TABLE uniq (name TEXT UNIQUE); INSERT INTO uniq VALUES ('taken'); "
                         "CREATE TABLE parent (id INTEGER PRIMARY KEY); "
                         "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));
  }
  void TearDown() override {
    (void)db_.Close();
    fs::remove_all(dir_);
  }
  DB Open() {
    auto db = DB::Open("sqlite", path_);
    EXPECT_TRUE(db) << db.error().message();
    EXPECT_TRUE(ConfigureSQLite(*db));
    EXPECT_TRUE(db->Exec(ctx_, "PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON"));
    return *db;
  }
  // Waits, at most a minute, until `n` writes wait for a group.
  bool Waiting(std::size_t n) {
    for (auto until = Clock::now() + 60s; Clock::now() < until; std::this_thread::sleep_for(1ms)) {
      if (db_.Writes().waiting >= n) return true;
    }
    return false;
  }
  // Kills a writer process three times, each time checking what the store
  // kept (AKilledWriterKeepsExactlyTheCommittedWrites).
  void KillWriterAgainAndAgain(const std::string& mode);
  static Status Log(Tx& tx, int k, int v) {
    ZEVU_RETURN_IF_ERROR(tx.Exec(Context::Background(), "INSERT INTO log (k, v) VALUES (?, ?)", {k, v}));
    return {};
  }
  std::vector<int> LoggedKeys() {
    std::vector<int> out;
    auto rows = db_.Query(ctx_, "SELECT k FROM log ORDER BY id");
    EXPECT_TRUE(rows);
    if (rows) {
      for (const Row& r : *rows) out.push_back(static_cast<int>(r.Int(0)));
    }
    return out;
  }

  fs::path dir_;
  std::string path_;
  DB db_;
  Context ctx_ = Context::Background();
};

// Five writes held back by a transaction, so that they make one group; the
// third fails in each of the ways a write can fail. The others are
// committed, the third leaves nothing behind, and each caller gets its own
// outcome.
TEST_F(WriteTest, AFailingWriteFailsAloneInItsGroup) {
  struct Case {
    const char* name;
    std::function<Status(Tx&)> bad;
    const char* error;  // a part of the failed write's error
  };
  const Case cases[] = {
      {"a statement fails", [](Tx& tx) -> Status {
         ZEVU_RETURN_IF_ERROR(Log(tx, 2, 1));
         ZEVU_RETURN_IF_ERROR(tx.Exec(Context::Background(), "INSERT INTO uniq VALUES ('taken')"));
         return {};
       },
       "UNIQUE"},
      {"it fails after writing", [](Tx& tx) -> Status {
         ZEVU_RETURN_IF_ERROR(Log(tx, 2, 1));
         return Fail("refused");
       },
       "refused"},
      {"it throws", [](Tx& tx) -> Status {
         ZEVU_RETURN_IF_ERROR(Log(tx, 2, 1));
         throw std::runtime_error("thrown");
       },
       "thrown"},
      {"it tries to commit the group", [](Tx& tx) -> Status {
         ZEVU_RETURN_IF_ERROR(Log(tx, 2, 1));
         return tx.Commit();
       },
       "cannot end"},
      {"the commit fails because of it", [](Tx& tx) -> Status {
         ZEVU_RETURN_IF_ERROR(Log(tx, 2, 1));
         ZEVU_RETURN_IF_ERROR(tx.Exec(Context::Background(), "INSERT INTO child VALUES (42)"));  // no parent 42
         return {};
       },
       "FOREIGN KEY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_.Exec(ctx_, "DELETE FROM log"));
    const DB::WriteCounts before = db_.Writes();
    auto hold = db_.Begin(ctx_);
    ASSERT_TRUE(hold);
    std::vector<Status> results(5);
    std::vector<std::thread> writers;
    for (int i = 0; i < 5; ++i) {
      writers.emplace_back([&, i] {
        DB::WriteFn good = [i](Tx& tx) { return Log(tx, i, 1); };
        results[i] = db_.Write(ctx_, i == 2 ? c.bad : good);
      });
    }
    ASSERT_TRUE(Waiting(5));
    ASSERT_TRUE(hold->Commit());
    for (std::thread& t : writers) t.join();
    for (int i = 0; i < 5; ++i) {
      if (i == 2) {
        ASSERT_FALSE(results[i]);
        EXPECT_NE(results[i].error().message().find(c.error), std::string::npos) << results[i].error().message();
      } else {
        EXPECT_TRUE(results[i]) << i << ": " << results[i].error().message();
      }
    }
    std::vector<int> keys = LoggedKeys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ((*db_.QueryRow(ctx_, "SELECT count(*) FROM child"))->Int(0), 0);
    const DB::WriteCounts after = db_.Writes();
    EXPECT_EQ(after.writes - before.writes, 5);
    EXPECT_EQ(after.groups - before.groups, 1) << "the five writes made one group";
    EXPECT_EQ(after.waiting, 0u);
  }
}

// Writers that save one state after another, as runs do, with plain
// statements in between: every write lands, and each writer's writes land
// in the order it made them.
TEST_F(WriteTest, EachWritersWritesLandInOrder) {
  constexpr int kWriters = 8, kSteps = 150;
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      if (!db_.QueryRow(ctx_, "SELECT count(*) FROM log")) ++failures;
    }
  });
  std::vector<std::thread> writers;
  for (int k = 0; k < kWriters; ++k) {
    writers.emplace_back([&, k] {
      for (int v = 1; v <= kSteps; ++v) {
        Status w = db_.Write(ctx_, [&](Tx& tx) -> Status {
          ZEVU_RETURN_IF_ERROR(tx.Exec(ctx_,
                                       "INSERT INTO kv (k, v) VALUES (?, ?) ON CONFLICT(k) DO UPDATE SET v = excluded.v",
                                       {k, v}));
          return Log(tx, k, v);
        });
        if (!w) ++failures;
      }
    });
  }
  for (std::thread& t : writers) t.join();
  done = true;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  auto kv = db_.Query(ctx_, "SELECT k, v FROM kv");
  ASSERT_TRUE(kv);
  for (const Row& r : *kv) EXPECT_EQ(r.Int(1), kSteps) << "key " << r.Int(0);
  std::map<std::int64_t, std::vector<std::int64_t>> seen;
  auto log = db_.Query(ctx_, "SELECT k, v FROM log ORDER BY id");
  ASSERT_TRUE(log);
  for (const Row& r : *log) seen[r.Int(0)].push_back(r.Int(1));
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kWriters));
  for (const auto& [k, vs] : seen) {
    ASSERT_EQ(vs.size(), static_cast<std::size_t>(kSteps)) << "key " << k;
    for (int i = 0; i < kSteps; ++i) ASSERT_EQ(vs[i], i + 1) << "key " << k;
  }
  DB::WriteCounts c = db_.Writes();
  EXPECT_EQ(c.writes, kWriters * kSteps);
  EXPECT_LE(c.groups, c.writes);
}

// A write whose context ends while it waits gives up with the context's
// error and writes nothing, whether it was to lead its group or to follow;
// the other write goes on.
TEST_F(WriteTest, AWriteWhoseContextEndsWhileItWaitsWritesNothing) {
  for (bool impatient_first : {true, false}) {
    SCOPED_TRACE(impatient_first ? "the impatient write leads" : "the impatient write follows");
    ASSERT_TRUE(db_.Exec(ctx_, "DELETE FROM log"));
    auto hold = db_.Begin(ctx_);
    ASSERT_TRUE(hold);
    Status patient, impatient;
    auto start_impatient = [&] {
      return std::thread(
          [&] { impatient = db_.Write(Context::Background().WithTimeout(100ms), [](Tx& tx) { return Log(tx, 2, 1); }); });
    };
    auto start_patient = [&] {
      return std::thread([&] { patient = db_.Write(ctx_, [](Tx& tx) { return Log(tx, 1, 1); }); });
    };
    std::thread first = impatient_first ? start_impatient() : start_patient();
    ASSERT_TRUE(Waiting(1));
    std::thread second = impatient_first ? start_patient() : start_impatient();
    ASSERT_TRUE(Waiting(2));
    (impatient_first ? first : second).join();  // ends by its deadline, the transaction still held
    ASSERT_FALSE(impatient);
    EXPECT_TRUE(impatient.error().Is(kErrDeadlineExceeded)) << impatient.error().message();
    ASSERT_TRUE(hold->Commit());
    (impatient_first ? second : first).join();
    EXPECT_TRUE(patient) << patient.error().message();
    EXPECT_EQ(LoggedKeys(), (std::vector<int>{1}));
  }
  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  EXPECT_TRUE(db_.Write(cancelled, [](Tx& tx) { return Log(tx, 3, 1); }).error().Is(kErrCanceled));
  EXPECT_EQ(LoggedKeys(), (std::vector<int>{1}));
}

// The store closes while writes wait: each write either committed (and is
// in the file) or failed as closed; none waits for ever, and none is
// written after it was refused.
TEST_F(WriteTest, CloseWhileWritesWaitLeavesEachCommittedOrRefused) {
  constexpr int kWriters = 6;
  auto hold = db_.Begin(ctx_);
  ASSERT_TRUE(hold);
  std::vector<Status> results(kWriters);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] { results[i] = db_.Write(ctx_, [i](Tx& tx) { return Log(tx, i, 1); }); });
  }
  ASSERT_TRUE(Waiting(kWriters));
  Status closed;
  std::thread closer([&] { closed = db_.Close(); });
  ASSERT_TRUE(hold->Commit());
  closer.join();
  for (std::thread& t : writers) t.join();
  EXPECT_TRUE(closed);
  std::vector<int> committed;
  for (int i = 0; i < kWriters; ++i) {
    if (results[i]) {
      committed.push_back(i);
    } else {
      EXPECT_TRUE(results[i].error().Is(kErrClosed)) << results[i].error().message();
    }
  }
  EXPECT_TRUE(db_.Write(ctx_, [](Tx& tx) { return Log(tx, 9, 1); }).error().Is(kErrClosed));
  db_ = Open();
  std::vector<int> keys = LoggedKeys();
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, committed);
}

// With checkpoints in the background, the task copies the log into the
// store file without any commit doing it (fewer pages are written than a
// commit's own checkpoint would wait for), every write is in the store, and
// Close stops the task.
TEST_F(WriteTest, CheckpointsInTheBackgroundCopyTheLogIntoTheStore) {
  ASSERT_TRUE(db_.CheckpointInBackground(50, 1000000));
  ASSERT_TRUE(db_.CheckpointInBackground(50, 1000000)) << "a second call changes nothing";
  ASSERT_TRUE(db_.Exec(ctx_, "CREATE TABLE big (id INTEGER PRIMARY KEY, data BLOB)"));
  const std::uintmax_t before = fs::file_size(path_);
  // 600 rows of a page each: below the 1000 pages at which a connection
  // checkpoints by itself.
  constexpr int kWriters = 4, kRows = 150;
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kRows; ++i) {
        Status w = db_.Write(ctx_, [&](Tx& tx) -> Status {
          ZEVU_RETURN_IF_ERROR(
              tx.Exec(ctx_, "INSERT INTO big (id, data) VALUES (?, zeroblob(3000))", {t * kRows + i}));
          return {};
        });
        if (!w) ++failures;
      }
    });
  }
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);
  const std::uintmax_t want = before + static_cast<std::uintmax_t>(kWriters * kRows) * 3000;
  bool copied = false;
  for (auto until = Clock::now() + 60s; !copied && Clock::now() < until;) {
    copied = fs::file_size(path_) >= want;
    if (!copied) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(copied) << "the store file holds " << fs::file_size(path_) << " bytes";
  ASSERT_TRUE(db_.Close());
  db_ = Open();
  EXPECT_EQ((*db_.QueryRow(ctx_, "SELECT count(*) FROM big"))->Int(0), kWriters * kRows);
  EXPECT_EQ((*db_.QueryRow(ctx_, "PRAGMA integrity_check"))->Text(0), "ok");
  EXPECT_FALSE(DB().CheckpointInBackground());
  auto memory = DB::Open("sqlite", ":memory:");
  ASSERT_TRUE(memory);
  EXPECT_FALSE(memory->CheckpointInBackground()) << "no write-ahead log";
}

// A writer process killed again and again, in the middle of its groups:
// every write it was told had committed is in the store, and nothing of a
// write that did not commit is (each write sets kv and adds its log row
// together, so the log of a key is exactly 1..kv).
TEST_F(WriteTest, AKilledWriterKeepsExactlyTheCommittedWrites) {
  for (const char* mode : {"", "background"}) {
    SCOPED_TRACE(*mode ? "checkpoints in the background" : "checkpoints at commits");
    KillWriterAgainAndAgain(mode);
    if (HasFatalFailure()) return;
  }
}

void WriteTest::KillWriterAgainAndAgain(const std::string& mode) {
  constexpr int kThreads = 6;
  ASSERT_TRUE(db_.Close());
  for (const char* f : {"w.db", "w.db-wal", "w.db-shm", "acks"}) fs::remove(dir_ / f);
  const std::string acks = (dir_ / "acks").string();
  std::map<int, std::int64_t> acked;
  std::size_t lines_seen = 0;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("kill " + std::to_string(round));
    std::string program = ZEVU_STORE_WRITER, threads = std::to_string(kThreads), how = mode;
    char* args[] = {program.data(), path_.data(), const_cast<char*>(acks.c_str()), threads.data(),
                    how.empty() ? nullptr : how.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ), 0);
    // Killed once it has written a few hundred more writes.
    bool enough = false;
    for (auto until = Clock::now() + 60s; !enough && Clock::now() < until;) {
      std::ifstream in(acks);
      std::size_t lines = 0;
      for (std::string l; std::getline(in, l);) ++lines;
      enough = lines >= lines_seen + 300;
      if (!enough) std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(enough) << "the writer did not write";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;

    std::ifstream in(acks);
    lines_seen = 0;
    for (std::string l; std::getline(in, l); ++lines_seen) {
      int k = 0;
      std::int64_t v = 0;
      if (std::sscanf(l.c_str(), "%d %lld", &k, reinterpret_cast<long long*>(&v)) == 2) {
        acked[k] = std::max(acked[k], v);
      }
    }
    DB db = Open();
    EXPECT_EQ((*db.QueryRow(ctx_, "PRAGMA integrity_check"))->Text(0), "ok");
    for (int k = 0; k < kThreads; ++k) {
      auto v = db.QueryRow(ctx_, "SELECT v FROM kv WHERE k = ?", {k});
      ASSERT_TRUE(v) << "key " << k;
      if (!*v) {
        // On a busy machine a thread may not have committed its first write
        // before the kill: then it was told of none, and logged none.
        EXPECT_EQ(acked[k], 0) << "key " << k << " lost a write it was told had committed";
        auto logged = db.QueryRow(ctx_, "SELECT count(*) FROM log WHERE k = ?", {k});
        ASSERT_TRUE(logged && *logged);
        EXPECT_EQ((**logged).Int(0), 0) << "key " << k;
        continue;
      }
      std::int64_t stored = (**v).Int(0);
      EXPECT_GE(stored, acked[k]) << "key " << k << " lost a write it was told had committed";
      auto logged = db.QueryRow(ctx_, "SELECT count(*), count(DISTINCT v), min(v), max(v) FROM log WHERE k = ?", {k});
      ASSERT_TRUE(logged && *logged);
      EXPECT_EQ((**logged).Int(0), stored) << "key " << k;
      EXPECT_EQ((**logged).Int(1), stored) << "key " << k;
      EXPECT_EQ((**logged).Int(2), 1) << "key " << k;
      EXPECT_EQ((**logged).Int(3), stored) << "key " << k;
    }
    ASSERT_TRUE(db.Close());
  }
  db_ = Open();
}

}  // namespace
}  // namespace zevu::store
