#include "libs/store/migrate/migrate.h"

#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "libs/common/base/quote.h"
#include "libs/common/base/text.h"
#include "libs/store/migrate/schema.h"
#include "libs/store/sqlite.h"

namespace zevu::store::migrate {
namespace {

using Step = std::function<Status(const DB&, const log::Logger&)>;

// The SQLite schema, table statements first, then the evolution steps.
// Each step leaves an up-to-date store as it is.
const std::vector<Step>& SqliteSteps() {
  static const std::vector<Step> kSteps = {&applySQLiteMigrations};
  return kSteps;
}

std::string Normalise(std::string_view s) { return ToLower(TrimSpace(s)); }

// While the schema steps run, their commits do not wait for the disk. In
// write-ahead mode a commit that had not reached the disk at a power cut
// is lost whole, never in part, and every step probes the store and does
// only what is missing, so the next start completes what a cut one left.
// The store's first commit at its own setting afterwards (or the log's
// next checkpoint) takes the schema's commits to the disk with it. In
// rollback-journal mode the store's setting stays as it is.
class RelaxedSync {
 public:
  explicit RelaxedSync(const DB& db) : db_(db) {
    const Context ctx = Context::Background();
    auto mode = db_.QueryRow(ctx, "PRAGMA journal_mode");
    if (!mode || !*mode || ToLower((*mode)->Text(0)) != "wal") return;
    auto level = db_.QueryRow(ctx, "PRAGMA synchronous");
    if (!level || !*level || (*level)->Int(0) <= 1) return;  // OFF or NORMAL already
    if (!db_.Exec(ctx, "PRAGMA synchronous = NORMAL")) return;
    saved_ = (*level)->Int(0);
  }
  RelaxedSync(const RelaxedSync&) = delete;
  RelaxedSync& operator=(const RelaxedSync&) = delete;
  ~RelaxedSync() { (void)Restore(); }

  Status Restore() {
    if (!saved_) return {};
    const int64_t level = *saved_;
    saved_.reset();
    if (auto r = db_.Exec(Context::Background(), "PRAGMA synchronous = " + std::to_string(level)); !r) {
      return Fail(Wrap("sqlite pragma synchronous", r.error()));
    }
    return {};
  }

 private:
  const DB& db_;
  std::optional<int64_t> saved_;
};

}  // namespace

bool IsPostgresDriver(std::string_view driver) { return Normalise(driver) == kPostgresDriver; }

Status Run(const DB* db, const log::Logger& logger) {
  if (db == nullptr || !*db) return Fail("db is nil");
  return RunForDriver(*db, db->DriverName(), logger);
}

Status RunForDriver(const DB& db, std::string_view name, const log::Logger& logger) {
  if (!db) return Fail("db is nil");
  std::string driver = Normalise(name);
  if (IsSQLiteDriver(driver)) {
    RelaxedSync relaxed(db);
    for (const Step& step : SqliteSteps()) ZEVU_RETURN_IF_ERROR(step(db, logger));
    return relaxed.Restore();
  }
  if (IsPostgresDriver(driver)) {
    // The program opens its stores with SQLite only; no PostgreSQL schema
    // is built into it.
    return Fail("postgres schema is not available in this build");
  }
  return Fail("unsupported database driver " + Quote(driver) + " (supported: sqlite, " +
              std::string(kPostgresDriver) + ")");
}

}  // namespace zevu::store::migrate
