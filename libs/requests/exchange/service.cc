/*
 * Turns an exchange file into a stored collection, and a stored collection back into an exchange
 * document. An import parses the content, settles the name, converts and seals the requests, and
 * only then opens a transaction that saves the collection, its link to the caller, its folders and
 * its requests. That order matters, because later rows need the collection's id and the final
 * folder paths. An export checks read access first, then masks or opens the credentials of each
 * request row and passes the rows to the parser with the folders.
 */
#include "libs/requests/exchange/service.h"

#include <cstddef>
#include <set>
#include <string>
#include <utility>

#include "libs/requests/collections/errors.h"
#include "libs/requests/collections/mappers.h"
#include "libs/requests/collections/paths.h"

namespace zevu::requests::exchange {
namespace {

using collections::kErrCollectionImportFileEmpty;
using store::repository::CollectionTables;
using store::repository::UserRestCollectionEntity;

}  // namespace

ExchangeService::ExchangeService(store::DB db, std::shared_ptr<const collections::CollectionsService> collections,
                                 std::shared_ptr<const collections::Registry> registry,
                                 std::shared_ptr<const collections::UserProvider> users,
                                 std::shared_ptr<const RestParser> parser,
                                 std::shared_ptr<const collections::RequestSecrets> secrets)
    : db_(std::move(db)),
      collections_(std::move(collections)),
      registry_(std::move(registry)),
      users_(std::move(users)),
      parser_(std::move(parser)),
      secrets_(std::move(secrets)) {}

Result<api::CollectionDto> ExchangeService::ImportCollection(const Context& ctx, std::string_view name,
                                                             const std::string& type, std::string_view content) const {
  auto parsed = parser_->ParseImport(content, type);
  if (!parsed) {
    const Error& e = parsed.error();
    // A file the format cannot read is the uploader's mistake: say so, with
    // the reason, rather than "something went wrong".
    if (e.Is(kErrCollectionImportFileEmpty) || e.Is(kErrCollectionTypeRequired) ||
        e.message().find("Cannot represent given content") != std::string::npos ||
        e.message().find("is not supported yet") != std::string::npos)
      return Fail(e);
    // The new text names the format the caller asked for; the parser's error goes in as the cause,
    // so it is kept for whoever inspects the failure.
    return Fail(Error("Cannot represent given content to " + type + " collection: " + e.message(), e));
  }
  // A parse can succeed without yielding a collection. That counts as an empty file, and the check
  // makes the later uses of parsed->collection valid.
  if (!parsed->collection) return Fail(kErrCollectionImportFileEmpty);
  ZEVU_ASSIGN_OR_RETURN(collections::UserEntity caller, users_->GetUser(ctx));

  // The caller's name wins unless it is blank: "  " with a file name of "Pets" gives "Pets". When
  // both are blank the import fails before anything is written.
  std::string collection_name(collections::TrimBlanks(name));
  if (collection_name.empty()) collection_name = collections::TrimBlanks(parsed->collection->name.value_or(""));
  if (collection_name.empty()) return Fail(collections::kErrCollectionNameRequired);

  // Every request row, made before anything is written.
  std::vector<store::repository::RequestEntity> rows;
  if (parsed->requests) {
    for (std::size_t i = 0; i < parsed->requests->size(); ++i) {
      const api::RequestDto& dto = (*parsed->requests)[i];
      // A parameter of a kind the parameter service does not know is not stored.
      if (auto bad = collections::UnknownParamType(dto, "requests[" + std::to_string(i) + "].params")) {
        // The field path counts from zero, so a bad parameter in the third request is reported
        // under "requests[2].params".
        return Fail(collections::ValidationError(bad->message, bad->field));
      }
      ZEVU_ASSIGN_OR_RETURN(auto row, registry_->ToEntity(dto));
      // Checked inside the loop, so a file without requests can be imported with no secrets
      // service, while a file with requests stops here instead of storing unsealed credentials.
      if (!secrets_) return Fail("import a collection: no sealing of request credentials");
      ZEVU_RETURN_IF_ERROR(secrets_->SealRow(row));
      rows.push_back(std::move(row));
    }
  }

  // One instant is used for the collection and its requests, so all their created and updated
  // times are equal.
  const json::Time now = json::Time::Now();
  CollectionEntity c{.Name = collection_name,
                     .AuthorID = caller.ID,
                     .Description = collections::CutDescription(parsed->collection->description.value_or("")),
                     .CreatedAt = now,
                     .UpdatedAt = now};
  CollectionTables tables(db_);
  auto written = tables.Transaction(ctx, [&](const CollectionTables& t) -> Status {
    // This save must come first: the link, the folders and the requests all refer to c.ID, and so
    // does the read after the transaction.
    ZEVU_RETURN_IF_ERROR(t.collections.Save(ctx, c));
    UserRestCollectionEntity link{.UserID = caller.ID, .CollectionID = c.ID};
    ZEVU_RETURN_IF_ERROR(t.links.Save(ctx, link));
    // Paths as the file gives them, and as the folders were created (a name
    // made unique changes the path of what lies in it).
    std::map<std::string, std::string> renamed{{"/", "/"}};
    if (parsed->folders) {
      for (const auto& f : *parsed->folders) {
        // A parent is looked up among the folders made so far, so the file has to list a parent
        // before its children; otherwise the import fails with an invalid path.
        const std::string given_parent = LevelOf(f.path.value_or("/"));
        auto parent = renamed.find(given_parent);
        if (parent == renamed.end()) {
          return Fail(Error(std::string(collections::kErrInvalidPath.text) + ": " + given_parent,
                            Error(collections::kErrInvalidPath)));
        }
        ZEVU_ASSIGN_OR_RETURN(api::FolderDto made,
                              collections::FoldersService::CreateFolderWithName(
                                  ctx, t, c.ID, parent->second, f.name.value_or(""), f.description.value_or("")));
        std::string clean(collections::TrimBlanks(f.name.value_or("")));
        // The key is built from the file's own parent and trimmed name, the value from the stored
        // parent and the name the folder really got. If two siblings share a name, emplace keeps
        // the first mapping, so whatever the file puts at that path goes into the first folder.
        renamed.emplace(collections::AbsolutePath(given_parent, clean),
                        collections::AbsolutePath(parent->second, made.name.value_or("")));
      }
    }
    for (auto& row : rows) {
      auto at = renamed.find(LevelOf(row.Path));
      if (at == renamed.end()) {
        return Fail(Error(std::string(collections::kErrInvalidPath.text) + ": " + row.Path,
                          Error(collections::kErrInvalidPath)));
      }
      row.Path = at->second;
      // These fields can be set only here, since the id exists only once the collection is saved;
      // until then the rows carry just what the file said.
      row.CollectionID = c.ID;
      row.AuthorID = caller.ID;
      row.Created = now;
      row.Updated = now;
      ZEVU_RETURN_IF_ERROR(t.requests.Insert(ctx, row));
    }
    return Status{};
  });
  if (!written) {
    const Error& e = written.error();
    // A tree the file describes wrongly is the file's fault.
    if (e.Is(collections::kErrInvalidPath) || e.Is(collections::kErrInvalidFolderName))
      return Fail(Error("Cannot represent given content to " + type + " collection: " + e.message(), e));
    // Other failures, such as one from the database, are not the file's fault and go back
    // unchanged.
    return Fail(e);
  }
  return collections_->GetCollection(ctx, c.ID);
}

Result<ExchangeService::Exported> ExchangeService::ExportCollection(const Context& ctx, int64_t id,
                                                                    const std::string& type,
                                                                    const ExportOptions& options) const {
  // This has to precede the reads below, which select by collection id alone and take no account
  // of the caller.
  ZEVU_ASSIGN_OR_RETURN(CollectionEntity c, collections_->EnsureCollectionReadAccess(ctx, id));
  ZEVU_ASSIGN_OR_RETURN(auto requests, store::repository::RequestRepository(db_).FindAllByCollectionID(ctx, id));
  for (auto& row : requests) {
    // Masking is static and needs no secrets service, so an export without credentials works even
    // when secrets_ is null. Only an export that asks for credentials and has a request to open
    // fails for lack of it.
    if (!options.include_credentials) {
      collections::RequestSecrets::MaskRow(row);
    } else if (!secrets_) {
      return Fail("export a collection: no opening of request credentials");
    } else {
      ZEVU_RETURN_IF_ERROR(secrets_->OpenRow(row));
    }
  }
  ZEVU_ASSIGN_OR_RETURN(auto folders, collections_->tables().folders.FindAllByCollectionID(ctx, id));
  ZEVU_ASSIGN_OR_RETURN(Doc doc, parser_->ParseExport(ctx, c, requests, folders, type, options));
  return Exported{c.Name, std::move(doc)};
}

}  // namespace zevu::requests::exchange
