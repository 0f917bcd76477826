/*
 * Turns the errors of the collections, folders and requests operations into HTTP answers. Each of
 * the three mappers first passes on an error that already is an answer, then tries the kinds it
 * knows in turn, and finally logs the rest and answers with a general code. The details a caller
 * hands in travel with most answers and also supply the ids and names in their texts, so their
 * keys must match the ones looked up here.
 */
#include "libs/requests/collections/errors.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/requests.h"
#include "libs/common/errors/codes/users.h"
#include "libs/common/errors/http_error.h"
#include "libs/core/user/service.h"
#include "libs/requests/collections/mappers.h"
#include "libs/requests/http/errors.h"

namespace zevu::requests::collections {
namespace {

using apierror::APIError;
using apierror::Details;

// The defaults let a caller give a bare code, as the refusals for lack of access do, and the
// answer then carries no ids or names.
Error Answer(std::string_view code, std::vector<apierror::Arg> args = {}, Details details = {}) {
  return apierror::ToHTTPError(apierror::New(code, std::move(args), {}, 0, std::move(details)));
}

// Takes the id for the text out of the details, so that both show the same one: a collectionId of
// 999 becomes the argument 999. If the key is absent or holds no number, the error is made without
// an argument.
APIError NotFound(std::string_view code, std::string_view key, Details details) {
  std::vector<apierror::Arg> args;
  if (auto it = details.find(key); it != details.end()) {
    if (const auto* i = std::get_if<int64_t>(&it->second)) {
      args.emplace_back(static_cast<long long>(*i));
    } else if (const auto* d = std::get_if<double>(&it->second)) {
      // A fraction is cut toward zero: 12.9 becomes 12.
      args.emplace_back(static_cast<long long>(std::trunc(*d)));
    }
  }
  return apierror::New(code, std::move(args), {}, 0, std::move(details));
}

// Gives a copy, so the text outlives the details, which callers move away right after. A missing
// key and a value that is not text both give an empty string.
std::string TextDetail(const Details& details, std::string_view key) {
  auto it = details.find(key);
  if (it == details.end()) return {};
  const auto* s = std::get_if<std::string>(&it->second);
  return s != nullptr ? *s : std::string();
}

// Steps 1 to 3 of every mapping: answers made already pass.
std::optional<Error> Ready(const Error& err) {
  // Checked first, so an answer that is already complete is returned as it is and not converted
  // again. An empty result tells the mapper to go on.
  if (http::AsHTTPError(err) != nullptr) return err;
  if (const APIError* api = apierror::FromError(err)) return apierror::ToHTTPError(*api);
  return std::nullopt;
}

// The cause goes to the log alone; the client sees just the general code.
Error Unexpected(const log::Logger& logger, std::string_view message, const Error& err) {
  logger.Error(message, {log::Err(err)});
  return Answer(apierror::kSomethingWentWrong);
}

// The cause of a parse error without the "Cannot represent given content
// [to X collection]: " it begins with: the answer's text puts it there
// once itself.
std::string ParseCause(std::string_view text) {
  // "Cannot represent given content to X collection: bad field" and "Cannot represent given
  // content: bad field" both become "bad field". Text that starts otherwise, or lacks the expected
  // separator, comes back unchanged.
  constexpr std::string_view kLead = "Cannot represent given content";
  if (!text.starts_with(kLead)) return std::string(text);
  std::string_view rest = text.substr(kLead.size());
  if (rest.starts_with(" to ")) {
    constexpr std::string_view kCollection = " collection: ";
    // The first match is used, so a later " collection: " inside the cause itself is kept.
    if (size_t at = rest.find(kCollection); at != std::string_view::npos)
      return std::string(rest.substr(at + kCollection.size()));
  } else if (rest.starts_with(": ")) {
    return std::string(rest.substr(2));
  }
  return std::string(text);
}

}  // namespace

// The counts ride along as a payload, which FoldersHTTPError takes out again for the answer's
// text.
Error FolderHasBindings(int64_t requests, int64_t folders) {
  return Error(kErrFolderHasBindings).WithPayload(FolderBindings{requests, folders});
}

Error InvalidBodyError() { return ValidationError("invalid request body", "body"); }

Error ValidationError(std::string_view message, std::string_view field) {
  Details details;
  // An empty field leaves the key out instead of sending an empty name.
  if (!field.empty()) details.emplace("field", std::string(field));
  return Answer(apierror::kValidationError, {message}, std::move(details));
}

// An id of 0 means there is none and adds nothing; any other id replaces a value already under the
// key.
Details WithID(Details details, std::string_view key, int64_t id) {
  if (id != 0) details.insert_or_assign(std::string(key), id);
  return details;
}

// The key here must be the one callers use in their details, or the text loses its id.
APIError CollectionNotFoundAPIError(Details details) {
  return NotFound(apierror::kCollectionNotFound, "collectionId", std::move(details));
}
APIError RequestNotFoundAPIError(Details details) {
  return NotFound(apierror::kRequestNotFound, "requestId", std::move(details));
}
APIError ResponseNotFoundAPIError(Details details) {
  return NotFound(apierror::kResponseNotFound, "responseId", std::move(details));
}
APIError FolderNotFoundAPIError(Details details) {
  return NotFound(apierror::kFolderNotFound, "folderId", std::move(details));
}

// Takes the details by value because the branch that matches moves them into its answer; a branch
// must therefore return.
Error CollectionsHTTPError(const log::Logger& logger, const Error& err, Details details) {
  if (auto ready = Ready(err)) return *ready;
  if (err.Is(kErrCollectionNotFound)) return apierror::ToHTTPError(CollectionNotFoundAPIError(std::move(details)));
  if (err.Is(core::user::kErrUserNotFound)) return Answer(apierror::kUserNotFound, {}, std::move(details));
  // Leaves the details behind on purpose of the access rule: a refused caller is not told the ids
  // involved.
  if (err.Is(kErrNotAllowed)) return Answer(apierror::kNotAllowed);
  if (err.Is(kErrCollectionIsShared)) return Answer(apierror::kCollectionIsShared, {}, std::move(details));
  if (err.Is(kErrCollectionHasBindings)) return Answer(apierror::kCollectionHasBindings, {}, std::move(details));
  if (err.Is(kErrCollectionImportFileEmpty)) {
    return Answer(apierror::kCollectionImportFileEmpty, {}, std::move(details));
  }
  // What the request lacks is the caller's mistake, not the server's.
  if (err.Is(kErrCollectionNameRequired)) return ValidationError(kErrCollectionNameRequired.text, "name");
  if (err.Is(kErrCollectionIDRequired)) return ValidationError(kErrCollectionIDRequired.text, "id");
  // This one is known by its text and not by a kind, and the text may stand anywhere in the
  // message. It comes after the kinds so that they win.
  if (err.message().find("Cannot represent given content") != std::string::npos) {
    // Copied out before the call below, where the details are moved in the same argument list and
    // could be emptied before the type is read.
    std::string type = TextDetail(details, "type");
    return Answer(apierror::kCollectionParseError, {type, ParseCause(err.message())}, std::move(details));
  }
  return Unexpected(logger, "rest collections handler error", err);
}

Error FoldersHTTPError(const log::Logger& logger, const Error& err, Details details) {
  if (auto ready = Ready(err)) return *ready;
  if (err.Is(kErrFolderNotFound)) return apierror::ToHTTPError(FolderNotFoundAPIError(std::move(details)));
  if (err.Is(core::user::kErrUserNotFound)) return Answer(apierror::kUserNotFound, {}, std::move(details));
  // The path and name errors pass their own message on as the argument, so their wording reaches
  // the client.
  if (err.Is(kErrInvalidPath)) return Answer(apierror::kInvalidPath, {err.message()}, std::move(details));
  if (err.Is(kErrInvalidFolderName)) return Answer(apierror::kInvalidFolderName, {err.message()}, std::move(details));
  if (err.Is(kErrDuplicatedFolderName)) {
    // Read before the details are moved, as with the type in CollectionsHTTPError.
    std::string name = TextDetail(details, "folderName");
    return Answer(apierror::kDuplicatedFolderName, {name}, std::move(details));
  }
  if (err.Is(kErrFolderHasBindings)) {
    const FolderBindings* b = err.Find<FolderBindings>();
    // An error of this kind raised without counts still gets its answer, with default counts.
    FolderBindings counts = b != nullptr ? *b : FolderBindings{};
    // The order matters, requests before folders: FolderBindings{2, 1} must be told as two
    // requests and one folder.
    return Answer(apierror::kFolderHasBindings,
                  {static_cast<long long>(counts.requests), static_cast<long long>(counts.folders)},
                  std::move(details));
  }
  if (err.Is(kErrNotAllowed)) return Answer(apierror::kNotAllowed);
  if (err.Is(kErrCollectionNotFound)) return apierror::ToHTTPError(CollectionNotFoundAPIError(std::move(details)));
  return Unexpected(logger, "rest folders handler error", err);
}

Error RequestsHTTPError(const log::Logger& logger, const Error& err, Details details) {
  if (auto ready = Ready(err)) return *ready;
  // Both this package and the code that runs requests have a not-found error of their own; the
  // client gets one answer for the two.
  if (err.Is(kErrRequestNotFound) || err.Is(http_run::kErrRequestNotFound)) {
    return apierror::ToHTTPError(RequestNotFoundAPIError(std::move(details)));
  }
  if (err.Is(kErrResponseNotFound)) return apierror::ToHTTPError(ResponseNotFoundAPIError(std::move(details)));
  if (err.Is(kErrCollectionNotFound)) return apierror::ToHTTPError(CollectionNotFoundAPIError(std::move(details)));
  if (err.Is(kErrFolderNotFound)) return apierror::ToHTTPError(FolderNotFoundAPIError(std::move(details)));
  if (err.Is(core::user::kErrUserNotFound)) return Answer(apierror::kUserNotFound, {}, std::move(details));
  if (err.Is(kErrInvalidPath)) return Answer(apierror::kInvalidPath, {err.message()}, std::move(details));
  if (err.Is(kErrRequestSendError) || err.Is(http_run::kErrRequestSend)) {
    std::string_view cause = err.message();
    // Strips the kind's own text and then the colon, so "<text>: timeout" leaves "timeout". A
    // message that begins differently is kept, apart from a leading colon and space.
    if (cause.starts_with(kErrRequestSendError.text)) cause.remove_prefix(kErrRequestSendError.text.size());
    if (cause.starts_with(": ")) cause.remove_prefix(2);
    return Answer(apierror::kRequestSendError, {cause}, std::move(details));
  }
  if (err.Is(kErrNotAllowed)) return Answer(apierror::kNotAllowed);
  // A record no protocol takes, or one without its name or path, is the
  // client's mistake.
  if (err.Is(kErrUnsupportedProtocol)) return ValidationError(err.message(), "protocol");
  if (err.Is(kErrNameAndPathRequired)) return ValidationError(err.message(), "name");
  // No single field is to blame here, so the empty name keeps the field out of the details.
  if (err.Is(kErrResponseMismatch)) return ValidationError(err.message(), "");
  return Unexpected(logger, "rest requests handler error", err);
}

}  // namespace zevu::requests::collections
