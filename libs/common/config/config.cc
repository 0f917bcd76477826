/*
 * Keeps settings as flat maps from lower-cased dotted keys to text, and converts that text to a
 * type only when it is read. YAML is parsed and flattened into temporary maps first, and these
 * replace or overlay the file layer once parsing has succeeded. Typed getters go through Lookup,
 * which walks the layers in order of priority; GetStringSlice first tries the separate map of YAML
 * sequences. The conversions fall back to zero or false on bad text instead of reporting it.
 */
#include "libs/common/config/config.h"

#include <yaml-cpp/yaml.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "libs/common/base/text.h"

namespace zevu::config {
namespace {

using Layer = std::map<std::string, std::string>;
using ListLayer = std::map<std::string, std::vector<std::string>>;

// Flattens a YAML mapping into dotted, lower-cased keys. Null values are
// left out (they count as absent).
void Flatten(const YAML::Node& node, const std::string& prefix, Layer& out, ListLayer& lists) {
  switch (node.Type()) {
    case YAML::NodeType::Map:
      for (const auto& kv : node) {
        // Lower-casing here is what lets Lookup find the key, as it lower-cases its argument too.
        // "Log: {Level: info}" ends up as "log.level" = "info".
        std::string key = ToLower(kv.first.as<std::string>());
        Flatten(kv.second, prefix.empty() ? key : prefix + "." + key, out, lists);
      }
      break;
    case YAML::NodeType::Sequence: {
      std::vector<std::string> items;
      for (const auto& item : node) {
        // Nested maps, sequences and nulls are left out of the list, though the dumped text below
        // still shows them.
        if (item.IsScalar()) items.push_back(item.Scalar());
      }
      // A sequence is stored twice: as items for GetStringSlice, and as YAML text so that Lookup
      // and IsSet see the key.
      lists[prefix] = items;
      std::ostringstream joined;
      joined << YAML::Dump(node);
      out[prefix] = joined.str();
      break;
    }
    case YAML::NodeType::Scalar:
      out[prefix] = node.Scalar();
      break;
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
      break;
  }
}

Result<std::pair<Layer, ListLayer>> ParseYaml(std::string_view text) {
  try {
    YAML::Node root = YAML::Load(std::string(text));
    Layer layer;
    ListLayer lists;
    if (root.IsNull()) return std::pair{layer, lists};
    if (!root.IsMap()) return Fail("yaml: the document is not a mapping");
    Flatten(root, "", layer, lists);
    return std::pair{std::move(layer), std::move(lists)};
  } catch (const YAML::Exception& e) {
    // Catches syntax errors from Load as well as a mapping key that does not convert to a string
    // in Flatten.
    return Fail(std::string(e.what()));
  }
}

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Result<std::string> ReadFile(const std::filesystem::path& path) {
  // Streams need not set errno, so it is cleared first to keep an older error out of the message;
  // EIO stands in when it stays 0.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("open " + path.string() + ": " + ErrnoText(errno != 0 ? errno : EIO));
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return Fail("read " + path.string() + ": " + ErrnoText(errno != 0 ? errno : EIO));
  return s.str();
}

}  // namespace

// Each round of the loop takes one number with its unit off the front and adds it to the total.
// "1m30s" gives 60 s, then 30 s, so 90 s in nanoseconds. The sign is taken once at the front and
// applied at the end.
std::optional<Duration> ParseDuration(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Tested after the sign is removed, so "-0" and "+0" are zero too, while a sign alone fails on
  // the next line.
  if (s == "0") return Duration(0);
  if (s.empty()) return std::nullopt;
  // Work in unsigned nanoseconds with overflow checks, like Go.
  const uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || std::isdigit(static_cast<unsigned char>(s[0])))) return std::nullopt;
    uint64_t whole = 0;
    size_t i = 0;
    bool any = false;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
      // Checked before multiplying, so that whole * 10 cannot wrap around.
      if (whole > (kMax + 1) / 10) return std::nullopt;
      whole = whole * 10 + static_cast<uint64_t>(s[i] - '0');
      if (whole > kMax + 1) return std::nullopt;
      any = true;
    }
    uint64_t frac = 0;
    double scale = 1;
    if (i < s.size() && s[i] == '.') {
      ++i;
      for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        any = true;
        if (frac > kMax / 10) continue;  // extra digits beyond precision
        frac = frac * 10 + static_cast<uint64_t>(s[i] - '0');
        scale *= 10;
      }
    }
    // Digits on either side of the point are enough: ".5s" and "1.s" pass, ".s" does not.
    if (!any) return std::nullopt;
    s.remove_prefix(i);
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !std::isdigit(static_cast<unsigned char>(s[u]))) ++u;
    if (u == 0) return std::nullopt;  // missing unit
    // The unit runs up to the next digit or point, so a space inside it makes it unknown.
    std::string_view unit = s.substr(0, u);
    s.remove_prefix(u);
    uint64_t mul;
    if (unit == "ns") mul = 1;
    else if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs") mul = 1000;
    else if (unit == "ms") mul = 1000000;
    else if (unit == "s") mul = 1000000000ULL;
    else if (unit == "m") mul = 60ULL * 1000000000ULL;
    else if (unit == "h") mul = 3600ULL * 1000000000ULL;
    else return std::nullopt;
    if (whole > kMax / mul) return std::nullopt;
    uint64_t v = whole * mul;
    if (frac > 0) {
      // For "1.5h", frac is 5 and scale is 10, so 5 * (3.6e12 / 10) = 1.8e12 ns, or 30 minutes.
      // What is left below a nanosecond is cut off.
      v += static_cast<uint64_t>(static_cast<double>(frac) * (static_cast<double>(mul) / scale));
      if (v > kMax + 1) return std::nullopt;
    }
    total += v;
    if (total > kMax + 1) return std::nullopt;
  }
  // A total of 2^63 fits int64_t only as a negative value, and negating it after a cast would
  // overflow, so it is returned directly.
  if (total > kMax) {
    if (!neg) return std::nullopt;
    return Duration(std::numeric_limits<int64_t>::min());
  }
  auto signed_total = static_cast<int64_t>(total);
  return Duration(neg ? -signed_total : signed_total);
}

Duration ReadDuration(std::string_view text) {
  std::string s(text);
  // Text with none of the unit letters is taken as a bare number: "100" becomes "100ns". Empty
  // text becomes "ns", which has no digits and so reads as zero.
  if (s.find_first_of("nsuµmh") == std::string::npos) s += "ns";
  return ParseDuration(s).value_or(Duration(0));
}

bool ReadBool(std::string_view t) {
  return t == "1" || t == "t" || t == "T" || t == "true" || t == "TRUE" || t == "True";
}

// Different keys can share a variable: "a.b", "a-b" and "a_b" all give "A_B".
std::string EnvName(std::string_view key) {
  std::string out(key);
  for (char& c : out) {
    if (c == '.' || c == '-') c = '_';
    else c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// The variable is looked up again at each read, not captured when the store is built.
Store::Store()
    : env_([](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        if (v == nullptr) return std::nullopt;
        return std::string(v);
      }) {}

Store::Store(EnvLookup env) : env_(std::move(env)) {}

void Store::Set(std::string_view key, std::string value) { explicit_[ToLower(key)] = std::move(value); }
void Store::SetDefault(std::string_view key, std::string value) {
  defaults_[ToLower(key)] = std::move(value);
}

Status Store::ReadYaml(std::string_view text) {
  ZEVU_ASSIGN_OR_RETURN(auto parsed, ParseYaml(text));
  // Reached only after a successful parse. Both maps are replaced together so that no list from
  // the previous document remains.
  file_ = std::move(parsed.first);
  file_lists_ = std::move(parsed.second);
  return {};
}

Status Store::MergeYaml(std::string_view text) {
  ZEVU_ASSIGN_OR_RETURN(auto parsed, ParseYaml(text));
  for (auto& [k, v] : parsed.first) {
    // A scalar laid over a mapping (or the other way round) replaces it.
    std::string prefix = k + ".";
    // The map is sorted, so the keys under the prefix are adjacent. The trailing dot matters: a
    // new scalar "log" removes "log.level" but leaves "logger.level" alone.
    for (auto it = file_.lower_bound(prefix); it != file_.end() && it->first.starts_with(prefix);) {
      it = file_.erase(it);
    }
    // Without this, a scalar laid over a sequence would still give the old items in
    // GetStringSlice. Keys that are sequences in the new document get their list back in the loop
    // below.
    file_lists_.erase(k);
    file_[k] = std::move(v);
  }
  for (auto& [k, v] : parsed.second) file_lists_[k] = std::move(v);
  return {};
}

Status Store::ReadYamlFile(const std::filesystem::path& path) {
  ZEVU_ASSIGN_OR_RETURN(std::string text, ReadFile(path));
  return ReadYaml(text);
}

Status Store::MergeYamlFile(const std::filesystem::path& path) {
  ZEVU_ASSIGN_OR_RETURN(std::string text, ReadFile(path));
  return MergeYaml(text);
}

std::optional<std::string> Store::Lookup(std::string_view key) const {
  std::string k = ToLower(key);
  if (auto it = explicit_.find(k); it != explicit_.end()) return it->second;
  if (env_) {
    // Only the environment skips empty text; an empty string in any other layer is a value and
    // ends the search.
    if (auto v = env_(EnvName(k)); v && !v->empty()) return v;
  }
  if (auto it = file_.find(k); it != file_.end()) return it->second;
  if (auto it = defaults_.find(k); it != defaults_.end()) return it->second;
  return std::nullopt;
}

std::string Store::GetString(std::string_view key) const { return Lookup(key).value_or(""); }
bool Store::GetBool(std::string_view key) const { return ReadBool(GetString(key)); }
Duration Store::GetDuration(std::string_view key) const { return ReadDuration(GetString(key)); }

int64_t Store::GetInt(std::string_view key) const {
  std::string s = GetString(key);
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be a number in range. "80x" stops early and gives 0, as do "+5" and " 5",
  // because from_chars takes neither a plus sign nor leading spaces.
  if (ec != std::errc() || p != s.data() + s.size()) return 0;
  return v;
}

std::vector<std::string> Store::GetStringSlice(std::string_view key) const {
  std::string k = ToLower(key);
  // A value that outranks the file must hide the file's list as well. It comes back as a single
  // item and is not split, so "a,b" from the environment gives one item.
  bool higher = explicit_.contains(k) || (env_ && env_(EnvName(k)).value_or("") != "");
  if (!higher) {
    if (auto it = file_lists_.find(k); it != file_lists_.end()) return it->second;
  }
  auto v = Lookup(k);
  if (!v) return {};
  return {*v};
}

// The environment lookup stays in place, so variables still resolve after a reset.
void Store::Reset() {
  explicit_.clear();
  file_.clear();
  file_lists_.clear();
  defaults_.clear();
}

Store& Global() {
  // Never deleted, so code that runs during static destruction can still read it.
  static Store* store = new Store();
  return *store;
}

}  // namespace zevu::config
