// zevu_peer_run: starts the named peers, prints where they are, and keeps
// them until its stdin ends or it gets SIGTERM/SIGINT.
//
//   zevu_peer_run [--kafka-jvm ARG]... PEER...
//       PEER: redis redis-tls rabbitmq nats nats-tls etcd etcd-tls-auth
//             tarantool postgres kafka-mock httpbin kafka kafka-3.9
//             kafka-connect artemis apicurio
//
// kafka-connect runs on the kafka of the same command line (started first
// when it is not named). --kafka-jvm gives the Kafka brokers' JVM these
// flags in place of the harness's small heap and quick compiler (a
// benchmark: "--kafka-jvm -Xmx2g" for 10,000 topics, which exhaust the
// small heap); the kafka started so is this program's own, and
// kafka-connect cannot be named with it.
//
// For each peer, once it is up:
//   <peer> up in <ms> ms: <addresses>
//   <peer> pids <pid>...
//   <peer> ports <port>...
//   <peer> dir <folder>
// then "ready". Exit status 1 (and the reason on stderr) when one fails.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/peers/apicurio.h"
#include "tests/peers/artemis.h"
#include "tests/peers/etcd.h"
#include "tests/peers/httpbin.h"
#include "tests/peers/kafka.h"
#include "tests/peers/kafka_connect.h"
#include "tests/peers/kafka_mock.h"
#include "tests/peers/nats.h"
#include "tests/peers/postgres.h"
#include "tests/peers/rabbitmq.h"
#include "tests/peers/redis.h"
#include "tests/peers/tarantool.h"

namespace p = zevu::peers;

namespace {

template <class T>
std::pair<std::unique_ptr<p::Peer>, std::string> Hold(T t, std::string where) {
  return {std::make_unique<T>(std::move(t)), std::move(where)};
}

std::string N(int v) { return std::to_string(v); }

// --kafka-jvm: the brokers' JVM flags; empty: the harness's.
std::vector<std::string> g_kafka_jvm;

p::KafkaOptions KafkaOptionsFor(const std::string& version) {
  p::KafkaOptions o;
  o.version = version;
  if (!g_kafka_jvm.empty()) o.jvm_args = g_kafka_jvm;
  return o;
}

const std::map<std::string, std::function<std::pair<std::unique_ptr<p::Peer>, std::string>()>> kStarters = {
    {"redis",
     [] {
       auto r = p::StartRedis();
       std::string w = "port " + N(r.port);
       return Hold(std::move(r), w);
     }},
    {"redis-tls",
     [] {
       auto r = p::StartRedis({.tls = true});
       std::string w = "port " + N(r.port) + " tls_port " + N(r.tls_port) + " ca " + r.tls.ca_file;
       return Hold(std::move(r), w);
     }},
    {"rabbitmq",
     [] {
       auto r = p::StartRabbitMq();
       std::string w = "amqp " + N(r.amqp_port) + " management " + r.ManagementUrl() + " stream " + N(r.stream_port) +
                       " user " + r.user + " password " + r.password + " node " + r.node;
       return Hold(std::move(r), w);
     }},
    {"nats",
     [] {
       auto n = p::StartNats();
       std::string w = n.Url() + " monitor " + N(n.monitor_port);
       return Hold(std::move(n), w);
     }},
    {"nats-tls",
     [] {
       auto n = p::StartNats({.tls = true});
       std::string w = n.Url() + " monitor " + N(n.monitor_port) + " ca " + n.tls.ca_file;
       return Hold(std::move(n), w);
     }},
    {"etcd",
     [] {
       auto e = p::StartEtcd();
       std::string w = e.Endpoint();
       return Hold(std::move(e), w);
     }},
    {"etcd-tls-auth",
     [] {
       auto e = p::StartEtcd({.tls = true, .auth = true});
       std::string w = e.Endpoint() + " ca " + e.tls.ca_file + " users root, " + e.test_user;
       return Hold(std::move(e), w);
     }},
    {"tarantool",
     [] {
       auto t = p::StartTarantool();
       std::string w = t.host + ":" + N(t.port) + " user " + t.user + " password " + t.password;
       return Hold(std::move(t), w);
     }},
    {"postgres",
     [] {
       auto g = p::StartPostgres();
       std::string w = "host " + g.host + " port " + N(g.port) + " user " + g.user;
       return Hold(std::move(g), w);
     }},
    {"kafka-mock",
     [] {
       auto k = p::StartKafkaMock();
       std::string w = k.bootstrap;
       return Hold(std::move(k), w);
     }},
    {"httpbin",
     [] {
       auto h = p::StartHttpbin();
       std::string w = h.Url();
       return Hold(std::move(h), w);
     }},
    // The real Java servers (fetched once into their cache folder).
    {"kafka",
     []() -> std::pair<std::unique_ptr<p::Peer>, std::string> {
       if (!g_kafka_jvm.empty()) {
         auto own = p::StartKafka(KafkaOptionsFor("4.3.1"));
         std::string w = own.bootstrap + " version " + own.version + " controller " + N(own.controller_port);
         return Hold(std::move(own), w);
       }
       const p::Kafka& k = p::SharedKafka("4.3.1");
       return std::pair<std::unique_ptr<p::Peer>, std::string>{nullptr, k.bootstrap + " version " + k.version +
                                                                             " controller " + N(k.controller_port)};
     }},
    {"kafka-3.9",
     [] {
       auto k = p::StartKafka(KafkaOptionsFor("3.9.1"));
       std::string w = k.bootstrap + " version " + k.version + " controller " + N(k.controller_port);
       return Hold(std::move(k), w);
     }},
    {"kafka-connect",
     []() -> std::pair<std::unique_ptr<p::Peer>, std::string> {
       if (!g_kafka_jvm.empty()) throw p::StartError("kafka-connect runs on the shared kafka: name no --kafka-jvm with it");
       const p::KafkaConnect& c = p::SharedKafkaConnect();
       return std::pair<std::unique_ptr<p::Peer>, std::string>{nullptr, c.Url() + " on " + c.kafka_bootstrap};
     }},
    {"artemis",
     [] {
       auto a = p::StartArtemis();
       std::string w = a.BrokerUrl() + " jolokia " + a.JolokiaUrl() + " user " + a.user + " password " + a.password;
       return Hold(std::move(a), w);
     }},
    {"apicurio",
     [] {
       auto r = p::StartApicurio();
       std::string w = r.Url();
       return Hold(std::move(r), w);
     }},
};

std::string Join(const std::vector<int>& v) {
  std::string s;
  for (int x : v) s += " " + std::to_string(x);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  while (first + 1 < argc && std::string(argv[first]) == "--kafka-jvm") {
    g_kafka_jvm.push_back(argv[first + 1]);
    first += 2;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: zevu_peer_run [--kafka-jvm ARG]... PEER...\npeers:");
    for (const auto& [name, f] : kStarters) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::vector<std::unique_ptr<p::Peer>> peers;
  for (int i = first; i < argc; ++i) {
    auto it = kStarters.find(argv[i]);
    if (it == kStarters.end()) {
      std::fprintf(stderr, "zevu_peer_run: no peer called %s\n", argv[i]);
      return 2;
    }
    try {
      auto [peer, where] = it->second();
      // The shared ones (kafka, kafka-connect) are held by the harness.
      const p::Peer* shown = peer.get();
      if (!shown) {
        shown = std::string(argv[i]) == "kafka" ? static_cast<const p::Peer*>(&p::SharedKafka("4.3.1"))
                                                : static_cast<const p::Peer*>(&p::SharedKafkaConnect());
      }
      std::printf("%s up in %lld ms: %s\n", argv[i], static_cast<long long>(shown->startup_time().count()),
                  where.c_str());
      std::printf("%s pids%s\n%s ports%s\n%s dir %s\n", argv[i], Join(shown->Pids()).c_str(), argv[i],
                  Join(shown->ports()).c_str(), argv[i], shown->data_dir().c_str());
      std::fflush(stdout);
      if (peer) peers.push_back(std::move(peer));
    } catch (const p::StartError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  std::printf("ready\n");
  std::fflush(stdout);

  // Until stdin ends or a stop signal comes.
  int sfd_wait_ms = 200;
  for (;;) {
    pollfd pf{0, POLLIN, 0};
    if (poll(&pf, 1, sfd_wait_ms) > 0) {
      char buf[256];
      if (read(0, buf, sizeof buf) <= 0) break;
    }
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGTERM) || sigismember(&pending, SIGINT)) break;
  }
  for (auto it = peers.rbegin(); it != peers.rend(); ++it) (*it)->Stop();
  return 0;
}
