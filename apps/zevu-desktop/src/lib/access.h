// The command access table: which host-service commands ("plugin:<group>|<command>")
// a page may call, from which window and which origin, and the scopes that
// restrict a granted command's arguments. The table is fixed data, built once
// and never changed, so lookups from any thread need no lock.
//
// The shell's own commands (names without the "plugin:" prefix) are outside
// the table: every page of the shell's own content may call them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zevu::desktop {

// Where the calling page comes from.
enum class OriginKind {
  kLocal,   // a page of the shell's own embedded content (its own scheme)
  kRemote,  // anything else
};

struct CommandGrant {
  std::vector<std::string> windows;   // glob patterns matched against the window's label
  std::vector<std::string> webviews;  // glob patterns matched against the web view's label; empty: none asked
  OriginKind origin = OriginKind::kLocal;
  std::string remote_url;               // pattern for a remote grant (none in this table)
  std::optional<uint64_t> scope_id;     // an entry of the command scopes
};

// A scope value: a URL pattern (every scope of this table is {"url": pattern}).
struct ScopeValue {
  std::string url;
};

struct ScopeLists {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
};

struct CommandEntry {
  std::string key;  // "plugin:http|fetch"
  std::vector<CommandGrant> grants;
};

struct CommandAccessTable {
  std::vector<CommandEntry> allowed;  // sorted by key
  std::vector<CommandEntry> denied;   // sorted by key; refused even where a grant exists
  std::vector<std::pair<uint64_t, ScopeLists>> command_scopes;
  std::vector<std::pair<std::string, ScopeLists>> global_scopes;  // by group name
};

// The one table of this application.
const CommandAccessTable& AccessTable();

// Who calls.
struct Caller {
  std::string window;   // label of the calling window
  std::string webview;  // label of the calling web view
  OriginKind origin = OriginKind::kRemote;
  std::string origin_text;  // the page's origin, for refusal texts
};

// The scopes that apply to a granted call: its grant's command scope (if any)
// and the global scope of its group (if any). Views into the table.
struct ScopeView {
  const ScopeLists* command = nullptr;
  const ScopeLists* global = nullptr;
};

struct AccessDecision {
  bool allowed = false;
  std::string refusal;  // the text the page sees when refused
  ScopeView scopes;
};

// "plugin:http|fetch" -> "http"; "" when the key has no plugin prefix.
std::string_view CommandGroup(std::string_view key);
bool IsPluginCommand(std::string_view key);

// Decides one call of a table command (keys with the "plugin:" prefix).
AccessDecision DecideAccess(const CommandAccessTable& table, std::string_view key, const Caller& caller);

// Glob matching for labels and URL patterns: "*" matches any run of
// characters other than "/", "**" any run at all, every other character
// itself.
bool GlobMatch(std::string_view pattern, std::string_view text);

// A URL against a scope: admitted when it matches one allow pattern and no
// deny pattern. The URL is normalised first (scheme and host in lower case);
// a URL that cannot be parsed is refused.
bool ScopeAdmitsUrl(const ScopeLists& scope, std::string_view url);

}  // namespace zevu::desktop
