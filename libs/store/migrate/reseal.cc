/*
 * Rewrites stored property values that still carry their data key in the clear, so that they end
 * up sealed by the codec passed in. The start-up function gets the master key for the store,
 * builds the codec, runs the rewrite over three tables and hands the codec back. The tables must
 * exist by then to be handled, so the schema comes first.
 */
#include "libs/store/migrate/reseal.h"

#include <string_view>

#include "libs/store/migrate/utils.h"
#include "libs/store/security/master_key.h"

namespace zevu::store::migrate {
namespace {

// Passes a column value back as a statement argument with its stored type, which lets one UPDATE
// serve integer ids and the text ids of database_connections.
Arg ArgOf(const Value& v) {
  Arg a(nullptr);
  a.value = v;
  return a;
}

}  // namespace

Result<ResealCount> ResealLegacyProperties(const Context& ctx, const DB& db, const security::EncryptedJSONCodec& codec,
                                           const log::Logger& logger) {
  static constexpr std::string_view kTables[] = {"brokers", "connection_credentials", "database_connections"};
  ResealCount count;
  for (std::string_view name : kTables) {
    const std::string table(name);
    ZEVU_ASSIGN_OR_RETURN(bool exists, TableExists(db, table));
    if (!exists) continue;
    // Only values whose "key" member is as long as a bare data key in
    // Base64 (44 characters) can be of the earlier form.
    auto rows = db.Query(ctx, "SELECT id, properties FROM " + table +
                                  " WHERE properties IS NOT NULL AND json_valid(properties) AND "
                                  "length(json_extract(properties, '$.key')) = 44");
    if (!rows) return Fail(Wrap("reseal " + table + " properties", rows.error()));
    for (const Row& row : *rows) {
      const std::string stored = row.Text(1);
      auto payload = security::DecodePayload(stored);
      // The length test in the query only narrows the rows; the decoded payload decides.
      if (!payload || !security::IsLegacyPayload(*payload)) continue;
      auto plain = codec.DecodeJSON(stored);
      if (!plain || !*plain) {
        ++count.unreadable;
        logger.Warn("stored properties cannot be opened; left as they are",
                    {log::F("table", table), log::F("id", row.Text(0))});
        continue;
      }
      auto sealed = codec.EncodeJSON(**plain);
      if (!sealed) return Fail(Wrap("reseal " + table + " properties", sealed.error()));
      // If the value changed since it was read, the last condition matches no row and the count
      // grows by 0.
      auto r = db.Exec(ctx, "UPDATE " + table + " SET properties = ? WHERE id = ? AND properties = ?",
                       {*sealed, ArgOf(row.at(0)), stored});
      // No transaction is opened here, so rows rewritten before a failure keep their new form and
      // a later run takes up the rest.
      if (!r) return Fail(Wrap("reseal " + table + " properties", r.error()));
      count.resealed += r->rows_affected;
    }
  }
  return count;
}

Result<std::shared_ptr<const security::EncryptedJSONCodec>> PreparePropertySealing(const Context& ctx, const DB& db,
                                                                                   std::string_view dsn,
                                                                                   const log::Logger& logger) {
  ZEVU_ASSIGN_OR_RETURN(security::MasterKey key, security::MasterKeyForStore(dsn));
  auto codec = security::NewEncryptedJSONCodec(std::make_shared<security::AESGCMEncryptionService>(key));
  ZEVU_ASSIGN_OR_RETURN(ResealCount count, ResealLegacyProperties(ctx, db, *codec, logger));
  if (count.resealed > 0) {
    logger.Info("stored properties sealed under the master key", {log::F("count", count.resealed)});
  }
  return codec;
}

}  // namespace zevu::store::migrate
