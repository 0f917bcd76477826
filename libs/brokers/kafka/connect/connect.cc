#include "libs/brokers/kafka/connect/connect.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "libs/brokers/kafka/companion.h"
#include "libs/brokers/kafka/errors.h"
#include "libs/brokers/kafka/json_fields.h"
#include "libs/brokers/kafka/ksqldb/ksqldb.h"
#include "libs/brokers/kafka/words.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/writer.h"

namespace zevu::kafka {
namespace connect {
namespace {

struct TaskIdWire {
  std::string connector;
  int64_t task = 0;
};
Status ReadValue(json::Reader& r, TaskIdWire& v) {
  static constexpr std::string_view kKeys[] = {"connector", "task"};
  return ReadFields(r, "taskId", kKeys, v.connector, v.task);
}

struct ConnectorInfoWire {
  std::string name;
  json::RawObject config;
  std::vector<TaskIdWire> tasks;
  std::string type;
};
Status ReadValue(json::Reader& r, ConnectorInfoWire& v) {
  static constexpr std::string_view kKeys[] = {"name", "config", "tasks", "type"};
  return ReadFields(r, "connectorInfo", kKeys, v.name, v.config, v.tasks, v.type);
}

struct FlatConfigField {
  std::optional<std::string> name, type;
  std::optional<bool> required;
  std::optional<std::string> default_value, importance, documentation, group, width, display_name;
  std::vector<std::string> dependents;
  std::optional<int64_t> order;
  std::optional<std::string> displayName;
  // Kafka Connect names a field's place in its group "order_in_group".
  std::optional<int64_t> order_in_group;
};
Status ReadValue(json::Reader& r, FlatConfigField& v) {
  static constexpr std::string_view kKeys[] = {"name",         "type",          "required", "default_value",
                                               "importance",   "documentation", "group",    "width",
                                               "display_name", "dependents",    "order",    "displayName",
                                               "order_in_group"};
  return ReadFields(r, "flatConfigField", kKeys, v.name, v.type, v.required, v.default_value, v.importance,
                    v.documentation, v.group, v.width, v.display_name, v.dependents, v.order, v.displayName,
                    v.order_in_group);
}

}  // namespace

std::string PathSegment(std::string_view name) {
  if (name == "." || name == "..") {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) out += "%2E";
    return out;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) || std::string_view("-._~$&+:=@").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string ValueText(std::string_view raw) {
  raw = Trim(raw);
  if (raw.empty() || raw == "null") return "";
  if (raw.front() == '"') {
    std::string s;
    (void)json::DecodeValid(raw, s);
    return s;
  }
  if (raw.front() == '{' || raw.front() == '[') {
    std::string out;
    json::AppendCompact(out, raw);
    return out;
  }
  return std::string(raw);  // true, false and numbers as written
}

Result<std::map<std::string, std::string>> ConfigTexts(std::string_view body) {
  std::map<std::string, std::string> out;
  if (Trim(body).empty()) return out;
  json::RawObject obj;
  ZEVU_RETURN_IF_ERROR(json::Decode(body, obj));
  for (const auto& m : obj.members()) out[m.key] = ValueText(m.value);
  return out;
}

std::optional<api::KafkaConnectorStatus> ConnectorState(std::string_view s) {
  std::string t = Upper(Trim(s));
  if (t.empty()) return std::nullopt;
  if (t == "RUNNING" || t == "PAUSED" || t == "FAILED" || t == "STOPPED" || t == "RESTARTING") {
    return api::KafkaConnectorStatus(t);
  }
  return api::KafkaConnectorStatus("UNASSIGNED");
}

api::KafkaConnectorTaskStatusState TaskState(std::string_view s) {
  std::string t = Upper(Trim(s));
  if (t == "RUNNING" || t == "PAUSED" || t == "FAILED" || t == "RESTARTING") {
    return api::KafkaConnectorTaskStatusState(t);
  }
  return api::KafkaConnectorTaskStatusState("UNASSIGNED");
}

std::optional<api::KafkaConnectorType> ConnectorType(std::string_view s) {
  std::string t = Lower(Trim(s));
  if (t == "sink") return api::KafkaConnectorType("SINK");
  if (t == "source") return api::KafkaConnectorType("SOURCE");
  return std::nullopt;
}

Result<api::ConnectorWire> ParseConnectorWire(std::string_view body) {
  ConnectorInfoWire w;
  ZEVU_RETURN_IF_ERROR(json::Decode(body, w));
  api::ConnectorWire out;
  if (!w.name.empty()) out.name = w.name;
  std::map<std::string, std::string> config;
  for (const auto& m : w.config.members()) config[m.key] = ValueText(m.value);
  if (!config.empty()) out.config = std::move(config);
  out.type = ConnectorType(w.type);
  if (!w.tasks.empty()) {
    std::vector<api::KafkaConnectorTaskId> tasks;
    for (const auto& t : w.tasks) {
      api::KafkaConnectorTaskId id;
      if (!t.connector.empty()) id.connector = t.connector;
      id.task = t.task;
      tasks.push_back(std::move(id));
    }
    out.tasks = std::move(tasks);
  }
  return out;
}

Result<std::vector<api::KafkaConnectorPluginConfigDefinition>> ParseConfigDefinitions(std::string_view body) {
  std::vector<FlatConfigField> fields;
  ZEVU_RETURN_IF_ERROR(json::Decode(body, fields));
  std::vector<std::string> order;
  std::map<std::string, std::vector<api::KafkaConnectorPluginConfigDefinitionGroup>> groups;
  auto upper = [](const std::optional<std::string>& s) -> std::optional<std::string> {
    if (!s) return std::nullopt;
    return Upper(*s);
  };
  for (auto& f : fields) {
    std::string group = f.group.value_or("");
    if (!groups.contains(group)) order.push_back(group);
    api::KafkaConnectorPluginConfigDefinitionGroup g;
    g.default_value = f.default_value;
    if (!f.dependents.empty()) g.dependents = f.dependents;
    g.display_name = f.display_name ? f.display_name : f.displayName;
    g.documentation = f.documentation;
    if (auto v = upper(f.importance)) g.importance = api::KafkaConnectorPluginConfigDefinitionGroupImportance(*v);
    g.name = f.name;
    g.order = f.order_in_group ? f.order_in_group : f.order;
    g.required = f.required;
    if (auto v = upper(f.type)) g.type = api::KafkaConnectorPluginConfigDefinitionGroupType(*v);
    if (auto v = upper(f.width)) g.width = api::KafkaConnectorPluginConfigDefinitionGroupWidth(*v);
    groups[group].push_back(std::move(g));
  }
  std::vector<api::KafkaConnectorPluginConfigDefinition> out;
  for (const std::string& name : order) {
    api::KafkaConnectorPluginConfigDefinition d;
    if (!name.empty()) d.group = name;
    d.fields = std::move(groups[name]);
    out.push_back(std::move(d));
  }
  return out;
}

namespace {

struct ConnectorStateWire {
  std::string state;
};
Status ReadValue(json::Reader& r, ConnectorStateWire& v) {
  static constexpr std::string_view kKeys[] = {"state"};
  return ReadFields(r, "connectorState", kKeys, v.state);
}
struct TaskWire {
  int64_t id = 0;
  std::string state, worker_id, trace;
};
Status ReadValue(json::Reader& r, TaskWire& v) {
  static constexpr std::string_view kKeys[] = {"id", "state", "worker_id", "trace"};
  return ReadFields(r, "task", kKeys, v.id, v.state, v.worker_id, v.trace);
}
struct StatusWire {
  ConnectorStateWire connector;
  std::vector<TaskWire> tasks;
  std::string type;
};
Status ReadValue(json::Reader& r, StatusWire& v) {
  static constexpr std::string_view kKeys[] = {"connector", "tasks", "type"};
  return ReadFields(r, "connectorStatus", kKeys, v.connector, v.tasks, v.type);
}
struct TopicsWire {
  std::vector<std::string> topics;
};
Status ReadValue(json::Reader& r, TopicsWire& v) {
  static constexpr std::string_view kKeys[] = {"topics"};
  return ReadFields(r, "connectorTopics", kKeys, v.topics);
}
struct PluginWire {
  std::string cls, type, version;
};
Status ReadValue(json::Reader& r, PluginWire& v) {
  static constexpr std::string_view kKeys[] = {"class", "type", "version"};
  return ReadFields(r, "plugin", kKeys, v.cls, v.type, v.version);
}

std::string ConnectorPath(const std::string& name, std::string_view rest = {}) {
  std::string p = "/connectors/" + PathSegment(name);
  if (!rest.empty()) p += "/" + std::string(rest);
  return p;
}

// Kafka Connect's HTTP server refuses every request path that holds an
// encoded "/" (400 "Ambiguous URI path separator"), although the worker
// takes such a name when a connector is created: a connector so named
// cannot be reached by its name at all.
bool PathRefused(const std::string& name, const Error& err) {
  if (name.find('/') == std::string::npos) return false;
  const std::string& text = err.message();
  return text.find("Ambiguous URI path separator") != std::string::npos || text == "kafka connect: status 400";
}

Error NameNotInPaths(const std::string& name) {
  return Error("kafka connect: the connector name \"" + name +
               "\" holds \"/\", which Kafka Connect's HTTP server refuses in a request path (400 Ambiguous URI path "
               "separator): this connector cannot be read, changed or deleted through its REST interface");
}

// One request about the connector `name` (`rest` below its path).
Result<std::string> ConnectorCall(const Context& ctx, const ConnectClient& client, const std::string& method,
                                  const std::string& name, std::string_view rest = {},
                                  const std::string& body = {}) {
  auto r = client.Do(ctx, method, ConnectorPath(name, rest), body);
  if (!r && PathRefused(name, r.error())) return Fail(NameNotInPaths(name));
  return r;
}

// The worker lists a connector it has just been given, and knows its
// configuration, before it has assigned it to a worker and so before it
// has a status for it (404 "No status found for connector ...").
bool NoStatusYet(const Error& err) {
  return err.message().starts_with("kafka connect: No status found for connector");
}

// A connector's status. One the worker has not assigned yet has none:
// when the worker knows its configuration it is UNASSIGNED with no
// tasks; when it does not, the configuration's error ("Connector ... not
// found") is the answer.
Result<StatusWire> ReadStatus(const Context& ctx, const ConnectClient& client, const std::string& name) {
  auto body = ConnectorCall(ctx, client, "GET", name, "status");
  StatusWire status;
  if (body) {
    ZEVU_RETURN_IF_ERROR(json::Decode(*body, status));
    return status;
  }
  if (!NoStatusYet(body.error())) return Fail(body.error());
  ZEVU_ASSIGN_OR_RETURN(std::string info_body, ConnectorCall(ctx, client, "GET", name));
  ConnectorInfoWire wire;
  ZEVU_RETURN_IF_ERROR(json::Decode(info_body, wire));
  status.connector.state = "UNASSIGNED";
  status.type = wire.type;
  return status;
}

}  // namespace
}  // namespace connect

using namespace connect;

ConnectService::ConnectService(std::shared_ptr<const KafkaBrokerStorage> storage)
    : storage_(std::move(storage)) {}

Result<ConnectClient> ConnectService::ClientFor(const std::string& broker) const {
  ZEVU_ASSIGN_OR_RETURN(auto record, storage_->GetBrokerByNameOrError(broker));
  const auto& props = record->KafkaConnectProperties;
  if (!props || Trim(props->url).empty()) return Fail("kafka connect is not configured for broker " + broker);
  return ConnectClient::New(props);
}

Result<api::ActiveConnectorsResponseDto> ConnectService::ListConnectors(const Context& ctx, const std::string& broker,
                                                                        const std::string& search,
                                                                        std::optional<int64_t> page,
                                                                        std::optional<int64_t> per_page) const {
  ZEVU_ASSIGN_OR_RETURN(ConnectClient client, ClientFor(broker));
  ZEVU_ASSIGN_OR_RETURN(std::string names_body, client.Do(ctx, "GET", "/connectors"));
  std::vector<std::string> names;
  ZEVU_RETURN_IF_ERROR(json::Decode(names_body, names));
  const std::string needle = Lower(Trim(search));
  std::vector<api::KafkaConnectorInfo> items;
  for (const std::string& name : names) {
    api::KafkaConnectorInfo info;
    info.name = name;
    auto status_body = ConnectorCall(ctx, client, "GET", name, "status");
    if (!status_body && status_body.error().message() == NameNotInPaths(name).message()) {
      // Listed by its name alone: nothing more of it can be read.
      if (needle.empty() || Lower(name).find(needle) != std::string::npos) items.push_back(std::move(info));
      continue;
    }
    const bool no_status = !status_body && NoStatusYet(status_body.error());
    if (!status_body && !no_status) return Fail(status_body.error());
    // The connector's configuration and type (the status has the type too,
    // but a connector not assigned yet has no status).
    auto info_body = ConnectorCall(ctx, client, "GET", name);
    // Deleted since the worker listed it (it lists a connector for a while
    // after a delete): not listed.
    if (!info_body && info_body.error().message() == "kafka connect: Connector " + name + " not found") continue;
    if (!info_body) return Fail(info_body.error());
    ConnectorInfoWire wire;
    ZEVU_RETURN_IF_ERROR(json::Decode(*info_body, wire));
    StatusWire status;
    if (no_status) {
      status.connector.state = "UNASSIGNED";
    } else {
      ZEVU_RETURN_IF_ERROR(json::Decode(*status_body, status));
    }
    if (status.type.empty()) status.type = wire.type;
    std::map<std::string, std::string> config;
    for (const auto& m : wire.config.members()) config[m.key] = ValueText(m.value);
    if (auto it = config.find("connector.class"); it != config.end() && !it->second.empty()) {
      info.className = it->second;
    }
    info.status = ConnectorState(status.connector.state);
    info.tasksCount = static_cast<int64_t>(status.tasks.size());
    if (auto topics_body = ConnectorCall(ctx, client, "GET", name, "topics"); topics_body) {
      json::RawObject all;
      std::set<std::string> topics;
      if (json::Decode(*topics_body, all)) {
        for (const auto& m : all.members()) {
          TopicsWire t;
          if (json::DecodeValid(m.value, t)) topics.insert(t.topics.begin(), t.topics.end());
        }
      }
      if (!topics.empty()) info.topics = std::vector<std::string>(topics.begin(), topics.end());
    }
    info.type = ConnectorType(status.type);
    if (!needle.empty() && Lower(name).find(needle) == std::string::npos &&
        !(info.className && Lower(*info.className).find(needle) != std::string::npos)) {
      continue;
    }
    items.push_back(std::move(info));
  }
  std::stable_sort(items.begin(), items.end(), [](const api::KafkaConnectorInfo& a, const api::KafkaConnectorInfo& b) {
    return Lower(a.name.value_or("")) < Lower(b.name.value_or(""));
  });
  auto [paged, pages] = ksql::Paginate(std::move(items), page, per_page);
  return api::ActiveConnectorsResponseDto{.connectors = std::move(paged), .pageCount = pages};
}

Result<api::KafkaConnectorMiniInfo> ConnectService::GetConnectorMini(const Context& ctx, const std::string& broker,
                                                                     const std::string& name) const {
  ZEVU_ASSIGN_OR_RETURN(ConnectClient client, ClientFor(broker));
  ZEVU_ASSIGN_OR_RETURN(StatusWire status, ReadStatus(ctx, client, name));
  ZEVU_ASSIGN_OR_RETURN(std::string config_body, ConnectorCall(ctx, client, "GET", name, "config"));
  ZEVU_ASSIGN_OR_RETURN(auto config, ConfigTexts(config_body));
  api::KafkaConnectorMiniInfo out;
  if (auto it = config.find("connector.class"); it != config.end() && !it->second.empty()) out.className = it->second;
  out.name = name;
  out.status = ConnectorState(status.connector.state);
  return out;
}

Result<std::map<std::string, std::string>> ConnectService::GetConnectorConfig(const Context& ctx,
                                                                              const std::string& broker,
                                                                              const std::string& name) const {
  ZEVU_ASSIGN_OR_RETURN(ConnectClient client, ClientFor(broker));
  ZEVU_ASSIGN_OR_RETURN(std::string body, ConnectorCall(ctx, client, "GET", name, "config"));
  return ConfigTexts(body);
}

Result<std::vector<api::KafkaConnectorPluginInfo>> ConnectService::ListPlugins(const Context& ctx,
                                                                               const std::string& broker) const {
  ZEVU_ASSIGN_OR_RETURN(ConnectClient client, ClientFor(broker));
  ZEVU_ASSIGN_OR_RETURN(std::string body, client.Do(ctx, "GET", "/connector-plugins"));
  std::vector<PluginWire> plugins;
  ZEVU_RETURN_IF_ERROR(json::Decode(body, plugins));
  std::vector<api::KafkaConnectorPluginInfo> out;
  for (const auto& p : plugins) {
    api::KafkaConnectorPluginInfo i;
    if (!p.cls.empty()) i.className = p.cls;
    i.type = ConnectorType(p.type);
    out.push_back(std::move(i));
  }
  return out;
}

Result<std::vector<api::KafkaConnectorPluginConfigDefinition>> ConnectService::GetPluginConfigDefinitions(
    const Context& ctx, const std::string& broker, const std::string& plugin) const {
  ZEVU_ASSIGN_OR_RETURN(ConnectClient client, ClientFor(broker));
  ZEVU_ASSIGN_OR_RETURN(std::string body,
                        client.Do(ctx, "GET", "/connector-plugins/" + PathSegment(plugin) + "/config"));
  return ParseConfigDefinitions(body);
}

Result<std::string> ConnectService::CreateConnector(
    const Context& ctx, const std::string& broker, const std::string& name,
    const std::optional<std::map<std::string, std::string>>& config) const {
  ZEVU_ASSIGN_OR_RETURN(ConnectClient client, ClientFor(broker));
  if (!config) return Fail("request body is required");
  std::string body;
  json::Writer w(body);
  w.BeginObject();
  w.Key("name");
  w.String(name);
  w.Key("config");
  json::WriteValue(w, *config);
  w.EndObject();
  return client.Do(ctx, "POST", "/connectors", body);
}

Result<std::string> ConnectService::PutConnectorConfig(
    const Context& ctx, const std::string& broker, const std::string& name,
    const std::optional<std::map<std::string, std::string>>& config) const {
  ZEVU_ASSIGN_OR_RETURN(ConnectClient client, ClientFor(broker));
  if (!config) return Fail("request body is required");
  ZEVU_ASSIGN_OR_RETURN(std::string body, json::Encode(*config));
  return ConnectorCall(ctx, client, "PUT", name, "config", body);
}

Status ConnectService::DeleteConnector(const Context& ctx, const std::string& broker, const std::string& name) const {
  ZEVU_ASSIGN_OR_RETURN(ConnectClient client, ClientFor(broker));
  ZEVU_RETURN_IF_ERROR(ConnectorCall(ctx, client, "DELETE", name));
  return {};
}

Result<api::ActiveConnectorTasksResponseDto> ConnectService::GetConnectorTasks(
    const Context& ctx, const std::string& broker, const std::string& name, const std::string& search,
    std::optional<int64_t> page, std::optional<int64_t> per_page) const {
  ZEVU_ASSIGN_OR_RETURN(ConnectClient client, ClientFor(broker));
  ZEVU_ASSIGN_OR_RETURN(StatusWire status, ReadStatus(ctx, client, name));
  const std::string needle = Lower(Trim(search));
  std::vector<api::KafkaConnectorTaskStatus> tasks;
  for (const auto& t : status.tasks) {
    if (!needle.empty() && std::to_string(t.id).find(needle) == std::string::npos &&
        Lower(t.trace).find(needle) == std::string::npos) {
      continue;
    }
    api::KafkaConnectorTaskStatus s;
    s.id = t.id;
    s.state = TaskState(t.state);
    if (!t.trace.empty()) s.trace = t.trace;
    if (!t.worker_id.empty()) s.worker_id = t.worker_id;
    tasks.push_back(std::move(s));
  }
  auto [paged, pages] = ksql::Paginate(std::move(tasks), page, per_page);
  return api::ActiveConnectorTasksResponseDto{.pageCount = pages, .tasks = std::move(paged)};
}

Status ConnectService::RestartTask(const Context& ctx, const std::string& broker, const std::string& name,
                                   int64_t task) const {
  ZEVU_ASSIGN_OR_RETURN(ConnectClient client, ClientFor(broker));
  ZEVU_RETURN_IF_ERROR(ConnectorCall(ctx, client, "POST", name, "tasks/" + std::to_string(task) + "/restart"));
  return {};
}

Status ConnectService::SetConnectorState(const Context& ctx, const std::string& broker, const std::string& name,
                                         const std::optional<std::string>& state) const {
  if (!state) return Fail(InvalidRequest("connector state is required"));
  // What the state asks of the worker, known before any worker is asked.
  std::string method = "PUT", path;
  if (*state == "PAUSE") {
    path = "pause";
  } else if (*state == "RESUME") {
    path = "resume";
  } else if (*state == "RESTART") {
    method = "POST";
    path = "restart?includeTasks=true&onlyFailed=false";
  } else if (*state == "STOP") {
    // The worker's own stop: its tasks end and its offsets may then be reset.
    path = "stop";
  } else {
    return Fail(InvalidRequest("unsupported connector state"));
  }
  ZEVU_ASSIGN_OR_RETURN(ConnectClient client, ClientFor(broker));
  ZEVU_RETURN_IF_ERROR(ConnectorCall(ctx, client, method, name, path));
  return {};
}

Status ConnectService::ResetOffsets(const Context& ctx, const std::string& broker, const std::string& name) const {
  ZEVU_ASSIGN_OR_RETURN(ConnectClient client, ClientFor(broker));
  ZEVU_RETURN_IF_ERROR(ConnectorCall(ctx, client, "DELETE", name, "offsets"));
  return {};
}

}  // namespace zevu::kafka
