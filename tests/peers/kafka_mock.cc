/*
 * Starts the mock cluster program as a child process and steers it through files in a control
 * folder. StartKafkaMock learns the ports from the bootstrap file that the program writes;
 * SetBrokerDown and SetBrokerUp go through Control, which drops a command file and waits for it to
 * vanish.
 */
#include "tests/peers/kafka_mock.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/peers/internal.h"

namespace zevu::peers {

KafkaMock StartKafkaMock(const KafkaMockOptions& o) {
  KafkaMock k;
  auto state = internal::StartPeer("kafka-mock", o.timeout, [&](internal::Launch& l) {
    std::vector<std::string> argv = {
        internal::KafkaMockPath(), "--brokers", std::to_string(o.brokers), "--bootstrap-file", l.dir() + "/bootstrap",
        "--control-dir",           l.dir()};
    k.control_dir = l.dir();
    for (const auto& t : o.topics) argv.insert(argv.end(), {"--topic", t});
    l.Start({.name = "kafka-mock", .argv = argv, .cwd = l.dir()});
    k.bootstrap = l.WaitForFile("its bootstrap address", l.dir() + "/bootstrap");
    while (!k.bootstrap.empty() && (k.bootstrap.back() == '\n' || k.bootstrap.back() == ' ')) k.bootstrap.pop_back();
    // The list is appended to below, so a repeated run of this callback would otherwise keep old
    // ports.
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

namespace {

void Control(const KafkaMock& k, const std::string& what) {
  const std::string file = k.control_dir + "/" + what;
  // The mock acts only on names that begin with "down-" or "up-", so it ignores this one until the
  // rename.
  const std::string tmp = k.control_dir + "/.ctl-" + what;
  { std::ofstream(tmp) << what << "\n"; }
  std::rename(tmp.c_str(), file.c_str());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The mock removes the file after applying the command, which makes its absence the
  // acknowledgement.
  while (access(file.c_str(), F_OK) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      throw StartError("kafka mock did not act on \"" + what + "\" within 5 s\n" + k.LogTail(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

void KafkaMock::SetBrokerDown(int id) const { Control(*this, "down-" + std::to_string(id)); }
void KafkaMock::SetBrokerUp(int id) const { Control(*this, "up-" + std::to_string(id)); }

}  // namespace zevu::peers
