#include "tests/peers/rabbitmq.h"

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>

#include "tests/peers/internal.h"

namespace zevu::peers {

namespace {

constexpr char kBin[] = "/usr/lib/rabbitmq/bin";

// The broker's environment: everything under its folder, nothing from
// /etc/rabbitmq or /var/lib/rabbitmq.
std::vector<std::string> BrokerEnv(const std::string& dir, const RabbitMq& r) {
  return {"HOME=" + dir + "/home", "RABBITMQ_CONF_ENV_FILE=" + dir + "/rabbitmq-env.conf",
          "RABBITMQ_CONFIG_FILE=" + dir + "/rabbitmq.conf", "RABBITMQ_ENABLED_PLUGINS_FILE=" + dir + "/enabled_plugins",
          "RABBITMQ_MNESIA_BASE=" + dir + "/mnesia", "RABBITMQ_LOG_BASE=" + dir + "/log",
          "RABBITMQ_PID_FILE=" + dir + "/rabbit.pid", "RABBITMQ_NODENAME=" + r.node,
          "RABBITMQ_NODE_IP_ADDRESS=127.0.0.1", "RABBITMQ_NODE_PORT=" + std::to_string(r.amqp_port),
          "RABBITMQ_DIST_PORT=" + std::to_string(r.dist_port), "ERL_EPMD_ADDRESS=127.0.0.1",
          "ERL_EPMD_PORT=" + std::to_string(r.epmd_port),
          // Distribution on loopback only; our own epmd already runs.
          "RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS=-kernel inet_dist_use_interface {127,0,0,1} -start_epmd false",
          "RABBITMQ_CTL_ERL_ARGS=-start_epmd false"};
}

}  // namespace

std::string RabbitMq::ManagementUrl() const { return "http://" + host + ":" + std::to_string(management_port); }

RunResult RabbitMq::Ctl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {std::string(kBin) + "/rabbitmqctl", "-n", node};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, {.env = BrokerEnv(data_dir(), *this), .timeout = Duration(180000)});
}

RabbitMq StartRabbitMq(const RabbitMqOptions& o) {
  RabbitMq r;
  r.host = "127.0.0.1";
  r.user = "zevu";
  r.password = internal::RandomToken();
  auto state = internal::StartPeer("rabbitmq", o.timeout, [&](internal::Launch& l) {
    const std::string dir = l.dir();
    auto ports = internal::FreePorts(5);
    r.amqp_port = ports[0];
    r.management_port = ports[1];
    r.stream_port = ports[2];
    r.dist_port = ports[3];
    r.epmd_port = ports[4];
    r.node = "zevutest" + std::to_string(r.amqp_port) + "@localhost";
    std::string conf =
        "listeners.tcp.default = 127.0.0.1:" + std::to_string(r.amqp_port) +
        "\nmanagement.tcp.ip = 127.0.0.1\nmanagement.tcp.port = " + std::to_string(r.management_port) +
        "\nstream.listeners.tcp.default = 127.0.0.1:" + std::to_string(r.stream_port) +
        "\nstream.advertised_host = 127.0.0.1\nstream.advertised_port = " + std::to_string(r.stream_port) +
        "\nlog.console = false\nlog.file.level = info\n"
        "default_user = " +
        r.user + "\ndefault_pass = " + r.password +
        "\ndefault_user_tags.administrator = true\n"
        "default_permissions.configure = .*\ndefault_permissions.read = .*\n"
        "default_permissions.write = .*\n";
    for (const auto& line : o.config) conf += line + "\n";
    internal::WriteFile(dir + "/rabbitmq.conf", conf, 0600);
    internal::WriteFile(dir + "/rabbitmq-env.conf", "");
    std::string plugins = "[";
    for (size_t i = 0; i < o.plugins.size(); ++i) plugins += (i ? "," : "") + o.plugins[i];
    internal::WriteFile(dir + "/enabled_plugins", plugins + "].\n");
    std::filesystem::create_directories(dir + "/home");
    l.AddLog(dir + "/log");
    l.AddPorts(ports);

    auto env = BrokerEnv(dir, r);
    l.Start({.name = "epmd",
             .argv = {"epmd", "-port", std::to_string(r.epmd_port), "-address", "127.0.0.1"},
             .env = env,
             .cwd = dir,
             .grace = Duration(2000)});
    l.WaitUntil("epmd's answer to NAMES_REQ", [&] { return internal::EpmdNames(r.epmd_port); });
    l.Start({.name = "rabbitmq-server",
             .argv = {std::string(kBin) + "/rabbitmq-server"},
             .env = env,
             .cwd = dir,
             .stop_signal = o.graceful_stop ? SIGTERM : SIGKILL,
             .grace = Duration(o.graceful_stop ? 30000 : 0)});
    l.WaitUntil("connection.start on the AMQP port", [&] { return internal::AmqpHandshake(r.amqp_port); });
    l.WaitUntil("200 from GET /api/overview", [&] {
      return internal::HttpStatus(r.management_port, "/api/overview", 200, r.user + ":" + r.password, nullptr);
    });
    if (std::find(o.plugins.begin(), o.plugins.end(), "rabbitmq_stream") != o.plugins.end()) {
      l.WaitUntil("an answer to PeerProperties on the stream port",
                  [&] { return internal::RabbitStreamPeerProperties(r.stream_port); });
    }
  });
  internal::Access::Attach(r, std::move(state));
  return r;
}

const RabbitMq& SharedRabbitMq() {
  static std::mutex mu;
  static std::optional<RabbitMq> broker;
  static std::optional<StartError> failure;
  std::lock_guard lock(mu);
  if (broker) return *broker;
  if (failure) throw *failure;
  try {
    broker.emplace(StartRabbitMq());
  } catch (const StartError& e) {
    failure.emplace(e);
    throw;
  }
  return *broker;
}

}  // namespace zevu::peers
