// The service wiring: the one place where the backend's object graph is
// made, in a fixed order, over the open and migrated main store. `Run`
// builds every repository, service and handler, registers the broker
// families, starts the background tasks, opens the workflow store, serves
// the interface, "/health" and the live channel on server.host (127.0.0.1
// unless configured wider) at server.port, then waits for `ctx` to end and
// stops in order:
//
//   1. "shutting down server..."; the statistics scheduler is told to stop;
//   2. the HTTP server stops accepting and drains for up to 30 s; requests
//      still running then have their context cancelled and are waited for;
//   3. every background task is cancelled and joined;
//   4. every broker family closes its cached clients;
//   5. "server stopped"; the workflow store closes (the launcher then closes
//      the main store and flushes the log).
//
// Every start-up call and every background task carries `ctx` extended with
// the default user's call context (login "zevu-user").
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/store/db.h"

namespace zevu::config {
class Store;
}
namespace zevu::http {
class Server;
}
namespace zevu::log {
class Logger;
}

namespace zevu::core {
struct Wiring;
}

namespace zevu::workflow::engine {
struct Executors;
}

namespace zevu::compose {

// Additions to the wiring, for tests of the program's frame: extra routes,
// broker families and a background task placed where the real ones go.
struct Extensions {
  // Called with the server after the generated routes and "/health".
  std::function<void(http::Server&)> routes;
  // Registration functions of further broker families, called after the
  // seven with the same Wiring.
  std::vector<std::function<Status(core::Wiring&)>> families;
  // Called with the scenario engine's step executors once they are made
  // (before the engine starts), for tests that call a step as the engine
  // does.
  std::function<void(const workflow::engine::Executors&)> scenario_steps;
  // Started with the background tasks (after the statistics scheduler).
  std::function<void(const Context&)> task;
  // Called once the server listens, with its port.
  std::function<void(uint16_t port)> listening;
  // Bound of the start-up re-verification of the brokers (0: the default).
  std::chrono::milliseconds verify_limit{0};
  // Limit of the server's drain at shut-down (0: 30 s).
  std::chrono::seconds drain_limit{0};
};

// What the program's entry hands the wiring: the logger, the settings and
// the open, migrated main store. Each must outlive Run; the wiring passes
// them on to every service through its constructor.
struct Inputs {
  const log::Logger& logger;
  const config::Store& config;
  const store::DB& main_store;
  // The listening socket the program bound for server.host and server.port
  // before it opened the store (http::Listen); it stays the program's. -1:
  // the server binds them itself.
  int listen_fd = -1;
  // The workflow store (config's "workflow.db") being prepared since the
  // program began it (PrepareWorkflowStoreAlongside); taken by Run. Null or
  // not valid: Run prepares it itself.
  std::future<Result<store::DB>>* workflow_store = nullptr;
};

// Opens the workflow store at `path`, tunes it and brings its tables up to
// date on a thread of its own (nothing of it reads the main store), so that
// the program prepares it while it opens and migrates the main store.
std::future<Result<store::DB>> PrepareWorkflowStoreAlongside(const std::string& path, const log::Logger& logger);

// Returns after an orderly stop, or the first fatal start-up error (the
// program then ends with status 1).
Status Run(const Context& ctx, const Inputs& in, std::string_view version, std::string_view release_time,
           const Extensions& ext = {});

}  // namespace zevu::compose
