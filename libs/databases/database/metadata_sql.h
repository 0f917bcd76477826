// The catalogue queries of the metadata reads, one fixed text per database
// family. No request value ever stands in a text: schema, table and role
// names are bound parameters (see each builder for their order).
#pragma once

#include <string>
#include <string_view>

namespace zevu::database::metadata {

enum class Dialect { kSqlite, kSqlServer, kOracle, kPostgres, kMySql };

// From "<database type> <driver key>", lower-cased: sqlite, then sqlserver
// or mssql, then oracle; anything naming neither mysql nor mariadb is
// PostgreSQL.
Dialect DialectOf(std::string_view database_type, std::string_view driver_key);

std::string SchemasSQL(Dialect d);      // no arguments
std::string RolesSQL(Dialect d);        // no arguments
std::string RoleDetailsSQL(Dialect d);  // role
std::string TablesSQL(Dialect d);       // schema
std::string ViewsSQL(Dialect d);        // schema
std::string FunctionsSQL(Dialect d);    // schema
std::string SequencesSQL(Dialect d);    // schema
std::string ColumnsSQL(Dialect d);      // schema, table (SQLite: table, schema)
std::string ConstraintsSQL(Dialect d);  // schema, table (SQLite: table, table, schema)
std::string ForeignKeysSQL(Dialect d);  // schema, table
std::string IndexesSQL(Dialect d);      // schema, table (SQLite: table, schema)
std::string PartitionsSQL(Dialect d);   // schema, table
std::string TriggersSQL(Dialect d);     // schema, table (SQLite: table, schema)

}  // namespace zevu::database::metadata
