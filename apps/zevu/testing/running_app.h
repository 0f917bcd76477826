// The whole backend, wired as the program wires it, over a fresh store in a
// folder of its own and listening on a loopback port: for tests that talk to
// it over HTTP or the live channel.
//
//   test::RunningApp app("zevu-redis");
//   ASSERT_TRUE(app.Start({.settings = {{"redis.clientCacheEnabled", "true"}},
//                          .brokers = {row}}));
//   ... requests to app.port() ...
//   EXPECT_TRUE(app.Stop());
//   auto rows = app.Brokers();  // read back after the stop
//
// The destructor stops the backend if it still runs (without checking how
// it ended: call Stop for that), closes the store and removes the folder.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apps/zevu/compose/compose.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/config/config.h"
#include "libs/common/log/log.h"
#include "libs/store/db.h"
#include "libs/store/model/broker.h"

namespace zevu::store::security {
class EncryptedJSONCodec;
}

namespace zevu::test {

struct AppOptions {
  // Settings beyond the server address, the stores and the resources
  // folder (which they may override), in order.
  std::vector<std::pair<std::string, std::string>> settings;
  // Rows written to the store before the start; their IDs are in seeded().
  std::vector<store::model::Broker> brokers;
  // Additions to the wiring; a `listening` given is called as well.
  compose::Extensions ext;
  std::string version = "1";
  std::string release_time = "t";
  // How long the start may take.
  std::chrono::seconds start_limit{60};
};

class RunningApp {
 public:
  // Makes the folder <temp>/<prefix>-<pid>-<n> with its db/ subfolder;
  // `logger` is the backend's.
  explicit RunningApp(const std::string& prefix = "zevu-app", log::Logger logger = log::Logger());
  ~RunningApp();
  RunningApp(const RunningApp&) = delete;
  RunningApp& operator=(const RunningApp&) = delete;

  // Opens, configures and migrates the main store, for a test that writes
  // rows of its own before the start. Start opens it when this was not
  // called.
  Status Open();
  // Prepares the properties' sealing and writes the brokers (when there
  // are any: the backend prepares the sealing itself), then runs the
  // backend on a thread and waits until it listens. An error says which
  // step failed, or how the run ended when it ended before listening.
  Status Start(AppOptions options = {});
  // Cancels the run, waits for it and returns how it ended; later calls
  // return the same.
  Status Stop();

  uint16_t port() const { return port_; }
  const std::filesystem::path& dir() const { return dir_; }
  const std::string& main_path() const { return main_path_; }
  // The main store (open from Start until the destructor).
  store::DB& db() { return db_; }
  const log::Logger& logger() const { return logger_; }
  config::Store& config() { return cfg_; }
  // The seed rows as written (with their IDs).
  const std::vector<store::model::Broker>& seeded() const { return seeded_; }
  // ID of the seed row named `name` (0 when none is).
  int64_t id(const std::string& name) const;

  // A codec as the program prepares it at start-up, for reading rows back.
  Result<std::shared_ptr<const store::security::EncryptedJSONCodec>> Codec() const;
  // Every broker row, read with a fresh codec.
  Result<std::vector<store::model::Broker>> Brokers() const;

 private:
  std::filesystem::path dir_;
  std::string main_path_;
  log::Logger logger_;
  store::DB db_;
  config::Store cfg_;
  std::vector<store::model::Broker> seeded_;
  compose::Extensions ext_;
  Context ctx_ = Context::Background().WithCancel();
  std::thread run_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool finished_ = false;
  bool stopped_ = false;
  Status result_;
  uint16_t port_ = 0;
};

}  // namespace zevu::test
