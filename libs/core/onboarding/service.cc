/*
 * Keeps one JSON document of tour flags per user key; the operations look the row up, change it
 * and save it under one mutex. The key is derived first, so a blank login fails before the lock is
 * taken or the store is read. Stored text is edited as a map rather than as the API type, which
 * lets unknown keys survive a rewrite, and ToCoreTours picks the five known flags for the answer.
 */
#include "libs/core/onboarding/service.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <utility>

#include "libs/common/auth/call_context.h"
#include "libs/common/json/codec.h"

namespace zevu::core::onboarding {
namespace {

// Decides which names CompleteSection accepts and which keys the default document has. ToCoreTours
// names the sections separately, so a new one has to be added in both places.
constexpr std::array<std::string_view, 5> kSections = {"rest", "brokers", "dashboard", "scenarios", "management"};
constexpr std::string_view kDesktopLogin = "zevu-user";

using ToursMap = std::map<std::string, bool>;

// A missing call context and a blank login differ: the first yields the desktop key, the second
// fails. The casts to unsigned char are needed because isspace is undefined for negative char
// values.
Result<std::string> AuthUserID(const Context& ctx) {
  const auth::CallContext* cc = auth::CallContextFrom(ctx);
  if (cc == nullptr) return std::string(kDesktopLogin);
  std::string_view s = cc->Login;
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  if (s.empty()) return Fail(kErrUnauthorized);
  return std::string(s);
}

Result<ToursMap> ParseTours(std::string_view text) {
  ToursMap m;
  if (text.empty() || text == "null" || text == "{}") return m;
  if (auto st = json::Decode(text, m); !st) return Fail(Wrap("parse tours json", st.error()));
  return m;
}

api::Tours ToCoreTours(const ToursMap& m) {
  auto get = [&](const char* k) {
    auto it = m.find(k);
    return it != m.end() && it->second;
  };
  return api::Tours{.brokers = get("brokers"),
                    .dashboard = get("dashboard"),
                    .management = get("management"),
                    .rest = get("rest"),
                    .scenarios = get("scenarios")};
}

}  // namespace

std::string DefaultToursJSON() {
  ToursMap m;
  for (auto s : kSections) m[std::string(s)] = false;
  auto text = json::Encode(m);
  return text ? *text : "{}";
}

Service::Service(store::repository::UserOnboardingStateRepository repo) : repo_(std::move(repo)) {}

Result<api::OnboardingState> Service::GetState(const Context& ctx) const {
  ZEVU_ASSIGN_OR_RETURN(std::string key, AuthUserID(ctx));
  // Held from the lookup to the save; otherwise a section completed in between could be
  // overwritten with the defaults.
  std::lock_guard<std::mutex> g(mu_);
  ZEVU_ASSIGN_OR_RETURN(auto row, repo_.FindByUserID(ctx, key));
  if (row) {
    ZEVU_ASSIGN_OR_RETURN(ToursMap m, ParseTours(row->Tours));
    return api::OnboardingState{.tours = ToCoreTours(m)};
  }
  ZEVU_RETURN_IF_ERROR(repo_.Save(ctx, {.UserID = key, .Tours = DefaultToursJSON()}));
  return api::OnboardingState{};
}

Status Service::CompleteSection(const Context& ctx, std::string_view section) const {
  ZEVU_ASSIGN_OR_RETURN(std::string key, AuthUserID(ctx));
  if (std::find(kSections.begin(), kSections.end(), section) == kSections.end()) return Fail(kErrInvalidSection);
  std::lock_guard<std::mutex> g(mu_);
  ZEVU_ASSIGN_OR_RETURN(auto row, repo_.FindByUserID(ctx, key));
  // A new row starts from all five flags, an existing one from what it holds. Completing "rest"
  // thus stores five keys for a new user, but only {"rest":true} after a reset.
  store::repository::UserOnboardingStateEntity e =
      row ? std::move(*row) : store::repository::UserOnboardingStateEntity{.UserID = key, .Tours = DefaultToursJSON()};
  // A document that cannot be parsed ends the call here, so the stored text is left as it was.
  ZEVU_ASSIGN_OR_RETURN(ToursMap m, ParseTours(e.Tours));
  m[std::string(section)] = true;
  auto text = json::Encode(m);
  if (!text) return Fail(Wrap("marshal tours json", text.error()));
  e.Tours = std::move(*text);
  return repo_.Save(ctx, e);
}

Status Service::Reset(const Context& ctx) const {
  ZEVU_ASSIGN_OR_RETURN(std::string key, AuthUserID(ctx));
  std::lock_guard<std::mutex> g(mu_);
  ZEVU_ASSIGN_OR_RETURN(auto row, repo_.FindByUserID(ctx, key));
  if (!row) return {};
  row->Tours = "{}";
  return repo_.Save(ctx, *row);
}

}  // namespace zevu::core::onboarding
