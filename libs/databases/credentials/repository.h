// The tables connection_credentials (one stored set of database credentials
// a row, its property map sealed as a whole with the store's property codec)
// and connection_credentials_shares (which other users see a record).
//
// A find answers nothing and no error when no row matches; an update or
// delete by id and owner that changes no row answers store::kErrNotFound.
// Failures are wrapped with the operation first ("update
// connection_credentials: …"). Keeps no state: safe from any thread (the
// store serialises the statements).
#pragma once

#include <cstdint>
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

namespace zevu::credentials {

// The keys of a record's property map (a missing key reads as "").
inline constexpr const char* kUrl = "url";
inline constexpr const char* kLogin = "login";
inline constexpr const char* kPassword = "password";
inline constexpr const char* kLastStatus = "lastStatus";
inline constexpr const char* kLastErrorText = "lastErrorText";

struct ConnectionCredentialsEntity {
  int64_t ID = 0;
  std::string Name;
  int64_t UserID = 0;    // the owner
  int64_t AuthorID = 0;  // who made it; never changes
  store::model::EncryptedProperties Properties;
  store::model::FlexTime CreatedAt;
  store::model::FlexTime UpdatedAt;
};

class Repository {
 public:
  // `codec` outlives the repository.
  Repository(store::DB db, const store::security::EncryptedJSONCodec& codec) : db_(std::move(db)), codec_(&codec) {}

  // Sets both times to now and fills in the id. "insert
  // connection_credentials: %w".
  Status Insert(const Context& ctx, ConnectionCredentialsEntity& entity) const;
  // The row with that id and that owner. "update connection_credentials: %w".
  Status Update(const Context& ctx, int64_t id, int64_t owner_id, const std::string& name,
                const store::model::EncryptedProperties& properties) const;
  // The row with that id and that owner, with its shares, in one
  // transaction. "delete connection_credentials: %w".
  Status Delete(const Context& ctx, int64_t id, int64_t owner_id) const;
  // Whoever owns it. "get connection_credentials: %w".
  Result<std::optional<ConnectionCredentialsEntity>> GetByID(const Context& ctx, int64_t id) const;
  // The records the user owns or that are shared with the user, the most
  // recently changed first; with a search (trimmed, not empty) only those
  // whose lower-cased name contains it (LIKE: "%" and "_" match any
  // text and any character). A limit of 0 or less gives every row.
  // "list connection_credentials: %w".
  Result<std::vector<ConnectionCredentialsEntity>> ListAccessible(const Context& ctx, int64_t user_id,
                                                                  const std::optional<std::string>& search,
                                                                  int64_t limit, int64_t offset) const;
  // How many ListAccessible finds without a limit. "count
  // connection_credentials: %w".
  Result<int64_t> CountAccessible(const Context& ctx, int64_t user_id, const std::optional<std::string>& search) const;
  Result<bool> IsSharedWith(const Context& ctx, int64_t credentials_id, int64_t user_id) const;
  // The record's shares become exactly `user_ids`, in one transaction: a
  // failure (a user named twice) leaves the previous shares.
  Status ReplaceShares(const Context& ctx, int64_t credentials_id, const std::vector<int64_t>& user_ids) const;
  // Ascending.
  Result<std::vector<int64_t>> ListShareUserIDs(const Context& ctx, int64_t credentials_id) const;

  // Whether a failed insert or update hit the owner-and-name rule.
  static bool IsUniqueNameError(const Error& err);

 private:
  store::DB db_;
  const store::security::EncryptedJSONCodec* codec_;
};

}  // namespace zevu::credentials
