// What the family's peer tests share: the stored row of a cluster they
// register, and kcat run as a command beside the backend.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "libs/store/model/broker.h"
#include "tests/peers/peer.h"

namespace zevu::kafka::testing {

// An enabled Kafka broker row (id 1) for `servers`, with `extra`
// properties beside "bootstrap.servers".
inline store::model::Broker ClusterRow(std::string name, std::string servers,
                                       std::vector<std::pair<std::string, std::string>> extra = {}) {
  store::model::Broker b;
  b.ID = 1;
  b.Name = std::move(name);
  b.Type = "KAFKA";
  b.Properties.map.emplace();
  b.Properties.Set("bootstrap.servers", std::move(servers));
  for (auto& [k, v] : extra) b.Properties.Set(k, v);
  b.Enabled = true;
  return b;
}

// kcat with `args`, fed `input`, ended after `timeout`.
inline peers::RunResult Kcat(std::vector<std::string> args, std::string input = "",
                             std::chrono::seconds timeout = std::chrono::seconds(60)) {
  args.insert(args.begin(), "kcat");
  return peers::RunCommand(args, {.env = {}, .input = std::move(input), .cwd = "", .timeout = timeout});
}

}  // namespace zevu::kafka::testing
