/*
 * Turns the family's sentinels into catalogue codes through one constant table, which each Handler
 * binds into its ErrorMap. ClassifyReplyError has to run before that mapping to have an effect: it
 * swaps the sentinel behind a NOGROUP reply, so that the table finds the consumer-not-found row
 * instead of the internal-error row for server replies.
 */
#include "libs/brokers/redis/errors.h"

#include "libs/brokers/repeat/repeat.h"
#include "libs/common/errors/codes/brokers.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/redis.h"
#include "libs/core/brokers/storage.h"
#include "libs/core/params/parameters.h"

namespace zevu::redis {
namespace {

// Rows hold the addresses of the sentinels, which are inline constexpr and so have one address in
// the whole program. Only the too-many-jobs row sets a status of its own; the others leave it 0 or
// out.
constexpr core::ErrorMap::Entry kErrors[] = {
    {&core::brokers::kErrStorageBrokerNotFound, apierror::kBrokerNotFound},
    {&kErrBadUrl, apierror::kRedisBrokerNotVerified},
    // Streams, groups, consumers and stream messages.
    {&kErrStreamExists, apierror::kRedisStreamAlreadyExists, 0, false, {"streamName", "groupName", "keyName"}},
    {&kErrStreamHasChildren, apierror::kRedisStreamHasChildren, 0, false, {"streamName", "groupName", "keyName"}},
    {&kErrGroupExists, apierror::kRedisGroupAlreadyExists, 0, false, {"groupName", "streamName", "keyName"}},
    {&kErrGroupHasChildren, apierror::kRedisGroupHasChildren, 0, false, {"groupName", "streamName", "keyName"}},
    {&kErrMessageNotFound, apierror::kRedisBadRequestError, 0, true},
    {&kErrNoGroup, apierror::kRedisConsumerNotFound, 0, false, {"consumerName"}},
    {&kErrInvalidMessage, apierror::kValidationError, 0, true},
    {&repeat::kErrTooManyIterations, apierror::kValidationError, 0, true},
    {&repeat::kErrTooManyJobs, apierror::kValidationError, repeat::kTooManyJobsStatus, true},
    {&core::params::kErrUnresolvedParameter, apierror::kValidationError, 0, true},
    {&kErrNoStream, apierror::kRedisInternalError, 0, true},
    {&kErrBadEntry, apierror::kRedisInternalError, 0, true},
    {&kErrServerReply, apierror::kRedisInternalError, 0, true},
    {&kErrConnection, apierror::kRedisInternalError, 0, true},
    {&kErrProtocol, apierror::kRedisInternalError, 0, true},
    {&kErrCanceled, apierror::kRedisInternalError, 0, true},
    {&kErrDeadlineExceeded, apierror::kRedisInternalError, 0, true},
    // Keys and collection values.
    {&kErrBadRequest, apierror::kRedisBadRequestError, 0, true},
    // An expiration that does not read is the client's mistake.
    {&kErrExpiration, apierror::kRedisBadRequestError, 0, true},
};

}  // namespace

// The span points at an array with static storage, so an ErrorMap may hold it for the life of the
// program.
std::span<const core::ErrorMap::Entry> ErrorTable() { return kErrors; }

Error ClassifyReplyError(Error err) {
  // Both tests are needed: the text alone could come from another kind of failure.
  if (err.Is(kErrServerReply) && err.message().find("NOGROUP") != std::string::npos) {
    // Only the text is taken over, not `err` itself, so the result no longer wraps
    // kErrServerReply. "NOGROUP No such key" ends as kRedisConsumerNotFound, while a WRONGTYPE
    // reply keeps its row, kRedisInternalError.
    return Error(err.message(), Error(kErrNoGroup));
  }
  return err;
}

}  // namespace zevu::redis
