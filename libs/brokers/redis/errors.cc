#include "libs/brokers/redis/errors.h"

#include "libs/common/errors/codes/brokers.h"
#include "libs/common/errors/codes/redis.h"
#include "libs/core/brokers/storage.h"

namespace zevu::redis {
namespace {

constexpr core::ErrorMap::Entry kErrors[] = {
    {&core::brokers::kErrStorageBrokerNotFound, apierror::kBrokerNotFound},
    {&kErrBadUrl, apierror::kRedisBrokerNotVerified},
    {&kErrServerReply, apierror::kRedisInternalError, 0, true},
    {&kErrConnection, apierror::kRedisInternalError, 0, true},
    {&kErrProtocol, apierror::kRedisInternalError, 0, true},
    {&kErrCanceled, apierror::kRedisInternalError, 0, true},
    {&kErrDeadlineExceeded, apierror::kRedisInternalError, 0, true},
    // Keys and collection values.
    {&kErrBadRequest, apierror::kRedisBadRequestError, 0, true},
    {&kErrExpiration, apierror::kRedisInternalError, 0, true},
};

}  // namespace

std::span<const core::ErrorMap::Entry> ErrorTable() { return kErrors; }

}  // namespace zevu::redis
