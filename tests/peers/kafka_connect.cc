/*
 * Runs a distributed Kafka Connect worker as a Java child process and talks to its REST interface
 * through curl. StartKafkaConnect takes the jars and bootstrap address from a broker handle,
 * writes the worker's settings, launches it and waits until its REST interface and file plugins
 * are there. SharedKafkaConnect keeps one worker for the program on top of SharedKafka, and
 * remembers a failed start.
 */
#include "tests/peers/kafka_connect.h"

#include <signal.h>

#include <mutex>
#include <optional>

#include "tests/peers/internal.h"

namespace zevu::peers {

std::string KafkaConnect::Url() const { return "http://" + host + ":" + std::to_string(port); }

RunResult KafkaConnect::Rest(const std::string& method, const std::string& path, const std::string& body) const {
  // Without curl's -f an HTTP error such as 404 still exits with 0, so callers have to read the
  // status from the last line of the output rather than rely on the exit code.
  std::vector<std::string> argv = {"curl", "-sS", "-X", method, "-H", "Content-Type: application/json",
                                   "-H", "Accept: application/json", "-w", "\n%{http_code}", "--max-time", "120"};
  // The body goes through stdin, and --data-binary sends it unchanged, newlines included.
  if (!body.empty()) argv.insert(argv.end(), {"--data-binary", "@-"});
  argv.push_back(Url() + path);
  // Longer than curl's own limit of 120 s, so curl can report a timeout itself.
  return RunCommand(argv, {.input = body, .timeout = Duration(150000)});
}

KafkaConnect StartKafkaConnect(const KafkaConnectOptions& o) {
  const Kafka& kafka = o.kafka ? *o.kafka : SharedKafka();
  KafkaConnect w;
  w.host = "127.0.0.1";
  w.kafka_bootstrap = kafka.bootstrap;
  auto state = internal::StartPeer("kafka-connect", o.timeout, [&](internal::Launch& l) {
    const std::string dir = l.dir();
    auto ports = internal::FreePorts(1);
    w.port = ports[0];
    // The port keeps workers on one broker apart: with port 8083 the group is "connect-8083" and
    // its settings topic "connect-8083-configs". With a common group id they would join into one
    // cluster.
    const std::string id = "connect-" + std::to_string(w.port);
    w.group_id = id;
    w.config_topic = id + "-configs";
    w.offset_topic = id + "-offsets";
    w.status_topic = id + "-status";
    std::string props = "bootstrap.servers=" + kafka.bootstrap + "\ngroup.id=" + id +
                        "\nkey.converter=org.apache.kafka.connect.json.JsonConverter"
                        "\nvalue.converter=org.apache.kafka.connect.json.JsonConverter"
                        "\nkey.converter.schemas.enable=false\nvalue.converter.schemas.enable=false"
                        "\noffset.storage.topic=" + w.offset_topic + "\nconfig.storage.topic=" + w.config_topic +
                        "\nstatus.storage.topic=" + w.status_topic +
                        "\noffset.storage.replication.factor=1\nconfig.storage.replication.factor=1"
                        "\nstatus.storage.replication.factor=1\noffset.storage.partitions=1\nstatus.storage.partitions=1"
                        "\nlisteners=http://127.0.0.1:" + std::to_string(w.port) +
                        "\nrest.advertised.host.name=127.0.0.1\nrest.advertised.port=" + std::to_string(w.port) +
                        "\nplugin.discovery=only_scan\noffset.flush.interval.ms=1000\n";
    // Added last, so a caller's value replaces an earlier one for the same key.
    for (const auto& line : o.config) props += line + "\n";
    internal::WriteFile(dir + "/connect.properties", props);
    const std::string log4j = internal::QuietLog4j(dir);
    l.AddPorts(ports);
    std::vector<std::string> argv = {"java"};
    argv.insert(argv.end(), o.jvm_args.begin(), o.jvm_args.end());
    const auto cds = internal::ClassArchive(kafka.lib_dir, false).jvm_args;
    argv.insert(argv.end(), cds.begin(), cds.end());
    argv.insert(argv.end(), {"-Dlog4j2.configurationFile=" + log4j, "-cp", kafka.lib_dir + "/*",
                             "org.apache.kafka.connect.cli.ConnectDistributed", dir + "/connect.properties"});
    l.Start({.name = "kafka-connect", .argv = argv, .cwd = dir, .stop_signal = SIGKILL, .grace = Duration(0)});
    l.WaitUntil("200 from GET /connectors", [&] { return internal::HttpStatus(w.port, "/connectors", 200, "", nullptr); });
    // An answering REST interface does not prove that the file plugins were found on the class
    // path, so both names are looked for. On a miss the error quotes up to 300 characters of the
    // list.
    l.WaitUntil("the FileStream plugins in GET /connector-plugins", [&]() -> internal::ProbeResult {
      std::string body;
      if (auto r = internal::HttpStatus(w.port, "/connector-plugins", 200, "", nullptr, &body); !r) return r;
      if (body.find("FileStreamSourceConnector") == std::string::npos ||
          body.find("FileStreamSinkConnector") == std::string::npos) {
        return std::unexpected("the plugins listed are " + body.substr(0, 300));
      }
      return {};
    });
  });
  internal::Access::Attach(w, std::move(state));
  return w;
}

const KafkaConnect& SharedKafkaConnect() {
  // The broker first: statics made later are destroyed earlier, so the
  // worker stops before its broker.
  const Kafka& kafka = SharedKafka();
  static std::mutex mu;
  static std::optional<KafkaConnect> worker;
  static std::optional<StartError> failure;
  // Held during the start, so callers that arrive meanwhile wait and get the same worker. A broker
  // that failed to start has already thrown above, and SharedKafka remembers that failure.
  std::lock_guard lock(mu);
  if (worker) return *worker;
  if (failure) throw *failure;
  try {
    worker.emplace(StartKafkaConnect({.kafka = &kafka}));
  } catch (const StartError& e) {
    failure.emplace(e);
    throw;
  }
  return *worker;
}

}  // namespace zevu::peers
