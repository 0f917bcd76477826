/*
 * Keeps credentials records and their shares in two SQL tables, sealing the properties on the way
 * in and opening them on the way out. The list and the count build on one access filter, so they
 * agree on which records a user sees. Update and Delete put the owner into the WHERE clause and
 * report an untouched row as not found; GetByID and the share methods check no ownership and leave
 * that to their callers. Delete and ReplaceShares run several statements in one transaction, which
 * ends with Commit.
 */
#include "libs/databases/credentials/repository.h"

#include <chrono>

#include "libs/common/base/text.h"
#include "libs/store/errors.h"
#include "libs/store/migrate/utils.h"
#include "libs/store/security/sealing.h"

namespace zevu::credentials {
namespace {

// The extended code is the primary constraint code 19 plus 8 shifted left by 8 bits: 19 + 2048 =
// 2067. Other constraint failures share the 19 but not the sum.
constexpr int kSqliteConstraintUnique = 2067;  // SQLITE_CONSTRAINT_UNIQUE

store::Arg ValueArg(store::Value v) {
  store::Arg a(nullptr);
  a.value = std::move(v);
  return a;
}

store::Value Now() {
  auto t = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  return store::model::FlexTime(t).ToValue();
}

struct TimeColumns {
  std::string created, updated;
};

// The column names are looked up, then spliced into the SQL text by the callers, since a column
// name cannot be a bound parameter.
Result<TimeColumns> Times(const store::DB& db) {
  ZEVU_ASSIGN_OR_RETURN(auto cols, store::migrate::ResolveAuditPhysicalTimestampColumns(&db, "connection_credentials"));
  return TimeColumns{cols.first, cols.second};
}

// Reads by position: the SELECT lists of GetByID and ListAccessible must keep id, name, user_id,
// author_id, properties, created and updated as columns 0 to 6. Properties that the codec cannot
// open fail the whole read.
Result<ConnectionCredentialsEntity> Read(const store::Row& row, const store::security::EncryptedJSONCodec& codec) {
  ConnectionCredentialsEntity e;
  e.ID = row.Int(0);
  e.Name = row.Text(1);
  e.UserID = row.Int(2);
  e.AuthorID = row.Int(3);
  ZEVU_RETURN_IF_ERROR(e.Properties.Scan(row.at(4), codec));
  ZEVU_RETURN_IF_ERROR(e.CreatedAt.Scan(row.at(5)));
  ZEVU_RETURN_IF_ERROR(e.UpdatedAt.Scan(row.at(6)));
  return e;
}

// The WHERE clause of the accessible records and its arguments.
std::string Accessible(int64_t user_id, const std::optional<std::string>& search, std::vector<store::Arg>& args) {
  // A subquery rather than a join, so a record both owned by and shared with the user appears
  // once. The text needs the alias c, and the arguments follow the order of its placeholders, so a
  // caller appends its own afterwards.
  std::string where =
      " WHERE (c.user_id = ? OR c.id IN (SELECT credentials_id FROM connection_credentials_shares WHERE user_id = ?))";
  args.emplace_back(user_id);
  args.emplace_back(user_id);
  if (search) {
    // A blank search filters nothing; " Main " becomes "%main%" and is compared with the
    // lowercased name.
    std::string s = TrimSpace(*search);
    if (!s.empty()) {
      where += " AND LOWER(c.name) LIKE ?";
      args.emplace_back("%" + ToLower(s) + "%");
    }
  }
  return where;
}

}  // namespace

Status Repository::Insert(const Context& ctx, ConnectionCredentialsEntity& entity) const {
  constexpr const char* kOp = "insert connection_credentials";
  auto cols = Times(db_);
  if (!cols) return Fail(Wrap(kOp, cols.error()));
  // An absent map is stored as an empty one, and the caller's entity keeps that change even if the
  // insert fails.
  if (!entity.Properties.map) entity.Properties.map.emplace();
  auto props = entity.Properties.Value(*codec_);
  if (!props) return Fail(Wrap(kOp, props.error()));
  store::Value now = Now();
  auto r = db_.Exec(
      ctx,
      "INSERT INTO connection_credentials (name, user_id, author_id, properties, " + cols->created + ", " +
          cols->updated + ") VALUES (?, ?, ?, ?, ?, ?)",
      {entity.Name, entity.UserID, entity.AuthorID, ValueArg(std::move(*props)), ValueArg(now), ValueArg(now)});
  if (!r) return Fail(Wrap(kOp, r.error()));
  // Set only after the insert succeeded; both times come from the one value written to the row.
  entity.ID = r->last_insert_id;
  (void)entity.CreatedAt.Scan(now);
  (void)entity.UpdatedAt.Scan(now);
  return {};
}

Status Repository::Update(const Context& ctx, int64_t id, int64_t owner_id, const std::string& name,
                          const store::model::EncryptedProperties& properties) const {
  constexpr const char* kOp = "update connection_credentials";
  auto cols = Times(db_);
  if (!cols) return Fail(Wrap(kOp, cols.error()));
  store::model::EncryptedProperties sealed = properties;
  if (!sealed.map) sealed.map.emplace();
  auto props = sealed.Value(*codec_);
  if (!props) return Fail(Wrap(kOp, props.error()));
  auto r = db_.Exec(ctx,
                    "UPDATE connection_credentials SET name = ?, properties = ?, " + cols->updated +
                        " = ? WHERE id = ? AND user_id = ?",
                    {name, ValueArg(std::move(*props)), ValueArg(Now()), id, owner_id});
  if (!r) return Fail(Wrap(kOp, r.error()));
  // An id that does not exist and one that belongs to another owner both match no row, and give
  // the same error.
  if (r->rows_affected == 0) return Fail(Wrap(kOp, store::NotFound("no rows in result set")));
  return {};
}

Status Repository::Delete(const Context& ctx, int64_t id, int64_t owner_id) const {
  constexpr const char* kOp = "delete connection_credentials";
  auto tx = db_.Begin(ctx);
  if (!tx) return Fail(Wrap(kOp, tx.error()));
  auto r = tx->Exec(ctx, "DELETE FROM connection_credentials WHERE id = ? AND user_id = ?", {id, owner_id});
  if (!r) return Fail(Wrap(kOp, r.error()));
  // Must come before the next statement, which has no owner condition: a caller who is not the
  // owner returns here, with the shares untouched.
  if (r->rows_affected == 0) return Fail(Wrap(kOp, store::NotFound("no rows in result set")));
  // The store does not enforce the shares' foreign key: they go here.
  if (auto s = tx->Exec(ctx, "DELETE FROM connection_credentials_shares WHERE credentials_id = ?", {id}); !s) {
    return Fail(Wrap(kOp, s.error()));
  }
  if (auto c = tx->Commit(); !c) return Fail(Wrap(kOp, c.error()));
  return {};
}

Result<std::optional<ConnectionCredentialsEntity>> Repository::GetByID(const Context& ctx, int64_t id) const {
  constexpr const char* kOp = "get connection_credentials";
  auto cols = Times(db_);
  if (!cols) return Fail(Wrap(kOp, cols.error()));
  auto row = db_.QueryRow(ctx,
                          "SELECT id, name, user_id, author_id, properties, " +
                              store::migrate::AuditTimestampSelectListForPhysical(cols->created, cols->updated) +
                              " FROM connection_credentials WHERE id = ?",
                          {id});
  if (!row) return Fail(Wrap(kOp, row.error()));
  // A missing row is a success with an empty optional, not an error as in Update and Delete.
  if (!*row) return std::optional<ConnectionCredentialsEntity>();
  auto e = Read(**row, *codec_);
  if (!e) return Fail(Wrap(kOp, e.error()));
  return std::optional<ConnectionCredentialsEntity>(std::move(*e));
}

Result<std::vector<ConnectionCredentialsEntity>> Repository::ListAccessible(const Context& ctx, int64_t user_id,
                                                                            const std::optional<std::string>& search,
                                                                            int64_t limit, int64_t offset) const {
  constexpr const char* kOp = "list connection_credentials";
  auto cols = Times(db_);
  if (!cols) return Fail(Wrap(kOp, cols.error()));
  std::vector<store::Arg> args;
  // The id breaks ties between records updated at the same instant, so their order stays fixed
  // from page to page.
  std::string sql = "SELECT c.id, c.name, c.user_id, c.author_id, c.properties, " +
                    store::migrate::AuditTimestampSelectListQualifiedForPhysical("c", cols->created, cols->updated) +
                    " FROM connection_credentials c" + Accessible(user_id, search, args) + " ORDER BY c." +
                    cols->updated + " DESC, c.id DESC";
  // A limit of zero or less returns every accessible record and ignores the offset. Limit 20 with
  // offset 40 skips 40 records and returns at most 20.
  if (limit > 0) {
    sql += " LIMIT ? OFFSET ?";
    args.emplace_back(limit);
    args.emplace_back(offset);
  }
  auto rows = db_.Query(ctx, sql, std::move(args));
  if (!rows) return Fail(Wrap(kOp, rows.error()));
  std::vector<ConnectionCredentialsEntity> out;
  out.reserve(rows->size());
  for (const store::Row& row : *rows) {
    auto e = Read(row, *codec_);
    if (!e) return Fail(Wrap(kOp, e.error()));
    out.push_back(std::move(*e));
  }
  return out;
}

Result<int64_t> Repository::CountAccessible(const Context& ctx, int64_t user_id,
                                            const std::optional<std::string>& search) const {
  std::vector<store::Arg> args;
  // Built in a statement of its own, because Accessible must fill args before they are moved into
  // the query.
  std::string sql = "SELECT COUNT(c.id) FROM connection_credentials c" + Accessible(user_id, search, args);
  auto row = db_.QueryRow(ctx, sql, std::move(args));
  if (!row) return Fail(Wrap("count connection_credentials", row.error()));
  return *row ? (*row)->Int(0) : 0;
}

// Looks at the shares alone: an owner without a share row gets false.
Result<bool> Repository::IsSharedWith(const Context& ctx, int64_t credentials_id, int64_t user_id) const {
  auto row =
      db_.QueryRow(ctx, "SELECT COUNT(1) FROM connection_credentials_shares WHERE credentials_id = ? AND user_id = ?",
                   {credentials_id, user_id});
  if (!row) return Fail(row.error());
  return *row && (*row)->Int(0) > 0;
}

// Replaces the whole set: where users 2 and 5 have shares, a call with 5 and 9 leaves 5 and 9, and
// an empty list leaves none. A failed insert returns before Commit.
Status Repository::ReplaceShares(const Context& ctx, int64_t credentials_id,
                                 const std::vector<int64_t>& user_ids) const {
  auto tx = db_.Begin(ctx);
  if (!tx) return Fail(tx.error());
  ZEVU_RETURN_IF_ERROR(
      tx->Exec(ctx, "DELETE FROM connection_credentials_shares WHERE credentials_id = ?", {credentials_id}));
  for (int64_t user : user_ids) {
    ZEVU_RETURN_IF_ERROR(tx->Exec(ctx,
                                  "INSERT INTO connection_credentials_shares (credentials_id, user_id) VALUES (?, ?)",
                                  {credentials_id, user}));
  }
  return tx->Commit();
}

Result<std::vector<int64_t>> Repository::ListShareUserIDs(const Context& ctx, int64_t credentials_id) const {
  auto rows =
      db_.Query(ctx, "SELECT user_id FROM connection_credentials_shares WHERE credentials_id = ? ORDER BY user_id",
                {credentials_id});
  if (!rows) return Fail(rows.error());
  std::vector<int64_t> out;
  out.reserve(rows->size());
  for (const store::Row& row : *rows) out.push_back(row.Int(0));
  return out;
}

// Goes by the SQLite code found in the error, not by its text; an error without such a code gives
// false.
bool Repository::IsUniqueNameError(const Error& err) {
  const store::SqliteCode* code = err.Find<store::SqliteCode>();
  return code != nullptr && code->extended == kSqliteConstraintUnique;
}

}  // namespace zevu::credentials
