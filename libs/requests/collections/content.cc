// The folder content lists (ContentLists) and the FolderDto of a row.
#include <set>
#include <utility>

#include "libs/common/json/codec.h"
#include "libs/requests/collections/service.h"

namespace zevu::requests::collections {

// Builds the outward form of a folder row. The type is fixed to FOLDER, which tells it from a
// request in a mixed content list.
api::FolderDto ToFolderDto(const FolderEntity& folder) {
  api::FolderDto dto;
  dto.id = folder.ID;
  dto.name = folder.Name;
  dto.description = folder.Description;
  dto.created = folder.CreatedAt;
  dto.updated = folder.UpdatedAt;
  dto.collection = folder.CollectionID;
  dto.type = api::StorableType(std::string("FOLDER"));
  // A folder lying in the root gets no path at all; one inside "/A" gets the path "/A".
  if (folder.ContextPath != "/") dto.path = folder.ContextPath;
  return dto;
}

ContentLists::ContentLists(store::DB db, std::shared_ptr<const Registry> registry,
                           std::shared_ptr<const UserProvider> users, log::Logger logger)
    : folders_(store::repository::Statements(db)),
      requests_(db),
      responses_(db),
      registry_(std::move(registry)),
      users_(std::move(users)),
      logger_(std::move(logger)) {}

// A failure here goes back to the caller and ends the whole listing, unlike a request that cannot
// be shown, which RootLists skips.
Result<api::Storable> ContentLists::FolderStorable(const FolderEntity& folder) {
  api::Storable s;
  ZEVU_RETURN_IF_ERROR(s.FromFolderDto(ToFolderDto(folder)));
  return s;
}

namespace {

// On a repeated id the first user stays, because emplace does not overwrite.
std::map<int64_t, UserEntity> ByID(const std::vector<UserEntity>& users) {
  std::map<int64_t, UserEntity> out;
  for (const auto& u : users) out.emplace(u.ID, u);
  return out;
}

}  // namespace

// Lists one folder by treating it as a single collection: the rows found at path go to RootLists
// under collection_id, which adds counts and authors as for a root.
Result<std::vector<api::Storable>> ContentLists::List(const Context& ctx, int64_t collection_id,
                                                      const std::string& path, bool show_internal) const {
  ZEVU_ASSIGN_OR_RETURN(auto folders, folders_.FindAllByCollectionAndContextPath(ctx, collection_id, path));
  ZEVU_ASSIGN_OR_RETURN(auto requests, requests_.FindAllByCollectionIDAndPath(ctx, collection_id, path));
  std::map<int64_t, std::vector<FolderEntity>> f{{collection_id, std::move(folders)}};
  std::map<int64_t, std::vector<RequestEntity>> r{{collection_id, std::move(requests)}};
  ZEVU_ASSIGN_OR_RETURN(auto lists, RootLists(ctx, {collection_id}, f, r, show_internal, nullptr));
  // The key is sure to exist, since RootLists fills an entry for each id it is given, even with no
  // rows.
  return std::move(lists[collection_id]);
}

// Works on rows the caller has already read, folders first and then requests, each in the order
// given. A null users makes it read the users itself; a caller that has them passes the map and
// spares that query.
Result<std::map<int64_t, std::vector<api::Storable>>> ContentLists::RootLists(
    const Context& ctx, const std::vector<int64_t>& collection_ids,
    const std::map<int64_t, std::vector<FolderEntity>>& folders,
    const std::map<int64_t, std::vector<RequestEntity>>& requests, bool show_internal,
    const std::map<int64_t, UserEntity>* users) const {
  // Used both for collecting ids and for building the lists, so the counts cover the same requests
  // that are listed.
  auto visible = [&](const RequestEntity& r) { return show_internal || !r.Internal; };
  // The saved responses of every listed request, in one query.
  std::vector<int64_t> request_ids;
  std::set<int64_t> seen;
  for (int64_t id : collection_ids) {
    // A repeated id would put its requests into the query twice: {4, 4} adds those of collection 4
    // once.
    if (!seen.insert(id).second) continue;
    if (auto it = requests.find(id); it != requests.end()) {
      for (const auto& r : it->second) {
        if (visible(r)) request_ids.push_back(r.ID);
      }
    }
  }
  ResponseCounts counts;
  // With nothing visible no query is made and the counts stay empty.
  if (!request_ids.empty()) {
    ZEVU_ASSIGN_OR_RETURN(counts, responses_.CountByRequestIDs(ctx, request_ids));
  }
  // Declared outside the block because users is pointed at it and read until the end of the
  // method.
  std::map<int64_t, UserEntity> read_users;
  if (users == nullptr && !request_ids.empty()) {
    // Without the users a request is listed without its author.
    if (auto all = users_->GetAllUsers(ctx, "")) {
      read_users = ByID(*all);
    } else {
      logger_.Warn("failed to read users for the folder content", {log::Err(all.error())});
    }
    // Set even after a failed read: the map is then empty, each lookup misses and the requests go
    // out without an author.
    users = &read_users;
  }

  std::map<int64_t, std::vector<api::Storable>> out;
  // A repeated id is simply built again from the same rows and overwrites its equal.
  for (int64_t id : collection_ids) {
    std::vector<api::Storable> list;
    if (auto it = folders.find(id); it != folders.end()) {
      for (const auto& folder : it->second) {
        ZEVU_ASSIGN_OR_RETURN(api::Storable s, FolderStorable(folder));
        list.push_back(std::move(s));
      }
    }
    if (auto it = requests.find(id); it != requests.end()) {
      for (const auto& r : it->second) {
        if (!visible(r)) continue;
        const UserEntity* author = nullptr;
        if (users != nullptr) {
          if (auto u = users->find(r.AuthorID); u != users->end()) author = &u->second;
        }
        // A stored request that cannot be shown is left out of its list.
        auto s = registry_->ToStorable(r, author, &counts);
        if (!s) {
          logger_.Warn("stored request left out of the folder content",
                       {log::F("requestId", r.ID), log::Err(s.error())});
          continue;
        }
        list.push_back(std::move(*s));
      }
    }
    // Stored even when empty, so callers find an entry for each id they asked for.
    out[id] = std::move(list);
  }
  return out;
}

// Reads the roots of many collections with one query for folders and one for requests, then groups
// the rows by collection for RootLists.
Result<std::map<int64_t, std::vector<api::Storable>>> ContentLists::RootListsForCollections(
    const Context& ctx, std::vector<int64_t> collection_ids, bool show_internal) const {
  std::vector<int64_t> ids;
  std::set<int64_t> seen;
  for (int64_t id : collection_ids) {
    if (seen.insert(id).second) ids.push_back(id);
  }
  // Returns before the queries, which would otherwise be given an empty id list.
  if (ids.empty()) return std::map<int64_t, std::vector<api::Storable>>{};
  ZEVU_ASSIGN_OR_RETURN(auto folders, folders_.FindAllByCollectionIDsAndContextPath(ctx, ids, "/"));
  ZEVU_ASSIGN_OR_RETURN(auto requests, requests_.FindAllByCollectionIDsAndPath(ctx, ids, "/"));
  std::map<int64_t, std::vector<FolderEntity>> f;
  // Appending keeps the order of the query within each collection.
  for (auto& x : folders) f[x.CollectionID].push_back(std::move(x));
  std::map<int64_t, std::vector<RequestEntity>> r;
  for (auto& x : requests) r[x.CollectionID].push_back(std::move(x));
  return RootLists(ctx, ids, f, r, show_internal, nullptr);
}

}  // namespace zevu::requests::collections
