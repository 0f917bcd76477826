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
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/model/gen/HttpAuthorization.h"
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
  }

  // The same over a stored row's own text, for code that moves rows as
  // they are (import and export of whole collections): the authorization
  // member of an HTTP ("auth"), GraphQL or gRPC ("authorization") request.
  // A row of another protocol, or without an authorization, is left alone.
  Status SealRow(store::repository::RequestEntity& row) const;
  Status OpenRow(store::repository::RequestEntity& row) const;
  static void MaskRow(store::repository::RequestEntity& row);

 private:
  std::shared_ptr<const store::security::EncryptedJSONCodec> codec_;
};

}  // namespace zevu::requests::collections
