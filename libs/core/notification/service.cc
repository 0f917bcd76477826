/*
 * Stores notifications, publishes them, and lets a caller list, mark and delete their own. A send
 * builds a record from a fixed table of sub-types, saves it, and only then publishes it, so that
 * the event can carry the stored id. Scenario and broker changes are stored for every user in one
 * write and are also published as status events of their own. Reads begin with the user found from
 * the context, and operations by id first check that the row belongs to that user. The user
 * service and the publisher are set after construction and guarded by a mutex.
 */
#include "libs/core/notification/service.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "libs/common/hub/publisher.h"

namespace zevu::core::notification {
namespace {

namespace repository = store::repository;

// The order of the keys is a contract with the senders, because Compose pairs values with keys by
// position: for this list {"main", "bob"} becomes clusterName=main and login=bob. Reordering a
// list puts values under the wrong keys, and changing its length makes sends with the old number
// of values fail.
constexpr std::string_view kClusterLogin[] = {"clusterName", "login"};
constexpr std::string_view kBrokerStatus[] = {"brokerName", "brokerType", "status"};
constexpr std::string_view kBrokerNameType[] = {"brokerName", "brokerType"};
constexpr std::string_view kMessageShared[] = {"login", "link", "comment"};
constexpr std::string_view kTopicCluster[] = {"topicName", "clusterName"};
constexpr std::string_view kTemplateShared[] = {"login", "templateName", "topicName", "clusterName", "comment"};
constexpr std::string_view kTemplatesShared[] = {"login", "templateNames"};
constexpr std::string_view kCollection[] = {"login", "collectionName", "comment"};
constexpr std::string_view kScenarioShared[] = {"login", "scenario", "comment"};
constexpr std::string_view kScenarioErrors[] = {"scenarioName", "errors"};
constexpr std::string_view kScenarioName[] = {"scenarioName"};
constexpr std::string_view kScenarioReasons[] = {"scenarioName", "reasons"};
constexpr std::string_view kCredentials[] = {"login", "credentialName", "comment"};
constexpr std::string_view kHttpRequest[] = {"login", "requestName", "comment"};
constexpr std::string_view kEtcdKey[] = {"brokerName", "keyName"};
constexpr std::string_view kMessagesSent[] = {"brokerName", "iterations", "path"};
constexpr std::string_view kMessagesFailed[] = {"brokerName", "error", "path"};

// Each row gives a sub-type, its type and its argument keys. An empty type makes Compose log a
// warning and store OTHER. Rows may share a key list, as the two ETCD ones do.
constexpr SubTypeInfo kTable[] = {
    {"NEW_BROKER_CREATED", "BROKERS", kClusterLogin},
    {"BROKER_STATUS_CHANGED", "BROKERS", kBrokerStatus},
    {"BROKER_AUTO_DISABLED", "BROKERS", kBrokerNameType},
    {"MESSAGE_SHARED", "MESSAGES", kMessageShared},
    {"TOPIC_ANALYSIS_FINISHED", "TOPICS", kTopicCluster},
    {"TEMPLATE_SHARED", "TEMPLATES", kTemplateShared},
    {"TEMPLATES_SHARED", "TEMPLATES", kTemplatesShared},
    {"COLLECTION_SHARED", "REST", kCollection},
    {"COLLECTION_SEND", "", kCollection},
    {"SCENARIO_SHARED", "SCENARIOS", kScenarioShared},
    {"SCENARIO_FAILED", "SCENARIOS", kScenarioErrors},
    {"SCENARIO_TIMEOUT", "SCENARIOS", kScenarioName},
    {"SCENARIO_CLEANED", "SCENARIOS", kScenarioReasons},
    {"SCENARIO_STARTED", "SCENARIOS", kScenarioName},
    {"SCENARIO_DONE", "SCENARIOS", kScenarioName},
    {"SCENARIO_CANCELED", "SCENARIOS", kScenarioName},
    {"CREDENTIALS_SHARED", "CREDENTIALS", kCredentials},
    {"HTTP_REQUEST_SHARED", "", kHttpRequest},
    {"ETCD_KEY_UPDATED", "KEYS", kEtcdKey},
    {"ETCD_KEY_DELETED", "KEYS", kEtcdKey},
    {"MESSAGES_SENT", "MESSAGES", kMessagesSent},
    {"MESSAGES_FAILED", "MESSAGES", kMessagesFailed},
};

// The pointer refers to the static table and stays valid. Null means an unknown sub-type, which
// Compose still accepts if it comes without values.
const SubTypeInfo* FindSubType(std::string_view sub_type) {
  for (const auto& e : kTable) {
    if (e.sub_type == sub_type) return &e;
  }
  return nullptr;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for negative values other than EOF, and a plain
  // char may be negative for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Sent dates compare by instant.
bool Before(const json::Time& a, const json::Time& b) {
  // Nanoseconds count only when the seconds are equal: 10 s 5 ns is before 10 s 7 ns, and 9 s 900
  // ns is before both.
  return a.seconds != b.seconds ? a.seconds < b.seconds : a.nanos < b.nanos;
}

// The conditions must all hold, and one that is unset or empty lets the record through.
bool Keep(const repository::NotificationEntity& n, const Filter& f) {
  if (f.search && !f.search->empty()) {
    std::string needle = Lower(*f.search);
    bool hit = Lower(n.Sender).find(needle) != std::string::npos;
    // The argument values are looked at only if the sender did not match; an absent map has
    // nothing to search.
    if (!hit && n.MessageArgs.map) {
      for (const auto& [k, v] : *n.MessageArgs.map) {
        if (Lower(v).find(needle) != std::string::npos) {
          hit = true;
          break;
        }
      }
    }
    if (!hit) return false;
  }
  if (f.unread_only && !n.Unread) return false;
  if (!f.types.empty() && std::find(f.types.begin(), f.types.end(), n.Type.str()) == f.types.end()) return false;
  // Both bounds are inclusive, since a record sent exactly at the bound is neither before nor
  // after it.
  if (f.from_date && Before(n.SentDate, *f.from_date)) return false;
  if (f.to_date && Before(*f.to_date, n.SentDate)) return false;
  return true;
}

// A missing id becomes 0 and a missing argument map an empty one, so both fields are set in the
// answer.
api::NotificationDto ToDto(const repository::NotificationEntity& n) {
  return api::NotificationDto{.id = n.ID.value_or(0),
                              .messageArgs = n.MessageArgs.map.value_or(store::model::StringMap{}),
                              .sender = n.Sender,
                              .sentDate = n.SentDate,
                              .subType = n.SubType,
                              .type = n.Type,
                              .unread = n.Unread};
}

// Decides by the text alone, in any case: "context deadline exceeded" and "Timeout while reading"
// match, "step 2 failed" does not.
bool IsScenarioTimeoutErr(std::string_view message) {
  std::string m = Lower(message);
  return m.find("deadline exceeded") != std::string::npos || m.find("timeout") != std::string::npos;
}

}  // namespace

// The span views static storage, so callers may keep it.
std::span<const SubTypeInfo> SubTypeTable() { return kTable; }

Service::Service(repository::NotificationRepository repo, log::Logger logger)
    : repo_(std::move(repo)), logger_(std::move(logger)) {}

void Service::SetUserService(std::shared_ptr<const user::Service> users) {
  std::lock_guard<std::mutex> g(mu_);
  users_ = std::move(users);
}

// The service does not own the publisher. It must stay alive until it has been replaced or set to
// null here and no send that already fetched the pointer is still running.
void Service::SetPublisher(hub::Publisher* publisher) {
  std::lock_guard<std::mutex> g(mu_);
  publisher_ = publisher;
}

// Returns a copy of the shared pointer, so the user service stays alive for the caller even if
// another one is set meanwhile.
std::shared_ptr<const user::Service> Service::Users() const {
  std::lock_guard<std::mutex> g(mu_);
  return users_;
}

// The lock covers reading the pointer, not its later use.
hub::Publisher* Service::Publisher() const {
  std::lock_guard<std::mutex> g(mu_);
  return publisher_;
}

namespace {

// The record of a notice of `sub_type` with `values` under its keys, unread,
// for no user yet; `args` gets its arguments.
Result<repository::NotificationEntity> Compose(const log::Logger& logger, const std::optional<std::string>& sender,
                                               std::string_view sub_type, const std::vector<std::string>& values,
                                               store::model::StringMap& args) {
  const SubTypeInfo* info = FindSubType(sub_type);
  // An unknown sub-type counts as having no keys, so it passes with no values and is refused with
  // any.
  size_t nkeys = info ? info->keys.size() : 0;
  // Checked before args is filled and before any caller saves, so a refused send leaves no trace
  // in the store.
  if (nkeys != values.size()) return Fail(kErrArgsMismatch);
  for (size_t i = 0; i < nkeys; ++i) args[std::string(info->keys[i])] = values[i];

  std::string type;
  if (info != nullptr && !info->type.empty()) {
    type = info->type;
  } else {
    logger.Warn("Unable correctly to define NotificationType for given Notification Sub Type " +
                std::string(sub_type) + ". OTHER will be used.");
    type = api::NotificationType::kOther;
  }

  repository::NotificationEntity n;
  // Only an absent sender gets the default; an empty string that was given is kept.
  n.Sender = sender.value_or(std::string(kDefaultSender));
  n.SentDate = json::Time::Now();
  n.Type = api::NotificationType(type);
  n.SubType = api::NotificationSubType(std::string(sub_type));
  // Copied, not moved, because the caller still needs args for the push.
  n.MessageArgs.map = args;
  // Stored unread even when a live subscriber gets it at once: the push only
  // tells the interface to read the unread list again (it shows nothing of
  // its own), so the user has not seen it until they open it.
  n.Unread = true;
  return n;
}

// Must follow the save: a record without an id would be published with id 0. With no publisher
// set, the record is stored and nothing more happens.
void Push(hub::Publisher* publisher, const repository::NotificationEntity& n, const store::model::StringMap& args) {
  if (publisher == nullptr) return;
  publisher->PublishNotification(n.UserID, hub::NotificationEvent{.messageArgs = args,
                                                                  .notificationId = n.ID.value_or(0),
                                                                  .notificationSubType = n.SubType.str(),
                                                                  .notificationType = n.Type.str(),
                                                                  .sender = n.Sender});
}

}  // namespace

Status Service::SendNotification(const Context& ctx, const std::optional<std::string>& sender,
                                 const user::UserEntity& recipient, std::string_view sub_type,
                                 const std::vector<std::string>& values) const {
  store::model::StringMap args;
  ZEVU_ASSIGN_OR_RETURN(repository::NotificationEntity n, Compose(logger_, sender, sub_type, values, args));
  n.UserID = recipient.ID;
  hub::Publisher* publisher = Publisher();
  // A failed save returns here, so no event names a record that is not in the store.
  ZEVU_RETURN_IF_ERROR(repo_.Save(ctx, n));
  Push(publisher, n, args);
  return {};
}

Status Service::SendGlobalNotification(const Context& ctx, const std::optional<std::string>& sender,
                                       std::string_view sub_type, const std::vector<std::string>& values,
                                       const store::DB::WriteFn& also) const {
  // Fails before `also` has run, so the caller still has to see to that write itself. The user
  // service is only tested for presence; the repository reads the list of users.
  if (!Users()) return Fail("notification service has no user service");
  store::model::StringMap args;
  ZEVU_ASSIGN_OR_RETURN(repository::NotificationEntity n, Compose(logger_, sender, sub_type, values, args));
  hub::Publisher* publisher = Publisher();
  // One write for all users, with the list of users read inside it: many
  // runs tell their statuses at once.
  ZEVU_ASSIGN_OR_RETURN(std::vector<repository::NotificationEntity> made, repo_.SaveForEveryUser(ctx, n, also));
  // One event for each stored record, with that record's user and id; the arguments are the same
  // for all.
  for (const repository::NotificationEntity& m : made) Push(publisher, m, args);
  return {};
}

// Turns a status into a notice, stores it for every user together with status_write, then
// publishes the status event whatever became of the writes. The returned status tells about
// status_write alone when it runs separately: notices that cannot be stored are logged and do not
// make the call fail. RUNNING for "nightly" stores SCENARIO_STARTED with scenarioName=nightly.
Status Service::SendScenarioStatusNotification(int64_t scenario_id, const std::string& scenario_name,
                                               std::string_view status, const std::string& previous_status,
                                               const std::string& error_message,
                                               const store::DB::WriteFn& status_write) const {
  std::string_view sub_type;
  std::vector<std::string> values{scenario_name};
  if (status == "RUNNING") {
    sub_type = "SCENARIO_STARTED";
  } else if (status == "DONE") {
    sub_type = "SCENARIO_DONE";
  } else if (status == "CANCELED") {
    sub_type = "SCENARIO_CANCELED";
  } else if (status == "ERROR") {
    // The timeout notice has the scenario name as its only key. The error text is therefore added
    // for SCENARIO_FAILED alone, as a second value would make Compose refuse the timeout notice.
    if (IsScenarioTimeoutErr(error_message)) {
      sub_type = "SCENARIO_TIMEOUT";
    } else {
      sub_type = "SCENARIO_FAILED";
      values.push_back(error_message);
    }
  }
  bool written = false;
  // sub_type stays empty for statuses without a notice, such as CREATED. Testing for the user
  // service here avoids a send that is bound to fail and its warning.
  if (!sub_type.empty() && Users()) {
    if (auto st = SendGlobalNotification(Context::Background(), std::nullopt, sub_type, values, status_write); !st) {
      logger_.Warn("failed to persist scenario status notification",
                   {log::F("scenarioId", scenario_id), log::F("status", status), log::Err(st.error())});
    } else {
      // The status went in with the notices, so it must not be written a second time below.
      written = true;
    }
  }
  Status status_written;
  // Reached with no notice, no user service or a failed shared write. It relies on a failed
  // SaveForEveryUser leaving nothing of status_write in the store; otherwise the status would be
  // written twice.
  if (status_write && !written) status_written = repo_.WriteAlone(Context::Background(), status_write);
  if (hub::Publisher* p = Publisher()) {
    p->PublishScenarioStatus(hub::ScenarioStatusEvent{.errorMessage = error_message,
                                                      .previousStatus = previous_status,
                                                      .scenarioId = scenario_id,
                                                      .scenarioName = scenario_name,
                                                      .status = std::string(status)});
  }
  return status_written;
}

void Service::SendBrokerStatusNotification(const Context& ctx, const std::string& broker_name,
                                           const std::string& broker_type,
                                           const std::optional<std::string>& previous_status, const std::string& status,
                                           bool auto_disabled, const std::string& error_message) const {
  // The result of either send is discarded, so a notice that could not be stored does not hold
  // back the event below. The auto-disabled notice has no key for the status and therefore gets
  // two values, not three.
  if (auto_disabled) {
    (void)SendGlobalNotification(ctx, std::nullopt, "BROKER_AUTO_DISABLED", {broker_name, broker_type});
  } else {
    (void)SendGlobalNotification(ctx, std::nullopt, "BROKER_STATUS_CHANGED", {broker_name, broker_type, status});
  }
  hub::Publisher* p = Publisher();
  // Without subscribers the event is not built at all; the notices above are stored regardless.
  if (p == nullptr || p->BrokerStatusSubscribers() == 0) return;
  p->PublishBrokerStatus(hub::BrokerStatusEvent{.autoDisabled = auto_disabled,
                                                .brokerName = broker_name,
                                                .brokerType = broker_type,
                                                .errorMessage = error_message,
                                                .previousStatus = previous_status,
                                                .status = status});
}

// Loads all rows of the caller, then filters and sorts them in memory. No match gives an empty
// list, not an error.
Result<std::vector<api::NotificationDto>> Service::GetNotifications(const Context& ctx, const Filter& filter) const {
  auto users = Users();
  if (!users) return Fail("notification service has no user service");
  ZEVU_ASSIGN_OR_RETURN(user::UserEntity me, users->GetUser(ctx));
  ZEVU_ASSIGN_OR_RETURN(auto rows, repo_.FindAllUserNotifications(ctx, me.ID));
  std::vector<repository::NotificationEntity> kept;
  for (auto& n : rows) {
    if (Keep(n, filter)) kept.push_back(std::move(n));
  }
  // The stable sort leaves records with equal dates in the order the repository returned them. For
  // newest first the arguments are swapped rather than the result negated, since a negated
  // comparison would hold for equal dates and break the strict ordering std::stable_sort requires.
  std::stable_sort(kept.begin(), kept.end(), [&](const auto& a, const auto& b) {
    return filter.oldest_first ? Before(a.SentDate, b.SentDate) : Before(b.SentDate, a.SentDate);
  });
  std::vector<api::NotificationDto> out;
  out.reserve(kept.size());
  for (const auto& n : kept) out.push_back(ToDto(n));
  return out;
}

// Clears the mark on each of the caller's rows, those already read included, and hands them all to
// one update.
Status Service::ReadAll(const Context& ctx) const {
  auto users = Users();
  if (!users) return Fail("notification service has no user service");
  ZEVU_ASSIGN_OR_RETURN(user::UserEntity me, users->GetUser(ctx));
  ZEVU_ASSIGN_OR_RETURN(auto rows, repo_.FindAllUserNotifications(ctx, me.ID));
  for (auto& n : rows) n.Unread = false;
  return repo_.UpdateAll(ctx, rows);
}

// The common gate of the operations by id. The row is looked up first, so an unknown id gives not
// found and another user's row gives forbidden. The row is returned by value: changes to it reach
// the store only when the caller saves it.
Result<repository::NotificationEntity> Service::LoadOwned(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto row, repo_.FindByID(ctx, id));
  if (!row) return Fail(kErrNotificationNotFound);
  auto users = Users();
  if (!users) return Fail("notification service has no user service");
  ZEVU_ASSIGN_OR_RETURN(user::UserEntity me, users->GetUser(ctx));
  if (row->UserID != me.ID) return Fail(kErrForbidden);
  return std::move(*row);
}

Status Service::MarkAsReadById(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto row, LoadOwned(ctx, id));
  // A repeated mark is reported as an error and nothing is written.
  if (!row.Unread) return Fail(kErrAlreadyRead);
  row.Unread = false;
  return repo_.Save(ctx, row);
}

Status Service::MarkAsUnreadById(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto row, LoadOwned(ctx, id));
  // The reverse of the check in MarkAsReadById: only a notification that has been read can be
  // marked unread.
  if (row.Unread) return Fail(kErrAlreadyUnread);
  row.Unread = true;
  return repo_.Save(ctx, row);
}

Status Service::DeleteNotificationById(const Context& ctx, int64_t id) const {
  // The loaded row itself is not used. The call is made for its not-found and forbidden errors;
  // without it a caller could delete another user's notification.
  ZEVU_RETURN_IF_ERROR(LoadOwned(ctx, id));
  return repo_.Delete(ctx, id);
}

namespace {

// Lets code that knows only the sender interface reach the service. It shares ownership, so the
// service lives at least as long as the adapter.
class DispatchSender final : public duration::notificationSender<user::UserEntity> {
 public:
  explicit DispatchSender(std::shared_ptr<const Service> service) : service_(std::move(service)) {}
  Status SendNotification(const Context& ctx, std::optional<std::string_view> sender, const user::UserEntity& user,
                          std::string_view sub_type, const std::vector<std::string>& args) override {
    // The service takes an optional string, not a view, so the text is copied. An absent sender
    // stays absent, which lets Compose fill in the default.
    std::optional<std::string> from;
    if (sender) from = std::string(*sender);
    return service_->SendNotification(ctx, from, user, sub_type, args);
  }

 private:
  std::shared_ptr<const Service> service_;
};

}  // namespace

std::shared_ptr<duration::notificationSender<user::UserEntity>> NewDispatchSender(
    std::shared_ptr<const Service> service) {
  return std::make_shared<DispatchSender>(std::move(service));
}

}  // namespace zevu::core::notification
