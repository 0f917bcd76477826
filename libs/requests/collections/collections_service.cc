// CollectionsService: the access rules, the listing, and the collection
// operations.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "libs/requests/collections/errors.h"
#include "libs/requests/collections/mappers.h"
#include "libs/requests/collections/paths.h"
#include "libs/requests/collections/service.h"

namespace zevu::requests::collections {
namespace {

using store::repository::CollectionTables;
using store::repository::UserRestCollectionEntity;

// The root locale keeps the result the same whatever locale the process runs in; under Turkish
// rules, for one, "I" would not become "i". GetCollections uses it for its sort key.
std::string Lower(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// The collection a favourite names: its resourcePath as a decimal id above 0.
std::optional<int64_t> CollectionIDFromFavorite(const api::Favorite& f) {
  if (!f.resourcePath || f.resourcePath->empty()) return std::nullopt;
  const std::string& p = *f.resourcePath;
  int64_t id = 0;
  auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), id);
  // The id must fill the whole path: "42" gives 42, while "42/7", " 42", "0", "-3" and a number
  // beyond 64 bits give nothing.
  if (ec != std::errc() || end != p.data() + p.size() || id <= 0) return std::nullopt;
  return id;
}

api::ShortUserDto Short(const UserEntity& u) {
  api::ShortUserDto dto;
  dto.id = u.ID;
  dto.login = u.Login;
  return dto;
}

// The pointer leads into `users`, so it holds only while that vector lives and is not changed.
// Null means no user has the id.
const UserEntity* FindUser(const std::vector<UserEntity>& users, int64_t id) {
  for (const auto& u : users) {
    if (u.ID == id) return &u;
  }
  return nullptr;
}

// The linked users that exist, the author aside.
std::vector<api::ShortUserDto> LinkedUsers(const std::vector<UserRestCollectionEntity>& links, int64_t author_id,
                                           const std::vector<UserEntity>& all) {
  std::vector<api::ShortUserDto> out;
  for (const auto& l : links) {
    // CreateCollection links the author too; counted here, that link would make every new
    // collection look shared.
    if (l.UserID == author_id) continue;
    if (const UserEntity* u = FindUser(all, l.UserID)) out.push_back(Short(*u));
  }
  return out;
}

// A request of the given content with a parameter of a kind the parameter
// service does not know is refused, as where requests are stored one by one.
Status KnownParamTypes(const std::optional<std::vector<api::Storable>>& content) {
  if (!content) return {};
  for (std::size_t i = 0; i < content->size(); ++i) {
    Result<api::RequestDto> request = (*content)[i].AsRequestDto();
    if (!request) continue;  // a folder or a saved response
    // The first bad request ends the check, and the error names its place, such as
    // "content[2].params" for the third item.
    if (auto bad = UnknownParamType(*request, "content[" + std::to_string(i) + "].params")) {
      return Fail(ValidationError(bad->message, bad->field));
    }
  }
  return {};
}

// Turns a missing row into the not-found error. The tables are a parameter so that the same lookup
// also works on those of an open transaction.
Result<CollectionEntity> Existing(const Context& ctx, const CollectionTables& t, int64_t id) {
  ZEVU_ASSIGN_OR_RETURN(auto row, t.collections.FindByID(ctx, id));
  if (!row) return Fail(kErrCollectionNotFound);
  return std::move(*row);
}

}  // namespace

// Members are initialised in the order the class declares them, not in the order written here.
// content_ copies `users` and `logger`, so it has to be declared before users_ and logger_, which
// move them away.
CollectionsService::CollectionsService(store::DB db, std::shared_ptr<const Registry> registry,
                                       std::shared_ptr<const UserProvider> users,
                                       std::shared_ptr<const FavoriteProvider> favorites, log::Logger logger)
    : tables_(db),
      requests_(db),
      content_(db, std::move(registry), users, logger),
      users_(std::move(users)),
      favorites_(std::move(favorites)),
      logger_(std::move(logger)) {}

// The author always passes; a linked user passes only with `admit_linked`. The link is looked up
// for the author as well, so a failure of that read refuses everybody.
Status CollectionsService::CheckAccess(const Context& ctx, const CollectionEntity& c, bool admit_linked) const {
  ZEVU_ASSIGN_OR_RETURN(UserEntity caller, users_->GetUser(ctx));
  ZEVU_ASSIGN_OR_RETURN(bool linked, tables_.links.Exists(ctx, caller.ID, c.ID));
  if (caller.ID == c.AuthorID || (admit_linked && linked)) return {};
  return Fail(kErrNotAllowed);
}

// Reading is open to the author and the linked users. The row is looked up first, so an unknown id
// gives not found rather than not allowed.
Result<CollectionEntity> CollectionsService::EnsureCollectionReadAccess(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(CollectionEntity c, Existing(ctx, tables_, id));
  ZEVU_RETURN_IF_ERROR(CheckAccess(ctx, c, true));
  return c;
}

// Writing is for the author alone: a link to the collection gives no right to change, share, send
// or delete it.
Result<CollectionEntity> CollectionsService::EnsureCollectionWriteAccess(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(CollectionEntity c, Existing(ctx, tables_, id));
  ZEVU_RETURN_IF_ERROR(CheckAccess(ctx, c, false));
  return c;
}

Result<api::CollectionDto> CollectionsService::GetCollection(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(CollectionEntity c, EnsureCollectionReadAccess(ctx, id));
  // With nothing loaded beforehand, BuildDTO reads the users, the links and the root content
  // itself. As no favourites are passed, `favorite` is false in this reply even for a collection
  // the caller has marked.
  return BuildDTO(ctx, c, nullptr, nullptr, nullptr, nullptr, nullptr);
}

Result<std::vector<FolderEntity>> CollectionsService::GetRootFolders(const Context& ctx, int64_t id) const {
  ZEVU_RETURN_IF_ERROR(EnsureCollectionReadAccess(ctx, id));
  return tables_.folders.FindAllByCollectionAndContextPath(ctx, id, "/");
}

// Checks no access, so callers must have settled that. One folder at the root is enough, even an
// empty one, and spares the read of the requests; internal requests do not count as content.
Result<bool> CollectionsService::RootHasVisibleContent(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto folders, tables_.folders.FindAllByCollectionAndContextPath(ctx, id, "/"));
  if (!folders.empty()) return true;
  ZEVU_ASSIGN_OR_RETURN(auto requests, requests_.FindAllByCollectionIDAndPath(ctx, id, "/"));
  return std::any_of(requests.begin(), requests.end(), [](const RequestEntity& r) { return !r.Internal; });
}

// Each pointer is something the caller may have loaded already. Null users, links or `empty` are
// read here; null favourites make `favorite` false, and a null caller only takes away the second
// source for the author. GetCollections passes everything, which spares it a round of reads for
// each collection.
Result<api::CollectionDto> CollectionsService::BuildDTO(const Context& ctx, const CollectionEntity& row,
                                                        const std::vector<int64_t>* favorites,
                                                        const std::vector<UserEntity>* all_users,
                                                        const UserEntity* caller,
                                                        const std::vector<UserRestCollectionEntity>* links,
                                                        const bool* empty) const {
  // Declared outside the branch because `all_users` may point to it until the end of the method;
  // `read_links` below is placed likewise.
  std::vector<UserEntity> read_users;
  if (all_users == nullptr) {
    ZEVU_ASSIGN_OR_RETURN(read_users, users_->GetAllUsers(ctx, ""));
    all_users = &read_users;
  }
  api::CollectionDto dto;
  if (const UserEntity* author = FindUser(*all_users, row.AuthorID)) {
    dto.author = Short(*author);
  } else if (caller != nullptr && caller->ID == row.AuthorID) {
    // The caller stands in for an author missing from the user list. If neither matches, the
    // author is an empty object rather than an error.
    dto.author = Short(*caller);
  } else {
    dto.author = api::ShortUserDto{};
  }
  std::vector<UserRestCollectionEntity> read_links;
  if (links == nullptr) {
    ZEVU_ASSIGN_OR_RETURN(read_links, tables_.links.FindByCollectionID(ctx, row.ID));
    links = &read_links;
  }
  dto.users = LinkedUsers(*links, row.AuthorID, *all_users);
  dto.favorite = favorites != nullptr && std::find(favorites->begin(), favorites->end(), row.ID) != favorites->end();
  // Follows from the list just built, so a link to the author or to a user who no longer exists
  // does not make a collection shared.
  dto.shared = !dto.users->empty();
  if (empty != nullptr) {
    dto.empty = *empty;
  } else if (auto has = RootHasVisibleContent(ctx, row.ID)) {
    dto.empty = !*has;
  } else {
    // A failed check does not fail the whole DTO: the collection is reported as empty and the
    // cause goes to the log.
    logger_.Debug("root content visibility check failed", {log::F("collectionId", row.ID), log::Err(has.error())});
    dto.empty = true;
  }
  dto.id = row.ID;
  dto.name = row.Name;
  dto.description = row.Description;
  dto.created = row.CreatedAt;
  dto.updated = row.UpdatedAt;
  return dto;
}

// Reads the links, folders and requests of all candidates in one go, then filters, builds and
// sorts in memory. Every collection considered is either linked to the caller or written by them,
// which is why no access check is made for each one.
Result<CollectionsService::Listing> CollectionsService::GetCollections(const Context& ctx, bool only_favorites,
                                                                       const std::optional<std::string>& kind) const {
  ZEVU_ASSIGN_OR_RETURN(UserEntity caller, users_->GetUser(ctx));
  ZEVU_ASSIGN_OR_RETURN(std::vector<UserEntity> all_users, users_->GetAllUsers(ctx, ""));
  ZEVU_ASSIGN_OR_RETURN(auto my_links, tables_.links.FindByUserID(ctx, caller.ID));

  std::vector<int64_t> favorites;
  // Favourites are optional: without a provider, or when it fails, the listing goes on with none
  // marked. With `only_favorites` set the result is then empty.
  if (favorites_) {
    if (auto list = favorites_->GetFavorites(ctx, std::nullopt, std::string("COLLECTION"))) {
      for (const auto& f : *list) {
        if (auto id = CollectionIDFromFavorite(f)) favorites.push_back(*id);
      }
    } else {
      logger_.Warn("failed to load collection favorites", {log::Err(list.error())});
    }
  }

  // Candidates: the linked collections in link order, then the caller's own.
  std::vector<int64_t> linked_ids;
  for (const auto& l : my_links) linked_ids.push_back(l.CollectionID);
  ZEVU_ASSIGN_OR_RETURN(auto linked_rows, tables_.collections.FindByIDs(ctx, linked_ids));
  std::vector<CollectionEntity> candidates;
  // The author's collections usually turn up twice, by link and by authorship, and this set lets
  // each in once. Links to 7 and 3 with own collections 3 and 9 give 7, 3, 9.
  std::set<int64_t> taken;
  for (int64_t id : linked_ids) {
    auto it = linked_rows.find(id);
    // A link whose collection no longer has a row is passed over.
    if (it == linked_rows.end() || !taken.insert(id).second) continue;
    candidates.push_back(it->second);
  }
  // Also brings in collections of the caller's that have no link to them.
  ZEVU_ASSIGN_OR_RETURN(auto own, tables_.collections.FindAllByAuthorID(ctx, caller.ID));
  for (auto& c : own) {
    if (taken.insert(c.ID).second) candidates.push_back(std::move(c));
  }

  std::map<int64_t, std::vector<UserRestCollectionEntity>> links_by;
  std::map<int64_t, std::vector<FolderEntity>> folders_by;
  std::map<int64_t, std::vector<RequestEntity>> requests_by;
  // Without candidates the three reads are left out and the maps stay empty, which the code below
  // takes as it is.
  if (!candidates.empty()) {
    std::vector<int64_t> ids;
    for (const auto& c : candidates) ids.push_back(c.ID);
    ZEVU_ASSIGN_OR_RETURN(auto links, tables_.links.FindByCollectionIDs(ctx, ids));
    for (auto& l : links) links_by[l.CollectionID].push_back(l);
    ZEVU_ASSIGN_OR_RETURN(auto folders, tables_.folders.FindAllByCollectionIDsAndContextPath(ctx, ids, "/"));
    for (auto& f : folders) folders_by[f.CollectionID].push_back(std::move(f));
    ZEVU_ASSIGN_OR_RETURN(auto requests, requests_.FindAllByCollectionIDsAndPath(ctx, ids, "/"));
    for (auto& r : requests) requests_by[r.CollectionID].push_back(std::move(r));
  }

  // Keeps the lower-cased name beside the DTO, so it is worked out once per collection and not at
  // each comparison.
  struct Listed {
    api::CollectionDto dto;
    bool favorite;
    std::string key;
  };
  std::vector<Listed> listed;
  static const std::vector<UserRestCollectionEntity> kNoLinks;
  for (const auto& c : candidates) {
    auto li = links_by.find(c.ID);
    const auto& links = li != links_by.end() ? li->second : kNoLinks;
    const bool favorite = std::find(favorites.begin(), favorites.end(), c.ID) != favorites.end();
    if (only_favorites && !favorite) continue;
    if (kind) {
      // Another author's collection is kCommon. The caller's own is kManaged when at least one
      // other existing user is linked to it, otherwise kPersonal. A `kind` that equals none of the
      // three leaves the list empty.
      std::string_view k = caller.ID != c.AuthorID                              ? kCommon
                           : !LinkedUsers(links, c.AuthorID, all_users).empty() ? kManaged
                                                                                : kPersonal;
      if (k != *kind) continue;
    }
    // The same rule as in RootHasVisibleContent, applied to the rows already loaded; a change to
    // one has to be made in the other, or a collection's `empty` would differ between the listing
    // and GetCollection.
    bool empty = true;
    if (auto fi = folders_by.find(c.ID); fi != folders_by.end() && !fi->second.empty()) empty = false;
    if (auto ri = requests_by.find(c.ID); ri != requests_by.end()) {
      for (const auto& r : ri->second) {
        if (!r.Internal) empty = false;
      }
    }
    // The last argument is the value just worked out, so BuildDTO does not query the root content
    // again.
    auto dto = BuildDTO(ctx, c, &favorites, &all_users, &caller, &links, &empty);
    if (!dto) {
      logger_.Warn("skip collection in list: dto build failed", {log::F("collectionId", c.ID), log::Err(dto.error())});
      continue;
    }
    listed.push_back({std::move(*dto), favorite, Lower(c.Name)});
  }
  // Favourites come first, then names without regard to case, compared byte by byte. With "beta" a
  // favourite and "Alpha" and "alpha" not, the order is beta, Alpha, alpha; the two equal keys
  // keep their candidate order because the sort is stable.
  std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    if (a.favorite != b.favorite) return a.favorite;
    return a.key < b.key;
  });

  Listing out;
  std::vector<int64_t> ids;
  for (auto& l : listed) {
    // The id is copied before the DTO is moved out in the next step. The ids thus have the order
    // of the sorted list.
    ids.push_back(*l.dto.id);
    out.collections.push_back(std::move(l.dto));
  }
  std::map<int64_t, UserEntity> users_by;
  for (const auto& u : all_users) users_by.emplace(u.ID, u);
  // The two maps still hold the rows of collections the filters dropped; `ids` names only the
  // listed ones.
  ZEVU_ASSIGN_OR_RETURN(out.content, content_.RootLists(ctx, ids, folders_by, requests_by, false, &users_by));
  return out;
}

Result<api::CollectionDto> CollectionsService::CreateCollection(const Context& ctx,
                                                                const api::CollectionDto& dto) const {
  ZEVU_ASSIGN_OR_RETURN(UserEntity caller, users_->GetUser(ctx));
  // A missing name and one of blanks alone both end up empty and are refused, before anything is
  // written.
  std::string name(TrimBlanks(dto.name.value_or("")));
  if (name.empty()) return Fail(kErrCollectionNameRequired);
  // The content is only checked by this method, not stored.
  ZEVU_RETURN_IF_ERROR(KnownParamTypes(dto.content));
  const json::Time now = json::Time::Now();
  CollectionEntity row{.Name = name,
                       .AuthorID = caller.ID,
                       .Description = CutDescription(dto.description.value_or("")),
                       .CreatedAt = now,
                       .UpdatedAt = now};
  // The collection and its author's link land together: a collection
  // without the link would be missing from its author's listing.
  ZEVU_RETURN_IF_ERROR(tables_.Transaction(ctx, [&](const CollectionTables& t) -> Status {
    // The row has to be saved before the link is made: it is built without an id, and the link
    // takes row.ID.
    ZEVU_RETURN_IF_ERROR(t.collections.Save(ctx, row));
    UserRestCollectionEntity link{.UserID = caller.ID, .CollectionID = row.ID};
    return t.links.Save(ctx, link);
  }));
  // Passing the caller, who is the author here, lets the DTO name them even if the user list lacks
  // them.
  return BuildDTO(ctx, row, nullptr, nullptr, &caller, nullptr, nullptr);
}

Result<api::CollectionDto> CollectionsService::UpdateCollection(const Context& ctx,
                                                                const api::CollectionDto& dto) const {
  if (!dto.id) return Fail(kErrCollectionIDRequired);
  ZEVU_ASSIGN_OR_RETURN(CollectionEntity row, EnsureCollectionWriteAccess(ctx, *dto.id));
  // An absent name or description leaves the stored value alone. A name that is present but blank
  // is an error, not a request to keep the old one.
  if (dto.name) {
    std::string name(TrimBlanks(*dto.name));
    if (name.empty()) return Fail(kErrCollectionNameRequired);
    row.Name = std::move(name);
  }
  if (dto.description) row.Description = CutDescription(*dto.description);
  ZEVU_RETURN_IF_ERROR(KnownParamTypes(dto.content));
  row.UpdatedAt = json::Time::Now();
  ZEVU_RETURN_IF_ERROR(tables_.Transaction(ctx, [&](const CollectionTables& t) -> Status {
    // The collection may be deleted between the access check and this point. Looking it up again
    // inside the transaction ends that case in not found, before the save.
    ZEVU_RETURN_IF_ERROR(Existing(ctx, t, row.ID));
    return t.collections.Save(ctx, row);
  }));
  ZEVU_ASSIGN_OR_RETURN(UserEntity caller, users_->GetUser(ctx));
  return BuildDTO(ctx, row, nullptr, nullptr, &caller, nullptr, nullptr);
}

// Picks users from `all`, so someone named twice in the request is still returned once. Id and
// login must both match: id 5 with the login of another user selects nobody, and such an entry is
// dropped without an error. The author is never a target, and a request without a user list gives
// none.
std::vector<UserEntity> CollectionsService::Targets(const std::vector<UserEntity>& all, int64_t author_id,
                                                    const api::ShareWithUsersDto& share) {
  std::vector<UserEntity> out;
  if (!share.userDtos) return out;
  for (const auto& u : all) {
    if (u.ID == author_id) continue;
    bool named = std::any_of(share.userDtos->begin(), share.userDtos->end(), [&](const api::ShortUserDto& d) {
      return d.id && d.login && *d.id == u.ID && *d.login == u.Login;
    });
    if (named) out.push_back(u);
  }
  return out;
}

// The request is the full list of those who shall have access, not an addition to it. With links
// to author 1 and users 2 and 3, and targets 3 and 4, user 4 is added, 2 is removed, and 1 and 3
// stay. An empty target list therefore ends all sharing.
Result<api::CollectionDto> CollectionsService::ShareCollection(const Context& ctx, int64_t id,
                                                               const api::ShareWithUsersDto& share) const {
  ZEVU_ASSIGN_OR_RETURN(CollectionEntity row, EnsureCollectionWriteAccess(ctx, id));
  ZEVU_ASSIGN_OR_RETURN(std::vector<UserEntity> all, users_->GetAllUsers(ctx, ""));
  const std::vector<UserEntity> targets = Targets(all, row.AuthorID, share);
  ZEVU_RETURN_IF_ERROR(tables_.Transaction(ctx, [&](const CollectionTables& t) -> Status {
    ZEVU_RETURN_IF_ERROR(Existing(ctx, t, id));
    ZEVU_ASSIGN_OR_RETURN(auto links, t.links.FindByCollectionID(ctx, id));
    std::set<int64_t> linked, wanted;
    for (const auto& l : links) linked.insert(l.UserID);
    for (const auto& u : targets) {
      wanted.insert(u.ID);
      // Users already linked are left as they are, so repeating the same request changes nothing.
      if (linked.contains(u.ID)) continue;
      UserRestCollectionEntity link{.UserID = u.ID, .CollectionID = id};
      ZEVU_RETURN_IF_ERROR(t.links.Save(ctx, link));
    }
    for (const auto& l : links) {
      // The author can never be in `wanted`, as Targets leaves them out; without this test each
      // sharing would delete the author's own link.
      if (l.UserID == row.AuthorID || wanted.contains(l.UserID)) continue;
      ZEVU_RETURN_IF_ERROR(t.links.DeleteByUserAndCollection(ctx, l.UserID, id));
    }
    return Status{};
  }));
  // The links are left null so that they are read again after the transaction and the reply shows
  // the new sharing.
  return BuildDTO(ctx, row, nullptr, &all, nullptr, nullptr, nullptr);
}

// Unlike sharing, sending gives each target a collection of their own, with the target as author
// and no tie to the original. Only name and description are copied, not folders or requests.
// Sending again after a success makes further copies.
Result<api::CollectionDto> CollectionsService::SendCollection(const Context& ctx, int64_t id,
                                                              const api::ShareWithUsersDto& share) const {
  ZEVU_ASSIGN_OR_RETURN(CollectionEntity row, EnsureCollectionWriteAccess(ctx, id));
  ZEVU_ASSIGN_OR_RETURN(std::vector<UserEntity> all, users_->GetAllUsers(ctx, ""));
  const std::vector<UserEntity> targets = Targets(all, row.AuthorID, share);
  // Every copy or none: a send that fails part-way can be sent again
  // without giving anybody a second copy.
  ZEVU_RETURN_IF_ERROR(tables_.Transaction(ctx, [&](const CollectionTables& t) -> Status {
    ZEVU_RETURN_IF_ERROR(Existing(ctx, t, id));
    for (const auto& u : targets) {
      const json::Time now = json::Time::Now();
      CollectionEntity copy{
          .Name = row.Name, .AuthorID = u.ID, .Description = row.Description, .CreatedAt = now, .UpdatedAt = now};
      // Saved before its link for the same reason as in CreateCollection: the link needs copy.ID.
      ZEVU_RETURN_IF_ERROR(t.collections.Save(ctx, copy));
      UserRestCollectionEntity link{.UserID = u.ID, .CollectionID = copy.ID};
      ZEVU_RETURN_IF_ERROR(t.links.Save(ctx, link));
    }
    return Status{};
  }));
  // The reply describes the original collection, not the copies.
  return BuildDTO(ctx, row, nullptr, &all, nullptr, nullptr, nullptr);
}

Result<std::string> CollectionsService::DeleteCollection(const Context& ctx, int64_t id, bool force) const {
  ZEVU_ASSIGN_OR_RETURN(CollectionEntity row, EnsureCollectionWriteAccess(ctx, id));
  ZEVU_RETURN_IF_ERROR(tables_.Transaction(ctx, [&](const CollectionTables& t) -> Status {
    ZEVU_RETURN_IF_ERROR(Existing(ctx, t, id));
    // Without `force`, a collection that holds anything or is linked to someone besides its author
    // is refused. When both hold, the content error is the one reported, as it is tested first.
    if (!force) {
      ZEVU_ASSIGN_OR_RETURN(bool folders, t.folders.ExistsByCollectionID(ctx, id));
      ZEVU_ASSIGN_OR_RETURN(bool requests, t.requests.ExistsByCollectionID(ctx, id));
      if (folders || requests) return Fail(kErrCollectionHasBindings);
      ZEVU_ASSIGN_OR_RETURN(auto links, t.links.FindByCollectionID(ctx, id));
      for (const auto& l : links) {
        // Any link to another user counts, even if that user no longer exists; this is stricter
        // than the `shared` flag, which leaves such links out.
        if (l.UserID != row.AuthorID) return Fail(kErrCollectionIsShared);
      }
    }
    // What refers to the collection's id goes first and the row itself last. All of it is one
    // transaction, so a failure at any step leaves the collection as it was.
    ZEVU_RETURN_IF_ERROR(t.folders.DeleteByCollectionID(ctx, id));
    ZEVU_RETURN_IF_ERROR(t.requests.DeleteByCollectionID(ctx, id));
    ZEVU_RETURN_IF_ERROR(t.requests.DeleteLegacyHTTPRequestsByCollectionID(ctx, id));
    ZEVU_RETURN_IF_ERROR(t.links.DeleteByCollectionID(ctx, id));
    return t.collections.Delete(ctx, id);
  }));
  // The name comes from the row read before the deletion, since nothing is left to read it from
  // now.
  return row.Name;
}

}  // namespace zevu::requests::collections
