// RabbitMQ, family key "RABBITMQ". Keys of the stored map, read trimmed,
// the first key of each list that holds a value winning:
//
//   rabbitmq.scheme                  always ("amqp" when empty); default "amqp"
//   rabbitmq.host                    always
//   rabbitmq.port                    always ("0" when unset); default 5671 for amqps, else 5672
//   rabbitmq.vhost, vhost            when not empty; default "/"
//   rabbitmq.management.plugin.url, rabbitmq.management.host, managementHost, management.host
//   rabbitmq.username, username      when not empty
//   rabbitmq.password, password      when not empty
//   rabbitmq.security                JSON of RabbitSecurityProperties
//   rabbitmq.connection.factory      JSON of RabbitConnectionFactoryDto
//   url                              legacy address: the connection fields while
//                                    rabbitmq.host is empty, and the management address
//
// A write removes the legacy keys, so a row saved from a record holds none.
#include <charconv>
#include <initializer_list>

#include "libs/brokers/rabbitmq/mapper.h"
#include "libs/common/json/codec.h"

namespace zevu::rabbitmq {
namespace {

using store::model::Broker;
namespace internal = mapper::internal;

using internal::Get;
using store::model::RabbitFields;

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// The order of the list is the precedence. A key that holds only blanks counts as unset: with
// "rabbitmq.vhost" blank and "vhost" set to "dev" the result is "dev".
std::string RabbitProp(const Broker& row, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys) {
    std::string v = Trim(Get(row, k));
    if (!v.empty()) return v;
  }
  return "";
}

// The whole text has to be a number within int64: "5672" and "+5672" give 5672, while "5672x", an
// empty text and an overflowing number give nothing, which lets the callers fall back to a
// default.
std::optional<int64_t> ParseInteger(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char* b = text.data();
  const char* e = b + text.size();
  // std::from_chars takes a minus sign but not a plus sign.
  if (*b == '+') ++b;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || end != e || b == e) return std::nullopt;
  return v;
}

// Percent-decoding; nothing on a malformed escape.
std::optional<std::string> Unescape(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // An escape needs two characters after the percent sign: "%41" gives "A", while "%4" ends too
    // early and fails.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// An empty user, password or vhost means that the address did not name one; ReadFields then keeps
// its own default.
struct LegacyAddress {
  std::string scheme, host;
  int64_t port = 0;
  std::string vhost, user, password;
};

int64_t DefaultPort(std::string_view scheme) { return scheme == "amqps" ? 5671 : 5672; }

LegacyAddress ParseLegacyAMQPURL(std::string_view text) {
  std::string t = Trim(text);
  LegacyAddress a;
  if (t.starts_with("amqps://")) {
    a.scheme = "amqps";
  } else {
    a.scheme = "amqp";
    if (!t.starts_with("amqp://")) t = "amqp://" + t;
  }
  // Built afresh instead of returning the half-filled address, so credentials read before the
  // fault are not paired with localhost. Only the scheme survives, and it picks the port.
  auto failed = [&] {
    return LegacyAddress{.scheme = a.scheme,
                         .host = "localhost",
                         .port = DefaultPort(a.scheme),
                         .vhost = "",
                         .user = "",
                         .password = ""};
  };
  std::string_view rest(t);
  rest.remove_prefix(rest.find("://") + 3);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (size_t q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
  // The last "@" ends the user-info and the first ":" inside it ends the user name, so "u:a@b@mq"
  // still gives password "a@b" and host "mq".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view info = authority.substr(0, at);
    authority = authority.substr(at + 1);
    size_t colon = info.find(':');
    auto user = Unescape(info.substr(0, colon));
    if (!user) return failed();
    a.user = *user;
    if (colon != std::string_view::npos) {
      auto pw = Unescape(info.substr(colon + 1));
      if (!pw) return failed();
      a.password = *pw;
    }
  }
  std::string_view host = authority, port;
  // An IPv6 address holds colons itself, so the search for the last colon would cut it.
  // "[::1]:5671" gives host "::1" and port "5671".
  if (authority.starts_with("[")) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return failed();
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return failed();
      port = after.substr(1);
    }
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  // Signs have to be refused here, since ParseInteger would accept them.
  for (char c : port) {
    if (c < '0' || c > '9') return failed();
  }
  a.host = host.empty() ? "localhost" : std::string(host);
  auto p = ParseInteger(port);
  // Reached with digits or nothing: an empty port, or one too large for int64, becomes the
  // scheme's default.
  a.port = p ? *p : DefaultPort(a.scheme);
  auto decoded = Unescape(path);
  if (!decoded) return failed();
  // Only the separating slash is dropped, after decoding: "/dev" gives "dev" and "/%2Fdev" gives
  // "/dev".
  a.vhost = decoded->empty() ? "" : decoded->substr(1);
  return a;
}

std::string LegacyManagementURL(const Broker& row, const RabbitFields& f) {
  std::string v = Trim(Get(row, "url"));
  if (v.empty()) return "";
  // An AMQP address carries its own scheme and perhaps user-info: the
  // management address comes from the host alone.
  if (!v.starts_with("amqp://") && !v.starts_with("amqps://")) {
    if (!v.starts_with("http")) v = "http://" + v;
    if (size_t p = v.find(":5672"); p != std::string::npos) v.replace(p, 5, ":15672");
    if (size_t p = v.find(":5671"); p != std::string::npos) v.replace(p, 5, ":15671");
    // A legacy address that does not mention the record's host is not used; the address is then
    // built from Host and Scheme below.
    if (v.find(f.Host) != std::string::npos) return v;
  }
  return f.Scheme == "amqps" ? "https://" + f.Host + ":15671" : "http://" + f.Host + ":15672";
}

// Text that does not decode counts as absent, so one broken value does not stop the row from being
// read. A stored "null" is different: it gives a record with default values.
template <class T>
std::optional<T> ReadJSON(const Broker& row, std::string_view key) {
  std::string text = Trim(Get(row, key));
  if (text.empty()) return std::nullopt;
  T value{};
  if (text == "null") return value;
  if (!json::Decode(text, value)) return std::nullopt;
  return value;
}

// An absent value removes the key, so that an earlier value is not read back later.
template <class T>
void WriteJSON(Broker& row, std::string_view key, const std::optional<T>& value) {
  if (!value) {
    row.Properties.Remove(key);
    return;
  }
  if (auto text = json::Encode(*value)) row.Properties.Set(key, std::move(*text));
}

// Fills the part that the runtime and the interface record share. The order matters: stored keys
// first, then the legacy address for the gaps, then the defaults. The port's default depends on
// the scheme, and the management address on host and scheme.
void ReadFields(RabbitFields& f, const Broker& row) {
  f.Scheme = RabbitProp(row, {"rabbitmq.scheme"});
  f.Host = RabbitProp(row, {"rabbitmq.host"});
  // A missing or unreadable port becomes 0, which the steps below treat as unset.
  f.Port = ParseInteger(RabbitProp(row, {"rabbitmq.port"})).value_or(0);
  f.Vhost = RabbitProp(row, {"rabbitmq.vhost", "vhost"});
  f.ManagementPluginUrl = RabbitProp(
      row, {"rabbitmq.management.plugin.url", "rabbitmq.management.host", "managementHost", "management.host"});
  f.Username = RabbitProp(row, {"rabbitmq.username", "username"});
  f.Password = RabbitProp(row, {"rabbitmq.password", "password"});
  // Once a host is stored, the legacy address no longer supplies connection fields, though
  // LegacyManagementURL may still read it.
  if (f.Host.empty()) {
    if (std::string url = Trim(Get(row, "url")); !url.empty()) {
      LegacyAddress a = ParseLegacyAMQPURL(url);
      if (f.Scheme.empty()) f.Scheme = a.scheme;
      if (f.Host.empty()) f.Host = a.host;
      if (f.Username.empty()) f.Username = a.user;
      if (f.Password.empty()) f.Password = a.password;
      if (f.Port == 0) f.Port = a.port;
      if (f.Vhost.empty() && !a.vhost.empty()) f.Vhost = a.vhost;
    }
  }
  if (f.Vhost.empty()) f.Vhost = "/";
  if (f.Scheme.empty()) f.Scheme = "amqp";
  if (f.Port == 0) f.Port = DefaultPort(f.Scheme);
  if (f.ManagementPluginUrl.empty()) f.ManagementPluginUrl = LegacyManagementURL(row, f);
  f.SecurityProperties = ReadJSON<api::RabbitSecurityProperties>(row, "rabbitmq.security");
  f.ConnectionFactory = ReadJSON<api::RabbitConnectionFactoryDto>(row, "rabbitmq.connection.factory");
}

void SetOrRemove(Broker& row, std::string_view key, const std::string& value) {
  if (value.empty()) {
    row.Properties.Remove(key);
  } else {
    row.Properties.Set(key, value);
  }
}

}  // namespace

// Host and port are written even when empty or 0. A stored "0" reads back as unset and gets the
// scheme's default, while the optional texts are removed when empty so that their defaults apply
// again.
void RabbitMapper::MapDTOToBroker(Broker& row, const store::model::RabbitBrokerDTO& dto) const {
  internal::BeginDTOToBroker(row, kType, dto);
  row.Properties.Set("rabbitmq.scheme", dto.Scheme.empty() ? "amqp" : dto.Scheme);
  row.Properties.Set("rabbitmq.host", dto.Host);
  row.Properties.Set("rabbitmq.port", std::to_string(dto.Port));
  SetOrRemove(row, "rabbitmq.vhost", dto.Vhost);
  SetOrRemove(row, "rabbitmq.management.plugin.url", dto.ManagementPluginUrl);
  SetOrRemove(row, "rabbitmq.username", dto.Username);
  SetOrRemove(row, "rabbitmq.password", dto.Password);
  WriteJSON(row, "rabbitmq.security", dto.SecurityProperties);
  WriteJSON(row, "rabbitmq.connection.factory", dto.ConnectionFactory);
  // Left in place, these would come back on the next read: clearing the management address, for
  // instance, would make RabbitProp fall through to "managementHost".
  for (std::string_view legacy : {"url", "rabbitmq.management.host", "managementHost", "management.host"}) {
    row.Properties.Remove(legacy);
  }
  internal::EndDTOToBroker(row, dto);
}

store::model::RabbitBroker RabbitMapper::MapEntityToInternal(const Broker& row) const {
  store::model::RabbitBroker b;
  internal::FillBase(b, row);
  ReadFields(b, row);
  return b;
}

store::model::RabbitBrokerDTO RabbitMapper::MapEntityToDTO(const Broker& row) const {
  store::model::RabbitBrokerDTO d;
  internal::FillDTOBase(d, row);
  ReadFields(d, row);
  return d;
}

// Carries passwords over when an update leaves them out. Both rows must have a property map, since
// both are dereferenced. The general fill runs first, and the legacy lookup acts only if the
// password is still empty after it.
void RabbitMapper::KeepStoredSecrets(const store::model::BrokerDTOInterface&, Broker& fresh,
                                     const Broker& stored) const {
  mapper::FillMissingSecrets(*fresh.Properties.map, *stored.Properties.map);
  // A row of the legacy form keeps its password in "password" or in the
  // user-info of "url"; the record writes neither key again.
  if (fresh.Properties.Get("rabbitmq.password").empty()) {
    std::string kept = MapEntityToInternal(stored).Password;
    if (!kept.empty()) (*fresh.Properties.map)["rabbitmq.password"] = std::move(kept);
  }
}

std::shared_ptr<const core::brokers::FamilyMapping> NewMapping() {
  return std::make_shared<const mapper::FiledMapping<RabbitMapper>>();
}

}  // namespace zevu::rabbitmq
