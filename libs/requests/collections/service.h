// Collections and their folder trees.
//
// A collection belongs to its author and is seen by every user linked to
// it; the author is linked when the collection is made, sharing links and
// unlinks other users, sending gives each recipient an empty collection of
// their own with the same name and description. Inside a collection,
// folders form a tree addressed by absolute paths (paths.h) and stored
// requests lie in the folder whose absolute path they carry.
//
// Who may do what:
//   read   the author and every linked user: the listing, a collection's
//          own reading, the content of a folder;
//   write  the author alone: changing, sharing, sending and deleting the
//          collection, and every change of its folder tree (create,
//          describe, duplicate, move, rename, delete).
// A refusal is kErrNotAllowed; a collection that does not exist is
// kErrCollectionNotFound, tested before who is asking. A folder id is
// looked up only among the folders of the collection the operation names
// (kErrFolderNotFound otherwise).
//
// Every change runs in one store transaction: the tree moves, is renamed,
// copied or deleted whole, or not at all. The caller and the users are read
// before the transaction begins; inside it, the collection is looked up
// again, so a collection deleted meanwhile is not written to.
//
//   CollectionsService collections(db, registry, users, favorites, logger);
//   FoldersService folders(collections, db, registry, users, logger);
//   auto c = collections.CreateCollection(ctx, dto);
//   auto f = folders.CreateFolder(ctx, c->id.value(), 0);
//
// Both keep no state between calls: safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/CollectionDto.h"
#include "libs/common/model/gen/Favorite.h"
#include "libs/common/model/gen/FolderDto.h"
#include "libs/common/model/gen/ShareWithUsersDto.h"
#include "libs/common/model/gen/Storable.h"
#include "libs/requests/collections/mappers.h"
#include "libs/store/db.h"
#include "libs/store/repository/collections.h"
#include "libs/store/repository/requests.h"
#include "libs/store/repository/users.h"

namespace zevu::requests::collections {

using store::repository::CollectionEntity;
using store::repository::FolderEntity;

// Who is calling, and every user.
class UserProvider {
 public:
  virtual ~UserProvider() = default;
  // The caller; core::user::kErrUserNotFound when the call has none.
  virtual Result<UserEntity> GetUser(const Context& ctx) const = 0;
  // With an empty search every user, ordered by login.
  virtual Result<std::vector<UserEntity>> GetAllUsers(const Context& ctx, std::string_view search) const = 0;
};

// The caller's favourites.
class FavoriteProvider {
 public:
  virtual ~FavoriteProvider() = default;
  virtual Result<std::vector<api::Favorite>> GetFavorites(const Context& ctx,
                                                          const std::optional<std::string>& broker_type,
                                                          const std::optional<std::string>& favorite_type) const = 0;
};

// The kinds of a collection as its caller sees it.
inline constexpr std::string_view kPersonal = "PERSONAL";  // the caller's, shared with nobody
inline constexpr std::string_view kManaged = "MANAGED";    // the caller's, shared
inline constexpr std::string_view kCommon = "COMMON";      // another user's

// The lists of tree entries the interface shows: a folder's subfolders by
// name, then its stored requests by name (internal ones only when asked).
class ContentLists {
 public:
  ContentLists(store::DB db, std::shared_ptr<const Registry> registry, std::shared_ptr<const UserProvider> users,
               log::Logger logger);

  // A folder as a tree entry (its content the folder's FolderDto).
  static Result<api::Storable> FolderStorable(const FolderEntity& folder);

  // The content at `path` of one collection.
  Result<std::vector<api::Storable>> List(const Context& ctx, int64_t collection_id, const std::string& path,
                                          bool show_internal) const;
  // The root content of each collection, from its root folders and root
  // requests read already; `users` by id (read here when null). Saved
  // responses are counted in one query for all the requests.
  Result<std::map<int64_t, std::vector<api::Storable>>> RootLists(
      const Context& ctx, const std::vector<int64_t>& collection_ids,
      const std::map<int64_t, std::vector<FolderEntity>>& folders,
      const std::map<int64_t, std::vector<RequestEntity>>& requests, bool show_internal,
      const std::map<int64_t, UserEntity>* users) const;
  // The same, reading the root folders and requests of the collections.
  Result<std::map<int64_t, std::vector<api::Storable>>> RootListsForCollections(const Context& ctx,
                                                                                std::vector<int64_t> collection_ids,
                                                                                bool show_internal) const;

 private:
  store::repository::RestFoldersRepository folders_;
  store::repository::RequestRepository requests_;
  store::repository::ResponseRepository responses_;
  std::shared_ptr<const Registry> registry_;
  std::shared_ptr<const UserProvider> users_;
  log::Logger logger_;
};

class CollectionsService {
 public:
  // `favorites` may be null (then no collection is a favourite).
  CollectionsService(store::DB db, std::shared_ptr<const Registry> registry, std::shared_ptr<const UserProvider> users,
                     std::shared_ptr<const FavoriteProvider> favorites, log::Logger logger);

  // The collection, for the author or a linked user.
  Result<CollectionEntity> EnsureCollectionReadAccess(const Context& ctx, int64_t id) const;
  // The collection, for its author alone.
  Result<CollectionEntity> EnsureCollectionWriteAccess(const Context& ctx, int64_t id) const;

  Result<api::CollectionDto> GetCollection(const Context& ctx, int64_t id) const;
  // The root folders, by name.
  Result<std::vector<FolderEntity>> GetRootFolders(const Context& ctx, int64_t id) const;

  struct Listing {
    std::vector<api::CollectionDto> collections;            // without content
    std::map<int64_t, std::vector<api::Storable>> content;  // root content by collection id
  };
  // The collections the caller sees: favourites first, then by name
  // (lower-cased); `kind` one of kPersonal, kManaged, kCommon, or none.
  Result<Listing> GetCollections(const Context& ctx, bool only_favorites, const std::optional<std::string>& kind) const;
  // kErrCollectionNameRequired for a blank name.
  Result<api::CollectionDto> CreateCollection(const Context& ctx, const api::CollectionDto& dto) const;
  // kErrCollectionIDRequired without an id; a name or description the body
  // lacks stays.
  Result<api::CollectionDto> UpdateCollection(const Context& ctx, const api::CollectionDto& dto) const;
  // The share list becomes exactly the users `share` names (by id and
  // login together); the author's own link stays.
  Result<api::CollectionDto> ShareCollection(const Context& ctx, int64_t id, const api::ShareWithUsersDto& share) const;
  // An empty collection of the same name and description for each user
  // `share` names; the collection sent is answered, unchanged.
  Result<api::CollectionDto> SendCollection(const Context& ctx, int64_t id, const api::ShareWithUsersDto& share) const;
  // Without force, kErrCollectionHasBindings while it has folders or
  // requests and kErrCollectionIsShared while another user is linked. The
  // deleted collection's name.
  Result<std::string> DeleteCollection(const Context& ctx, int64_t id, bool force) const;

  const store::repository::CollectionTables& tables() const { return tables_; }
  const UserProvider& users() const { return *users_; }

 private:
  Status CheckAccess(const Context& ctx, const CollectionEntity& c, bool admit_linked) const;
  // The DTO of `row`; what is not given is read.
  Result<api::CollectionDto> BuildDTO(const Context& ctx, const CollectionEntity& row,
                                      const std::vector<int64_t>* favorites, const std::vector<UserEntity>* all_users,
                                      const UserEntity* caller,
                                      const std::vector<store::repository::UserRestCollectionEntity>* links,
                                      const bool* empty) const;
  Result<bool> RootHasVisibleContent(const Context& ctx, int64_t id) const;
  // The users of `all` (but the author) that `share` names.
  static std::vector<UserEntity> Targets(const std::vector<UserEntity>& all, int64_t author_id,
                                         const api::ShareWithUsersDto& share);

  store::repository::CollectionTables tables_;
  store::repository::RequestRepository requests_;
  ContentLists content_;
  std::shared_ptr<const UserProvider> users_;
  std::shared_ptr<const FavoriteProvider> favorites_;
  log::Logger logger_;
};

// The FolderDto of a row: path only when the folder is not at the root.
api::FolderDto ToFolderDto(const FolderEntity& folder);

class FoldersService {
 public:
  FoldersService(const CollectionsService& collections, store::DB db, std::shared_ptr<const Registry> registry,
                 std::shared_ptr<const UserProvider> users, log::Logger logger);

  // A new folder "New Folder" (made unique) under the folder `parent_id`
  // (0: the root).
  Result<api::FolderDto> CreateFolder(const Context& ctx, int64_t collection_id, int64_t parent_id) const;
  // Under the folder at the absolute path `path`.
  Result<api::FolderDto> CreateFolderAt(const Context& ctx, int64_t collection_id, const std::string& path) const;
  // The description cut to 250 bytes on a character boundary.
  Result<api::FolderDto> AddFolderDescription(const Context& ctx, int64_t collection_id, int64_t folder_id,
                                              std::string_view description) const;
  // A copy of the folder and its subfolders (no requests) beside it, named
  // unique among its siblings.
  Result<api::FolderDto> DuplicateFolder(const Context& ctx, int64_t collection_id, int64_t folder_id) const;
  // Into the folder `target_parent_id` (0: the root), renamed unique there;
  // everything beneath it follows. kErrInvalidPath for a move into itself
  // or beneath itself.
  Result<api::FolderDto> MoveFolder(const Context& ctx, int64_t collection_id, int64_t folder_id,
                                    int64_t target_parent_id) const;
  // The name is checked (NormalizeFolderName) before anything else and
  // stored trimmed; kErrDuplicatedFolderName when a sibling has it.
  Result<api::FolderDto> RenameFolder(const Context& ctx, int64_t collection_id, int64_t folder_id,
                                      std::string_view name) const;
  // Without force, kErrFolderHasBindings (with the counts) when anything
  // lies beneath it; with force, its subfolders, the requests beneath it
  // and their saved responses go too.
  Status DeleteFolder(const Context& ctx, int64_t collection_id, int64_t folder_id, bool force) const;

  // The content of the folder `folder_id` (0: the root).
  Result<std::vector<api::Storable>> GetContentByFolderID(const Context& ctx, int64_t collection_id, int64_t folder_id,
                                                          bool show_internal) const;
  // The content at an absolute path.
  Result<std::vector<api::Storable>> GetContent(const Context& ctx, int64_t collection_id, const std::string& path,
                                                bool show_internal) const;
  // The folder at an absolute path; none for the root ("" or "/").
  Result<std::optional<FolderEntity>> GetFolderByAbsolutePath(const Context& ctx, int64_t collection_id,
                                                              const std::string& path) const;

  // Inside a transaction of the collection's tables: a folder named `name`
  // (checked by NormalizeFolderName, then made unique) at `path`, which the
  // caller has checked.
  static Result<api::FolderDto> CreateFolderWithName(const Context& ctx, const store::repository::CollectionTables& t,
                                                     int64_t collection_id, const std::string& path,
                                                     std::string_view name, std::string_view description);
  // kErrInvalidPath unless `path` is "/" or the absolute path of a folder
  // of the collection.
  static Status ValidatePath(const Context& ctx, const store::repository::CollectionTables& t, int64_t collection_id,
                             const std::string& path);

 private:
  // Runs `body` in one transaction after write access, with the collection
  // looked up again inside it.
  Status Change(const Context& ctx, int64_t collection_id,
                const std::function<Status(const store::repository::CollectionTables&)>& body) const;

  const CollectionsService& collections_;
  ContentLists content_;
  log::Logger logger_;
};

}  // namespace zevu::requests::collections
