/*
 * Pairs each sentinel with its catalogue code in an array of static lifetime, so the span handed
 * out stays valid for the whole run.
 */
#include "tests/standin_family/errors.h"

#include "libs/common/errors/codes/brokers.h"
#include "libs/common/errors/codes/common.h"

namespace zevu::standin {
namespace {

constexpr core::ErrorMap::Entry kErrors[] = {
    {&kErrBrokerNotFound, apierror::kBrokerNotFound},
    {&kErrQueueNameRequired, apierror::kValidationError, 0, true},
};

}  // namespace

std::span<const core::ErrorMap::Entry> ErrorTable() { return kErrors; }

}  // namespace zevu::standin
