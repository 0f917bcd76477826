/*
 * Runs real Kafka brokers as Java child processes for tests and drives them through librdkafka,
 * Kafka's own tools and kcat. StartKafka writes the settings, formats the log folder and launches
 * the JVM inside one StartPeer callback, then attaches the resulting state to the handle.
 * SharedKafka keeps one such broker per version in this process, while FixtureKafka reads a record
 * file and borrows a broker that another program holds. Both keep a StartError and throw it again,
 * so a broken setup costs its long wait once. CreateTopic and Produce make a client of their own
 * per call and return only after the broker has confirmed the work.
 */
#include "tests/peers/kafka.h"

#include <librdkafka/rdkafka.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "tests/peers/internal.h"

namespace zevu::peers {

const std::vector<std::string>& KafkaVersions() {
  static const std::vector<std::string> kVersions = {"4.3.1", "3.9.1"};
  return kVersions;
}

namespace internal {

std::string QuietLog4j(const std::string& dir) {
  // Kafka::Tool builds this same path from data_dir(), so the file name has to stay equal in both
  // places.
  const std::string path = dir + "/log4j2.properties";
  // Sending the log to stderr keeps a tool's stdout free for the answer that tests parse.
  WriteFile(path,
            "status = warn\n"
            "appender.err.type = Console\nappender.err.name = ERR\nappender.err.target = SYSTEM_ERR\n"
            "appender.err.layout.type = PatternLayout\nappender.err.layout.pattern = [%d] %p %m (%c)%n\n"
            "rootLogger.level = WARN\nrootLogger.appenderRef.err.ref = ERR\n");
  return path;
}

std::string SharedKafkaRecordPath(const std::string& dir) { return dir + "/broker"; }

// A file that cannot be opened gives an empty map, not an error; FixtureKafka reads that as "no
// record".
std::map<std::string, std::string> ReadSharedKafkaRecord(const std::string& path) {
  std::map<std::string, std::string> out;
  std::ifstream f(path);
  for (std::string line; std::getline(f, line);) {
    // Splits at the first "=", so "a=b=c" gives key "a" with value "b=c". A line without "=" is
    // skipped, and a repeated key keeps its last value.
    if (auto eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

}  // namespace internal

namespace {

// Looks at position 0 only: "3.9.1" matches, "4.3.1" does not, although it contains "3.".
// StartKafka uses it to choose the quorum settings and the format options.
bool Is3x(const std::string& version) { return version.rfind("3.", 0) == 0; }

// A cluster id as Kafka writes them: 16 random bytes, URL-safe base64
// without padding.
// An id that starts with "-" is drawn again (as Kafka's own ids are): the
// storage tool would read it as an option and refuse to format (one start
// in 64 failed so).
std::string NewClusterId() {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::random_device rd;
  for (;;) {
    // Two zero bytes beyond the 16 random ones make six full groups of three, so the loop below
    // needs no special case for a short last group.
    unsigned char b[18] = {};
    for (int i = 0; i < 16; ++i) b[i] = static_cast<unsigned char>(rd());
    std::string out;
    for (int i = 0; i < 18; i += 3) {
      // Three bytes become 24 bits, read as four 6-bit digits from the top: bytes 0, 0, 65 give
      // the digits 0, 0, 1, 1 and so "AABB".
      unsigned v = b[i] << 16 | b[i + 1] << 8 | b[i + 2];
      for (int k = 3; k >= 0; --k) out += kAlphabet[(v >> (6 * k)) & 63];
    }
    // 22 characters hold 132 bits: the 128 random ones and four zero bits. The two characters cut
    // off came from the zero bytes alone, so nothing random is lost.
    out.resize(22);  // 128 bits
    if (out.front() != '-') return out;
  }
}

std::vector<std::string> JavaArgv(const std::vector<std::string>& jvm, const std::string& log4j,
                                  const std::string& lib, const std::string& main_class) {
  std::vector<std::string> argv = {"java"};
  argv.insert(argv.end(), jvm.begin(), jvm.end());
  argv.insert(argv.end(), {"-Dlog4j2.configurationFile=" + log4j, "-cp", lib + "/*", main_class});
  return argv;
}

// librdkafka client for the helpers, gone with the scope.
struct RdKafka {
  rd_kafka_t* rk = nullptr;
  ~RdKafka() {
    if (rk) rd_kafka_destroy(rk);
  }
};

// These are globals because OnDelivery is a plain function that ignores its opaque pointer.
// Produce resets the count and lets one call at a time use them.
std::atomic<int> g_failed{0};
std::mutex g_err_mu;
std::string g_err;

// librdkafka calls this from rd_kafka_poll and rd_kafka_flush, once per record when its fate is
// final. Each failure is counted, but only the text of the latest is kept.
void OnDelivery(rd_kafka_t*, const rd_kafka_message_t* m, void*) {
  if (m->err) {
    g_failed++;
    std::lock_guard lock(g_err_mu);
    g_err = rd_kafka_err2str(m->err);
  }
}

// The producer flag adds only the delivery settings and the report callback. Throws
// std::runtime_error if a setting is refused or the handle cannot be made.
std::unique_ptr<RdKafka> Client(const Kafka& k, bool producer) {
  char err[512];
  rd_kafka_conf_t* conf = rd_kafka_conf_new();
  auto set = [&](const char* key, const std::string& v) {
    if (rd_kafka_conf_set(conf, key, v.c_str(), err, sizeof err) != RD_KAFKA_CONF_OK) {
      rd_kafka_conf_destroy(conf);
      throw std::runtime_error(std::string("kafka helper: ") + err);
    }
  };
  set("bootstrap.servers", k.bootstrap);
  set("client.id", "zevu-test-peers");
  set("log_level", "3");
  if (producer) {
    set("enable.idempotence", "true");
    set("acks", "all");
    set("linger.ms", "5");
    rd_kafka_conf_set_dr_msg_cb(conf, OnDelivery);
  }
  auto c = std::make_unique<RdKafka>();
  // A producer handle serves both uses, since admin and metadata requests work on any client type
  // and a producer needs no consumer group.
  c->rk = rd_kafka_new(RD_KAFKA_PRODUCER, conf, err, sizeof err);
  if (!c->rk) throw std::runtime_error(std::string("kafka helper: ") + err);
  return c;
}

}  // namespace

RunResult internal::RunKafkaTool(const std::string& lib_dir, const std::string& log4j, const std::string& main_class,
                                 const std::vector<std::string>& args) {
  const JavaClassArchive cds = ClassArchive(lib_dir, true);
  std::vector<std::string> jvm = {"-Xmx256m", "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1"};
  jvm.insert(jvm.end(), cds.jvm_args.begin(), cds.jvm_args.end());
  std::vector<std::string> argv = JavaArgv(jvm, log4j, lib_dir, main_class);
  argv.insert(argv.end(), args.begin(), args.end());
  // The group tool gives up after 5 s of its own by default: far too little
  // for a JVM on a busy machine.
  if (main_class.ends_with("ConsumerGroupCommand") && std::ranges::find(args, "--timeout") == args.end()) {
    // A --timeout from the caller wins. The 120 s given here stay below the 180 s limit of the
    // run, so the tool can report its own timeout before it is stopped.
    argv.insert(argv.end(), {"--timeout", "120000"});
  }
  RunResult r = RunCommand(argv, {.timeout = Duration(180000)});
  // The archive learns how the run ended only after the tool has exited, and a failed run is
  // passed on as such.
  cds.Keep(r.exit_code == 0);
  return r;
}

RunResult Kafka::Tool(const std::string& main_class, const std::vector<std::string>& args) const {
  return internal::RunKafkaTool(lib_dir, data_dir() + "/log4j2.properties", main_class, args);
}

RunResult Kafka::Kcat(const std::vector<std::string>& args, const std::string& input) const {
  std::vector<std::string> argv = {"kcat", "-b", bootstrap};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, {.input = input, .timeout = Duration(180000)});
}

// Works in two stages: one CreateTopics request answered on a private queue, then metadata polling
// until the topic is usable. The replication factor is fixed at 1, which is all a single broker
// can hold.
void Kafka::CreateTopic(const std::string& name, int partitions,
                        const std::vector<std::pair<std::string, std::string>>& config) const {
  auto c = Client(*this, false);
  char err[512];
  rd_kafka_NewTopic_t* nt = rd_kafka_NewTopic_new(name.c_str(), partitions, 1, err, sizeof err);
  if (!nt) throw std::runtime_error("create topic " + name + ": " + err);
  for (const auto& [k, v] : config) rd_kafka_NewTopic_set_config(nt, k.c_str(), v.c_str());
  rd_kafka_queue_t* q = rd_kafka_queue_new(c->rk);
  rd_kafka_AdminOptions_t* opt = rd_kafka_AdminOptions_new(c->rk, RD_KAFKA_ADMIN_OP_CREATETOPICS);
  rd_kafka_AdminOptions_set_request_timeout(opt, 120000, err, sizeof err);
  rd_kafka_AdminOptions_set_operation_timeout(opt, 60000, err, sizeof err);
  rd_kafka_CreateTopics(c->rk, &nt, 1, opt, q);
  // The 150 s wait is longer than the 120 s request timeout above, so a slow broker normally shows
  // up as an error event with a reason; a null event is the last resort.
  rd_kafka_event_t* ev = rd_kafka_queue_poll(q, 150000);
  std::string failure;
  if (!ev) {
    failure = "no answer within 150 s";
  } else if (rd_kafka_event_error(ev)) {
    failure = rd_kafka_event_error_string(ev);
  } else {
    size_t n = 0;
    const rd_kafka_topic_result_t** tr = rd_kafka_CreateTopics_result_topics(rd_kafka_event_CreateTopics_result(ev), &n);
    for (size_t i = 0; i < n; ++i) {
      // A request can succeed as a whole while its topic is refused, for instance because it
      // already exists, so the result of the topic is checked apart from the event's error.
      if (rd_kafka_topic_result_error(tr[i])) {
        failure = rd_kafka_err2name(rd_kafka_topic_result_error(tr[i]));
        if (const char* s = rd_kafka_topic_result_error_string(tr[i])) failure += std::string(": ") + s;
      }
    }
  }
  // The error strings belong to the event; they were copied into failure first. The throw waits
  // until everything here is released.
  if (ev) rd_kafka_event_destroy(ev);
  rd_kafka_AdminOptions_destroy(opt);
  rd_kafka_NewTopic_destroy(nt);
  rd_kafka_queue_destroy(q);
  if (!failure.empty()) throw std::runtime_error("create topic " + name + " on " + bootstrap + ": " + failure);

  // The broker answers once the controller has the topic; wait until this
  // broker serves a leader for every partition.
  rd_kafka_topic_t* rkt = rd_kafka_topic_new(c->rk, name.c_str(), nullptr);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::string last = "no answer";
  // The pause doubles up to a ceiling: 10, 20, 40, 80, 160, then 200 ms each time.
  for (int pause = 10;; pause = std::min(pause * 2, 200)) {
    const rd_kafka_metadata_t* md = nullptr;
    rd_kafka_resp_err_t e = rd_kafka_metadata(c->rk, 0, rkt, &md, 10000);
    bool ready = false;
    if (e == RD_KAFKA_RESP_ERR_NO_ERROR && md->topic_cnt == 1) {
      const auto& t = md->topics[0];
      // An error on the topic, a partition count that still differs or a leader of -1 all mean
      // "not yet", so the loop asks again.
      ready = !t.err && t.partition_cnt == partitions &&
              std::all_of(t.partitions, t.partitions + t.partition_cnt,
                          [](const rd_kafka_metadata_partition_t& p) { return !p.err && p.leader >= 0; });
      last = t.err ? rd_kafka_err2name(t.err) : std::to_string(t.partition_cnt) + " partitions";
    } else {
      last = rd_kafka_err2str(e);
    }
    if (md) rd_kafka_metadata_destroy(md);
    if (ready) break;
    // The deadline is checked after an attempt, so there is at least one, and the wait can overrun
    // by one 10 s request.
    if (std::chrono::steady_clock::now() > until) {
      rd_kafka_topic_destroy(rkt);
      throw std::runtime_error("topic " + name + " has no leader for every partition after 120 s (" + last + ")");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  }
  rd_kafka_topic_destroy(rkt);
}

void Kafka::Produce(const std::string& topic, const std::vector<KafkaRecord>& records) const {
  static std::mutex one_at_a_time;  // the delivery counters are shared
  std::lock_guard lock(one_at_a_time);
  g_failed = 0;
  // Declared after the lock, so the client is destroyed while the lock is still held and its
  // reports cannot reach the next caller's count.
  auto c = Client(*this, true);
  for (const auto& r : records) {
    rd_kafka_headers_t* hdrs = nullptr;
    if (!r.headers.empty()) {
      hdrs = rd_kafka_headers_new(r.headers.size());
      for (const auto& [k, v] : r.headers) {
        rd_kafka_header_add(hdrs, k.data(), static_cast<ssize_t>(k.size()), v.data(), static_cast<ssize_t>(v.size()));
      }
    }
    for (;;) {
      // rd_kafka_producev takes over the headers only when it succeeds. Each attempt gets a copy,
      // so a retry still has the original; after a failure the copy is freed here.
      rd_kafka_headers_t* h = hdrs ? rd_kafka_headers_copy(hdrs) : nullptr;
      // The copy flag makes librdkafka duplicate the value, so the record's memory is not needed
      // once the call returns.
      rd_kafka_resp_err_t e = rd_kafka_producev(
          c->rk, RD_KAFKA_V_TOPIC(topic.c_str()), RD_KAFKA_V_PARTITION(r.partition),
          RD_KAFKA_V_MSGFLAGS(RD_KAFKA_MSG_F_COPY),
          RD_KAFKA_V_KEY(r.key.empty() ? nullptr : const_cast<char*>(r.key.data()), r.key.size()),
          RD_KAFKA_V_VALUE(const_cast<char*>(r.value.data()), r.value.size()), RD_KAFKA_V_HEADERS(h),
          RD_KAFKA_V_TIMESTAMP(r.timestamp_ms), RD_KAFKA_V_END);
      if (e == RD_KAFKA_RESP_ERR_NO_ERROR) break;
      if (h) rd_kafka_headers_destroy(h);
      if (e != RD_KAFKA_RESP_ERR__QUEUE_FULL) {
        if (hdrs) rd_kafka_headers_destroy(hdrs);
        throw std::runtime_error("produce to " + topic + ": " + rd_kafka_err2str(e));
      }
      // A full queue is not a failure: polling serves delivery reports, which frees room, and the
      // same record is tried again before the next one, so the order holds.
      rd_kafka_poll(c->rk, 100);
    }
    if (hdrs) rd_kafka_headers_destroy(hdrs);
    // Serves the reports that are waiting, without blocking.
    rd_kafka_poll(c->rk, 0);
  }
  if (rd_kafka_flush(c->rk, 180000) != RD_KAFKA_RESP_ERR_NO_ERROR) {
    throw std::runtime_error("produce to " + topic + ": not every record was delivered within 180 s");
  }
  // A successful flush only says that no record is still pending. Records that were given up on
  // have been reported too, so the count decides.
  if (g_failed) {
    std::lock_guard l(g_err_mu);
    throw std::runtime_error("produce to " + topic + ": " + std::to_string(g_failed.load()) +
                             " records failed (" + g_err + ")");
  }
}

Kafka StartKafka(const KafkaOptions& o) {
  const auto& versions = KafkaVersions();
  if (std::find(versions.begin(), versions.end(), o.version) == versions.end()) {
    throw StartError("kafka: no such version here: " + o.version);
  }
  Kafka k;
  k.host = "127.0.0.1";
  k.version = o.version;
  k.lib_dir = internal::JavaPeerHome("kafka-" + o.version) + "/lib";
  auto state = internal::StartPeer("kafka-" + o.version, o.timeout, [&](internal::Launch& l) {
    const std::string dir = l.dir();
    auto ports = internal::FreePorts(2);
    k.port = ports[0];
    k.controller_port = ports[1];
    k.bootstrap = k.host + ":" + std::to_string(k.port);
    k.cluster_id = NewClusterId();
    const std::string c = "127.0.0.1:" + std::to_string(k.controller_port);
    std::string props = "process.roles=broker,controller\nnode.id=1\n";
    // 3.x names its fixed voter as id@host:port, and that id has to equal node.id above. Later
    // versions get only the controller's address here and learn the voter from the format step.
    props += Is3x(o.version) ? "controller.quorum.voters=1@" + c + "\n" : "controller.quorum.bootstrap.servers=" + c + "\n";
    // The replication factors of the internal topics are set to 1 because Kafka's default of 3
    // cannot be met by one broker. A rebalance delay of 0 lets a new consumer group start at once.
    props += "listeners=PLAINTEXT://" + k.bootstrap + ",CONTROLLER://" + c +
             "\nadvertised.listeners=PLAINTEXT://" + k.bootstrap +
             "\ncontroller.listener.names=CONTROLLER\n"
             "listener.security.protocol.map=PLAINTEXT:PLAINTEXT,CONTROLLER:PLAINTEXT\n"
             "log.dirs=" + dir + "/data\n"
             "offsets.topic.replication.factor=1\n"
             "transaction.state.log.replication.factor=1\ntransaction.state.log.min.isr=1\n"
             "group.initial.rebalance.delay.ms=0\n";
    if (!Is3x(o.version)) {
      props += "share.coordinator.state.topic.replication.factor=1\nshare.coordinator.state.topic.min.isr=1\n";
    }
    // The caller's lines come last: Java properties keep the last value of a repeated key, so
    // these override the ones above.
    for (const auto& line : o.config) props += line + "\n";
    internal::WriteFile(dir + "/server.properties", props);
    const std::string log4j = internal::QuietLog4j(dir);
    l.AddPorts(ports);

    // The tools' class archive, once a tool wrote it: most of the broker's classes too.
    std::vector<std::string> jvm = o.jvm_args;
    const auto cds = internal::ClassArchive(k.lib_dir, false).jvm_args;
    jvm.insert(jvm.end(), cds.begin(), cds.end());
    std::vector<std::string> format = JavaArgv(jvm, log4j, k.lib_dir, "kafka.tools.StorageTool");
    format.insert(format.end(), {"format", "-t", k.cluster_id, "-c", dir + "/server.properties"});
    // Makes this node the only voter of the quorum, which the 3.x settings already state through
    // controller.quorum.voters.
    if (!Is3x(o.version)) format.push_back("--standalone");
    // A KRaft broker refuses to start on an unformatted log folder, so this has to finish before
    // the launch below.
    RunResult f = RunCommand(format, {.cwd = dir, .timeout = Duration(120000)});
    if (f.exit_code != 0) l.Fail("formatting its log folder failed: " + f.Describe());

    std::vector<std::string> argv = JavaArgv(jvm, log4j, k.lib_dir, "kafka.Kafka");
    argv.push_back(dir + "/server.properties");
    // Its data goes with its folder: no need for a controlled shutdown.
    l.Start({.name = "kafka", .argv = argv, .cwd = dir, .stop_signal = SIGKILL, .grace = Duration(0)});
    l.WaitUntil("a Metadata answer listing the broker and its controller",
                [&] { return internal::KafkaBrokerReady(k.port); });
  });
  internal::Access::Attach(k, std::move(state));
  return k;
}

const Kafka& SharedKafka(const std::string& version) {
  static std::mutex mu;
  static std::map<std::string, Kafka> brokers;
  static std::map<std::string, StartError> failures;
  // Held during the whole start, so a second caller waits for the broker instead of starting
  // another. References handed out stay valid, because a std::map does not move its elements when
  // it grows.
  std::lock_guard lock(mu);
  if (auto it = brokers.find(version); it != brokers.end()) return it->second;
  if (auto it = failures.find(version); it != failures.end()) throw it->second;
  try {
    return brokers.emplace(version, StartKafka({.version = version})).first->second;
  } catch (const StartError& e) {
    // Only a StartError is remembered; after any other exception the next call tries again.
    failures.emplace(version, e);
    throw;
  }
}

std::string SharedKafkaDir() {
  // A variable that is set but empty counts as unset.
  if (const char* d = std::getenv("ZEVU_SHARED_KAFKA_DIR"); d && *d) return d;
#ifdef ZEVU_PEERS_SHARED_KAFKA_DIR
  return ZEVU_PEERS_SHARED_KAFKA_DIR;
#else
  return internal::Root() + "/../kafka-shared";
#endif
}

const Kafka& FixtureKafka() {
  static std::mutex mu;
  static std::optional<Kafka> broker;
  static std::optional<StartError> failure;
  std::lock_guard lock(mu);
  if (broker) return *broker;
  if (failure) throw *failure;
  const std::string dir = SharedKafkaDir();
  const std::string path = internal::SharedKafkaRecordPath(dir);
  const std::string how =
      " (the CTest fixture kafka_shared starts it: run the test through ctest, or by hand `zevu_kafka_shared start " +
      dir + "` before and `zevu_kafka_shared stop " + dir + "` after)";
  // Stores the reason, then throws it. It never returns; the return type only lets callers write
  // "return fail(...)".
  auto fail = [&](const std::string& why) -> const Kafka& {
    failure.emplace("the shared Kafka broker: " + why + how);
    throw *failure;
  };
  auto rec = internal::ReadSharedKafkaRecord(path);
  if (rec.empty()) return fail("no record at " + path);
  // controller_port and cluster_id are not required: a missing port becomes 0 below and a missing
  // id stays empty.
  for (const char* key : {"pid", "bootstrap", "port", "version", "lib_dir", "dir"}) {
    if (rec[key].empty()) return fail(path + " names no " + key);
  }
  const long pid = std::stol(rec["pid"]);
  // Signal 0 sends nothing and only tests for the process. Only ESRCH means it is gone; a refusal
  // for lack of permission still proves that it exists.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
    return fail("the program that held it (pid " + rec["pid"] + ", named in " + path + ") is gone");
  }
  Kafka k;
  k.host = "127.0.0.1";
  k.port = std::stoi(rec["port"]);
  k.controller_port = rec["controller_port"].empty() ? 0 : std::stoi(rec["controller_port"]);
  k.bootstrap = rec["bootstrap"];
  k.version = rec["version"];
  k.cluster_id = rec["cluster_id"];
  k.lib_dir = rec["lib_dir"];
  // A busy machine may keep an answer waiting: a minute before giving up.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int pause = 10;; pause = std::min(pause * 2, 500)) {
    auto ready = internal::KafkaBrokerReady(k.port);
    if (ready) break;
    if (std::chrono::steady_clock::now() > until) {
      return fail("it does not answer at " + k.bootstrap + " within 60 s: " + ready.error());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  }
  // A borrowed handle: no process of this program, a folder it must keep.
  auto state = std::make_unique<internal::State>();
  state->name = "kafka-shared";
  state->dir = rec["dir"];
  state->remove_dir = false;
  state->ports = {k.port};
  internal::Access::Attach(k, std::move(state));
  // Reached only after the broker has answered, so later calls return it without probing again.
  broker.emplace(std::move(k));
  return *broker;
}

}  // namespace zevu::peers
