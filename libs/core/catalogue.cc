/*
 * Keeps two in-memory lists behind one shared mutex: pairs of type and default body, and
 * action-code prefixes. Filing takes the lock exclusively; lookups share it, scan in filing order
 * and return copies or a bool, so no result refers to the lists once the lock is gone.
 */
#include "libs/core/catalogue.h"

#include <mutex>

namespace zevu::core {

void FamilyCatalogue::FileTemplateVariant(std::string_view type, std::string_view skeleton) {
  std::unique_lock lock(mu_);
  // Replacing in place keeps the type's position: filing A, B and then A again still lists A, B.
  for (auto& [t, s] : variants_) {
    if (t == type) {
      s = std::string(skeleton);
      return;
    }
  }
  variants_.emplace_back(std::string(type), std::string(skeleton));
}

std::optional<std::string> FamilyCatalogue::TemplateSkeleton(std::string_view type) const {
  std::shared_lock lock(mu_);
  for (const auto& [t, s] : variants_) {
    if (t == type) return s;
  }
  return std::nullopt;
}

std::vector<std::string> FamilyCatalogue::TemplateTypes() const {
  std::shared_lock lock(mu_);
  std::vector<std::string> out;
  out.reserve(variants_.size());
  for (const auto& v : variants_) out.push_back(v.first);
  return out;
}

void FamilyCatalogue::FileMessageActions(std::initializer_list<std::string_view> prefixes) {
  std::unique_lock lock(mu_);
  for (std::string_view p : prefixes) message_actions_.emplace_back(p);
}

bool FamilyCatalogue::IsMessageAction(std::string_view code) const {
  std::shared_lock lock(mu_);
  for (const std::string& p : message_actions_) {
    // The comparison is case-sensitive, and an empty prefix would match every code.
    if (code.starts_with(p)) return true;
  }
  return false;
}

}  // namespace zevu::core
