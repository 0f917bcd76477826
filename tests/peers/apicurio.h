// A real Schema Registry: Apicurio Registry 2.4.2.Final, which serves the
// Schema Registry REST interface under /apis/ccompat/v7, with its storage
// in memory. Built once from Maven Central by tests/peers/java/fetch.
//
// Where it differs from the usual server: soft-deleting a version answers
// 200 but the version stays listed and readable; a missing version is
// error 40402; normalize=true rewrites the stored schema text; Avro answers
// carry no schemaType.
#pragma once

#include "tests/peers/peer.h"

namespace zevu::peers {

struct ApicurioOptions {
  std::vector<std::string> jvm_args = {"-Xms32m", "-Xmx256m", "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1"};
  Duration timeout{420000};  // a JVM or Erlang start on two busy cores can take minutes
};

struct Apicurio : Peer {
  std::string host;  // "127.0.0.1"
  int port = 0;
  std::string Url() const;  // "http://127.0.0.1:port/apis/ccompat/v7", the Schema Registry's base
  // `curl` below Url(): method, path ("/subjects"), JSON body; out holds the
  // body, then a line with the HTTP status.
  RunResult Rest(const std::string& method, const std::string& path, const std::string& body = {}) const;
};

// Starts the registry; ready when GET /subjects answers 200.
Apicurio StartApicurio(const ApicurioOptions& options = {});

// One registry for the whole program (see SharedKafka). Tests that share
// it use subject names of their own.
const Apicurio& SharedApicurio();

}  // namespace zevu::peers
