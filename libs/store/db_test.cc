/*
 * Runs the SQL handle against real SQLite stores, covering binding, error codes, kept statements,
 * transactions, the wait for the one connection, reader connections, closing and opening. The
 * fixture gives its tests a fresh file-backed store with one table, t. To make waiting visible, a
 * test holds the connection with an open transaction and sends other calls with short deadlines or
 * from other threads. Threads report through atomic counters, and the main thread checks those
 * once it has joined them.
 */
#include "libs/store/db.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "libs/store/sqlite.h"

namespace zevu::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class DBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes running side by side, and the tests of
    // one process, out of each other's store files.
    dir_ = fs::temp_directory_path() / ("zevu-db-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a directory left by an earlier run may bear this name; its old
    // store would make the CREATE TABLE below fail.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto db = DB::Open("sqlite", (dir_ / "t.db").string());
    ASSERT_TRUE(db) << db.error().message();
    db_ = *db;
    // UseReaders refuses a store that is not in write-ahead mode, so the reader tests need the
    // store to be in that mode by the end of SetUp.
    ASSERT_TRUE(ConfigureSQLite(db_));
    // An INTEGER PRIMARY KEY is SQLite's rowid: inserts that give no id get 1, 2, 3 and so on in
    // an empty table. The tests use this to read rows back in insertion order with ORDER BY id.
    ASSERT_TRUE(db_.Exec(ctx_, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL, data BLOB)"));
  }
  // Closes before deleting, so the store's files are not removed under an open connection. The
  // result is dropped because some tests have closed the store themselves.
  void TearDown() override {
    (void)db_.Close();
    fs::remove_all(dir_);
  }
  // Dereferences the result unchecked and waits without a deadline. Call it only on an open store,
  // and not while this thread holds a transaction unless UseReaders is on: the wait would be for
  // the caller itself.
  int64_t Count() { return (*db_.QueryRow(ctx_, "SELECT count(*) FROM t"))->Int(0); }

  fs::path dir_;
  DB db_;
  // Has no deadline and is not cancelled, so a call with it waits for the connection as long as it
  // takes. Tests of waiting make contexts of their own.
  Context ctx_ = Context::Background();
};

TEST_F(DBTest, BindsInOrderAndByNameAndReadsColumns) {
  // The quote and the DROP TABLE would break the statement if the text were spliced in; as a bound
  // value it comes back unchanged below.
  auto ins = db_.Exec(ctx_, "INSERT INTO t (name, score, data) VALUES (?, ?, ?)", {"a'; DROP TABLE t; --", 1.5, Bytes{0, 1, 2}});
  ASSERT_TRUE(ins) << ins.error().message();
  EXPECT_EQ(ins->last_insert_id, 1);
  EXPECT_EQ(ins->rows_affected, 1);
  // The arguments come in the opposite order to the placeholders, so only matching by name puts 7
  // in score and "b" in name.
  ASSERT_TRUE(db_.Exec(ctx_, "INSERT INTO t (name, score) VALUES (:name, @score)",
                       {Named("score", 7), Named("name", "b")}));
  // Numbered placeholders pick by position in the argument list: ?1 is 3 and goes to score, ?2 is
  // "c" and goes to name.
  ASSERT_TRUE(db_.Exec(ctx_, "INSERT INTO t (name, score) VALUES (?2, ?1)", {3, "c"}));
  std::optional<std::string> none;
  // An empty optional leaves Arg's value at its NULL default, which is what the fourth row is
  // checked for.
  ASSERT_TRUE(db_.Exec(ctx_, "INSERT INTO t (name) VALUES (?)", {none}));

  auto rows = db_.Query(ctx_, "SELECT id, name, score, data FROM t ORDER BY id");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->Columns(), (std::vector<std::string>{"id", "name", "score", "data"}));
  EXPECT_EQ(rows->ColumnIndex("score"), 2);
  ASSERT_EQ(rows->size(), 4u);
  const Row& first = (*rows)[0];
  EXPECT_EQ(first.Text(1), "a'; DROP TABLE t; --");
  EXPECT_DOUBLE_EQ(first.Double(2), 1.5);
  EXPECT_EQ(first.Blob(3), (Bytes{0, 1, 2}));
  EXPECT_EQ((*rows)[1].Text(1), "b");
  // The REAL column holds 7.0, and Int truncates it to 7.
  EXPECT_EQ((*rows)[1].Int(2), 7);
  EXPECT_EQ((*rows)[2].Text(1), "c");
  EXPECT_EQ((*rows)[2].Int(2), 3);
  EXPECT_TRUE((*rows)[3].IsNull(1));
  EXPECT_EQ((*rows)[3].NullableText(1), std::nullopt);

  auto missing = db_.QueryRow(ctx_, "SELECT id FROM t WHERE name = ?", {"zzz"});
  // Finding no row is a success that carries an empty optional, so the Result and the optional
  // inside it are checked separately.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
}

TEST_F(DBTest, ArgumentCountMismatchesFail) {
  auto few = db_.Exec(ctx_, "INSERT INTO t (name, score) VALUES (?, ?)", {"a"});
  ASSERT_FALSE(few);
  // Placeholders are counted from 1: "a" fills the first, and the second is the one reported.
  EXPECT_EQ(few.error().message(), "sql: missing argument for placeholder 2");
  auto many = db_.Exec(ctx_, "INSERT INTO t (name) VALUES (?)", {"a", "b"});
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().message(), "sql: expected 1 arguments, got 2");
  auto unnamed = db_.Exec(ctx_, "INSERT INTO t (name) VALUES (:name)", {Named("other", 1)});
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error().message(), "sql: no argument named \"name\"");
  // None of the three failed calls may have run its INSERT with a part of its arguments.
  EXPECT_EQ(Count(), 0);
}

TEST_F(DBTest, StatementErrorsCarryTheSqliteCode) {
  ASSERT_TRUE(db_.Exec(ctx_, "CREATE UNIQUE INDEX t_name ON t (name)"));
  ASSERT_TRUE(db_.Exec(ctx_, "INSERT INTO t (name) VALUES (?)", {"x"}));
  auto dup = db_.Exec(ctx_, "INSERT INTO t (name) VALUES (?)", {"x"});
  ASSERT_FALSE(dup);
  const SqliteCode* code = dup.error().Find<SqliteCode>();
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->primary, 19);     // SQLITE_CONSTRAINT
  // SQLite keeps the primary code in the low byte of the extended one: 2067 = 8 * 256 + 19.
  EXPECT_EQ(code->extended, 2067);  // SQLITE_CONSTRAINT_UNIQUE
  EXPECT_FALSE(db_.Exec(ctx_, "SELEKT 1"));
}

// Statements are compiled once and kept: a kept one must run again with
// fresh arguments, after a failure of its own, after a change of the
// schema, and after more texts than the cache keeps have pushed it out.
TEST_F(DBTest, KeptStatementsRunAgainFreshlyBound) {
  ASSERT_TRUE(db_.Exec(ctx_, "CREATE UNIQUE INDEX t_name ON t (name)"));
  constexpr std::string_view kInsert = "INSERT INTO t (name, score) VALUES (?, ?)";
  ASSERT_TRUE(db_.Exec(ctx_, kInsert, {"a", 1.5}));
  // Fails while it runs, not while it is compiled, so the kept statement has to be reset before
  // the next call can use it.
  EXPECT_FALSE(db_.Exec(ctx_, kInsert, {"a", 2}));  // the unique name
  // Binds NULL where the earlier runs bound 1.5 and 2; a leftover binding would show up in the
  // second row.
  ASSERT_TRUE(db_.Exec(ctx_, kInsert, {"b", nullptr}));
  auto rows = db_.Query(ctx_, "SELECT name, score FROM t ORDER BY id");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[1].Text(0), "b");
  EXPECT_TRUE((*rows)[1].IsNull(1)) << "no value of an earlier run stays bound";

  // The kept "SELECT *" sees a column added after it was compiled.
  constexpr std::string_view kAll = "SELECT * FROM t WHERE name = ?";
  ASSERT_EQ(db_.Query(ctx_, kAll, {"a"})->Columns().size(), 4u);
  ASSERT_TRUE(db_.Exec(ctx_, "ALTER TABLE t ADD COLUMN extra TEXT DEFAULT 'x'"));
  auto after = db_.Query(ctx_, kAll, {"a"});
  ASSERT_TRUE(after) << after.error().message();
  // The four columns of the fixture's table plus the added one. The count has to come from the
  // statement as compiled again for the new schema, not from the kept one.
  EXPECT_EQ(after->Columns().size(), 5u);
  EXPECT_EQ((*after)[0].Text(4), "x");

  // Many texts: the first is pushed out and compiled again.
  for (int i = 0; i < 300; ++i) {
    // The number is spliced in on purpose: it makes each of the 300 texts different, so each takes
    // a place of its own in the cache. The bound 1 makes the answer i + 1.
    auto n = db_.QueryRow(ctx_, "SELECT ? + " + std::to_string(i), {1});
    ASSERT_TRUE(n);
    ASSERT_EQ((*n)->Int(0), i + 1);
  }
  ASSERT_TRUE(db_.Exec(ctx_, kInsert, {"c", 3}));
  // Texts of several statements run whole, each time.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(db_.Exec(ctx_, "UPDATE t SET score = score + 1 WHERE name = 'c'; UPDATE t SET score = score * 2 "
                               "WHERE name = 'c'"));
  }
  // The score starts at 3: the first pass gives (3 + 1) * 2 = 8, the second (8 + 1) * 2 = 18. Had
  // only the first UPDATE of the text run, it would be 5.
  EXPECT_EQ((*db_.QueryRow(ctx_, "SELECT score FROM t WHERE name = 'c'"))->Int(0), 18);
  EXPECT_EQ(Count(), 3);
  // Closing must succeed although statements are still kept.
  EXPECT_TRUE(db_.Close());
}

TEST_F(DBTest, CommitAndRollback) {
  {
    auto tx = db_.Begin(ctx_);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Exec(ctx_, "INSERT INTO t (name) VALUES (?)", {"kept"}));
    // A transaction sees its own rows before they are committed.
    EXPECT_EQ((*tx->QueryRow(ctx_, "SELECT count(*) FROM t"))->Int(0), 1);
    ASSERT_TRUE(tx->Commit());
    EXPECT_TRUE(tx->Commit().error().Is(kErrTxDone));
    EXPECT_TRUE(tx->Exec(ctx_, "SELECT 1").error().Is(kErrTxDone));
  }
  {
    auto tx = db_.Begin(ctx_);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Exec(ctx_, "INSERT INTO t (name) VALUES (?)", {"dropped"}));
    ASSERT_TRUE(tx->Rollback());
  }
  {
    auto tx = db_.Begin(ctx_);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Exec(ctx_, "INSERT INTO t (name) VALUES (?)", {"abandoned"}));
    // Leaving the scope rolls back and gives the connection back.
  }
  auto rows = db_.Query(ctx_, "SELECT name FROM t");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].Text(0), "kept");
}

TEST_F(DBTest, TransactionHoldsTheConnectionUntilItEnds) {
  auto tx = db_.Begin(ctx_);
  ASSERT_TRUE(tx);
  ASSERT_TRUE(tx->Exec(ctx_, "INSERT INTO t (name) VALUES ('in tx')"));

  // A waiter whose deadline passes gets the context's error.
  auto start = Clock::now();
  auto waited = db_.Exec(Context::Background().WithTimeout(150ms), "INSERT INTO t (name) VALUES ('x')");
  ASSERT_FALSE(waited);
  EXPECT_TRUE(waited.error().Is(kErrDeadlineExceeded)) << waited.error().message();
  // The 10 ms below the deadline allow for timer rounding; the check is that the call really
  // waited and did not fail at once.
  EXPECT_GE(Clock::now() - start, 140ms);

  // A cancelled waiter gets the cancellation.
  Context cancellable = Context::Background().WithCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    cancellable.Cancel();
  });
  auto cancelled = db_.Query(cancellable, "SELECT 1");
  // Joined before the ASSERT, which returns from the test on failure: destroying a thread that is
  // still joinable ends the process.
  canceller.join();
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().Is(kErrCanceled));

  // A patient waiter runs right after the commit and sees its rows.
  std::atomic<bool> committed{false};
  std::atomic<bool> saw_commit{false};
  std::thread waiter([&] {
    auto n = db_.QueryRow(ctx_, "SELECT count(*) FROM t");
    // The count is 1 because the insert that timed out above wrote nothing. A read that ran before
    // the commit would find the flag unset.
    saw_commit = committed.load() && n && (*n)->Int(0) == 1;
  });
  std::this_thread::sleep_for(100ms);
  // Set before Commit, because the waiter may run and read the flag as soon as Commit gives the
  // connection back, before Commit has returned here.
  committed = true;
  ASSERT_TRUE(tx->Commit());
  waiter.join();
  EXPECT_TRUE(saw_commit);
}

TEST_F(DBTest, ThreadsNeverRunStatementsInParallel) {
  ASSERT_TRUE(db_.Exec(ctx_, "INSERT INTO t (id, score) VALUES (1, 0)"));
  constexpr int kThreads = 8, kRounds = 40;
  std::atomic<int> inside{0}, overlaps{0}, failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        auto tx = db_.Begin(ctx_);
        if (!tx) {
          ++failures;
          continue;
        }
        // Counts the threads between Begin and Commit; finding another one already there means two
        // transactions were open at once.
        if (inside.fetch_add(1) != 0) ++overlaps;
        auto n = tx->QueryRow(ctx_, "SELECT score FROM t WHERE id = 1");
        // Invites a switch between the read and the update, where a second transaction would cause
        // a lost increment.
        std::this_thread::yield();
        bool ok = n && tx->Exec(ctx_, "UPDATE t SET score = ? WHERE id = 1", {(*n)->Int(0) + 1});
        // Leaves the count before Commit: afterwards another thread could begin and be taken for
        // an overlap.
        inside.fetch_sub(1);
        if (!ok || !tx->Commit()) ++failures;
        // Plain statements interleave with the transactions of others.
        if (!db_.QueryRow(ctx_, "SELECT count(*) FROM t")) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(failures.load(), 0);
  // 8 threads times 40 rounds make 320; a lost update would leave less.
  EXPECT_EQ((*db_.QueryRow(ctx_, "SELECT score FROM t WHERE id = 1"))->Int(0), kThreads * kRounds);
}

// The connection goes to its waiters in the order they asked: a thread
// that lets go of it and asks again at once goes behind those already
// waiting (else a caller that waits, as "/health" does for 2 s, may wait
// behind any number of later statements).
TEST_F(DBTest, TheConnectionGoesToWaitersInTheOrderTheyAsked) {
  constexpr int kThreads = 4, kRounds = 5;
  // Polls until at least n callers wait for the connection, and gives up after 60 s so that a
  // fault fails the test instead of hanging it.
  auto waiting = [&](std::size_t n) {
    for (auto until = Clock::now() + 60s; Clock::now() < until; std::this_thread::sleep_for(1ms)) {
      if (db_.ConnectionWaiters() >= n) return true;
    }
    return false;
  };
  // Repeated so that a wrong order is unlikely to pass by luck.
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    ASSERT_TRUE(db_.Exec(ctx_, "DELETE FROM t"));
    auto tx = db_.Begin(ctx_);
    ASSERT_TRUE(tx);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        for (int r = 0; r < kRounds; ++r) {
          if (!db_.Exec(ctx_, "INSERT INTO t (name) VALUES (?)", {std::to_string(i)})) ++failures;
        }
      });
      // The next thread starts only once this one is queued, which fixes the order of asking as 0,
      // 1, 2, 3.
      if (!waiting(static_cast<std::size_t>(i) + 1)) {
        // Not an ASSERT: returning here would destroy running threads. Leaving the loop still
        // reaches the commit and the joins, and the size check below then stops the attempt.
        ADD_FAILURE() << "thread " << i << " does not wait for the connection";
        break;
      }
    }
    ASSERT_TRUE(tx->Commit());
    for (auto& t : threads) t.join();
    ASSERT_EQ(threads.size(), static_cast<std::size_t>(kThreads));
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(db_.ConnectionWaiters(), 0u);
    auto rows = db_.Query(ctx_, "SELECT name FROM t ORDER BY id");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), static_cast<std::size_t>(kThreads * kRounds));
    std::string first;
    // Rows by id are in the order written, so the first four name the threads served first. A
    // thread that took the connection straight back would give something like "0012".
    for (int i = 0; i < kThreads; ++i) first += (*rows)[static_cast<std::size_t>(i)].Text(0);
    EXPECT_EQ(first, "0123") << "the first statements after the commit, by thread";
  }
}

TEST_F(DBTest, ContextEndInterruptsARunningStatement) {
  auto start = Clock::now();
  auto r = db_.QueryRow(Context::Background().WithTimeout(100ms),
                        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c");
  // The recursive query has no end of its own, so only an interruption at the deadline can bring
  // the call back.
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrDeadlineExceeded)) << r.error().message();
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_TRUE(db_.Ping(ctx_));  // the connection is usable again
}

TEST_F(DBTest, TryPingAnswersOnlyWhenItNeedNotWait) {
  std::optional<Status> free = db_.TryPing();
  // The outer optional tells whether the connection was free, the inner Status how the ping went.
  // A busy connection gives no Status, while a closed store gives one that holds kErrClosed.
  ASSERT_TRUE(free.has_value());
  EXPECT_TRUE(free->has_value());
  {
    // A transaction holds the connection: a ping would wait.
    auto tx = db_.Begin(ctx_);
    ASSERT_TRUE(tx);
    EXPECT_FALSE(db_.TryPing().has_value());
    ASSERT_TRUE(tx->Commit());
  }
  free = db_.TryPing();
  ASSERT_TRUE(free.has_value());
  EXPECT_TRUE(free->has_value());
  ASSERT_TRUE(db_.Close());
  std::optional<Status> closed = db_.TryPing();
  ASSERT_TRUE(closed.has_value());
  ASSERT_FALSE(closed->has_value());
  EXPECT_TRUE(closed->error().Is(kErrClosed));
}

TEST_F(DBTest, CloseEndsEveryLaterCall) {
  ASSERT_TRUE(db_.Close());
  EXPECT_TRUE(db_.Ping(ctx_).error().Is(kErrClosed));
  EXPECT_TRUE(db_.Begin(ctx_).error().Is(kErrClosed));
  EXPECT_TRUE(db_.Close());
}

// With readers of its own, a read neither waits for the writing
// connection nor sees what is not committed yet; what writes or asks the
// connection's settings still goes to the connection that writes.
TEST_F(DBTest, ReadersReadBesideTheWriterWhatIsCommitted) {
  ASSERT_TRUE(db_.Exec(ctx_, "INSERT INTO t (name) VALUES ('before')"));
  ASSERT_TRUE(db_.Exec(ctx_, "PRAGMA synchronous = OFF"));
  ASSERT_TRUE(db_.UseReaders(2));
  ASSERT_TRUE(db_.UseReaders(2)) << "a second call changes nothing";

  auto tx = db_.Begin(ctx_);
  ASSERT_TRUE(tx);
  ASSERT_TRUE(tx->Exec(ctx_, "INSERT INTO t (name) VALUES ('in tx')"));
  // The writer is held: reads (on this thread too) are answered at once,
  // with what was committed.
  const Context patient = Context::Background().WithTimeout(60s);
  // Three reads in turn over two readers: were a reader not given back after its read, the third
  // would run into the deadline.
  for (int i = 0; i < 3; ++i) {
    auto n = db_.QueryRow(patient, "SELECT count(*) FROM t");
    ASSERT_TRUE(n) << n.error().message();
    EXPECT_EQ((*n)->Int(0), 1);
  }
  // A query that writes, and a PRAGMA, wait for the writer like any
  // statement of it.
  auto returning = db_.Query(Context::Background().WithTimeout(150ms),
                             "INSERT INTO t (name) VALUES ('returning') RETURNING id");
  ASSERT_FALSE(returning);
  EXPECT_TRUE(returning.error().Is(kErrDeadlineExceeded)) << returning.error().message();
  EXPECT_FALSE(db_.QueryRow(Context::Background().WithTimeout(150ms), "PRAGMA synchronous"));
  ASSERT_TRUE(tx->Commit());

  // What a write returned from is read at once.
  auto n = db_.QueryRow(ctx_, "SELECT count(*) FROM t");
  ASSERT_TRUE(n);
  // Holds 'before' and 'in tx'; the RETURNING insert that timed out left no row.
  EXPECT_EQ((*n)->Int(0), 2);
  auto id = db_.QueryRow(ctx_, "INSERT INTO t (name) VALUES ('returning') RETURNING id");
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ((*id)->Int(0), 3) << "written through the writer";
  EXPECT_EQ(Count(), 3);
  auto level = db_.QueryRow(ctx_, "PRAGMA synchronous");
  ASSERT_TRUE(level);
  EXPECT_EQ((*level)->Int(0), 0) << "the writer's own setting";
  // A failing read answers its own error.
  auto bad = db_.Query(ctx_, "SELECT nope FROM t");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("no such column"), std::string::npos) << bad.error().message();
  // A long read ends with its context, and the reader serves again.
  auto endless = db_.QueryRow(Context::Background().WithTimeout(100ms),
                              "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c");
  ASSERT_FALSE(endless);
  EXPECT_TRUE(endless.error().Is(kErrDeadlineExceeded)) << endless.error().message();
  EXPECT_EQ(Count(), 3);
}

// Many threads read while others write: every read sees a whole commit
// (both rows of a write or neither), and more readers than connections
// wait their turn.
TEST_F(DBTest, ReadersUnderConcurrentWrites) {
  ASSERT_TRUE(db_.UseReaders(2));
  constexpr int kWriters = 3, kReaders = 6, kRounds = 60;
  std::atomic<int> failures{0}, torn{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        // The closure may run on another writer's thread, so it works through the given tx alone
        // and touches no state of its own thread.
        Status s = db_.Write(ctx_, [&](Tx& tx) -> Status {
          ZEVU_RETURN_IF_ERROR(tx.Exec(ctx_, "INSERT INTO t (name) VALUES ('pair')"));
          ZEVU_RETURN_IF_ERROR(tx.Exec(ctx_, "INSERT INTO t (name) VALUES ('pair')"));
          return {};
        });
        if (!s) ++failures;
      }
    });
  }
  for (int i = 0; i < kReaders; ++i) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        auto n = db_.QueryRow(ctx_, "SELECT count(*) FROM t");
        if (!n) {
          ++failures;
        } else if ((*n)->Int(0) % 2 != 0) {
          // Rows are written two to a transaction, so an odd count means that a read saw half of
          // one.
          ++torn;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  // Two rows for each of 3 * 60 writes, 360 in all.
  EXPECT_EQ(Count(), 2 * kWriters * kRounds);
  ASSERT_TRUE(db_.Close());
  // With readers set up, a query after Close must fail as well and not be served by a reader.
  EXPECT_TRUE(db_.Query(ctx_, "SELECT 1").error().Is(kErrClosed));
}

TEST(DBReaders, NeedAStoreFileInWriteAheadMode) {
  // An empty handle reports a failure here instead of crashing.
  EXPECT_FALSE(DB().UseReaders());
  auto memory = DB::Open("sqlite", ":memory:");
  ASSERT_TRUE(memory);
  Status none = memory->UseReaders();
  ASSERT_FALSE(none);
  // An in-memory store cannot use a write-ahead log, and the message has to name that as the
  // reason.
  EXPECT_NE(none.error().message().find("write-ahead"), std::string::npos) << none.error().message();
  // Reads go on through the one connection.
  auto one = memory->QueryRow(Context::Background(), "SELECT 1");
  ASSERT_TRUE(one);
  EXPECT_EQ((*one)->Int(0), 1);
}

TEST(DBOpen, DriverNamesAndFailures) {
  auto db = DB::Open("sqlite", ":memory:");
  ASSERT_TRUE(db);
  EXPECT_EQ(db->DriverName(), "sqlite");
  EXPECT_EQ(DB::Open("sqlite3", ":memory:")->DriverName(), "sqlite3");
  EXPECT_EQ(DB::Open("mysql", "x").error().message(), "sql: unknown driver \"mysql\" (forgotten import?)");
  // Directories cannot be made under /proc, so the open fails whatever user runs the test.
  EXPECT_FALSE(DB::Open("sqlite", "/proc/no/such/dir/x.db"));
}

TEST(DBOpen, PlainPathWithOptions) {
  fs::path dir = fs::temp_directory_path() / ("zevu-opts-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string path = (dir / "o.db").string();
  {
    // The part after "?" must be taken as options; the check below that the file exists under the
    // plain path shows it did not become part of the name.
    auto rw = DB::Open("sqlite", path + "?cache=private");
    ASSERT_TRUE(rw);
    ASSERT_TRUE(rw->Exec(Context::Background(), "CREATE TABLE x (a)"));
  }
  EXPECT_TRUE(fs::exists(path));
  auto ro = DB::Open("sqlite", path + "?mode=ro");
  ASSERT_TRUE(ro);
  // Opening read-only succeeds because the file exists by now; the option shows its effect at the
  // first write.
  EXPECT_FALSE(ro->Exec(Context::Background(), "INSERT INTO x VALUES (1)"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zevu::store
