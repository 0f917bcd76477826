/*
 * Reads and writes the broker, notification and audit action rows of the main store. Broker
 * statements are put together at run time, because the names of their time columns are resolved
 * from the database first; the other tables use constant SQL text. On a write, values are sealed
 * or serialized before the statement runs, and new ids reach the caller's records after the store
 * reports success. On a read, the select's column order and the scanner's indexes have to agree,
 * since columns are taken by position. Writes of several rows share one statement or one
 * transaction, so they are stored together or not at all.
 */
#include "libs/store/repository/core.h"

#include <algorithm>

#include "libs/common/log/log.h"
#include "libs/store/errors.h"
#include "libs/store/migrate/utils.h"
#include "libs/store/model/broker_rows.h"
#include "libs/store/repository/support.h"

namespace zevu::store::repository {
namespace {

using internal::ReadTime;
using internal::TimeArg;
using internal::ValueArg;

// --- brokers ---

struct TimeColumns {
  // Column names, not values: they are spliced into the SQL text, because a placeholder can bind
  // only a value.
  std::string created, updated;
};

// Looked up on every call and not kept in the repository. The broker operations that name a time
// column call it before they build their statement; Delete names none and goes without.
Result<TimeColumns> ResolveBrokerTimes(const DB& db) {
  ZEVU_ASSIGN_OR_RETURN(auto cols, migrate::ResolveAuditPhysicalTimestampColumns(&db, "brokers"));
  return TimeColumns{cols.first, cols.second};
}

// "SELECT <brokerSelectColumns> FROM brokers " or the resolution's error
// wrapped in `op`.
Result<std::string> BrokerSelect(const DB& db, std::string_view op) {
  auto cols = ResolveBrokerTimes(db);
  if (!cols) return Fail(Wrap(op, cols.error()));
  // The text ends in a space, so a caller can append "WHERE id = ?" or "ORDER BY name" as it
  // stands.
  return "SELECT id, name, type, properties, enabled, verified, last_error, warnings, " +
         migrate::AuditTimestampSelectListForPhysical(cols->created, cols->updated) + " FROM brokers ";
}

// `where` is whatever follows the table name, so it may be an ORDER BY alone. It goes into the SQL
// as raw text: values belong in `args`, one for each placeholder, as in "WHERE type = ? ORDER BY
// name" with the type as its single argument.
Result<std::vector<Broker>> FindBrokers(const DB& db, const security::EncryptedJSONCodec& codec,
                                        const log::Logger& logger, const Context& ctx, std::string_view op,
                                        std::string_view where, std::vector<Arg> args) {
  // BrokerSelect has put `op` in front of its error already; wrapping it here would repeat the
  // text.
  ZEVU_ASSIGN_OR_RETURN(std::string sql, BrokerSelect(db, op));
  auto rows = db.Query(ctx, sql + std::string(where), std::move(args));
  if (!rows) return Fail(Wrap(op, rows.error()));
  return model::ScanBrokers(*rows, codec, logger);
}

// Has three outcomes: an error, an empty optional when no row matches, or the broker. The
// not-found error is left to the caller, which knows whether it searched by id or by name. There
// is no logger here because a row that cannot be read is returned as an error, while the list
// queries leave such a row out.
Result<std::optional<Broker>> FindBroker(const DB& db, const security::EncryptedJSONCodec& codec, const Context& ctx,
                                         std::string_view op, std::string_view where, std::vector<Arg> args) {
  ZEVU_ASSIGN_OR_RETURN(std::string sql, BrokerSelect(db, op));
  auto row = db.QueryRow(ctx, sql + std::string(where), std::move(args));
  if (!row) return Fail(Wrap(op, row.error()));
  // The Result tells whether the query ran, the optional inside it whether a row came back.
  if (!row->has_value()) return std::optional<Broker>();
  Broker b;
  if (auto st = model::ScanBroker(**row, codec, b); !st) return Fail(Wrap(op, st.error()));
  return std::optional<Broker>(std::move(b));
}

// Shared by the operations that address a broker by id, so they answer alike: id 42 gives "broker
// not found: 42", and callers can test the error for kErrNotFound.
Error BrokerNotFound(int64_t id) { return NotFound("broker not found: " + std::to_string(id)); }

}  // namespace

Result<std::vector<Broker>> BrokerRepository::FindAll(const Context& ctx) const {
  return FindBrokers(db_, *codec_, logger_, ctx, "failed to find all brokers", "ORDER BY name", {});
}

Result<Broker> BrokerRepository::FindByID(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto b, FindBroker(db_, *codec_, ctx, "failed to find broker by id", "WHERE id = ?", {id}));
  // Returned without the operation's text in front, so the message is exactly the one the header
  // promises.
  if (!b) return Fail(BrokerNotFound(id));
  return std::move(*b);
}

Result<Broker> BrokerRepository::FindByName(const Context& ctx, const std::string& name) const {
  ZEVU_ASSIGN_OR_RETURN(auto b,
                        FindBroker(db_, *codec_, ctx, "failed to find broker by name", "WHERE name = ?", {name}));
  if (!b) return Fail(NotFound("broker not found: " + name));
  return std::move(*b);
}

Result<std::vector<Broker>> BrokerRepository::FindByType(const Context& ctx, const BrokerType& type) const {
  return FindBrokers(db_, *codec_, logger_, ctx, "failed to find brokers by type", "WHERE type = ? ORDER BY name",
                     {type});
}

Result<std::vector<Broker>> BrokerRepository::FindEnabled(const Context& ctx) const {
  // Both flags are required: a broker that is enabled but not yet verified is left out, and so is
  // a verified one that is switched off.
  return FindBrokers(db_, *codec_, logger_, ctx, "failed to find enabled brokers",
                     "WHERE enabled AND verified ORDER BY name", {});
}

// Whatever can fail without the INSERT comes before it, and `b` takes its times and id after the
// INSERT succeeded. A failed call therefore leaves those three fields as they were.
Status BrokerRepository::Create(const Context& ctx, Broker& b) const {
  constexpr std::string_view kOp = "failed to create broker";
  auto cols = ResolveBrokerTimes(db_);
  if (!cols) return Fail(Wrap(kOp, cols.error()));
  auto properties = b.Properties.Value(*codec_);
  if (!properties) return Fail(Wrap(kOp, properties.error()));
  auto warnings = b.Warnings.Value();
  if (!warnings) return Fail(Wrap(kOp, warnings.error()));
  // One reading is bound to both time columns and copied to both fields, so a new broker has equal
  // creation and update times. Two readings could differ.
  const json::Time now = internal::Now();
  // The id is not among the columns, so an ID already set in `b` plays no part and is replaced by
  // that of the new row.
  auto res = db_.Exec(ctx,
                      "INSERT INTO brokers (name, type, properties, enabled, verified, last_error, warnings, " +
                          cols->created + ", " + cols->updated + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      {b.Name, b.Type, ValueArg(*properties), b.Enabled, b.Verified, b.LastError, ValueArg(*warnings),
                       TimeArg(now), TimeArg(now)});
  if (!res) return Fail(Wrap(kOp, res.error()));
  b.CreatedAt = now;
  b.UpdatedAt = now;
  b.ID = res->last_insert_id;
  return {};
}

Status BrokerRepository::Update(const Context& ctx, Broker& b) const {
  constexpr std::string_view kOp = "failed to update broker";
  auto cols = ResolveBrokerTimes(db_);
  if (!cols) return Fail(Wrap(kOp, cols.error()));
  auto properties = b.Properties.Value(*codec_);
  if (!properties) return Fail(Wrap(kOp, properties.error()));
  auto warnings = b.Warnings.Value();
  if (!warnings) return Fail(Wrap(kOp, warnings.error()));
  // Set before the statement because the arguments read it from `b`. The record keeps this new
  // time even when the call then returns an error.
  b.UpdatedAt = internal::Now();
  auto res = db_.Exec(ctx,
                      "UPDATE brokers SET name = ?, type = ?, properties = ?, enabled = ?, verified = ?, "
                      "last_error = ?, warnings = ?, " +
                          cols->updated + " = ? WHERE id = ?",
                      {b.Name, b.Type, ValueArg(*properties), b.Enabled, b.Verified, b.LastError, ValueArg(*warnings),
                       TimeArg(b.UpdatedAt), b.ID});
  if (!res) return Fail(Wrap(kOp, res.error()));
  // An UPDATE that matches no row is no error in SQL, so the count is what reveals a missing id.
  // SQLite counts a matched row even if its values stay the same, so saving an unchanged broker
  // does not end here.
  if (res->rows_affected == 0) return Fail(BrokerNotFound(b.ID));
  return {};
}

// Neither reads the row nor uses the codec, so it also works on a broker whose properties cannot
// be opened.
Status BrokerRepository::SetEnabled(const Context& ctx, int64_t id, bool enabled) const {
  constexpr std::string_view kOp = "failed to set broker enabled";
  auto cols = ResolveBrokerTimes(db_);
  if (!cols) return Fail(Wrap(kOp, cols.error()));
  auto res = db_.Exec(ctx, "UPDATE brokers SET enabled = ?, " + cols->updated + " = ? WHERE id = ?",
                      {enabled, TimeArg(internal::Now()), id});
  if (!res) return Fail(Wrap(kOp, res.error()));
  if (res->rows_affected == 0) return Fail(BrokerNotFound(id));
  return {};
}

Status BrokerRepository::Delete(const Context& ctx, int64_t id) const {
  auto res = db_.Exec(ctx, "DELETE FROM brokers WHERE id = ?", {id});
  if (!res) return Fail(Wrap("failed to delete broker", res.error()));
  // Deleting the same id twice fails the second time, unlike NotificationRepository::Delete.
  if (res->rows_affected == 0) return Fail(BrokerNotFound(id));
  return {};
}

// Works in three stages: seal all the values, write all the rows, then copy ids and times back
// into `rows`. With IDs {0, 7, 0} it inserts, updates row 7 and inserts again; `ids` might then
// hold {12, 7, 13}, in the order of `rows`.
Status BrokerRepository::SaveAll(const Context& ctx, std::vector<Broker>& rows) const {
  constexpr std::string_view kOp = "failed to save brokers";
  if (rows.empty()) return {};
  // Everything that reads the store or may fail without it comes before the
  // transaction holds the connection.
  auto cols = ResolveBrokerTimes(db_);
  if (!cols) return Fail(Wrap(kOp, cols.error()));
  // Holds the converted values of one broker; sealed[i] belongs to rows[i], so the loop below must
  // add exactly one entry per row.
  struct Sealed {
    Value properties, warnings;
  };
  std::vector<Sealed> sealed;
  sealed.reserve(rows.size());
  for (const Broker& b : rows) {
    auto properties = b.Properties.Value(*codec_);
    // The broker's name goes between the operation and the cause, because in a batch the operation
    // alone does not tell which row failed.
    if (!properties) return Fail(Wrap(kOp, Wrap("broker " + b.Name, properties.error())));
    auto warnings = b.Warnings.Value();
    if (!warnings) return Fail(Wrap(kOp, Wrap("broker " + b.Name, warnings.error())));
    sealed.push_back({std::move(*properties), std::move(*warnings)});
  }
  const std::string insert = "INSERT INTO brokers (name, type, properties, enabled, verified, last_error, warnings, " +
                             cols->created + ", " + cols->updated + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
  const std::string update =
      "UPDATE brokers SET name = ?, type = ?, properties = ?, enabled = ?, verified = ?, last_error = ?, "
      "warnings = ?, " +
      cols->updated + " = ? WHERE id = ?";
  // Read once for the whole batch, so all its rows carry the same update time.
  const json::Time now = internal::Now();
  std::vector<int64_t> ids;
  ids.reserve(rows.size());
  Status st = internal::InTx(db_, ctx, [&](Tx& tx) -> Status {
    for (size_t i = 0; i < rows.size(); ++i) {
      const Broker& b = rows[i];
      const Sealed& v = sealed[i];
      // An ID of 0 marks a broker that is not stored yet.
      if (b.ID != 0) {
        auto res = tx.Exec(ctx, update,
                           {b.Name, b.Type, ValueArg(v.properties), b.Enabled, b.Verified, b.LastError,
                            ValueArg(v.warnings), TimeArg(now), b.ID});
        if (!res) return Fail(Wrap("failed to update broker " + b.Name, res.error()));
        // A missing row fails the whole batch, including rows already written in this transaction.
        // It is not turned into an insert.
        if (res->rows_affected == 0) return Fail(Wrap("failed to update broker " + b.Name, BrokerNotFound(b.ID)));
        ids.push_back(b.ID);
      } else {
        auto res = tx.Exec(ctx, insert,
                           {b.Name, b.Type, ValueArg(v.properties), b.Enabled, b.Verified, b.LastError,
                            ValueArg(v.warnings), TimeArg(now), TimeArg(now)});
        if (!res) return Fail(Wrap("failed to create broker " + b.Name, res.error()));
        ids.push_back(res->last_insert_id);
      }
    }
    return {};
  });
  if (!st) return Fail(Wrap(kOp, st.error()));
  // `rows` stays untouched until the transaction has succeeded; otherwise a failed batch would
  // leave records with ids of rows that do not exist.
  for (size_t i = 0; i < rows.size(); ++i) {
    Broker& b = rows[i];
    // Has to come before the ID is assigned, since the 0 is what tells a new row from an updated
    // one. An updated row keeps the CreatedAt it came with.
    if (b.ID == 0) b.CreatedAt = now;
    b.ID = ids[i];
    b.UpdatedAt = now;
  }
  return {};
}

// --- notifications ---

namespace {

// ScanNotification reads these columns by index, 0 for id up to 7 for message_args; a column added
// or moved here must be changed there too.
constexpr std::string_view kNotificationColumns =
    "SELECT id, user_id, sender, sent_date, unread, type, sub_type, message_args FROM notifications ";
// On an id that exists, SQLite removes the old row and inserts the new one whole, so no old column
// value survives. The text stops after VALUES so that one or more groups can be appended.
constexpr std::string_view kNotificationInsert =
    "INSERT OR REPLACE INTO notifications (id, user_id, sender, sent_date, unread, type, sub_type, message_args) "
    "VALUES ";
constexpr std::string_view kNotificationGroup = "(?, ?, ?, ?, ?, ?, ?, ?)";
// Must equal the placeholders in the group above and the values AppendNotification adds. UpdateAll
// derives the size of its parts from it.
constexpr size_t kNotificationValues = 8;

Result<NotificationEntity> ScanNotification(const Row& row) {
  NotificationEntity n;
  n.ID = row.Int(0);
  n.UserID = row.Int(1);
  n.Sender = row.Text(2);
  ZEVU_ASSIGN_OR_RETURN(n.SentDate, ReadTime(row, 3));
  n.Unread = row.Bool(4);
  n.Type = row.Text(5);
  n.SubType = row.Text(6);
  ZEVU_RETURN_IF_ERROR(n.MessageArgs.Scan(row.at(7)));
  return n;
}

// Takes the query's Result as it is, so a failed query and a failed row get the same `op` text.
// One unreadable row fails the whole list.
Result<std::vector<NotificationEntity>> ScanNotifications(std::string_view op, Result<Rows> rows) {
  if (!rows) return Fail(Wrap(op, rows.error()));
  std::vector<NotificationEntity> out;
  for (const Row& row : *rows) {
    auto n = ScanNotification(row);
    if (!n) return Fail(Wrap(op, n.error()));
    out.push_back(std::move(*n));
  }
  return out;
}

// The eight values of one record, in column order.
Status AppendNotification(std::vector<Arg>& args, const NotificationEntity& n) {
  // Converted first, so a failure leaves `args` without a half-added record. The id and the user
  // must stay the first two values, because SaveForEveryUser cuts them off.
  ZEVU_ASSIGN_OR_RETURN(Value message_args, n.MessageArgs.Value());
  args.emplace_back(n.ID);
  args.emplace_back(n.UserID);
  args.emplace_back(n.Sender);
  args.push_back(TimeArg(n.SentDate));
  args.emplace_back(n.Unread);
  args.emplace_back(n.Type.str());
  args.emplace_back(n.SubType.str());
  args.push_back(ValueArg(message_args));
  return {};
}

}  // namespace

Result<std::vector<NotificationEntity>> NotificationRepository::FindAllUserNotifications(const Context& ctx,
                                                                                         int64_t user_id) const {
  return ScanNotifications("failed to find user notifications",
                           db_.Query(ctx, std::string(kNotificationColumns) + "WHERE user_id = ?", {user_id}));
}

Result<std::vector<NotificationEntity>> NotificationRepository::FindUserNotificationById(const Context& ctx,
                                                                                         int64_t user_id,
                                                                                         int64_t id) const {
  // The id has to belong to the given user. Another user's notification gives an empty list, not
  // an error.
  return ScanNotifications(
      "failed to find user notifications by id",
      db_.Query(ctx, std::string(kNotificationColumns) + "WHERE id = ? AND user_id = ?", {id, user_id}));
}

Result<std::optional<NotificationEntity>> NotificationRepository::FindByID(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto list,
                        ScanNotifications("failed to find notification",
                                          db_.Query(ctx, std::string(kNotificationColumns) + "WHERE id = ?", {id})));
  // A missing row is an empty optional here, not an error as in BrokerRepository::FindByID.
  if (list.empty()) return std::nullopt;
  return std::move(list.front());
}

Status NotificationRepository::Save(const Context& ctx, NotificationEntity& n) const {
  constexpr std::string_view kOp = "failed to insert notification";
  std::vector<Arg> args;
  if (auto st = AppendNotification(args, n); !st) return Fail(Wrap(kOp, st.error()));
  // Shares its commit with the other writes made meanwhile (a run's status
  // notices come from many runs at once).
  const std::string sql = std::string(kNotificationInsert) + std::string(kNotificationGroup);
  // The callback fills this local, and `n` gets its ID after Write has reported success, so a
  // failed write leaves the record as it was.
  std::int64_t id = 0;
  Status res = db_.Write(ctx, [&](Tx& tx) -> Status {
    // `args` is not moved away, so the callback would bind the same values if it were run again.
    ZEVU_ASSIGN_OR_RETURN(ExecResult w, tx.Exec(ctx, sql, args));
    id = w.last_insert_id;
    return {};
  });
  if (!res) return Fail(Wrap(kOp, res.error()));
  n.ID = id;
  return {};
}

// A single INSERT ... SELECT makes one row per user, so the list of users is not loaded first.
// With users ann and bob it stores two rows that differ in id and user_id. With no users it stores
// none, yet `also` still runs.
Result<std::vector<NotificationEntity>> NotificationRepository::SaveForEveryUser(const Context& ctx,
                                                                                const NotificationEntity& n,
                                                                                const DB::WriteFn& also) const {
  constexpr std::string_view kOp = "failed to insert notification";
  std::vector<Arg> args;
  if (auto st = AppendNotification(args, n); !st) return Fail(Wrap(kOp, st.error()));
  // Leaves six values, from the sender to the message arguments, for the six placeholders of the
  // SELECT.
  args.erase(args.begin(), args.begin() + 2);  // the id and the user come from the users
  std::vector<std::pair<int64_t, int64_t>> made;  // user, id
  Status res = db_.Write(ctx, [&](Tx& tx) -> Status {
    // Starts from nothing on each run of the callback; pairs left from an earlier run would be
    // returned as rows that were not stored.
    made.clear();
    ZEVU_ASSIGN_OR_RETURN(Rows rows, tx.Query(ctx,
                                              "INSERT INTO notifications (user_id, sender, sent_date, unread, type, "
                                              "sub_type, message_args) SELECT id, ?, ?, ?, ?, ?, ? FROM users "
                                              "ORDER BY login RETURNING user_id, id",
                                              args));
    for (const Row& r : rows) made.emplace_back(r.Int(0), r.Int(1));
    // Runs after the notices are inserted, and its error fails the callback, so the notices are
    // not kept without the change they tell of.
    if (also) ZEVU_RETURN_IF_ERROR(also(tx));
    return {};
  });
  if (!res) return Fail(Wrap(kOp, res.error()));
  // SQLite promises no order for the rows of RETURNING, so the order of `made` is not relied on
  // and the result is sorted by id at the end.
  std::vector<NotificationEntity> out;
  out.reserve(made.size());
  for (const auto& [user, id] : made) {
    NotificationEntity e = n;
    e.UserID = user;
    e.ID = id;
    out.push_back(std::move(e));
  }
  // Ids grow in insertion order, which is the users' login order.
  std::sort(out.begin(), out.end(), [](const NotificationEntity& a, const NotificationEntity& b) { return *a.ID < *b.ID; });
  return out;
}

Status NotificationRepository::UpdateAll(const Context& ctx, const std::vector<NotificationEntity>& list) const {
  constexpr std::string_view kOp = "failed to update notifications";
  if (list.empty()) return {};
  // One statement per part of the list that stays within the values a
  // statement may bind, all parts in one transaction: the list is written
  // wholly or not at all, whatever its length.
  auto write_part = [&](auto& exec, size_t b, size_t e) -> Status {
    // Writes the records from `b` up to but not including `e`. `exec` is the DB when the list is
    // one part and the open transaction when there are several.
    std::string sql(kNotificationInsert);
    std::vector<Arg> args;
    args.reserve((e - b) * kNotificationValues);
    for (size_t i = b; i < e; ++i) {
      // Compared with `b`, not 0, because each part is a statement of its own: a part that starts
      // at record 100 must not open with a comma.
      if (i > b) sql += ",";
      sql += kNotificationGroup;
      if (auto st = AppendNotification(args, list[i]); !st) return Fail(Wrap(kOp, st.error()));
    }
    auto res = exec.Exec(ctx, sql, std::move(args));
    if (!res) return Fail(Wrap(kOp, res.error()));
    return {};
  };
  // The division rounds down, so a part stays within the limit. If 800 values were allowed, a part
  // would hold 100 records, and 250 records would need three parts.
  const auto parts = internal::Chunks(list.size(), internal::kMaxBoundValues / kNotificationValues);
  // A single statement is atomic by itself, so it needs no transaction around it.
  if (parts.size() == 1) return write_part(db_, 0, list.size());
  return internal::InTx(db_, ctx, [&](Tx& tx) -> Status {
    for (auto [b, e] : parts) ZEVU_RETURN_IF_ERROR(write_part(tx, b, e));
    return {};
  });
}

Status NotificationRepository::Delete(const Context& ctx, int64_t id) const {
  // The number of deleted rows is not looked at, which is why an unknown id counts as success.
  auto res = db_.Exec(ctx, "DELETE FROM notifications WHERE id = ?", {id});
  if (!res) return Fail(res.error());
  return {};
}

// --- audit actions ---

namespace {

// The inner join supplies the login and drops actions whose user no longer exists. The text has no
// space at its end, as FindAll runs it alone, so an added clause must begin with one.
constexpr std::string_view kActionSelect =
    "SELECT a.id, a.user_id, u.login, a.creation_date, a.sub_type, a.type, a.message_args FROM actions a "
    "JOIN users u ON u.id = a.user_id";

Result<std::vector<ActionEntity>> ScanActions(std::string_view op, Result<Rows> rows) {
  if (!rows) return Fail(Wrap(op, rows.error()));
  std::vector<ActionEntity> out;
  for (const Row& row : *rows) {
    ActionEntity a;
    a.ID = row.Int(0);
    a.UserID = row.Int(1);
    a.Login = row.Text(2);
    auto t = ReadTime(row, 3);
    if (!t) return Fail(Wrap(op, t.error()));
    a.CreationDate = *t;
    // The select lists sub_type before type, the reverse of the notification columns. Both are
    // text, so swapped indexes would go unnoticed by the compiler.
    a.SubType = row.Text(4);
    a.Type = row.Text(5);
    if (auto st = a.MessageArgs.Scan(row.at(6)); !st) return Fail(Wrap(op, st.error()));
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace

Result<std::vector<ActionEntity>> ActionsRepository::FindAllUserActions(const Context& ctx, int64_t user_id) const {
  return ScanActions("get user actions",
                     db_.Query(ctx, std::string(kActionSelect) + " WHERE a.user_id = ?", {user_id}));
}

Result<std::vector<ActionEntity>> ActionsRepository::FindAll(const Context& ctx) const {
  return ScanActions("get all actions", db_.Query(ctx, kActionSelect));
}

// The creation date comes from the caller, not from the clock as for brokers. Login is not stored,
// since reads take it from the users table.
Status ActionsRepository::Create(const Context& ctx, const ActionEntity& a) const {
  constexpr std::string_view kOp = "create action";
  auto args = a.MessageArgs.Value();
  if (!args) return Fail(Wrap(kOp, args.error()));
  auto res =
      db_.Exec(ctx, "INSERT INTO actions(user_id, creation_date, sub_type, type, message_args) VALUES(?, ?, ?, ?, ?)",
               {a.UserID, TimeArg(a.CreationDate), a.SubType, a.Type, ValueArg(*args)});
  if (!res) return Fail(Wrap(kOp, res.error()));
  return {};
}

}  // namespace zevu::store::repository
