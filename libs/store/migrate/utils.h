// Small store functions the schema steps and the repositories share: table
// and column probes, the audit timestamp columns and their select lists,
// and the hash of a stored scenario process.
//
// Every store operation here runs with a background context (no deadline),
// on the handle directly or, for the probes given a transaction, through that
// transaction (it holds the handle's only connection). Nothing here logs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/store/db.h"

namespace zevu::store::migrate {

// The context the schema steps run with: the background one, no deadline.
inline Context Bg() { return Context::Background(); }

// Whether `table` exists (exact, case-sensitive name). A name holding an
// apostrophe, a double quote or a semicolon is refused with "invalid table
// name" before anything else is looked at.
Result<bool> TableExists(const DB* db, std::string_view table);
// Whether `table` has `column`; false for a missing table. Names holding an
// apostrophe, a double quote or a semicolon: "invalid table or column name".
Result<bool> ColumnExists(const DB* db, std::string_view table, std::string_view column);
inline Result<bool> TableExists(const DB& db, std::string_view table) { return TableExists(&db, table); }
inline Result<bool> ColumnExists(const DB& db, std::string_view table, std::string_view column) {
  return ColumnExists(&db, table, column);
}
// The same probes run inside `tx`, a transaction begun on `db`.
Result<bool> TableExists(const DB& db, Tx& tx, std::string_view table);
Result<bool> ColumnExists(const DB& db, Tx& tx, std::string_view table, std::string_view column);

// The physical (creation, change) time columns of an audited table: on
// SQLite always ("created_at", "updated_at"), without a query.
Result<std::pair<std::string, std::string>> ResolveAuditPhysicalTimestampColumns(const DB* db, std::string_view table);

// "created, updated" for exactly that pair; otherwise
// "<created> AS created, <updated> AS updated".
std::string AuditTimestampSelectListForPhysical(std::string_view created, std::string_view updated);
// The same over an aliased table: "c.created_at AS created, c.updated_at AS
// updated" for the alias "c" (surrounding blanks dropped, one "." added
// unless the alias already ends with one).
std::string AuditTimestampSelectListQualifiedForPhysical(std::string_view alias, std::string_view created,
                                                         std::string_view updated);

// Lower-case hexadecimal MD5 of the stored process text, byte for byte; an
// absent text hashes as the empty one.
std::string BpmnSchemaVersionHash(const std::optional<std::string>& process);

}  // namespace zevu::store::migrate
