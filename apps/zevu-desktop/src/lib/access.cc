/*
 * Decides whether a page may call a host-service command and which scopes then limit its
 * arguments. AccessTable builds the table once; DecideAccess looks up the key, checks the denied
 * entries before the allowed ones, and hands back pointers to the scope lists of the matching
 * grant. ScopeAdmitsUrl later tests a URL against such a list, after bringing it to a normal form.
 * Window labels, remote origins and URLs all go through the same GlobMatch. Lookups use binary
 * search, so both entry lists must stay sorted by key.
 */
#include "apps/zevu-desktop/src/lib/access.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

namespace zevu::desktop {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// The page's two windows; every grant names both.
CommandGrant Local(std::optional<uint64_t> scope = std::nullopt) {
  CommandGrant g;
  g.windows = {"loading", "main"};
  g.origin = OriginKind::kLocal;
  g.scope_id = scope;
  return g;
}

// Only the commands that the web interface calls: the save dialog and the
// write of the file it chose, the HTTP client, the updater's three steps
// and the release of handles. Nothing reads the disk, lists or makes folders,
// starts programs, or moves, resizes or restyles windows.
CommandAccessTable MakeAccessTable() {
  CommandAccessTable t;
  constexpr uint64_t kHttpScope = 1;
  // Makes one entry with one grant per key. Adding a key twice would make two entries, and Find
  // would see only the first.
  auto add = [&](std::string key, CommandGrant g) { t.allowed.push_back({std::move(key), {std::move(g)}}); };
  add("plugin:dialog|save", Local());
  add("plugin:fs|write_text_file", Local());
  for (const char* c : {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}) {
    add(fmt::format("plugin:http|{}", c), Local(kHttpScope));
  }
  add("plugin:resources|close", Local());
  for (const char* c : {"check", "download", "install"}) add(fmt::format("plugin:updater|{}", c), Local());
  // Find searches by halves, so an unsorted list would make granted commands look missing.
  std::sort(t.allowed.begin(), t.allowed.end(), [](auto& a, auto& b) { return a.key < b.key; });

  // Plain and TLS web addresses of any host and path match; other schemes, such as "file", match
  // neither pattern.
  t.command_scopes.push_back({kHttpScope, ScopeLists{{{"https://**"}, {"http://**"}}, {}}});
  // File access admits no path of its own: only the one the save dialog has
  // just returned to the page.
  t.global_scopes.push_back({"fs", ScopeLists{}});
  return t;
}

// Gives the entry with exactly this key, or null. The pointer leads into the vector and lasts only
// while the vector is unchanged.
const CommandEntry* Find(const std::vector<CommandEntry>& entries, std::string_view key) {
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const CommandEntry& e, std::string_view k) { return e.key < k; });
  return it != entries.end() && it->key == key ? &*it : nullptr;
}

// The origin must match first; after that either the window label or the web view label is enough.
// An empty pattern list matches nothing, so a grant without web view patterns depends on its
// windows alone.
bool GrantMatches(const CommandGrant& g, const Caller& c) {
  if (g.origin != c.origin) return false;
  if (g.origin == OriginKind::kRemote && !GlobMatch(g.remote_url, c.origin_text)) return false;
  bool window = std::any_of(g.windows.begin(), g.windows.end(), [&](auto& p) { return GlobMatch(p, c.window); });
  bool view = std::any_of(g.webviews.begin(), g.webviews.end(), [&](auto& p) { return GlobMatch(p, c.webview); });
  return window || view;
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// scheme://host[:port]/path[?query], scheme and host in lower case.
std::optional<std::string> NormalisedUrl(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  std::string text(url);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto part = [&](CURLUPart p) -> std::optional<std::string> {
    char* v = nullptr;
    // libcurl allocates the string, so it is copied and then released with curl_free.
    if (curl_url_get(u.get(), p, &v, 0) != CURLUE_OK || !v) return std::nullopt;
    std::string s(v);
    curl_free(v);
    return s;
  };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  std::string out = Lower(*scheme) + "://" + Lower(*host);
  // Without flags libcurl reports only a port written in the URL, so a default port is not added.
  if (auto port = part(CURLUPART_PORT)) out += ":" + *port;
  out += part(CURLUPART_PATH).value_or("/");
  if (auto q = part(CURLUPART_QUERY)) out += "?" + *q;
  return out;
}

}  // namespace

const CommandAccessTable& AccessTable() {
  static const CommandAccessTable kTable = MakeAccessTable();
  return kTable;
}

bool IsPluginCommand(std::string_view key) { return key.starts_with(kPluginPrefix); }

std::string_view CommandGroup(std::string_view key) {
  if (!IsPluginCommand(key)) return {};
  key.remove_prefix(kPluginPrefix.size());
  // Without a '|' the find gives npos and the whole remainder is the group.
  return key.substr(0, key.find('|'));
}

// The scopes in the result point into the table, which must outlive the decision.
AccessDecision DecideAccess(const CommandAccessTable& table, std::string_view key, const Caller& caller) {
  AccessDecision d;
  auto where = [&] {
    return caller.origin == OriginKind::kLocal ? fmt::format("window {}", caller.window)
                                               : fmt::format("window {} from origin {}", caller.window, caller.origin_text);
  };
  // A matching denial ends the decision before any grant is looked at. A denied entry whose grants
  // do not match this caller has no effect.
  if (const CommandEntry* denied = Find(table.denied, key)) {
    if (std::any_of(denied->grants.begin(), denied->grants.end(), [&](auto& g) { return GrantMatches(g, caller); })) {
      d.refusal = fmt::format("{} denied on {}", key, where());
      return d;
    }
  }
  const CommandEntry* entry = Find(table.allowed, key);
  const CommandGrant* grant = nullptr;
  if (entry) {
    // The first matching grant wins, and its scope alone applies, so the order of grants within an
    // entry matters.
    for (const auto& g : entry->grants) {
      if (GrantMatches(g, caller)) {
        grant = &g;
        break;
      }
    }
  }
  if (!grant) {
    d.refusal = fmt::format("{} not allowed on {}", key, where());
    return d;
  }
  d.allowed = true;
  // For "plugin:http|fetch" the grant's id 1 selects the web address lists, while the global scope
  // stays null because only "fs" has one.
  if (grant->scope_id) {
    for (const auto& [id, lists] : table.command_scopes) {
      if (id == *grant->scope_id) d.scopes.command = &lists;
    }
  }
  std::string_view group = CommandGroup(key);
  for (const auto& [name, lists] : table.global_scopes) {
    if (name == group) d.scopes.global = &lists;
  }
  return d;
}

bool GlobMatch(std::string_view p, std::string_view s) {
  // Iterative matching with back-tracking to the last star.
  size_t pi = 0, si = 0;
  // star_p is the pattern position after the last star, npos before the first; star_s is where the
  // text not yet taken by that star begins.
  size_t star_p = std::string_view::npos, star_s = 0;
  bool star_any = false;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star_any = pi + 1 < p.size() && p[pi + 1] == '*';
      pi += star_any ? 2 : 1;
      star_p = pi;
      star_s = si;
      continue;
    }
    if (pi < p.size() && p[pi] == s[si]) {
      ++pi;
      ++si;
      continue;
    }
    // On a mismatch the last star takes one more character and matching resumes after it. A single
    // star must not take '/', so "a*c" matches "abc" but not "a/c", while "a**c" matches both.
    if (star_p != std::string_view::npos && (star_any || s[star_s] != '/')) {
      pi = star_p;
      si = ++star_s;
      continue;
    }
    return false;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // Trailing stars match an empty run, so "a*" matches "a"; any other pattern character left over
  // means no match.
  return pi == p.size();
}

bool ScopeAdmitsUrl(const ScopeLists& scope, std::string_view url) {
  auto norm = NormalisedUrl(url);
  if (!norm) return false;
  auto matches = [&](const std::vector<ScopeValue>& list) {
    return std::any_of(list.begin(), list.end(), [&](const ScopeValue& v) { return GlobMatch(v.url, *norm); });
  };
  // A deny match outweighs an allow match, and an empty allow list admits nothing.
  return matches(scope.allow) && !matches(scope.deny);
}

}  // namespace zevu::desktop
