#include "tests/peers/kafka_mock.h"

#include <sstream>

#include "tests/peers/internal.h"

namespace zevu::peers {

KafkaMock StartKafkaMock(const KafkaMockOptions& o) {
  KafkaMock k;
  auto state = internal::StartPeer("kafka-mock", o.timeout, [&](internal::Launch& l) {
    std::vector<std::string> argv = {internal::KafkaMockPath(), "--brokers", std::to_string(o.brokers),
                                     "--bootstrap-file", l.dir() + "/bootstrap"};
    for (const auto& t : o.topics) argv.insert(argv.end(), {"--topic", t});
    l.Start({.name = "kafka-mock", .argv = argv, .cwd = l.dir()});
    k.bootstrap = l.WaitForFile("its bootstrap address", l.dir() + "/bootstrap");
    while (!k.bootstrap.empty() && (k.bootstrap.back() == '\n' || k.bootstrap.back() == ' ')) k.bootstrap.pop_back();
    k.broker_ports.clear();
    std::istringstream in(k.bootstrap);
    for (std::string hp; std::getline(in, hp, ',');) k.broker_ports.push_back(std::stoi(hp.substr(hp.rfind(':') + 1)));
    if (k.broker_ports.empty()) l.Fail("no broker in the bootstrap address \"" + k.bootstrap + "\"");
    l.AddPorts(k.broker_ports);
    l.WaitUntil("an answer to ApiVersions", [&] { return internal::KafkaApiVersions(k.broker_ports[0]); });
  });
  internal::Access::Attach(k, std::move(state));
  return k;
}

}  // namespace zevu::peers
