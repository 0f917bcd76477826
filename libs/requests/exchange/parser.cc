/*
 * Turns collection text into import records and stored collections into documents, choosing the
 * converter by collection type. RestParser refuses an absent type first, then hands "ZEVU" to
 * ZevuParser and looks other types up through Foreign. The foreign converters deal in HTTP
 * records, so requests pass through a legacy conversion on the way in and out. Both import paths
 * meet at QuarantineScripts before a result is returned, and export masks credentials unless the
 * options ask for them. Results are built in locals, so calls may come in any order.
 */
#include "libs/requests/exchange/parser.h"

#include <map>
#include <utility>

#include "libs/requests/collections/errors.h"
#include "libs/requests/collections/paths.h"
#include "libs/requests/exchange/credentials.h"

namespace zevu::requests::exchange {
namespace {

Error OwnFormatError(std::string_view detail) {
  return Error("Cannot represent given content to ZeVu collection: " + std::string(detail));
}

// An absent or null member leaves `out` unset and counts as success. The value is read into a
// local first, so a failed conversion such as {"folders": 3} leaves `out` untouched.
template <class T>
Status Member(const Doc& doc, const char* key, std::optional<T>& out) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return {};
  T v{};
  if (auto st = FromDoc(*it, v); !st) return Fail(OwnFormatError(st.error().message()));
  out = std::move(v);
  return {};
}

// Copies the id and login alone, so no other user field reaches an exported document.
api::ShortUserDto Short(const collections::UserEntity& u) {
  api::ShortUserDto d;
  d.id = u.ID;
  d.login = u.Login;
  return d;
}

}  // namespace

// Joins without doubling the separator: ("/", "A") and ("", "/A") both give "/A", and ("/A/", "B")
// gives "/A/B". Under the root an empty name gives "/", the parent itself, which tree walks must
// guard against.
std::string ChildPath(std::string_view parent, std::string_view name) {
  if (parent.empty() || parent == "/") {
    if (!name.empty() && name.front() == '/') return std::string(name);
    return "/" + std::string(name);
  }
  if (parent.back() == '/') return std::string(parent) + std::string(name);
  return std::string(parent) + "/" + std::string(name);
}

// Works on the JSON form of the request, so one routine serves every protocol that keeps its
// scripts under "scripts".
Status QuarantineScripts(api::RequestDto& request) {
  ZEVU_ASSIGN_OR_RETURN(Doc d, ToDoc(request));
  auto scripts = d.find("scripts");
  if (scripts == d.end() || !scripts->is_object()) return {};
  bool changed = false;
  for (const char* k : {"pre", "post"}) {
    auto s = scripts->find(k);
    if (s == scripts->end() || !s->is_object()) continue;
    if (Text(*s, "scriptContent").empty()) continue;
    auto enabled = s->find("enabled");
    // Only an explicit false counts as off. A script with no "enabled", or one that is not a
    // boolean, still gets false written.
    if (enabled != s->end() && enabled->is_boolean() && !enabled->get<bool>()) continue;
    (*s)["enabled"] = false;
    changed = true;
  }
  if (!changed) return {};
  // Converted into a fresh object, so a failure here leaves the caller's request as it was.
  api::RequestDto out;
  ZEVU_RETURN_IF_ERROR(FromDoc(d, out));
  request = std::move(out);
  return {};
}

// ---- the own format ----

ZevuParser::ZevuParser(std::shared_ptr<const collections::UserProvider> users, store::DB db,
                       std::shared_ptr<const collections::Registry> registry)
    : users_(std::move(users)), links_(store::repository::Statements(std::move(db))), registry_(std::move(registry)) {}

// All three members are optional: "{ }" succeeds and gives an Imported with nothing set.
Result<Imported> ZevuParser::ParseImport(std::string_view text) const {
  Doc doc;
  try {
    doc = Doc::parse(text.begin(), text.end());
  } catch (const Doc::exception& e) {
    return Fail(OwnFormatError(e.what()));
  }
  if (!doc.is_object()) return Fail(OwnFormatError("the document is no JSON object"));
  Imported out;
  ZEVU_RETURN_IF_ERROR(Member(doc, "collection", out.collection));
  ZEVU_RETURN_IF_ERROR(Member(doc, "folders", out.folders));
  ZEVU_RETURN_IF_ERROR(Member(doc, "requests", out.requests));
  return out;
}

Result<Doc> ZevuParser::ParseExport(const Context& ctx, const CollectionEntity& collection,
                                    const std::vector<store::repository::RequestEntity>& requests,
                                    const std::vector<FolderEntity>& folders, const ExportOptions& options) const {
  ZEVU_ASSIGN_OR_RETURN(auto all, users_->GetAllUsers(ctx, ""));
  std::map<int64_t, collections::UserEntity> by_id;
  for (auto& u : all) by_id.emplace(u.ID, u);
  ZEVU_ASSIGN_OR_RETURN(auto links, links_.FindByCollectionID(ctx, collection.ID));

  api::CollectionDto header;
  header.id = collection.ID;
  header.name = collection.Name;
  header.description = collection.Description;
  header.created = collection.CreatedAt;
  header.updated = collection.UpdatedAt;
  auto author = by_id.find(collection.AuthorID);
  header.author = author != by_id.end() ? Short(author->second) : api::ShortUserDto{};
  // The list must be set before the loop below: push_back and the `shared` test both dereference
  // it, even when there are no links.
  header.users = std::vector<api::ShortUserDto>{};
  for (const auto& l : links) {
    // The author does not count as someone the collection is shared with. With author 7 and links
    // for 7 and 9, `users` holds 9 and `shared` is true; a link to an unknown user adds nothing.
    if (l.UserID == collection.AuthorID) continue;
    if (auto u = by_id.find(l.UserID); u != by_id.end()) header.users->push_back(Short(u->second));
  }
  header.shared = !header.users->empty();
  header.favorite = false;
  // Judged at the root level alone: a folder there, or a request there that is not internal, makes
  // the collection non-empty.
  bool empty = true;
  for (const auto& f : folders) {
    if (LevelOf(f.ContextPath) == "/") empty = false;
  }
  for (const auto& r : requests) {
    if (LevelOf(r.Path) == "/" && !r.Internal) empty = false;
  }
  header.empty = empty;

  Doc doc = Doc::object();
  ZEVU_ASSIGN_OR_RETURN(doc["collection"], ToDoc(header));
  doc["folders"] = Doc::array();
  for (const auto& f : folders) {
    api::FolderDto dto;
    dto.collection = f.CollectionID;
    dto.id = f.ID;
    dto.name = f.Name;
    dto.description = f.Description;
    dto.path = LevelOf(f.ContextPath);
    dto.created = f.CreatedAt;
    dto.updated = f.UpdatedAt;
    dto.type = "FOLDER";
    ZEVU_ASSIGN_OR_RETURN(Doc fd, ToDoc(dto));
    doc["folders"].push_back(std::move(fd));
  }
  // A failing user lookup does not stop the export; the registry is then given a null user.
  std::optional<collections::UserEntity> me;
  if (auto u = users_->GetUser(ctx)) me = std::move(*u);
  doc["requests"] = Doc::array();
  for (const auto& row : requests) {
    auto dto = options.include_credentials ? registry_->ToRequestDtoAsStored(row, me ? &*me : nullptr)
                                           : registry_->ToRequestDto(row, me ? &*me : nullptr);
    // One request that cannot be converted fails the whole export, and the message names its row
    // ID.
    if (!dto) return Fail(Error("request " + std::to_string(row.ID) + ": " + dto.error().message(), dto.error()));
    ZEVU_ASSIGN_OR_RETURN(Doc rd, ToDoc(*dto));
    if (!options.include_credentials) MaskRequestDoc(rd);
    doc["requests"].push_back(std::move(rd));
  }
  return doc;
}

// ---- dispatch ----

RestParser::RestParser(ZevuParser zevu, std::shared_ptr<const CollectionParser> openapi,
                       std::shared_ptr<const CollectionParser> postman,
                       std::shared_ptr<const collections::Registry> registry, log::Logger logger)
    : zevu_(std::move(zevu)),
      openapi_(std::move(openapi)),
      postman_(std::move(postman)),
      registry_(std::move(registry)),
      logger_(std::move(logger)) {}

// The pointer is borrowed from this object's members. Null means an unknown type or a converter
// that was not supplied; callers report both as unsupported.
const CollectionParser* RestParser::Foreign(const std::string& type) const {
  if (type == "OPENAPI") return openapi_.get();
  if (type == "POSTMAN") return postman_.get();
  return nullptr;
}

Result<Imported> RestParser::ParseImport(std::string_view text, const std::optional<std::string>& type) const {
  if (!type) return Fail(kErrCollectionTypeRequired);
  std::string_view trimmed = collections::TrimBlanks(text);
  // The text is compared literally after trimming, so "{}" is refused here while "{ }" goes on to
  // the converter.
  if (trimmed.empty() || trimmed == "{}") return Fail(collections::kErrCollectionImportFileEmpty);
  Imported out;
  if (*type == "ZEVU") {
    ZEVU_ASSIGN_OR_RETURN(out, zevu_.ParseImport(text));
  } else {
    const CollectionParser* parser = Foreign(*type);
    if (parser == nullptr) return Fail("collection type " + *type + " is not supported yet");
    ZEVU_ASSIGN_OR_RETURN(ForeignImport foreign, parser->ParseImport(text));
    out.collection = std::move(foreign.collection);
    out.folders = std::move(foreign.folders);
    if (foreign.requests) {
      out.requests.emplace();
      for (const auto& h : *foreign.requests) {
        ZEVU_ASSIGN_OR_RETURN(api::RequestDto dto, FromLegacyImportEntity(*registry_, h));
        out.requests->push_back(std::move(dto));
      }
    }
  }
  // Placed after both branches so that own and foreign imports alike are covered.
  if (out.requests) {
    for (auto& r : *out.requests) ZEVU_RETURN_IF_ERROR(QuarantineScripts(r));
  }
  return out;
}

Result<Doc> RestParser::ParseExport(const Context& ctx, const CollectionEntity& collection,
                                    const std::vector<store::repository::RequestEntity>& requests,
                                    const std::vector<FolderEntity>& folders, const std::optional<std::string>& type,
                                    const ExportOptions& options) const {
  if (!type) return Fail(kErrCollectionTypeRequired);
  if (*type == "ZEVU") return zevu_.ParseExport(ctx, collection, requests, folders, options);
  const CollectionParser* parser = Foreign(*type);
  if (parser == nullptr) return Fail("collection type " + *type + " is not supported yet");
  std::vector<LegacyRequestEntity> legacy;
  // Ordered by type, so the warning reads the same for the same rows: two rows of type A and one
  // of B give "A:2,B:1".
  std::map<std::string, int64_t> skipped;
  for (const auto& row : requests) {
    auto e = ToLegacyExportEntity(*registry_, row);
    if (!e) {
      ++skipped[row.Type];
      continue;
    }
    // Masking has to happen before the hand-over: the Postman converter ignores the options it is
    // given.
    if (!options.include_credentials) MaskLegacy(*e);
    legacy.push_back(std::move(*e));
  }
  if (!skipped.empty()) {
    std::string by_type;
    for (const auto& [t, n] : skipped) {
      if (!by_type.empty()) by_type += ",";
      by_type += t + ":" + std::to_string(n);
    }
    logger_.Warn("collection export skipped requests unsupported by the target format",
                 {log::F("format", *type), log::F("skippedByType", by_type),
                  log::F("exported", static_cast<int64_t>(legacy.size()))});
  }
  return parser->ParseExport(ctx, collection, legacy, folders, options);
}

}  // namespace zevu::requests::exchange
