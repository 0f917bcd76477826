// The exchange formats behind one entry point.
//
// RestParser chooses the converter by the collection type:
//   "ZEVU"     the own format: a JSON document {"collection", "folders",
//              "requests"} that mirrors the interface model, so requests of
//              all five protocols travel with all their members;
//   "OPENAPI"  OpenAPI 3.0.1 (export as JSON or YAML, import of either);
//   "POSTMAN"  Postman collection format 2.1 (JSON).
// Any other type ("INSOMNIA" included) is refused. The foreign formats know
// only HTTP: stored requests are first turned into legacy records
// (legacy.h) and imported HTTP requests turned back, so a request of another
// protocol survives a round trip through them.
//
// On export, credentials are blanked (credentials.h) unless the caller asks
// for them. On import, every script a request brings is kept but switched
// off (its "enabled" false): nothing imported runs before the user has
// opened the request and switched its script on.
//
// Nothing here writes to the store: the caller creates what ParseImport
// returns. No state between calls; safe from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/CollectionDto.h"
#include "libs/common/model/gen/FolderDto.h"
#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/common/model/gen/RequestDto.h"
#include "libs/requests/collections/service.h"
#include "libs/requests/exchange/jsonutil.h"
#include "libs/requests/exchange/legacy.h"

namespace zevu::requests::exchange {

using collections::CollectionEntity;
using collections::FolderEntity;

inline constexpr Sentinel kErrCollectionTypeRequired{"collection type required"};

struct ExportOptions {
  std::string format = "JSON";  // "JSON" or "YAML" (OpenAPI only)
  bool include_credentials = false;
};

// What a foreign format gives on import.
struct ForeignImport {
  std::optional<api::CollectionDto> collection;
  std::optional<std::vector<api::FolderDto>> folders;
  std::optional<std::vector<api::HttpRequestDto>> requests;
};

// What RestParser gives on import.
struct Imported {
  std::optional<api::CollectionDto> collection;
  std::optional<std::vector<api::FolderDto>> folders;
  std::optional<std::vector<api::RequestDto>> requests;
};

// A foreign format.
class CollectionParser {
 public:
  virtual ~CollectionParser() = default;
  // Folders by parent path, then name; requests by name.
  virtual Result<Doc> ParseExport(const Context& ctx, const CollectionEntity& collection,
                                  const std::vector<LegacyRequestEntity>& requests,
                                  const std::vector<FolderEntity>& folders, const ExportOptions& options) const = 0;
  virtual Result<ForeignImport> ParseImport(std::string_view text) const = 0;
};

// The own format.
class ZevuParser {
 public:
  ZevuParser(std::shared_ptr<const collections::UserProvider> users, store::DB db,
             std::shared_ptr<const collections::Registry> registry);

  Result<Imported> ParseImport(std::string_view text) const;
  Result<Doc> ParseExport(const Context& ctx, const CollectionEntity& collection,
                          const std::vector<store::repository::RequestEntity>& requests,
                          const std::vector<FolderEntity>& folders, const ExportOptions& options) const;

 private:
  std::shared_ptr<const collections::UserProvider> users_;
  store::repository::UserRestCollectionRepository links_;
  std::shared_ptr<const collections::Registry> registry_;
};

class RestParser {
 public:
  RestParser(ZevuParser zevu, std::shared_ptr<const CollectionParser> openapi,
             std::shared_ptr<const CollectionParser> postman, std::shared_ptr<const collections::Registry> registry,
             log::Logger logger);

  // `type` may be absent (kErrCollectionTypeRequired).
  Result<Imported> ParseImport(std::string_view text, const std::optional<std::string>& type) const;
  Result<Doc> ParseExport(const Context& ctx, const CollectionEntity& collection,
                          const std::vector<store::repository::RequestEntity>& requests,
                          const std::vector<FolderEntity>& folders, const std::optional<std::string>& type,
                          const ExportOptions& options) const;

 private:
  const CollectionParser* Foreign(const std::string& type) const;

  ZevuParser zevu_;
  std::shared_ptr<const CollectionParser> openapi_;
  std::shared_ptr<const CollectionParser> postman_;
  std::shared_ptr<const collections::Registry> registry_;
  log::Logger logger_;
};

// Every script of the request switched off (those with content only).
Status QuarantineScripts(api::RequestDto& request);

// The folder walk shared by the foreign exports: the own path of a folder
// from its parent path and name, and a guard that ends walks over folder
// rows that form no proper tree.
std::string ChildPath(std::string_view parent, std::string_view name);
// A stored path, "" read as "/".
inline std::string LevelOf(std::string_view path) { return path.empty() ? std::string("/") : std::string(path); }

}  // namespace zevu::requests::exchange
