// Credentials taken out of exported requests.
//
// An export carries credentials only when the user asks for them. Otherwise
// every credential is written as an empty text, so the file shows that the
// request had one and which kind, and the importing user fills it in:
//   authorizations  password, token, secretKey, SessionToken
//   headers, gRPC metadata and query parameters whose name marks a
//          credential (Authorization, Cookie, X-Api-Key, names holding
//          "token", "secret", "password" …): their values
//   URLs            the password of their user-info (user:pass@host)
// Names compare without letter case. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "libs/requests/exchange/jsonutil.h"
#include "libs/requests/exchange/legacy.h"

namespace zevu::requests::exchange {

// Whether a header or parameter of this name carries a credential.
bool IsCredentialName(std::string_view name);

// The URL without the password of its user-info.
std::string MaskURL(std::string_view url);

// A request record as a tree (any protocol, the own format's member names,
// or a stored document's): its authorization ("authorization" or "auth"),
// header-like lists ("headers", "metadata", "httpParams") and "url".
void MaskRequestDoc(Doc& request);

// The legacy record's authorization, headers, query parameters and URL.
void MaskLegacy(LegacyRequestEntity& request);

}  // namespace zevu::requests::exchange
