// The two foreign formats behind the CollectionParser contract.
//
// Postman collection format 2.1 (JSON). Export: the folder tree with names
// and descriptions, and per request its name, URL (split into its parts when
// it has a scheme and host), method, authorization (basic, bearer, AWS
// signature), headers and body. Import: the same, plus the request's
// pre-request and test scripts, kept switched off (parser.h). Variables,
// saved responses, proxy and certificate settings, and what a collection or
// folder sets for all its requests are read and ignored.
//
// OpenAPI 3.0.1. Export: one operation per request under the path its URL
// gives after "/core" (or a path made from its name and id), tagged with its
// folder's name, its query parameters, the name of its authorization's
// scheme (never the credentials) and a request body schema. Import (JSON or
// YAML): one request per operation at the collection's root, each with a
// body example generated from the operation's request schema. References
// are followed only inside the document ("#/..."): a reference to another
// document, a file or a URL fails the import, and nothing is read from disk
// or the network.
//
// Both keep no state; safe from any thread.
#pragma once

#include <memory>

#include "libs/requests/exchange/parser.h"

namespace zevu::requests::exchange {

class PostmanParser final : public CollectionParser {
 public:
  Result<Doc> ParseExport(const Context& ctx, const CollectionEntity& collection,
                          const std::vector<LegacyRequestEntity>& requests, const std::vector<FolderEntity>& folders,
                          const ExportOptions& options) const override;
  Result<ForeignImport> ParseImport(std::string_view text) const override;
};

class OpenApiParser final : public CollectionParser {
 public:
  // `users` names the collection's author in the document's contact; may
  // be null.
  explicit OpenApiParser(std::shared_ptr<const collections::UserProvider> users);

  Result<Doc> ParseExport(const Context& ctx, const CollectionEntity& collection,
                          const std::vector<LegacyRequestEntity>& requests, const std::vector<FolderEntity>& folders,
                          const ExportOptions& options) const override;
  Result<ForeignImport> ParseImport(std::string_view text) const override;

 private:
  std::shared_ptr<const collections::UserProvider> users_;
};

// The published address of the Postman collection format 2.1.0 schema.
inline constexpr std::string_view kPostmanSchema =
    "https://schema.getpostman.com/json/collection/v2.1.0/collection.json";

}  // namespace zevu::requests::exchange
