/*
 * Leads from a raw queue selector to the broker family that serves a step: the type is read from
 * the selector as text, then looked up in the registry, with failures worded for the step's
 * caller.
 */
#include "libs/workflow/engine/steps/families.h"

#include "libs/common/json/codec.h"
#include "libs/common/json/raw.h"
#include "libs/core/registry.h"
#include "libs/core/steps.h"
#include "libs/workflow/engine/steps/document.h"

namespace zevu::workflow::steps {

Result<std::string> SelectorBrokerType(std::string_view raw_selector) {
  Result<json::RawObject> sel = json::RawObject::Parse(raw_selector, "QueueSelector");
  if (!sel) return Fail(Wrap("queueSelector", sel.error()));
  std::string type;
  // An absent or null type leaves the string empty, so both share the error for an empty one
  // below.
  if (const std::string* raw = sel->Find("brokerType"); raw != nullptr && *raw != "null") {
    if (Status read = json::Decode(*raw, type); !read) return Fail(Wrap("queueSelector", read.error()));
  }
  if (type.empty()) return Fail("queueSelector.brokerType is empty");
  return type;
}

std::string_view NormalBrokerType(const core::StepRegistry& families, std::string_view type) {
  return families.Canonical(type);
}

Result<std::shared_ptr<const core::StepFamily>> FamilyFor(const core::StepRegistry& families, std::string_view type,
                                                          core::StepKind kind) {
  Result<std::shared_ptr<const core::StepFamily>> family = families.Get(type);
  // The lookup is tested first because a failed one has no family to ask. An unknown type and a
  // family that lacks this step kind give the same error.
  if (!family || !(*family)->Serves(kind)) {
    return Fail("broker " + Quoted(type) + " is not supported or service is nil");
  }
  return family;
}

}  // namespace zevu::workflow::steps
