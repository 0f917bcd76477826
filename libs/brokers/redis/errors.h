// The Redis family's error sentinels and the one table that maps them to
// catalogue codes (applied by the handler, see handler.h).
#pragma once

#include <span>

#include "libs/common/base/error.h"
#include "libs/core/error_map.h"

namespace zevu::redis {

// The server answered with an error reply (its text follows).
inline constexpr Sentinel kErrServerReply{"redis error reply"};
// The server could not be reached, the connection broke, or the handshake
// (TLS, AUTH, SELECT) failed.
inline constexpr Sentinel kErrConnection{"redis connection failed"};
// The bytes read were not RESP.
inline constexpr Sentinel kErrProtocol{"redis protocol error"};
// The broker's URL does not read.
inline constexpr Sentinel kErrBadUrl{"bad redis url"};

// ---- streams, groups, consumers and stream messages ----
// Each failure's text names what it is about ("Stream orders already
// exists"); the answer's message names it from the request's details.
inline constexpr Sentinel kErrStreamExists{"stream already exists"};
inline constexpr Sentinel kErrStreamHasChildren{"stream has children"};
inline constexpr Sentinel kErrGroupExists{"group already exists"};
inline constexpr Sentinel kErrGroupHasChildren{"group has children"};
// The server's NOGROUP: the consumer group (or its stream) does not exist.
inline constexpr Sentinel kErrNoGroup{"no such consumer group"};
// No stream entry at or after the asked ID.
inline constexpr Sentinel kErrMessageNotFound{"message not found"};
// A message refused before anything is sent (its type, its iteration
// count, a missing body); the text says why.
inline constexpr Sentinel kErrInvalidMessage{"invalid message"};
// A stream entry whose value is not a message of this system.
inline constexpr Sentinel kErrBadEntry{"stream entry does not decode"};
// The stream a send adds to does not exist (a send never creates one).
inline constexpr Sentinel kErrNoStream{"stream does not exist"};

// A server error reply naming NOGROUP becomes kErrNoGroup (the server's
// text kept); any other error is returned as it is.
Error ClassifyReplyError(Error err);

// Keys and collection values: a request the server is not asked to do
// (a key that exists already or not yet, an unknown command or type, a
// missing value) and an expiration that does not read ->
// REDIS_BAD_REQUEST_ERROR with the error's text.
inline constexpr Sentinel kErrBadRequest{"redis bad request"};
inline constexpr Sentinel kErrExpiration{"bad redis expiration"};

// A broker the registry does not hold -> BROKER_NOT_FOUND; every failure
// of the server or of the connection -> REDIS_INTERNAL_ERROR with the
// error's text; a URL that does not read -> REDIS_BROKER_NOT_VERIFIED.
std::span<const core::ErrorMap::Entry> ErrorTable();

}  // namespace zevu::redis
