#include "libs/brokers/artemis/service.h"

#include <curl/curl.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include "libs/common/base/text.h"

namespace zevu::artemis {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

struct ParsedUrl {
  bool ok = false;
  std::string scheme, host;
};

ParsedUrl ParseBrokerUrl(const std::string& raw) {
  std::string text = raw.find("://") == std::string::npos ? "tcp://" + raw : raw;
  ParsedUrl out;
  CURLU* u = curl_url();
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    out.ok = true;
    char* p = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &p, 0) == CURLUE_OK && p != nullptr) out.scheme = Lower(p);
    curl_free(p);
    p = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &p, 0) == CURLUE_OK && p != nullptr) out.host = p;
    curl_free(p);
  } else {
    // A scheme alone still tells whether TLS is asked for.
    size_t sep = text.find("://");
    out.scheme = Lower(text.substr(0, sep));
  }
  curl_url_cleanup(u);
  return out;
}

}  // namespace

bool IsSecureManagementProtocol(const ArtemisBroker& b) {
  return b.SecurityProperties.has_value() && EqualFold(b.SecurityProperties->protocol, "SSL");
}

bool AsksForTls(const ArtemisBroker& b) {
  const std::string scheme = ParseBrokerUrl(b.Url).scheme;
  if (scheme == "ssl" || scheme == "tls" || scheme == "https") return true;
  return IsSecureManagementProtocol(b);
}

std::string JolokiaURL(const ArtemisBroker& b) {
  ParsedUrl u = ParseBrokerUrl(b.Url);
  std::string host = u.ok && !u.host.empty() ? u.host : "localhost";
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return std::string(AsksForTls(b) ? "https" : "http") + "://" + host + ":" + std::to_string(kJolokiaPort) +
         std::string(kJolokiaPath);
}

std::string HttpClientConfigKey(const ArtemisBroker& b) {
  std::string key;
  key.reserve(256);
  for (const std::string* f : {&b.Name, &b.Url, &b.ManagementAddress, &b.Username, &b.Password}) {
    key += *f;
    key += '|';
  }
  if (b.SecurityProperties) {
    key += b.SecurityProperties->protocol + "|";
    if (b.SecurityProperties->keystore) {
      key += b.SecurityProperties->keystore->location + "|" + b.SecurityProperties->keystore->password + "|";
    }
    if (b.SecurityProperties->truststore) {
      key += b.SecurityProperties->truststore->location + "|" + b.SecurityProperties->truststore->password;
    }
  }
  return key;
}

Result<std::shared_ptr<HttpClient>> NewBrokerHttpClient(const ArtemisBroker& b) {
  HttpClientOptions options;
  options.https_only = AsksForTls(b);
  if (IsSecureManagementProtocol(b)) {
    tls::ClientTLSSettings s;
    const auto& sp = *b.SecurityProperties;
    if (sp.truststore && !sp.truststore->location.empty()) {
      s.TruststoreLocation = sp.truststore->location;
      s.TruststorePassword = sp.truststore->password;
    }
    if (sp.keystore && !sp.keystore->location.empty()) {
      s.KeystoreLocation = sp.keystore->location;
      s.KeystorePassword = sp.keystore->password;
      s.KeyPassword = sp.keystore->password;
    }
    ZEVU_ASSIGN_OR_RETURN(auto config, tls::BuildClientTLSConfig(s));
    options.tls = std::move(config);
  }
  return HttpClient::Make(std::move(options));
}

// ---- values ----

std::string UnquoteObjectNameValue(std::string_view v) {
  std::string s = TrimSpace(v);
  size_t a = 0, z = s.size();
  while (a < z && s[a] == '"') ++a;
  while (z > a && s[z - 1] == '"') --z;
  s = s.substr(a, z - a);
  std::string out;
  for (size_t k = 0; k < s.size(); ++k) {
    if (s[k] == '\\' && k + 1 < s.size() && s[k + 1] == '"') {
      out += '"';
      ++k;
    } else {
      out += s[k];
    }
  }
  std::string out2;
  for (size_t k = 0; k < out.size(); ++k) {
    if (out[k] == '\\' && k + 1 < out.size() && out[k + 1] == '\\') {
      out2 += '\\';
      ++k;
    } else {
      out2 += out[k];
    }
  }
  return out2;
}

std::map<std::string, std::string> ParseObjectName(std::string_view name) {
  std::map<std::string, std::string> out;
  size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon + 1 >= name.size()) return out;
  std::string key, value;
  bool in_value = false, in_quotes = false, escape = false;
  auto end_pair = [&] {
    std::string k = TrimSpace(key);
    std::string v = TrimSpace(value);
    if (!k.empty()) out[k] = UnquoteObjectNameValue(v);
    key.clear();
    value.clear();
    in_value = false;
  };
  // Bytes are walked one by one: the separators are ASCII, so the bytes of
  // a multi-byte character land in the buffers whole.
  for (char c : name.substr(colon + 1)) {
    if (escape) {
      (in_value ? value : key) += c;
      escape = false;
    } else if (c == '\\') {
      escape = true;
    } else if (c == '"') {
      in_quotes = !in_quotes;
    } else if (c == '=' && !in_value) {
      in_value = true;
    } else if (c == ',' && !in_quotes) {
      end_pair();
    } else {
      (in_value ? value : key) += c;
    }
  }
  end_pair();
  return out;
}

std::optional<std::string> AsStringPtr(const Value& v) {
  if (const std::string* s = v.AsString()) return *s;
  return std::nullopt;
}

std::optional<int64_t> AsInt64Ptr(const Value& v) {
  if (const int64_t* i = v.AsInt()) return *i;
  if (const double* d = v.AsDouble()) {
    double t = std::trunc(*d);
    if (t >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (t <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(t);
  }
  if (const std::string* s = v.AsString()) {
    int64_t out = 0;
    const char* b = s->data();
    const char* e = b + s->size();
    if (b != e && *b == '+') ++b;
    auto r = std::from_chars(b, e, out);
    if (r.ec != std::errc() || r.ptr != e || s->empty()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

int64_t Int64FromAny(const Value& v) {
  if (auto i = AsInt64Ptr(v)) return *i;
  if (const std::string* s = v.AsString()) {
    int64_t out = 0;
    const char* b = s->data();
    const char* e = b + s->size();
    if (b != e && *b == '+') ++b;
    auto r = std::from_chars(b, e, out);
    if (r.ec == std::errc::result_out_of_range && r.ptr == e) {
      return s->starts_with('-') ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
  }
  return 0;
}

std::optional<std::chrono::system_clock::time_point> ToTimePtrAgeMillis(int64_t age_ms) {
  if (age_ms < 0) return std::nullopt;
  return std::chrono::system_clock::now() - std::chrono::milliseconds(age_ms);
}

bool ContainsFold(std::string_view text, std::string_view search) {
  if (search.empty()) return true;
  std::string a, b;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower()
      .toUTF8String(a);
  icu::UnicodeString::fromUTF8(icu::StringPiece(search.data(), static_cast<int32_t>(search.size())))
      .toLower()
      .toUTF8String(b);
  return a.find(b) != std::string::npos;
}

bool FavoriteFlag(const std::vector<api::Favorite>& favorites, const std::string& broker, const std::string& resource,
                  const std::string& type) {
  auto eq = [](const std::optional<std::string>& a, const std::string& b) { return a.has_value() && *a == b; };
  for (const auto& f : favorites) {
    std::optional<std::string> bt, ft;
    if (f.brokerType) bt = f.brokerType->str();
    if (f.type) ft = f.type->str();
    if (eq(f.resourceName, resource) && eq(f.brokerName, broker) && eq(bt, "ARTEMIS") && eq(ft, type)) return true;
  }
  return false;
}

std::string ParseRoutingTypesArg(const std::vector<std::string>& types) {
  std::string out;
  for (const auto& t : types) {
    if (t.empty()) continue;
    if (!out.empty()) out += ',';
    out += t;
  }
  return out;
}

namespace {
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

std::optional<std::vector<std::string>> ParseRoutingTypesFromAny(const Value& v) {
  if (const Value::Array* a = v.AsArray()) {
    std::vector<std::string> out;
    for (const auto& e : *a) {
      if (e.is_null()) continue;
      std::string t = TextForm(e);
      if (!t.empty()) out.push_back(Upper(t));
    }
    return out;
  }
  if (const std::string* s = v.AsString()) {
    if (s->empty()) return std::nullopt;
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s->size()) {
      size_t comma = s->find(',', start);
      if (comma == std::string::npos) comma = s->size();
      std::string t = TrimSpace(std::string_view(*s).substr(start, comma - start));
      if (!t.empty()) out.push_back(Upper(t));
      start = comma + 1;
    }
    return out;
  }
  return std::nullopt;
}

std::pair<std::string, std::string> SplitDestination(std::string_view d) {
  size_t k = d.find("::");
  if (k == std::string_view::npos) return {std::string(d), ""};
  return {std::string(d.substr(0, k)), std::string(d.substr(k + 2))};
}

Result<std::optional<Value>> ParseJsonString(const Value& v) {
  std::string text;
  if (const std::string* s = v.AsString()) {
    text = *s;
  } else if (!v.is_null()) {
    text = TextForm(v);
  }
  if (text.empty()) return std::optional<Value>();
  ZEVU_ASSIGN_OR_RETURN(Value out, ParseValue(text));
  return std::optional<Value>(std::move(out));
}

Value GetMapValue(const AttributeMap& m, std::initializer_list<std::string_view> keys) {
  for (auto k : keys) {
    if (auto it = m.find(std::string(k)); it != m.end()) return it->second;
  }
  for (auto k : keys) {
    std::string lk = Lower(k);
    for (const auto& [name, v] : m) {
      if (Lower(name) == lk) return v;
    }
  }
  return Value();
}

std::optional<std::vector<std::string>> NormalizeStringList(const Value& v) {
  const Value::Array* a = v.AsArray();
  if (a == nullptr) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(a->size());
  for (const auto& e : *a) out.push_back(e.is_null() ? std::string() : TextForm(e));
  return out;
}

bool FlagFromAny(const Value& v) {
  if (const bool* b = v.AsBool()) return *b;
  if (const std::string* s = v.AsString()) return EqualFold(*s, "true") || *s == "1";
  return false;
}

const Value& Get(const AttributeMap& m, const std::string& key) {
  static const Value kNull;
  auto it = m.find(key);
  return it == m.end() ? kNull : it->second;
}

// ---- the service ----

BrokerService::BrokerService(std::shared_ptr<ArtemisBrokerStorage> storage, log::Logger logger)
    : storage_(std::move(storage)), logger_(std::move(logger)) {}

Result<std::shared_ptr<HttpClient>> BrokerService::HttpClientForBroker(const ArtemisBroker& b) {
  return cache_.Get(b.Name, HttpClientConfigKey(b), [&] { return NewBrokerHttpClient(b); });
}

Result<JolokiaRuntime> BrokerService::Runtime(std::shared_ptr<const ArtemisBroker> b) {
  ZEVU_ASSIGN_OR_RETURN(auto http, HttpClientForBroker(*b));
  std::string url = JolokiaURL(*b);
  return JolokiaRuntime{.broker = std::move(b), .api = ApiClient(std::move(http)), .url = std::move(url)};
}

Result<JolokiaRuntime> BrokerService::RuntimeByName(const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(auto b, storage_->GetBrokerByNameOrError(name));
  return Runtime(std::move(b));
}

void BrokerService::ClearHTTPClientCache(const std::vector<std::string>& names) {
  for (const auto& n : names) cache_.Forget(n);
}

void BrokerService::PruneHTTPClientCache(const std::vector<ArtemisBroker>& brokers) {
  std::set<std::string> keep;
  for (const auto& b : brokers) keep.insert(b.Name);
  for (const auto& n : cache_.Names()) {
    if (!keep.contains(n)) cache_.Forget(n);
  }
}

void BrokerService::UpdateBrokers(std::vector<ArtemisBroker> brokers) {
  std::vector<ArtemisBroker> copy = brokers;
  storage_->UpdateBrokers(std::move(brokers));
  PruneHTTPClientCache(copy);
}

Status BrokerService::Verify(const Context& ctx, const ArtemisBroker& b) {
  logger_.Debug("verifying artemis broker", {log::F("broker", b.Name)});
  auto rt = Runtime(std::make_shared<const ArtemisBroker>(b));
  if (!rt) return Fail(Wrap("failed to configure jolokia client", rt.error()));
  auto mbean = LookupBrokerMBean(ctx, *rt);
  if (!mbean) return Fail(Wrap("failed to access jolokia management", mbean.error()));
  auto attrs = rt->api.ReadAttributes(ctx, rt->url, b.Username, b.Password, *mbean, {"Version"});
  if (!attrs) return Fail(Wrap("failed to read broker attributes", attrs.error()));
  logger_.Debug("artemis broker verified successfully", {log::F("broker", b.Name)});
  return {};
}

Result<std::string> BrokerService::LookupBrokerMBean(const Context& ctx, const JolokiaRuntime& rt) {
  ZEVU_ASSIGN_OR_RETURN(auto names, rt.api.SearchMBeans(ctx, rt.url, rt.broker->Username, rt.broker->Password,
                                                        std::string(kBrokerPattern)));
  if (names.empty()) return Fail(kErrBrokerMBeanNotFound);
  return names.front();
}

Result<AddressIndex> BrokerService::ListAddressMBeans(const Context& ctx, const JolokiaRuntime& rt) {
  ZEVU_ASSIGN_OR_RETURN(auto names, rt.api.SearchMBeans(ctx, rt.url, rt.broker->Username, rt.broker->Password,
                                                        std::string(kAddressPattern)));
  AddressIndex out;
  for (const auto& n : names) {
    auto keys = ParseObjectName(n);
    auto it = keys.find("address");
    if (it == keys.end() || it->second.empty()) continue;
    out.emplace(it->second, n);
  }
  return out;
}

QueueIndex IndexQueueMBeans(const std::vector<std::string>& names) {
  QueueIndex out;
  for (const auto& n : names) {
    auto keys = ParseObjectName(n);
    std::string address = keys["address"], queue = keys["queue"];
    if (address.empty() || queue.empty()) continue;
    out.emplace(std::pair{address, queue}, n);
  }
  return out;
}

Result<std::string> FindQueueMBean(const QueueIndex& index, const std::string& address, const std::string& queue) {
  if (!address.empty()) {
    if (auto it = index.find({address, queue}); it != index.end()) return it->second;
  } else {
    for (const auto& [key, name] : index) {
      if (key.second == queue) return name;
    }
  }
  return Fail(Error("queue mbean not found for " + queue, Error(kErrQueueMBeanNotFound)));
}

Result<QueueIndex> BrokerService::ListQueueMBeans(const Context& ctx, const JolokiaRuntime& rt) {
  ZEVU_ASSIGN_OR_RETURN(auto names, rt.api.SearchMBeans(ctx, rt.url, rt.broker->Username, rt.broker->Password,
                                                        std::string(kQueuePattern)));
  return IndexQueueMBeans(names);
}

Result<std::string> BrokerService::LookupAddressMBean(const Context& ctx, const JolokiaRuntime& rt,
                                                      const std::string& address) {
  ZEVU_ASSIGN_OR_RETURN(auto index, ListAddressMBeans(ctx, rt));
  if (auto it = index.find(address); it != index.end()) return it->second;
  return Fail(Error("address mbean not found for " + address, Error(kErrAddressMBeanNotFound)));
}

Result<std::string> BrokerService::LookupQueueMBean(const Context& ctx, const JolokiaRuntime& rt,
                                                    const std::string& address, const std::string& queue) {
  ZEVU_ASSIGN_OR_RETURN(auto index, ListQueueMBeans(ctx, rt));
  return FindQueueMBean(index, address, queue);
}

Result<AttributeMap> BrokerService::ReadBrokerAttributes(const Context& ctx, const JolokiaRuntime& rt,
                                                         const std::vector<std::string>& attributes) {
  ZEVU_ASSIGN_OR_RETURN(auto mbean, LookupBrokerMBean(ctx, rt));
  return rt.api.ReadAttributes(ctx, rt.url, rt.broker->Username, rt.broker->Password, mbean, attributes);
}

Result<Value> BrokerService::ExecBroker(const Context& ctx, const JolokiaRuntime& rt, const std::string& operation,
                                        std::vector<Value> args) {
  ZEVU_ASSIGN_OR_RETURN(auto mbean, LookupBrokerMBean(ctx, rt));
  return rt.api.Exec(ctx, rt.url, rt.broker->Username, rt.broker->Password, mbean, operation, std::move(args));
}

Result<Value> BrokerService::ExecAddress(const Context& ctx, const JolokiaRuntime& rt, const std::string& address,
                                         const std::string& operation, std::vector<Value> args) {
  ZEVU_ASSIGN_OR_RETURN(auto mbean, LookupAddressMBean(ctx, rt, address));
  return rt.api.Exec(ctx, rt.url, rt.broker->Username, rt.broker->Password, mbean, operation, std::move(args));
}

Result<AttributeMap> BrokerService::ReadAddressAttributes(const Context& ctx, const JolokiaRuntime& rt,
                                                          const std::string& address,
                                                          const std::vector<std::string>& attributes) {
  ZEVU_ASSIGN_OR_RETURN(auto mbean, LookupAddressMBean(ctx, rt, address));
  return rt.api.ReadAttributes(ctx, rt.url, rt.broker->Username, rt.broker->Password, mbean, attributes);
}

Result<std::map<std::string, AttributeMap>> BrokerService::ReadAddressesAttributes(
    const Context& ctx, const JolokiaRuntime& rt, const std::vector<std::string>& addresses,
    const std::vector<std::string>& attributes) {
  ZEVU_ASSIGN_OR_RETURN(auto index, ListAddressMBeans(ctx, rt));
  std::vector<std::string> mbeans;
  std::map<std::string, std::string> back;
  for (const auto& a : addresses) {
    auto it = index.find(a);
    if (it == index.end()) return Fail(Error("address mbean not found for " + a, Error(kErrAddressMBeanNotFound)));
    mbeans.push_back(it->second);
    back[it->second] = a;
  }
  ZEVU_ASSIGN_OR_RETURN(
      auto read, rt.api.ReadAttributesBatch(ctx, rt.url, rt.broker->Username, rt.broker->Password, mbeans, attributes));
  std::map<std::string, AttributeMap> out;
  for (auto& [mbean, attrs] : read) {
    if (auto it = back.find(mbean); it != back.end()) out[it->second] = std::move(attrs);
  }
  return out;
}

Result<Value> BrokerService::ReadQueueAttribute(const Context& ctx, const JolokiaRuntime& rt,
                                                const std::string& address, const std::string& queue,
                                                const std::string& attribute) {
  ZEVU_ASSIGN_OR_RETURN(auto mbean, LookupQueueMBean(ctx, rt, address, queue));
  ZEVU_ASSIGN_OR_RETURN(
      auto attrs, rt.api.ReadAttributes(ctx, rt.url, rt.broker->Username, rt.broker->Password, mbean, {attribute}));
  return Get(attrs, attribute);
}

Result<Value> BrokerService::ExecQueue(const Context& ctx, const JolokiaRuntime& rt, const std::string& address,
                                       const std::string& queue, const std::string& operation,
                                       std::vector<Value> args) {
  ZEVU_ASSIGN_OR_RETURN(auto mbean, LookupQueueMBean(ctx, rt, address, queue));
  return rt.api.Exec(ctx, rt.url, rt.broker->Username, rt.broker->Password, mbean, operation, std::move(args));
}

Result<std::map<std::string, AttributeMap>> BrokerService::ReadQueuesAttributes(
    const Context& ctx, const JolokiaRuntime& rt, const std::map<std::string, std::string>& queues,
    const std::vector<std::string>& attributes) {
  ZEVU_ASSIGN_OR_RETURN(auto index, ListQueueMBeans(ctx, rt));
  std::vector<std::string> mbeans;
  std::map<std::string, std::string> back;
  for (const auto& [queue, address] : queues) {
    auto it = index.find({address, queue});
    if (it == index.end()) {
      return Fail(Error("queue mbean not found for " + address + "/" + queue, Error(kErrQueueMBeanNotFound)));
    }
    mbeans.push_back(it->second);
    back[it->second] = queue;
  }
  ZEVU_ASSIGN_OR_RETURN(
      auto read, rt.api.ReadAttributesBatch(ctx, rt.url, rt.broker->Username, rt.broker->Password, mbeans, attributes));
  std::map<std::string, AttributeMap> out;
  for (auto& [mbean, attrs] : read) {
    if (auto it = back.find(mbean); it != back.end()) out[it->second] = std::move(attrs);
  }
  return out;
}

Result<std::map<std::string, std::optional<std::vector<std::string>>>> BrokerService::ListConnectionSessions(
    const Context& ctx, const JolokiaRuntime& rt, const std::vector<std::string>& ids) {
  std::map<std::string, std::optional<std::vector<std::string>>> out;
  if (ids.empty()) return out;
  ZEVU_ASSIGN_OR_RETURN(auto mbean, LookupBrokerMBean(ctx, rt));
  std::vector<JolokiaRequest> reqs;
  for (const auto& id : ids) {
    reqs.push_back({.Type = "exec", .MBean = mbean, .Operation = "listSessions(java.lang.String)", .Arguments = {id}});
  }
  ZEVU_ASSIGN_OR_RETURN(auto values, rt.api.ExecBatch(ctx, rt.url, rt.broker->Username, rt.broker->Password, reqs));
  for (size_t k = 0; k < values.size() && k < ids.size(); ++k) out[ids[k]] = NormalizeStringList(values[k]);
  return out;
}

Result<std::vector<std::string>> BrokerService::ListAddressNames(const Context& ctx, const JolokiaRuntime& rt) {
  ZEVU_ASSIGN_OR_RETURN(auto index, ListAddressMBeans(ctx, rt));
  std::vector<std::string> out;
  for (const auto& [a, m] : index) out.push_back(a);
  return out;  // the map's order is ascending byte order
}

Result<std::vector<std::string>> BrokerService::ListAddressQueueNames(const Context& ctx, const JolokiaRuntime& rt,
                                                                      const std::string& address) {
  ZEVU_ASSIGN_OR_RETURN(auto index, ListQueueMBeans(ctx, rt));
  std::vector<std::string> out;
  for (const auto& [key, m] : index) {
    if (key.first == address) out.push_back(key.second);
  }
  return out;
}

Result<std::map<std::string, std::vector<std::string>>> BrokerService::ListAllAddressQueueNames(
    const Context& ctx, const JolokiaRuntime& rt) {
  ZEVU_ASSIGN_OR_RETURN(auto index, ListQueueMBeans(ctx, rt));
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [key, m] : index) out[key.first].push_back(key.second);
  return out;
}

Result<std::map<std::string, std::string>> BrokerService::ListQueueAddressesByQueueName(const Context& ctx,
                                                                                        const JolokiaRuntime& rt) {
  ZEVU_ASSIGN_OR_RETURN(auto index, ListQueueMBeans(ctx, rt));
  std::map<std::string, std::string> out;
  for (const auto& [key, m] : index) out.emplace(key.second, key.first);
  return out;
}

// ---- broker overview ----

std::vector<api::ArtemisBrokerResponseDto> BrokerService::GetBrokers() const {
  std::vector<api::ArtemisBrokerResponseDto> out;
  for (const auto& b : storage_->GetBrokers()) {
    api::ArtemisBrokerResponseDto d;
    d.name = b->Name;
    d.status = "online";
    out.push_back(std::move(d));
  }
  return out;
}

namespace {
std::optional<bool> BoolPtr(const Value& v) {
  if (const bool* b = v.AsBool()) return *b;
  return std::nullopt;
}
}  // namespace

Result<api::ArtemisBrokerConfigReviewDto> BrokerService::GetBrokerReview(const Context& ctx, const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, RuntimeByName(name));
  ZEVU_ASSIGN_OR_RETURN(
      auto a, ReadBrokerAttributes(
                  ctx, rt,
                  {"Version", "Active", "Started", "UptimeMillis", "ConnectionCount", "TotalConnectionCount",
                   "TotalMessageCount", "TotalMessagesAdded", "AddressCount", "QueueCount", "TotalConsumerCount",
                   "AddressMemoryUsage", "AddressMemoryUsagePercentage", "DiskStoreUsage", "Clustered"}));
  api::ArtemisBrokerConfigReviewDto r;
  r.version = AsStringPtr(Get(a, "Version"));
  r.active = BoolPtr(Get(a, "Active"));
  r.started = BoolPtr(Get(a, "Started"));
  r.uptimeMillis = AsInt64Ptr(Get(a, "UptimeMillis"));
  r.connectionCount = AsInt64Ptr(Get(a, "ConnectionCount"));
  r.totalConnectionCount = AsInt64Ptr(Get(a, "TotalConnectionCount"));
  r.messageCount = AsInt64Ptr(Get(a, "TotalMessageCount"));
  r.totalMessageCount = AsInt64Ptr(Get(a, "TotalMessagesAdded"));
  r.addressCount = AsInt64Ptr(Get(a, "AddressCount"));
  r.queueCount = AsInt64Ptr(Get(a, "QueueCount"));
  r.consumerCount = AsInt64Ptr(Get(a, "TotalConsumerCount"));
  r.addressMemoryUsage = AsInt64Ptr(Get(a, "AddressMemoryUsage"));
  r.addressMemoryUsagePercentage = AsInt64Ptr(Get(a, "AddressMemoryUsagePercentage"));
  const Value& disk = Get(a, "DiskStoreUsage");
  if (const double* d = disk.AsDouble()) {
    r.diskStoreUsagePercentage = *d;
  } else if (const int64_t* i = disk.AsInt()) {
    r.diskStoreUsagePercentage = static_cast<double>(*i);
  }
  r.clustered = BoolPtr(Get(a, "Clustered"));
  return r;
}

Result<api::ArtemisBrokerConfigurationDto> BrokerService::GetBrokerConfig(const Context& ctx, const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, RuntimeByName(name));
  ZEVU_ASSIGN_OR_RETURN(auto a, ReadBrokerAttributes(ctx, rt,
                                                     {"ThreadPoolMaxSize",
                                                      "ScheduledThreadPoolMaxSize",
                                                      "SecurityInvalidationInterval",
                                                      "SecurityEnabled",
                                                      "BindingsDirectory",
                                                      "JournalDirectory",
                                                      "JournalType",
                                                      "JournalSyncTransactional",
                                                      "JournalSyncNonTransactional",
                                                      "JournalFileSize",
                                                      "JournalMinFiles",
                                                      "JournalMaxIO",
                                                      "JournalBufferSize",
                                                      "JournalPoolFiles",
                                                      "JournalBufferTimeout",
                                                      "FailoverOnServerShutdown",
                                                      "JournalCompactMinFiles",
                                                      "JournalCompactPercentage",
                                                      "PersistenceEnabled",
                                                      "CreateBindingsDir",
                                                      "CreateJournalDir",
                                                      "MessageCounterEnabled",
                                                      "MessageCounterMaxDayCount",
                                                      "MessageCounterSamplePeriod",
                                                      "Backup",
                                                      "SharedStore",
                                                      "PagingDirectory",
                                                      "PersistDeliveryCountBeforeDelivery",
                                                      "ConnectionTTLOverride",
                                                      "ManagementAddress",
                                                      "NodeID",
                                                      "ActivationSequence",
                                                      "ManagementNotificationAddress",
                                                      "IDCacheSize",
                                                      "PersistIDCache",
                                                      "LargeMessagesDirectory",
                                                      "WildcardRoutingEnabled",
                                                      "TransactionTimeout",
                                                      "TransactionTimeoutScanPeriod",
                                                      "MessageExpiryScanPeriod",
                                                      "AsyncConnectionExecutionEnabled",
                                                      "DiskScanPeriod",
                                                      "MaxDiskUsage",
                                                      "GlobalMaxSize",
                                                      "HAPolicy",
                                                      "AuthenticationCacheSize"}));
  api::ArtemisBrokerConfigurationDto c;
  auto i = [&](const char* k) { return AsInt64Ptr(Get(a, k)); };
  auto b = [&](const char* k) { return BoolPtr(Get(a, k)); };
  auto s = [&](const char* k) { return AsStringPtr(Get(a, k)); };
  c.threadPoolMaxSize = i("ThreadPoolMaxSize");
  c.scheduledThreadPoolMaxSize = i("ScheduledThreadPoolMaxSize");
  c.securityInvalidationInterval = i("SecurityInvalidationInterval");
  c.securityEnabled = b("SecurityEnabled");
  c.bindingsDirectory = s("BindingsDirectory");
  c.journalDirectory = s("JournalDirectory");
  c.journalType = s("JournalType");
  c.journalSyncTransactional = b("JournalSyncTransactional");
  c.journalSyncNonTransactional = b("JournalSyncNonTransactional");
  c.journalFileSize = i("JournalFileSize");
  c.journalMinFiles = i("JournalMinFiles");
  c.journalMaxIO = i("JournalMaxIO");
  c.journalBufferSize = i("JournalBufferSize");
  c.journalPoolFiles = i("JournalPoolFiles");
  c.journalBufferTimeout = i("JournalBufferTimeout");
  c.failoverOnServerShutdown = b("FailoverOnServerShutdown");
  c.journalCompactMinFiles = i("JournalCompactMinFiles");
  c.journalCompactPercentage = i("JournalCompactPercentage");
  c.persistenceEnabled = b("PersistenceEnabled");
  c.createBindingsDir = b("CreateBindingsDir");
  c.createJournalDir = b("CreateJournalDir");
  c.messageCounterEnabled = b("MessageCounterEnabled");
  c.messageCounterMaxDayCount = i("MessageCounterMaxDayCount");
  c.messageCounterSamplePeriod = i("MessageCounterSamplePeriod");
  c.backup = b("Backup");
  c.sharedStore = b("SharedStore");
  c.pagingDirectory = s("PagingDirectory");
  c.persistDeliveryCountBeforeDelivery = b("PersistDeliveryCountBeforeDelivery");
  c.connectionTTLOverride = i("ConnectionTTLOverride");
  c.managementAddress = s("ManagementAddress");
  c.nodeId = s("NodeID");
  c.activationSequence = i("ActivationSequence");
  c.managementNotificationAddress = s("ManagementNotificationAddress");
  c.idCacheSize = i("IDCacheSize");
  c.persistIdCache = b("PersistIDCache");
  c.largeMessagesDirectory = s("LargeMessagesDirectory");
  c.wildcardRoutingEnabled = b("WildcardRoutingEnabled");
  c.transactionTimeout = i("TransactionTimeout");
  c.transactionTimeoutScanPeriod = i("TransactionTimeoutScanPeriod");
  c.messageExpiryScanPeriod = i("MessageExpiryScanPeriod");
  c.asyncConnectionExecutionEnabled = b("AsyncConnectionExecutionEnabled");
  c.diskScanPeriod = i("DiskScanPeriod");
  c.maxDiskUsage = i("MaxDiskUsage");
  c.globalMaxSize = i("GlobalMaxSize");
  c.haPolicy = s("HAPolicy");
  c.authenticationCacheSize = i("AuthenticationCacheSize");
  return c;
}

}  // namespace zevu::artemis
