/*
 * Runs the registry as a child JVM on a free loopback port and talks to it through curl.
 * StartApicurio fills in the handle's host and port during the launch, waits for the REST
 * interface to answer, then attaches the process state to the handle. SharedApicurio keeps one
 * such handle for its callers.
 */
#include "tests/peers/apicurio.h"

#include <signal.h>

#include <mutex>
#include <optional>

#include "tests/peers/internal.h"

namespace zevu::peers {

std::string Apicurio::Url() const { return "http://" + host + ":" + std::to_string(port) + "/apis/ccompat/v7"; }

RunResult Apicurio::Rest(const std::string& method, const std::string& path, const std::string& body) const {
  std::vector<std::string> argv = {"curl", "-sS", "-X", method, "-H", "Content-Type: application/vnd.schemaregistry.v1+json",
                                   "-w", "\n%{http_code}", "--max-time", "120"};
  // The body travels on stdin, byte for byte; without one no data option is added and the request
  // carries none.
  if (!body.empty()) argv.insert(argv.end(), {"--data-binary", "@-"});
  argv.push_back(Url() + path);
  return RunCommand(argv, {.input = body, .timeout = Duration(150000)});
}

Apicurio StartApicurio(const ApicurioOptions& o) {
  const std::string app = internal::JavaPeerHome("apicurio-2.4.2") + "/quarkus-app";
  Apicurio r;
  r.host = "127.0.0.1";
  auto state = internal::StartPeer("apicurio", o.timeout, [&](internal::Launch& l) {
    const std::string dir = l.dir();
    auto ports = internal::FreePorts(1);
    r.port = ports[0];
    l.AddPorts(ports);
    std::vector<std::string> argv = {"java"};
    // JVM options must stand before -jar: java passes what follows the jar's path to the program.
    argv.insert(argv.end(), o.jvm_args.begin(), o.jvm_args.end());
    argv.insert(argv.end(), {"-Dquarkus.http.port=" + std::to_string(r.port), "-Dquarkus.http.host=127.0.0.1",
                             // its own temporary files in its folder, no telemetry
                             "-Djava.io.tmpdir=" + dir, "-Dquarkus.log.level=WARN", "-jar", app + "/quarkus-run.jar"});
    l.Start({.name = "apicurio", .argv = argv, .cwd = dir, .stop_signal = SIGKILL, .grace = Duration(0)});
    l.WaitUntil("200 from GET /apis/ccompat/v7/subjects",
                [&] { return internal::HttpStatus(r.port, "/apis/ccompat/v7/subjects", 200, "", nullptr); });
  });
  internal::Access::Attach(r, std::move(state));
  return r;
}

const Apicurio& SharedApicurio() {
  static std::mutex mu;
  static std::optional<Apicurio> registry;
  static std::optional<StartError> failure;
  std::lock_guard lock(mu);
  if (registry) return *registry;
  // A kept StartError is thrown again at once, so later callers don't wait through another start
  // that fails.
  if (failure) throw *failure;
  try {
    registry.emplace(StartApicurio());
  } catch (const StartError& e) {
    failure.emplace(e);
    throw;
  }
  return *registry;
}

}  // namespace zevu::peers
