// The interface's import and export of collections (the area
// "collection-exchange"), and the wiring of the exchange library.
//
//   POST /core/api/collections/import?collectionName=&type=   multipart, the
//        file in the form field "source"; answers the new collection
//   GET  /core/api/collections/{id}/export?type=&format=&includeCredentials=
//        answers the document's bytes (JSON, or YAML for OpenAPI)
//
// Failures are answered through the collection error mapping, with the
// request's collectionName and type (import) or collectionId (export) as
// details. Safe from any thread.
#pragma once

#include <cstddef>
#include <memory>

#include "api/gen/collection_exchange/operations.h"
#include "libs/common/log/log.h"
#include "libs/requests/collections/secrets.h"
#include "libs/requests/collections/service.h"

namespace zevu::requests::exchange {

class ExchangeService;

// The most bytes of an uploaded exchange file.
inline constexpr size_t kImportFileLimit = 32u << 20;

class ExchangeHandler final : public api::CollectionExchangeOperations {
 public:
  ExchangeHandler(std::shared_ptr<const ExchangeService> service, log::Logger logger);

  Result<api::ImportCollectionResponseObject> ImportCollection(Context& ctx,
                                                               api::ImportCollectionRequestObject request) override;
  Result<api::ExportCollectionResponseObject> ExportCollection(Context& ctx,
                                                               api::ExportCollectionRequestObject request) override;

 private:
  std::shared_ptr<const ExchangeService> service_;
  log::Logger logger_;
};

// The handler over the exchange parsers and service, for the given
// collection services.
std::shared_ptr<ExchangeHandler> NewExchangeHandler(store::DB db,
                                                    std::shared_ptr<const collections::CollectionsService> collections,
                                                    std::shared_ptr<const collections::Registry> registry,
                                                    std::shared_ptr<const collections::UserProvider> users,
                                                    std::shared_ptr<const collections::RequestSecrets> secrets,
                                                    log::Logger logger);

}  // namespace zevu::requests::exchange
