/*
 * Turns catalogue query rows into the interface's metadata items. A public read checks its names,
 * then hands Run a function that picks the SQL and one that picks the bound values; Run loads the
 * stored connection, works out its dialect and calls both with it, so text and values agree. The
 * rows come back as column name to text, and the row helpers read them through lists of
 * alternative column names, since databases label the same fact differently. List reads drop rows
 * without a name and pass on the first error unchanged. The shared state is the repository and the
 * connector, which the reads do not reassign.
 */
#include "libs/databases/database/metadata.h"

#include <charconv>

#include "api/gen/databases/types.h"
#include "libs/common/base/text.h"
#include "libs/databases/database/errors.h"
#include "libs/databases/database/metadata_sql.h"
#include "libs/databases/database/service.h"

namespace zevu::database::metadata {
namespace {

// Compares lowercased copies, so a driver that reports NAME still matches the candidate name.
bool EqualFold(std::string_view a, std::string_view b) { return ToLower(a) == ToLower(b); }

// Attaches kErrInvalid to the text, so callers can recognise bad input by its kind and need not
// parse the message.
Error InvalidField(std::string text) { return KindError(std::move(text), kErrInvalid); }

// Blank means empty after trimming, so a name of spaces is refused too. The label becomes the
// start of the message: "schema" gives "schema is required". It must not be null, as a std::string
// is built from it.
Status Need(std::string_view value, const char* what) {
  if (TrimSpace(value).empty()) return Fail(InvalidField(std::string(what) + " is required"));
  return {};
}

// The value of a field that falls back to `fallback` when it comes out empty.
std::string Or(std::string v, std::string_view fallback) { return v.empty() ? std::string(fallback) : v; }

// Converts empty text to an unset optional, so a value the database did not supply is left out
// instead of being sent as "".
std::optional<std::string> Present(std::string v) {
  if (v.empty()) return std::nullopt;
  return v;
}

}  // namespace

// Candidates are tried in order, and both the exact and the case-insensitive lookup run for one
// before the next is considered. A column that is present but empty still ends the search: with
// name="" and table_name="orders", asking for name then table_name returns "".
std::string FirstRowValue(const QueryRow& row, std::initializer_list<std::string_view> candidates) {
  for (std::string_view c : candidates) {
    if (auto it = row.find(std::string(c)); it != row.end()) return TrimSpace(it->second);
    // The exact lookup missed, so the whole row is scanned. If several columns differ only in
    // case, the first in the row's iteration order is taken.
    for (const auto& [name, value] : row) {
      if (EqualFold(name, c)) return TrimSpace(value);
    }
  }
  return {};
}

// The third outcome, nothing, covers a missing column, an empty value and unrecognised text alike.
// Callers decide what unknown means: GetRole leaves the field unset, while ListIndexes treats it
// as false.
std::optional<bool> OptionalBool(const QueryRow& row, std::initializer_list<std::string_view> candidates) {
  std::string v = ToLower(FirstRowValue(row, candidates));
  if (v == "t" || v == "y" || v == "1" || v == "yes" || v == "true") return true;
  if (v == "f" || v == "n" || v == "0" || v == "no" || v == "false") return false;
  return std::nullopt;
}

// Nothing and an empty list are different results: "" gives nothing, while "," gives a list with
// no pieces. Order and duplicates are kept. For "a, ,b" the cuts are "a", " " and "b"; the middle
// one trims to empty and is dropped, leaving a and b.
std::optional<std::vector<std::string>> SplitList(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t comma = text.find(',', at);
    std::string piece =
        TrimSpace(text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (!piece.empty()) out.push_back(std::move(piece));
    // Tested after the piece is stored, so the text behind the last comma is not lost. With a
    // trailing comma, at equals the text size, which substr accepts and answers with an empty
    // piece.
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return out;
}

// Zero stands both for a real 0 and for unreadable text, so callers cannot tell them apart. "-7"
// gives -7, while "2147483648" is out of range and gives 0.
int32_t Int32Value(std::string_view text) {
  std::string t = TrimSpace(text);
  int32_t v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // The end pointer check makes the whole text count: "3abc" parses as 3 but stops before the
  // letters, so the result is 0. A leading plus sign is not accepted by from_chars either.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return 0;
  return v;
}

// The template body can stay in this source file because the reads that instantiate it are all
// here. The sql and args parameters are callables that take a Dialect, which lets one read serve
// all dialects without branching itself.
template <class SqlFn, class ArgsFn>
Result<std::vector<QueryRow>> Service::Run(const Context& ctx, std::string_view connection_id, SqlFn sql,
                                           ArgsFn args) const {
  // The outer service is named in full because plain Service means this class here. The connector
  // goes in as a raw, possibly null pointer; the calls below dereference connector_ and rely on
  // this step having failed when there is none.
  ZEVU_ASSIGN_OR_RETURN(QueryConnection c,
                        database::Service::LoadConnection(ctx, repo_, connector_.get(), connection_id));
  // One dialect value feeds both callables. Choosing them separately could pair one database's
  // placeholder order with another's values.
  Dialect d = DialectOf(c.databaseType, c.driverKey);
  std::vector<std::string> a = args(d);
  // Statements without bound values go through the plain query call; the others pass their values
  // next to the SQL, so names are not spliced into the text.
  if (a.empty()) return connector_->QueryRows(ctx, c.driverKey, c.dsn, c.id, sql(d));
  return connector_->QueryRowsArgs(ctx, c.driverKey, c.dsn, c.id, sql(d), a);
}

namespace {

// Ignores the dialect and returns an empty list, which sends Run down its path without bound
// values.
auto NoArgs() {
  return [](Dialect) { return std::vector<std::string>(); };
}
// Binds a single value in every dialect. The string is owned by the closure, so it does not depend
// on the caller's variable. GetRole also uses it, passing a role name instead of a schema.
auto SchemaArg(std::string schema) {
  return [s = std::move(schema)](Dialect) { return std::vector<std::string>{s}; };
}
// Schema and table, in the SQLite queries' own order where `sqlite_order`
// says so.
auto TableArgs(std::string schema, std::string table, bool sqlite_table_first, bool sqlite_constraints = false) {
  // Captures by copy, since the closure outlives this function's parameters. For schema "main" and
  // table "t", SQLite gets {t, t, main} for constraints, {t, main} when the table goes first, and
  // {main, t} otherwise; other dialects get {main, t}.
  return [=](Dialect d) {
    // Must come before the table-first test: ListConstraints sets both flags, and the other order
    // would bind two values where its SQLite case calls for three.
    if (d == Dialect::kSqlite && sqlite_constraints) return std::vector<std::string>{table, table, schema};
    if (d == Dialect::kSqlite && sqlite_table_first) return std::vector<std::string>{table, schema};
    return std::vector<std::string>{schema, table};
  };
}

}  // namespace

// Takes no name to check, so the first possible failure is loading the connection inside Run.
Result<api::DatabaseMetadataSchemasResponseDto> Service::ListSchemas(const Context& ctx,
                                                                     std::string_view connection_id) const {
  ZEVU_ASSIGN_OR_RETURN(auto rows, Run(ctx, connection_id, SchemasSQL, NoArgs()));
  api::DatabaseMetadataSchemasResponseDto out;
  // Creating the list up front means a query with no rows answers an empty list, not an absent
  // one. The reserved size is an upper limit, as unnamed rows are skipped.
  out.schemas.emplace().reserve(rows.size());
  for (const auto& r : rows) {
    api::DatabaseMetadataSchemaDto s;
    s.name = FirstRowValue(r, {"name", "schema_name", "username"});
    if (s.name.empty()) continue;
    s.catalog = Present(FirstRowValue(r, {"catalog", "catalog_name"}));
    out.schemas->push_back(std::move(s));
  }
  return out;
}

// Same flow as ListSchemas, but an item carries just the name; the flags and memberships come from
// GetRole.
Result<api::DatabaseMetadataRolesResponseDto> Service::ListRoles(const Context& ctx,
                                                                 std::string_view connection_id) const {
  ZEVU_ASSIGN_OR_RETURN(auto rows, Run(ctx, connection_id, RolesSQL, NoArgs()));
  api::DatabaseMetadataRolesResponseDto out;
  out.roles.emplace().reserve(rows.size());
  for (const auto& r : rows) {
    api::DatabaseMetadataRoleDto s;
    s.name = FirstRowValue(r, {"name", "rolname", "role", "role_name"});
    if (!s.name.empty()) out.roles->push_back(std::move(s));
  }
  return out;
}

// Reads one role and, unlike the lists, treats an empty result as an error.
Result<api::DatabaseMetadataRoleDetailsDto> Service::GetRole(const Context& ctx, std::string_view connection_id,
                                                             std::string_view role_in) const {
  ZEVU_RETURN_IF_ERROR(Need(role_in, "role name"));
  // The trimmed name is used both as the bound value and as the fallback for the answer, so "
  // admin " is looked up and reported as "admin".
  std::string role = TrimSpace(role_in);
  ZEVU_ASSIGN_OR_RETURN(auto rows, Run(ctx, connection_id, RoleDetailsSQL, SchemaArg(role)));
  if (rows.empty()) return FailKind("database role not found", kErrRoleNotFound);
  // Later rows, if there are any, are ignored, so memberships have to arrive joined in one column
  // of this row.
  const QueryRow& r = rows.front();
  api::DatabaseMetadataRoleDetailsDto d;
  d.name = Or(FirstRowValue(r, {"name", "rolname", "role", "role_name"}), role);
  // An attribute the query does not return stays unset, which keeps "not known" apart from "no" in
  // this and the following flags.
  d.canLogin = OptionalBool(r, {"can_login", "canLogin", "rolcanlogin"});
  d.isSuperuser = OptionalBool(r, {"is_superuser", "isSuperuser", "rolsuper"});
  d.canCreateDb = OptionalBool(r, {"can_create_db", "canCreateDb", "rolcreatedb"});
  d.canCreateRole = OptionalBool(r, {"can_create_role", "canCreateRole", "rolcreaterole"});
  d.inherit = OptionalBool(r, {"inherit", "rolinherit"});
  d.replication = OptionalBool(r, {"replication", "rolreplication"});
  // Two cases leave memberOf untouched: no text, where SplitList returns nothing, and text with
  // only separators, where it returns an empty list.
  if (auto m = SplitList(FirstRowValue(r, {"member_of", "memberOf", "roles"})); m && !m->empty()) d.memberOf = *m;
  return d;
}

// Rows keep the order the query gave them; nothing is sorted or merged here.
Result<api::DatabaseMetadataTablesResponseDto> Service::ListTables(const Context& ctx, std::string_view connection_id,
                                                                   std::string_view schema_in) const {
  ZEVU_RETURN_IF_ERROR(Need(schema_in, "schema"));
  std::string schema = TrimSpace(schema_in);
  ZEVU_ASSIGN_OR_RETURN(auto rows, Run(ctx, connection_id, TablesSQL, SchemaArg(schema)));
  api::DatabaseMetadataTablesResponseDto out;
  out.tables.emplace().reserve(rows.size());
  for (const auto& r : rows) {
    api::DatabaseMetadataTableDto t;
    t.name = FirstRowValue(r, {"name", "table_name"});
    if (t.name.empty()) continue;
    // If the row names no schema, the requested one is used, which fits because the query was
    // bound to it.
    t.schema = Or(FirstRowValue(r, {"schema", "schema_name", "table_schema", "owner"}), schema);
    // A row without a type is reported as a plain table.
    t.type = Or(FirstRowValue(r, {"type", "table_type"}), "TABLE");
    out.tables->push_back(std::move(t));
  }
  return out;
}

// Follows ListTables but has no type to fill. The schema again falls back to the one asked for.
Result<api::DatabaseMetadataViewsResponseDto> Service::ListViews(const Context& ctx, std::string_view connection_id,
                                                                 std::string_view schema_in) const {
  ZEVU_RETURN_IF_ERROR(Need(schema_in, "schema"));
  std::string schema = TrimSpace(schema_in);
  ZEVU_ASSIGN_OR_RETURN(auto rows, Run(ctx, connection_id, ViewsSQL, SchemaArg(schema)));
  api::DatabaseMetadataViewsResponseDto out;
  out.views.emplace().reserve(rows.size());
  for (const auto& r : rows) {
    api::DatabaseMetadataViewDto v;
    v.name = FirstRowValue(r, {"name", "table_name", "view_name"});
    if (v.name.empty()) continue;
    v.schema = Or(FirstRowValue(r, {"schema", "schema_name", "table_schema", "owner"}), schema);
    out.views->push_back(std::move(v));
  }
  return out;
}

Result<api::DatabaseMetadataFunctionsResponseDto> Service::ListFunctions(const Context& ctx,
                                                                         std::string_view connection_id,
                                                                         std::string_view schema_in) const {
  ZEVU_RETURN_IF_ERROR(Need(schema_in, "schema"));
  std::string schema = TrimSpace(schema_in);
  ZEVU_ASSIGN_OR_RETURN(auto rows, Run(ctx, connection_id, FunctionsSQL, SchemaArg(schema)));
  api::DatabaseMetadataFunctionsResponseDto out;
  out.functions.emplace().reserve(rows.size());
  for (const auto& r : rows) {
    api::DatabaseMetadataFunctionDto f;
    f.name = FirstRowValue(r, {"name", "routine_name", "object_name"});
    if (f.name.empty()) continue;
    f.schema = Or(FirstRowValue(r, {"schema", "schema_name", "routine_schema", "owner"}), schema);
    // Unset when the row has no return type, so a routine without one is not shown with an empty
    // type.
    f.returnType = Present(FirstRowValue(r, {"return_type", "returnType", "data_type"}));
    out.functions->push_back(std::move(f));
  }
  return out;
}

// The trimmed schema serves twice, as the bound value and as the default for rows that do not name
// theirs.
Result<api::DatabaseMetadataSequencesResponseDto> Service::ListSequences(const Context& ctx,
                                                                         std::string_view connection_id,
                                                                         std::string_view schema_in) const {
  ZEVU_RETURN_IF_ERROR(Need(schema_in, "schema"));
  std::string schema = TrimSpace(schema_in);
  ZEVU_ASSIGN_OR_RETURN(auto rows, Run(ctx, connection_id, SequencesSQL, SchemaArg(schema)));
  api::DatabaseMetadataSequencesResponseDto out;
  out.sequences.emplace().reserve(rows.size());
  for (const auto& r : rows) {
    api::DatabaseMetadataSequenceDto s;
    s.name = FirstRowValue(r, {"name", "sequence_name"});
    if (s.name.empty()) continue;
    s.schema = Or(FirstRowValue(r, {"schema", "schema_name", "sequence_schema", "owner"}), schema);
    out.sequences->push_back(std::move(s));
  }
  return out;
}

// Schema is checked before table, so when both are blank the message is about the schema. The same
// order holds in the other table-level reads.
Result<api::DatabaseMetadataColumnsResponseDto> Service::ListColumns(const Context& ctx, std::string_view connection_id,
                                                                     std::string_view schema,
                                                                     std::string_view table) const {
  ZEVU_RETURN_IF_ERROR(Need(schema, "schema"));
  ZEVU_RETURN_IF_ERROR(Need(table, "table"));
  // The true flag asks for table before schema on SQLite; other dialects keep schema first.
  ZEVU_ASSIGN_OR_RETURN(auto rows,
                        Run(ctx, connection_id, ColumnsSQL, TableArgs(TrimSpace(schema), TrimSpace(table), true)));
  api::DatabaseMetadataColumnsResponseDto out;
  out.columns.emplace().reserve(rows.size());
  for (const auto& r : rows) {
    api::DatabaseMetadataColumnDto c;
    c.name = FirstRowValue(r, {"name", "column_name"});
    if (c.name.empty()) continue;
    c.type = FirstRowValue(r, {"type", "data_type", "column_type"});
    auto nullable = OptionalBool(r, {"nullable", "is_nullable"});
    // The second lookup matters when a nullable column exists but cannot be read as a flag:
    // nullable="" with is_nullable="YES" still gives true. If neither settles it, the column is
    // reported as not nullable.
    c.nullable = nullable ? *nullable : ToLower(FirstRowValue(r, {"is_nullable"})) == "yes";
    // A position of 0 means it was missing or not a number. The item is kept all the same.
    c.ordinalPosition = Int32Value(FirstRowValue(r, {"ordinal_position", "column_id", "id"}));
    out.columns->push_back(std::move(c));
  }
  return out;
}

Result<api::DatabaseMetadataConstraintsResponseDto> Service::ListConstraints(const Context& ctx,
                                                                             std::string_view connection_id,
                                                                             std::string_view schema,
                                                                             std::string_view table) const {
  ZEVU_RETURN_IF_ERROR(Need(schema, "schema"));
  ZEVU_RETURN_IF_ERROR(Need(table, "table"));
  // Both flags are set, so SQLite binds the table twice and then the schema.
  ZEVU_ASSIGN_OR_RETURN(
      auto rows, Run(ctx, connection_id, ConstraintsSQL, TableArgs(TrimSpace(schema), TrimSpace(table), true, true)));
  api::DatabaseMetadataConstraintsResponseDto out;
  out.constraints.emplace().reserve(rows.size());
  // One row becomes one item and rows sharing a name are not joined, so a constraint over several
  // columns needs them comma-separated in a single row.
  for (const auto& r : rows) {
    api::DatabaseMetadataConstraintDto c;
    c.name = FirstRowValue(r, {"name", "constraint_name"});
    if (c.name.empty()) continue;
    c.columns = SplitList(FirstRowValue(r, {"columns", "column_names", "column_name"}));
    c.type = FirstRowValue(r, {"type", "constraint_type"});
    out.constraints->push_back(std::move(c));
  }
  return out;
}

Result<api::DatabaseMetadataForeignKeysResponseDto> Service::ListForeignKeys(const Context& ctx,
                                                                             std::string_view connection_id,
                                                                             std::string_view schema,
                                                                             std::string_view table) const {
  ZEVU_RETURN_IF_ERROR(Need(schema, "schema"));
  ZEVU_RETURN_IF_ERROR(Need(table, "table"));
  // The false flag keeps schema before table in all dialects, SQLite included.
  ZEVU_ASSIGN_OR_RETURN(auto rows,
                        Run(ctx, connection_id, ForeignKeysSQL, TableArgs(TrimSpace(schema), TrimSpace(table), false)));
  api::DatabaseMetadataForeignKeysResponseDto out;
  out.foreignKeys.emplace().reserve(rows.size());
  for (const auto& r : rows) {
    api::DatabaseMetadataForeignKeyDto f;
    f.name = FirstRowValue(r, {"name", "constraint_name"});
    if (f.name.empty()) continue;
    f.columns = SplitList(FirstRowValue(r, {"columns", "column_names", "column_name"}));
    // There is no fallback to the requested schema for the referenced side: a missing table or
    // schema stays empty, since the key may point elsewhere.
    f.referencedTable =
        FirstRowValue(r, {"referenced_table", "referencedTable", "REFERENCED_TABLE_NAME", "r_table_name"});
    f.referencedSchema =
        FirstRowValue(r, {"referenced_schema", "referencedSchema", "REFERENCED_TABLE_SCHEMA", "r_owner"});
    f.referencedColumns = SplitList(FirstRowValue(
        r, {"referenced_columns", "referencedColumns", "REFERENCED_COLUMN_NAMES", "referenced_column_name"}));
    out.foreignKeys->push_back(std::move(f));
  }
  return out;
}

Result<api::DatabaseMetadataIndexesResponseDto> Service::ListIndexes(const Context& ctx, std::string_view connection_id,
                                                                     std::string_view schema,
                                                                     std::string_view table) const {
  ZEVU_RETURN_IF_ERROR(Need(schema, "schema"));
  ZEVU_RETURN_IF_ERROR(Need(table, "table"));
  ZEVU_ASSIGN_OR_RETURN(auto rows,
                        Run(ctx, connection_id, IndexesSQL, TableArgs(TrimSpace(schema), TrimSpace(table), true)));
  api::DatabaseMetadataIndexesResponseDto out;
  out.indexes.emplace().reserve(rows.size());
  for (const auto& r : rows) {
    api::DatabaseMetadataIndexDto i;
    i.name = FirstRowValue(r, {"name", "index_name"});
    if (i.name.empty()) continue;
    // Needs a readable true flag, and a non_unique of "1" overrides it. An unknown flag counts as
    // not unique.
    i.unique = OptionalBool(r, {"unique", "is_unique"}).value_or(false) && FirstRowValue(r, {"non_unique"}) != "1";
    i.columns = SplitList(FirstRowValue(r, {"columns", "column_names", "column_name"}));
    out.indexes->push_back(std::move(i));
  }
  return out;
}

Result<api::DatabaseMetadataPartitionsResponseDto> Service::ListPartitions(const Context& ctx,
                                                                           std::string_view connection_id,
                                                                           std::string_view schema,
                                                                           std::string_view table) const {
  ZEVU_RETURN_IF_ERROR(Need(schema, "schema"));
  ZEVU_RETURN_IF_ERROR(Need(table, "table"));
  // Binds schema then table for SQLite as well, as ListForeignKeys does.
  ZEVU_ASSIGN_OR_RETURN(auto rows,
                        Run(ctx, connection_id, PartitionsSQL, TableArgs(TrimSpace(schema), TrimSpace(table), false)));
  api::DatabaseMetadataPartitionsResponseDto out;
  out.partitions.emplace().reserve(rows.size());
  for (const auto& r : rows) {
    api::DatabaseMetadataPartitionDto p;
    p.name = FirstRowValue(r, {"name", "partition_name"});
    if (p.name.empty()) continue;
    // A description column is the last resort for the expression; with none of the three present
    // the field is left unset.
    p.expression = Present(FirstRowValue(r, {"expression", "partition_expression", "description"}));
    out.partitions->push_back(std::move(p));
  }
  return out;
}

Result<api::DatabaseMetadataTriggersResponseDto> Service::ListTriggers(const Context& ctx,
                                                                       std::string_view connection_id,
                                                                       std::string_view schema,
                                                                       std::string_view table) const {
  ZEVU_RETURN_IF_ERROR(Need(schema, "schema"));
  ZEVU_RETURN_IF_ERROR(Need(table, "table"));
  ZEVU_ASSIGN_OR_RETURN(auto rows,
                        Run(ctx, connection_id, TriggersSQL, TableArgs(TrimSpace(schema), TrimSpace(table), true)));
  api::DatabaseMetadataTriggersResponseDto out;
  out.triggers.emplace().reserve(rows.size());
  for (const auto& r : rows) {
    api::DatabaseMetadataTriggerDto t;
    t.name = FirstRowValue(r, {"name", "trigger_name"});
    if (t.name.empty()) continue;
    // Event and timing are plain text, so a missing column shows as an empty string and the
    // trigger is still listed.
    t.event = FirstRowValue(r, {"event", "event_manipulation", "triggering_event"});
    t.timing = FirstRowValue(r, {"timing", "action_timing", "trigger_type"});
    out.triggers->push_back(std::move(t));
  }
  return out;
}

}  // namespace zevu::database::metadata
