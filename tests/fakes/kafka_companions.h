// Our fakes of the Kafka companion services (kafka_companions_fake.py): a
// Schema Registry, a ksqlDB server and a Kafka Connect cluster, each with
// its state in memory behind the REST interface the real service
// documents, for the Kafka family's tests; started like the peers of
// tests/peers, on 127.0.0.1 and a port the kernel picks.
//
//   auto sr = zevu::fakes::StartCompanionFake({.kind = zevu::fakes::CompanionKind::kSchemaRegistry});
//   row.Properties.Set("schemaregistry.address", sr.Url());
//   sr.SetState(R"({"subjects": {...}})");
//   sr.Faults(R"([{"method": "DELETE", "path": "/subjects/", "status": 500}])");
//   std::string log = sr.Log();  // the requests, as JSON
#pragma once

#include <string>
#include <string_view>

#include "tests/peers/peer.h"

namespace zevu::fakes {

enum class CompanionKind { kSchemaRegistry, kKsqlDb, kConnect };

struct CompanionFakeOptions {
  CompanionKind kind = CompanionKind::kSchemaRegistry;
  // With a user, every request needs basic authentication.
  std::string user;
  std::string password;
  peers::Duration timeout{30000};
};

struct CompanionFake : peers::Peer {
  CompanionKind kind = CompanionKind::kSchemaRegistry;
  std::string host = "127.0.0.1";
  int port = 0;

  // "http://127.0.0.1:<port>".
  std::string Url() const;
  // The control calls (see kafka_companions_fake.py); each throws
  // peers::StartError when the fake does not answer 200.
  std::string Log() const;
  void ClearLog() const;
  void SetState(std::string_view json) const;
  std::string State() const;
  void Faults(std::string_view json) const;
  void ClearFaults() const;
  // One call to the fake without credentials: the body (the status in
  // `status` when given, else a status other than 2xx throws).
  std::string Call(const std::string& method, const std::string& path, std::string_view body = "",
                   long* status = nullptr) const;
};

CompanionFake StartCompanionFake(const CompanionFakeOptions& options = {});

}  // namespace zevu::fakes
