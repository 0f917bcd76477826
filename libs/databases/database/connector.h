// DriverConnector: what the connections and metadata services need of the
// driver plug-ins, and ManagerConnector, its implementation over the driver
// manager. A stored connection's plug-in connection is opened lazily under
// the connection's id: the first statement after a restart of the backend,
// or after its driver process ended, starts the driver and connects again.
//
// Thread-safe; every call is bounded by its Context only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/common/json/writer.h"

namespace zevu::driver::v1 {
class Value;
}

namespace zevu::drivers {
class Manager;
}

namespace zevu::database {

struct QueryResult {
  std::string ResultSetID;
  std::vector<std::string> Columns;
  // The rows as the JSON text of a list of rows, each a list of its values
  // as ValueJson has them; RowCount of them.
  std::string Rows;
  int32_t RowCount = 0;
  bool HasMore = false;
};

// Column name -> the value as text (a null as empty text).
using QueryRow = std::map<std::string, std::string>;

class DriverConnector {
 public:
  virtual ~DriverConnector() = default;
  virtual Status Connect(const Context& ctx, std::string_view driver_key, std::string_view dsn,
                         std::string_view connection_id) = 0;
  virtual Status Disconnect(const Context& ctx, std::string_view connection_id) = 0;
  virtual Result<std::vector<QueryRow>> QueryRows(const Context& ctx, std::string_view driver_key, std::string_view dsn,
                                                  std::string_view connection_id, std::string_view sql) = 0;
  // Every row of the result, read page by page.
  virtual Result<std::vector<QueryRow>> QueryRowsArgs(const Context& ctx, std::string_view driver_key,
                                                      std::string_view dsn, std::string_view connection_id,
                                                      std::string_view sql, const std::vector<std::string>& args) = 0;
  // The first page; a result set id when more rows remain.
  virtual Result<QueryResult> QueryBatch(const Context& ctx, std::string_view driver_key, std::string_view dsn,
                                         std::string_view connection_id, std::string_view sql, uint32_t fetch_size) = 0;
  virtual Result<QueryResult> FetchBatch(const Context& ctx, std::string_view connection_id,
                                         std::string_view result_set_id, uint32_t fetch_size) = 0;
  virtual Status CloseResultSet(const Context& ctx, std::string_view connection_id, std::string_view result_set_id) = 0;
  virtual Result<int64_t> Exec(const Context& ctx, std::string_view driver_key, std::string_view dsn,
                               std::string_view connection_id, std::string_view sql) = 0;
};

class ManagerConnector final : public DriverConnector {
 public:
  // Without a manager every call answers "driver manager is not configured".
  explicit ManagerConnector(std::shared_ptr<drivers::Manager> manager) : manager_(std::move(manager)) {}

  Status Connect(const Context& ctx, std::string_view driver_key, std::string_view dsn,
                 std::string_view connection_id) override;
  Status Disconnect(const Context& ctx, std::string_view connection_id) override;
  Result<std::vector<QueryRow>> QueryRows(const Context& ctx, std::string_view driver_key, std::string_view dsn,
                                          std::string_view connection_id, std::string_view sql) override;
  Result<std::vector<QueryRow>> QueryRowsArgs(const Context& ctx, std::string_view driver_key, std::string_view dsn,
                                              std::string_view connection_id, std::string_view sql,
                                              const std::vector<std::string>& args) override;
  Result<QueryResult> QueryBatch(const Context& ctx, std::string_view driver_key, std::string_view dsn,
                                 std::string_view connection_id, std::string_view sql, uint32_t fetch_size) override;
  Result<QueryResult> FetchBatch(const Context& ctx, std::string_view connection_id, std::string_view result_set_id,
                                 uint32_t fetch_size) override;
  Status CloseResultSet(const Context& ctx, std::string_view connection_id, std::string_view result_set_id) override;
  Result<int64_t> Exec(const Context& ctx, std::string_view driver_key, std::string_view dsn,
                       std::string_view connection_id, std::string_view sql) override;

 private:
  std::shared_ptr<drivers::Manager> manager_;
};

// A contract value as text (metadata rows) and as a JSON value (pages of
// the interface). A non-finite double is written as its text ("NaN",
// "+Inf", "-Inf"), which JSON cannot hold as a number; an integer beyond
// 2^53 in either direction as its decimal text, which a JSON number cannot
// hold exactly.
std::string ValueText(const driver::v1::Value* v);
json::Any ValueJson(const driver::v1::Value* v);
// The rows (each a list of its values as ValueJson has them) and has_more
// of a FetchRowsResponse in its wire form: the rows written to `rows`
// (within a list the caller has begun), `count` of them; fails when the
// bytes are no such message.
Status RowsFromWire(std::string_view wire, json::Writer& rows, int32_t& count, bool& has_more);
// The shortest text that reads back as `d`, in exponent form ("1e+06",
// "1.5e-07") when the decimal exponent is below -4 or at least 6.
std::string DoubleText(double d);

}  // namespace zevu::database
