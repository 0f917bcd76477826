// The workbench's answers to service errors: one table per mapping, each
// row a service error as a service would return it and the answer the
// client gets (status, code, message, details) and what the log gets.
#include "libs/requests/collections/errors.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "libs/common/errors/apierror.h"
#include "libs/common/errors/http_error.h"
#include "libs/core/user/service.h"

namespace zevu::requests::collections {
namespace {

using apierror::Details;

// Keeps each log record as one line of text, so a test can compare what a mapping logged, or see
// that it logged nothing. The mutex guards the writes; the tests read `lines` without it, once the
// mapping has returned.
class Lines final : public log::Sink {
 public:
  // Accepts every level, so a record of any severity counts against the tests that expect an empty
  // log.
  bool Enabled(log::Level) const override { return true; }
  void Write(log::Level, std::string_view msg, const std::vector<log::Field>& fields,
             const std::source_location&) override {
    std::string line(msg);
    // f.json is the value as JSON, so a text keeps its quotes: a field "error" holding database is
    // locked adds ` error="database is locked"`. The expected lines further down are written in
    // that form.
    for (const auto& f : fields) line += " " + f.key + "=" + f.json;
    std::lock_guard<std::mutex> g(mu);
    lines.push_back(line);
  }
  void Flush() override {}
  std::mutex mu;
  std::vector<std::string> lines;
};

// What the client must get. Expect compares all four parts, so a row that wants no details has to
// say {} and fails if the mapping lets some through.
struct Want {
  int status;
  std::string code;
  std::string message;
  Details details;
};

// The details as text, one "key=value" each in key order.
std::string Show(const Details& details) {
  std::string out;
  for (const auto& [key, value] : details) {
    out += key + "=";
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          // `if constexpr` is needed because the visitor is compiled once per alternative, and
          // std::to_string has no overload for nullptr or a string. The bool branch stands before
          // the last one, since to_string would take a bool as an integer and print 1 for true.
          if constexpr (std::is_same_v<T, std::nullptr_t>) {
            out += "null";
          } else if constexpr (std::is_same_v<T, bool>) {
            out += v ? "true" : "false";
          } else if constexpr (std::is_same_v<T, std::string>) {
            // The quotes keep the text "7" apart from the integer 7, which would otherwise both
            // show as 7.
            out += "\"" + v + "\"";
          } else if constexpr (std::is_same_v<T, apierror::RawJSON>) {
            out += v.text;
          } else {
            // Integers and floating-point numbers differ here as well: int64_t 9 shows as 9 and
            // 9.9 as 9.900000, so a detail that changed its type on the way is noticed.
            out += std::to_string(v);
          }
        },
        value);
    out += ";";
  }
  return out;
}

// Checks one answer in two steps: it must be an HTTP error, and an APIError must be found in it,
// before its parts are compared. The ASSERTs leave only this helper, so a caller's loop goes on to
// its next row.
void Expect(const Error& answer, const Want& want) {
  const http::HTTPError* h = http::AsHTTPError(answer);
  ASSERT_NE(h, nullptr) << answer.message();
  const apierror::APIError* api = apierror::FromError(answer);
  ASSERT_NE(api, nullptr) << answer.message();
  EXPECT_EQ(api->status, want.status);
  EXPECT_EQ(api->code, want.code);
  EXPECT_EQ(api->message, want.message);
  // Compared as text, so a mismatch prints both sets of details readably.
  EXPECT_EQ(Show(api->details), Show(want.details));
}

// Names the mapping under test as plain data, so that rows for different mappings can share one
// table.
enum class Mapping { kCollections, kFolders, kRequests };

// One row: `given` are the details a handler would pass along with `err`, `want` the answer.
// `name` goes into the trace, which tells which row failed.
struct Case {
  std::string name;
  Mapping mapping;
  Error err;
  Details given;
  Want want;
};

// Calls the mapping a row names. kRequests leaves the switch and is answered by the last return,
// so the function returns a value on every path.
Error Answer(const log::Logger& logger, Mapping mapping, const Error& err, const Details& given) {
  switch (mapping) {
    case Mapping::kCollections:
      return CollectionsHTTPError(logger, err, given);
    case Mapping::kFolders:
      return FoldersHTTPError(logger, err, given);
    case Mapping::kRequests:
      break;
  }
  return RequestsHTTPError(logger, err, given);
}

// Runs the errors the mappings know. Rows cover bare sentinels, wrapped ones, errors that carry
// their own text or counts, and an answer that is already an HTTP error.
TEST(WorkbenchErrorsTest, MappingTables) {
  // The id that many rows pass in and expect back; int64_t is spelled out so that the detail is
  // held as an integer and shows as 7.
  const Details c7{{"collectionId", int64_t{7}}};
  // Where `given` and `want.details` differ, the row is about that difference. "not allowed" takes
  // c7 and answers none; a blank name adds {"field": "name"}; the ready ValidationError keeps its
  // own field "body" and does not gain c7, because such an answer passes unchanged.
  const Case cases[] = {
      {"wrapped collection not found names the id",
       Mapping::kCollections,
       Wrap("failed to get", Error(kErrCollectionNotFound)),
       c7,
       {404, "COLLECTION_NOT_FOUND", "Collection with id 7 was not found", c7}},
      {"without the id the message keeps its placeholder",
       Mapping::kCollections,
       Error(kErrCollectionNotFound),
       {},
       {404, "COLLECTION_NOT_FOUND", "Collection with id {0} was not found", {}}},
      {"a number of the details is taken toward zero",
       Mapping::kCollections,
       Error(kErrCollectionNotFound),
       {{"collectionId", 9.9}},
       {404, "COLLECTION_NOT_FOUND", "Collection with id 9 was not found", {{"collectionId", 9.9}}}},
      {"not allowed drops the details",
       Mapping::kCollections,
       Error(kErrNotAllowed),
       c7,
       {403, "NOT_ALLOWED", "Forbidden", {}}},
      {"user not found",
       Mapping::kCollections,
       Error(core::user::kErrUserNotFound),
       c7,
       {404, "USER_NOT_FOUND", "User doesn't found", c7}},
      {"shared",
       Mapping::kCollections,
       Error(kErrCollectionIsShared),
       c7,
       {409, "COLLECTION_IS_SHARED", "Collection is shared", c7}},
      {"bindings",
       Mapping::kCollections,
       Error(kErrCollectionHasBindings),
       c7,
       {409, "COLLECTION_HAS_BINDINGS", "Collection has bindings", c7}},
      {"a blank name is the caller's mistake",
       Mapping::kCollections,
       Error(kErrCollectionNameRequired),
       {},
       {400,
        "VALIDATION_ERROR",
        "Exception thrown due to validation. collection name is required",
        {{"field", std::string("name")}}}},
      {"so is a missing id",
       Mapping::kCollections,
       Error(kErrCollectionIDRequired),
       {},
       {400,
        "VALIDATION_ERROR",
        "Exception thrown due to validation. collection id is required",
        {{"field", std::string("id")}}}},
      {"an import parse error names the format, once",
       Mapping::kCollections,
       Error("Cannot represent given content: unexpected end"),
       {{"type", std::string("ZEVU")}},
       {400,
        "COLLECTION_PARSE_ERROR",
        "Cannot represent given content to ZEVU collection: unexpected end",
        {{"type", std::string("ZEVU")}}}},
      {"so does one that names it already",
       Mapping::kCollections,
       Error("Cannot represent given content to OPENAPI collection: validation failed: x"),
       {{"type", std::string("OPENAPI")}},
       {400,
        "COLLECTION_PARSE_ERROR",
        "Cannot represent given content to OPENAPI collection: validation failed: x",
        {{"type", std::string("OPENAPI")}}}},
      {"folder not found",
       Mapping::kFolders,
       Error(kErrFolderNotFound),
       {{"folderId", int64_t{3}}},
       {404, "FOLDER_NOT_FOUND", "Folder with id 3 not found", {{"folderId", int64_t{3}}}}},
      {"invalid path carries the whole text",
       Mapping::kFolders,
       Wrap("cannot move a folder into itself or beneath it", Error(kErrInvalidPath)),
       {},
       {400,
        "INVALID_PATH",
        "Given path is invalid: cannot move a folder into itself or beneath it: invalid path",
        {}}},
      {"invalid folder name",
       Mapping::kFolders,
       Error(kErrInvalidFolderName),
       {},
       {400, "INVALID_FOLDER_NAME", "Invalid folder name: invalid folder name", {}}},
      {"a duplicated name names the name",
       Mapping::kFolders,
       Error(kErrDuplicatedFolderName),
       {{"folderName", std::string("Docs")}},
       {409,
        "DUPLICATED_FOLDER_NAME",
        "Folder with name Docs already exists in directory",
        {{"folderName", std::string("Docs")}}}},
      {"bindings carry their counts",
       Mapping::kFolders,
       FolderHasBindings(3, 2),
       {},
       {409, "FOLDER_HAS_BINDINGS", "Folder has bindings: 3 requests and 2 folders was found", {}}},
      {"a folder's collection not found",
       Mapping::kFolders,
       Error(kErrCollectionNotFound),
       c7,
       {404, "COLLECTION_NOT_FOUND", "Collection with id 7 was not found", c7}},
      {"a failed send answers its cause alone",
       Mapping::kRequests,
       Error("request send error: url is required", Error(kErrRequestSendError)),
       {},
       {400, "REQUEST_SEND_ERROR", "Error due to sending request: url is required", {}}},
      {"an answer of the user's server that does not read says what the reader found",
       Mapping::kRequests,
       ServerAnswerError(Error("introspection error: Cannot query field \"__schema\"")),
       {{"requestId", int64_t{4}}},
       {500, "SOMETHING_WENT_WRONG", "introspection error: Cannot query field \"__schema\"", {{"requestId", int64_t{4}}}}},
      {"request not found",
       Mapping::kRequests,
       Error(kErrRequestNotFound),
       {{"requestId", int64_t{4}}},
       {404, "REQUEST_NOT_FOUND", "Request with id 4 was not found", {{"requestId", int64_t{4}}}}},
      {"response not found",
       Mapping::kRequests,
       Error(kErrResponseNotFound),
       {{"responseId", int64_t{5}}},
       {404, "RESPONSE_NOT_FOUND", "Response with id 5 was not found", {{"responseId", int64_t{5}}}}},
      {"an answer made already passes",
       Mapping::kRequests,
       ValidationError("invalid request body", "body"),
       c7,
       {400,
        "VALIDATION_ERROR",
        "Exception thrown due to validation. invalid request body",
        {{"field", std::string("body")}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sink for each row, so that a line logged by one row cannot fail the rows after it.
    auto sink = std::make_shared<Lines>();
    log::Logger logger(sink);
    Expect(Answer(logger, c.mapping, c.err, c.given), c.want);
    // An error the table knows must not be logged. The text after << is evaluated only when the
    // check fails, which is when `lines` has a front element.
    EXPECT_TRUE(sink->lines.empty()) << sink->lines.front();
  }
}

// An error no entry names reaches the log with its whole text and the
// client as SOMETHING_WENT_WRONG, without text or details.
TEST(WorkbenchErrorsTest, UnknownFailuresAreLoggedNeverAnswered) {
  // Neither the outer text nor the cause is one of the sentinels, so no entry can match anywhere
  // along the chain.
  const Error store_failure = Wrap("failed to find collection by id", Error("database is locked"));
  const struct {
    Mapping mapping;
    // The whole line as Lines writes it: the mapping's message, a space, then the error with both
    // its levels of text.
    std::string logged;
  } cases[] = {
      {Mapping::kCollections,
       "rest collections handler error error=\"failed to find collection by id: database is locked\""},
      {Mapping::kFolders, "rest folders handler error error=\"failed to find collection by id: database is locked\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    auto sink = std::make_shared<Lines>();
    log::Logger logger(sink);
    // An id is given and {} is wanted: the unknown failure must drop the details as well as its
    // text.
    Expect(Answer(logger, c.mapping, store_failure, {{"collectionId", int64_t{7}}}),
           {500, "SOMETHING_WENT_WRONG", "Something went wrong", {}});
    // ASSERT rather than EXPECT, because the next line reads lines[0], which does not exist if
    // nothing was logged.
    ASSERT_EQ(sink->lines.size(), 1u);
    EXPECT_EQ(sink->lines[0], c.logged);
  }
}

// Covers the helpers without a mapping: id 0 adds no key, id 5 adds one, and an empty field name
// leaves the details empty instead of holding {"field": ""}.
TEST(WorkbenchErrorsTest, DetailsHoldOnlyIdsThatAreSet) {
  EXPECT_TRUE(WithID({}, "collectionId", 0).empty());
  EXPECT_EQ(Show(WithID({}, "collectionId", 5)), "collectionId=5;");
  Expect(InvalidBodyError(), {400,
                              "VALIDATION_ERROR",
                              "Exception thrown due to validation. invalid request body",
                              {{"field", std::string("body")}}});
  Expect(ValidationError("invalid collection type", ""),
         {400, "VALIDATION_ERROR", "Exception thrown due to validation. invalid collection type", {}});
}

}  // namespace
}  // namespace zevu::requests::collections
