// How the request workbench answers a failure: its service errors, the two
// validation answers, and one mapping each for the collection, folder and
// request operations from a service error to the catalogue's answer.
//
// A mapping passes an answer that is already the frame's HTTP error (or an
// APIError) unchanged, and otherwise tests the error against its table, in
// order, by identity along the chain of wrapped errors (so "failed to list:
// collection not found" is still "collection not found"). An error no entry
// names is logged with the mapping's message ("rest collections handler
// error" …) and answered SOMETHING_WENT_WRONG without its text or details.
//
//   if (!dto) return Fail(CollectionsHTTPError(logger_, dto.error(), {{"collectionId", id}}));
//
// The details a handler passes hold its ids only when they are not zero
// (WithID). Pure functions of their arguments; safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/log/log.h"

namespace zevu::requests::collections {

// Compared by identity (also when wrapped).
inline constexpr Sentinel kErrCollectionNotFound{"collection not found"};
inline constexpr Sentinel kErrNotAllowed{"not allowed"};
inline constexpr Sentinel kErrCollectionIsShared{"collection is shared"};
inline constexpr Sentinel kErrCollectionHasBindings{"collection has bindings"};
inline constexpr Sentinel kErrCollectionImportFileEmpty{"collection import file is empty"};
inline constexpr Sentinel kErrCollectionNameRequired{"collection name is required"};
inline constexpr Sentinel kErrCollectionIDRequired{"collection id is required"};
inline constexpr Sentinel kErrFolderNotFound{"folder not found"};
inline constexpr Sentinel kErrInvalidPath{"invalid path"};
inline constexpr Sentinel kErrInvalidFolderName{"invalid folder name"};
inline constexpr Sentinel kErrDuplicatedFolderName{"duplicated folder name"};
inline constexpr Sentinel kErrFolderHasBindings{"folder has bindings"};
inline constexpr Sentinel kErrRequestNotFound{"request not found"};
inline constexpr Sentinel kErrResponseNotFound{"response not found"};
inline constexpr Sentinel kErrRequestSendError{"request send error"};
// A saved response that does not fit its request or its path (another
// protocol, another id): the client's mistake, with its own text.
inline constexpr Sentinel kErrResponseMismatch{"saved response does not fit"};

// What kErrFolderHasBindings carries: what lies beneath the folder.
struct FolderBindings {
  int64_t requests = 0;
  int64_t folders = 0;
};
// kErrFolderHasBindings with its counts.
Error FolderHasBindings(int64_t requests, int64_t folders);

// VALIDATION_ERROR "invalid request body" with {"field": "body"}.
Error InvalidBodyError();
// VALIDATION_ERROR with `message`, and {"field": field} unless it is empty.
Error ValidationError(std::string_view message, std::string_view field);

// `details` with key = id when id is not zero.
apierror::Details WithID(apierror::Details details, std::string_view key, int64_t id);

// COLLECTION_NOT_FOUND, REQUEST_NOT_FOUND, RESPONSE_NOT_FOUND and
// FOLDER_NOT_FOUND, the message naming the id found under collectionId,
// requestId, responseId or folderId (an integer, or a number taken toward
// zero); without it the message keeps its "{0}". The details go along.
apierror::APIError CollectionNotFoundAPIError(apierror::Details details);
apierror::APIError RequestNotFoundAPIError(apierror::Details details);
apierror::APIError ResponseNotFoundAPIError(apierror::Details details);
apierror::APIError FolderNotFoundAPIError(apierror::Details details);

// The collection operations: collection not found, user not found, not
// allowed (no details), collection is shared, collection has bindings,
// import file empty, a name or id the request lacks (VALIDATION_ERROR
// naming the field), a text holding "Cannot represent given content"
// (COLLECTION_PARSE_ERROR with the detail "type" and the text, less the
// "Cannot represent given content …: " it may begin with, which the
// answer's own text already says).
Error CollectionsHTTPError(const log::Logger& logger, const Error& err, apierror::Details details = {});
// The folder operations: folder not found, user not found, invalid path
// and invalid folder name (with the error's whole text), duplicated folder
// name (the detail folderName), folder has bindings (its counts), not
// allowed (no details), collection not found.
Error FoldersHTTPError(const log::Logger& logger, const Error& err, apierror::Details details = {});
// The stored requests and saved responses: request, response, collection,
// folder or user not found, invalid path, request send error (its cause's
// text alone), not allowed (no details), an unsupported protocol or a
// record without its name or path (VALIDATION_ERROR naming the field).
Error RequestsHTTPError(const log::Logger& logger, const Error& err, apierror::Details details = {});

}  // namespace zevu::requests::collections
