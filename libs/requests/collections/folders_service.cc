// FoldersService: the folder tree's operations and the folder content.
#include <functional>
#include <utility>

#include "libs/requests/collections/errors.h"
#include "libs/requests/collections/paths.h"
#include "libs/requests/collections/service.h"

namespace zevu::requests::collections {
namespace {

using store::repository::CollectionTables;

// Finds the folder by id and then checks that it belongs to `collection_id`. A folder of another
// collection fails with the same kErrFolderNotFound as an id that does not exist. Access is
// granted per collection, so the lookups by folder id in this file go through here.
Result<FolderEntity> FolderInCollection(const Context& ctx, const CollectionTables& t, int64_t collection_id,
                                        int64_t folder_id) {
  ZEVU_ASSIGN_OR_RETURN(auto folder, t.folders.FindByID(ctx, folder_id));
  if (!folder || folder->CollectionID != collection_id) return Fail(kErrFolderNotFound);
  return std::move(*folder);
}

// The absolute path of the folder `folder_id` of the collection; "/" for 0.
Result<std::string> FolderPath(const Context& ctx, const CollectionTables& t, int64_t collection_id,
                               int64_t folder_id) {
  // The root has no folder row of its own, so 0 must be answered before the lookup.
  if (folder_id == 0) return std::string("/");
  ZEVU_ASSIGN_OR_RETURN(FolderEntity f, FolderInCollection(ctx, t, collection_id, folder_id));
  // A folder row holds its parent's path and its own name: "/Old" and "Auth" give "/Old/Auth",
  // which is in turn the ContextPath of its subfolders.
  return AbsolutePath(f.ContextPath, f.Name);
}

// The names of the folders directly in `path`, against which UniqueName picks a free one. `except`
// leaves one folder out, so that a folder being moved does not clash with itself; creating and
// copying pass 0, the id that stands for the root, to leave none out.
Result<std::vector<std::string>> NamesAt(const Context& ctx, const CollectionTables& t, int64_t collection_id,
                                         const std::string& path, int64_t except) {
  ZEVU_ASSIGN_OR_RETURN(auto folders, t.folders.FindAllByCollectionAndContextPath(ctx, collection_id, path));
  std::vector<std::string> names;
  for (const auto& f : folders) {
    if (f.ID != except) names.push_back(f.Name);
  }
  return names;
}

// Moves what lies beneath `from` to `to`: subfolders and stored requests.
Status Repath(const Context& ctx, const CollectionTables& t, int64_t collection_id, const std::string& from,
              const std::string& to, const json::Time& now) {
  // A move to the present parent or a rename to the present name ends here, with nothing to
  // rewrite.
  if (from == to) return {};
  // Folders and requests both spell the full path out in their rows, so both tables must follow or
  // the requests are lost from the tree. From "/Old/Auth" to "/Login", a request at
  // "/Old/Auth/Tokens" goes to "/Login/Tokens". The changed folder's own row holds its parent's
  // path and is saved by the caller.
  ZEVU_RETURN_IF_ERROR(t.folders.RewritePathPrefix(ctx, collection_id, from, to, now));
  ZEVU_RETURN_IF_ERROR(t.requests.RewritePathPrefix(ctx, collection_id, from, to));
  return {};
}

// Copies the subfolders of `source` (absolute path) into `target`, depth
// first, each named unique among its new siblings.
Status CopyTree(const Context& ctx, const CollectionTables& t, int64_t collection_id, const std::string& source,
                const std::string& target) {
  // `target` must not lie beneath `source`: the walk would then meet its own copies and not end.
  // DuplicateFolder keeps to this by placing the copy beside the source.
  ZEVU_ASSIGN_OR_RETURN(auto children, t.folders.FindAllByCollectionAndContextPath(ctx, collection_id, source));
  for (const auto& child : children) {
    // Read again for each child, because the copy saved in the round before has taken a name too.
    ZEVU_ASSIGN_OR_RETURN(auto taken, NamesAt(ctx, t, collection_id, target, 0));
    const json::Time now = json::Time::Now();
    FolderEntity copy{.CollectionID = collection_id,
                      .ContextPath = target,
                      .Name = UniqueName(child.Name, taken),
                      .Description = child.Description,
                      .CreatedAt = now,
                      .UpdatedAt = now};
    ZEVU_RETURN_IF_ERROR(t.folders.Save(ctx, copy));
    // Goes down with both paths in step: for the child Tokens of "/Auth", copied into "/Auth (1)",
    // the next call reads "/Auth/Tokens" and writes into "/Auth (1)/Tokens". A folder without
    // subfolders ends the descent.
    ZEVU_RETURN_IF_ERROR(CopyTree(ctx, t, collection_id, AbsolutePath(child.ContextPath, child.Name),
                                  AbsolutePath(copy.ContextPath, copy.Name)));
  }
  return {};
}

}  // namespace

// content_ gets a copy of the logger and logger_ takes the original by move. Members are
// initialized in the order the class declares them, so content_ has to be declared before logger_.
FoldersService::FoldersService(const CollectionsService& collections, store::DB db,
                               std::shared_ptr<const Registry> registry, std::shared_ptr<const UserProvider> users,
                               log::Logger logger)
    : collections_(collections),
      content_(std::move(db), std::move(registry), std::move(users), logger),
      logger_(std::move(logger)) {}

// Checks that `path` names a folder of the collection, or the root, which passes without a lookup.
// A malformed path and one that names no folder fail alike with kErrInvalidPath.
Status FoldersService::ValidatePath(const Context& ctx, const CollectionTables& t, int64_t collection_id,
                                    const std::string& path) {
  if (path == "/") return {};
  // Paths are taken exactly as the tree spells them: a name with a blank
  // at its end is still that folder.
  if (!path.starts_with("/") || path.size() < 2) return Fail(kErrInvalidPath);
  // One lookup is enough for a path of any depth, since the row stores the whole parent path:
  // "/Old/Auth" is searched as the folder "Auth" with the context path "/Old".
  ZEVU_ASSIGN_OR_RETURN(
      auto folder, t.folders.FindByCollectionContextAndName(ctx, collection_id, ParentPath(path), ParentName(path)));
  if (!folder) return Fail(kErrInvalidPath);
  return {};
}

// Adds a folder directly in `path`, which the caller has validated before. A taken name is no
// error here: with "New Folder" present the new one becomes "New Folder (1)". The names are read
// and the row is saved through the same `t`, so both belong to the caller's transaction.
Result<api::FolderDto> FoldersService::CreateFolderWithName(const Context& ctx, const CollectionTables& t,
                                                            int64_t collection_id, const std::string& path,
                                                            std::string_view name, std::string_view description) {
  ZEVU_ASSIGN_OR_RETURN(std::string clean, NormalizeFolderName(name));
  ZEVU_ASSIGN_OR_RETURN(auto taken, NamesAt(ctx, t, collection_id, path, 0));
  const json::Time now = json::Time::Now();
  FolderEntity f{.CollectionID = collection_id,
                 .ContextPath = path,
                 .Name = UniqueName(clean, taken),
                 .Description = CutDescription(description),
                 .CreatedAt = now,
                 .UpdatedAt = now};
  // Save comes before the DTO is built, because the answer carries the id the new row received.
  ZEVU_RETURN_IF_ERROR(t.folders.Save(ctx, f));
  return ToFolderDto(f);
}

// The frame of the changing operations: write access first, then `body` inside one transaction. A
// failed Status from `body` undoes what it had written, so a body may save a folder first and
// repath its contents after. A body must work through the `t` it is handed, not through
// collections_.tables(), to stay inside that transaction.
Status FoldersService::Change(const Context& ctx, int64_t collection_id,
                              const std::function<Status(const CollectionTables&)>& body) const {
  ZEVU_RETURN_IF_ERROR(collections_.EnsureCollectionWriteAccess(ctx, collection_id));
  return collections_.tables().Transaction(ctx, [&](const CollectionTables& t) -> Status {
    // The collection is looked up within the transaction, so the body does not add folders to a
    // collection that has no row.
    ZEVU_ASSIGN_OR_RETURN(auto row, t.collections.FindByID(ctx, collection_id));
    if (!row) return Fail(kErrCollectionNotFound);
    return body(t);
  });
}

// The new folder goes into the folder `parent_id`, or into the root for 0. `out` is filled inside
// the transaction and returned once Change has succeeded.
Result<api::FolderDto> FoldersService::CreateFolder(const Context& ctx, int64_t collection_id,
                                                    int64_t parent_id) const {
  api::FolderDto out;
  ZEVU_RETURN_IF_ERROR(Change(ctx, collection_id, [&](const CollectionTables& t) -> Status {
    ZEVU_ASSIGN_OR_RETURN(std::string path, FolderPath(ctx, t, collection_id, parent_id));
    ZEVU_RETURN_IF_ERROR(ValidatePath(ctx, t, collection_id, path));
    ZEVU_ASSIGN_OR_RETURN(out, CreateFolderWithName(ctx, t, collection_id, path, kNewFolderName, ""));
    return Status{};
  }));
  return out;
}

// The same as CreateFolder with the parent given by its path, so a missing parent fails with
// kErrInvalidPath instead of kErrFolderNotFound.
Result<api::FolderDto> FoldersService::CreateFolderAt(const Context& ctx, int64_t collection_id,
                                                      const std::string& path) const {
  api::FolderDto out;
  ZEVU_RETURN_IF_ERROR(Change(ctx, collection_id, [&](const CollectionTables& t) -> Status {
    ZEVU_RETURN_IF_ERROR(ValidatePath(ctx, t, collection_id, path));
    ZEVU_ASSIGN_OR_RETURN(out, CreateFolderWithName(ctx, t, collection_id, path, kNewFolderName, ""));
    return Status{};
  }));
  return out;
}

Result<api::FolderDto> FoldersService::AddFolderDescription(const Context& ctx, int64_t collection_id,
                                                            int64_t folder_id, std::string_view description) const {
  api::FolderDto out;
  ZEVU_RETURN_IF_ERROR(Change(ctx, collection_id, [&](const CollectionTables& t) -> Status {
    ZEVU_ASSIGN_OR_RETURN(FolderEntity f, FolderInCollection(ctx, t, collection_id, folder_id));
    // An overlong description is cut, not refused: 300 letters are stored as their first 250.
    f.Description = CutDescription(description);
    f.UpdatedAt = json::Time::Now();
    ZEVU_RETURN_IF_ERROR(t.folders.Save(ctx, f));
    out = ToFolderDto(f);
    return Status{};
  }));
  return out;
}

// Copies the folder beside its source, then the subfolders beneath it. Stored requests are not
// copied.
Result<api::FolderDto> FoldersService::DuplicateFolder(const Context& ctx, int64_t collection_id,
                                                       int64_t folder_id) const {
  api::FolderDto out;
  ZEVU_RETURN_IF_ERROR(Change(ctx, collection_id, [&](const CollectionTables& t) -> Status {
    ZEVU_ASSIGN_OR_RETURN(FolderEntity source, FolderInCollection(ctx, t, collection_id, folder_id));
    // The source's own name is among the taken ones, so the copy of "Auth" becomes "Auth (1)", and
    // a second copy "Auth (2)".
    ZEVU_ASSIGN_OR_RETURN(auto taken, NamesAt(ctx, t, collection_id, source.ContextPath, 0));
    const json::Time now = json::Time::Now();
    FolderEntity copy{.CollectionID = collection_id,
                      .ContextPath = source.ContextPath,
                      .Name = UniqueName(source.Name, taken),
                      .Description = source.Description,
                      .CreatedAt = now,
                      .UpdatedAt = now};
    ZEVU_RETURN_IF_ERROR(t.folders.Save(ctx, copy));
    ZEVU_RETURN_IF_ERROR(CopyTree(ctx, t, collection_id, AbsolutePath(source.ContextPath, source.Name),
                                  AbsolutePath(copy.ContextPath, copy.Name)));
    out = ToFolderDto(copy);
    return Status{};
  }));
  return out;
}

// Puts the folder beneath another parent, 0 being the root, and lets everything beneath it follow.
// Where the target already has a folder of that name, the moved one gets a new name instead of an
// error.
Result<api::FolderDto> FoldersService::MoveFolder(const Context& ctx, int64_t collection_id, int64_t folder_id,
                                                  int64_t target_parent_id) const {
  api::FolderDto out;
  ZEVU_RETURN_IF_ERROR(Change(ctx, collection_id, [&](const CollectionTables& t) -> Status {
    ZEVU_ASSIGN_OR_RETURN(std::string target, FolderPath(ctx, t, collection_id, target_parent_id));
    ZEVU_RETURN_IF_ERROR(ValidatePath(ctx, t, collection_id, target));
    ZEVU_ASSIGN_OR_RETURN(FolderEntity f, FolderInCollection(ctx, t, collection_id, folder_id));
    // The old path must be taken before ContextPath and Name change below, as Repath needs it to
    // find the rows.
    const std::string from = AbsolutePath(f.ContextPath, f.Name);
    // IsUnder also holds for the folder itself. Such a move would cut the subtree off from the
    // root: "/A" moved into "/A/Sub" would have its own child as parent.
    if (IsUnder(target, from)) {
      return Fail(Wrap("cannot move a folder into itself or beneath it", Error(kErrInvalidPath)));
    }
    // The folder itself is left out, so a move to the parent it already has keeps its name.
    ZEVU_ASSIGN_OR_RETURN(auto taken, NamesAt(ctx, t, collection_id, target, f.ID));
    f.ContextPath = target;
    f.Name = UniqueName(f.Name, taken);
    f.UpdatedAt = json::Time::Now();
    ZEVU_RETURN_IF_ERROR(t.folders.Save(ctx, f));
    // With "/Old/Auth" moved to a root that has an "Auth", this rewrites "/Old/Auth" to "/Auth
    // (1)": the new path has to include the name as UniqueName left it.
    ZEVU_RETURN_IF_ERROR(Repath(ctx, t, collection_id, from, AbsolutePath(f.ContextPath, f.Name), f.UpdatedAt));
    out = ToFolderDto(f);
    return Status{};
  }));
  return out;
}

Result<api::FolderDto> FoldersService::RenameFolder(const Context& ctx, int64_t collection_id, int64_t folder_id,
                                                    std::string_view name) const {
  // The name is normalized before access is checked, so a bad name is reported first, whoever
  // asks.
  ZEVU_ASSIGN_OR_RETURN(std::string clean, NormalizeFolderName(name));
  api::FolderDto out;
  ZEVU_RETURN_IF_ERROR(Change(ctx, collection_id, [&](const CollectionTables& t) -> Status {
    ZEVU_ASSIGN_OR_RETURN(FolderEntity f, FolderInCollection(ctx, t, collection_id, folder_id));
    ZEVU_ASSIGN_OR_RETURN(auto sibling,
                          t.folders.FindByCollectionContextAndName(ctx, collection_id, f.ContextPath, clean));
    // Unlike create and move, a rename to a sibling's name is refused and not numbered. Finding
    // the folder itself means that the name did not change, which is allowed.
    if (sibling && sibling->ID != f.ID) return Fail(kErrDuplicatedFolderName);
    const std::string from = AbsolutePath(f.ContextPath, f.Name);
    f.Name = clean;
    f.UpdatedAt = json::Time::Now();
    ZEVU_RETURN_IF_ERROR(t.folders.Save(ctx, f));
    ZEVU_RETURN_IF_ERROR(Repath(ctx, t, collection_id, from, AbsolutePath(f.ContextPath, f.Name), f.UpdatedAt));
    out = ToFolderDto(f);
    return Status{};
  }));
  return out;
}

// Without `force` a folder that holds requests or subfolders at any depth is refused, and the
// error carries both counts. With `force` they are deleted along with it.
Status FoldersService::DeleteFolder(const Context& ctx, int64_t collection_id, int64_t folder_id, bool force) const {
  return Change(ctx, collection_id, [&](const CollectionTables& t) -> Status {
    ZEVU_ASSIGN_OR_RETURN(FolderEntity f, FolderInCollection(ctx, t, collection_id, folder_id));
    const std::string path = AbsolutePath(f.ContextPath, f.Name);
    if (!force) {
      ZEVU_ASSIGN_OR_RETURN(auto below, t.folders.FindAllByCollectionAndContextPathPrefix(ctx, collection_id, path));
      ZEVU_ASSIGN_OR_RETURN(int64_t requests, t.requests.CountUnderPath(ctx, collection_id, path));
      if (!below.empty() || requests > 0) {
        return Fail(FolderHasBindings(requests, static_cast<int64_t>(below.size())));
      }
    }
    // The path was worked out before, so these calls do not depend on the folder's row. It has its
    // parent's path as context and does not lie under its own, hence the separate delete by id at
    // the end.
    ZEVU_RETURN_IF_ERROR(t.requests.DeleteUnderPath(ctx, collection_id, path));
    ZEVU_RETURN_IF_ERROR(t.folders.DeleteUnderPath(ctx, collection_id, path));
    return t.folders.Delete(ctx, f.ID);
  });
}

// Lists what lies directly in the folder, with 0 for the root. It reads without a transaction and
// needs read access alone.
Result<std::vector<api::Storable>> FoldersService::GetContentByFolderID(const Context& ctx, int64_t collection_id,
                                                                        int64_t folder_id, bool show_internal) const {
  ZEVU_RETURN_IF_ERROR(collections_.EnsureCollectionReadAccess(ctx, collection_id));
  const CollectionTables& t = collections_.tables();
  ZEVU_ASSIGN_OR_RETURN(std::string path, FolderPath(ctx, t, collection_id, folder_id));
  return content_.List(ctx, collection_id, path, show_internal);
}

Result<std::vector<api::Storable>> FoldersService::GetContent(const Context& ctx, int64_t collection_id,
                                                              const std::string& path, bool show_internal) const {
  ZEVU_RETURN_IF_ERROR(collections_.EnsureCollectionReadAccess(ctx, collection_id));
  ZEVU_RETURN_IF_ERROR(ValidatePath(ctx, collections_.tables(), collection_id, path));
  return content_.List(ctx, collection_id, path, show_internal);
}

// Gives an empty optional for the root, which has no row; callers must tell that apart from an
// error. A path that names no folder fails in ValidatePath with kErrInvalidPath.
Result<std::optional<FolderEntity>> FoldersService::GetFolderByAbsolutePath(const Context& ctx, int64_t collection_id,
                                                                            const std::string& path) const {
  if (path.empty() || path == "/") return std::optional<FolderEntity>();
  const CollectionTables& t = collections_.tables();
  ZEVU_RETURN_IF_ERROR(ValidatePath(ctx, t, collection_id, path));
  // ValidatePath answers a status and no row, so the folder is fetched here. kErrFolderNotFound
  // remains for a folder that disappears between the two lookups.
  ZEVU_ASSIGN_OR_RETURN(
      auto folder, t.folders.FindByCollectionContextAndName(ctx, collection_id, ParentPath(path), ParentName(path)));
  if (!folder) return Fail(kErrFolderNotFound);
  return folder;
}

}  // namespace zevu::requests::collections
