/*
 * Holds the catalogue as literal rows and turns them, on the first call that needs them, into a
 * map from key to Driver that the lookups share. Names are compared through Normalize, so letter
 * case and outer white space do not count. FindByKey is one map search; Resolve tries that first
 * and walks the map only when it fails. Unique makes each driver's alias list while the table is
 * being built, so it must not look into the table itself.
 */
#include "contracts/driver/catalog.h"

#include <map>

#include "libs/common/base/text.h"

namespace zevu::driver::catalog {
namespace {

// The key must be written in lower case without outer white space: FindByKey normalises the name
// it is given, not the keys it searches.
struct Row {
  const char* key;
  const char* database_type;
  const char* driver_name;
  std::vector<std::string> more_names;  // after the key
};

// The map is allocated and not deleted, so the reference stays valid even for code that runs while
// static objects are being destroyed.
const std::map<std::string, Driver, std::less<>>& Table() {
  static const auto* const kTable = [] {
    const Row rows[] = {
        {"adodb", "adodb", "adodb", {"ado"}},
        {"athena", "athena", "awsathena", {"awsathena"}},
        {"avatica", "avatica", "avatica", {}},
        {"bigquery", "bigquery", "bigquery", {}},
        {"cassandra", "cassandra", "cql", {"scylla", "datastax", "cql"}},
        {"chai", "chai", "chai", {"chaisql"}},
        {"clickhouse", "clickhouse", "clickhouse", {}},
        {"cosmos", "cosmos", "cosmos", {"cosmosdb"}},
        {"couchbase", "couchbase", "n1ql", {"n1ql"}},
        {"csvq", "csvq", "csvq", {}},
        {"databend", "databend", "databend", {}},
        {"databricks", "databricks", "databricks", {}},
        {"duckdb", "duckdb", "duckdb", {"duck", "ddb", "dk"}},
        {"dynamodb", "dynamodb", "godynamo", {"godynamo"}},
        {"exasol", "exasol", "exasol", {}},
        {"firebird", "firebird", "firebirdsql", {"firebirdsql"}},
        {"flightsql", "flightsql", "flightsql", {}},
        {"go-ora", "oracle", "oracle", {"oracle"}},
        {"h2", "h2", "h2", {}},
        {"hive", "hive", "hive", {}},
        {"ignite", "ignite", "ignite", {}},
        {"impala", "impala", "impala", {}},
        {"maxcompute", "maxcompute", "maxcompute", {}},
        {"moderncsqlite", "sqlite", "moderncsqlite", {"sqlite"}},
        {"mysql", "mysql", "mysql", {"mariadb", "aurora", "percona", "tidb", "vitess", "singlestore", "memsql"}},
        {"netezza", "netezza", "nzgo", {"nzgo"}},
        {"odbc", "odbc", "odbc", {}},
        {"oleodbc", "oleodbc", "adodb", {"ole", "oo"}},
        {"ots", "ots", "ots", {"tablestore"}},
        {"postgres", "postgres", "postgres", {"postgresql", "pg"}},
        {"presto", "presto", "presto", {}},
        {"ql", "ql", "ql", {}},
        {"ramsql", "ramsql", "ramsql", {}},
        {"sapase", "sapase", "tds", {"sap ase"}},
        {"saphana", "saphana", "hdb", {"sap hana"}},
        {"snowflake", "snowflake", "snowflake", {}},
        {"spanner", "spanner", "spanner", {}},
        {"sqlserver", "sqlserver", "sqlserver", {"azure sql", "azuresql"}},
        {"trino", "trino", "trino", {}},
        {"vertica", "vertica", "vertica", {}},
        {"voltdb", "voltdb", "voltdb", {}},
        {"ydb", "ydb", "ydb", {}},
    };
    auto* table = new std::map<std::string, Driver, std::less<>>();
    // Two rows with one key would leave only the later, without an error.
    for (const Row& row : rows) {
      // The key goes in ahead of the other names, so it becomes the first alias: the postgres row
      // gives postgres, postgresql, pg.
      std::vector<std::string> names{row.key};
      names.insert(names.end(), row.more_names.begin(), row.more_names.end());
      (*table)[row.key] = Driver{row.key, row.database_type, row.driver_name, Unique(names)};
    }
    return table;
  }();
  return *kTable;
}

}  // namespace

std::string Normalize(std::string_view text) { return ToLower(TrimSpace(text)); }

std::vector<std::string> Unique(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  // The normalised forms already kept, apart from out, which holds the entries as written.
  std::vector<std::string> seen;
  for (const std::string& entry : list) {
    std::string n = Normalize(entry);
    if (n.empty()) continue;
    bool dup = false;
    for (const std::string& s : seen) dup = dup || s == n;
    if (dup) continue;
    seen.push_back(std::move(n));
    out.push_back(entry);
  }
  return out;
}

std::vector<Driver> All() {
  std::vector<Driver> out;
  for (const auto& [key, driver] : Table()) out.push_back(driver);
  return out;
}

std::optional<Driver> FindByKey(std::string_view key) {
  const auto& table = Table();
  auto it = table.find(Normalize(key));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::optional<Driver> Resolve(std::string_view name) {
  std::string n = Normalize(name);
  if (n.empty()) return std::nullopt;
  // Keys win over all other names: "adodb" is also the driver name of oleodbc, yet it gives the
  // driver whose key is adodb.
  if (auto d = FindByKey(n)) return d;
  // The walk goes in key order and stops at the first match: "sqlite" finds moderncsqlite by its
  // database type, "tds" finds sapase by its driver name.
  for (const auto& [key, driver] : Table()) {
    if (Normalize(driver.DatabaseType) == n || Normalize(driver.DriverName) == n) return driver;
    for (const std::string& alias : driver.Aliases) {
      if (Normalize(alias) == n) return driver;
    }
  }
  return std::nullopt;
}

}  // namespace zevu::driver::catalog
