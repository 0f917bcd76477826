#include "libs/databases/database/service.h"

#include <cctype>
#include <charconv>

#include "api/gen/databases/types.h"
#include "contracts/driver/catalog.h"
#include "libs/common/base/quote.h"
#include "libs/common/base/text.h"
#include "libs/databases/database/errors.h"
#include "libs/databases/drivers/driver_error.h"
#include "libs/databases/drivers/manager.h"
#include "libs/databases/sqlclient/sqlclient.h"
#include "libs/store/errors.h"

namespace zevu::database {
namespace {

constexpr uint32_t kDefaultPageFetch = 200;
constexpr uint32_t kMaxFetch = 1000;

std::string Trim(std::string_view s) { return TrimSpace(s); }

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool IsSqlite(std::string_view database_type, std::string_view driver_key) {
  std::string t = ToLower(Trim(database_type)), k = ToLower(Trim(driver_key));
  return t == "sqlite" || k == "sqlite" || k == "moderncsqlite";
}

// Every byte but RFC 3986's unreserved ones as %XX.
std::string PercentEncode(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

constexpr std::string_view kSslModes[] = {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};

Status CheckSslMode(std::string_view mode) {
  for (auto m : kSslModes) {
    if (mode == m) return {};
  }
  return FailKind("configuration.sslmode must be one of disable, allow, prefer, require, verify-ca, verify-full",
                  kErrInvalid);
}

Error Invalid(std::string text) { return KindError(std::move(text), kErrInvalid); }
Error ConnectionNotFound() { return KindError("database connection not found", kErrConnectionNotFound); }
Error StoreFailure(Error e) {
  std::string text = e.message();
  return Error(std::move(text), std::move(e)).WithPayload(drivers::HostFailure{&kErrStore});
}

Status CheckBody(const api::DatabaseConnectionDto* body) {
  if (body == nullptr) return Fail(Invalid("body required"));
  const auto& c = body->configuration;
  if (Trim(body->name).empty()) return Fail(Invalid("name is required"));
  if (Trim(body->driverKey).empty()) return Fail(Invalid("driverKey is required"));
  if (Trim(body->databaseAlias).empty()) return Fail(Invalid("databaseAlias is required"));
  // A SQLite connection is a file: its path is all it needs.
  auto driver = driver::catalog::Resolve(body->databaseAlias);
  if (driver && IsSqlite(driver->DatabaseType, driver->Key)) {
    if (Trim(c.database).empty()) return Fail(Invalid("configuration.database is required"));
    return {};
  }
  if (Trim(c.host).empty()) return Fail(Invalid("configuration.host is required"));
  if (c.port <= 0) return Fail(Invalid("configuration.port is required"));
  if (Trim(c.database).empty()) return Fail(Invalid("configuration.database is required"));
  if (Trim(c.username).empty()) return Fail(Invalid("configuration.username is required"));
  if (!c.password || c.password->empty()) return Fail(Invalid("configuration.password is required"));
  if (c.sslmode && !Trim(*c.sslmode).empty()) ZEVU_RETURN_IF_ERROR(CheckSslMode(ToLower(Trim(*c.sslmode))));
  return {};
}

Result<driver::catalog::Driver> ResolveDriver(const api::DatabaseConnectionDto& body) {
  std::string alias = Trim(body.databaseAlias), key = Trim(body.driverKey);
  auto d = driver::catalog::Resolve(alias);
  if (!d) return Fail(Invalid("unsupported databaseAlias: " + alias));
  if (d->Key != ToLower(key)) {
    return Fail(Invalid("databaseAlias " + Quote(alias) + " does not match driverKey " + Quote(key)));
  }
  return *d;
}

store::model::StringMap BuildProperties(const store::model::StringMap& base, const api::DatabaseConnectionDto& body) {
  store::model::StringMap p = base;
  const auto& c = body.configuration;
  p["host"] = Trim(c.host);
  p["port"] = std::to_string(c.port);
  p["database"] = Trim(c.database);
  p["databaseAlias"] = Trim(body.databaseAlias);
  p["username"] = Trim(c.username);
  p["password"] = c.password.value_or("");
  if (c.sslmode) p["sslmode"] = ToLower(Trim(*c.sslmode));
  if (c.sslrootcert) p["sslrootcert"] = Trim(*c.sslrootcert);
  return p;
}

std::string Prop(const store::model::StringMap& p, const char* key) {
  auto it = p.find(key);
  return it == p.end() ? std::string() : it->second;
}

std::string AliasOf(const ConnectionEntity& e) {
  std::string a = Trim(e.Properties.Get("databaseAlias"));
  return a.empty() ? Trim(e.DriverKey) : a;
}

api::DatabaseConnectionInfoDto Info(const ConnectionEntity& e) {
  api::DatabaseConnectionInfoDto d;
  d.id = e.ID;
  d.name = e.Name;
  d.databaseType = e.DatabaseType;
  d.driverKey = e.DriverKey;
  d.databaseAlias = AliasOf(e);
  return d;
}

const store::model::StringMap& MapOf(const store::model::EncryptedProperties& p) {
  static const store::model::StringMap kEmpty;
  return p.map ? *p.map : kEmpty;
}

}  // namespace

Result<std::string> DSNFromProperties(std::string_view database_type, std::string_view driver_key,
                                      const store::model::StringMap& properties) {
  std::string type = ToLower(Trim(database_type)), key = ToLower(Trim(driver_key));
  if (IsSqlite(type, key)) {
    std::string path = Trim(Prop(properties, "database"));
    if (path.empty()) return FailKind("database connection configuration is incomplete", kErrUnavailable);
    return path;
  }
  std::string scheme;
  if (type == "postgres" || type == "postgresql" || key == "postgres" || key == "postgresql") {
    scheme = "postgres";
  } else if (type == "mysql" || key == "mysql") {
    scheme = "mysql";
  } else {
    return FailKind("database connection configuration is not supported for driver: " + std::string(driver_key),
                    kErrUnavailable);
  }
  std::string host = Trim(Prop(properties, "host")), port = Trim(Prop(properties, "port")),
              database = Trim(Prop(properties, "database")), user = Trim(Prop(properties, "username")),
              password = Prop(properties, "password");
  if (host.empty() || port.empty() || database.empty() || user.empty()) {
    return FailKind("database connection configuration is incomplete", kErrUnavailable);
  }
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string dsn = scheme + "://" + PercentEncode(user) + ":" + PercentEncode(password) + "@" + host + ":" + port +
                    "/" + PercentEncode(database);
  if (scheme == "postgres") {
    // The user's TLS choice; libpq's own default when none was made.
    std::string mode = ToLower(Trim(Prop(properties, "sslmode")));
    if (mode.empty()) mode = "prefer";
    ZEVU_RETURN_IF_ERROR(CheckSslMode(mode));
    dsn += "?sslmode=" + mode;
    if (std::string root = Trim(Prop(properties, "sslrootcert")); !root.empty()) {
      dsn += "&sslrootcert=" + PercentEncode(root);
    }
  }
  return dsn;
}

bool IsQuerySQL(std::string_view sql) { return sqlclient::IsQuerySQL(sql); }

uint32_t FetchSize(std::optional<int32_t> requested) {
  if (!requested || *requested <= 0) return kDefaultPageFetch;
  return std::min(static_cast<uint32_t>(*requested), kMaxFetch);
}

Service::Service(ConnectionsRepository repo, std::shared_ptr<DriverConnector> connector, log::Logger log)
    : repo_(std::move(repo)), connector_(std::move(connector)), log_(std::move(log)) {}

Result<api::DatabaseConnectionListResponseDto> Service::List(const Context& ctx) const {
  auto rows = repo_.List(ctx);
  if (!rows) return Fail(StoreFailure(rows.error()));
  api::DatabaseConnectionListResponseDto out;
  out.connections.emplace();
  out.connections->reserve(rows->size());
  for (const auto& e : *rows) out.connections->push_back(Info(e));
  return out;
}

api::DatabaseDriverListResponseDto Service::ListDrivers(const Context&) const {
  api::DatabaseDriverListResponseDto out;
  out.drivers.emplace();
  for (const auto& d : driver::catalog::All()) {
    api::DatabaseDriverDto dto;
    dto.aliases = d.Aliases;
    dto.databaseType = d.DatabaseType;
    dto.driverKey = d.Key;
    dto.driverName = d.DriverName;
    out.drivers->push_back(std::move(dto));
  }
  return out;
}

namespace {

Result<ConnectionEntity> Stored(const Context& ctx, const ConnectionsRepository& repo, const std::string& id) {
  auto row = repo.GetByID(ctx, id);
  if (!row) return Fail(StoreFailure(row.error()));
  if (!*row) return Fail(ConnectionNotFound());
  return std::move(**row);
}

}  // namespace

Result<api::DatabaseConnectionDetailsDto> Service::Get(const Context& ctx, std::string_view id_in) const {
  std::string id = Trim(id_in);
  if (id.empty()) return Fail(Invalid("connection id is required"));
  ZEVU_ASSIGN_OR_RETURN(ConnectionEntity e, Stored(ctx, repo_, id));
  api::DatabaseConnectionDetailsDto d;
  d.id = e.ID;
  d.name = e.Name;
  d.databaseType = e.DatabaseType;
  d.driverKey = e.DriverKey;
  d.databaseAlias = AliasOf(e);
  d.configuration.database = Trim(e.Properties.Get("database"));
  d.configuration.host = Trim(e.Properties.Get("host"));
  d.configuration.username = Trim(e.Properties.Get("username"));
  std::string port = Trim(e.Properties.Get("port"));
  int64_t n = 0;
  if (std::from_chars(port.data(), port.data() + port.size(), n).ptr != port.data() + port.size()) n = 0;
  d.configuration.port = n;
  if (std::string m = e.Properties.Get("sslmode"); !m.empty()) d.configuration.sslmode = m;
  if (std::string r = e.Properties.Get("sslrootcert"); !r.empty()) d.configuration.sslrootcert = r;
  return d;
}

Result<api::DatabaseConnectionInfoDto> Service::Create(const Context& ctx, const api::DatabaseConnectionDto* body) {
  ZEVU_RETURN_IF_ERROR(CheckBody(body));
  if (!connector_) return FailKind("driver connector is not configured", kErrUnavailable);
  ConnectionEntity e;
  e.ID = drivers::NewUUID();
  ZEVU_ASSIGN_OR_RETURN(auto driver, ResolveDriver(*body));
  e.Name = Trim(body->name);
  e.DatabaseType = driver.DatabaseType;
  e.DriverKey = driver.Key;
  e.Properties.map = BuildProperties({}, *body);
  ZEVU_ASSIGN_OR_RETURN(std::string dsn, DSNFromProperties(e.DatabaseType, e.DriverKey, *e.Properties.map));
  ZEVU_RETURN_IF_ERROR(connector_->Connect(ctx, e.DriverKey, dsn, e.ID));
  if (auto st = repo_.Insert(ctx, e); !st) {
    if (auto d = connector_->Disconnect(Context::Background(), e.ID); !d) {
      log_.Debug("disconnect database driver after failed insert",
                 {log::F("connection_id", e.ID), log::Err(d.error())});
    }
    if (ConnectionsRepository::IsUniqueNameError(st.error())) {
      return FailKind("database connection name in use", kErrNameInUse);
    }
    return Fail(StoreFailure(st.error()));
  }
  return Info(e);
}

Result<api::DatabaseConnectionInfoDto> Service::Update(const Context& ctx, std::string_view id_in,
                                                       const api::DatabaseConnectionDto* body) {
  std::string id = Trim(id_in);
  if (id.empty()) return Fail(Invalid("connection id is required"));
  ZEVU_RETURN_IF_ERROR(CheckBody(body));
  if (!connector_) return FailKind("driver connector is not configured", kErrUnavailable);
  ZEVU_ASSIGN_OR_RETURN(ConnectionEntity stored, Stored(ctx, repo_, id));
  ZEVU_ASSIGN_OR_RETURN(auto driver, ResolveDriver(*body));
  store::model::EncryptedProperties props;
  props.map = BuildProperties(MapOf(stored.Properties), *body);
  ZEVU_ASSIGN_OR_RETURN(std::string old_dsn,
                        DSNFromProperties(stored.DatabaseType, stored.DriverKey, MapOf(stored.Properties)));
  ZEVU_ASSIGN_OR_RETURN(std::string new_dsn, DSNFromProperties(driver.DatabaseType, driver.Key, *props.map));
  bool changed = driver.Key != stored.DriverKey || driver.DatabaseType != stored.DatabaseType || new_dsn != old_dsn;
  if (changed) {
    if (auto d = connector_->Disconnect(ctx, id); !d) {
      log_.Debug("disconnect old database driver session", {log::F("connection_id", id), log::Err(d.error())});
    }
    ZEVU_RETURN_IF_ERROR(connector_->Connect(ctx, driver.Key, new_dsn, id));
  }
  if (auto st = repo_.Update(ctx, id, Trim(body->name), driver.DatabaseType, driver.Key, props); !st) {
    if (changed) {
      if (auto d = connector_->Disconnect(Context::Background(), id); !d) {
        log_.Debug("disconnect database driver after failed update",
                   {log::F("connection_id", id), log::Err(d.error())});
      }
    }
    if (st.error().Is(store::kErrNotFound)) return Fail(ConnectionNotFound());
    if (ConnectionsRepository::IsUniqueNameError(st.error())) {
      return FailKind("database connection name in use", kErrNameInUse);
    }
    return Fail(StoreFailure(st.error()));
  }
  ZEVU_ASSIGN_OR_RETURN(ConnectionEntity now, Stored(ctx, repo_, id));
  return Info(now);
}

Status Service::Delete(const Context& ctx, std::string_view id_in) {
  std::string id = Trim(id_in);
  if (id.empty()) return Fail(Invalid("connection id is required"));
  ZEVU_RETURN_IF_ERROR(Stored(ctx, repo_, id));
  if (auto st = repo_.Delete(ctx, id); !st) {
    if (st.error().Is(store::kErrNotFound)) return Fail(ConnectionNotFound());
    return Fail(StoreFailure(st.error()));
  }
  std::lock_guard<std::mutex> lock(result_sets_mu_);
  for (const auto& [rs, conn] : result_set_refs_) {
    if (conn == id) {
      deleted_with_results_.insert(id);
      break;
    }
  }
  return {};
}

Result<QueryConnection> Service::LoadConnection(const Context& ctx, const ConnectionsRepository& repo,
                                                const DriverConnector* connector, std::string_view id_in) {
  std::string id = Trim(id_in);
  if (id.empty()) return Fail(Invalid("connection id is required"));
  if (connector == nullptr) return FailKind("driver connector is not configured", kErrUnavailable);
  ZEVU_ASSIGN_OR_RETURN(ConnectionEntity e, Stored(ctx, repo, id));
  ZEVU_ASSIGN_OR_RETURN(std::string dsn, DSNFromProperties(e.DatabaseType, e.DriverKey, MapOf(e.Properties)));
  return QueryConnection{e.ID, e.DriverKey, e.DatabaseType, std::move(dsn)};
}

Result<api::DatabaseSqlExecuteResponseDto> Service::ExecuteSQL(const Context& ctx,
                                                               const api::DatabaseSqlExecuteRequestDto* body) {
  if (body == nullptr) return Fail(Invalid("body required"));
  if (Trim(body->connectionId).empty()) return Fail(Invalid("connection id is required"));
  std::string sql = Trim(body->sql);
  if (sql.empty()) return Fail(Invalid("sql is required"));
  ZEVU_ASSIGN_OR_RETURN(QueryConnection c, LoadConnection(ctx, repo_, connector_.get(), body->connectionId));
  api::DatabaseSqlExecuteResponseDto out;
  if (IsQuerySQL(sql)) {
    ZEVU_ASSIGN_OR_RETURN(QueryResult r,
                          connector_->QueryBatch(ctx, c.driverKey, c.dsn, c.id, sql, FetchSize(body->fetchSize)));
    out.columns = std::move(r.Columns);
    out.hasMore = r.HasMore;
    out.rowCount = r.RowCount;
    out.rows = json::EncodedValue(std::move(r.Rows));
    if (r.HasMore) {
      {
        std::lock_guard<std::mutex> lock(result_sets_mu_);
        result_set_refs_[r.ResultSetID] = c.id;
      }
      out.resultSetId = r.ResultSetID;
    }
    return out;
  }
  ZEVU_ASSIGN_OR_RETURN(int64_t n, connector_->Exec(ctx, c.driverKey, c.dsn, c.id, sql));
  out.rowsAffected = n;
  out.columns.emplace();
  out.rows = json::EncodedValue("[]");
  out.rowCount = 0;
  return out;
}

Status Service::CheckResultSet(const std::string& result_set_id, const std::string& connection_id) {
  std::lock_guard<std::mutex> lock(result_sets_mu_);
  auto it = result_set_refs_.find(result_set_id);
  if (it == result_set_refs_.end()) return FailKind("database result set not found", kErrResultSetNotFound);
  if (it->second != connection_id) {
    return FailKind("database result set does not belong to connection", kErrResultSetForeign);
  }
  if (deleted_with_results_.contains(connection_id)) return Fail(ConnectionNotFound());
  return {};
}

void Service::Forget(const std::string& result_set_id) {
  std::lock_guard<std::mutex> lock(result_sets_mu_);
  auto it = result_set_refs_.find(result_set_id);
  if (it == result_set_refs_.end()) return;
  const std::string conn = std::move(it->second);
  result_set_refs_.erase(it);
  if (!deleted_with_results_.contains(conn)) return;
  for (const auto& [rs, c] : result_set_refs_) {
    if (c == conn) return;
  }
  deleted_with_results_.erase(conn);
}

namespace {

bool DriverForgotResultSet(const Error& e) {
  const drivers::DriverError* d = drivers::FindDriverError(e);
  return d != nullptr && Upper(Trim(d->Code)) == "RESULT_SET_NOT_FOUND";
}

}  // namespace

Result<api::DatabaseSqlFetchResponseDto> Service::FetchSQL(const Context& ctx,
                                                           const api::DatabaseSqlFetchRequestDto* body) {
  if (body == nullptr) return Fail(Invalid("body required"));
  std::string conn_id = Trim(body->connectionId), rs = Trim(body->resultSetId);
  if (conn_id.empty()) return Fail(Invalid("connection id is required"));
  if (rs.empty()) return Fail(Invalid("result set id is required"));
  ZEVU_RETURN_IF_ERROR(CheckResultSet(rs, conn_id));
  if (connector_ == nullptr) return FailKind("driver connector is not configured", kErrUnavailable);
  const QueryConnection c{.id = conn_id};
  auto r = connector_->FetchBatch(ctx, c.id, rs, FetchSize(body->fetchSize));
  if (!r) {
    if (DriverForgotResultSet(r.error())) Forget(rs);
    return Fail(r.error());
  }
  if (!r->HasMore) {
    if (auto st = connector_->CloseResultSet(Context::Background(), c.id, rs); !st) {
      log_.Debug("close exhausted database result set",
                 {log::F("connection_id", c.id), log::F("result_set_id", rs), log::Err(st.error())});
    }
    Forget(rs);
  }
  api::DatabaseSqlFetchResponseDto out;
  out.hasMore = r->HasMore;
  out.rowCount = r->RowCount;
  out.rows = json::EncodedValue(std::move(r->Rows));
  return out;
}

Status Service::CloseSQL(const Context& ctx, const api::DatabaseSqlCloseRequestDto* body) {
  if (body == nullptr) return Fail(Invalid("body required"));
  std::string conn_id = Trim(body->connectionId), rs = Trim(body->resultSetId);
  if (conn_id.empty()) return Fail(Invalid("connection id is required"));
  if (rs.empty()) return Fail(Invalid("result set id is required"));
  ZEVU_RETURN_IF_ERROR(CheckResultSet(rs, conn_id));
  if (connector_ == nullptr) return FailKind("driver connector is not configured", kErrUnavailable);
  const QueryConnection c{.id = conn_id};
  if (auto st = connector_->CloseResultSet(ctx, c.id, rs); !st) {
    if (DriverForgotResultSet(st.error())) Forget(rs);
    return st;
  }
  Forget(rs);
  return {};
}

}  // namespace zevu::database
