// Users with their profiles, and the avatar pictures of the profile tables.
//
// The profile tables (profiles, contacts, avatars) and users.profile_id are
// not made by this program's schema; stores that carry them from elsewhere
// are read and written through them. Every profile operation asks the store
// which tables and columns exist (nothing is cached) and falls back to the
// users table alone when they are missing.
//
// Both repositories hold only the main store handle and may be used from
// any thread. Every operation takes the call's context first.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/store/db.h"

namespace zevu::store::repository {

struct UserEntity {
  int64_t ID = 0;
  std::string Login{};
  json::Time LastLogin{};
  std::string Settings{};  // JSON object text; "{}" when the column is NULL
};

struct UserShortProfile {
  int64_t ID = 0;
  std::string Login{};
  std::optional<std::string> Name{};
  std::optional<std::string> Surname{};
  std::optional<std::string> Role{};
  std::optional<std::string> Avatar{};  // link to the small picture
};

struct FullProfileRow {
  std::string Login{};
  std::optional<int64_t> ProfileID{};
  std::optional<int64_t> ProfileRowID{};
  std::optional<std::string> Name{};
  std::optional<std::string> Surname{};
  std::optional<std::string> Description{};
  std::optional<std::string> Role{};
  std::optional<std::string> Address{};
  std::optional<std::string> SkillsJSON{};
  std::optional<std::string> ContNumber{};
  std::optional<std::string> ContPersonal{};
  std::optional<std::string> ContCorp{};
  std::optional<std::string> ContOthers{};
  std::optional<std::string> AvatarSmall{};
  std::optional<std::string> AvatarLarge{};
};

// What the profile write takes of a user's profile and contacts. The login
// and the avatar are never written.
struct ContactsInput {
  std::optional<std::string> Number{};
  std::optional<std::string> PersonalMail{};
  std::optional<std::string> CorpMail{};
  std::optional<std::map<std::string, std::string>> Others{};
};
struct ProfileInput {
  std::optional<std::string> Name{};
  std::optional<std::string> Surname{};
  std::optional<std::string> Description{};
  std::optional<std::string> Role{};
  std::optional<std::string> Address{};
  std::optional<std::vector<std::string>> Skills{};
  std::optional<ContactsInput> Contacts{};
};

inline constexpr Sentinel ErrProfileSchemaNotAvailable{"profile schema not available"};
// The text of a missing avatar image (store::kErrNotFound).
inline constexpr std::string_view kAvatarImageNotFound = "avatar image not found";

class UserRepository {
 public:
  explicit UserRepository(DB db) : db_(std::move(db)) {}

  // Exact, case-sensitive login.
  Result<std::optional<UserEntity>> FindByLogin(const Context& ctx, const std::string& login) const;
  Result<std::optional<UserEntity>> FindByID(const Context& ctx, int64_t id) const;
  // Ordered by login.
  Result<std::vector<UserEntity>> FindAll(const Context& ctx) const;
  // Users whose login contains `text`, letter case aside; "%" and "_" in the
  // text match themselves. Ordered by login.
  Result<std::vector<UserEntity>> Search(const Context& ctx, std::string_view text) const;
  // ID 0 inserts and sets ID; otherwise updates login, last login and
  // settings.
  Status Save(const Context& ctx, UserEntity& u) const;
  // `last_login` must be one of the store's time texts (RFC 3339 will do).
  Status UpdateLastLogin(const Context& ctx, int64_t id, const std::string& last_login) const;

  // Id, login, and name, surname, role and small avatar link when the
  // profile tables hold them (trimmed; blanks count as absent). Nothing for
  // a blank or unknown login.
  Result<std::optional<UserShortProfile>> FindShortProfileByLogin(const Context& ctx, std::string_view login) const;
  // Every profile, contact and avatar column of the user (untrimmed); NULL
  // where the store has no such column. Nothing for an unknown user.
  Result<std::optional<FullProfileRow>> FindFullProfileByUserID(const Context& ctx, int64_t id) const;
  // Writes the contacts row, the profile row and the user's link to it
  // together or not at all. ErrProfileSchemaNotAvailable without the
  // profile tables.
  Status UpdateFullProfileByUserID(const Context& ctx, int64_t id, const ProfileInput& profile) const;

 private:
  DB db_;
};

struct AvatarImage {
  Bytes data{};
  std::string content_type{};
};

class AvatarImageRepository {
 public:
  explicit AvatarImageRepository(DB db) : db_(std::move(db)) {}

  Result<bool> avatarsAvailable(const Context& ctx) const;
  // The picture for the image path suffix "small/<title>" or
  // "large/<title>". "avatar image not found" (store::kErrNotFound) for
  // anything else, for a title holding "..", and for a missing or empty
  // picture.
  Result<AvatarImage> LoadAvatarImage(const Context& ctx, std::string_view suffix) const;
  // Writes every stored picture to <root>/resources/images/small|large/
  // under the last path element of its title. A picture that cannot be
  // written is skipped.
  Status MaterializeAvatarFiles(const Context& ctx, std::string_view root) const;

 private:
  DB db_;
};

// "image/png" etc. for a file extension (".PNG" as well), else
// "application/octet-stream".
std::string contentTypeForExt(std::string_view ext);
// The content type for a stored content-type text: a text with "/" as it
// stands (trimmed), else the type of the extension it names ("PNG", ".png").
std::string mimeFromStoredContentType(std::string_view text);

}  // namespace zevu::store::repository
