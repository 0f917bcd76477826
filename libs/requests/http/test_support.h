// Helpers shared by the tests of the HTTP requests: records from JSON, a
// log sink that keeps its lines, and a parameter service over a fresh
// store.
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/json/codec.h"
#include "libs/common/log/log.h"
#include "libs/requests/params/service.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"

namespace zevu::http_run::testing {

template <class T>
T FromJson(std::string_view text) {
  T out;
  if (auto st = json::Decode(text, out); !st) throw std::runtime_error("bad test JSON: " + st.error().message());
  return out;
}

// Every entry as "LEVEL msg {k=v …}" (values as JSON).
class LogLines final : public log::Sink {
 public:
  bool Enabled(log::Level) const override { return true; }
  void Write(log::Level level, std::string_view msg, const std::vector<log::Field>& fields,
             const std::source_location&) override {
    std::string line = std::string(log::LevelName(level)) + " " + std::string(msg);
    for (const auto& f : fields) line += " " + f.key + "=" + f.json;
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(std::move(line));
  }
  void Flush() override {}
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  std::string all() const {
    std::string out;
    for (const auto& l : lines()) out += l + "\n";
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

struct FixedCaller : core::params::CurrentUser {
  Result<int64_t> CurrentUserID(const Context&) const override { return 7; }
};

// A migrated in-memory store and the parameter service over it.
struct ParamsStore {
  ParamsStore() : db(*store::DB::Open("sqlite", ":memory:")) {
    if (auto st = store::migrate::Run(&db, log::Logger()); !st) throw std::runtime_error(st.error().message());
    params = std::make_shared<params::Service>(store::repository::UserParametersRepository(db),
                                               std::make_shared<FixedCaller>(), log::Logger());
  }
  store::DB db;
  std::shared_ptr<params::Service> params;
};

}  // namespace zevu::http_run::testing
