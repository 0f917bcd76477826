// The SEND_SQL step: runs one statement text against the database of
// stored connection credentials (PostgreSQL or SQLite, the backend's own
// clients), with run variables in it, and stores the rows of a query in a
// run variable.
//
// Run variables never become statement text. Each "%{name}" of a variable
// that is not null becomes, by where it stands:
//   - in the statement's code: a bound parameter ($n on PostgreSQL, ?n on
//     SQLite) holding the value (integers, reals and booleans as such,
//     anything else as its text form), so a value is a value wherever it
//     stands; "WHERE id IN (%{ids})" compares with one text, never with a
//     list spliced in;
//   - inside a literal ('…', or $$…$$ on PostgreSQL): the whole literal
//     becomes one parameter holding its text with the values written in
//     (so the literal must stand where a parameter may; a typed literal
//     such as DATE '%{d}' is written CAST('%{d}' AS date) instead). An
//     E'…' literal with a placeholder is refused;
//   - where a name must stand: inside a quoted name ("%{t}", and on SQLite
//     `%{t}` and [%{t}]), right after FROM, JOIN, INTO, UPDATE, TABLE,
//     TRUNCATE or BY, or next to a "." (schema.%{t}, %{t}.column): the
//     value is written in as the name, and only when it is a plain name
//     (^[A-Za-z_][A-Za-z0-9_]{0,62}$); anything else fails the step
//     before the database is reached;
//   - inside a comment: nothing; the comment stays as written.
// A placeholder of an unknown or null variable stays as written (with the
// warning "SEND_SQL: unresolved placeholders"). With parameters, a text of
// several statements runs statement by statement (each in its own
// transaction); without, as one text.
//
// Whether the text is a query (sqlclient::IsQuerySQL: SELECT, WITH,
// VALUES, …, or a RETURNING clause): a query's rows (of its last statement
// that answers rows) go under "resultProperty" ("%{rows}" or "rows"), one
// object per row from column name to value, or, with "bindingRules", what
// the rules pick of each row; an empty result is an empty list; without a
// "resultProperty" nothing is stored. "timeout" seconds (none, 0 or less:
// 60) bound everything from opening the database on; the ping has 5
// seconds within that.
//
// Who may use the credentials: the owner of the running scenario, when
// that user owns them or they are shared with that user.
//
// Failures, "SEND_SQL <uuid>: " followed by: "connectionCredentialsId is
// required", "sql is required", "load scenario: …", "scenario <id> not
// found", "credentials: …", "connection credentials <id> not found",
// "share check: …", "forbidden credentials <id>", "dsn: …", "variable
// \"<name>\" cannot name an identifier: its value is no plain name",
// "placeholder inside an E'…' string cannot be bound: write it in a '…'
// string", "open db: …", "ping: …", "query: …", "scan: …", "exec: …";
// before them the node's own "SEND_SQL node <uuid>: properties required"
// and "SEND_SQL node <uuid>: <decoding error>". Every failure is logged
// ("SEND_SQL step failed", with "scenarioId" and "node"), besides its own
// line.
//
// The statement is logged ("sql", cut at 2048 characters) only as it is
// sent: parameter markers in place of the values.
//
// Keeps no state; each call opens and closes its own database client.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/databases/sqlclient/sqlclient.h"
#include "libs/workflow/engine/executor.h"
#include "libs/workflow/engine/records.h"

namespace zevu::workflow::context {
class Store;
}

namespace zevu::workflow::steps {

// What the step reads of stored connection credentials.
struct SqlCredentials {
  std::int64_t owner_id = 0;
  std::string url{}, login{}, password{};
};
// The credentials `id` of any owner; none when there are none.
using SqlCredentialsLookup = std::function<Result<std::optional<SqlCredentials>>(const Context&, std::int64_t id)>;
// Whether the credentials `id` are shared with the user `user_id`.
using SqlShareCheck = std::function<Result<bool>(const Context&, std::int64_t id, std::int64_t user_id)>;

class SqlExecutor final : public engine::TaskExecutor {
 public:
  struct Deps {
    SqlCredentialsLookup credentials{};
    SqlShareCheck shared{};
    std::shared_ptr<const engine::ScenarioRecords> scenarios{};
    std::shared_ptr<context::Store> context_store{};
    log::Logger logger{};
  };
  explicit SqlExecutor(Deps deps);

  Result<int> Execute(const engine::StepCall& call) const override;

 private:
  Deps deps_;
};

// A statement text with the run variables bound (see above).
struct BoundSql {
  struct Statement {
    std::string text;
    std::vector<sqlclient::Param> params;
  };
  // One statement with its parameters each, or, when nothing is bound,
  // the one text as it is sent.
  std::vector<Statement> statements;
  // The texts as they are sent, joined by "; ".
  std::string logged;
  // A placeholder of an unknown or null variable stayed as written.
  bool unresolved = false;
};
Result<BoundSql> BindRunVariables(std::string_view sql, sqlclient::Engine engine, const vars::Variables& vars);

// Whether `text` may be written in where a name stands.
bool PlainName(std::string_view text);

}  // namespace zevu::workflow::steps
