// Re-sealing of property values of the earlier form at start-up.
#pragma once

#include <memory>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/store/db.h"
#include "libs/store/security/sealing.h"

namespace zevu::store::migrate {

struct ResealCount {
  int64_t resealed = 0;    // values rewritten in the current form
  int64_t unreadable = 0;  // values that could not be opened, left as they are
};

// Seals again, under the master key, every `properties` value of
// `brokers`, `connection_credentials` and `database_connections` that
// still keeps its bare data key beside the ciphertext. A value that cannot
// be opened is left untouched and logged by table and row id (never its
// content). Each row is rewritten only while it still holds the value that
// was read, so a concurrent writer is never overwritten.
Result<ResealCount> ResealLegacyProperties(const Context& ctx, const DB& db, const security::EncryptedJSONCodec& codec,
                                           const log::Logger& logger);

// Start-up step after the schema: takes the master key of the main store
// `dsn` (made on first start), makes the property codec over it and seals
// again every value still in the earlier form. The codec is handed to
// whatever reads or writes sealed columns. Fails with "master key %q: ..."
// when the key cannot be had.
Result<std::shared_ptr<const security::EncryptedJSONCodec>> PreparePropertySealing(const Context& ctx, const DB& db,
                                                                                   std::string_view dsn,
                                                                                   const log::Logger& logger);

}  // namespace zevu::store::migrate
