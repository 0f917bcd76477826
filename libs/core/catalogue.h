// What each broker family files at its registration for the shared services
// that speak of the families without knowing them: the template variants
// (the broker types a message template's body is checked as, each with its
// default body) for the message templates, and the prefixes of its action
// codes for the audit log.
//
//   // libs/brokers/redis/register.cc
//   w.catalogue.FileTemplateVariant("REDIS", R"({"headers":{},"payload":"","type":"REDIS"})");
//   w.catalogue.FileMessageActions({"REDISMQ_", "SEND_REDIS_MESSAGE"});
//
// The families file at start, one after the other, before any request (the
// same order and the same locking as the registries, registry.h); any
// thread reads afterwards.
#pragma once

#include <initializer_list>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zevu::core {

class FamilyCatalogue {
 public:
  FamilyCatalogue() = default;
  FamilyCatalogue(const FamilyCatalogue&) = delete;
  FamilyCatalogue& operator=(const FamilyCatalogue&) = delete;

  // Files `skeleton` (compact JSON with sorted keys, its "type" `type`) as
  // the default body of a template of `type`; a second one of the same
  // type replaces the first.
  void FileTemplateVariant(std::string_view type, std::string_view skeleton);
  // The default body filed under exactly `type` (same bytes), or nothing.
  std::optional<std::string> TemplateSkeleton(std::string_view type) const;
  // The types filed, in filing order.
  std::vector<std::string> TemplateTypes() const;

  // Files the prefixes of the family's action codes that are message
  // actions ("SEND_KAFKA_MESSAGE", "KAFKA_").
  void FileMessageActions(std::initializer_list<std::string_view> prefixes);
  // Whether `code` starts with a prefix some family filed.
  bool IsMessageAction(std::string_view code) const;

 private:
  mutable std::shared_mutex mu_;
  std::vector<std::pair<std::string, std::string>> variants_;  // guarded by mu_
  std::vector<std::string> message_actions_;                   // guarded by mu_
};

}  // namespace zevu::core
