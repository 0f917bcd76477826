// Reading rows of `brokers` into Broker records.
#pragma once

#include <string_view>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/store/db.h"
#include "libs/store/model/broker.h"

namespace zevu::store::security {
class EncryptedJSONCodec;
}

namespace zevu::store::model {

// The select list the readers below expect, in this order.
inline constexpr std::string_view kBrokerSelectList =
    "id, name, type, properties, enabled, verified, last_error, warnings, "
    "created_at AS created, "
    "updated_at AS updated";

// One row, its properties opened with `codec`; fails with the first column
// that cannot be read (its properties cannot be opened, its warnings or
// times are not readable).
Status ScanBroker(const Row& row, const security::EncryptedJSONCodec& codec, Broker& out);

// Every readable row. A row that cannot be read is left out and logged by
// id and name with the reason (never its properties), so one damaged row
// does not hide the others.
std::vector<Broker> ScanBrokers(const Rows& rows, const security::EncryptedJSONCodec& codec,
                                const log::Logger& logger);

}  // namespace zevu::store::model
