// The SQLite schema of the main store: the 25 table statements with their
// indexes, then the evolution steps that bring a store of earlier shape to
// the current one. There is no version table: every step probes the store
// and changes it only where it differs, so running the whole schema on a new,
// an up-to-date or an older store leaves the same result.
#pragma once

#include <string_view>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/store/db.h"

namespace zevu::store::migrate {

// One table statement with the indexes made beside it.
struct SchemaIndex {
  std::string_view name;
  std::string_view sql;                   // CREATE [UNIQUE] INDEX IF NOT EXISTS ...
  std::vector<std::string_view> columns;  // the table columns it covers
};
struct SchemaBlock {
  std::string_view table;
  std::string_view sql;  // CREATE TABLE IF NOT EXISTS ...
  std::vector<SchemaIndex> indexes;
};

// The 25 blocks in the order they run.
const std::vector<SchemaBlock>& SchemaBlocks();

// Runs the table statements and then the evolution steps (a new store, one
// without any table, gets every table in its current shape in one
// transaction and has no steps to run); returns the first
// failure ("failed to create brokers table: ..."). An index of a block whose
// column an older table does not have yet is made after the evolution steps
// have renamed the column; when the column is still missing then, the index
// is left out with a warning to `logger` instead of failing the start.
Status applySQLiteMigrations(const DB& db, const log::Logger& logger);

}  // namespace zevu::store::migrate
