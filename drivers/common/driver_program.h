// What the driver programs share: the DriverService over a database of
// one kind, served through the plug-in host. A program gives its identity
// and a Database; the runtime keeps the connections (by the backend's
// connection id) and the open result sets, each a cursor the rows of a page
// are read from when the page is asked for, and answers every failure as a
// DriverError in the answer.
//
// A program's DriverInfo reports the version and file name of its own
// file (postgres-v1.0.0 reports "v1.0.0" and "postgres-v1.0.0"), so a
// copy installed under another version still describes itself truly.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zevu/driver/v1/driver.pb.h"

namespace zevu::driverkit {

namespace pb = ::zevu::driver::v1;

// Codes the backend recognises.
inline constexpr const char* kConnectionError = "CONNECTION_ERROR";
inline constexpr const char* kConnectionNotFound = "CONNECTION_NOT_FOUND";
inline constexpr const char* kValidationError = "VALIDATION_ERROR";
inline constexpr const char* kResultSetNotFound = "RESULT_SET_NOT_FOUND";
// A statement the database refused.
inline constexpr const char* kQueryError = "QUERY_ERROR";
// A row too large for one answer.
inline constexpr const char* kResultTooLarge = "RESULT_TOO_LARGE";

struct Failure {
  std::string code;
  std::string message;
};
template <class T>
using Outcome = std::expected<T, Failure>;

using Rows = google::protobuf::RepeatedPtrField<pb::Row>;

// The rows of one statement, read as they are asked for: nothing is held
// but what the database's client library buffers for the row at hand.
// The runtime calls it under its connection's lock; destroying it gives up
// what remains of the result.
class Cursor {
 public:
  virtual ~Cursor() = default;
  virtual const std::vector<pb::Column>& Columns() const = 0;
  // Appends up to `n` rows to `out`; true when more rows remain.
  virtual Outcome<bool> Next(uint32_t n, Rows* out) = 0;
};

// One open database connection; the runtime calls it from one thread at a
// time (cursors included).
class Connection {
 public:
  virtual ~Connection() = default;
  virtual Outcome<std::unique_ptr<Cursor>> Query(const std::string& sql, const std::vector<pb::Value>& args) = 0;
  virtual Outcome<int64_t> Exec(const std::string& sql, const std::vector<pb::Value>& args) = 0;
  virtual Outcome<void> Ping() = 0;
};

class Database {
 public:
  virtual ~Database() = default;
  virtual Outcome<std::unique_ptr<Connection>> Open(const std::string& dsn) = 0;
};

struct Identity {
  std::string database_type;
  std::string driver_name;
  std::string driver_module;
  std::vector<std::string> aliases;
  std::map<std::string, bool> features;
};

// The text of an argument for a database that takes text parameters;
// nothing for NULL.
std::optional<std::string> ArgText(const pb::Value& v);

// Serves the driver until the backend lets it go; returns main's status.
int RunDriver(const Identity& identity, std::unique_ptr<Database> database);

}  // namespace zevu::driverkit
