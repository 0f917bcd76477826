/*
 * Keeps the family's error table as a constant array private to this file and hands it out as a
 * span, so readers share one copy.
 */
#include "libs/brokers/tarantool/errors.h"

#include "libs/brokers/tarantool/msgpack.h"
#include "libs/common/errors/codes/brokers.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/tarantool.h"
#include "libs/core/brokers/storage.h"

namespace zevu::tarantool {
namespace {

// A row with true goes with an error whose own text is sent on. A name in braces must match a key
// the handler gives with the error: spaceName and queueName come from Names in handler.cc.
constexpr core::ErrorMap::Entry kErrors[] = {
    {&core::brokers::kErrStorageBrokerNotFound, apierror::kBrokerNotFound},
    {&kErrSpaceNotFound, apierror::kTarantoolInternalError, 0, false, {"spaceName"}},
    {&kErrQueueNotFound, apierror::kTarantoolInternalError, 0, false, {"queueName"}},
    {&kErrInvalid, apierror::kValidationError, 0, true},
    {&kErrQueueModule, apierror::kTarantoolQueueModuleRequired},
    {&kErrServer, apierror::kTarantoolInternalError, 0, true},
    {&kErrConnection, apierror::kTarantoolInternalError, 0, true},
    {&kErrProtocol, apierror::kTarantoolInternalError, 0, true},
    {&msgpack::kErrMalformed, apierror::kTarantoolInternalError, 0, true},
    {&kErrUnexpected, apierror::kTarantoolInternalError, 0, true},
    {&kErrCanceled, apierror::kTarantoolInternalError, 0, true},
    {&kErrDeadlineExceeded, apierror::kTarantoolInternalError, 0, true},
};

}  // namespace

// The array has static storage, so the span stays valid for as long as the program runs.
std::span<const core::ErrorMap::Entry> ErrorTable() { return kErrors; }

}  // namespace zevu::tarantool
