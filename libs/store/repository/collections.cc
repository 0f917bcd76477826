/*
 * Reads and writes the collection tree in SQLite: collections, the users linked to them, folders,
 * and requests with their responses. The repositories send their SQL through a Statements object,
 * which runs it on a transaction when it is bound to one and on the database otherwise. Small
 * helpers run a statement, turn rows into entities by column position and put the name of the
 * operation in front of an error. Folders and requests hold their place as a path text, so moving
 * or deleting a subtree works on a range of paths. CollectionTables::Transaction hands its body a
 * set of repositories that share one transaction.
 */
#include "libs/store/repository/collections.h"

#include <algorithm>
#include <utility>

#include "libs/store/repository/support.h"

namespace zevu::store::repository {
namespace {

using internal::ReadTime;
using internal::TimeArg;

// The Scan functions read columns by position, so a change in one of these lists needs the same
// change in its Scan function. The space at the end lets a WHERE be appended directly.
constexpr std::string_view kCollectionColumns =
    "SELECT id, name, author_id, description, created_at AS created, updated_at AS updated FROM http_collections ";
constexpr std::string_view kLinkColumns = "SELECT id, user_id, http_collection_id FROM user_http_collections ";
constexpr std::string_view kFolderColumns =
    "SELECT id, collection_id, path, name, description, created_at AS created, updated_at AS updated "
    "FROM http_folders ";

// "path = ? OR (path >= ? AND path < ?)" bound to the subtree of `absolute`:
// every text that begins with absolute + "/" lies in [absolute + "/",
// absolute + "0") in byte order ('0' follows '/'), and nothing else does.
// Texts are compared bytewise (BINARY), so letter case matters and "%"
// or "_" in a name are plain characters.
constexpr std::string_view kUnderPath = "(path = ? OR (path >= ? AND path < ?))";
// Binds the three values of kUnderPath in its order. For "/a" they are "/a", "/a/" and "/a0":
// "/a/b" lies in the range, while "/ab" does not, as 'b' sorts after '0'. `absolute` must come
// without a slash at its end, because one is added here. Call this after the values of all earlier
// placeholders are in the list.
void AppendUnder(std::vector<Arg>& args, const std::string& absolute) {
  args.emplace_back(absolute);
  args.emplace_back(absolute + "/");
  args.emplace_back(absolute + "0");
}

Result<CollectionEntity> ScanCollection(const Row& row) {
  CollectionEntity c;
  c.ID = row.Int(0);
  c.Name = row.Text(1);
  c.AuthorID = row.Int(2);
  c.Description = row.Text(3);
  // A time that cannot be read fails the whole row; the entity is not returned half filled.
  ZEVU_ASSIGN_OR_RETURN(c.CreatedAt, ReadTime(row, 4));
  ZEVU_ASSIGN_OR_RETURN(c.UpdatedAt, ReadTime(row, 5));
  return c;
}

Result<UserRestCollectionEntity> ScanLink(const Row& row) {
  return UserRestCollectionEntity{row.Int(0), row.Int(1), row.Int(2)};
}

Result<FolderEntity> ScanFolder(const Row& row) {
  FolderEntity f;
  f.ID = row.Int(0);
  f.CollectionID = row.Int(1);
  f.ContextPath = row.Text(2);
  f.Name = row.Text(3);
  f.Description = row.Text(4);
  ZEVU_ASSIGN_OR_RETURN(f.CreatedAt, ReadTime(row, 5));
  ZEVU_ASSIGN_OR_RETURN(f.UpdatedAt, ReadTime(row, 6));
  return f;
}

// Runs a query and converts all its rows. The first row that cannot be converted fails the call,
// so the caller gets either the full list or an error, not a shortened list.
template <class T, class Scan>
Result<std::vector<T>> SelectRows(const Statements& s, const Context& ctx, std::string_view op, std::string_view sql,
                                std::vector<Arg> args, Scan scan) {
  auto rows = s.Query(ctx, sql, std::move(args));
  if (!rows) return Fail(Wrap(op, rows.error()));
  std::vector<T> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    auto v = scan(row);
    if (!v) return Fail(Wrap(op, v.error()));
    out.push_back(std::move(*v));
  }
  return out;
}

template <class T, class Scan>
Result<std::optional<T>> SelectRow(const Statements& s, const Context& ctx, std::string_view op, std::string_view sql,
                                  std::vector<Arg> args, Scan scan) {
  auto row = s.QueryRow(ctx, sql, std::move(args));
  if (!row) return Fail(Wrap(op, row.error()));
  // No matching row is a success with an empty optional; callers have to tell it apart from an
  // error.
  if (!row->has_value()) return std::optional<T>();
  auto v = scan(**row);
  if (!v) return Fail(Wrap(op, v.error()));
  return std::optional<T>(std::move(*v));
}

// Meant for a SELECT COUNT(*): the first column of the row is read as a number, and anything above
// zero is true.
Result<bool> Any(const Statements& s, const Context& ctx, std::string_view op, std::string_view sql,
                 std::vector<Arg> args) {
  auto row = s.QueryRow(ctx, sql, std::move(args));
  if (!row) return Fail(Wrap(op, row.error()));
  return row->has_value() && (*row)->Int(0) > 0;
}

// The number of changed rows is dropped, so an update or delete that matches nothing still
// succeeds.
Status Run(const Statements& s, const Context& ctx, std::string_view op, std::string_view sql, std::vector<Arg> args) {
  auto r = s.Exec(ctx, sql, std::move(args));
  if (!r) return Fail(Wrap(op, r.error()));
  return {};
}

// Takes the half-open range [b, e): with b = 2 and e = 5 it binds ids 2, 3 and 4 by index. The
// number of values must equal the number of placeholders the caller writes, which is e - b. One
// more slot is reserved for an extra value.
std::vector<Arg> IdRangeArgs(const std::vector<int64_t>& ids, size_t b, size_t e) {
  std::vector<Arg> args;
  args.reserve(e - b + 1);
  for (size_t i = b; i < e; ++i) args.emplace_back(static_cast<long long>(ids[i]));
  return args;
}

// Rows of `sql` + "IN (...)" + `tail` for every part of `ids`.
template <class T, class Scan>
Result<std::vector<T>> QueryIn(const Statements& s, const Context& ctx, std::string_view op, std::string_view head,
                               const std::vector<int64_t>& ids, std::string_view tail, const std::vector<Arg>& extra,
                               Scan scan) {
  std::vector<T> out;
  // Each part is a statement of its own, which limits how many ids one statement binds. An ORDER
  // BY in `tail` therefore sorts within a part only, and callers that need one order over all
  // parts sort again.
  for (auto [b, e] : internal::Chunks(ids.size(), internal::kMaxBoundValues)) {
    std::vector<Arg> args = IdRangeArgs(ids, b, e);
    // The extra values go after the ids because their placeholders are in `tail`, behind the IN
    // list. They are copied, since each part needs them again.
    args.insert(args.end(), extra.begin(), extra.end());
    ZEVU_ASSIGN_OR_RETURN(
        auto part,
        SelectRows<T>(s, ctx, op, std::string(head) + "(" + internal::Placeholders(e - b) + ")" + std::string(tail),
                    std::move(args), scan));
    out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  return out;
}

}  // namespace

// --- statements ---

Result<ExecResult> Statements::Exec(const Context& ctx, std::string_view sql, std::vector<Arg> args) const {
  // Inside a transaction the work has to go through tx_; sent through db_, it would not belong to
  // that transaction. Query and QueryRow choose in the same way.
  return tx_ != nullptr ? tx_->Exec(ctx, sql, std::move(args)) : db_.Exec(ctx, sql, std::move(args));
}

Result<Rows> Statements::Query(const Context& ctx, std::string_view sql, std::vector<Arg> args) const {
  return tx_ != nullptr ? tx_->Query(ctx, sql, std::move(args)) : db_.Query(ctx, sql, std::move(args));
}

Result<std::optional<Row>> Statements::QueryRow(const Context& ctx, std::string_view sql, std::vector<Arg> args) const {
  return tx_ != nullptr ? tx_->QueryRow(ctx, sql, std::move(args)) : db_.QueryRow(ctx, sql, std::move(args));
}

// --- collections ---

Result<std::optional<CollectionEntity>> RestCollectionRepository::FindByID(const Context& ctx, int64_t id) const {
  return SelectRow<CollectionEntity>(s_, ctx, "failed to find collection by id",
                                    std::string(kCollectionColumns) + "WHERE id = ?", {id}, ScanCollection);
}

Result<std::map<int64_t, CollectionEntity>> RestCollectionRepository::FindByIDs(const Context& ctx,
                                                                                const std::vector<int64_t>& ids) const {
  std::map<int64_t, CollectionEntity> out;
  // An empty list is answered without a query; there would be nothing to put between the
  // parentheses of IN.
  if (ids.empty()) return out;
  ZEVU_ASSIGN_OR_RETURN(auto rows, QueryIn<CollectionEntity>(s_, ctx, "failed to find collections by ids",
                                                             std::string(kCollectionColumns) + "WHERE id IN ", ids, "",
                                                             {}, ScanCollection));
  // Ids without a row are missing from the map. An id that is repeated in two parts brings its row
  // twice, and emplace keeps the first.
  for (auto& c : rows) out.emplace(c.ID, std::move(c));
  return out;
}

Result<std::optional<CollectionEntity>> RestCollectionRepository::FindByAuthorAndName(const Context& ctx,
                                                                                      int64_t author_id,
                                                                                      const std::string& name) const {
  return SelectRow<CollectionEntity>(s_, ctx, "failed to find collection by author and name",
                                    std::string(kCollectionColumns) + "WHERE author_id = ? AND name = ?",
                                    {author_id, name}, ScanCollection);
}

Result<std::vector<CollectionEntity>> RestCollectionRepository::FindAllByAuthorID(const Context& ctx,
                                                                                  int64_t author_id) const {
  // LOWER makes the order ignore the case of ASCII letters, which are the ones SQLite's built-in
  // function folds. The id settles equal names, so the order is the same on each call.
  return SelectRows<CollectionEntity>(s_, ctx, "failed to list collections by author",
                                    std::string(kCollectionColumns) + "WHERE author_id = ? ORDER BY LOWER(name), id",
                                    {author_id}, ScanCollection);
}

// An id of zero means a new row. The update writes all the columns, the creation time too, so pass
// an entity that was loaded in full: a field left empty overwrites the stored one. An id with no
// row changes nothing and still returns success.
Status RestCollectionRepository::Save(const Context& ctx, CollectionEntity& c) const {
  if (c.ID != 0) {
    return Run(s_, ctx, "failed to update collection",
               "UPDATE http_collections SET name = ?, author_id = ?, description = ?, created_at = ?, updated_at = ? "
               "WHERE id = ?",
               {c.Name, c.AuthorID, c.Description, TimeArg(c.CreatedAt), TimeArg(c.UpdatedAt), c.ID});
  }
  auto res = s_.Exec(ctx,
                     "INSERT INTO http_collections (name, author_id, description, created_at, updated_at) "
                     "VALUES (?, ?, ?, ?, ?)",
                     {c.Name, c.AuthorID, c.Description, TimeArg(c.CreatedAt), TimeArg(c.UpdatedAt)});
  if (!res) return Fail(Wrap("failed to insert collection", res.error()));
  // The id is set only after the insert worked, so after a failure the entity still counts as new.
  c.ID = res->last_insert_id;
  return {};
}

// Only the collection's own row is named here. Links, folders and requests each have a
// DeleteByCollectionID for their part.
Status RestCollectionRepository::Delete(const Context& ctx, int64_t id) const {
  return Run(s_, ctx, "failed to delete collection", "DELETE FROM http_collections WHERE id = ?", {id});
}

// --- links ---

Result<std::vector<UserRestCollectionEntity>> UserRestCollectionRepository::FindByUserID(const Context& ctx,
                                                                                         int64_t user_id) const {
  return SelectRows<UserRestCollectionEntity>(s_, ctx, "failed to find user collections",
                                            std::string(kLinkColumns) + "WHERE user_id = ? ORDER BY id", {user_id},
                                            ScanLink);
}

Result<std::vector<UserRestCollectionEntity>> UserRestCollectionRepository::FindByCollectionIDs(
    const Context& ctx, const std::vector<int64_t>& ids) const {
  if (ids.empty()) return std::vector<UserRestCollectionEntity>{};
  ZEVU_ASSIGN_OR_RETURN(
      auto out, QueryIn<UserRestCollectionEntity>(s_, ctx, "failed to find collection users by ids",
                                                  std::string(kLinkColumns) + "WHERE http_collection_id IN ", ids,
                                                  " ORDER BY id", {}, ScanLink));
  // Joins parts that are sorted only within themselves: ids 1, 9 from one part and 4, 6 from the
  // next become 1, 4, 6, 9.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.ID < b.ID; });
  return out;
}

Result<std::vector<UserRestCollectionEntity>> UserRestCollectionRepository::FindByCollectionID(const Context& ctx,
                                                                                               int64_t id) const {
  return SelectRows<UserRestCollectionEntity>(s_, ctx, "failed to find collection users",
                                            std::string(kLinkColumns) + "WHERE http_collection_id = ? ORDER BY id",
                                            {id}, ScanLink);
}

Result<bool> UserRestCollectionRepository::Exists(const Context& ctx, int64_t user_id, int64_t collection_id) const {
  return Any(s_, ctx, "failed to check user collection relation",
             "SELECT COUNT(*) FROM user_http_collections WHERE user_id = ? AND http_collection_id = ?",
             {user_id, collection_id});
}

// Saving a link that is already there succeeds: OR IGNORE skips a row that would break a
// uniqueness rule of the table.
Status UserRestCollectionRepository::Save(const Context& ctx, UserRestCollectionEntity& link) const {
  auto res = s_.Exec(ctx, "INSERT OR IGNORE INTO user_http_collections (user_id, http_collection_id) VALUES (?, ?)",
                     {link.UserID, link.CollectionID});
  if (!res) return Fail(Wrap("failed to insert user collection relation", res.error()));
  // After a skipped insert SQLite still reports the id of some earlier insert, so the id is taken
  // only when a row was added. Otherwise link.ID stays as the caller passed it.
  if (res->rows_affected > 0) link.ID = res->last_insert_id;
  return {};
}

Status UserRestCollectionRepository::DeleteByCollectionID(const Context& ctx, int64_t collection_id) const {
  return Run(s_, ctx, "failed to delete user collection relations by collection id",
             "DELETE FROM user_http_collections WHERE http_collection_id = ?", {collection_id});
}

// Takes the collection away from one user; the links of other users stay.
Status UserRestCollectionRepository::DeleteByUserAndCollection(const Context& ctx, int64_t user_id,
                                                               int64_t collection_id) const {
  return Run(s_, ctx, "failed to delete user collection relation",
             "DELETE FROM user_http_collections WHERE user_id = ? AND http_collection_id = ?",
             {user_id, collection_id});
}

// --- folders ---

Result<std::optional<FolderEntity>> RestFoldersRepository::FindByID(const Context& ctx, int64_t id) const {
  return SelectRow<FolderEntity>(s_, ctx, "find folder by id", std::string(kFolderColumns) + "WHERE id = ?", {id},
                                ScanFolder);
}

// The path is compared as a whole, so a folder with the same name deeper in the tree is not found.
Result<std::optional<FolderEntity>> RestFoldersRepository::FindByCollectionContextAndName(
    const Context& ctx, int64_t collection_id, const std::string& path, const std::string& name) const {
  return SelectRow<FolderEntity>(s_, ctx, "find folder",
                                std::string(kFolderColumns) + "WHERE collection_id = ? AND path = ? AND name = ?",
                                {collection_id, path, name}, ScanFolder);
}

Result<std::vector<FolderEntity>> RestFoldersRepository::FindAllByCollectionAndContextPath(
    const Context& ctx, int64_t collection_id, const std::string& path) const {
  return SelectRows<FolderEntity>(s_, ctx, "list folders by context",
                                std::string(kFolderColumns) + "WHERE collection_id = ? AND path = ? ORDER BY name, id",
                                {collection_id, path}, ScanFolder);
}

Result<std::vector<FolderEntity>> RestFoldersRepository::FindAllByCollectionIDsAndContextPath(
    const Context& ctx, const std::vector<int64_t>& ids, const std::string& path) const {
  if (ids.empty()) return std::vector<FolderEntity>{};
  // The path is bound once more for each part, behind that part's ids.
  ZEVU_ASSIGN_OR_RETURN(auto out,
                        QueryIn<FolderEntity>(s_, ctx, "list folders by collections and context",
                                              std::string(kFolderColumns) + "WHERE collection_id IN ", ids,
                                              " AND path = ? ORDER BY collection_id, name, id", {path}, ScanFolder));
  // Restores the order by collection and name over all parts. The comparison leaves out the id:
  // the sort is stable, so rows with equal collection and name keep the id order that the query
  // gave them.
  std::stable_sort(out.begin(), out.end(), [](const FolderEntity& a, const FolderEntity& b) {
    return a.CollectionID != b.CollectionID ? a.CollectionID < b.CollectionID : a.Name < b.Name;
  });
  return out;
}

// Ordering by path puts a containing path before the paths below it, because a text sorts before
// its own extensions: "/a" comes before "/a/b".
Result<std::vector<FolderEntity>> RestFoldersRepository::FindAllByCollectionID(const Context& ctx,
                                                                               int64_t collection_id) const {
  return SelectRows<FolderEntity>(s_, ctx, "list all folders",
                                std::string(kFolderColumns) + "WHERE collection_id = ? ORDER BY path, name, id",
                                {collection_id}, ScanFolder);
}

// Sorts by the byte length of the path, so a shorter path comes first: "/a" (2 bytes) before
// "/a/b" (4 bytes). A caller that walks the list meets a containing path before the paths inside
// it.
Result<std::vector<FolderEntity>> RestFoldersRepository::FindAllByCollectionAndContextPathPrefix(
    const Context& ctx, int64_t collection_id, const std::string& absolute) const {
  // The braces build a list with one value, the collection id; parentheses would take the number
  // as a size. The id goes first because its placeholder stands before those of kUnderPath.
  std::vector<Arg> args{collection_id};
  AppendUnder(args, absolute);
  return SelectRows<FolderEntity>(s_, ctx, "list folders by path prefix",
                                std::string(kFolderColumns) + "WHERE collection_id = ? AND " + std::string(kUnderPath) +
                                    " ORDER BY LENGTH(CAST(path AS BLOB)), name, id",
                                std::move(args), ScanFolder);
}

Result<bool> RestFoldersRepository::ExistsByCollectionID(const Context& ctx, int64_t collection_id) const {
  return Any(s_, ctx, "count folders by collection", "SELECT COUNT(*) FROM http_folders WHERE collection_id = ?",
             {collection_id});
}

// Writes one row. Changing the path or name here does not touch the rows below the folder; their
// paths are moved by RewritePathPrefix, here for folders and in CollectionRequestsRepository for
// requests.
Status RestFoldersRepository::Save(const Context& ctx, FolderEntity& f) const {
  if (f.ID != 0) {
    return Run(
        s_, ctx, "update folder",
        "UPDATE http_folders SET collection_id = ?, path = ?, name = ?, description = ?, created_at = ?, "
        "updated_at = ? WHERE id = ?",
        {f.CollectionID, f.ContextPath, f.Name, f.Description, TimeArg(f.CreatedAt), TimeArg(f.UpdatedAt), f.ID});
  }
  auto res =
      s_.Exec(ctx,
              "INSERT INTO http_folders (collection_id, path, name, description, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?)",
              {f.CollectionID, f.ContextPath, f.Name, f.Description, TimeArg(f.CreatedAt), TimeArg(f.UpdatedAt)});
  if (!res) return Fail(Wrap("insert folder", res.error()));
  f.ID = res->last_insert_id;
  return {};
}

// Replaces the leading `from` of each path in the subtree by `to` and returns the number of rows
// changed. SQLite's substr counts from 1, so the kept rest starts at from.size() + 1. Moving "/a"
// to "/b/c" starts at byte 3: "/a/x" keeps "/x" and becomes "/b/c/x", and "/a" itself keeps
// nothing and becomes "/b/c".
Result<int64_t> RestFoldersRepository::RewritePathPrefix(const Context& ctx, int64_t collection_id,
                                                         const std::string& from, const std::string& to,
                                                         const json::Time& updated) const {
  // Byte offsets: a text's substr counts characters, a blob's bytes.
  std::vector<Arg> args{to, static_cast<long long>(from.size() + 1), TimeArg(updated), collection_id};
  // The subtree is chosen by the old prefix; its placeholders come last in the statement, so its
  // values are added last.
  AppendUnder(args, from);
  // The outer CAST stores the result as text. SQLite does not treat a blob as equal to a text, so
  // a path stored as a blob would no longer match the path queries.
  auto r = s_.Exec(ctx,
                   "UPDATE http_folders SET path = CAST(? || substr(CAST(path AS BLOB), ?) AS TEXT), updated_at = ? "
                   "WHERE collection_id = ? AND " +
                       std::string(kUnderPath),
                   std::move(args));
  if (!r) return Fail(Wrap("rewrite folder paths", r.error()));
  return r->rows_affected;
}

// Matches on the path column: rows whose path is `absolute` itself and rows below it. The rows of
// requests under the same path are left to CollectionRequestsRepository::DeleteUnderPath.
Status RestFoldersRepository::DeleteUnderPath(const Context& ctx, int64_t collection_id,
                                              const std::string& absolute) const {
  std::vector<Arg> args{collection_id};
  AppendUnder(args, absolute);
  return Run(s_, ctx, "delete folders by path prefix",
             "DELETE FROM http_folders WHERE collection_id = ? AND " + std::string(kUnderPath), std::move(args));
}

Status RestFoldersRepository::Delete(const Context& ctx, int64_t id) const {
  return Run(s_, ctx, "delete folder", "DELETE FROM http_folders WHERE id = ?", {id});
}

Status RestFoldersRepository::DeleteByCollectionID(const Context& ctx, int64_t collection_id) const {
  return Run(s_, ctx, "delete folders by collection", "DELETE FROM http_folders WHERE collection_id = ?",
             {collection_id});
}

// --- requests of the tree ---

Result<bool> CollectionRequestsRepository::ExistsByCollectionID(const Context& ctx, int64_t collection_id) const {
  return Any(s_, ctx, "count requests by collection", "SELECT COUNT(*) FROM requests WHERE collection_id = ?",
             {collection_id});
}

// Adds a new request and fills the gaps in `r` itself, so after the call the caller's entity shows
// the times, the JSON and the id that were stored. After a failure the filled-in values remain,
// but the id is still zero.
Status CollectionRequestsRepository::Insert(const Context& ctx, RequestEntity& r) const {
  if (r.ID != 0) return Fail("insert request: the row has an id already");
  // The clock is read once, so a request without times gets the same creation and update time.
  const json::Time now = internal::Now();
  if (r.Created.IsZero()) r.Created = now;
  if (r.Updated.IsZero()) r.Updated = now;
  // Absent and empty bytes are both replaced: params become an empty JSON list and the request an
  // empty JSON object, so a reader finds valid JSON of the expected shape.
  if (!r.Params.bytes || r.Params.bytes->empty()) r.Params.bytes = "[]";
  if (!r.Request.bytes || r.Request.bytes->empty()) r.Request.bytes = "{}";
  // Both columns are converted before the insert, so a conversion error leaves no row behind.
  auto params = r.Params.Value();
  if (!params) return Fail(Wrap("insert request", params.error()));
  auto request = r.Request.Value();
  if (!request) return Fail(Wrap("insert request", request.error()));
  // The columns list updated before created, and the values follow that order. Swapping just one
  // side would exchange the two times without an error.
  auto res = s_.Exec(ctx,
                     "INSERT INTO requests (collection_id, author_id, internal, path, name, updated, created, type, "
                     "params, request) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     {r.CollectionID, r.AuthorID, r.Internal, r.Path, r.Name, TimeArg(r.Updated), TimeArg(r.Created),
                      r.Type, internal::ValueArg(*params), internal::ValueArg(*request)});
  if (!res) return Fail(Wrap("insert request", res.error()));
  r.ID = res->last_insert_id;
  return {};
}

Result<int64_t> CollectionRequestsRepository::CountUnderPath(const Context& ctx, int64_t collection_id,
                                                             const std::string& absolute) const {
  std::vector<Arg> args{collection_id};
  AppendUnder(args, absolute);
  auto row = s_.QueryRow(ctx, "SELECT COUNT(*) FROM requests WHERE collection_id = ? AND " + std::string(kUnderPath),
                         std::move(args));
  if (!row) return Fail(Wrap("count requests by path prefix", row.error()));
  return row->has_value() ? (*row)->Int(0) : 0;
}

// Works like the folder version, with the same byte offset, but leaves the update time of the
// requests alone. Both have to run with the same `from` and `to` when a folder moves, or its
// requests stay behind under the old path.
Result<int64_t> CollectionRequestsRepository::RewritePathPrefix(const Context& ctx, int64_t collection_id,
                                                                const std::string& from, const std::string& to) const {
  std::vector<Arg> args{to, static_cast<long long>(from.size() + 1), collection_id};
  AppendUnder(args, from);
  auto r = s_.Exec(ctx,
                   "UPDATE requests SET path = CAST(? || substr(CAST(path AS BLOB), ?) AS TEXT) "
                   "WHERE collection_id = ? AND " +
                       std::string(kUnderPath),
                   std::move(args));
  if (!r) return Fail(Wrap("rewrite request paths", r.error()));
  return r->rows_affected;
}

// Responses go first, because they are found through their requests; once the requests are gone,
// the inner SELECT finds nothing. These are two statements, so run them in
// CollectionTables::Transaction if a failure of the second must not leave the first in effect.
Status CollectionRequestsRepository::DeleteUnderPath(const Context& ctx, int64_t collection_id,
                                                     const std::string& absolute) const {
  std::vector<Arg> args{collection_id};
  AppendUnder(args, absolute);
  // The first statement moves its values away, and the second needs the same ones, so a copy is
  // taken before.
  std::vector<Arg> again = args;
  ZEVU_RETURN_IF_ERROR(Run(s_, ctx, "delete responses by path prefix",
                           "DELETE FROM responses WHERE request_id IN (SELECT id FROM requests WHERE collection_id = ? "
                           "AND " +
                               std::string(kUnderPath) + ")",
                           std::move(args)));
  return Run(s_, ctx, "delete requests by path prefix",
             "DELETE FROM requests WHERE collection_id = ? AND " + std::string(kUnderPath), std::move(again));
}

Status CollectionRequestsRepository::DeleteByCollectionID(const Context& ctx, int64_t collection_id) const {
  // The responses must go while the requests still exist to name them, as in DeleteUnderPath.
  ZEVU_RETURN_IF_ERROR(Run(
      s_, ctx, "delete responses by collection",
      "DELETE FROM responses WHERE request_id IN (SELECT id FROM requests WHERE collection_id = ?)", {collection_id}));
  return Run(s_, ctx, "delete requests by collection", "DELETE FROM requests WHERE collection_id = ?", {collection_id});
}

// The request id is known here, so the responses are deleted directly, without a look into the
// requests table. A request that does not exist is no error.
Status CollectionRequestsRepository::DeleteWithResponses(const Context& ctx, int64_t request_id) const {
  ZEVU_RETURN_IF_ERROR(
      Run(s_, ctx, "delete responses by request", "DELETE FROM responses WHERE request_id = ?", {request_id}));
  return Run(s_, ctx, "delete request", "DELETE FROM requests WHERE id = ?", {request_id});
}

// Copies the responses of one request to another and returns how many there were; none is not an
// error. Rows are inserted from the highest id down: sources 5, 7 and 9 go in as 9, 7, 5, so the
// copy of 9 is inserted first. `to` is bound before `from`, since its placeholder is in the select
// list.
Result<int64_t> CollectionRequestsRepository::CopyResponses(const Context& ctx, int64_t from, int64_t to) const {
  auto res = s_.Exec(ctx,
                     "INSERT INTO responses (request_id, path, name, updated, created, type, request, response) "
                     "SELECT ?, path, name, updated, created, type, request, response FROM responses "
                     "WHERE request_id = ? ORDER BY id DESC",
                     {to, from});
  if (!res) return Fail(Wrap("copy responses", res.error()));
  return res->rows_affected;
}

// Copies a request inside the database, with a new name and update time; the collection, path and
// creation time stay those of the source. Responses are not included: pass the returned id to
// CopyResponses as `to` for them.
Result<int64_t> CollectionRequestsRepository::InsertCopy(const Context& ctx, int64_t from, const std::string& name,
                                                         const json::Time& updated) const {
  auto res = s_.Exec(ctx,
                     "INSERT INTO requests (collection_id, author_id, internal, path, name, updated, created, type, "
                     "params, request) SELECT collection_id, author_id, internal, path, ?, ?, created, type, params, "
                     "request FROM requests WHERE id = ?",
                     {name, TimeArg(updated), from});
  if (!res) return Fail(Wrap("copy request", res.error()));
  // The INSERT ... SELECT succeeds with no rows when the source does not exist. Without this check
  // the id of some earlier insert would be returned as that of the copy.
  if (res->rows_affected == 0) return Fail("copy request: the request is gone");
  return res->last_insert_id;
}

// Clears the tables of the earlier form, http_requests and its responses, which the other deletes
// here do not touch. Again the responses are found through the requests and have to go first.
Status CollectionRequestsRepository::DeleteLegacyHTTPRequestsByCollectionID(const Context& ctx,
                                                                            int64_t collection_id) const {
  ZEVU_RETURN_IF_ERROR(Run(s_, ctx, "delete legacy http_responses_request by collection",
                           "DELETE FROM http_responses_request WHERE request_id IN "
                           "(SELECT id FROM http_requests WHERE collection_id = ?)",
                           {collection_id}));
  return Run(s_, ctx, "delete legacy http_requests by collection", "DELETE FROM http_requests WHERE collection_id = ?",
             {collection_id});
}

// --- the four together ---

CollectionTables::CollectionTables(DB db)
    : collections(Statements(db)),
      links(Statements(db)),
      folders(Statements(db)),
      requests(Statements(db)),
      db_(std::move(db)) {}

// Binds all four repositories to `tx`, which must outlive this object. `db` is copied for them and
// moved only into db_. Members are initialised in the order of their declaration, so db_ has to be
// declared after the repositories, or they would be built from a moved-from handle.
CollectionTables::CollectionTables(DB db, Tx& tx)
    : collections(Statements(db, tx)),
      links(Statements(db, tx)),
      folders(Statements(db, tx)),
      requests(Statements(db, tx)),
      db_(std::move(db)) {}

// Runs `body` with repositories bound to one transaction. The body must use the tables it is
// given: the repositories of the outer object do not run on this transaction. Errors have to be
// returned from the body, since its status is what InTx gets to see.
Status CollectionTables::Transaction(const Context& ctx,
                                     const std::function<Status(const CollectionTables&)>& body) const {
  return internal::InTx(db_, ctx, [&](Tx& tx) -> Status {
    // The bound tables last only for this call, so the body must not keep a reference to them.
    // Calling Transaction on them goes to db_ again and does not join the transaction that is
    // already running.
    const CollectionTables bound(db_, tx);
    return body(bound);
  });
}

}  // namespace zevu::store::repository
