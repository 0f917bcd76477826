// The table database_connections: one stored database connection a row, its
// property map sealed as a whole with the store's property codec.
//
// Safe from any thread (the store serialises statements).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/store/db.h"
#include "libs/store/model/columns.h"
#include "libs/store/model/flex_time.h"

namespace zevu::store::security {
class EncryptedJSONCodec;
}

namespace zevu::database {

struct ConnectionEntity {
  std::string ID;
  std::string Name;
  std::string DatabaseType;
  std::string DriverKey;
  store::model::EncryptedProperties Properties;
  store::model::FlexTime CreatedAt;
  store::model::FlexTime UpdatedAt;
};

class ConnectionsRepository {
 public:
  // `codec` outlives the repository.
  ConnectionsRepository(store::DB db, const store::security::EncryptedJSONCodec& codec)
      : db_(std::move(db)), codec_(&codec) {}

  // Sets both times to now. "insert database_connections: %w".
  Status Insert(const Context& ctx, ConnectionEntity& entity) const;
  // No row changed: store::kErrNotFound. "update database_connections: %w".
  Status Update(const Context& ctx, const std::string& id, const std::string& name, const std::string& database_type,
                const std::string& driver_key, const store::model::EncryptedProperties& properties) const;
  // No row deleted: store::kErrNotFound. "delete database_connections: %w".
  Status Delete(const Context& ctx, const std::string& id) const;
  // Nothing (no error) when there is no such row.
  Result<std::optional<ConnectionEntity>> GetByID(const Context& ctx, const std::string& id) const;
  // By the lower-cased name, then the newest first.
  Result<std::vector<ConnectionEntity>> List(const Context& ctx) const;

  // Whether a failed insert or update hit the unique name.
  static bool IsUniqueNameError(const Error& err);

 private:
  store::DB db_;
  const store::security::EncryptedJSONCodec* codec_;
};

}  // namespace zevu::database
