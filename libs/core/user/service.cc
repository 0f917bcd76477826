/*
 * Finds the user behind a call by the login in its context and reads or changes that user's
 * settings and profile. Settings are one JSON document inside the user row: a writer loads the
 * row, changes the document and saves the row back. Typed reads go through GetSettings, which
 * repairs an unparsable document, while the update merge and the release-notes marker work on raw
 * JSON keys. Service methods are const and keep no state between calls; the one cache, from login
 * to id, belongs to the lookup adapter built by NewUserLookup.
 */
#include "libs/core/user/service.h"

#include <cctype>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <utility>

#include "libs/common/auth/call_context.h"
#include "libs/common/http/middleware.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/raw.h"

namespace zevu::core::user {
namespace {

// The casts to unsigned char are needed because std::isspace is undefined for negative char
// values, which bytes of non-ASCII text can be. For "  ab " b stops at 2 and e at 4, giving "ab";
// an all-blank text gives an empty string.
std::string TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Matches blank text and exactly "{}" once trimmed. "{ }" with a blank inside does not match and
// is decoded like any other document.
bool EmptyDocument(std::string_view text) {
  std::string t = TrimBlanks(text);
  return t.empty() || t == "{}";
}

// Now in local time, to the second, with the local zone's offset.
json::Time NowLocalSeconds() {
  // The local breakdown serves only to obtain the zone offset in seconds, 7200 for a zone two
  // hours ahead of UTC; the instant itself stays now. localtime_r fills the local tm, so threads
  // share no buffer.
  auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  return json::Time::FromSys(now, static_cast<int32_t>(tm.tm_gmtoff));
}

using RawMap = std::map<std::string, json::RawValue>;

// A login's id never changes (user rows are never deleted), so a found id
// is kept: after the first request of a login the lookup no longer waits for
// the store, and "/health" and the hub stay answered while a long
// transaction holds it. A lookup that must ask the store waits at most
// kLookupLimit.
constexpr auto kLookupLimit = std::chrono::seconds(1);

// Adapts the service to the lookup interface and remembers the ids it finds. Failures are not
// remembered, so a login that gains its row later is found on the next request.
class ServiceUserLookup : public http::UserLookup {
 public:
  explicit ServiceUserLookup(std::shared_ptr<const Service> users) : users_(std::move(users)) {}
  Result<int64_t> GetUserID(const Context& ctx) override {
    std::string login = EffectiveLogin(ctx);
    {
      // The lock covers only the map access and is released before the store is asked, so a slow
      // lookup does not hold up logins already known. Two threads may look up the same new login
      // at once; both then write the same id.
      std::lock_guard<std::mutex> g(mu_);
      if (auto it = ids_.find(login); it != ids_.end()) return it->second;
    }
    auto u = users_->GetUser(ctx.WithTimeout(kLookupLimit));
    if (!u) return Fail(u.error());
    std::lock_guard<std::mutex> g(mu_);
    ids_[login] = u->ID;
    return u->ID;
  }

 private:
  std::shared_ptr<const Service> users_;
  std::mutex mu_;
  std::map<std::string, int64_t> ids_;  // guarded by mu_
};

// Builds the profile from a joined row. JSON columns that are absent or do not decode are left
// unset, so one bad column does not fail the whole profile.
api::ProfileDto ProfileFromRow(const store::repository::FullProfileRow& row) {
  api::ProfileDto p;
  p.login = row.Login;
  p.name = row.Name;
  p.surname = row.Surname;
  p.description = row.Description;
  p.role = row.Role;
  p.address = row.Address;
  // A null column, a blank one and the JSON literal null all count as no value.
  auto meaningful = [](const std::optional<std::string>& s) {
    if (!s) return false;
    std::string t = TrimBlanks(*s);
    return !t.empty() && t != "null";
  };
  if (meaningful(row.SkillsJSON)) {
    std::vector<std::string> skills;
    if (json::Decode(*row.SkillsJSON, skills)) p.skills = std::move(skills);
  }
  api::ContactsDto c;
  // Tracks whether at least one contact was found; without one p.contacts stays unset instead of
  // holding an empty object.
  bool any = false;
  if (row.ContNumber) c.number = row.ContNumber, any = true;
  if (row.ContPersonal) c.personalMail = row.ContPersonal, any = true;
  if (row.ContCorp) c.corpMail = row.ContCorp, any = true;
  if (meaningful(row.ContOthers)) {
    std::map<std::string, std::string> others;
    // The comma joins both assignments under the if, so any is set only when the decode succeeded.
    if (json::Decode(*row.ContOthers, others)) c.others = std::move(others), any = true;
  }
  if (any) p.contacts = std::move(c);
  if (row.AvatarSmall || row.AvatarLarge) {
    p.avatar = api::AvatarDto{.largeImageLink = row.AvatarLarge, .smallImageLink = row.AvatarSmall};
  }
  return p;
}

}  // namespace

// These are the settings a new user is stored with and the ones a reset writes back. They stand in
// for an empty document only: fields missing from a non-empty one are not filled from here, and
// the getters choose their own fallback.
api::UserSettings DefaultSettings() {
  api::UserSettings s;
  s.brokersOrder = std::vector<std::string>{};
  s.lang = api::Lang("SYSTEM");
  s.lock = false;
  s.searchSettings = api::UserSearchSettings{};
  s.tableSettings = std::vector<api::Table>{};
  s.theme = api::Theme("SYSTEM");
  return s;
}

// A missing call context and a blank login both give an empty string, so callers need one test for
// either case.
std::string EffectiveLogin(const Context& ctx) {
  const auth::CallContext* cc = auth::CallContextFrom(ctx);
  if (cc == nullptr) return "";
  return TrimBlanks(cc->Login);
}

Result<api::UserSettings> ParseSettings(std::string_view text) {
  if (EmptyDocument(text)) return DefaultSettings();
  api::UserSettings s;
  if (auto st = json::Decode(text, s); !st) return Fail(Wrap("failed to parse settings", st.error()));
  return s;
}

// Merges top-level keys only. Stored {"lang":"EN","theme":"DARK"} with changes {"theme":"LIGHT"}
// gives {"lang":"EN","theme":"LIGHT"}. A nested object in the changes replaces the stored one as a
// whole. Values stay raw, so stored keys that api::UserSettings does not know survive.
Result<std::string> MergeSettingsJSON(std::string_view stored, std::string_view changes) {
  RawMap merged;
  if (!EmptyDocument(stored)) {
    if (auto st = json::Decode(stored, merged); !st) return Fail(Wrap("failed to parse existing settings", st.error()));
  }
  RawMap update;
  if (!EmptyDocument(changes)) {
    if (auto st = json::Decode(changes, update); !st) return Fail(Wrap("failed to parse settings update", st.error()));
  }
  for (auto& [k, v] : update) merged[k] = std::move(v);
  return json::Encode(merged);
}

Service::Service(store::repository::UserRepository repo, log::Logger logger)
    : repo_(std::move(repo)), logger_(std::move(logger)) {}

// Run for a login that may be new: a known user only gets a new last-login time, and an unknown
// one gets a row with the default settings.
Status Service::CheckoutUser(const Context& ctx) const {
  std::string login = EffectiveLogin(ctx);
  // The message explains the cause, and the wrapped kErrUserNotFound keeps the error recognisable
  // to code that matches on it.
  if (login.empty()) return Fail(Error("user not found: login is missing in call context", Error(kErrUserNotFound)));
  auto found = repo_.FindByLogin(ctx, login);
  if (!found) return Fail(found.error());
  json::Time now = NowLocalSeconds();
  if (*found) {
    auto text = now.Format();
    if (!text) return Fail(text.error());
    return repo_.UpdateLastLogin(ctx, (*found)->ID, *text);
  }
  auto doc = json::Encode(DefaultSettings());
  if (!doc) return Fail(Wrap("failed to marshal default settings", doc.error()));
  UserEntity u{.ID = 0, .Login = login, .LastLogin = now, .Settings = *doc};
  ZEVU_RETURN_IF_ERROR(repo_.Save(ctx, u));
  logger_.Debug("new user created", {log::F("login", login)});
  return {};
}

Result<UserEntity> Service::GetUser(const Context& ctx) const {
  std::string login = EffectiveLogin(ctx);
  if (login.empty()) return Fail(kErrUserNotFound);
  auto found = repo_.FindByLogin(ctx, login);
  // The repository's answer has two levels: a failed Result is a store error, while a successful
  // but empty one means that no such row exists.
  if (!found) return Fail(found.error());
  if (!*found) return Fail(kErrUserNotFound);
  return std::move(**found);
}

Result<UserEntity> Service::GetUserByID(const Context& ctx, int64_t id) const {
  auto found = repo_.FindByID(ctx, id);
  if (!found) return Fail(found.error());
  if (!*found) return Fail(kErrUserNotFound);
  return std::move(**found);
}

Result<std::vector<UserEntity>> Service::GetAllUsers(const Context& ctx, std::string_view search) const {
  // Only an empty text lists everybody; the text is not trimmed, so a single blank is still a
  // search.
  if (search.empty()) return repo_.FindAll(ctx);
  return repo_.Search(ctx, search);
}

// Takes the user by value because it replaces the settings in its own copy. The whole entity is
// saved, so pass a row that was just loaded, or older values of its other fields are written back.
Status Service::SaveSettings(const Context& ctx, UserEntity user, const api::UserSettings& settings) const {
  auto doc = json::Encode(settings);
  if (!doc) return Fail(Wrap("failed to marshal settings", doc.error()));
  user.Settings = std::move(*doc);
  return repo_.Save(ctx, user);
}

Result<api::UserSettings> Service::GetSettings(const Context& ctx) const {
  ZEVU_ASSIGN_OR_RETURN(UserEntity u, GetUser(ctx));
  auto parsed = ParseSettings(u.Settings);
  if (parsed) return std::move(*parsed);
  api::UserSettings defaults = DefaultSettings();
  // The defaults replace the unparsable document so that later reads succeed. A failed save is
  // only logged, since the caller can still be answered with the defaults.
  if (auto st = SaveSettings(ctx, u, defaults); !st) {
    logger_.Error("failed to save default settings", {log::Err(st.error())});
  }
  return defaults;
}

Result<api::UserSettings> Service::UpdateSettings(const Context& ctx, const api::UserSettings& changes) const {
  ZEVU_ASSIGN_OR_RETURN(UserEntity u, GetUser(ctx));
  auto update = json::Encode(changes);
  if (!update) return Fail(Wrap("failed to marshal settings update", update.error()));
  // Unlike GetSettings, this fails when the stored document does not decode, and nothing is saved.
  ZEVU_ASSIGN_OR_RETURN(std::string merged, MergeSettingsJSON(u.Settings, *update));
  u.Settings = merged;
  ZEVU_RETURN_IF_ERROR(repo_.Save(ctx, u));
  return ParseSettings(merged);
}

// The old document is never parsed, so a reset also works on an unreadable one. Here a failed save
// is returned to the caller.
Result<api::UserSettings> Service::ResetSettings(const Context& ctx) const {
  ZEVU_ASSIGN_OR_RETURN(UserEntity u, GetUser(ctx));
  api::UserSettings defaults = DefaultSettings();
  ZEVU_RETURN_IF_ERROR(SaveSettings(ctx, std::move(u), defaults));
  return defaults;
}

Result<std::vector<std::string>> Service::GetBrokersOrder(const Context& ctx) const {
  ZEVU_ASSIGN_OR_RETURN(api::UserSettings s, GetSettings(ctx));
  return s.brokersOrder.value_or(std::vector<std::string>{});
}

Status Service::UpdateBrokersOrder(const Context& ctx, std::vector<std::string> names) const {
  ZEVU_ASSIGN_OR_RETURN(UserEntity u, GetUser(ctx));
  auto parsed = ParseSettings(u.Settings);
  // An unreadable document falls back to the defaults, so the new order can still be saved.
  api::UserSettings s = parsed ? std::move(*parsed) : DefaultSettings();
  s.brokersOrder = std::move(names);
  return SaveSettings(ctx, std::move(u), s);
}

Result<std::optional<api::Theme>> Service::GetTheme(const Context& ctx) const {
  ZEVU_ASSIGN_OR_RETURN(api::UserSettings s, GetSettings(ctx));
  return s.theme;
}

Result<std::optional<api::Lang>> Service::GetLang(const Context& ctx) const {
  ZEVU_ASSIGN_OR_RETURN(api::UserSettings s, GetSettings(ctx));
  return s.lang;
}

Result<std::optional<api::UserSearchSettings>> Service::GetSearchSettings(const Context& ctx) const {
  ZEVU_ASSIGN_OR_RETURN(api::UserSettings s, GetSettings(ctx));
  return s.searchSettings;
}

Result<std::vector<api::Table>> Service::GetTableSettings(const Context& ctx) const {
  ZEVU_ASSIGN_OR_RETURN(api::UserSettings s, GetSettings(ctx));
  // Missing table settings become an empty list, so callers need not tell unset from empty.
  return s.tableSettings.value_or(std::vector<api::Table>{});
}

Result<bool> Service::GetLockStatus(const Context& ctx) const {
  ZEVU_ASSIGN_OR_RETURN(api::UserSettings s, GetSettings(ctx));
  return s.lock.value_or(false);
}

// Reads the raw document because a missing key and an explicit null mean different things here:
// missing gives "0.0.0", null gives an empty optional, and "1.2.0" gives that text. An unreadable
// document also gives "0.0.0" and, as GetSettings is not used, is left as stored.
Result<std::optional<std::string>> Service::GetReleaseNotesFrom(const Context& ctx) const {
  ZEVU_ASSIGN_OR_RETURN(UserEntity u, GetUser(ctx));
  const std::optional<std::string> kNone = std::string("0.0.0");
  if (EmptyDocument(u.Settings)) return kNone;
  RawMap doc;
  if (!json::Decode(u.Settings, doc)) return kNone;
  auto it = doc.find("showReleaseNotesFrom");
  if (it == doc.end()) return kNone;
  // Has to come before the string test below, which would turn null into "0.0.0".
  if (it->second.is_null_literal()) return std::optional<std::string>();
  std::string marker;
  // The leading quote is required so that only JSON strings count; a number such as 5 gives
  // "0.0.0".
  if (it->second.text().empty() || it->second.text().front() != '"' || !json::Decode(it->second.text(), marker)) {
    return kNone;
  }
  return std::optional<std::string>(std::move(marker));
}

Result<api::ShortProfileDto> Service::GetProfile(const Context& ctx) const {
  auto found = repo_.FindShortProfileByLogin(ctx, EffectiveLogin(ctx));
  if (!found) return Fail(found.error());
  if (!*found) return Fail(kErrUserNotFound);
  const auto& p = **found;
  return api::ShortProfileDto{
      .avatar = p.Avatar, .id = p.ID, .login = p.Login, .name = p.Name, .role = p.Role, .surname = p.Surname};
}

Result<api::ProfileDto> Service::GetProfileByUserID(const Context& ctx, int64_t id) const {
  auto found = repo_.FindFullProfileByUserID(ctx, id);
  if (!found) return Fail(found.error());
  if (!*found) return Fail(kErrUserNotFound);
  const auto& row = **found;
  // The user exists but has no profile: ProfileID is null or 0, or no profile row came with it.
  // That is reported apart from an unknown user.
  if (!row.ProfileID || *row.ProfileID == 0 || !row.ProfileRowID) return Fail(kErrProfileNotFound);
  return ProfileFromRow(row);
}

Result<api::ProfileDto> Service::UpdateProfileByUserID(const Context& ctx, int64_t id,
                                                       const api::ProfileDto& profile) const {
  ZEVU_ASSIGN_OR_RETURN(UserEntity me, GetUser(ctx));
  // Users may change only their own profile, and this is settled before anything is written.
  if (me.ID != id) return Fail(kErrNotAllowedToUpdate);
  store::repository::ProfileInput in;
  in.Name = profile.name;
  in.Surname = profile.surname;
  in.Description = profile.description;
  in.Role = profile.role;
  in.Address = profile.address;
  in.Skills = profile.skills;
  // Contacts are handed over even when the request has none, then with no field set. The login and
  // avatar of the request are not copied, so they cannot be changed here.
  store::repository::ContactsInput contacts;
  if (profile.contacts) {
    contacts.Number = profile.contacts->number;
    contacts.PersonalMail = profile.contacts->personalMail;
    contacts.CorpMail = profile.contacts->corpMail;
    contacts.Others = profile.contacts->others;
  }
  in.Contacts = std::move(contacts);
  ZEVU_RETURN_IF_ERROR(repo_.UpdateFullProfileByUserID(ctx, id, in));
  // Reads the profile back, so the answer shows what the store now holds and not an echo of the
  // request.
  return GetProfileByUserID(ctx, id);
}

namespace {

// Passes each call straight to the service without caching, so every notification sees the current
// user row.
class DispatchUserGetter final : public duration::notificationUserGetter<UserEntity> {
 public:
  explicit DispatchUserGetter(std::shared_ptr<const Service> users) : users_(std::move(users)) {}
  Result<UserEntity> GetUser(const Context& ctx) override { return users_->GetUser(ctx); }

 private:
  std::shared_ptr<const Service> users_;
};

}  // namespace

std::shared_ptr<duration::notificationUserGetter<UserEntity>> NewDispatchUserGetter(
    std::shared_ptr<const Service> users) {
  return std::make_shared<DispatchUserGetter>(std::move(users));
}

// The id cache lives in the returned object, so share one instance; each further one starts empty
// and asks the store again.
std::shared_ptr<http::UserLookup> NewUserLookup(std::shared_ptr<const Service> users) {
  return std::make_shared<ServiceUserLookup>(std::move(users));
}

}  // namespace zevu::core::user
