// How the read steps reach a broker family: the broker type a step's raw
// queue selector names, and the family's steps filed under it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/core/steps.h"

namespace zevu::core {
class StepRegistry;
}  // namespace zevu::core

namespace zevu::workflow::steps {

// The "brokerType" of a raw selector, as written: "queueSelector: <reader's
// error>" for a selector that is no object or a type that is no text,
// "queueSelector.brokerType is empty" when it is absent, null or empty
// (a selector of null included).
Result<std::string> SelectorBrokerType(std::string_view raw_selector);

// The steps a family filed under `type` (compared exactly; an alias a
// family filed, "KSQLDB", reads as that family) when they serve `kind`;
// else "broker \"<type>\" is not supported or service is nil".
Result<std::shared_ptr<const core::StepFamily>> FamilyFor(const core::StepRegistry& families, std::string_view type,
                                                          core::StepKind kind);

// The family type an alias stands for ("KSQLDB" as "KAFKA", as the family
// filed it); any other type as it is.
std::string_view NormalBrokerType(const core::StepRegistry& families, std::string_view type);

}  // namespace zevu::workflow::steps
