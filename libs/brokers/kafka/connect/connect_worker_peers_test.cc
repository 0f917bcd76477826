// Kafka Connect through the whole backend over HTTP against a real worker
// (Kafka Connect 4.3, distributed, on a real Kafka 4.3 broker): connectors
// created (a FileStream source whose lines reach its topic, a FileStream
// sink whose file gets the topic's records), listed, read, paused,
// resumed, stopped, restarted, their task restarted, their offsets reset,
// their configuration changed and deleted; the plugins and their
// definitions; the worker's own refusals; a connector name the worker's
// paths cannot carry; a worker that is down and one that never answers.
// What zevu did is checked against what the worker's REST interface itself
// reports, and the records with kcat.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <mutex>
#include <thread>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/brokers/kafka/testing/peer_support.h"
#include "tests/peers/kafka_connect.h"
#include "tests/support/wait.h"

namespace zevu::kafka::connect_worker_peers_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kSource = "org.apache.kafka.connect.file.FileStreamSourceConnector";
constexpr const char* kSink = "org.apache.kafka.connect.file.FileStreamSinkConnector";
// A worker on a busy machine may take its time to start a connector.
constexpr auto kLimit = 120s;
// Records as plain text (the worker's own converter is JSON).
constexpr const char* kText = "org.apache.kafka.connect.storage.StringConverter";

std::string Unique(const std::string& stem) {
  static std::atomic<int> n{0};
  return stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
}

// The worker's own answer: the body as JSON (null when it is no JSON) and
// the HTTP status.
struct WorkerAnswer {
  json body;
  int status = 0;
};
WorkerAnswer Worker(const peers::KafkaConnect& c, const std::string& method, const std::string& path,
                    const std::string& body = {}) {
  peers::RunResult r = c.Rest(method, path, body);
  WorkerAnswer a;
  auto nl = r.out.rfind('\n');
  if (nl == std::string::npos) return a;
  a.status = std::atoi(r.out.c_str() + nl + 1);
  a.body = json::parse(r.out.substr(0, nl), nullptr, false);
  return a;
}
std::string WorkerState(const peers::KafkaConnect& c, const std::string& name) {
  WorkerAnswer a = Worker(c, "GET", "/connectors/" + name + "/status");
  if (a.status != 200 || !a.body.is_object()) return "";
  return a.body["connector"].value("state", "");
}

// A folder of the test's own for the FileStream files, removed after.
struct Files {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / Unique("zevu-connect-files");
  Files() { std::filesystem::create_directories(dir); }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
};

// A name as one segment of a request path.
std::string Escape(const std::string& name) {
  std::string out;
  for (char c : name) out += c == '/' ? std::string("%2F") : std::string(1, c);
  return out;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class KafkaConnectWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    connect_ = &peers::SharedKafkaConnect();
    kafka_ = &peers::SharedKafka();
    ASSERT_TRUE(app_.Start({.brokers = {testing::ClusterRow("k", kafka_->bootstrap,
                                                            {{"kafkaconnect.address", connect_->Url()},
                                                             {"kafkaconnect.securityType", "NO_AUTH"}})}}));
  }
  void TearDown() override { EXPECT_TRUE(app_.Stop()); }

  test::Answer Call(std::string_view method, const std::string& target, const std::string& body = "") {
    return test::Call(app_.port(), method, target, body);
  }
  std::string Base() const { return "/core/kafka/connect/k"; }
  test::Answer Create(const std::string& name, const json& config) {
    return Call("POST", Base() + "/connectors/" + name, config.dump());
  }
  test::Answer SetState(const std::string& name, const std::string& state) {
    return Call("PUT", Base() + "/connectors/" + name + "/state", json{{"state", state}}.dump());
  }
  // The connector's status as zevu shows it on its page.
  std::string Shown(const std::string& name) {
    test::Answer a = Call("GET", Base() + "/connectors/" + name);
    return a.status == 200 ? a.Json().value("status", "") : "";
  }
  // Waits until the worker and zevu both report `state`. A restart passes
  // through RESTARTING more than once on a busy worker, so one read of each
  // in turn may catch it between two RUNNINGs: both are read again until
  // they agree.
  void ExpectState(const std::string& name, const std::string& state) {
    std::string worker, shown;
    EXPECT_TRUE(test::WaitFor(
        [&] {
          worker = WorkerState(*connect_, name);
          shown = Shown(name);
          return worker == state && shown == state;
        },
        kLimit, 100ms))
        << name << ": the worker reports " << worker << " and zevu shows " << shown << ", not " << state;
  }
  json ListEntry(const std::string& name) {
    test::Answer a = Call("GET", Base() + "/connectors?search=" + Escape(name));
    if (a.status != 200) return json();
    const json page = a.Json();
    for (const auto& c : page["connectors"]) {
      if (c.value("name", "") == name) return c;
    }
    return json();
  }

  // The topic's values, one a line, as kcat reads them to its end.
  std::string Values(const std::string& topic) {
    peers::RunResult r = kafka_->Kcat({"-C", "-t", topic, "-o", "beginning", "-e", "-q"});
    return r.exit_code == 0 ? r.out : "";
  }

  const peers::KafkaConnect* connect_ = nullptr;
  const peers::Kafka* kafka_ = nullptr;
  test::RunningApp app_{"zevu-connect-worker"};
  Files files_;
};

TEST_F(KafkaConnectWorker, ASourceFromCreationToDeletion) {
  const std::string name = Unique("lines-source");
  const std::string topic = Unique("lines");
  const std::string input = files_.Path("in.txt");
  std::ofstream(input) << "first line\nsecond line\nthird line\n";

  // The configuration reaches the worker as it was sent: nothing of zevu's
  // own (the path's broker and connector names) is added to it.
  json config = {{"connector.class", kSource}, {"tasks.max", "1"}, {"file", input}, {"topic", topic},
                 {"value.converter", kText}};
  test::Answer made = Create(name, config);
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.Json()["name"], name);
  EXPECT_EQ(made.Json()["type"], "SOURCE");
  // A busy worker may answer its own read with 500 or 409 until the new
  // connector's configuration is in its store: wait for its 200.
  WorkerAnswer stored;
  ASSERT_TRUE(test::WaitFor(
      [&] { return (stored = Worker(*connect_, "GET", "/connectors/" + name + "/config")).status == 200; }, kLimit,
      200ms))
      << stored.status << " " << stored.body;
  json want = config;
  want["name"] = name;
  EXPECT_EQ(stored.body, want);

  // Listed as soon as the worker lists it (UNASSIGNED until the worker
  // has assigned it), then RUNNING as the worker reports it; its lines
  // reach the topic.
  json entry;
  ASSERT_TRUE(test::WaitFor([&] { return (entry = ListEntry(name)).is_object(); }, kLimit, 100ms))
      << Call("GET", Base() + "/connectors?search=" + name).body;
  EXPECT_EQ(entry["className"], kSource);
  EXPECT_EQ(entry["type"], "SOURCE");
  ExpectState(name, "RUNNING");
  const std::string lines = "first line\nsecond line\nthird line\n";
  EXPECT_TRUE(test::WaitFor([&] { return Values(topic) == lines; }, kLimit, 200ms)) << Values(topic);
  EXPECT_TRUE(test::WaitFor([&] { return ListEntry(name).value("topics", json::array()) == json::array({topic}); },
                            kLimit, 200ms))
      << ListEntry(name);

  // Configuration and tasks as the worker has them.
  test::Answer cfg = Call("GET", Base() + "/connectors/" + name + "/config");
  ASSERT_EQ(cfg.status, 200);
  EXPECT_EQ(cfg.Json(), want);
  WorkerAnswer status = Worker(*connect_, "GET", "/connectors/" + name + "/status");
  test::Answer tasks = Call("GET", Base() + "/connectors/" + name + "/tasks");
  ASSERT_EQ(tasks.status, 200) << tasks.body;
  ASSERT_EQ(tasks.Json()["tasks"].size(), 1u) << tasks.body;
  EXPECT_EQ(tasks.Json()["tasks"][0]["id"], 0);
  EXPECT_EQ(tasks.Json()["tasks"][0]["state"], status.body["tasks"][0]["state"]);
  EXPECT_EQ(tasks.Json()["tasks"][0]["worker_id"], status.body["tasks"][0]["worker_id"]);

  // Paused and resumed, restarted whole and by its task.
  ASSERT_EQ(SetState(name, "PAUSE").status, 200);
  ExpectState(name, "PAUSED");
  ASSERT_EQ(SetState(name, "RESUME").status, 200);
  ExpectState(name, "RUNNING");
  ASSERT_EQ(SetState(name, "RESTART").status, 200);
  ExpectState(name, "RUNNING");
  test::Answer task = Call("GET", Base() + "/connectors/" + name + "/tasks/0/restart");
  EXPECT_EQ(task.status, 200) << task.body;

  // A new configuration, as sent.
  json changed = config;
  changed["batch.size"] = "100";
  test::Answer put = Call("PUT", Base() + "/connectors/" + name + "/config", changed.dump());
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(put.Json()["config"]["batch.size"], "100");
  changed["name"] = name;
  WorkerAnswer updated;
  EXPECT_TRUE(test::WaitFor(
      [&] { return (updated = Worker(*connect_, "GET", "/connectors/" + name + "/config")).body == changed; }, kLimit,
      200ms))
      << updated.status << " " << updated.body;

  // The worker resets offsets of a stopped connector only: refused while it
  // runs (its own message), done once stopped through zevu.
  ASSERT_TRUE(test::WaitFor(
      [&] { return !Worker(*connect_, "GET", "/connectors/" + name + "/offsets").body["offsets"].empty(); }, kLimit,
      200ms));
  test::Answer running = Call("DELETE", Base() + "/connectors/" + name + "/offsets/reset");
  EXPECT_EQ(running.status, 500);
  EXPECT_EQ(running.Json()["code"], "KAFKA_CONNECT_CONFLICT");
  EXPECT_NE(running.Json().value("error", "").find("STOPPED"), std::string::npos) << running.body;
  ASSERT_EQ(SetState(name, "STOP").status, 200);
  ExpectState(name, "STOPPED");
  EXPECT_EQ(ListEntry(name)["status"], "STOPPED");
  test::Answer reset = Call("DELETE", Base() + "/connectors/" + name + "/offsets/reset");
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(Worker(*connect_, "GET", "/connectors/" + name + "/offsets").body["offsets"], json::array());
  // Resumed after the reset, it reads its file again from the start.
  ASSERT_EQ(SetState(name, "RESUME").status, 200);
  ExpectState(name, "RUNNING");
  EXPECT_TRUE(test::WaitFor([&] { return Values(topic) == lines + lines; }, kLimit, 200ms)) << Values(topic);

  // Deleted: gone from the worker and from the list; a read of it answers
  // the worker's own message.
  test::Answer del = Call("DELETE", Base() + "/connectors/" + name);
  ASSERT_EQ(del.status, 200) << del.body;
  EXPECT_EQ(Worker(*connect_, "GET", "/connectors/" + name).status, 404);
  EXPECT_TRUE(ListEntry(name).is_null());
  test::Answer gone = Call("GET", Base() + "/connectors/" + name);
  EXPECT_EQ(gone.status, 500);
  EXPECT_EQ(gone.Json()["code"], "KAFKA_CONNECT_CONFLICT");
  EXPECT_EQ(gone.Json()["error"], "Kafka Connect: kafka connect: Connector " + name + " not found") << gone.body;
}

TEST_F(KafkaConnectWorker, ASinkWritesTheTopicsRecordsToItsFile) {
  const std::string name = Unique("file-sink");
  const std::string topic = Unique("sunk");
  const std::string output = files_.Path("out.txt");
  kafka_->CreateTopic(topic);
  kafka_->Produce(topic, {{.value = "alpha"}, {.value = "beta"}});
  test::Answer made =
      Create(name, {{"connector.class", kSink}, {"topics", topic}, {"file", output}, {"value.converter", kText}});
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.Json()["type"], "SINK");
  ExpectState(name, "RUNNING");
  EXPECT_TRUE(test::WaitFor([&] { return ReadWhole(output) == "alpha\nbeta\n"; }, kLimit, 200ms))
      << ReadWhole(output) << " / " << Worker(*connect_, "GET", "/connectors/" + name + "/status").body;
  json entry = ListEntry(name);
  EXPECT_EQ(entry["type"], "SINK") << Call("GET", Base() + "/connectors?search=" + name).body;
  EXPECT_EQ(entry["tasksCount"], 1);
  EXPECT_EQ(Call("DELETE", Base() + "/connectors/" + name).status, 200);
}

TEST_F(KafkaConnectWorker, PluginsAndTheirDefinitionsInTheWorkersOrder) {
  test::Answer plugins = Call("GET", Base() + "/connector-plugins");
  ASSERT_EQ(plugins.status, 200) << plugins.body;
  json want_types = {{kSink, "SINK"}, {kSource, "SOURCE"}};
  int found = 0;
  for (const auto& p : plugins.Json()) {
    if (want_types.contains(p.value("className", ""))) {
      EXPECT_EQ(p["type"], want_types[p.value("className", "")]);
      ++found;
    }
  }
  EXPECT_EQ(found, 2) << plugins.body;

  // Each field's order in its group is the worker's "order_in_group".
  WorkerAnswer fields = Worker(*connect_, "GET", std::string("/connector-plugins/") + kSink + "/config");
  ASSERT_EQ(fields.status, 200);
  std::map<std::string, int64_t> order;
  for (const auto& f : fields.body) {
    if (f.contains("order_in_group") && f["order_in_group"].is_number()) order[f["name"]] = f["order_in_group"];
  }
  ASSERT_FALSE(order.empty()) << fields.body;
  test::Answer defs = Call("GET", Base() + "/connector-plugins/" + kSink + "/config");
  ASSERT_EQ(defs.status, 200) << defs.body;
  size_t seen = 0;
  std::vector<std::string> groups;
  for (const auto& g : defs.Json()) {
    groups.push_back(g.value("group", ""));
    for (const auto& f : g["fields"]) {
      auto it = order.find(f.value("name", ""));
      if (it == order.end()) continue;
      EXPECT_EQ(f["order"], it->second) << f;
      ++seen;
    }
  }
  EXPECT_EQ(seen, order.size());
  // Groups in the order the worker's fields first name them.
  std::vector<std::string> first;
  for (const auto& f : fields.body) {
    std::string g = f["group"].is_string() ? f["group"].get<std::string>() : "";
    if (std::find(first.begin(), first.end(), g) == first.end()) first.push_back(g);
  }
  EXPECT_EQ(groups, first);
}

TEST_F(KafkaConnectWorker, TheWorkersRefusalsCarryItsMessage) {
  // An unknown connector, for each kind of read and change.
  const std::string none = Unique("nobody");
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/connectors/" + none},
           {"GET", "/connectors/" + none + "/config"},
           {"GET", "/connectors/" + none + "/tasks"},
           {"DELETE", "/connectors/" + none}}) {
    test::Answer a = Call(method, Base() + path);
    EXPECT_EQ(a.status, 500) << method << " " << path;
    EXPECT_EQ(a.Json()["code"], "KAFKA_CONNECT_CONFLICT") << method << " " << path << ": " << a.body;
    EXPECT_NE(a.Json().value("error", "").find("Connector " + none + " not found"), std::string::npos)
        << method << " " << path << ": " << a.body;
  }
  // A configuration the worker refuses, with its message.
  const std::string bad = Unique("bad");
  test::Answer refused = Create(bad, {{"connector.class", "no.such.Connector"}});
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.Json()["code"], "KAFKA_CONNECT_CONFLICT");
  EXPECT_NE(refused.Json().value("error", "").find("no.such.Connector"), std::string::npos) << refused.body;
  EXPECT_EQ(Worker(*connect_, "GET", "/connectors/" + bad).status, 404);
  // A name the worker has already.
  const std::string twice = Unique("twice");
  json sink = {{"connector.class", kSink}, {"topics", Unique("t")}, {"file", files_.Path("twice.txt")}};
  ASSERT_EQ(Create(twice, sink).status, 200);
  test::Answer again = Create(twice, sink);
  EXPECT_EQ(again.Json()["code"], "KAFKA_CONNECT_CONFLICT");
  EXPECT_NE(again.Json().value("error", "").find("Connector " + twice + " already exists"), std::string::npos)
      << again.body;
  EXPECT_EQ(Call("DELETE", Base() + "/connectors/" + twice).status, 200);
}

TEST_F(KafkaConnectWorker, ANameTheWorkersPathsCannotCarryIsSaidSo) {
  // The worker takes "/" in a name, but its HTTP server refuses every
  // path that holds it.
  const std::string name = Unique("team/orders");
  test::Answer made =
      Create(Escape(name), {{"connector.class", kSink}, {"topics", Unique("t")}, {"file", files_.Path("s.txt")}});
  ASSERT_EQ(made.status, 200) << made.body;
  WorkerAnswer raw = Worker(*connect_, "GET", "/connectors/" + Escape(name));
  EXPECT_EQ(raw.status, 400);
  const std::string said = "Kafka Connect: kafka connect: the connector name \"" + name +
                           "\" holds \"/\", which Kafka Connect's HTTP server refuses in a request path (400 "
                           "Ambiguous URI path separator): this connector cannot be read, changed or deleted "
                           "through its REST interface";
  test::Answer a = Call("GET", Base() + "/connectors/" + Escape(name));
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.Json()["error"], said) << a.body;
  EXPECT_EQ(Call("DELETE", Base() + "/connectors/" + Escape(name)).Json()["error"], said);
  // The list still answers, with that connector by its name alone.
  json entry = ListEntry(name);
  ASSERT_TRUE(entry.is_object());
  EXPECT_EQ(entry, json({{"name", name}}));
}

// A listener on loopback that answers the worker's plugin list (the
// broker's check) and nothing else: it keeps every other request it takes
// unanswered, or, `down_after_check`, stops listening once it has answered
// the check (a worker gone down since).
class Silent {
 public:
  explicit Silent(bool down_after_check = false) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 16);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, down_after_check] {
      while (!stop_) {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char buf[4096];
        ssize_t got = recv(c, buf, sizeof buf, 0);
        if (got > 0 && std::string_view(buf, got).starts_with("GET /connector-plugins ")) {
          static constexpr std::string_view kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n[]";
          (void)send(c, kOk.data(), kOk.size(), MSG_NOSIGNAL);
          close(c);
          if (down_after_check) {
            std::lock_guard lock(mu_);
            close(fd_);
            fd_ = -1;
            return;
          }
        } else {
          held_.push_back(c);  // never answered
        }
      }
    });
  }
  ~Silent() {
    stop_ = true;
    {
      std::lock_guard lock(mu_);
      if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    }
    thread_.join();
    if (fd_ >= 0) close(fd_);
    for (int c : held_) close(c);
  }
  int port() const { return port_; }

 private:
  std::mutex mu_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> held_;
  std::thread thread_;
};

TEST(KafkaConnectUnreachable, ADownWorkerAndASilentOneAreAnsweredWithinTheirBound) {
  const peers::Kafka& k = peers::SharedKafka();
  Silent silent;
  Silent gone(/*down_after_check=*/true);
  auto row = [&](int id, const std::string& name, int port) {
    auto b = testing::ClusterRow(name, k.bootstrap,
                                 {{"kafkaconnect.address", "http://127.0.0.1:" + std::to_string(port)},
                                  {"kafkaconnect.securityType", "NO_AUTH"}});
    b.ID = id;
    return b;
  };
  test::RunningApp app("zevu-connect-unreachable");
  ASSERT_TRUE(app.Start({.brokers = {row(1, "down", gone.port()), row(2, "silent", silent.port())}}));
  // Nothing listens where the "down" worker was.
  ASSERT_TRUE(test::WaitFor([&] { return !peers::PortOpen(gone.port()); }, 30s, 20ms));

  auto t0 = Clock::now();
  test::Answer down = test::Call(app.port(), "GET", "/core/kafka/connect/down/connectors");
  EXPECT_EQ(down.status, 500);
  EXPECT_EQ(down.Json()["code"], "SOMETHING_WENT_WRONG") << down.body;
  EXPECT_LT(Clock::now() - t0, 30s);

  // The silent worker: answered when the 60 s limit of a Kafka Connect
  // request has passed, not later.
  t0 = Clock::now();
  peers::RunResult hung = peers::RunCommand(
      {"curl", "-sS", "--max-time", "150", "-w", "\n%{http_code}",
       "http://127.0.0.1:" + std::to_string(app.port()) + "/core/kafka/connect/silent/connectors"},
      {.env = {}, .input = "", .cwd = "", .timeout = peers::Duration(160000)});
  auto took = Clock::now() - t0;
  ASSERT_EQ(hung.exit_code, 0) << hung.Describe();
  EXPECT_TRUE(hung.out.ends_with("\n500")) << hung.out;
  EXPECT_NE(hung.out.find("SOMETHING_WENT_WRONG"), std::string::npos) << hung.out;
  EXPECT_GE(took, 59s);
  EXPECT_LT(took, 90s);
  EXPECT_TRUE(app.Stop());
}

}  // namespace
}  // namespace zevu::kafka::connect_worker_peers_test
