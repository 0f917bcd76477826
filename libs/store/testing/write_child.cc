// A process that writes through DB::Write until it is killed, for the test
// that kills it between (and inside) groups: each of its threads counts
// its own key up, one write a step, each write setting kv(k) to the step
// and adding the row (k, step) to log; once a write has returned, the
// thread appends "k step" to the acknowledgement file. A restarted writer
// carries each key on from what the store holds.
//
//   zevu_test_store_writer <store file> <acknowledgement file> <threads> [background]
//
// With "background" the log is checkpointed in the background
// (DB::CheckpointInBackground), often.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "libs/store/db.h"
#include "libs/store/sqlite.h"

namespace {

using namespace zevu;

int Die(const std::string& what) {
  std::fprintf(stderr, "zevu_test_store_writer: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return Die("usage: zevu_test_store_writer <store> <acks> <threads> [background]");
  const int threads = std::atoi(argv[3]);
  auto db = store::DB::Open("sqlite", argv[1]);
  if (!db) return Die(db.error().message());
  const Context bg = Context::Background();
  if (auto r = store::ConfigureSQLite(*db); !r) return Die(r.error().message());
  if (auto r = db->Exec(bg, "PRAGMA synchronous = NORMAL"); !r) return Die(r.error().message());
  if (argc == 5 && std::string(argv[4]) == "background") {
    if (auto r = db->CheckpointInBackground(20, 200); !r) return Die(r.error().message());
  }
  if (auto r = db->Exec(bg,
                        "CREATE TABLE IF NOT EXISTS kv (k INTEGER PRIMARY KEY, v INTEGER NOT NULL); "
                        "CREATE TABLE IF NOT EXISTS log (id INTEGER PRIMARY KEY, k INTEGER NOT NULL, v INTEGER NOT NULL)");
      !r) {
    return Die(r.error().message());
  }
  int acks = open(argv[2], O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (acks < 0) return Die("open the acknowledgement file");
  std::vector<std::thread> running;
  for (int k = 0; k < threads; ++k) {
    running.emplace_back([&, k] {
      auto row = db->QueryRow(bg, "SELECT v FROM kv WHERE k = ?", {k});
      std::int64_t step = row && *row ? (**row).Int(0) : 0;
      for (;;) {
        ++step;
        Status w = db->Write(bg, [&](store::Tx& tx) -> Status {
          ZEVU_RETURN_IF_ERROR(tx.Exec(bg, "INSERT INTO kv (k, v) VALUES (?, ?) ON CONFLICT(k) DO UPDATE SET v = "
                                           "excluded.v",
                                       {k, step}));
          ZEVU_RETURN_IF_ERROR(tx.Exec(bg, "INSERT INTO log (k, v) VALUES (?, ?)", {k, step}));
          return {};
        });
        if (!w) std::_Exit(Die(w.error().message()));
        std::string line = std::to_string(k) + " " + std::to_string(step) + "\n";
        if (write(acks, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::_Exit(1);
      }
    });
  }
  for (std::thread& t : running) t.join();
  return 0;
}
