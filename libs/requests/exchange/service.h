// Import and export of whole collections.
//
// ImportCollection creates a new collection of the caller with the folders
// and requests an exchange file describes, all in one transaction: a file
// that fails part-way leaves nothing behind. Folder names are checked as
// for any folder (made unique among their siblings), and every request must
// lie at the root or in a folder of the file. The answer describes the
// collection as it stands afterwards.
//
// ExportCollection reads a collection the caller may read (its author or a
// linked user) with everything in it and hands it to the exchange parser.
//
// No state between calls; safe from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "libs/requests/collections/secrets.h"
#include "libs/requests/exchange/parser.h"

namespace zevu::requests::exchange {

class ExchangeService {
 public:
  ExchangeService(store::DB db, std::shared_ptr<const collections::CollectionsService> collections,
                  std::shared_ptr<const collections::Registry> registry,
                  std::shared_ptr<const collections::UserProvider> users, std::shared_ptr<const RestParser> parser,
                  std::shared_ptr<const collections::RequestSecrets> secrets);

  // `name`, when not blank, replaces the file's own collection name.
  Result<api::CollectionDto> ImportCollection(const Context& ctx, std::string_view name, const std::string& type,
                                              std::string_view content) const;

  struct Exported {
    std::string name;  // the collection's
    Doc document;
  };
  Result<Exported> ExportCollection(const Context& ctx, int64_t id, const std::string& type,
                                    const ExportOptions& options) const;

 private:
  store::DB db_;
  std::shared_ptr<const collections::CollectionsService> collections_;
  std::shared_ptr<const collections::Registry> registry_;
  std::shared_ptr<const collections::UserProvider> users_;
  std::shared_ptr<const RestParser> parser_;
  // Imported credentials are sealed as the window's own are; an export
  // opens them only when the user asked for them, and otherwise carries
  // none, sealed or not.
  std::shared_ptr<const collections::RequestSecrets> secrets_;
};

}  // namespace zevu::requests::exchange
