// Helpers the repositories share: time binding and reading, LIKE patterns,
// widened IN lists and transactions. Internal to libs/store/repository.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/store/db.h"

namespace zevu::store::repository {

namespace internal {

// One reading of the clock, in UTC.
json::Time Now();

// The bound form of a time: the store's written time text (in UTC), NULL
// for the zero time.
Arg TimeArg(const json::Time& t);
// An argument holding a column value as it is.
Arg ValueArg(const Value& v);

// Reads column `i` as a time in any stored form (NULL: the zero time).
Result<json::Time> ReadTime(const Row& row, size_t i);

// "%" + the lower-cased text with "\", "%" and "_" escaped by "\" + "%",
// for "LIKE ? ESCAPE '\'": the user's text matches literally.
std::string ContainsPattern(std::string_view text);

// "?, ?, ?" for n placeholders.
std::string Placeholders(size_t n);

// How many values one statement binds at most here: far below SQLite's own
// limit (32766 since 3.32, 999 before), so no caller list can exceed it.
inline constexpr size_t kMaxBoundValues = 900;

// Splits [0, n) into consecutive ranges of at most `chunk` elements.
std::vector<std::pair<size_t, size_t>> Chunks(size_t n, size_t chunk);

// Runs `body` in one transaction: commits when it succeeds, rolls back when
// it fails (the body's error is returned).
Status InTx(const DB& db, const Context& ctx, const std::function<Status(Tx&)>& body);

// Trims blanks (space, tab, CR, LF, FF, VT) from both ends.
std::string_view TrimBlanks(std::string_view s);

}  // namespace internal
}  // namespace zevu::store::repository
