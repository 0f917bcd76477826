// zevu_web_peers: the real servers of the browser tests, started by the
// peer harness (tests/peers) on free loopback ports and handed to the
// Node test that drives the page.
//
//   zevu_web_peers PEER...   (redis rabbitmq nats etcd tarantool tarantool-queue
//                             kafka-mock jolokia schema-registry grpc grpc-plain httpbin
//                             ksqldb connect postgres
//                             kafka kafka-3.9 kafka-shared kafka-connect artemis apicurio)
//
// kafka, kafka-3.9, kafka-connect, artemis and apicurio are the real Java
// servers (Kafka 4.3.1 and 3.9.1, a Connect worker on the kafka of the same
// command line, ActiveMQ Artemis 2.40 on an address 127.0.0.N of its own
// with its console on port 8161 there, the Apicurio registry's Schema
// Registry interface); kafka-shared is the 4.3 broker of the CTest fixture
// kafka_shared (one for every program of the run); jolokia, connect and
// schema-registry are our fakes.
//
// Prints one JSON line per peer once it answers, with what the page's
// forms need (addresses and credentials), then {"ready":true}. Then reads
// commands, one a line, from stdin:
//   stop NAME   stops that peer; answers {"stopped":"NAME"}
// End of stdin, SIGTERM or SIGINT stops every peer. A peer that does not
// come up ends the program with status 1 and the reason on stderr.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libs/requests/grpc/test_server.h"
#include "tests/fakes/jolokia.h"
#include "tests/fakes/kafka_companions.h"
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

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// A JSON object of text members.
std::string Object(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out = "{";
  for (const auto& [k, v] : members) {
    if (out.size() > 1) out += ",";
    out += Quote(k) + ":" + Quote(v);
  }
  return out + "}";
}

std::string N(int v) { return std::to_string(v); }

using Started = std::pair<std::unique_ptr<p::Peer>, std::string>;

// The gRPC test server (the Echo service: one method of each call kind)
// runs inside this program; the handle ends it when it goes.
struct GrpcEcho : p::Peer {
  std::unique_ptr<zevu::grpc_run::testing::TestServer> server;
};

Started StartGrpcEcho(const std::string& name, zevu::grpc_run::testing::Reflection reflection) {
  GrpcEcho g;
  try {
    g.server = std::make_unique<zevu::grpc_run::testing::TestServer>(zevu::grpc_run::testing::ServerOptions{.reflection = reflection});
  } catch (const std::exception& e) {
    throw p::StartError(e.what());
  }
  std::string j = Object({{"peer", name}, {"target", g.server->target()}});
  return {std::make_unique<GrpcEcho>(std::move(g)), j};
}

template <class T>
Started Hold(T t, std::string json) {
  return {std::make_unique<T>(std::move(t)), std::move(json)};
}

// The real 4.3 broker of this run, for a Connect worker started after it.
const p::Kafka* g_kafka = nullptr;

// A Connect worker with the broker it started for itself (none was named
// before it); the worker stops first.
struct ConnectWithBroker : p::Peer {
  std::unique_ptr<p::Kafka> kafka;
  std::unique_ptr<p::KafkaConnect> connect;
  ~ConnectWithBroker() override {
    connect.reset();
    kafka.reset();
  }
};

Started StartKafkaPeer(const std::string& name, const std::string& version) {
  auto k = std::make_unique<p::Kafka>(p::StartKafka({.version = version}));
  // lib and log4j: what the test needs to run the broker's own tools
  // (java -Dlog4j2.configurationFile=<log4j> -cp '<lib>/*' <main class> ...).
  std::string j = Object({{"peer", name}, {"bootstrap", k->bootstrap}, {"version", k->version}, {"lib", k->lib_dir},
                          {"log4j", k->data_dir() + "/log4j2.properties"}});
  if (version == p::KafkaVersions().front()) g_kafka = k.get();
  return {std::move(k), j};
}

const std::map<std::string, std::function<Started()>> kStarters = {
    {"redis",
     [] {
       auto r = p::StartRedis({.password = "redis-pw-browser"});
       std::string j = Object({{"peer", "redis"}, {"host", r.host}, {"port", N(r.port)}, {"password", r.password}});
       return Hold(std::move(r), j);
     }},
    {"rabbitmq",
     [] {
       auto r = p::StartRabbitMq();
       std::string j = Object({{"peer", "rabbitmq"}, {"host", "127.0.0.1"}, {"port", N(r.amqp_port)},
                               {"management", r.ManagementUrl()}, {"user", r.user}, {"password", r.password}});
       return Hold(std::move(r), j);
     }},
    {"nats",
     [] {
       auto n = p::StartNats();
       std::string j = Object({{"peer", "nats"}, {"url", n.Url()}});
       return Hold(std::move(n), j);
     }},
    {"etcd",
     [] {
       auto e = p::StartEtcd();
       std::string j = Object({{"peer", "etcd"}, {"endpoint", e.Endpoint()}});
       return Hold(std::move(e), j);
     }},
    {"tarantool",
     [] {
       auto t = p::StartTarantool();
       std::string j = Object({{"peer", "tarantool"}, {"host", t.host}, {"port", N(t.port)}, {"user", t.user},
                               {"password", t.password}});
       return Hold(std::move(t), j);
     }},
    // tarantool with our stand-in of the queue module on its package path
    // (tests/fakes/tarantool/queue.lua), so that the queue pages have tubes.
    {"tarantool-queue",
     [] {
       auto t = p::StartTarantool({.init_lua = "package.path = '" ZEVU_TARANTOOL_FAKES
                                               "/?.lua;' .. package.path\nrequire('queue')\n"});
       std::string j = Object({{"peer", "tarantool-queue"}, {"host", t.host}, {"port", N(t.port)}, {"user", t.user},
                               {"password", t.password}});
       return Hold(std::move(t), j);
     }},
    {"kafka-mock",
     [] {
       auto k = p::StartKafkaMock({.brokers = 1});
       std::string j = Object({{"peer", "kafka-mock"}, {"bootstrap", k.bootstrap}});
       return Hold(std::move(k), j);
     }},
    {"jolokia",
     [] {
       auto f = zevu::fakes::StartJolokiaFake();
       std::string j = Object({{"peer", "jolokia"}, {"url", f.BrokerUrl()}, {"user", f.user}, {"password", f.password}});
       return Hold(std::move(f), j);
     }},
    // PostgreSQL 15 of Debian: the superuser's login on the default database.
    {"postgres",
     [] {
       auto pg = p::StartPostgres();
       std::string j = Object({{"peer", "postgres"}, {"host", pg.host}, {"port", N(pg.port)}, {"user", pg.user},
                               {"password", pg.password}, {"database", pg.database}});
       return Hold(std::move(pg), j);
     }},
    // Our Schema Registry fake: the test fills it through the registry's
    // own interface ("/subjects/<subject>/versions") at this address.
    {"httpbin",
     [] {
       auto h = p::StartHttpbin();
       std::string j = Object({{"peer", "httpbin"}, {"url", h.Url("")}});
       return Hold(std::move(h), j);
     }},
    {"schema-registry",
     [] {
       auto f = zevu::fakes::StartCompanionFake({.kind = zevu::fakes::CompanionKind::kSchemaRegistry});
       std::string j = Object({{"peer", "schema-registry"}, {"url", f.Url()}});
       return Hold(std::move(f), j);
     }},
    // The gRPC Echo service with server reflection (v1), and without.
    {"grpc", [] { return StartGrpcEcho("grpc", zevu::grpc_run::testing::Reflection::kV1); }},
    {"grpc-plain", [] { return StartGrpcEcho("grpc-plain", zevu::grpc_run::testing::Reflection::kNone); }},
    // Our ksqlDB and Kafka Connect fakes: the test fills them through their
    // own interfaces ("/ksql", "/connectors") at these addresses.
    {"ksqldb",
     [] {
       auto f = zevu::fakes::StartCompanionFake({.kind = zevu::fakes::CompanionKind::kKsqlDb});
       std::string j = Object({{"peer", "ksqldb"}, {"url", f.Url()}});
       return Hold(std::move(f), j);
     }},
    {"connect",
     [] {
       auto f = zevu::fakes::StartCompanionFake({.kind = zevu::fakes::CompanionKind::kConnect});
       std::string j = Object({{"peer", "connect"}, {"url", f.Url()}});
       return Hold(std::move(f), j);
     }},
    {"kafka", [] { return StartKafkaPeer("kafka", "4.3.1"); }},
    // The Kafka 4.3 broker of the CTest fixture kafka_shared, shared by the
    // test programs of the run (tests/peers/kafka.h, FixtureKafka): nothing
    // is started or stopped here. Its cases use names of their own.
    {"kafka-shared",
     [] {
       const p::Kafka& k = p::FixtureKafka();
       std::string j = Object({{"peer", "kafka-shared"}, {"bootstrap", k.bootstrap}, {"version", k.version},
                               {"lib", k.lib_dir}, {"log4j", k.data_dir() + "/log4j2.properties"}});
       if (!g_kafka) g_kafka = &k;
       return Started{std::make_unique<p::Peer>(), j};
     }},
    {"kafka-3.9", [] { return StartKafkaPeer("kafka-3.9", "3.9.1"); }},
    {"kafka-connect",
     [] {
       auto c = std::make_unique<ConnectWithBroker>();
       if (!g_kafka) {
         c->kafka = std::make_unique<p::Kafka>(p::StartKafka());
         g_kafka = c->kafka.get();
       }
       c->connect = std::make_unique<p::KafkaConnect>(p::StartKafkaConnect({.kafka = g_kafka}));
       std::string j = Object({{"peer", "kafka-connect"}, {"url", c->connect->Url()}, {"bootstrap", g_kafka->bootstrap}});
       return Started{std::move(c), j};
     }},
    {"artemis",
     [] {
       auto a = p::StartArtemis();
       std::string j = Object({{"peer", "artemis"}, {"url", a.BrokerUrl()}, {"host", a.host}, {"jolokia", a.JolokiaUrl()},
                               {"origin", a.Origin()}, {"core_port", N(a.core_port)}, {"user", a.user},
                               {"password", a.password}, {"broker_mbean", a.broker_mbean}});
       return Hold(std::move(a), j);
     }},
    {"apicurio",
     [] {
       auto r = p::StartApicurio();
       std::string j = Object({{"peer", "apicurio"}, {"url", r.Url()}});
       return Hold(std::move(r), j);
     }},
};

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zevu_web_peers PEER...\npeers:");
    for (const auto& [name, f] : kStarters) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::map<std::string, std::unique_ptr<p::Peer>> peers;
  for (int i = 1; i < argc; ++i) {
    auto it = kStarters.find(argv[i]);
    if (it == kStarters.end()) {
      std::fprintf(stderr, "zevu_web_peers: no peer called %s\n", argv[i]);
      return 2;
    }
    try {
      auto [peer, json] = it->second();
      Say(json);
      peers[argv[i]] = std::move(peer);
    } catch (const p::StartError& e) {
      std::fprintf(stderr, "%s did not start: %s\n", argv[i], e.what());
      return 1;
    }
  }
  Say(R"({"ready":true})");

  std::string pending;
  for (;;) {
    pollfd pf{0, POLLIN, 0};
    if (poll(&pf, 1, 200) > 0) {
      char buf[256];
      ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (line.rfind("stop ", 0) == 0) {
          std::string name = line.substr(5);
          if (auto it = peers.find(name); it != peers.end()) {
            it->second->Stop();
            peers.erase(it);
          }
          Say(Object({{"stopped", name}}));
        }
      }
    }
    sigset_t waiting;
    sigpending(&waiting);
    if (sigismember(&waiting, SIGTERM) || sigismember(&waiting, SIGINT)) break;
  }
  for (auto& [name, peer] : peers) peer->Stop();
  return 0;
}
