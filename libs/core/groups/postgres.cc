// The PostgreSQL user-group repository over libpq, and the SQLite stand-in.
#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libs/common/base/threads.h"
#include "libs/core/groups/repository.h"
#include "libs/store/errors.h"

namespace zevu::core::groups {
namespace {

using namespace std::chrono_literals;
using Params = std::vector<std::optional<std::string>>;

// What the server said about a failed statement.
struct PgError {
  // Exec attaches this as the error's payload and MapGroupNameConstraintErr reads it. Both strings
  // are empty when the result carries no such field.
  std::string sqlstate;
  std::string constraint;
};

struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultFree>;

// Used on names and searches and on libpq's messages, which end in a newline. Text of nothing but
// white space becomes empty. The cast to unsigned char is needed because isspace is undefined for
// negative values.
std::string TrimRow(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Reads the decimal text of a result column. Text without a leading number leaves v untouched and
// gives 0, as does a number too large for 64 bits.
int64_t ToInt(const char* text) {
  int64_t v = 0;
  std::from_chars(text, text + std::strlen(text), v);
  return v;
}

// The counterpart of the epoch columns in Select: 1500000 is one and a half seconds after 1970
// began, in UTC.
json::Time FromMicros(int64_t us) {
  return json::Time::FromSys(std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::microseconds(us)));
}

// Cut to microseconds, the resolution of timestamptz, so that the time put into the entity equals
// the one read back from the row later.
json::Time NowMicros() {
  auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  return json::Time::FromSys(now);
}

// PostgreSQL reads the word "now" as the start of the current transaction, so the statement still
// gets a valid time when formatting fails.
std::string TimeText(const json::Time& t) {
  auto s = t.Format();
  return s ? *s : "now";
}

// Every statement of one call, on the repository's connection, which the
// call holds from the first statement to the last.
class Session {
 public:
  // Takes neither the lock nor a connection; the first Exec does. conn_ refers to the owner's
  // pointer, so a connection opened here stays with the owner for the next call.
  Session(const Context& ctx, std::timed_mutex& mu, PGconn*& conn, const std::string& conninfo)
      : ctx_(ctx), mu_(mu), conn_(conn), conninfo_(conninfo) {}
  // Unlocks only what this session locked: a call whose context ended while it waited never got
  // the mutex.
  ~Session() {
    if (locked_) mu_.unlock();
  }

  // Runs one statement with text parameters, where nullopt is sent as NULL. The error is the
  // context's, the connection's or the server's, and only the last carries a PgError.
  Result<PgResult> Exec(const std::string& sql, const Params& params = {}) {
    if (auto err = ctx_.Err()) return Fail(*err);
    ZEVU_RETURN_IF_ERROR(Acquire());
    // Holds pointers into params, not copies, so params has to stay unchanged until PQexecParams
    // returns.
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    // Shared because the cancelling thread may still be using the handle after the bounded wait is
    // over and Exec has returned; the last holder frees it.
    std::shared_ptr<PGcancel> cancel(PQgetCancel(conn_), [](PGcancel* c) {
      if (c != nullptr) PQfreeCancel(c);
    });
    PgResult res;
    {
      // The context's end cancels the statement on the server. libpq's
      // cancel request waits for the server without a limit: it runs on a
      // thread of its own, and whoever ended the context waits for it at
      // most a quarter of a second.
      auto reg = ctx_.OnDone([cancel] {
        if (!cancel) return;
        (void)RunBounded("group store cancel", 250ms, [cancel] {
          char buf[256];
          (void)PQcancel(cancel.get(), buf, sizeof buf);
        });
      });
      // No parameter types are given, so the server infers them, and the SQL casts where it needs
      // a certain type. The final 0 asks for results as text, which ToInt relies on.
      res.reset(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                             nullptr, 0));
    }
    // Looked at before the result, so a statement cancelled by the context's end is reported as
    // that end and not as a server error.
    if (auto err = ctx_.Err()) return Fail(*err);
    // Without a result object there is only the connection's message to report.
    if (!res) return Fail(Error(TrimRow(PQerrorMessage(conn_))));
    ExecStatusType st = PQresultStatus(res.get());
    // INSERT with RETURNING comes back as tuples, a plain INSERT or DELETE as a command; any other
    // status is a failure.
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return res;
    const char* state = PQresultErrorField(res.get(), PG_DIAG_SQLSTATE);
    const char* constraint = PQresultErrorField(res.get(), PG_DIAG_CONSTRAINT_NAME);
    return Fail(Error(TrimRow(PQresultErrorMessage(res.get())))
                    .WithPayload(PgError{state ? state : "", constraint ? constraint : ""}));
  }

  // BEGIN, `body`, COMMIT; ROLLBACK when anything fails.
  template <class F>
  Status InTransaction(F&& body) {
    // The body must run its statements on this same session, or they would fall outside the
    // transaction. If BEGIN fails there is nothing to roll back, and the body does not run.
    ZEVU_RETURN_IF_ERROR(Exec("BEGIN"));
    Status st = body();
    if (st) {
      // A failed COMMIT replaces the body's success and goes on to the rollback like any other
      // failure. The caller gets the first error; the rollback's own outcome is not reported.
      auto c = Exec("COMMIT");
      if (c) return {};
      st = Fail(c.error());
    }
    (void)ExecIgnoringContext("ROLLBACK");
    return st;
  }

 private:
  // Called before each statement: the first call takes the lock, and later ones only check that
  // the connection still stands.
  Status Acquire() {
    if (!locked_) {
      // Waits in slices of 20 ms so that a call queued behind a long one notices the end of its
      // own context; a plain lock would keep it waiting.
      while (!mu_.try_lock_for(20ms)) {
        if (auto err = ctx_.Err()) return Fail(*err);
      }
      locked_ = true;
    }
    if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) return {};
    // A broken connection is closed before its pointer is overwritten, or it would leak.
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = PQconnectdb(conninfo_.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
      // libpq's own message names host and port, never the password.
      Error err("failed to connect to postgres: " + TrimRow(PQerrorMessage(conn_)));
      // libpq returns an object even for a failed connection, and it must be freed. The message
      // was copied first because it belongs to that object; the null makes the next call connect
      // afresh and keeps the owner from closing it twice.
      PQfinish(conn_);
      conn_ = nullptr;
      return Fail(err);
    }
    return {};
  }
  // A rollback must run also when the context has just ended.
  Status ExecIgnoringContext(const char* sql) {
    // Goes to libpq directly because Exec refuses to run once the context has ended, which would
    // leave the transaction open on the shared connection.
    PgResult r(PQexec(conn_, sql));
    return {};
  }

  const Context& ctx_;
  std::timed_mutex& mu_;
  PGconn*& conn_;
  const std::string& conninfo_;
  bool locked_ = false;
};

// Tells a taken name from other failures by the constraint: SQLSTATE 23505 on groups_unique_name
// is a duplicate name, while the same code on the key of group_users is only wrapped. The message
// is searched as well, for errors that carry no PgError.
Error MapGroupNameConstraintErr(const Error& err, std::string_view action) {
  const PgError* pg = err.Find<PgError>();
  if (pg != nullptr && pg->sqlstate == "23505" && pg->constraint.find("unique_name") != std::string::npos) {
    return Error(kErrDuplicateGroupName);
  }
  if (err.message().find("unique_name") != std::string::npos) return Error(kErrDuplicateGroupName);
  return Wrap(action, err);
}

// All calls share one connection, opened on first use, and run one after another under mu_. Each
// public method makes a single Session and hands it to the helpers; a second one within the same
// call would wait for the lock that the first holds.
class PostgresRepository final : public Repository {
 public:
  explicit PostgresRepository(std::string conninfo) : conninfo_(std::move(conninfo)) {}
  ~PostgresRepository() override {
    if (conn_ != nullptr) PQfinish(conn_);
  }

  // A blank name counts as free and costs no query. This answer can be outdated by the time of a
  // write, so Insert and Update check again inside their transaction.
  Result<bool> ExistsGroupName(const Context& ctx, std::string_view name,
                               std::optional<int64_t> excluded) const override {
    std::string n = TrimRow(name);
    if (n.empty()) return false;
    Session s = NewSession(ctx);
    auto r = CountName(s, n, excluded);
    if (!r) return Fail(Wrap("exists user group name", r.error()));
    return *r > 0;
  }

  Result<int64_t> CountAll(const Context& ctx) const override {
    Session s = NewSession(ctx);
    ZEVU_ASSIGN_OR_RETURN(PgResult r, s.Exec("SELECT COUNT(*) FROM groups"));
    return ToInt(PQgetvalue(r.get(), 0, 0));
  }

  Result<std::vector<Entity>> FindAll(const Context& ctx) const override {
    Session s = NewSession(ctx);
    // The ordering goes in the place of the condition, since Select simply appends that text.
    auto list = Select(s, "", "ORDER BY g.name", {});
    if (!list) return Fail(Wrap("list user groups", list.error()));
    return list;
  }

  Result<Entity> FindByID(const Context& ctx, int64_t id) const override {
    Session s = NewSession(ctx);
    auto list = Select(s, "", "WHERE g.id = $1", {std::to_string(id)});
    if (!list) return Fail(Wrap("get user group", list.error()));
    if (list->empty()) return Fail(store::NotFound("user group not found"));
    return std::move(list->front());
  }

  Result<std::vector<Entity>> FindByUserID(const Context& ctx, int64_t user_id) const override {
    Session s = NewSession(ctx);
    // The key (group_id, user_id) lets the join match a group at most once, so no group appears
    // twice. The join only picks the groups; their members are still loaded in full.
    auto list = Select(s, "JOIN group_users gu ON gu.group_id = g.id", "WHERE gu.user_id = $1 ORDER BY g.name",
                       {std::to_string(user_id)});
    if (!list) return Fail(Wrap("list user groups by user", list.error()));
    return list;
  }

  // Fills e in place. The id comes from RETURNING and must be set before ReplaceMembers, which
  // writes the membership rows under it. After a failure e may already hold an id whose row was
  // rolled back.
  Status Insert(const Context& ctx, Entity& e) const override {
    Session s = NewSession(ctx);
    ZEVU_ASSIGN_OR_RETURN(auto cols, TimeColumns(s));
    json::Time now = NowMicros();
    return s.InTransaction([&]() -> Status {
      ZEVU_RETURN_IF_ERROR(CheckNameFree(s, e.Name, std::nullopt));
      // Column names cannot be bound as parameters, so they are joined into the text; they come
      // from the two fixed pairs in TimeColumns. $3 is used twice, which makes both times equal in
      // a new row.
      auto r = s.Exec("INSERT INTO groups (name, author_id, " + cols.first + ", " + cols.second +
                          ") VALUES ($1, $2, $3::timestamptz, $3::timestamptz) RETURNING id",
                      {e.Name, std::to_string(e.AuthorID), TimeText(now)});
      if (!r) return Fail(MapGroupNameConstraintErr(r.error(), "insert user group"));
      e.ID = ToInt(PQgetvalue(r->get(), 0, 0));
      e.CreatedAt = now;
      e.UpdatedAt = now;
      return ReplaceMembers(s, e);
    });
  }

  Status Update(const Context& ctx, Entity& e) const override {
    Session s = NewSession(ctx);
    ZEVU_ASSIGN_OR_RETURN(auto cols, TimeColumns(s));
    json::Time now = NowMicros();
    return s.InTransaction([&]() -> Status {
      // The group's own id is left out of the check, so saving it under an unchanged name is no
      // conflict.
      ZEVU_RETURN_IF_ERROR(CheckNameFree(s, e.Name, e.ID));
      auto r = s.Exec("UPDATE groups SET name = $1, " + cols.second + " = $2::timestamptz WHERE id = $3",
                      {e.Name, TimeText(now), std::to_string(e.ID)});
      if (!r) return Fail(MapGroupNameConstraintErr(r.error(), "update user group"));
      e.UpdatedAt = now;
      return ReplaceMembers(s, e);
    });
  }

  Status DeleteByID(const Context& ctx, int64_t id) const override {
    Session s = NewSession(ctx);
    // A single statement needs no transaction of its own; the membership rows go with the group
    // through ON DELETE CASCADE.
    ZEVU_ASSIGN_OR_RETURN(PgResult r, s.Exec("DELETE FROM groups WHERE id = $1", {std::to_string(id)}));
    if (ToInt(PQcmdTuples(r.get())) == 0) return Fail(store::NotFound("user group not found"));
    return {};
  }

 private:
  // Returned without a copy being made. It has to stay so: a copy of a session that holds the lock
  // would unlock it a second time.
  Session NewSession(const Context& ctx) const { return Session(ctx, mu_, conn_, conninfo_); }

  // Compares exactly, case included. With no excluded id, $2 is NULL and every row with the name
  // counts; with 7, group 7 itself does not. The cast gives the parameter a type, which IS NULL
  // alone would not.
  static Result<int64_t> CountName(Session& s, const std::string& name, std::optional<int64_t> excluded) {
    ZEVU_ASSIGN_OR_RETURN(PgResult r,
                          s.Exec("SELECT COUNT(*) FROM groups WHERE name = $1 AND ($2::bigint IS NULL "
                                 "OR id <> $2::bigint)",
                                 {name, excluded ? std::optional(std::to_string(*excluded)) : std::nullopt}));
    return ToInt(PQgetvalue(r.get(), 0, 0));
  }

  // Inside the change's transaction: one name check at a time, so a name
  // cannot be taken between the check and the write.
  static Status CheckNameFree(Session& s, const std::string& name, std::optional<int64_t> excluded) {
    // Held until the transaction commits or rolls back, and effective between connections, where
    // mu_ covers only this object. The count has to come after it, to see a name committed while
    // this call was waiting. Every writer must use the same number.
    ZEVU_RETURN_IF_ERROR(s.Exec("SELECT pg_advisory_xact_lock(7261046)"));
    ZEVU_ASSIGN_OR_RETURN(int64_t n, CountName(s, TrimRow(name), excluded));
    if (n > 0) return Fail(kErrDuplicateGroupName);
    return {};
  }

  // The physical names of the two time columns (created/updated or
  // created_at/updated_at), looked up once.
  Result<std::pair<std::string, std::string>> TimeColumns(Session& s) const {
    // Only a successful look-up is remembered, so a table that appears later is still found.
    if (time_columns_) return *time_columns_;
    ZEVU_ASSIGN_OR_RETURN(PgResult r, s.Exec("SELECT column_name FROM information_schema.columns WHERE table_schema "
                                             "= current_schema() AND table_name = 'groups'"));
    bool plain = false, suffixed = false;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      std::string_view c = PQgetvalue(r.get(), i, 0);
      if (c == "created") plain = true;
      if (c == "created_at") suffixed = true;
    }
    if (!plain && !suffixed) return Fail("groups has neither created nor created_at");
    // Only the created column decides, and the name of the other follows from it. Where both
    // spellings exist, the plain one wins.
    time_columns_ = plain ? std::pair<std::string, std::string>{"created", "updated"}
                          : std::pair<std::string, std::string>{"created_at", "updated_at"};
    return *time_columns_;
  }

  // The join and condition texts are pasted into the SQL as they are, so callers pass fixed text
  // there and put values into params.
  Result<std::vector<Entity>> Select(Session& s, const std::string& join, const std::string& where,
                                     const Params& params) const {
    ZEVU_ASSIGN_OR_RETURN(auto cols, TimeColumns(s));
    // Times are fetched as whole microseconds since 1970, which does not depend on the server's
    // time zone or date format: 1.5 seconds comes as 1500000.
    std::string sql = "SELECT g.id, g.name, g.author_id, (extract(epoch FROM g." + cols.first +
                      ") * 1000000)::bigint, (extract(epoch FROM g." + cols.second +
                      ") * 1000000)::bigint FROM groups g " + join + " " + where;
    ZEVU_ASSIGN_OR_RETURN(PgResult r, s.Exec(sql, params));
    std::vector<Entity> out;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      Entity e;
      e.ID = ToInt(PQgetvalue(r.get(), i, 0));
      e.Name = PQgetvalue(r.get(), i, 1);
      e.AuthorID = ToInt(PQgetvalue(r.get(), i, 2));
      e.CreatedAt = FromMicros(ToInt(PQgetvalue(r.get(), i, 3)));
      e.UpdatedAt = FromMicros(ToInt(PQgetvalue(r.get(), i, 4)));
      out.push_back(std::move(e));
    }
    // Two more statements for each group, on the same session: ten groups take twenty. One failure
    // fails the whole list.
    for (auto& e : out) ZEVU_RETURN_IF_ERROR(LoadAssociations(s, e));
    return out;
  }

  // Appends to the entity's lists, so they must be empty on entry. Both come back in ascending
  // order, whatever order they were saved in.
  static Status LoadAssociations(Session& s, Entity& e) {
    std::string id = std::to_string(e.ID);
    ZEVU_ASSIGN_OR_RETURN(PgResult u,
                          s.Exec("SELECT user_id FROM group_users WHERE group_id = $1 ORDER BY user_id", {id}));
    for (int i = 0; i < PQntuples(u.get()); ++i) e.UserIDs.push_back(ToInt(PQgetvalue(u.get(), i, 0)));
    ZEVU_ASSIGN_OR_RETURN(PgResult b,
                          s.Exec("SELECT broker_id FROM group_brokers WHERE group_id = $1 ORDER BY broker_id", {id}));
    for (int i = 0; i < PQntuples(b.get()); ++i) e.BrokerIDs.push_back(ToInt(PQgetvalue(b.get(), i, 0)));
    return {};
  }

  // The entity's lists are the complete membership: what is not in them is deleted, and an empty
  // list clears the group. A repeated id breaks the primary key and an unknown one the foreign
  // key, so this must run inside InTransaction to keep the old rows on failure.
  static Status ReplaceMembers(Session& s, const Entity& e) {
    std::string id = std::to_string(e.ID);
    ZEVU_RETURN_IF_ERROR(s.Exec("DELETE FROM group_users WHERE group_id = $1", {id}));
    for (int64_t u : e.UserIDs) {
      ZEVU_RETURN_IF_ERROR(
          s.Exec("INSERT INTO group_users (group_id, user_id) VALUES ($1, $2)", {id, std::to_string(u)}));
    }
    ZEVU_RETURN_IF_ERROR(s.Exec("DELETE FROM group_brokers WHERE group_id = $1", {id}));
    for (int64_t b : e.BrokerIDs) {
      ZEVU_RETURN_IF_ERROR(
          s.Exec("INSERT INTO group_brokers (group_id, broker_id) VALUES ($1, $2)", {id, std::to_string(b)}));
    }
    return {};
  }

  std::string conninfo_;
  // A timed mutex, because Session::Acquire waits in slices.
  mutable std::timed_mutex mu_;
  mutable PGconn* conn_ = nullptr;                                           // guarded by mu_
  mutable std::optional<std::pair<std::string, std::string>> time_columns_;  // guarded by mu_
};

// Reads answer as an empty groups table would, so callers need no special case for them; the three
// changes fail with kErrGroupsUnsupported.
class UnsupportedRepository final : public Repository {
 public:
  Result<bool> ExistsGroupName(const Context&, std::string_view, std::optional<int64_t>) const override {
    return false;
  }
  Result<int64_t> CountAll(const Context&) const override { return 0; }
  Result<std::vector<Entity>> FindAll(const Context&) const override { return std::vector<Entity>{}; }
  Result<Entity> FindByID(const Context&, int64_t) const override {
    return Fail(store::NotFound("user group not found"));
  }
  Result<std::vector<Entity>> FindByUserID(const Context&, int64_t) const override { return std::vector<Entity>{}; }
  Status Insert(const Context&, Entity&) const override { return Fail(kErrGroupsUnsupported); }
  Status Update(const Context&, Entity&) const override { return Fail(kErrGroupsUnsupported); }
  Status DeleteByID(const Context&, int64_t) const override { return Fail(kErrGroupsUnsupported); }
};

}  // namespace

std::unique_ptr<Repository> NewUnsupportedRepository() { return std::make_unique<UnsupportedRepository>(); }

// Does not connect yet; a wrong conninfo shows only at the first call.
std::unique_ptr<Repository> NewPostgresRepository(std::string conninfo) {
  return std::make_unique<PostgresRepository>(std::move(conninfo));
}

// Works on a connection of its own, closed before it returns. The users and brokers tables must
// exist already. Existing tables are left as they are, even one that has created_at instead of
// created, so the call can be repeated. The groups table comes first because the membership tables
// refer to it.
Status EnsurePostgresSchema(const Context& ctx, const std::string& conninfo) {
  std::timed_mutex mu;
  PGconn* conn = nullptr;
  Status st;
  {
    Session s(ctx, mu, conn, conninfo);
    for (const char* sql :
         {"CREATE TABLE IF NOT EXISTS groups (id BIGSERIAL PRIMARY KEY, name TEXT NOT NULL, author_id BIGINT NOT "
          "NULL REFERENCES users(id), created TIMESTAMPTZ NOT NULL DEFAULT now(), updated TIMESTAMPTZ NOT NULL "
          "DEFAULT now())",
          "CREATE INDEX IF NOT EXISTS idx_groups_author ON groups(author_id)",
          "CREATE TABLE IF NOT EXISTS group_users (group_id BIGINT NOT NULL REFERENCES groups(id) ON DELETE "
          "CASCADE, user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE, PRIMARY KEY (group_id, "
          "user_id))",
          "CREATE INDEX IF NOT EXISTS idx_group_users_user ON group_users(user_id)",
          "CREATE TABLE IF NOT EXISTS group_brokers (group_id BIGINT NOT NULL REFERENCES groups(id) ON DELETE "
          "CASCADE, broker_id BIGINT NOT NULL REFERENCES brokers(id) ON DELETE CASCADE, PRIMARY KEY (group_id, "
          "broker_id))",
          "CREATE INDEX IF NOT EXISTS idx_group_brokers_broker ON group_brokers(broker_id)"}) {
      auto r = s.Exec(sql);
      if (!r) {
        // Stops at the first failure; the statements before it have taken effect and are not
        // undone.
        st = Fail(r.error());
        break;
      }
    }
  }
  // Still null when connecting failed, as Session has then closed the connection itself.
  if (conn != nullptr) PQfinish(conn);
  return st;
}

// The filters that are given must all match, while within one list a single shared id is enough;
// an empty filter lets everything through. For brokers {3, 1}, a group with {3} stays and one with
// {5} goes. The order of the groups is kept.
std::vector<Entity> FilterGroups(std::vector<Entity> groups, std::string_view search,
                                 const std::vector<int64_t>& broker_ids, const std::vector<int64_t>& user_ids) {
  std::string needle = TrimRow(search);
  auto any_of = [](const std::vector<int64_t>& have, const std::vector<int64_t>& want) {
    return std::any_of(have.begin(), have.end(),
                       [&](int64_t v) { return std::find(want.begin(), want.end(), v) != want.end(); });
  };
  std::vector<Entity> out;
  for (auto& g : groups) {
    // Matches any part of the name with case counting: "ps" finds "Ops", "PS" does not.
    if (!needle.empty() && g.Name.find(needle) == std::string::npos) continue;
    if (!broker_ids.empty() && !any_of(g.BrokerIDs, broker_ids)) continue;
    if (!user_ids.empty() && !any_of(g.UserIDs, user_ids)) continue;
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace zevu::core::groups
