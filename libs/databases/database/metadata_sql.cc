/*
 * Picks the SQL dialect for a database connection and supplies the catalogue query for each kind
 * of metadata. DialectOf turns the type and driver key into a Dialect, and a builder turns that
 * into query text whose arguments are bound in placeholder order. The functions keep no state and
 * run nothing themselves. Output columns carry aliases such as name and schema_name, so rows from
 * different catalogues can be read largely alike, and column lists come back as one comma-joined
 * string. Where a dialect has no matching feature, the query keeps its result columns but yields
 * no rows.
 */
#include "libs/databases/database/metadata_sql.h"

#include "libs/common/base/text.h"

namespace zevu::database::metadata {

// Matches by substring, so "MariaDB" with "mysql" becomes "mariadb mysql" and gives kMySql, while
// two empty inputs leave only the space and fall through to kPostgres.
Dialect DialectOf(std::string_view database_type, std::string_view driver_key) {
  // The space keeps a match from spanning both fields: "my" and "sql" become "my sql", which does
  // not contain "mysql".
  std::string kind = ToLower(TrimSpace(database_type) + " " + TrimSpace(driver_key));
  auto has = [&](std::string_view w) { return kind.find(w) != std::string::npos; };
  if (has("sqlite")) return Dialect::kSqlite;
  if (has("sqlserver") || has("mssql")) return Dialect::kSqlServer;
  if (has("oracle")) return Dialect::kOracle;
  if (!has("mysql") && !has("mariadb")) return Dialect::kPostgres;
  return Dialect::kMySql;
}

// Each variant returns name and catalog; catalog is an empty string where the dialect's query has
// no value for it.
std::string SchemasSQL(Dialect d) {
  switch (d) {
    // A constant single row. The table and view queries accept this same name, 'main', as their
    // schema argument.
    case Dialect::kSqlite:
      return "SELECT 'main' AS name, '' AS catalog";
    case Dialect::kSqlServer:
      return "SELECT name AS name, DB_NAME() AS catalog FROM sys.schemas ORDER BY name";
    // In Oracle a schema belongs to the user of the same name, so the user list serves as the
    // schema list.
    case Dialect::kOracle:
      return "SELECT username AS name, '' AS catalog FROM all_users ORDER BY username";
    // PostgreSQL and MySQL share the standard information_schema view. Because this is a default
    // label, a dialect added to the enum would also land here without a compiler warning.
    default:
      return "SELECT schema_name AS name, catalog_name AS catalog FROM information_schema.schemata "
             "ORDER BY schema_name";
  }
}

std::string RolesSQL(Dialect d) {
  switch (d) {
    // SQLite has no roles. The false condition gives an empty result that still has a name column.
    case Dialect::kSqlite:
      return "SELECT '' AS name WHERE 1 = 0";
    // Type 'R' limits the principals to database roles and leaves out users.
    case Dialect::kSqlServer:
      return "SELECT name AS name FROM sys.database_principals WHERE type = 'R' ORDER BY name";
    // session_roles holds the roles enabled in the current session, so the result depends on the
    // login that runs the query.
    case Dialect::kOracle:
      return "SELECT role AS name FROM session_roles ORDER BY role";
    case Dialect::kPostgres:
      return "SELECT rolname AS name FROM pg_roles ORDER BY rolname";
    // As with Oracle, this view covers only roles enabled for the current session, not all roles
    // defined on the server.
    case Dialect::kMySql:
      return "SELECT role_name AS name FROM information_schema.enabled_roles ORDER BY role_name";
  }
  // Reached only with a value outside the enumerators, and then the text is empty. The switch has
  // no default label, so a compiler with switch warnings enabled can report a dialect that was
  // added to the enum but not handled here.
  return {};
}

// The extra columns differ by dialect: PostgreSQL reports its role attributes and memberships, SQL
// Server adds can_login, and the others return the name alone. A reader has to allow for absent
// columns.
std::string RoleDetailsSQL(Dialect d) {
  switch (d) {
    // The placeholder is there to take the role argument; 1 = 0 keeps the result empty whatever is
    // bound, even null.
    case Dialect::kSqlite:
      return "SELECT '' AS name WHERE ? IS NULL AND 1 = 0";
    // A database role cannot log in, so can_login is a constant 0 cast to bit, the type SQL Server
    // uses for flags.
    case Dialect::kSqlServer:
      return "SELECT name AS name, CAST(0 AS bit) AS can_login FROM sys.database_principals "
             "WHERE type = 'R' AND name = @p1";
    case Dialect::kOracle:
      return "SELECT role AS name FROM session_roles WHERE role = :1";
    // The two left joins go from the role to its membership rows and on to the parent roles. They
    // keep a role without parents, whose member_of becomes '' through COALESCE. A role in writers
    // and readers gives one row with 'readers,writers', since the names are sorted inside the
    // aggregate. Every plain column selected is repeated in GROUP BY, so a new attribute has to be
    // added in both places.
    case Dialect::kPostgres:
      return "SELECT r.rolname AS name, r.rolcanlogin AS can_login, r.rolsuper AS is_superuser, "
             "r.rolcreatedb AS can_create_db, r.rolcreaterole AS can_create_role, r.rolinherit AS inherit, "
             "r.rolreplication AS replication, "
             "COALESCE(string_agg(g.rolname, ',' ORDER BY g.rolname), '') AS member_of "
             "FROM pg_roles r LEFT JOIN pg_auth_members m ON m.member = r.oid "
             "LEFT JOIN pg_roles g ON g.oid = m.roleid WHERE r.rolname = $1 "
             "GROUP BY r.rolname, r.rolcanlogin, r.rolsuper, r.rolcreatedb, r.rolcreaterole, r.rolinherit, "
             "r.rolreplication";
    case Dialect::kMySql:
      return "SELECT role_name AS name FROM information_schema.enabled_roles WHERE role_name = ?";
  }
  return {};
}

std::string TablesSQL(Dialect d) {
  switch (d) {
    // The placeholder compares the schema argument with the one schema offered here. 'main' and ''
    // list the tables; another name, or null, gives no rows.
    case Dialect::kSqlite:
      return "SELECT name AS name, 'main' AS schema_name, 'TABLE' AS type FROM sqlite_master "
             "WHERE type = 'table' AND ? IN ('main', '') ORDER BY name";
    case Dialect::kSqlServer:
      return "SELECT t.name AS name, s.name AS schema_name, 'TABLE' AS type FROM sys.tables t "
             "JOIN sys.schemas s ON s.schema_id = t.schema_id WHERE s.name = @p1 ORDER BY t.name";
    // Oracle stores unquoted identifiers in upper case and this comparison is exact, so a schema
    // created as app has to be bound as APP.
    case Dialect::kOracle:
      return "SELECT table_name AS name, owner AS schema_name, 'TABLE' AS type FROM all_tables "
             "WHERE owner = :1 ORDER BY table_name";
    // information_schema.tables also lists views; the BASE TABLE condition leaves those to
    // ViewsSQL. The MySQL text filters in the same way.
    case Dialect::kPostgres:
      return "SELECT table_name AS name, table_schema AS schema_name, 'TABLE' AS type FROM information_schema.tables "
             "WHERE table_schema = $1 AND table_type = 'BASE TABLE' ORDER BY table_name";
    case Dialect::kMySql:
      return "SELECT table_name AS name, table_schema AS schema_name, 'TABLE' AS type FROM information_schema.tables "
             "WHERE table_schema = ? AND table_type = 'BASE TABLE' ORDER BY table_name";
  }
  return {};
}

std::string ViewsSQL(Dialect d) {
  switch (d) {
    // Uses the same schema test as the table query, and sqlite_master again, since SQLite records
    // tables and views there together.
    case Dialect::kSqlite:
      return "SELECT name AS name, 'main' AS schema_name FROM sqlite_master "
             "WHERE type = 'view' AND ? IN ('main', '') ORDER BY name";
    case Dialect::kSqlServer:
      return "SELECT v.name AS name, s.name AS schema_name FROM sys.views v "
             "JOIN sys.schemas s ON s.schema_id = v.schema_id WHERE s.name = @p1 ORDER BY v.name";
    // The all_ views of Oracle show what the current user may access, so the same schema can list
    // differently for different logins.
    case Dialect::kOracle:
      return "SELECT view_name AS name, owner AS schema_name FROM all_views WHERE owner = :1 ORDER BY view_name";
    case Dialect::kPostgres:
      return "SELECT table_name AS name, table_schema AS schema_name FROM information_schema.views "
             "WHERE table_schema = $1 ORDER BY table_name";
    case Dialect::kMySql:
      return "SELECT table_name AS name, table_schema AS schema_name FROM information_schema.views "
             "WHERE table_schema = ? ORDER BY table_name";
  }
  return {};
}

// Stored procedures are listed beside functions where the catalogue holds both. Overloads can
// produce several rows with one name, so name is not a unique key for the result.
std::string FunctionsSQL(Dialect d) {
  switch (d) {
    // SQLite has no stored routines in its catalogue. Putting the placeholder in the select list
    // uses up the schema argument while WHERE drops the row.
    case Dialect::kSqlite:
      return "SELECT '' AS name, ? AS schema_name, '' AS return_type WHERE 1 = 0";
    // The parameter numbered 0 is the return value of a scalar function. Procedures and
    // table-valued functions have no such row, so the left joins keep them and COALESCE gives them
    // an empty return_type. The type codes cover scalar, inline and multi-statement table
    // functions, then SQL and CLR procedures.
    case Dialect::kSqlServer:
      return "SELECT o.name AS name, s.name AS schema_name, COALESCE(ty.name, '') AS return_type "
             "FROM sys.objects o JOIN sys.schemas s ON s.schema_id = o.schema_id "
             "LEFT JOIN sys.parameters p ON p.object_id = o.object_id AND p.parameter_id = 0 "
             "LEFT JOIN sys.types ty ON ty.user_type_id = p.user_type_id "
             "WHERE o.type IN ('FN', 'IF', 'TF', 'P', 'PC') AND s.name = @p1 ORDER BY o.name";
    case Dialect::kOracle:
      return "SELECT object_name AS name, owner AS schema_name, '' AS return_type FROM all_procedures "
             "WHERE owner = :1 AND object_name IS NOT NULL ORDER BY object_name";
    // Overloads are separate pg_proc rows, so they appear separately. A procedure has no result,
    // and pg_get_function_result gives null for it.
    case Dialect::kPostgres:
      return "SELECT p.proname AS name, n.nspname AS schema_name, pg_get_function_result(p.oid) AS return_type "
             "FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = $1 ORDER BY p.proname";
    case Dialect::kMySql:
      return "SELECT routine_name AS name, routine_schema AS schema_name, COALESCE(data_type, '') AS return_type "
             "FROM information_schema.routines WHERE routine_schema = ? ORDER BY routine_name";
  }
  return {};
}

std::string SequencesSQL(Dialect d) {
  switch (d) {
    // SQLite has no sequence objects, so the schema argument is bound and the result stays empty.
    case Dialect::kSqlite:
      return "SELECT '' AS name, ? AS schema_name WHERE 1 = 0";
    case Dialect::kSqlServer:
      return "SELECT q.name AS name, s.name AS schema_name FROM sys.sequences q "
             "JOIN sys.schemas s ON s.schema_id = q.schema_id WHERE s.name = @p1 ORDER BY q.name";
    case Dialect::kOracle:
      return "SELECT sequence_name AS name, sequence_owner AS schema_name FROM all_sequences "
             "WHERE sequence_owner = :1 ORDER BY sequence_name";
    case Dialect::kPostgres:
      return "SELECT sequence_name AS name, sequence_schema AS schema_name FROM information_schema.sequences "
             "WHERE sequence_schema = $1 ORDER BY sequence_name";
    // Returns no rows, like the SQLite text. DUAL is the dummy table that gives WHERE a FROM
    // clause to follow.
    case Dialect::kMySql:
      return "SELECT '' AS name, ? AS schema_name FROM DUAL WHERE 1 = 0";
  }
  return {};
}

// The nullable information differs in name and form: SQLite gives 'true' or 'false', SQL Server a
// bit and Oracle 'Y' or 'N', all as nullable, while PostgreSQL and MySQL give 'YES' or 'NO' as
// is_nullable. Code that reads the rows has to accept each form.
std::string ColumnsSQL(Dialect d) {
  switch (d) {
    case Dialect::kSqlite:
      return "SELECT name AS name, type AS type, CASE WHEN \"notnull\" = 0 THEN 'true' ELSE 'false' END AS nullable, "
             "cid + 1 AS ordinal_position FROM pragma_table_info(?) WHERE ? IN ('main', '') ORDER BY cid";
    // Joining sys.objects rather than sys.tables lets the same text return the columns of a view.
    case Dialect::kSqlServer:
      return "SELECT c.name AS name, TYPE_NAME(c.user_type_id) AS type, c.is_nullable AS nullable, "
             "c.column_id AS ordinal_position FROM sys.columns c JOIN sys.objects o ON o.object_id = c.object_id "
             "JOIN sys.schemas s ON s.schema_id = o.schema_id WHERE s.name = @p1 AND o.name = @p2 ORDER BY c.column_id";
    case Dialect::kOracle:
      return "SELECT column_name AS name, data_type AS type, nullable AS nullable, column_id AS ordinal_position "
             "FROM all_tab_columns WHERE owner = :1 AND table_name = :2 ORDER BY column_id";
    case Dialect::kPostgres:
      return "SELECT column_name AS name, data_type AS type, is_nullable AS is_nullable, "
             "ordinal_position AS ordinal_position FROM information_schema.columns "
             "WHERE table_schema = $1 AND table_name = $2 ORDER BY ordinal_position";
    // column_type is the full declaration, such as varchar(255); data_type, used for PostgreSQL,
    // would give only the base name.
    case Dialect::kMySql:
      return "SELECT column_name AS name, column_type AS type, is_nullable AS is_nullable, "
             "ordinal_position AS ordinal_position FROM information_schema.columns "
             "WHERE table_schema = ? AND table_name = ? ORDER BY ordinal_position";
  }
  return {};
}

// The spelling of type follows the dialect: some texts return words such as PRIMARY KEY, SQL
// Server returns its type_desc for keys, and Oracle returns one-letter codes.
std::string ConstraintsSQL(Dialect d) {
  switch (d) {
    case Dialect::kSqlite:
      return "SELECT 'pk_' || ? AS name, 'PRIMARY KEY' AS type, group_concat(name, ',') AS columns "
             "FROM pragma_table_info(?) WHERE pk > 0 AND ? IN ('main', '') GROUP BY 1, 2";
    // The inner query builds a list with a leading comma, such as ',a,b', and STUFF replaces its
    // first character with nothing, leaving 'a,b'. Check constraints come from another catalogue
    // view and are added by UNION ALL with an empty column list. The parameters are named, so
    // using @p1 and @p2 in both halves still takes two arguments.
    case Dialect::kSqlServer:
      return "SELECT * FROM (SELECT k.name AS name, k.type_desc AS type, "
             "STUFF((SELECT ',' + c.name FROM sys.index_columns ic JOIN sys.columns c ON c.object_id = ic.object_id "
             "AND c.column_id = ic.column_id WHERE ic.object_id = k.parent_object_id AND ic.index_id = "
             "k.unique_index_id "
             "ORDER BY ic.key_ordinal FOR XML PATH('')), 1, 1, '') AS columns "
             "FROM sys.key_constraints k JOIN sys.tables t ON t.object_id = k.parent_object_id "
             "JOIN sys.schemas s ON s.schema_id = t.schema_id WHERE s.name = @p1 AND t.name = @p2 "
             "UNION ALL SELECT cc.name AS name, 'CHECK' AS type, '' AS columns FROM sys.check_constraints cc "
             "JOIN sys.tables t ON t.object_id = cc.parent_object_id JOIN sys.schemas s ON s.schema_id = t.schema_id "
             "WHERE s.name = @p1 AND t.name = @p2) x ORDER BY name";
    // P, U and C stand for primary key, unique and check. Oracle keeps NOT NULL as a check
    // constraint, so those are listed too.
    case Dialect::kOracle:
      return "SELECT c.constraint_name AS name, c.constraint_type AS type, "
             "LISTAGG(cc.column_name, ',') WITHIN GROUP (ORDER BY cc.position) AS columns FROM all_constraints c "
             "LEFT JOIN all_cons_columns cc ON cc.owner = c.owner AND cc.constraint_name = c.constraint_name "
             "WHERE c.owner = :1 AND c.table_name = :2 AND c.constraint_type IN ('P', 'U', 'C') "
             "GROUP BY c.constraint_name, c.constraint_type ORDER BY c.constraint_name";
    // conkey is an array of column numbers in key order. WITH ORDINALITY attaches the position,
    // which string_agg sorts by: {3,1} lists column 3 before column 1. Without it the order of the
    // names would not be guaranteed. Foreign keys are left to ForeignKeysSQL by the contype
    // filter.
    case Dialect::kPostgres:
      return "SELECT c.conname AS name, CASE c.contype WHEN 'p' THEN 'PRIMARY KEY' WHEN 'u' THEN 'UNIQUE' "
             "WHEN 'c' THEN 'CHECK' WHEN 'f' THEN 'FOREIGN KEY' ELSE c.contype::text END AS type, "
             "COALESCE((SELECT string_agg(a.attname, ',' ORDER BY k.ord) FROM unnest(c.conkey) WITH ORDINALITY "
             "AS k(attnum, ord) JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = k.attnum), '') AS "
             "columns "
             "FROM pg_constraint c JOIN pg_class t ON t.oid = c.conrelid JOIN pg_namespace n ON n.oid = t.relnamespace "
             "WHERE n.nspname = $1 AND t.relname = $2 AND c.contype IN ('p', 'u', 'c') ORDER BY c.conname";
    // The join compares the table as well as the constraint name because MySQL calls every primary
    // key PRIMARY. On the name alone, the key columns of other tables in the schema would be mixed
    // in. The left join keeps constraints without key columns, such as checks, with an empty list.
    case Dialect::kMySql:
      return "SELECT tc.constraint_name AS name, tc.constraint_type AS type, "
             "COALESCE(GROUP_CONCAT(k.column_name ORDER BY k.ordinal_position SEPARATOR ','), '') AS columns "
             "FROM information_schema.table_constraints tc LEFT JOIN information_schema.key_column_usage k "
             "ON k.constraint_schema = tc.constraint_schema AND k.constraint_name = tc.constraint_name "
             "AND k.table_schema = tc.table_schema AND k.table_name = tc.table_name "
             "WHERE tc.table_schema = ? AND tc.table_name = ? "
             "GROUP BY tc.constraint_name, tc.constraint_type ORDER BY tc.constraint_name";
  }
  return {};
}

// Both column lists must be built in the same order, because a reader pairs them by position:
// 'a,b' with 'x,y' means a refers to x and b to y.
std::string ForeignKeysSQL(Dialect d) {
  switch (d) {
    case Dialect::kSqlite:
      return "SELECT 'fk_' || id AS name, group_concat(\"from\", ',') AS columns, \"table\" AS referenced_table, "
             "? AS referenced_schema, group_concat(\"to\", ',') AS referenced_columns "
             "FROM pragma_foreign_key_list(?) GROUP BY id, \"table\" ORDER BY id";
    // sys.foreign_key_columns pairs each referencing column with its target, and both aggregates
    // sort by the same constraint_column_id to keep the pairs aligned.
    case Dialect::kSqlServer:
      return "SELECT fk.name AS name, STRING_AGG(pc.name, ',') WITHIN GROUP (ORDER BY fkc.constraint_column_id) "
             "AS columns, rt.name AS referenced_table, rs.name AS referenced_schema, "
             "STRING_AGG(rc.name, ',') WITHIN GROUP (ORDER BY fkc.constraint_column_id) AS referenced_columns "
             "FROM sys.foreign_keys fk JOIN sys.tables t ON t.object_id = fk.parent_object_id "
             "JOIN sys.schemas s ON s.schema_id = t.schema_id JOIN sys.tables rt ON rt.object_id = "
             "fk.referenced_object_id "
             "JOIN sys.schemas rs ON rs.schema_id = rt.schema_id "
             "JOIN sys.foreign_key_columns fkc ON fkc.constraint_object_id = fk.object_id "
             "JOIN sys.columns pc ON pc.object_id = fkc.parent_object_id AND pc.column_id = fkc.parent_column_id "
             "JOIN sys.columns rc ON rc.object_id = fkc.referenced_object_id AND rc.column_id = "
             "fkc.referenced_column_id "
             "WHERE s.name = @p1 AND t.name = @p2 GROUP BY fk.name, rt.name, rs.name ORDER BY fk.name";
    // r is the key constraint that the foreign key points to. Matching rc.position to cc.position
    // pairs the columns; without it a two-column key would join into four rows and repeat each
    // name.
    case Dialect::kOracle:
      return "SELECT c.constraint_name AS name, LISTAGG(cc.column_name, ',') WITHIN GROUP (ORDER BY cc.position) "
             "AS columns, r.table_name AS referenced_table, r.owner AS referenced_schema, "
             "LISTAGG(rc.column_name, ',') WITHIN GROUP (ORDER BY cc.position) AS referenced_columns "
             "FROM all_constraints c JOIN all_constraints r ON r.owner = c.r_owner "
             "AND r.constraint_name = c.r_constraint_name "
             "JOIN all_cons_columns cc ON cc.owner = c.owner AND cc.constraint_name = c.constraint_name "
             "JOIN all_cons_columns rc ON rc.owner = r.owner AND rc.constraint_name = r.constraint_name "
             "AND rc.position = cc.position WHERE c.constraint_type = 'R' AND c.owner = :1 AND c.table_name = :2 "
             "GROUP BY c.constraint_name, r.table_name, r.owner ORDER BY c.constraint_name";
    // unnest over both arrays walks them in step, so conkey {2,3} with confkey {1,2} gives the
    // pairs 2 to 1 and 3 to 2, numbered 1 and 2 by ord. Both lists are sorted by that number.
    case Dialect::kPostgres:
      return "SELECT c.conname AS name, "
             "COALESCE(string_agg(a.attname, ',' ORDER BY k.ord), '') AS columns, rt.relname AS referenced_table, "
             "rn.nspname AS referenced_schema, COALESCE(string_agg(ra.attname, ',' ORDER BY k.ord), '') "
             "AS referenced_columns FROM pg_constraint c JOIN pg_class t ON t.oid = c.conrelid "
             "JOIN pg_namespace n ON n.oid = t.relnamespace JOIN pg_class rt ON rt.oid = c.confrelid "
             "JOIN pg_namespace rn ON rn.oid = rt.relnamespace "
             "LEFT JOIN LATERAL unnest(c.conkey, c.confkey) WITH ORDINALITY AS k(attnum, refnum, ord) ON true "
             "LEFT JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = k.attnum "
             "LEFT JOIN pg_attribute ra ON ra.attrelid = c.confrelid AND ra.attnum = k.refnum "
             "WHERE c.contype = 'f' AND n.nspname = $1 AND t.relname = $2 "
             "GROUP BY c.conname, rt.relname, rn.nspname ORDER BY c.conname";
    // key_column_usage also holds primary and unique key columns. Their referenced table is null,
    // so the IS NOT NULL test leaves foreign keys only.
    case Dialect::kMySql:
      return "SELECT constraint_name AS name, GROUP_CONCAT(column_name ORDER BY ordinal_position SEPARATOR ',') "
             "AS columns, referenced_table_name AS referenced_table, referenced_table_schema AS referenced_schema, "
             "GROUP_CONCAT(referenced_column_name ORDER BY ordinal_position SEPARATOR ',') AS referenced_columns "
             "FROM information_schema.key_column_usage WHERE table_schema = ? AND table_name = ? "
             "AND referenced_table_name IS NOT NULL "
             "GROUP BY constraint_name, referenced_table_name, referenced_table_schema ORDER BY constraint_name";
  }
  return {};
}

std::string IndexesSQL(Dialect d) {
  switch (d) {
    case Dialect::kSqlite:
      return "SELECT il.name AS name, CASE WHEN il.\"unique\" = 1 THEN 'true' ELSE 'false' END AS \"unique\", "
             "group_concat(ii.name, ',') AS columns FROM pragma_index_list(?) il "
             "JOIN pragma_index_info(il.name) ii WHERE ? IN ('main', '') GROUP BY il.name, il.\"unique\" "
             "ORDER BY il.name";
    // Included columns are stored with an index but are not part of its key, so they are left out.
    // A table without a clustered index has a nameless heap entry in sys.indexes, which the name
    // test drops.
    case Dialect::kSqlServer:
      return "SELECT i.name AS name, i.is_unique AS [unique], STRING_AGG(c.name, ',') WITHIN GROUP "
             "(ORDER BY ic.key_ordinal) AS columns FROM sys.indexes i JOIN sys.tables t ON t.object_id = i.object_id "
             "JOIN sys.schemas s ON s.schema_id = t.schema_id JOIN sys.index_columns ic ON ic.object_id = i.object_id "
             "AND ic.index_id = i.index_id AND ic.is_included_column = 0 "
             "JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id "
             "WHERE s.name = @p1 AND t.name = @p2 AND i.name IS NOT NULL GROUP BY i.name, i.is_unique ORDER BY i.name";
    case Dialect::kOracle:
      return "SELECT i.index_name AS name, CASE WHEN i.uniqueness = 'UNIQUE' THEN 'true' ELSE 'false' END AS "
             "\"unique\", LISTAGG(c.column_name, ',') WITHIN GROUP (ORDER BY c.column_position) AS columns "
             "FROM all_indexes i JOIN all_ind_columns c ON c.index_owner = i.owner AND c.index_name = i.index_name "
             "WHERE i.table_owner = :1 AND i.table_name = :2 GROUP BY i.index_name, i.uniqueness ORDER BY i.index_name";
    // indkey is an int2vector, cast to a plain array for unnest. A 0 in it marks an expression
    // rather than a column, so an index on lower(email) and id lists just 'id', and one made of
    // expressions alone gives ''.
    case Dialect::kPostgres:
      return "SELECT ic.relname AS name, x.indisunique AS unique, "
             "COALESCE((SELECT string_agg(a.attname, ',' ORDER BY k.ord) FROM unnest(x.indkey::int2[]) WITH ORDINALITY "
             "AS k(attnum, ord) JOIN pg_attribute a ON a.attrelid = x.indrelid AND a.attnum = k.attnum "
             "WHERE k.attnum <> 0), '') AS columns FROM pg_index x JOIN pg_class t ON t.oid = x.indrelid "
             "JOIN pg_namespace n ON n.oid = t.relnamespace JOIN pg_class ic ON ic.oid = x.indexrelid "
             "WHERE n.nspname = $1 AND t.relname = $2 ORDER BY ic.relname";
    // The catalogue stores the opposite flag, so non_unique 0 becomes 'true'. unique is a reserved
    // word and needs the backticks. Primary keys appear here as an index named PRIMARY.
    case Dialect::kMySql:
      return "SELECT index_name AS name, CASE WHEN non_unique = 0 THEN 'true' ELSE 'false' END AS `unique`, "
             "GROUP_CONCAT(column_name ORDER BY seq_in_index SEPARATOR ',') AS columns "
             "FROM information_schema.statistics WHERE table_schema = ? AND table_name = ? "
             "GROUP BY index_name, non_unique ORDER BY index_name";
  }
  return {};
}

std::string PartitionsSQL(Dialect d) {
  switch (d) {
    // No partitions here; the query still takes its two arguments, which
    // a driver refuses to bind to a statement without placeholders.
    case Dialect::kSqlite:
      return "SELECT '' AS name, '' AS expression WHERE ? IS NULL AND ? IS NULL AND 1 = 0";
    case Dialect::kSqlServer:
      return "SELECT '' AS name, '' AS expression WHERE @p1 IS NULL AND @p2 IS NULL AND 1 = 0";
    // Sorted by position rather than name, so partitions keep their defined order even when their
    // names sort differently.
    case Dialect::kOracle:
      return "SELECT partition_name AS name, high_value AS expression FROM all_tab_partitions "
             "WHERE table_owner = :1 AND table_name = :2 ORDER BY partition_position";
    // Follows pg_inherits one level down, so the partitions of a partition are not listed.
    // pg_get_expr turns the stored bound into readable text; a child made by plain inheritance has
    // no bound and gets null.
    case Dialect::kPostgres:
      return "SELECT c.relname AS name, pg_get_expr(c.relpartbound, c.oid) AS expression FROM pg_inherits i "
             "JOIN pg_class c ON c.oid = i.inhrelid JOIN pg_class p ON p.oid = i.inhparent "
             "JOIN pg_namespace n ON n.oid = p.relnamespace WHERE n.nspname = $1 AND p.relname = $2 ORDER BY c.relname";
    // A table that is not partitioned still has one row in this view, with a null partition_name;
    // the IS NOT NULL test removes it.
    case Dialect::kMySql:
      return "SELECT partition_name AS name, COALESCE(partition_expression, partition_description, '') AS expression "
             "FROM information_schema.partitions WHERE table_schema = ? AND table_name = ? "
             "AND partition_name IS NOT NULL ORDER BY partition_ordinal_position";
  }
  return {};
}

std::string TriggersSQL(Dialect d) {
  switch (d) {
    // sqlite_master has no separate event or timing, so event carries the whole CREATE TRIGGER
    // statement and timing is empty. The table is bound before the schema.
    case Dialect::kSqlite:
      return "SELECT name AS name, sql AS event, '' AS timing FROM sqlite_master "
             "WHERE type = 'trigger' AND tbl_name = ? AND ? IN ('main', '') ORDER BY name";
    // A trigger has one sys.trigger_events row per event, so one for inserts and updates is folded
    // into a single row with both names. The join to sys.tables leaves out triggers on views and
    // on the database itself.
    case Dialect::kSqlServer:
      return "SELECT tr.name AS name, COALESCE(STRING_AGG(te.type_desc, ', '), '') AS event, "
             "CASE WHEN tr.is_instead_of_trigger = 1 THEN 'INSTEAD OF' ELSE 'AFTER' END AS timing "
             "FROM sys.triggers tr JOIN sys.tables t ON t.object_id = tr.parent_id "
             "JOIN sys.schemas s ON s.schema_id = t.schema_id LEFT JOIN sys.trigger_events te "
             "ON te.object_id = tr.object_id WHERE s.name = @p1 AND t.name = @p2 "
             "GROUP BY tr.name, tr.is_instead_of_trigger ORDER BY tr.name";
    case Dialect::kOracle:
      return "SELECT trigger_name AS name, triggering_event AS event, trigger_type AS timing FROM all_triggers "
             "WHERE table_owner = :1 AND table_name = :2 ORDER BY trigger_name";
    // tgtype is a bit mask: 2 is BEFORE, 64 INSTEAD OF, neither means AFTER, and 4, 8, 16 and 32
    // are the events. For 23, which is 16 + 4 + 2 + 1, event is 'BEFORE INSERT OR UPDATE' and
    // timing 'BEFORE'; the 1 marks a row-level trigger and is not read. concat_ws skips the nulls
    // of events that are not set. Internal triggers, such as those that enforce foreign keys, are
    // left out.
    case Dialect::kPostgres:
      return "SELECT tg.tgname AS name, trim(CASE WHEN tg.tgtype & 2 <> 0 THEN 'BEFORE' "
             "WHEN tg.tgtype & 64 <> 0 THEN 'INSTEAD OF' ELSE 'AFTER' END || ' ' || concat_ws(' OR ', "
             "CASE WHEN tg.tgtype & 4 <> 0 THEN 'INSERT' END, CASE WHEN tg.tgtype & 8 <> 0 THEN 'DELETE' END, "
             "CASE WHEN tg.tgtype & 16 <> 0 THEN 'UPDATE' END, CASE WHEN tg.tgtype & 32 <> 0 THEN 'TRUNCATE' END)) "
             "AS event, CASE WHEN tg.tgtype & 2 <> 0 THEN 'BEFORE' WHEN tg.tgtype & 64 <> 0 THEN 'INSTEAD OF' "
             "ELSE 'AFTER' END AS timing FROM pg_trigger tg JOIN pg_class t ON t.oid = tg.tgrelid "
             "JOIN pg_namespace n ON n.oid = t.relnamespace WHERE NOT tg.tgisinternal AND n.nspname = $1 "
             "AND t.relname = $2 ORDER BY tg.tgname";
    // event repeats the timing in front, as in 'BEFORE INSERT', which matches the form of the
    // PostgreSQL text.
    case Dialect::kMySql:
      return "SELECT trigger_name AS name, CONCAT(action_timing, ' ', event_manipulation) AS event, "
             "action_timing AS timing FROM information_schema.triggers "
             "WHERE event_object_schema = ? AND event_object_table = ? ORDER BY trigger_name";
  }
  return {};
}

}  // namespace zevu::database::metadata
