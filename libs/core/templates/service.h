// Message templates: named, stored messages for one queue or topic of one
// broker, kept per user.
//
// A template is three rows: its header (name, author, creation time, the
// target queue as JSON, the internal flag), its body (the message template
// as JSON) and one link per user who sees it. The author's link is made
// with the template; sharing adds links for other users. The header's id
// is the template's id.
//
//   templates::Service templates(headers, bodies, links, writes, brokers, users, catalogue, logger);
//   auto h = templates.AddTemplate(ctx, "local", "orders", "KAFKA", "hello", "", false, "");
//   auto t = templates.GetTemplate(ctx, h->id);  // read by id, no user needed
//
// A new template's body is the broker type's default skeleton merged with
// the given body (NormalizeMessageTemplateJSON); the skeletons are the
// template variants the families filed in the catalogue (catalogue.h). Names are unique per
// queue among the templates the caller sees, letter case aside: a taken
// name gets " (1)", " (2)" ... Every write of one operation runs in one
// transaction, after its inputs are checked. The service keeps no state
// between calls: safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/Queue.h"
#include "libs/common/model/gen/ShareWithUsersDto.h"
#include "libs/common/model/gen/TemplateHeaderDto.h"
#include "libs/common/model/gen/TemplateHeaderSearchResultDto.h"
#include "libs/common/model/gen/TemplatedQueuesDto.h"
#include "libs/core/catalogue.h"
#include "libs/store/model/broker.h"
#include "libs/store/repository/requests.h"
#include "libs/store/repository/users.h"

namespace zevu::core::templates {

// Compared by identity (also when wrapped).
inline constexpr Sentinel kErrTemplateNotFound{"template not found"};
inline constexpr Sentinel kErrNotAllowed{"not allowed"};
inline constexpr Sentinel kErrBrokerTypeRequired{"brokerType is required"};

// The brokers that are enabled and verified (only Name and Type are read).
class BrokersProvider {
 public:
  virtual ~BrokersProvider() = default;
  virtual Result<std::vector<store::model::Broker>> GetEnabledBrokers(const Context& ctx) const = 0;
};

// The caller of a request.
class UserProvider {
 public:
  virtual ~UserProvider() = default;
  virtual Result<store::repository::UserEntity> GetUser(const Context& ctx) const = 0;
};

// The default message of a broker type, as compact JSON with sorted keys:
// the variant a family filed under that type, else {"type":<type>};
// kErrBrokerTypeRequired for the empty text.
Result<std::string> DefaultMessageTemplateJSON(const FamilyCatalogue& variants, std::string_view broker_type);

// The body to store for a new template: the skeleton when `body` counts as
// empty (blank, "{}", "null", or an object without a text "type"), else the
// skeleton with each non-null top-level key of `body` put over it.
Result<std::string> NormalizeMessageTemplateJSON(const FamilyCatalogue& variants, std::string_view broker_type,
                                                std::string_view body);

// `name`, or the first of "name (1)", "name (2)" ... that no reserved name
// equals, letter case aside (Unicode lower-casing).
std::string UniqueName(std::string_view name, const std::vector<std::string>& reserved);

// Whether `name` contains `text`, both case-folded (any script).
bool NameContainsFolded(std::string_view name, std::string_view text);

// A template with its body as JSON text.
struct TemplateDtoRaw {
  std::optional<json::Time> CreationDate{};
  std::optional<std::string> Name{};
  std::optional<api::Queue> Queue{};
  std::string Template{};  // empty when the body is empty
};

struct UpdateTemplateRequest {
  std::optional<std::string> Name{};
  std::optional<api::Queue> Queue{};
  std::string Template{};  // empty: the body stays
};

class Service {
 public:
  Service(store::repository::TemplateHeaderRepository headers, store::repository::TemplateRepository bodies,
          store::repository::UserTemplateRepository links, store::repository::TemplateWrites writes,
          std::shared_ptr<const BrokersProvider> brokers, std::shared_ptr<const UserProvider> users,
          std::shared_ptr<const FamilyCatalogue> variants, log::Logger logger);

  // The caller's templates of one queue, newest first; an empty parent
  // matches any.
  Result<std::vector<api::TemplateHeaderDto>> GetTemplateHeaders(const Context& ctx, std::string_view broker_name,
                                                                 std::string_view broker_type,
                                                                 std::string_view queue_name,
                                                                 std::string_view queue_parent,
                                                                 bool show_internal) const;
  // The caller's templates whose name contains `search` (letter case aside,
  // any script; empty: all), internal ones included, with their queues.
  Result<std::vector<api::TemplateHeaderSearchResultDto>> SearchTemplateHeaders(const Context& ctx,
                                                                                std::string_view search) const;
  Result<api::TemplatedQueuesDto> GetAllTemplatedQueues(const Context& ctx) const;

  // By id, whoever asks (the scenario engine reads templates this way).
  Result<TemplateDtoRaw> GetTemplate(const Context& ctx, int64_t id) const;
  // By id, for a caller who sees the template (else kErrTemplateNotFound).
  Result<TemplateDtoRaw> GetVisibleTemplate(const Context& ctx, int64_t id) const;
  Result<api::TemplateHeaderDto> AddTemplate(const Context& ctx, std::string_view broker_name,
                                             std::string_view queue_name, std::string_view broker_type,
                                             std::string_view template_name, std::string_view parent, bool internal,
                                             std::string_view body) const;
  // The author only (kErrNotAllowed otherwise).
  Result<TemplateDtoRaw> UpdateTemplate(const Context& ctx, int64_t id, const UpdateTemplateRequest& request) const;
  // The author removes the template; anybody else only their own link.
  Status DeleteTemplate(const Context& ctx, int64_t id) const;
  // The author only: links the listed users to the template.
  Result<api::TemplateHeaderDto> ShareTemplate(const Context& ctx, int64_t id,
                                               const api::ShareWithUsersDto& share) const;
  // A new template of the caller in the target queue with the source's
  // body; the source must be visible to the caller.
  Result<api::TemplateHeaderDto> CopyTemplate(const Context& ctx, int64_t id, std::string_view template_name,
                                              std::string_view broker_name, std::string_view queue_name,
                                              std::string_view broker_type, std::string_view parent) const;
  Result<std::string> GetRawTemplateBody(const Context& ctx, int64_t id) const;

 private:
  std::vector<store::repository::TemplateHeaderEntity> ResolveHeaders(
      const Context& ctx, const std::vector<store::repository::UserTemplateEntity>& links) const;
  std::vector<store::model::Broker> EnabledBrokers(const Context& ctx) const;
  Result<std::vector<std::string>> ReservedNames(const Context& ctx, int64_t user_id, const api::Queue& target,
                                                 int64_t excluded) const;
  Result<api::TemplateHeaderDto> Create(const Context& ctx, int64_t user_id, const api::Queue& target,
                                        std::string_view template_name, bool internal, std::string body) const;

  store::repository::TemplateHeaderRepository headers_;
  store::repository::TemplateRepository bodies_;
  store::repository::UserTemplateRepository links_;
  store::repository::TemplateWrites writes_;
  std::shared_ptr<const BrokersProvider> brokers_;
  std::shared_ptr<const UserProvider> users_;
  std::shared_ptr<const FamilyCatalogue> variants_;
  log::Logger logger_;
};

}  // namespace zevu::core::templates
