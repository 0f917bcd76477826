#include "libs/store/migrate/migrate.h"

#include <cctype>
#include <functional>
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
    for (const Step& step : SqliteSteps()) ZEVU_RETURN_IF_ERROR(step(db, logger));
    return {};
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
