// Base64 in the two alphabets the store uses: standard with padding (sealed
// property values, saved response bodies) and URL-safe without padding
// (portable export texts). Decoders are strict: a text of the other form,
// stray characters or non-zero padding bits fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zevu::store::security {

std::string Base64Std(std::string_view bytes);
std::optional<std::string> DecodeBase64Std(std::string_view text);
std::string Base64RawURL(std::string_view bytes);
std::optional<std::string> DecodeBase64RawURL(std::string_view text);

}  // namespace zevu::store::security
