#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "libs/brokers/mapper/mapper.h"
#include "libs/common/base/secrets.h"
#include "libs/common/json/nesting.h"

namespace zevu::mapper {
namespace {

using nlohmann::json;

constexpr std::string_view kJaasKey = "sasl.jaas.config";

bool LooksLikeJSON(std::string_view v) {
  size_t i = 0;
  while (i < v.size() && std::isspace(static_cast<unsigned char>(v[i]))) ++i;
  return i < v.size() && (v[i] == '{' || v[i] == '[');
}

bool IsHeaderKey(std::string_view key) { return key.ends_with(".header"); }

// A JAAS assignment of a secret: its name and "=" with the opening quote,
// the value, the closing quote.
const std::regex& JaasPattern() {
  static const std::regex kPattern(R"re(((?:password|secret|token)\s*=\s*")([^"]*)("))re",
                                   std::regex::icase | std::regex::ECMAScript);
  return kPattern;
}

// The password values of the JAAS text, in order; "" for a masked one.
std::vector<std::string> JaasSecrets(const std::string& text) {
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), JaasPattern()); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[2].str());
  }
  return out;
}

// Discarded, like a text that is no JSON, when it nests deeper than the
// tree's writer may recurse.
json Parse(std::string_view text) {
  if (zevu::json::NestsDeeperThan(text)) return json(json::value_t::discarded);
  return json::parse(text.begin(), text.end(), nullptr, false);
}
std::string Dump(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

// A name/value pair of additional settings ({"parameterName": "sasl.password",
// "parameterValue": ...}) whose name names a secret.
bool IsSecretParameter(const json& v) {
  auto name = v.find("parameterName");
  return name != v.end() && name->is_string() && IsSecretKey(name->get_ref<const std::string&>()) &&
         v.contains("parameterValue");
}

void MaskJSONValue(json& v) {
  if (v.is_object()) {
    if (IsSecretParameter(v)) v["parameterValue"] = "";
    for (auto& [key, member] : v.items()) {
      if (IsSecretKey(key)) {
        member = "";
      } else {
        MaskJSONValue(member);
      }
    }
  } else if (v.is_array()) {
    for (auto& e : v) MaskJSONValue(e);
  }
}

// Header lists: [{"key": k, "value": v}, ...]; every value is masked.
void MaskHeaderValues(json& v) {
  if (!v.is_array()) return;
  for (auto& e : v) {
    if (e.is_object() && e.contains("value")) e["value"] = "";
  }
}

bool EmptySecret(const json* v) { return v == nullptr || !v->is_string() || v->get_ref<const std::string&>().empty(); }

// Whether two objects are of one kind: the members that tell a record's
// variant ("format" of a key store, "type") agree, absent ones included.
bool SameKind(const json& fresh, const json& stored) {
  for (const char* tag : {"format", "type"}) {
    auto a = fresh.find(tag), b = stored.find(tag);
    if ((a == fresh.end()) != (b == stored.end()) || (a != fresh.end() && *a != *b)) return false;
  }
  return true;
}

bool FillJSONValue(json& fresh, const json& stored) {
  bool changed = false;
  if (fresh.is_object() && stored.is_object()) {
    // A secret of one kind of record never moves into another (a JKS key
    // store's password into a PEM one).
    if (!SameKind(fresh, stored)) return false;
    if (IsSecretParameter(fresh) && IsSecretParameter(stored) && fresh["parameterName"] == stored["parameterName"] &&
        EmptySecret(&fresh["parameterValue"]) && !EmptySecret(&stored["parameterValue"])) {
      fresh["parameterValue"] = stored["parameterValue"];
      changed = true;
    }
    for (const auto& [key, member] : stored.items()) {
      auto it = fresh.find(key);
      if (IsSecretKey(key)) {
        if (EmptySecret(it == fresh.end() ? nullptr : &*it) && !EmptySecret(&member)) {
          fresh[key] = member;
          changed = true;
        }
      } else if (it != fresh.end()) {
        changed = FillJSONValue(*it, member) || changed;
      }
    }
  } else if (fresh.is_array() && stored.is_array()) {
    for (size_t i = 0; i < std::min(fresh.size(), stored.size()); ++i) {
      changed = FillJSONValue(fresh[i], stored[i]) || changed;
    }
  }
  return changed;
}

// A header whose value came back masked gets the stored value of the
// header of the same key.
bool FillHeaderValues(json& fresh, const json& stored) {
  if (!fresh.is_array() || !stored.is_array()) return false;
  bool changed = false;
  for (auto& e : fresh) {
    if (!e.is_object() || !e.contains("key")) continue;
    auto value = e.find("value");
    if (!EmptySecret(value == e.end() ? nullptr : &*value)) continue;
    for (const auto& s : stored) {
      if (s.is_object() && s.contains("key") && s["key"] == e["key"] && s.contains("value") &&
          !EmptySecret(&s["value"])) {
        e["value"] = s["value"];
        changed = true;
        break;
      }
    }
  }
  return changed;
}

std::string ValueOf(const StringMap& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

// The Kafka components whose credentials hang on their security type.
constexpr std::string_view kComponents[] = {"kafkaconnect.", "schemaregistry.", "ksqldb."};

// Whether the settings of `fresh` still use the secret the mappers write
// under `key`; none for a key no mapper writes (an additional property:
// the record lists it back and sends it again, masked, while it is used).
// A connection's own password is used as long as the broker is; a store's
// password while the store is given; a component's password or token
// while it authenticates that way; JAAS text under a SASL protocol.
std::optional<bool> StillUsed(const std::string& key, const StringMap& fresh) {
  for (std::string_view k :
       {"password", "rabbitmq.password", "artemis.password", "nats.password", "tarantool.password", "etcd.password"}) {
    if (key == k) return true;
  }
  if (key == kJaasKey) return ValueOf(fresh, "security.protocol").starts_with("SASL_");
  if (key == "etcd.keyCertificate") return ValueOf(fresh, "etcd.security.type") == "PROVIDED";
  for (std::string_view c : kComponents) {
    if (!key.starts_with(c)) continue;
    const std::string rest = key.substr(c.size());
    if (rest == "password") return ValueOf(fresh, std::string(c) + "securityType") == "BASIC";
    if (rest == "token") return ValueOf(fresh, std::string(c) + "securityType") == "BEARER";
  }
  // "<p>keystore.password" and "<p>key.password" go with "<p>keystore.location",
  // "<p>truststore.password" with "<p>truststore.location".
  struct Store {
    std::string_view suffix, location;
  };
  for (const Store& s : {Store{"keystore.password", "keystore.location"}, Store{"key.password", "keystore.location"},
                         Store{"truststore.password", "truststore.location"}}) {
    if (key.ends_with(s.suffix)) {
      const std::string prefix = key.substr(0, key.size() - s.suffix.size());
      if (prefix.empty() || prefix.ends_with('.')) return !ValueOf(fresh, prefix + std::string(s.location)).empty();
    }
  }
  return std::nullopt;
}

// Whether a stored secret that `fresh` holds empty or lacks comes back: a
// secret the settings still use (see StillUsed) whether its mask came back
// or was left out (the window leaves empty values out); any other only
// when the update sent its mask back in place.
bool KeepsStored(const std::string& key, const StringMap& fresh) {
  if (auto used = StillUsed(key, fresh)) return *used;
  return fresh.contains(key);
}

std::string MaskValue(const std::string& key, const std::string& value) {
  if (IsSecretKey(key)) return "";
  if (key == kJaasKey) return std::regex_replace(value, JaasPattern(), "$1$3");
  if (LooksLikeJSON(value)) {
    json v = Parse(value);
    if (v.is_discarded()) return value;
    if (IsHeaderKey(key)) MaskHeaderValues(v);
    MaskJSONValue(v);
    return Dump(v);
  }
  return MaskURLPassword(value);
}

}  // namespace

bool IsSecretKey(std::string_view key) { return IsSecretName(key); }

StringMap MaskSecrets(const std::optional<StringMap>& props) {
  StringMap out;
  if (!props) return out;
  for (const auto& [key, value] : *props) out.emplace(key, MaskValue(key, value));
  return out;
}

void FillMissingSecrets(StringMap& fresh, const StringMap& stored) {
  for (const auto& [key, old] : stored) {
    if (old.empty()) continue;
    auto it = fresh.find(key);
    const std::string now = it == fresh.end() ? "" : it->second;
    if (IsSecretKey(key)) {
      if (now.empty() && KeepsStored(key, fresh)) fresh[key] = old;
      continue;
    }
    if (key == kJaasKey) {
      if (now.empty()) {
        if (KeepsStored(key, fresh)) fresh[key] = old;
        continue;
      }
      std::vector<std::string> kept = JaasSecrets(old);
      // Assignments that came back masked get the stored value of the
      // assignment at the same place; a text without any keeps its own.
      std::string out;
      size_t last = 0, i = 0;
      for (auto m = std::sregex_iterator(now.begin(), now.end(), JaasPattern()); m != std::sregex_iterator();
           ++m, ++i) {
        out.append(now, last, m->position(0) - last);
        out += (*m)[1].str();
        out += (*m)[2].length() == 0 && i < kept.size() ? kept[i] : (*m)[2].str();
        out += (*m)[3].str();
        last = m->position(0) + m->length(0);
      }
      out.append(now, last);
      fresh[key] = out;
      continue;
    }
    if (LooksLikeJSON(now) && LooksLikeJSON(old)) {
      json n = Parse(now), o = Parse(old);
      if (n.is_discarded() || o.is_discarded()) continue;
      bool changed = IsHeaderKey(key) ? FillHeaderValues(n, o) : false;
      changed = FillJSONValue(n, o) || changed;
      if (changed) fresh[key] = Dump(n);
      continue;
    }
    if (!now.empty() && now != old && now == MaskURLPassword(old)) fresh[key] = old;
  }
}

}  // namespace zevu::mapper
