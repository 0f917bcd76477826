// Helpers of the driver host tests: a drivers folder of their own, the built
// driver programs, and a log sink that keeps what it gets.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libs/common/log/log.h"

namespace zevu::drivers::testing {

struct Record {
  log::Level level;
  std::string message;
  std::map<std::string, std::string> fields;  // key -> JSON text
};

class CaptureSink : public log::Sink {
 public:
  bool Enabled(log::Level) const override { return true; }
  void Write(log::Level level, std::string_view msg, const std::vector<log::Field>& fields,
             const std::source_location&) override {
    Record r{level, std::string(msg), {}};
    for (const auto& f : fields) r.fields[f.key] = f.json;
    std::lock_guard<std::mutex> lock(mu_);
    records_.push_back(std::move(r));
  }
  void Flush() override {}
  std::vector<Record> records() const {
    std::lock_guard<std::mutex> lock(mu_);
    return records_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Record> records_;
};

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "zevu-drivers-test-XXXXXX").string();
    path_ = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Copies `program` to dir/name with mode 0755; returns the copy's path.
inline std::string Install(const std::string& program, const std::filesystem::path& dir, const std::string& name) {
  std::filesystem::create_directories(dir);
  auto to = dir / name;
  std::filesystem::copy_file(program, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(to, std::filesystem::perms(0755));
  return to.string();
}

}  // namespace zevu::drivers::testing
