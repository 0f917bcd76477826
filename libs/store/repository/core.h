// Brokers, notifications and audit actions of the main store.
//
// A row that is not there is store::kErrNotFound (libs/store/errors.h)
// wrapped in the operation's text.
//
// Each repository holds the main store handle and what its rows need (the
// broker repository: the property codec and the logger); any number of them
// over one handle behave alike, from any thread. Every operation takes the call's
// context first. Errors are the operation's text, ": " and the store's
// error, which stays reachable, unless an operation says otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/NotificationSubType.h"
#include "libs/common/model/gen/NotificationType.h"
#include "libs/store/db.h"
#include "libs/store/model/brokers.h"
#include "libs/store/model/columns.h"

namespace zevu::store::security {
class EncryptedJSONCodec;
}

namespace zevu::store::repository {

using model::Broker;
using model::BrokerType;

class BrokerRepository {
 public:
  // `codec` seals and opens the rows' properties and must outlive the
  // repository; `logger` gets the rows that cannot be read.
  BrokerRepository(DB db, const security::EncryptedJSONCodec& codec, log::Logger logger)
      : db_(std::move(db)), codec_(&codec), logger_(std::move(logger)) {}

  // Ordered by name. A row that cannot be read (its properties cannot be
  // opened) is left out and logged.
  Result<std::vector<Broker>> FindAll(const Context& ctx) const;
  // "broker not found: <id>" when no row has the id.
  Result<Broker> FindByID(const Context& ctx, int64_t id) const;
  // Exact name; "broker not found: <name>" when no row has it.
  Result<Broker> FindByName(const Context& ctx, const std::string& name) const;
  Result<std::vector<Broker>> FindByType(const Context& ctx, const BrokerType& type) const;
  // Brokers both enabled and verified, ordered by name.
  Result<std::vector<Broker>> FindEnabled(const Context& ctx) const;
  // Sets CreatedAt and UpdatedAt to one reading of the clock and ID to the
  // new row.
  Status Create(const Context& ctx, Broker& b) const;
  // Sets UpdatedAt; the creation time is never written. "broker not found:
  // <id>" when no row has the id.
  Status Update(const Context& ctx, Broker& b) const;
  // Writes only the enabled flag (and the update time) of row `id`, so a
  // caller holding an older copy of the row cannot write back the rest of
  // it. "broker not found: <id>" when no row has the id.
  Status SetEnabled(const Context& ctx, int64_t id, bool enabled) const;
  Status Delete(const Context& ctx, int64_t id) const;
  // Writes every row in one transaction, in order: a row with an ID over
  // its stored row (as Update), the others inserted (as Create, which sets
  // their IDs and times). Wholly or not at all: on failure nothing is
  // written and the error names the row that failed.
  Status SaveAll(const Context& ctx, std::vector<Broker>& rows) const;

 private:
  DB db_;
  const security::EncryptedJSONCodec* codec_;
  log::Logger logger_;
};

struct NotificationEntity {
  std::optional<int64_t> ID{};
  int64_t UserID = 0;
  std::string Sender{};
  json::Time SentDate{};
  bool Unread = false;
  api::NotificationType Type{};
  api::NotificationSubType SubType{};
  model::JSONMap MessageArgs{};
};

class NotificationRepository {
 public:
  explicit NotificationRepository(DB db) : db_(std::move(db)) {}

  Result<std::vector<NotificationEntity>> FindAllUserNotifications(const Context& ctx, int64_t user_id) const;
  Result<std::vector<NotificationEntity>> FindUserNotificationById(const Context& ctx, int64_t user_id,
                                                                   int64_t id) const;
  Result<std::optional<NotificationEntity>> FindByID(const Context& ctx, int64_t id) const;
  // Inserts, or replaces the row of the record's ID whole; ID then names
  // the row.
  Status Save(const Context& ctx, NotificationEntity& n) const;
  // A new row of `n` for every user of the store, in one write (its ID and
  // UserID left aside); the rows made, each with its ID and UserID, in the
  // users' login order.
  // `also`, when given, runs in the same write (a change the notices
  // tell of, stored with them).
  Result<std::vector<NotificationEntity>> SaveForEveryUser(const Context& ctx, const NotificationEntity& n,
                                                           const DB::WriteFn& also = {}) const;
  // `fn` as one write of the notices' store.
  Status WriteAlone(const Context& ctx, const DB::WriteFn& fn) const { return db_.Write(ctx, fn); }
  // Saves every record of the list (rows replaced by id, records without
  // one inserted) wholly or not at all, whatever the list's length.
  Status UpdateAll(const Context& ctx, const std::vector<NotificationEntity>& list) const;
  // No error when no row has the id; store errors unwrapped.
  Status Delete(const Context& ctx, int64_t id) const;

 private:
  DB db_;
};

struct ActionEntity {
  int64_t ID = 0;
  int64_t UserID = 0;
  std::string Login{};  // read only: the user's login
  json::Time CreationDate{};
  std::string SubType{};
  std::string Type{};
  model::ActionArgs MessageArgs{};
};

class ActionsRepository {
 public:
  explicit ActionsRepository(DB db) : db_(std::move(db)) {}

  // Actions whose user row exists; no order.
  Result<std::vector<ActionEntity>> FindAllUserActions(const Context& ctx, int64_t user_id) const;
  Result<std::vector<ActionEntity>> FindAll(const Context& ctx) const;
  // The record's ID is not set.
  Status Create(const Context& ctx, const ActionEntity& a) const;

 private:
  DB db_;
};

}  // namespace zevu::store::repository
