#include "libs/databases/credentials/service.h"

#include <algorithm>

#include "libs/common/base/secrets.h"
#include "libs/common/duration/paginate.h"
#include "libs/core/user/service.h"
#include "libs/databases/credentials/errors.h"
#include "libs/databases/sqlclient/sqlclient.h"
#include "libs/store/errors.h"

namespace zevu::credentials {
namespace {

constexpr int64_t kDefaultPageSize = 20;

Error NotFound() { return Error(kErrNotFound); }

std::string Prop(const store::model::EncryptedProperties& p, const char* key) { return p.Get(key); }

// The stored properties after a write form: url always, login as given
// (none: removed), password only when given; the rest carried over. A url
// that comes back as it was answered (its password masked) keeps the
// stored one.
store::model::EncryptedProperties FromWriteForm(store::model::EncryptedProperties base,
                                                const api::ConnectionCredentialsDto& body) {
  if (!base.map) base.map.emplace();
  const std::string stored_url = base.Get(kUrl);
  const std::string& url = body.properties.url;
  const bool mask_came_back = !url.empty() && url != stored_url && url == MaskURLSecrets(stored_url);
  if (!mask_came_back) base.Set(kUrl, url);
  if (body.properties.login) {
    base.Set(kLogin, *body.properties.login);
  } else {
    base.Remove(kLogin);
  }
  if (body.properties.password) base.Set(kPassword, *body.properties.password);
  return base;
}

}  // namespace

bool CanAccess(const Context& ctx, const Repository& repo, const ConnectionCredentialsEntity& record, int64_t user_id) {
  if (record.UserID == user_id) return true;
  auto shared = repo.IsSharedWith(ctx, record.ID, user_id);
  return shared && *shared;
}

Service::Service(Repository repo, std::shared_ptr<const core::user::Service> users, log::Logger log, Options options)
    : repo_(std::move(repo)), users_(std::move(users)), log_(std::move(log)), options_(options) {}

Result<ConnectionCredentialsEntity> Service::Load(const Context& ctx, int64_t id) const {
  auto found = repo_.GetByID(ctx, id);
  if (!found) return Fail(found.error());
  if (!*found) return Fail(NotFound());
  return std::move(**found);
}

Result<ConnectionCredentialsEntity> Service::Usable(const Context& ctx, int64_t id, int64_t user_id) const {
  ZEVU_ASSIGN_OR_RETURN(ConnectionCredentialsEntity e, Load(ctx, id));
  if (!CanAccess(ctx, repo_, e, user_id)) return Fail(kErrForbidden);
  return e;
}

api::ConnectionCredentialsInfoDto Service::Info(const Context& ctx, const ConnectionCredentialsEntity& e,
                                                int64_t viewer) const {
  api::ConnectionCredentialsInfoDto d;
  auto author = users_->GetUserByID(ctx, e.AuthorID);
  if (author) {
    d.author = api::ShortUserDto{.id = author->ID, .login = author->Login};
  } else if (!author.error().Is(core::user::kErrUserNotFound)) {
    log_.Debug("author for credentials", {log::Err(author.error())});
  }
  d.id = e.ID;
  d.isShared = e.UserID != viewer;
  d.name = e.Name;
  // The password of the address (its user-info's, or a query parameter
  // such as "password=") is masked, and a stored failure text is scrubbed
  // (one stored before texts were scrubbed may name the address).
  d.properties.url = MaskURLSecrets(Prop(e.Properties, kUrl));
  if (std::string v = Prop(e.Properties, kLogin); !v.empty()) d.properties.login = v;
  if (std::string v = Prop(e.Properties, kLastStatus); !v.empty()) d.properties.lastStatus = v;
  if (std::string v = Prop(e.Properties, kLastErrorText); !v.empty()) d.properties.lastErrorText = ScrubSecrets(v);
  return d;
}

Result<api::ConnectionCredentialsInfoDto> Service::Create(const Context& ctx,
                                                          const api::ConnectionCredentialsDto* body) const {
  ZEVU_ASSIGN_OR_RETURN(auto me, users_->GetUser(ctx));
  if (body == nullptr) return Fail(kErrBodyRequired);
  ConnectionCredentialsEntity e;
  e.Name = body->name;
  e.UserID = me.ID;
  e.AuthorID = me.ID;
  e.Properties = FromWriteForm({}, *body);
  e.Properties.Set(kLastStatus, "UNKNOWN");
  if (auto st = repo_.Insert(ctx, e); !st) {
    if (Repository::IsUniqueNameError(st.error())) return Fail(Error("credentials name in use", Error(kErrNameInUse)));
    return Fail(st.error());
  }
  return Info(ctx, e, me.ID);
}

Result<api::ConnectionCredentialsInfoDto> Service::Update(const Context& ctx, int64_t id,
                                                          const api::ConnectionCredentialsDto* body) const {
  ZEVU_ASSIGN_OR_RETURN(auto me, users_->GetUser(ctx));
  if (body == nullptr) return Fail(kErrBodyRequired);
  ZEVU_ASSIGN_OR_RETURN(ConnectionCredentialsEntity stored, Load(ctx, id));
  if (stored.UserID != me.ID) return Fail(kErrForbidden);
  if (auto st = repo_.Update(ctx, id, me.ID, body->name, FromWriteForm(stored.Properties, *body)); !st) {
    if (st.error().Is(store::kErrNotFound)) return Fail(NotFound());
    if (Repository::IsUniqueNameError(st.error())) return Fail(Error("credentials name in use", Error(kErrNameInUse)));
    return Fail(st.error());
  }
  ZEVU_ASSIGN_OR_RETURN(ConnectionCredentialsEntity now, Load(ctx, id));
  return Info(ctx, now, me.ID);
}

Result<api::ConnectionCredentialsInfoDto> Service::Get(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto me, users_->GetUser(ctx));
  ZEVU_ASSIGN_OR_RETURN(ConnectionCredentialsEntity e, Usable(ctx, id, me.ID));
  return Info(ctx, e, me.ID);
}

Status Service::Delete(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto me, users_->GetUser(ctx));
  ZEVU_ASSIGN_OR_RETURN(ConnectionCredentialsEntity e, Load(ctx, id));
  if (e.UserID != me.ID) return Fail(kErrForbidden);
  if (auto st = repo_.Delete(ctx, id, me.ID); !st) {
    if (st.error().Is(store::kErrNotFound)) return Fail(NotFound());
    return st;
  }
  return {};
}

Result<api::ConnectionCredentialsInfoResponseDto> Service::List(const Context& ctx,
                                                                const std::optional<std::string>& search,
                                                                std::optional<int64_t> page,
                                                                std::optional<int64_t> per_page) const {
  ZEVU_ASSIGN_OR_RETURN(auto me, users_->GetUser(ctx));
  int64_t p = page && *page > 0 ? *page : 1;
  int64_t size = per_page && *per_page > 0 ? *per_page : kDefaultPageSize;
  ZEVU_ASSIGN_OR_RETURN(int64_t total, repo_.CountAccessible(ctx, me.ID, search));
  api::ConnectionCredentialsInfoResponseDto out;
  const duration::PageRange r = duration::WindowOf(static_cast<size_t>(std::max<int64_t>(total, 0)), p, size);
  out.pageCount = r.pages;
  out.items.emplace();
  // A page beyond every row needs no read (and no offset that overflows).
  if (r.first < r.end) {
    ZEVU_ASSIGN_OR_RETURN(auto rows, repo_.ListAccessible(ctx, me.ID, search, static_cast<int64_t>(r.end - r.first),
                                                          static_cast<int64_t>(r.first)));
    out.items->reserve(rows.size());
    for (const auto& e : rows) out.items->push_back(Info(ctx, e, me.ID));
  }
  return out;
}

Result<api::ConnectionCredentialsInfoDto> Service::Share(const Context& ctx, int64_t id,
                                                         const api::ShareWithUsersDto* body) const {
  ZEVU_ASSIGN_OR_RETURN(auto me, users_->GetUser(ctx));
  ZEVU_ASSIGN_OR_RETURN(ConnectionCredentialsEntity e, Load(ctx, id));
  if (e.UserID != me.ID) return Fail(kErrForbidden);
  if (body == nullptr || !body->userDtos || body->userDtos->empty()) return Fail(kErrUsersRequired);
  std::vector<int64_t> users;
  for (const auto& u : *body->userDtos) {
    if (!u.id || *u.id == e.UserID) continue;
    // A user named twice is shared with once.
    if (std::find(users.begin(), users.end(), *u.id) == users.end()) users.push_back(*u.id);
  }
  ZEVU_RETURN_IF_ERROR(repo_.ReplaceShares(ctx, id, users));
  ZEVU_ASSIGN_OR_RETURN(ConnectionCredentialsEntity now, Load(ctx, id));
  return Info(ctx, now, me.ID);
}

Result<api::ConnectionCredentialsInfoDto> Service::Verify(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto me, users_->GetUser(ctx));
  ZEVU_ASSIGN_OR_RETURN(ConnectionCredentialsEntity e, Usable(ctx, id, me.ID));
  store::model::EncryptedProperties props = e.Properties;
  auto failed = [&props](const Error& err) {
    props.Set(kLastStatus, "ERROR");
    props.Set(kLastErrorText, ScrubSecrets(err.message()));
  };
  bool reached = false;  // the ping ran: its outcome must be stored
  std::unique_ptr<sqlclient::Client> client;
  auto target =
      sqlclient::NormalizeDSN(Prop(e.Properties, kUrl), Prop(e.Properties, kLogin), Prop(e.Properties, kPassword));
  if (!target) {
    failed(target.error());
  } else {
    Context limit = ctx.WithTimeout(options_.verify_limit);
    auto opened = sqlclient::Open(limit, *target);
    if (!opened) {
      failed(opened.error());
    } else {
      client = std::move(*opened);
      reached = true;
      if (auto ping = client->Ping(limit); !ping) {
        failed(ping.error());
      } else {
        props.Set(kLastStatus, "VALID");
        props.Set(kLastErrorText, "");
      }
    }
  }
  // Stored under the owner, so a share's verification is kept too.
  if (auto st = repo_.Update(ctx, e.ID, e.UserID, e.Name, props); !st && reached) {
    if (st.error().Is(store::kErrNotFound)) return Fail(NotFound());
    return Fail(st.error());
  }
  ZEVU_ASSIGN_OR_RETURN(ConnectionCredentialsEntity now, Load(ctx, id));
  return Info(ctx, now, me.ID);
}

}  // namespace zevu::credentials
