/*
 * Records audit actions and lists them again. DoAudit resolves the caller, derives the action type
 * from its code and stores a row; the listing methods choose which rows the caller may read and
 * pass them through FilterAndMap, which filters and sorts in memory. Paginate is a separate last
 * step, so it must be given the complete filtered list for its page count to be right.
 */
#include "libs/core/actions/service.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "libs/common/auth/call_context.h"
#include "libs/common/duration/paginate.h"
#include "libs/store/repository/core.h"

namespace zevu::core::actions {
namespace {

using store::repository::ActionEntity;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string TrimSearch(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Strict order by seconds, then nanoseconds: 10 s 5 ns comes before 10 s 9 ns, and equal times
// give false both ways. The sort needs that strictness, and it makes the date bounds exclusive.
bool Before(const json::Time& a, const json::Time& b) {
  return a.seconds != b.seconds ? a.seconds < b.seconds : a.nanos < b.nanos;
}

// `search` is lower-cased and trimmed; the code and the values are searched,
// never the keys, the login or the type.
bool MatchesSearch(const ActionEntity& a, const std::string& search) {
  if (search.empty()) return true;
  if (Lower(a.SubType).find(search) != std::string::npos) return true;
  if (a.MessageArgs.map) {
    for (const auto& [k, v] : *a.MessageArgs.map) {
      if (Lower(v).find(search) != std::string::npos) return true;
    }
  }
  return false;
}

// A row must pass every test to be kept. An empty search, type set or login set switches that test
// off rather than matching nothing.
std::vector<api::ActionDto> FilterAndMap(const std::vector<ActionEntity>& rows, const ActionFilter& filter,
                                         const std::set<std::string, std::less<>>& logins) {
  const std::string search = Lower(TrimSearch(filter.search));
  const std::set<std::string, std::less<>> types(filter.types.begin(), filter.types.end());
  std::vector<api::ActionDto> out;
  for (const ActionEntity& a : rows) {
    if (!MatchesSearch(a, search)) continue;
    if (!types.empty() && !types.contains(a.Type)) continue;
    if (!logins.empty() && !logins.contains(a.Login)) continue;
    // Both bounds are exclusive: with `from` at 10 s, a row created at exactly 10 s is left out
    // and one at 10 s 1 ns is kept.
    if (filter.from && !Before(*filter.from, a.CreationDate)) continue;
    if (filter.to && !Before(a.CreationDate, *filter.to)) continue;
    api::ActionDto d;
    d.creationDate = a.CreationDate;
    d.id = a.ID;
    d.login = a.Login;
    d.messageArgs = a.MessageArgs.map.value_or(std::map<std::string, std::string>{});
    d.subType = api::ActionEnum(a.SubType);
    d.type = api::ActionTypeEnum(a.Type);
    out.push_back(std::move(d));
  }
  // The dereference relies on creationDate having been set for each row above. Rows with equal
  // times come out in no particular order, as std::sort is not stable.
  std::sort(out.begin(), out.end(), [&](const api::ActionDto& x, const api::ActionDto& y) {
    return filter.oldest_first ? Before(*x.creationDate, *y.creationDate) : Before(*y.creationDate, *x.creationDate);
  });
  return out;
}

}  // namespace

Result<std::string> ActionTypeBySubType(const FamilyCatalogue& families, std::string_view code) {
  // Checked before the word table, so SHARE_MESSAGES_TEMPLATE would be MESSAGES and not TEMPLATES.
  if (families.IsMessageAction(code) || code.starts_with("SHARE_MESSAGES")) return std::string("MESSAGES");
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"SCENARIO", "SCENARIOS"},   {"TEMPLATE", "TEMPLATES"},     {"BROKER", "BROKERS"}, {"PROFILE", "PROFILES"},
      {"PARAMETER", "PARAMETERS"}, {"CREDENTIAL", "CREDENTIALS"}, {"COLLECTION", "REST"}};
  // The first word in table order wins, wherever it stands in the code: one holding both PARAMETER
  // and PROFILE becomes PROFILES. Reordering the table can therefore change the type stored for
  // new actions.
  for (const auto& [word, type] : kWords) {
    if (code.find(word) != std::string_view::npos) return std::string(type);
  }
  if (code == "SEND_FEEDBACK") return std::string("FEEDBACK");
  return Fail("unknown action subtype: " + std::string(code));
}

// Values below 1 are replaced before the window is computed, so page 0 with size -5 becomes page 1
// with 10 rows.
ActionsPage Paginate(std::vector<api::ActionDto> rows, int64_t page, int64_t per_page) {
  if (page < 1) page = 1;
  if (per_page < 1) per_page = 10;
  const duration::PageRange r = duration::WindowOf(rows.size(), page, per_page);
  ActionsPage out;
  out.page_count = r.pages;
  out.actions = duration::TakeRange(std::move(rows), r);
  return out;
}

// A null `families` is replaced by a default catalogue, so families_ can be dereferenced freely.
// `users` has no such fallback and must not be null.
Service::Service(const store::repository::ActionsRepository& repo, std::shared_ptr<const UserResolver> users,
                 std::shared_ptr<const FamilyCatalogue> families, log::Logger logger, bool enabled)
    : repo_(repo),
      users_(std::move(users)),
      families_(families ? std::move(families) : std::make_shared<const FamilyCatalogue>()),
      logger_(std::move(logger)),
      enabled_(enabled) {}

// Returns nothing: a failure is logged and dropped, so the audited operation does not fail with
// it. An unresolved user or unknown code skips the row at debug level, while a row that could not
// be stored is logged as an error.
void Service::DoAudit(const Context& ctx, std::string_view code, const std::map<std::string, std::string>& args) {
  if (!enabled_) return;
  auto user = users_->GetUserID(ctx);
  if (!user) {
    logger_.Debug("audit skipped: cannot resolve user", {log::Err(user.error())});
    return;
  }
  auto type = ActionTypeBySubType(*families_, code);
  if (!type) {
    logger_.Debug("audit skipped: unknown action subtype", {log::F("subType", std::string(code))});
    return;
  }
  ActionEntity row;
  row.UserID = *user;
  row.CreationDate = json::Time::Now();
  row.SubType = std::string(code);
  row.Type = *type;
  row.MessageArgs.map = args;
  if (auto st = repo_.Create(ctx, row); !st) {
    logger_.Error("failed to persist audit action", {log::Err(st.error()), log::F("subType", std::string(code))});
  }
}

Result<std::vector<api::ActionDto>> Service::GetActions(const Context& ctx, const ActionFilter& filter) const {
  ZEVU_ASSIGN_OR_RETURN(int64_t user, users_->GetUserID(ctx));
  ZEVU_ASSIGN_OR_RETURN(auto rows, repo_.FindAllUserActions(ctx, user));
  // The rows already belong to one user, so the empty set leaves the login test off.
  return FilterAndMap(rows, filter, {});
}

Result<std::vector<api::ActionDto>> Service::GetAllActions(const Context& ctx, const ActionFilter& filter,
                                                           const std::vector<std::string>& logins) const {
  // A set drops repeated logins. Matching is exact and case-sensitive, unlike the search text.
  std::set<std::string, std::less<>> wanted;
  for (const auto& l : logins) {
    if (!l.empty()) wanted.insert(l);
  }
  // Only an administrator reads other users' actions. Anyone else reads
  // their own, still filtered by the logins asked for: naming another user
  // lists nothing, never the caller's own actions in that user's place.
  if (!auth::IsAdminContext(ctx)) {
    // The id is looked up only on this path, so an administrator's listing does not depend on
    // having a stored user.
    ZEVU_ASSIGN_OR_RETURN(int64_t user, users_->GetUserID(ctx));
    ZEVU_ASSIGN_OR_RETURN(auto own, repo_.FindAllUserActions(ctx, user));
    return FilterAndMap(own, filter, wanted);
  }
  ZEVU_ASSIGN_OR_RETURN(auto rows, repo_.FindAll(ctx));
  return FilterAndMap(rows, filter, wanted);
}

}  // namespace zevu::core::actions
