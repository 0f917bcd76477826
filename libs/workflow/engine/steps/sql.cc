/*
 * Runs the SQL of a SEND_SQL node against the database its stored credentials point to, with run
 * variables bound in. Execute checks the node and the right to use the credentials, works out the
 * target, and has BindRunVariables rewrite the text for that engine before a client is opened. The
 * rewrite splits the text into statements, and BindStatement turns each resolved placeholder into
 * a parameter or, where a name belongs, into a checked identifier. A query's rows gather in
 * RowsSink and may become a run variable; for other statements a row count is logged. Variables,
 * client and rows are local to one call.
 */
#include "libs/workflow/engine/steps/sql.h"

#include <cctype>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libs/common/model/gen/BpmnNodeType.h"
#include "libs/common/model/gen/SendSqlPropertiesDto.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/graph.h"
#include "libs/workflow/engine/placeholders.h"
#include "libs/workflow/engine/projection.h"
#include "libs/workflow/engine/steps/document.h"
#include "libs/workflow/engine/steps/kind.h"

namespace zevu::workflow::steps {
namespace {

using Piece = sqlclient::SqlPiece;
using PieceKind = sqlclient::SqlPiece::Kind;

// Stands in when the node's timeout is absent, zero or negative.
constexpr std::chrono::seconds kDefaultSqlLimit{60};
constexpr std::chrono::seconds kPingLimit{5};
// Counted in UTF-8 characters, not bytes.
constexpr size_t kLoggedSqlPoints = 2048;

// One "%{name}" of a text: where it stands and its trimmed name.
struct Placeholder {
  // A half-open byte range that covers the marks: in "a%{x}b" begin is 1 and end is 5.
  size_t begin = 0, end = 0;
  std::string name;
};

// Found in text order and without overlap, which the callers rely on when they copy the stretches
// between them. An opening without a closing brace ends the search, and "%{ n }" yields the name
// n.
std::vector<Placeholder> PlaceholdersOf(std::string_view text) {
  std::vector<Placeholder> out;
  size_t i = 0;
  while ((i = text.find("%{", i)) != std::string_view::npos) {
    size_t close = text.find('}', i + 2);
    if (close == std::string_view::npos) break;
    if (close == i + 2) {  // "%{}" is none
      i += 2;
      continue;
    }
    out.push_back({i, close + 1, std::string(engine::Trimmed(text.substr(i + 2, close - i - 2)))});
    i = close + 1;
  }
  return out;
}

// The variable a placeholder names, when it has a value.
const vars::Value* ValueOf(const vars::Variables& vars, const std::string& name) {
  // "%{ }" trims to an empty name and is treated as unknown, as is a variable whose value is null;
  // the callers then leave the placeholder in the text.
  if (name.empty()) return nullptr;
  auto it = vars.find(name);
  if (it == vars.end() || it->second.is_null()) return nullptr;
  return &it->second;
}

// Null does not get here, since ValueOf reports it as no value. Floats travel as their text form,
// and whatever is not a bool, integer or float, lists and objects included, is bound as text.
sqlclient::Param ParamOf(const vars::Value& v) {
  switch (v.kind()) {
    case vars::Value::Kind::kBool:
      return sqlclient::Param::Bool(v.as_bool());
    case vars::Value::Kind::kInt:
      return sqlclient::Param::Integer(v.as_int());
    case vars::Value::Kind::kFloat:
      return sqlclient::Param::Real(vars::TextForm(v));
    default:
      return sqlclient::Param::Text(vars::TextForm(v));
  }
}

// `text` with its placeholders of known variables replaced by their text
// forms; whether one was replaced, and whether one stayed.
struct Written {
  std::string text;
  bool replaced = false, unresolved = false;
};
// With x = 5 and y unknown, "a%{x}-%{y}" gives "a5-%{y}" with both flags set, so one text can be
// replaced and unresolved at once.
Written WriteIn(std::string_view text, const vars::Variables& vars) {
  Written w;
  size_t at = 0;
  for (const Placeholder& p : PlaceholdersOf(text)) {
    w.text.append(text.substr(at, p.begin - at));
    if (const vars::Value* v = ValueOf(vars, p.name)) {
      w.text += vars::TextForm(*v);
      w.replaced = true;
    } else {
      w.text.append(text.substr(p.begin, p.end - p.begin));
      w.unresolved = true;
    }
    at = p.end;
  }
  w.text.append(text.substr(at));
  return w;
}

// The inside of a quoted piece opened and closed by `quote` (the closing
// one may be missing), with doubled quotes undone.
std::string Unquoted(std::string_view text, char quote) {
  // The first character is taken to be the opening quote, so the text must not be empty. 'it''s'
  // becomes it's: the second quote of a pair is skipped after the first is copied.
  std::string_view inner = text.substr(1);
  if (!inner.empty() && inner.back() == quote) inner.remove_suffix(1);
  std::string out;
  for (size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
  }
  return out;
}

// Bytes of 0x80 and above count as word characters, which keeps names with UTF-8 letters in one
// word. The cast is needed because isalnum is undefined for negative values.
bool WordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80) != 0; }

std::string Upper(std::string_view w) {
  std::string out(w);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// After these words a name stands.
bool NameFollows(const std::string& word) {
  for (std::string_view k : {"FROM", "JOIN", "INTO", "UPDATE", "TABLE", "TRUNCATE", "BY"}) {
    if (word == k) return true;
  }
  return false;
}

// The highest parameter place the code of a statement already names ($n,
// ?n), so that ours come after it.
size_t HighestMarker(const std::vector<Piece>& pieces, sqlclient::Engine engine) {
  const char mark = engine == sqlclient::Engine::kPostgres ? '$' : '?';
  size_t high = 0;
  for (const Piece& p : pieces) {
    // A $5 inside a string, a quoted name or a comment is no parameter, so only code pieces are
    // searched.
    if (p.kind != PieceKind::kCode) continue;
    std::string_view t = p.text;
    for (size_t i = 0; i < t.size(); ++i) {
      // A mark right after a word character belongs to that word: a$1 is a name, while =$1 is
      // place 1.
      if (t[i] != mark || (i > 0 && WordChar(t[i - 1]))) continue;
      size_t n = 0, j = i + 1;
      while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) n = n * 10 + static_cast<size_t>(t[j++] - '0');
      if (j > i + 1 && n > high) high = n;
    }
  }
  return high;
}

bool Blank(const std::vector<Piece>& pieces) {
  for (const Piece& p : pieces) {
    // A statement of comments, spaces and a semicolon has nothing to run, so BindRunVariables can
    // leave it out. An empty string literal still counts as content, because its quotes are part
    // of the piece.
    if (p.kind == PieceKind::kComment || p.kind == PieceKind::kSemicolon) continue;
    if (!engine::Trimmed(p.text).empty()) return false;
  }
  return true;
}

Error NotAName(const std::string& name) {
  return Error("variable " + Quoted(name) + " cannot name an identifier: its value is no plain name");
}

// One statement's pieces rewritten.
Status BindStatement(const std::vector<Piece>& pieces, sqlclient::Engine engine, const vars::Variables& vars,
                     BoundSql::Statement& out, bool& unresolved) {
  // Places the statement names itself have no values here: null.
  const size_t theirs = HighestMarker(pieces, engine);
  std::string last;  // the last word (upper case) or sign of the code before, "" at the start
  auto param = [&](sqlclient::Param p) {
    // Filled in on the first parameter only, so a statement without placeholders keeps an empty
    // list. For a = $2 AND b = %{x} the list becomes null, null, x, and x gets place 3.
    if (out.params.empty()) out.params.assign(theirs, sqlclient::Param::Null());
    out.params.push_back(std::move(p));
    // The marker is written after the push, so the list's size is the one-based place. A variable
    // used twice is bound twice, once for each place.
    out.text += sqlclient::ParamMarker(engine, out.params.size());
  };
  for (const Piece& p : pieces) {
    switch (p.kind) {
      case PieceKind::kComment:
        // Placeholders in comments are left alone and do not count as unresolved.
        out.text += p.text;
        break;
      case PieceKind::kSemicolon:
        out.text += p.text;
        last = ";";
        break;
      case PieceKind::kEscapeString: {
        // Backslash escapes are not decoded here, so the string cannot be turned into a parameter
        // value as a '…' string can. A known variable therefore fails the step, while an unknown
        // one stays as written.
        for (const Placeholder& ph : PlaceholdersOf(p.text)) {
          if (ValueOf(vars, ph.name)) {
            return Fail("placeholder inside an E'…' string cannot be bound: write it in a '…' string");
          }
          unresolved = true;
        }
        out.text += p.text;
        last = "'";
        break;
      }
      case PieceKind::kString:
      case PieceKind::kDollarString: {
        std::string content;
        if (p.kind == PieceKind::kString) {
          content = Unquoted(p.text, '\'');
        } else {
          // The length of the opening tag with both its dollar signs: for $q$hi$q$ it is 3, which
          // leaves hi$q$, and the same three characters are then cut from the end if they match.
          // For $$ it is 2.
          const size_t tag = p.text.find('$', 1) + 1;
          std::string_view inner = p.text.substr(tag);
          if (inner.size() >= tag && inner.substr(inner.size() - tag) == p.text.substr(0, tag)) {
            inner.remove_suffix(tag);
          }
          content = std::string(inner);
        }
        Written w = WriteIn(content, vars);
        unresolved |= w.unresolved;
        if (w.replaced) {
          // The literal as a whole becomes one text parameter, quotes left out: with n = 5, 'No.
          // %{n}!' turns into a marker bound to No. 5!. A marker inside the quotes would be plain
          // text to the database. Placeholders that stayed unknown go along in the value.
          param(sqlclient::Param::Text(std::move(w.text)));
        } else {
          // With nothing replaced the original piece goes on, quotes and doubled quotes as they
          // were.
          out.text += p.text;
        }
        last = "'";
        break;
      }
      case PieceKind::kQuotedName: {
        std::string_view t = p.text;
        size_t at = 0;
        for (const Placeholder& ph : PlaceholdersOf(t)) {
          out.text.append(t.substr(at, ph.begin - at));
          if (const vars::Value* v = ValueOf(vars, ph.name)) {
            std::string name = vars::TextForm(*v);
            // Identifiers cannot be bound as parameters, so the value goes into the text itself
            // and must not be able to close the quotes. Each value is checked alone: in "t_%{n}"
            // the value 5 is refused because it starts with a digit.
            if (!PlainName(name)) return Fail(NotAName(ph.name));
            out.text += name;
          } else {
            out.text.append(t.substr(ph.begin, ph.end - ph.begin));
            unresolved = true;
          }
          at = ph.end;
        }
        out.text.append(t.substr(at));
        last = "\"";
        break;
      }
      case PieceKind::kCode: {
        std::string_view t = p.text;
        std::vector<Placeholder> found = PlaceholdersOf(t);
        size_t at = 0, k = 0;
        while (at < t.size()) {
          // Equality is enough, as the scan cannot step over a placeholder: words stop before '%'
          // and other characters are taken one at a time.
          if (k < found.size() && found[k].begin == at) {
            const Placeholder& ph = found[k++];
            const vars::Value* v = ValueOf(vars, ph.name);
            if (!v) {
              out.text.append(t.substr(ph.begin, ph.end - ph.begin));
              unresolved = true;
              last = "%";
            } else {
              size_t after = ph.end;
              while (after < t.size() && std::isspace(static_cast<unsigned char>(t[after]))) ++after;
              // A name is expected after the listed words and on either side of a dot. In SELECT *
              // FROM %{s}.%{t} WHERE id = %{n}, s follows FROM, t follows the dot, and n follows =
              // and is bound as a parameter.
              const bool name = NameFollows(last) || last == "." || (after < t.size() && t[after] == '.');
              if (name) {
                std::string text = vars::TextForm(*v);
                if (!PlainName(text)) return Fail(NotAName(ph.name));
                out.text += text;
                // Lower case on purpose of the comparison: words from the text are stored in upper
                // case, so this matches no entry of NameFollows.
                last = "name";
              } else {
                // In code a value keeps its kind, so the integer 5 is bound as an integer; inside
                // a string literal it would be part of a text.
                param(ParamOf(*v));
                last = "?";
              }
            }
            at = ph.end;
            continue;
          }
          const size_t stop = k < found.size() ? found[k].begin : t.size();
          const char c = t[at];
          if (WordChar(c)) {
            size_t e = at;
            while (e < stop && (WordChar(t[e]) || t[e] == '$')) ++e;
            last = Upper(t.substr(at, e - at));
            out.text.append(t.substr(at, e - at));
            at = e;
          } else {
            // Spaces are copied but not remembered, otherwise the space in FROM %{t} would hide
            // the word before it.
            if (!std::isspace(static_cast<unsigned char>(c))) last = std::string(1, c);
            out.text += c;
            ++at;
          }
        }
        break;
      }
    }
  }
  return {};
}

// Steps by the lead byte of each character, so the cut never falls inside a well-formed one. Text
// of exactly 2048 characters is returned whole, since the loop ends before the limit is tested.
std::string ForLog(std::string_view sql) {
  size_t points = 0, i = 0;
  while (i < sql.size()) {
    if (points == kLoggedSqlPoints) return std::string(sql.substr(0, i)) + "…(truncated)";
    const unsigned char c = static_cast<unsigned char>(sql[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++points;
  }
  return std::string(sql);
}

// Every row of the statements, as ReadAll keeps them: the last result's.
class RowsSink final : public sqlclient::RowSink {
 public:
  Status Begin(std::vector<sqlclient::Column> columns) override {
    columns_ = std::move(columns);
    // Each new result drops the rows of the one before, so of several statements run into one sink
    // the last that reports columns is kept.
    rows_.clear();
    return {};
  }
  Status Row(std::vector<sqlclient::Value> values) override {
    vars::Object row;
    // Columns and values are paired by position up to the shorter of the two. Columns that share a
    // name share one member, so the later value stays.
    const size_t n = std::min(columns_.size(), values.size());
    for (size_t i = 0; i < n; ++i) row[columns_[i].name] = vars::FromAny(values[i]);
    rows_.push_back(std::move(row));
    return {};
  }
  std::vector<engine::Row>& rows() { return rows_; }

 private:
  std::vector<sqlclient::Column> columns_;
  std::vector<engine::Row> rows_;
};

}  // namespace

// One to 63 ASCII letters, digits and underscores, not starting with a digit: order_2 passes; 2nd,
// a-b and a.b do not. Quotes, spaces and dots are thereby kept out of the text that BindStatement
// writes values into.
bool PlainName(std::string_view text) {
  if (text.empty() || text.size() > 63) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(text[0])) return false;
  for (char c : text) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

Result<BoundSql> BindRunVariables(std::string_view sql, sqlclient::Engine engine, const vars::Variables& vars) {
  std::vector<std::vector<Piece>> statements(1);
  for (const Piece& p : sqlclient::SqlPieces(sql, engine)) {
    statements.back().push_back(p);
    // The semicolon stays with the statement it ends, and a new one is opened even if nothing
    // follows; Blank catches that empty tail.
    if (p.kind == PieceKind::kSemicolon) statements.emplace_back();
  }
  BoundSql out;
  bool any_param = false;
  std::vector<BoundSql::Statement> bound;
  for (const std::vector<Piece>& pieces : statements) {
    BoundSql::Statement st;
    // One value that cannot be bound fails the whole text, before any statement has run. Parameter
    // places start afresh in each statement.
    ZEVU_RETURN_IF_ERROR(BindStatement(pieces, engine, vars, st, out.unresolved));
    any_param |= !st.params.empty();
    // Joined from every statement, blank ones too, so the log text keeps the source's comments and
    // layout. Bound values show as markers, names put into the text show as themselves.
    out.logged += st.text;
    if (!Blank(pieces)) bound.push_back(std::move(st));
  }
  // Once a parameter is used anywhere, the statements go out one by one, each with its own list.
  // Without one the text stays in one piece, names filled in: a; b; is a single entry then, and
  // two entries otherwise.
  if (any_param) {
    out.statements = std::move(bound);
  } else {
    out.statements.push_back({.text = out.logged});
  }
  return out;
}

SqlExecutor::SqlExecutor(Deps deps) : deps_(std::move(deps)) {}

Result<int> SqlExecutor::Execute(const engine::StepCall& call) const {
  const std::string uuid = call.node.uuid.value_or("");
  // This return and the next come before the failure helper exists, so they are not logged here.
  if (!call.node.properties) return Fail("SEND_SQL node " + uuid + ": properties required");
  Result<api::SendSqlPropertiesDto> props = call.node.properties->AsSendSqlPropertiesDto();
  if (!props) return Fail(Wrap("SEND_SQL node " + uuid, props.error()));

  const std::int64_t scenario_id = call.scope.scenario_id;
  const log::Logger& log = deps_.logger;
  const std::string prefix = "SEND_SQL " + uuid;
  // The failure's own line (none when `line` is empty), then the step's.
  auto failed = [&](std::string_view line, const Error& err, std::initializer_list<log::Field> fields = {}) -> Result<int> {
    if (!line.empty()) log.With({log::F("scenarioId", scenario_id), log::F("node", uuid)}).Error(line, fields);
    log.Error("SEND_SQL step failed", {log::F("scenarioId", scenario_id), log::F("node", uuid), log::Err(err)});
    return Fail(err);
  };

  if (!deps_.credentials || !deps_.shared || !deps_.scenarios || !deps_.context_store) {
    Error e("SEND_SQL: executor is not configured");
    return failed(e.message(), e);
  }
  // The node's own settings are checked before anything is loaded; each later check needs the
  // result of the one before.
  if (!props->connectionCredentialsId) {
    return failed("SEND_SQL: missing connectionCredentialsId", Error(prefix + ": connectionCredentialsId is required"));
  }
  const std::int64_t credentials_id = *props->connectionCredentialsId;
  const std::string sql(engine::Trimmed(props->sql.value_or("")));
  if (sql.empty()) return failed("SEND_SQL: missing sql", Error(prefix + ": sql is required"));

  Result<std::optional<engine::ScenarioRecord>> scenario = deps_.scenarios->Get(call.ctx, scenario_id);
  if (!scenario) {
    Error e = Wrap(prefix + ": load scenario", scenario.error());
    return failed("SEND_SQL: load scenario failed", e, {log::Err(scenario.error())});
  }
  if (!*scenario) {
    return failed("SEND_SQL: scenario not found",
                  Error(prefix + ": scenario " + std::to_string(scenario_id) + " not found"));
  }
  Result<std::optional<SqlCredentials>> creds = deps_.credentials(call.ctx, credentials_id);
  if (!creds) {
    return failed("SEND_SQL: credentials load failed", Wrap(prefix + ": credentials", creds.error()),
                  {log::F("credentialId", credentials_id), log::Err(creds.error())});
  }
  if (!*creds) {
    return failed("SEND_SQL: credentials not found",
                  Error(prefix + ": connection credentials " + std::to_string(credentials_id) + " not found"),
                  {log::F("credentialId", credentials_id)});
  }
  const std::int64_t owner = (*scenario)->user_id;
  // Access is judged for the scenario's owner: the credentials must be theirs or shared with them.
  // This has to pass before the address and password are used.
  if ((*creds)->owner_id != owner) {
    Result<bool> shared = deps_.shared(call.ctx, credentials_id, owner);
    if (!shared) {
      return failed("SEND_SQL: share check failed", Wrap(prefix + ": share check", shared.error()),
                    {log::Err(shared.error())});
    }
    if (!*shared) {
      return failed("SEND_SQL: forbidden credentials",
                    Error(prefix + ": forbidden credentials " + std::to_string(credentials_id)),
                    {log::F("credentialId", credentials_id)});
    }
  }
  // Must come before the binding, because the engine found here decides how the SQL is cut into
  // pieces and how parameters are marked.
  Result<sqlclient::Target> target = sqlclient::NormalizeDSN((*creds)->url, (*creds)->login, (*creds)->password);
  if (!target) {
    return failed("SEND_SQL: DSN normalize failed", Wrap(prefix + ": dsn", target.error()), {log::Err(target.error())});
  }

  // Read once, so all statements of the step see the same values. A scenario without variables
  // gets an empty map, and its placeholders are reported as unresolved.
  const vars::Variables now = deps_.context_store->GetContextMap(scenario_id).value_or(vars::Variables{});
  Result<BoundSql> bound = BindRunVariables(sql, target->engine, now);
  if (!bound) return failed("SEND_SQL: bind variables failed", Wrap(prefix, bound.error()), {log::Err(bound.error())});
  // Only a warning: the statement is still sent with the placeholder as it was written.
  if (bound->unresolved) log.Warn("SEND_SQL: unresolved placeholders", {log::F("scenarioId", scenario_id), log::F("node", uuid)});
  const std::string logged = ForLog(bound->logged);

  // One limit covers opening, ping and all statements together. The node's seconds are capped at
  // 2^32, about 4.3e18 nanoseconds, which still fits a signed 64-bit count.
  const Context limit =
      call.ctx.WithTimeout(props->timeout && *props->timeout > 0 ? std::chrono::seconds(std::min<int64_t>(*props->timeout, int64_t{1} << 32))
                                                                 : kDefaultSqlLimit);
  const char* driver = target->engine == sqlclient::Engine::kPostgres ? "postgres" : "sqlite";
  Result<std::unique_ptr<sqlclient::Client>> client = sqlclient::Open(limit, *target);
  if (!client) {
    return failed("SEND_SQL: open db failed", Wrap(prefix + ": open db", client.error()),
                  {log::F("driver", driver), log::Err(client.error())});
  }
  if (Status ping = (*client)->Ping(limit.WithTimeout(kPingLimit)); !ping) {
    return failed("SEND_SQL: ping failed", Wrap(prefix + ": ping", ping.error()), {log::Err(ping.error())});
  }

  // Decided on the node's text before binding, and once for all its statements: either all go
  // through Query or all through Exec.
  if (sqlclient::IsQuerySQL(sql)) {
    RowsSink sink;
    for (const BoundSql::Statement& st : bound->statements) {
      if (Status q = (*client)->Query(limit, st.text, st.params, sink); !q) {
        return failed("SEND_SQL: query failed", Wrap(prefix + ": query", q.error()),
                      {log::F("sql", logged), log::Err(q.error())});
      }
    }
    // Without a property name the query still runs and its row count is logged, but the rows are
    // dropped.
    const std::string name = props->resultProperty ? engine::NormalizePropertyRef(*props->resultProperty) : "";
    log.Info("SEND_SQL SELECT completed", {log::F("scenarioId", scenario_id), log::F("node", uuid),
                                           log::F("rowCount", static_cast<int64_t>(sink.rows().size())),
                                           log::F("resultProperty", name), log::F("sql", logged)});
    if (!name.empty()) {
      vars::List rows;
      // Rules reshape the rows through ProjectRows; with none, or an empty list of them, the rows
      // are stored as read.
      if (props->bindingRules && !props->bindingRules->empty()) {
        for (vars::Variables& r : engine::ProjectRows(&log, scenario_id, uuid, *props->bindingRules, sink.rows())) {
          rows.push_back(vars::Value(std::move(r)));
        }
      } else {
        for (engine::Row& r : sink.rows()) rows.push_back(vars::Value(std::move(r)));
      }
      // Reached for zero rows as well, so later steps find an empty list under the name.
      deps_.context_store->MergeVariables(scenario_id, {{name, vars::Value(std::move(rows))}});
    }
    return 0;
  }
  int64_t changed = 0;
  for (const BoundSql::Statement& st : bound->statements) {
    Result<int64_t> n = (*client)->Exec(limit, st.text, st.params);
    if (!n) {
      return failed("SEND_SQL: exec failed", Wrap(prefix + ": exec", n.error()),
                    {log::F("sql", logged), log::Err(n.error())});
    }
    // Overwritten, not added up: the count logged is that of the last statement.
    changed = *n;
  }
  log.Info("SEND_SQL EXEC completed", {log::F("scenarioId", scenario_id), log::F("node", uuid),
                                       log::F("rowsAffected", changed), log::F("sql", logged)});
  return 0;
}

StepKind SqlKind() {
  return {api::BpmnNodeType::kSendSql, "SEND_SQL: executor is not configured",
          [](const StepServices& s) -> std::shared_ptr<const engine::TaskExecutor> {
            // The same four services Execute checks for. A null executor goes back when one is
            // missing, next to a message worded like Execute's own.
            if (!s.sql_credentials || !s.sql_shared || !s.scenarios || !s.context_store) return nullptr;
            return std::make_shared<const SqlExecutor>(SqlExecutor::Deps{.credentials = s.sql_credentials,
                                                                         .shared = s.sql_shared,
                                                                         .scenarios = s.scenarios,
                                                                         .context_store = s.context_store,
                                                                         .logger = s.logger});
          }};
}

}  // namespace zevu::workflow::steps
