/*
 * Stores database connections in the SQLite table database_connections, passing their properties
 * through the shared encrypting codec on the way in and out. Insert and Update encode the
 * properties before running SQL, while GetByID and List decode rows through one common reader.
 * Failures are returned with the name of the operation added.
 */
#include "libs/databases/database/repository.h"

#include <chrono>

#include "libs/store/errors.h"
#include "libs/store/security/sealing.h"

namespace zevu::database {
namespace {

// The extended code is the base constraint code 19 plus 8 * 256. A primary key clash has its own
// extended code and does not match.
constexpr int kSqliteConstraintUnique = 2067;  // SQLITE_CONSTRAINT_UNIQUE

// Read takes columns by position, so a change in this order has to be made there too.
constexpr const char* kColumns = "id, name, database_type, driver_key, properties, created_at, updated_at";

// Wraps an already converted value so that it can stand in an argument list beside plain strings.
store::Arg ValueArg(store::Value v) {
  store::Arg a(nullptr);
  a.value = std::move(v);
  return a;
}

store::model::TimePoint Now() {
  // The clock's own tick differs between platforms; the cast fixes it to nanoseconds.
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

// The first field that cannot be decoded ends the read, so no partly filled entity is returned.
Result<ConnectionEntity> Read(const store::Row& row, const store::security::EncryptedJSONCodec& codec) {
  ConnectionEntity e;
  e.ID = row.Text(0);
  e.Name = row.Text(1);
  e.DatabaseType = row.Text(2);
  e.DriverKey = row.Text(3);
  ZEVU_RETURN_IF_ERROR(e.Properties.Scan(row.at(4), codec));
  ZEVU_RETURN_IF_ERROR(e.CreatedAt.Scan(row.at(5)));
  ZEVU_RETURN_IF_ERROR(e.UpdatedAt.Scan(row.at(6)));
  return e;
}

}  // namespace

// Overwrites both timestamps in the caller's entity with one instant, even if the insert then
// fails. The ID is stored as given.
Status ConnectionsRepository::Insert(const Context& ctx, ConnectionEntity& entity) const {
  entity.CreatedAt = store::model::FlexTime(Now());
  entity.UpdatedAt = entity.CreatedAt;
  auto props = entity.Properties.Value(*codec_);
  if (!props) return Fail(Wrap("insert database_connections", props.error()));
  auto r = db_.Exec(ctx,
                    "INSERT INTO database_connections (id, name, database_type, driver_key, properties, created_at, "
                    "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                    {entity.ID, entity.Name, entity.DatabaseType, entity.DriverKey, ValueArg(std::move(*props)),
                     ValueArg(entity.CreatedAt.ToValue()), ValueArg(entity.UpdatedAt.ToValue())});
  if (!r) return Fail(Wrap("insert database_connections", r.error()));
  return {};
}

// Replaces the full set of properties and leaves created_at alone.
Status ConnectionsRepository::Update(const Context& ctx, const std::string& id, const std::string& name,
                                     const std::string& database_type, const std::string& driver_key,
                                     const store::model::EncryptedProperties& properties) const {
  auto props = properties.Value(*codec_);
  if (!props) return Fail(Wrap("update database_connections", props.error()));
  auto r = db_.Exec(ctx,
                    "UPDATE database_connections SET name = ?, database_type = ?, driver_key = ?, properties = ?, "
                    "updated_at = ? WHERE id = ?",
                    {name, database_type, driver_key, ValueArg(std::move(*props)),
                     ValueArg(store::model::FlexTime(Now()).ToValue()), id});
  if (!r) return Fail(Wrap("update database_connections", r.error()));
  // SQLite counts matched rows, so saving identical values still counts as 1; 0 means the id does
  // not exist.
  if (r->rows_affected == 0) return Fail(store::NotFound("database connection not found"));
  return {};
}

Status ConnectionsRepository::Delete(const Context& ctx, const std::string& id) const {
  auto r = db_.Exec(ctx, "DELETE FROM database_connections WHERE id = ?", {id});
  if (!r) return Fail(Wrap("delete database_connections", r.error()));
  if (r->rows_affected == 0) return Fail(store::NotFound("database connection not found"));
  return {};
}

Result<std::optional<ConnectionEntity>> ConnectionsRepository::GetByID(const Context& ctx,
                                                                       const std::string& id) const {
  auto row = db_.QueryRow(ctx, std::string("SELECT ") + kColumns + " FROM database_connections WHERE id = ?", {id});
  if (!row) return Fail(Wrap("get database_connections", row.error()));
  // A missing row is an empty optional here, not the NotFound error that Update and Delete give.
  if (!*row) return std::optional<ConnectionEntity>();
  auto e = Read(**row, *codec_);
  if (!e) return Fail(Wrap("get database_connections", e.error()));
  return std::optional<ConnectionEntity>(std::move(*e));
}

Result<std::vector<ConnectionEntity>> ConnectionsRepository::List(const Context& ctx) const {
  // Names sort without regard to ASCII case; equal names put the newest first.
  auto rows = db_.Query(
      ctx, std::string("SELECT ") + kColumns + " FROM database_connections ORDER BY LOWER(name), created_at DESC");
  if (!rows) return Fail(Wrap("list database_connections", rows.error()));
  std::vector<ConnectionEntity> out;
  out.reserve(rows->size());
  for (const store::Row& row : *rows) {
    auto e = Read(row, *codec_);
    // One row that cannot be decoded fails the whole list.
    if (!e) return Fail(Wrap("list database_connections", e.error()));
    out.push_back(std::move(*e));
  }
  return out;
}

// Looks at the extended code alone, not at the column; an error without an SQLite code gives
// false.
bool ConnectionsRepository::IsUniqueNameError(const Error& err) {
  const store::SqliteCode* code = err.Find<store::SqliteCode>();
  return code != nullptr && code->extended == kSqliteConstraintUnique;
}

}  // namespace zevu::database
