// The credentials of stored requests: sealed in the store, masked in every
// answer, opened only to be sent.
//
// The secret members of an authorization, by its type:
//   BASIC          password
//   BEARER         token
//   AWS_SIGNATURE  secretKey, SessionToken
// (user names, access keys, regions and service names are not secret.)
//
// Stored, a secret is the object {"sealed": <payload>} in place of its text,
// the payload being the property-sealing codec's sealed form of the text's
// JSON (store/security/sealing.h: AES-256-GCM under a fresh data key sealed
// with the master key). A text is never mistaken for a sealed value, and a
// secret stored in clear by an earlier version reads as it is until it is
// written again. An empty secret stays an empty text.
//
// The password in the user-info of a stored HTTP request's URL
// ("http://u:pw@host/x") is a secret too. The row's "url" then holds the
// URL without it ("http://u@host/x", as every answer shows it) and the
// member "urlSealed" the whole URL, {"sealed": <payload>}; a row stored in
// clear by an earlier version reads as it is (its URL answered masked)
// until it is written again. A URL coming back as it was answered keeps
// the stored one; a changed URL is the new one (SealUrl). Only a send
// opens it (OpenUrlRow, UrlToSend).
//
// Masked, every secret member present is the empty text, as broker
// properties are masked. A record coming back with a secret empty or left
// out keeps the stored one when its authorization has the stored type
// (KeepMasked); a changed type keeps nothing.
//
//   RequestSecrets secrets(codec);
//   RequestSecrets::KeepMasked(update.authorization, stored.authorization);
//   ZEVU_RETURN_IF_ERROR(secrets.SealIn(update));     // before it is stored
//   RequestSecrets::MaskIn(answer);                   // before it is answered
//   ZEVU_RETURN_IF_ERROR(secrets.OpenIn(to_send));    // before it is sent
//
// The codec is read-only after start-up: safe from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "libs/common/base/error.h"
#include "libs/common/model/gen/HttpAuthorization.h"
#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/store/repository/requests.h"
#include "libs/store/security/sealing.h"

namespace zevu::requests::collections {

class RequestSecrets {
 public:
  explicit RequestSecrets(std::shared_ptr<const store::security::EncryptedJSONCodec> codec);

  // The secrets held in clear sealed; sealed ones stay as they are
  // ("seal request credentials: ...").
  Status Seal(api::HttpAuthorization& auth) const;
  // The sealed secrets opened ("open request credentials: ..." when one
  // cannot be, e.g. under another master key).
  Status Open(api::HttpAuthorization& auth) const;
  // Every secret member present becomes the empty text.
  static void Mask(api::HttpAuthorization& auth);
  // Whether a secret of `auth` is empty or left out, so that it would be
  // taken from a stored authorization of its type.
  static bool HasMasked(const api::HttpAuthorization& auth);
  // Each secret `fresh` holds empty or leaves out is taken from `stored`
  // (sealed or not, as it is there) when both have the same type.
  static void KeepMasked(api::HttpAuthorization& fresh, const api::HttpAuthorization& stored);
  static void KeepMasked(std::optional<api::HttpAuthorization>& fresh,
                         const std::optional<api::HttpAuthorization>& stored) {
    if (fresh && stored) KeepMasked(*fresh, *stored);
  }

  // The same over a record's `authorization` member (HTTP, gRPC and
  // GraphQL requests, GraphQL snapshots); nothing when it has none.
  template <class T>
  Status SealIn(T& record) const {
    return record.authorization ? Seal(*record.authorization) : Status{};
  }
  template <class T>
  Status OpenIn(T& record) const {
    return record.authorization ? Open(*record.authorization) : Status{};
  }
  template <class T>
  static void MaskIn(T& record) {
    if (record.authorization) Mask(*record.authorization);
    if constexpr (std::is_same_v<T, api::HttpRequestDto>) MaskUrl(record.url);
  }
  // The password of the URL's user-info taken out.
  static void MaskUrl(std::optional<std::string>& url);

  // An HTTP request row about to be stored: a password in its URL is
  // sealed away; a URL as `stored` (the row before, or none) answers it
  // keeps the stored whole URL. Other rows are left alone.
  Status SealUrl(store::repository::RequestEntity& row, const store::repository::RequestEntity* stored) const;
  // The whole URL of a stored HTTP request row put back into its "url".
  Status OpenUrlRow(store::repository::RequestEntity& row) const;
  // The URL a send of `url` takes for the request stored as `row`: its
  // whole URL, opened, when `url` is the URL as answered and the stored
  // one has a password; else `url` itself.
  Result<std::string> UrlToSend(const store::repository::RequestEntity& row, const std::string& url) const;

  // The same over a stored row's own text, for code that moves rows as
  // they are (import and export of whole collections): the authorization
  // member of an HTTP ("auth"), GraphQL or gRPC ("authorization") request,
  // and an HTTP request's URL. A row of another protocol, or without
  // either, is left alone.
  Status SealRow(store::repository::RequestEntity& row) const;
  Status OpenRow(store::repository::RequestEntity& row) const;
  static void MaskRow(store::repository::RequestEntity& row);

 private:
  std::shared_ptr<const store::security::EncryptedJSONCodec> codec_;
};

}  // namespace zevu::requests::collections
