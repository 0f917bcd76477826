/*
 * Connects the generated API operations to the audit service. Both listings turn query parameters
 * into an ActionFilter, let the service fetch, filter and sort, and only then cut out one page, so
 * the page count refers to the filtered rows. The resolver made by UsersByLogin supplies the
 * caller's stored id by looking up the login in the call context.
 */
#include "libs/core/actions/handler.h"

#include <cctype>
#include <string>
#include <utility>

#include "api/gen/actions/types.h"
#include "libs/common/auth/call_context.h"
#include "libs/store/repository/users.h"

namespace zevu::core::actions {
namespace {

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

class ByLogin final : public UserResolver {
 public:
  explicit ByLogin(const store::repository::UserRepository& users) : users_(users) {}
  // A missing call context, a blank login and an unknown login all give kErrUserNotFound, while a
  // failed lookup keeps its own error under a prefix, so the two cases can be told apart.
  Result<int64_t> GetUserID(const Context& ctx) const override {
    const auth::CallContext* cc = auth::CallContextFrom(ctx);
    if (cc == nullptr) return Fail(kErrUserNotFound);
    const std::string login = Trim(cc->Login);
    if (login.empty()) return Fail(kErrUserNotFound);
    auto user = users_.FindByLogin(ctx, login);
    if (!user) return Fail(Wrap("failed to get user", user.error()));
    if (!*user) return Fail(kErrUserNotFound);
    return (*user)->ID;
  }

 private:
  // Held by reference, so the repository must outlive the resolver, which callers share through a
  // shared_ptr.
  const store::repository::UserRepository& users_;
};

// The listing's filter and page from the query (both operations share it).
template <class Params>
ActionFilter FilterOf(const Params& p) {
  ActionFilter f;
  f.search = p.Search.value_or("");
  f.oldest_first = p.OldestFirst.value_or(false);
  // Without the parameter the list stays empty, which the service takes as every type.
  if (p.Types) {
    for (const auto& t : *p.Types) f.types.push_back(t.str());
  }
  f.from = p.FromDate;
  f.to = p.ToDate;
  return f;
}

template <class Response>
Response PageOf(std::vector<api::ActionDto> rows, const std::optional<int64_t>& page,
                const std::optional<int64_t>& per_page) {
  // A request with neither parameter gets page 1 with 10 rows; Paginate applies the same defaults
  // to values below 1.
  ActionsPage p = Paginate(std::move(rows), page.value_or(1), per_page.value_or(10));
  Response r;
  r.actions = std::move(p.actions);
  r.pageCount = p.page_count;
  return r;
}

}  // namespace

std::shared_ptr<const UserResolver> UsersByLogin(const store::repository::UserRepository& users) {
  return std::make_shared<ByLogin>(users);
}

Result<api::GetActionsResponseObject> Handler::GetActions(Context& ctx, api::GetActionsRequestObject request) {
  const auto& p = request.Params;
  ZEVU_ASSIGN_OR_RETURN(auto rows, actions_.GetActions(ctx, FilterOf(p)));
  return api::GetActionsResponseObject(PageOf<api::GetActions200JSONResponse>(std::move(rows), p.Page, p.PerPage));
}

Result<api::GetAllActionsResponseObject> Handler::GetAllActions(Context& ctx, api::GetAllActionsRequestObject request) {
  const auto& p = request.Params;
  std::vector<std::string> logins;
  // Body entries without a login are dropped. If none remain, the empty list means no login
  // filter, so an administrator then sees everyone.
  if (request.Body) {
    for (const auto& u : *request.Body) {
      if (u.login && !u.login->empty()) logins.push_back(*u.login);
    }
  }
  ZEVU_ASSIGN_OR_RETURN(auto rows, actions_.GetAllActions(ctx, FilterOf(p), logins));
  return api::GetAllActionsResponseObject(
      PageOf<api::GetAllActions200JSONResponse>(std::move(rows), p.Page, p.PerPage));
}

}  // namespace zevu::core::actions
