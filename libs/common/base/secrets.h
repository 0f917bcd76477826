// Secrets in settings and in texts: the one list of names that mark a
// secret, the masking of a URL's password in a setting, and the scrubber
// that every error text passes before it is logged, stored or answered.
//
//   props["url"] = MaskURLPassword(props["url"]);      // a record's setting
//   row.LastError = ScrubSecrets(err.message());      // a text that may carry one
//
// Every function is pure and safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace zevu {

// What a masked secret reads as in a scrubbed text.
inline constexpr std::string_view kSecretMask = "****";

// Whether a setting's key, a JSON member's name or the key of a key=value
// pair names a secret: it holds, in any letter case, "password", "passwd",
// "pwd", "secret", "token", "credential", "apikey", "api_key", "api-key",
// "keycertificate", "privatekey", "private_key" or "private.key".
bool IsSecretName(std::string_view name);

// A setting's URL with the password of its user-info taken out:
// "amqp://u:p@h/v" gives "amqp://u@h/v", and so does an address without a
// scheme ("u:p@host:6379" gives "u@host:6379"). Unchanged when it has no
// password, or when it holds blanks, quotes or brackets (no URL then).
std::string MaskURLPassword(std::string_view url);

// MaskURLPassword, and every query parameter whose name IsSecretName
// (after percent-decoding) taken out as well, for addresses that may carry
// a password in their query as database URLs do:
// "postgres://h/db?user=u&password=p&sslmode=require" gives
// "postgres://h/db?user=u&sslmode=require", "jdbc:postgresql://h/db?password=p"
// gives "jdbc:postgresql://h/db". The fragment stays; so does a value
// without "://" (a file path may hold a "?") or that is no URL (blanks,
// quotes or brackets).
std::string MaskURLSecrets(std::string_view url);

// `text` with what may be a secret replaced by kSecretMask:
//   - the password of the user-info of every URL in it
//     ("redis://:s3cret@h:6379" gives "redis://:****@h:6379"), and of
//     an address written without a scheme ("u:s3cret@h:1" gives
//     "u:****@h:1");
//   - the value of every key=value and key: value pair whose key
//     IsSecretName ("password=x", "sslpassword='a b'", "\"token\": \"t\""),
//     quoted values whole, others up to a blank, ",", ";", "&" or "}".
// Everything else stays as it is, so a text without secrets comes back
// unchanged. For error texts, log lines and anything else written for
// people; settings are masked with MaskURLPassword and their keys.
std::string ScrubSecrets(std::string_view text);

}  // namespace zevu
