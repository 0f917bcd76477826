// Value conversions shared by the two clients (private to the library).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/databases/sqlclient/sqlclient.h"

namespace zevu::sqlclient::internal {

// An integer; beyond ±2^53 (where a JSON number loses digits) its digits.
Value IntegerValue(int64_t v);
// A real; NaN and the infinities as "NaN", "+Inf", "-Inf".
Value RealValue(double v);
// Bytes as standard Base64.
Value BytesValue(std::string_view bytes);

// A database failure (IsDatabaseFailure) with the database's text; when `ctx` has
// ended, the context's error is kept as the cause and named in the text.
Error DatabaseError(const Context& ctx, std::string text);

// `text` without trailing line breaks and blanks.
std::string TrimEnd(std::string text);

Result<std::unique_ptr<Client>> OpenPostgres(const Context& ctx, const std::string& dsn);
Result<std::unique_ptr<Client>> OpenSqlite(const Context& ctx, const std::string& path);

}  // namespace zevu::sqlclient::internal
