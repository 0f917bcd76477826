// Our fake Jolokia agent (jolokia_fake.py): a stateful model of an
// ActiveMQ Artemis broker's management beans behind the Jolokia protocol,
// for the Artemis family's tests, started like the peers of tests/peers.
//
// The agent always listens on port 8161 (the port the family reaches a
// broker's Jolokia endpoint on), each fake on a loopback address of its own
// (127.x.y.z), so that fakes of several tests run side by side. With
// `.tls` it serves HTTPS only, with a certificate for its address issued
// by the test CA (peers::TestTls()); with `.client_auth` it also asks for
// the test client certificate.
//
//   auto fake = zevu::fakes::StartJolokiaFake({.tls = true});
//   row.Properties.Set("url", fake.BrokerUrl());     // tcp://127.x.y.z:61616
//   fake.SetState(R"({"connections": [...]})");
//   fake.Faults(R"([{"http_status": 500}])");
//   fake.AddMessages(R"({"address": "orders", "queue": "q1", "count": 3, "body": "m{n}"})");
//   std::string log = fake.Log();                    // the requests, as JSON
#pragma once

#include <string>
#include <string_view>

#include "tests/peers/peer.h"

namespace zevu::fakes {

struct JolokiaFakeOptions {
  bool tls = false;
  bool client_auth = false;
  std::string user = "admin";
  std::string password;  // random when empty
  std::string broker = "0.0.0.0";
  peers::Duration timeout{30000};
};

struct JolokiaFake : peers::Peer {
  std::string host;  // 127.x.y.z
  int port = 8161;
  bool tls = false;
  std::string user, password, broker;
  peers::TlsFiles tls_files;  // the CA and the client certificate (server files are the fake's own)

  // "tcp://<host>:61616" (the messaging URL a broker record holds).
  std::string BrokerUrl() const;
  // "http(s)://<host>:8161/console/jolokia".
  std::string EndpointUrl() const;
  // The control calls of the fake (see jolokia_fake.py); each throws
  // peers::StartError when the fake does not answer 200.
  std::string Log() const;
  void ClearLog() const;
  void SetState(std::string_view json) const;
  std::string State() const;
  void Faults(std::string_view json) const;
  void ClearFaults() const;
  // Adds messages to a queue as producers would ({"address", "queue",
  // "count", "body" with "{n}", "headers", "priority", "durable",
  // "timestamp"}); the answer {"ids": [...]}.
  std::string AddMessages(std::string_view json) const;
  // A POST to the agent itself with the fake's credentials; the body of the
  // answer (the HTTP status in `status` when given).
  std::string Post(std::string_view body, long* status = nullptr) const;
  // One call to the fake; the body (the status in `status` when given, else
  // a status other than 200 throws).
  std::string Call(const std::string& method, const std::string& path, std::string_view body, long* status,
                   bool auth) const;
};

JolokiaFake StartJolokiaFake(const JolokiaFakeOptions& options = {});

}  // namespace zevu::fakes
