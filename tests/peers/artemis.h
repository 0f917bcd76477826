// A real ActiveMQ Artemis 2.40 broker with its web console and Jolokia, as
// `artemis create` makes it, on a loopback address of its own.
//
// zevu reaches an Artemis broker's Jolokia on port 8161 of the broker's
// host, so each broker of the harness gets an address 127.0.0.N of its own
// (held for the program's life, machine-wide) with its console on
// 127.0.0.N:8161 and its CORE acceptor on a free port there. Jolokia's
// access rules are those `create` writes: they admit the origin
// *://127.0.0.N* only, with strict checking. The broker blocks senders
// only when its disk is full (the machine's disk is shared, its fill level
// is not the test's business): max-disk-usage 100 in place of 90.
#pragma once

#include "tests/peers/peer.h"

namespace zevu::peers {

struct ArtemisUser {
  std::string name;
  std::string password;
  std::string role;  // "amq" is the administrators' role of `create`
};

struct ArtemisOptions {
  std::vector<ArtemisUser> users;  // besides the administrator
  // Users of the role "view": they sign in to the console and Jolokia and
  // may list, read, browse and count, but change nothing (the read-only
  // role that Artemis' own management.xml sketches).
  std::vector<ArtemisUser> viewers;
  // The origin rule of Jolokia's access rules in place of the broker's own
  // (`*://127.0.0.N*`), for a broker that refuses what zevu sends: the
  // rule `create` writes for its default host name, "*://localhost*". The
  // handle's Origin() is then what the rule admits ("http://localhost:8161").
  std::string allowed_origin;
  std::vector<std::string> jvm_args = {"-Xms32m", "-Xmx256m", "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1"};
  Duration timeout{420000};  // a JVM or Erlang start on two busy cores can take minutes
};

struct Artemis : Peer {
  std::string host;        // "127.0.0.N"
  int core_port = 0;       // the "artemis" acceptor (CORE, AMQP, STOMP, OpenWire, MQTT)
  int http_port = 8161;    // web console and Jolokia
  std::string user;        // the administrator (role "amq")
  std::string password;    // random
  std::string broker_mbean;  // org.apache.activemq.artemis:broker="127.0.0.N"
  std::string BrokerUrl() const;   // "tcp://127.0.0.N:core_port"
  std::string JolokiaUrl() const;  // "http://127.0.0.N:8161/console/jolokia"
  std::string Origin() const;      // "http://127.0.0.N:8161", an origin Jolokia admits
  std::string admitted_origin;     // what the options' allowed_origin admits, when given
  std::string viewer;              // the first of the options' viewers ("" when none)
  std::string viewer_password;
  // `curl` to Jolokia with the administrator's login and an admitted
  // origin: a GET of `path` below JolokiaUrl(), or a POST of `body` when
  // given; out holds the body, then a line with the HTTP status.
  RunResult Jolokia(const std::string& path, const std::string& body = {}) const;
};

// Creates a broker instance in a folder of its own and starts it; ready
// when the CORE acceptor takes connections and Jolokia finds the broker's
// MBean. About 7 s and 260 MB: share one per program (SharedArtemis).
Artemis StartArtemis(const ArtemisOptions& options = {});

// One broker for the whole program (see SharedKafka), with one viewer
// (`viewer`, a user of the read-only role "view").
const Artemis& SharedArtemis();

}  // namespace zevu::peers
