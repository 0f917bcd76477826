// The request collections' own tables: collections, the links of users to
// the collections they see, the folder tree, and the statements on stored
// requests and saved responses that follow the tree (a folder moved,
// renamed or deleted takes the requests beneath it along).
//
// A folder row names its parent by path: "/" for a folder at the root,
// otherwise the parent's absolute path ("/Auth/Tokens"). A stored request
// carries the absolute path of its folder. Paths are compared as exact
// bytes; a subtree of the absolute path A is every row whose path is A or
// begins with A + "/", found by one range scan on (collection_id, path).
//
// Every repository runs its statements through a `Statements`: on the store
// handle, each statement on its own, or inside one transaction that
// CollectionTables::Transaction begins, so that the writes of one operation
// land together or not at all. Nothing here checks who may do what: that is
// the collection service's.
//
//   CollectionTables t(db);
//   auto c = t.collections.FindByID(ctx, 7);
//   Status st = t.Transaction(ctx, [&](const CollectionTables& tx) -> Status {
//     ZEVU_RETURN_IF_ERROR(tx.folders.Save(ctx, folder));
//     return tx.requests.RewritePathPrefix(ctx, 7, "/Old", "/New");
//   });
//
// A finder of one row answers nothing (and no error) when no row matches.
// Errors read "<operation>: <store error>", the store's error reachable.
// Repositories over the store handle are safe from any thread; those handed
// to a transaction's body belong to that body's thread and end with it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/store/db.h"
#include "libs/store/repository/requests.h"

namespace zevu::store::repository {

// Where statements run: the store handle, or a transaction begun on it.
class Statements {
 public:
  explicit Statements(DB db) : db_(std::move(db)) {}
  Statements(DB db, Tx& tx) : db_(std::move(db)), tx_(&tx) {}

  Result<ExecResult> Exec(const Context& ctx, std::string_view sql, std::vector<Arg> args = {}) const;
  Result<Rows> Query(const Context& ctx, std::string_view sql, std::vector<Arg> args = {}) const;
  Result<std::optional<Row>> QueryRow(const Context& ctx, std::string_view sql, std::vector<Arg> args = {}) const;

  const DB& db() const { return db_; }

 private:
  DB db_;
  Tx* tx_ = nullptr;
};

struct CollectionEntity {
  int64_t ID = 0;
  std::string Name{};
  int64_t AuthorID = 0;
  std::string Description{};
  json::Time CreatedAt{};
  json::Time UpdatedAt{};
};

// A user who sees a collection.
struct UserRestCollectionEntity {
  int64_t ID = 0;
  int64_t UserID = 0;
  int64_t CollectionID = 0;
};

struct FolderEntity {
  int64_t ID = 0;
  int64_t CollectionID = 0;
  std::string ContextPath{};  // the parent's absolute path; "/" at the root
  std::string Name{};
  std::string Description{};
  json::Time CreatedAt{};
  json::Time UpdatedAt{};
};

class RestCollectionRepository {
 public:
  explicit RestCollectionRepository(Statements s) : s_(std::move(s)) {}

  Result<std::optional<CollectionEntity>> FindByID(const Context& ctx, int64_t id) const;
  // Id -> row for the ids that have one; an empty list asks nothing.
  Result<std::map<int64_t, CollectionEntity>> FindByIDs(const Context& ctx, const std::vector<int64_t>& ids) const;
  Result<std::optional<CollectionEntity>> FindByAuthorAndName(const Context& ctx, int64_t author_id,
                                                              const std::string& name) const;
  // Ordered by the lower-cased name.
  Result<std::vector<CollectionEntity>> FindAllByAuthorID(const Context& ctx, int64_t author_id) const;
  // ID 0 inserts and sets ID; otherwise updates every column of the row.
  Status Save(const Context& ctx, CollectionEntity& c) const;
  Status Delete(const Context& ctx, int64_t id) const;

 private:
  Statements s_;
};

class UserRestCollectionRepository {
 public:
  explicit UserRestCollectionRepository(Statements s) : s_(std::move(s)) {}

  Result<std::vector<UserRestCollectionEntity>> FindByUserID(const Context& ctx, int64_t user_id) const;
  // Ordered by link id. An empty list asks nothing.
  Result<std::vector<UserRestCollectionEntity>> FindByCollectionIDs(const Context& ctx,
                                                                    const std::vector<int64_t>& ids) const;
  // Ordered by link id.
  Result<std::vector<UserRestCollectionEntity>> FindByCollectionID(const Context& ctx, int64_t id) const;
  Result<bool> Exists(const Context& ctx, int64_t user_id, int64_t collection_id) const;
  // A pair that exists already is left as it is (no error, ID unchanged).
  Status Save(const Context& ctx, UserRestCollectionEntity& link) const;
  Status DeleteByCollectionID(const Context& ctx, int64_t collection_id) const;
  Status DeleteByUserAndCollection(const Context& ctx, int64_t user_id, int64_t collection_id) const;

 private:
  Statements s_;
};

class RestFoldersRepository {
 public:
  explicit RestFoldersRepository(Statements s) : s_(std::move(s)) {}

  Result<std::optional<FolderEntity>> FindByID(const Context& ctx, int64_t id) const;
  Result<std::optional<FolderEntity>> FindByCollectionContextAndName(const Context& ctx, int64_t collection_id,
                                                                     const std::string& path,
                                                                     const std::string& name) const;
  // The folders directly under `path`, by name.
  Result<std::vector<FolderEntity>> FindAllByCollectionAndContextPath(const Context& ctx, int64_t collection_id,
                                                                      const std::string& path) const;
  // The same for several collections, ordered by collection id, then name.
  // An empty list asks nothing.
  Result<std::vector<FolderEntity>> FindAllByCollectionIDsAndContextPath(const Context& ctx,
                                                                         const std::vector<int64_t>& ids,
                                                                         const std::string& path) const;
  // Every folder of the collection, by path, then name.
  Result<std::vector<FolderEntity>> FindAllByCollectionID(const Context& ctx, int64_t collection_id) const;
  // The folders beneath the absolute path `absolute` (path equal to it or
  // below it), shortest path first, then by name.
  Result<std::vector<FolderEntity>> FindAllByCollectionAndContextPathPrefix(const Context& ctx, int64_t collection_id,
                                                                            const std::string& absolute) const;
  Result<bool> ExistsByCollectionID(const Context& ctx, int64_t collection_id) const;
  // ID 0 inserts and sets ID; otherwise updates every column of the row.
  Status Save(const Context& ctx, FolderEntity& f) const;
  // Replaces the leading `from` of the paths beneath `from` by `to`
  // (exact bytes) and sets their updated time; the number of rows changed.
  Result<int64_t> RewritePathPrefix(const Context& ctx, int64_t collection_id, const std::string& from,
                                    const std::string& to, const json::Time& updated) const;
  // Every folder beneath the absolute path.
  Status DeleteUnderPath(const Context& ctx, int64_t collection_id, const std::string& absolute) const;
  Status Delete(const Context& ctx, int64_t id) const;
  Status DeleteByCollectionID(const Context& ctx, int64_t collection_id) const;

 private:
  Statements s_;
};

// The stored requests of a collection as parts of its tree.
class CollectionRequestsRepository {
 public:
  explicit CollectionRequestsRepository(Statements s) : s_(std::move(s)) {}

  Result<bool> ExistsByCollectionID(const Context& ctx, int64_t collection_id) const;
  // Inserts a new row (its ID 0) and sets its ID; Created and Updated the
  // caller set are kept, zero ones become now. Empty Params and Request are
  // stored as "[]" and "{}".
  Status Insert(const Context& ctx, RequestEntity& r) const;
  // The requests in the folder with the absolute path or beneath it.
  Result<int64_t> CountUnderPath(const Context& ctx, int64_t collection_id, const std::string& absolute) const;
  // As RestFoldersRepository::RewritePathPrefix; requests keep their
  // updated time (their content did not change).
  Result<int64_t> RewritePathPrefix(const Context& ctx, int64_t collection_id, const std::string& from,
                                    const std::string& to) const;
  // The saved responses of those requests, then the requests.
  Status DeleteUnderPath(const Context& ctx, int64_t collection_id, const std::string& absolute) const;
  // The saved responses of the collection's requests, then the requests.
  Status DeleteByCollectionID(const Context& ctx, int64_t collection_id) const;
  // The saved responses of one request, then the request (run it in a
  // transaction to have both or neither).
  Status DeleteWithResponses(const Context& ctx, int64_t request_id) const;
  // Copies of the saved responses of `from` under `to` in one statement
  // (all or none), inserted newest first, keeping path, name, type, both
  // documents and both times; the number copied.
  Result<int64_t> CopyResponses(const Context& ctx, int64_t from, int64_t to) const;
  // A copy of the request `from` named `name`, with `updated` as its
  // updated time and every other column as it is (created included); the
  // copy's id.
  Result<int64_t> InsertCopy(const Context& ctx, int64_t from, const std::string& name,
                             const json::Time& updated) const;
  // The same for the earlier HTTP-only tables.
  Status DeleteLegacyHTTPRequestsByCollectionID(const Context& ctx, int64_t collection_id) const;

 private:
  Statements s_;
};

// The four repositories over one set of statements.
class CollectionTables {
 public:
  explicit CollectionTables(DB db);

  // Runs `body` with the four bound to one new transaction; commits when it
  // succeeds, rolls back when it fails and returns its error. No other
  // statement of the process runs meanwhile, so `body` must not reach the
  // store except through the tables it is given.
  Status Transaction(const Context& ctx, const std::function<Status(const CollectionTables&)>& body) const;

  RestCollectionRepository collections;
  UserRestCollectionRepository links;
  RestFoldersRepository folders;
  CollectionRequestsRepository requests;

 private:
  CollectionTables(DB db, Tx& tx);
  DB db_;
};

}  // namespace zevu::store::repository
