/*
 * Probes the schema through a store handle, builds the select lists that rename the audit time
 * columns, and hashes process text. The table and column probes each have a plain form and one
 * taking a transaction, and both forms end in one count query helper. Errors come back in the
 * Result, and no state is kept between calls.
 */
#include "libs/store/migrate/utils.h"

#include <openssl/evp.h>

#include <cctype>

#include "libs/common/base/context.h"
#include "libs/common/base/text.h"
#include "libs/common/base/quote.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/sqlite.h"

namespace zevu::store::migrate {
namespace {

// Looks for the apostrophe, the double quote and the semicolon and nothing else, so an empty name
// passes.
bool HasUnsafeNameChar(std::string_view name) { return name.find_first_of("'\";") != std::string_view::npos; }

// Used for the text of errors only; the driver checks themselves get the name as the handle
// reports it.
std::string NormalisedDriver(const DB& db) {
  return ToLower(TrimSpace(db.DriverName()));
}

// Runs a "SELECT COUNT(*) ..." on the handle, or through `tx` when there is one.
Result<bool> CountAboveZero(const DB& db, Tx* tx, std::string_view sql, std::vector<Arg> args) {
  const Context ctx = Context::Background();
  ZEVU_ASSIGN_OR_RETURN(std::optional<Row> row,
                        tx != nullptr ? tx->QueryRow(ctx, sql, std::move(args)) : db.QueryRow(ctx, sql, std::move(args)));
  // No row reads as false, like a count of 0. A failed query has already returned its error above.
  return row.has_value() && row->Int(0) > 0;
}

Result<bool> TableExistsOn(const DB* db, Tx* tx, std::string_view table) {
  if (db == nullptr || !*db) return Fail("db is nil");
  // Checked before the driver, so a bad name is reported even on an unsupported one. The column
  // probe checks the driver first.
  if (HasUnsafeNameChar(table)) return Fail("invalid table name");
  if (!IsSQLiteDriver(db->DriverName())) {
    return Fail("table check: unsupported driver " + Quote(NormalisedDriver(*db)));
  }
  // A view has another type in sqlite_master, so a view of this name gives false.
  return CountAboveZero(*db, tx, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
                        {std::string(table)});
}

Result<bool> ColumnExistsOn(const DB* db, Tx* tx, std::string_view table, std::string_view column) {
  if (db == nullptr || !*db) return Fail("db is nil");
  if (!IsSQLiteDriver(db->DriverName())) {
    return Fail("column check: unsupported driver " + Quote(NormalisedDriver(*db)));
  }
  if (HasUnsafeNameChar(table) || HasUnsafeNameChar(column)) return Fail("invalid table or column name");
  // The table name becomes part of the SQL text, so the character check must stay ahead of this
  // line; the column is bound. A missing table yields no rows here, hence a count of 0 and false.
  std::string sql = "SELECT COUNT(*) FROM pragma_table_info('" + std::string(table) + "') WHERE name = ?";
  return CountAboveZero(*db, tx, sql, {std::string(column)});
}

}  // namespace

Result<bool> TableExists(const DB* db, std::string_view table) { return TableExistsOn(db, nullptr, table); }
Result<bool> TableExists(const DB& db, Tx& tx, std::string_view table) { return TableExistsOn(&db, &tx, table); }

Result<bool> ColumnExists(const DB* db, std::string_view table, std::string_view column) {
  return ColumnExistsOn(db, nullptr, table, column);
}
Result<bool> ColumnExists(const DB& db, Tx& tx, std::string_view table, std::string_view column) {
  return ColumnExistsOn(&db, &tx, table, column);
}

// The table argument is ignored: the driver alone decides the answer.
Result<std::pair<std::string, std::string>> ResolveAuditPhysicalTimestampColumns(const DB* db, std::string_view) {
  if (db == nullptr || !*db) return Fail("db is nil");
  if (IsSQLiteDriver(db->DriverName())) return std::pair<std::string, std::string>{"created_at", "updated_at"};
  if (IsPostgresDriver(db->DriverName())) {
    // The PostgreSQL form of the schema names its audit columns the same way.
    return std::pair<std::string, std::string>{"created_at", "updated_at"};
  }
  return Fail("audit columns: unsupported driver " + Quote(NormalisedDriver(*db)));
}

std::string AuditTimestampSelectListForPhysical(std::string_view created, std::string_view updated) {
  return AuditTimestampSelectListQualifiedForPhysical("", created, updated);
}

std::string AuditTimestampSelectListQualifiedForPhysical(std::string_view alias, std::string_view created,
                                                         std::string_view updated) {
  std::string prefix = TrimSpace(alias);
  // The alias " c " gives "c.", and "c." stays as it is. An empty prefix is tested first because
  // back() needs a character.
  if (!prefix.empty() && prefix.back() != '.') prefix.push_back('.');
  std::string c(created), u(updated);
  // Both names must match. With "created" and "updated_at" the result is "created AS created,
  // updated_at AS updated".
  if (created == "created" && updated == "updated") return prefix + "created, " + prefix + "updated";
  return prefix + c + " AS created, " + prefix + u + " AS updated";
}

std::string BpmnSchemaVersionHash(const std::optional<std::string>& process) {
  const std::string& text = process ? *process : std::string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: the byte 0x3f gives "3", then "f", so the 16 bytes of an MD5 digest become
    // 32 characters.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xf]);
  }
  return out;
}

}  // namespace zevu::store::migrate
