/*
 * Runs the SQL behind saved requests, their responses, templates with their user links, gRPC
 * definitions and reviews, and turns rows into entities and back. Entity reads go through QueryOne
 * or QueryAll with a scan function that picks columns by position, so each SELECT list and its
 * scanner form a pair. Apart from user template links, a Save takes ID 0 as a new row, inserts it
 * and writes the new id back into the caller's entity; another ID means an update. Work that must
 * change several tables together runs inside internal::InTx, while single statements go straight
 * to db_.
 */
#include "libs/store/repository/requests.h"

#include <algorithm>

#include "libs/store/errors.h"
#include "libs/store/repository/support.h"

namespace zevu::store::repository {
namespace {

using internal::ReadTime;
using internal::TimeArg;
using internal::ValueArg;

// Fills a null or empty JSON column in place, so the caller's entity holds the default after a
// Save as well as the row. Text that is already there is kept, even if it is just "{}" or "[]".
void DefaultTo(JSONColumn& c, std::string_view empty) {
  if (!c.bytes || c.bytes->empty()) c.bytes = std::string(empty);
}

// The order here is the contract with ScanRequest, which reads by index: id is 0, updated is 6,
// created is 7, request is 10. A column added in the middle shifts every later index. The trailing
// space matters because callers append "WHERE ..." directly.
constexpr std::string_view kRequestColumns =
    "SELECT id, collection_id, author_id, internal, path, name, updated, created, type, params, request "
    "FROM requests ";
// Paired with ScanResponse in the same way, with its own numbering: request_id takes index 1, and
// request and response sit at 7 and 8.
constexpr std::string_view kResponseColumns =
    "SELECT id, request_id, path, name, updated, created, type, request, response FROM responses ";

// Builds the entity column by column and stops at the first time or JSON column that fails to
// read, so a half-filled entity never leaves this function. The error goes back bare; QueryAll or
// QueryOne adds the operation name.
Result<RequestEntity> ScanRequest(const Row& row) {
  RequestEntity r;
  r.ID = row.Int(0);
  r.CollectionID = row.Int(1);
  r.AuthorID = row.Int(2);
  r.Internal = row.Bool(3);
  r.Path = row.Text(4);
  r.Name = row.Text(5);
  // Updated comes before Created in the column list. Swapping the two indexes would still compile
  // and run, but would exchange the dates.
  ZEVU_ASSIGN_OR_RETURN(r.Updated, ReadTime(row, 6));
  ZEVU_ASSIGN_OR_RETURN(r.Created, ReadTime(row, 7));
  r.Type = row.Text(8);
  ZEVU_RETURN_IF_ERROR(r.Params.Scan(row.at(9)));
  ZEVU_RETURN_IF_ERROR(r.Request.Scan(row.at(10)));
  return r;
}

// Follows kResponseColumns by index and has the same failure rule as ScanRequest: one unreadable
// time or JSON column fails the whole row.
Result<ResponseEntity> ScanResponse(const Row& row) {
  ResponseEntity r;
  r.ID = row.Int(0);
  r.RequestID = row.Int(1);
  r.Path = row.Text(2);
  r.Name = row.Text(3);
  ZEVU_ASSIGN_OR_RETURN(r.Updated, ReadTime(row, 4));
  ZEVU_ASSIGN_OR_RETURN(r.Created, ReadTime(row, 5));
  r.Type = row.Text(6);
  ZEVU_RETURN_IF_ERROR(r.Request.Scan(row.at(7)));
  ZEVU_RETURN_IF_ERROR(r.Response.Scan(row.at(8)));
  return r;
}

// Every row of `sql` read by `scan`; failures wrapped in `op`.
template <class T, class Scan>
Result<std::vector<T>> QueryAll(const DB& db, const Context& ctx, std::string_view op, std::string_view sql,
                                std::vector<Arg> args, Scan scan) {
  auto rows = db.Query(ctx, sql, std::move(args));
  if (!rows) return Fail(Wrap(op, rows.error()));
  std::vector<T> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    auto v = scan(row);
    // One bad row fails the whole query. The rows already scanned are dropped, so a caller never
    // mistakes a partial list for a full one.
    if (!v) return Fail(Wrap(op, v.error()));
    out.push_back(std::move(*v));
  }
  return out;
}

// Has three outcomes the caller must tell apart: an error if the query or the scan fails, a
// success holding an empty optional if no row matches, and a success holding the entity.
template <class T, class Scan>
Result<std::optional<T>> QueryOne(const DB& db, const Context& ctx, std::string_view op, std::string_view sql,
                                  std::vector<Arg> args, Scan scan) {
  auto row = db.QueryRow(ctx, sql, std::move(args));
  if (!row) return Fail(Wrap(op, row.error()));
  // A missing row is not an error here. The empty optional is built explicitly so that it becomes
  // the value of a successful Result.
  if (!row->has_value()) return std::optional<T>();
  // The first star opens the Result and the second the optional row, so both checks above have to
  // come first.
  auto v = scan(**row);
  if (!v) return Fail(Wrap(op, v.error()));
  return std::optional<T>(std::move(*v));
}

// Reduces an Exec result to success or a named error. The affected row count is dropped, so an
// UPDATE or DELETE that matches nothing counts as success; methods that care about the count read
// the result themselves.
Status Wrapped(std::string_view op, const Result<ExecResult>& r) {
  if (!r) return Fail(Wrap(op, r.error()));
  return {};
}

// Like Wrapped, but hands the database error on without an operation name, so callers see its text
// unchanged.
Status Unwrapped(const Result<ExecResult>& r) {
  if (!r) return Fail(r.error());
  return {};
}

// Turns the half-open range [b, e) of ids into bound values: b = 2 and e = 5 gives ids[2], ids[3]
// and ids[4]. That is e - b values, the same number passed to Placeholders for the IN list.
std::vector<Arg> IdArgs(const std::vector<int64_t>& ids, size_t b, size_t e) {
  std::vector<Arg> args;
  // The extra slot leaves room for one more value, such as the path that
  // FindAllByCollectionIDsAndPath appends, without a reallocation.
  args.reserve(e - b + 1);
  for (size_t i = b; i < e; ++i) args.emplace_back(static_cast<long long>(ids[i]));
  return args;
}

}  // namespace

// --- requests ---

Result<std::optional<RequestEntity>> RequestRepository::FindByID(const Context& ctx, int64_t id) const {
  return QueryOne<RequestEntity>(db_, ctx, "find request by id", std::string(kRequestColumns) + "WHERE id = ?", {id},
                                 ScanRequest);
}

Result<std::optional<RequestEntity>> RequestRepository::FindByIDAndType(const Context& ctx, int64_t id,
                                                                        const RequestType& type) const {
  return QueryOne<RequestEntity>(db_, ctx, "find request by id and type",
                                 std::string(kRequestColumns) + "WHERE id = ? AND type = ?", {id, type}, ScanRequest);
}

Result<std::vector<RequestEntity>> RequestRepository::FindAllByCollectionID(const Context& ctx,
                                                                            int64_t collection_id) const {
  return QueryAll<RequestEntity>(db_, ctx, "find requests by collection",
                                 std::string(kRequestColumns) + "WHERE collection_id = ? ORDER BY name",
                                 {collection_id}, ScanRequest);
}

Result<std::vector<RequestEntity>> RequestRepository::FindAllByCollectionIDAndPath(const Context& ctx,
                                                                                   int64_t collection_id,
                                                                                   const std::string& path) const {
  return QueryAll<RequestEntity>(db_, ctx, "find requests by collection and path",
                                 std::string(kRequestColumns) + "WHERE collection_id = ? AND path = ? ORDER BY name",
                                 {collection_id, path}, ScanRequest);
}

Result<std::vector<RequestEntity>> RequestRepository::FindAllByCollectionIDsAndPath(
    const Context& ctx, const std::vector<int64_t>& collection_ids, const std::string& path) const {
  std::vector<RequestEntity> out;
  // No ids means no rows, and returning now avoids running a query at all.
  if (collection_ids.empty()) return out;
  // A list longer than one statement may bind is asked in parts; the parts
  // are put back into the one order a single statement would give.
  auto chunks = internal::Chunks(collection_ids.size(), internal::kMaxBoundValues);
  for (auto [b, e] : chunks) {
    std::vector<Arg> args = IdArgs(collection_ids, b, e);
    // The path goes in after the ids because its placeholder comes after the IN list; values are
    // bound by position.
    args.emplace_back(path);
    ZEVU_ASSIGN_OR_RETURN(auto part, QueryAll<RequestEntity>(db_, ctx, "find requests by collections and path",
                                                             std::string(kRequestColumns) + "WHERE collection_id IN (" +
                                                                 internal::Placeholders(e - b) +
                                                                 ") AND path = ? ORDER BY collection_id, name",
                                                             std::move(args), ScanRequest));
    // The part is local and about to be discarded, so its entities are moved out rather than
    // copied.
    out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  // Each part is sorted only within itself. If the first part returns collections 5 and 9 and the
  // second returns 2, the appended list reads 5, 9, 2 and needs sorting to 2, 5, 9. A single part
  // already has the order from SQL, so the sort is skipped.
  if (chunks.size() > 1) {
    std::stable_sort(out.begin(), out.end(), [](const RequestEntity& a, const RequestEntity& b) {
      // Must use the same keys as the ORDER BY above, collection first and then name. If one
      // changes without the other, the order of the result would depend on how many ids were asked
      // for.
      return a.CollectionID != b.CollectionID ? a.CollectionID < b.CollectionID : a.Name < b.Name;
    });
  }
  return out;
}

Result<std::vector<RequestEntity>> RequestRepository::FindAllByCollectionIDAndType(const Context& ctx,
                                                                                   int64_t collection_id,
                                                                                   const RequestType& type) const {
  return QueryAll<RequestEntity>(db_, ctx, "find requests by collection and type",
                                 std::string(kRequestColumns) + "WHERE collection_id = ? AND type = ? ORDER BY name",
                                 {collection_id, type}, ScanRequest);
}

// Inserts when ID is 0 and updates otherwise. It changes the entity it is given: empty JSON
// columns get defaults, times are filled in, and a new row's id is stored. Some of these changes
// come before the statement runs, so they remain in the entity even if the database then fails.
Status RequestRepository::Save(const Context& ctx, RequestEntity& r) const {
  // Read once, so a new entity with neither time set gets exactly the same Created and Updated.
  const json::Time now = internal::Now();
  DefaultTo(r.Params, "[]");
  DefaultTo(r.Request, "{}");
  // Both JSON columns are converted before either branch, so a failure here returns before any
  // statement has run.
  ZEVU_ASSIGN_OR_RETURN(Value params, r.Params.Value());
  ZEVU_ASSIGN_OR_RETURN(Value request, r.Request.Value());
  if (r.ID != 0) {
    // An update always stamps the current time over whatever Updated held. Created is left out of
    // the statement, so the stored creation time survives even if the entity carries a different
    // one.
    r.Updated = now;
    return Wrapped("update request",
                   db_.Exec(ctx,
                            "UPDATE requests SET collection_id = ?, author_id = ?, internal = ?, path = ?, name = ?, "
                            "updated = ?, type = ?, params = ?, request = ? WHERE id = ?",
                            {r.CollectionID, r.AuthorID, r.Internal, r.Path, r.Name, TimeArg(r.Updated), r.Type,
                             ValueArg(params), ValueArg(request), r.ID}));
  }
  // An insert respects times the caller has set. With Created set to last year and Updated left
  // zero, the row keeps last year's creation date and gets the current time as its update.
  if (r.Created.IsZero()) r.Created = now;
  if (r.Updated.IsZero()) r.Updated = now;
  auto res = db_.Exec(ctx,
                      "INSERT INTO requests (collection_id, author_id, internal, path, name, updated, created, type, "
                      "params, request) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      {r.CollectionID, r.AuthorID, r.Internal, r.Path, r.Name, TimeArg(r.Updated), TimeArg(r.Created),
                       r.Type, ValueArg(params), ValueArg(request)});
  if (!res) return Fail(Wrap("insert request", res.error()));
  // Set only once the insert has succeeded. From here on the entity has a nonzero ID, so saving it
  // again takes the update branch instead of adding a second row.
  r.ID = res->last_insert_id;
  return {};
}

Status RequestRepository::DeleteByID(const Context& ctx, int64_t id) const {
  return Wrapped("delete request", db_.Exec(ctx, "DELETE FROM requests WHERE id = ?", {id}));
}

Result<bool> RequestRepository::ExistsByCollectionID(const Context& ctx, int64_t collection_id) const {
  auto row = db_.QueryRow(ctx, "SELECT COUNT(*) FROM requests WHERE collection_id = ?", {collection_id});
  if (!row) return Fail(Wrap("count requests by collection", row.error()));
  // COUNT(*) yields one row even when nothing matches, so the answer comes from the number and not
  // from the presence of a row.
  return row->has_value() && (*row)->Int(0) > 0;
}

Status RequestRepository::DeleteByCollectionID(const Context& ctx, int64_t collection_id) const {
  // Both statements or neither: a reader never sees requests whose saved
  // responses are gone.
  return internal::InTx(db_, ctx, [&](Tx& tx) -> Status {
    // Responses have to go first, since the subquery finds them through the requests table. With
    // the requests already deleted it would match nothing and the responses would stay behind.
    ZEVU_RETURN_IF_ERROR(Wrapped(
        "delete responses by collection",
        tx.Exec(ctx, "DELETE FROM responses WHERE request_id IN (SELECT id FROM requests WHERE collection_id = ?)",
                {collection_id})));
    return Wrapped("delete requests by collection",
                   tx.Exec(ctx, "DELETE FROM requests WHERE collection_id = ?", {collection_id}));
  });
}

// Touches only the http_requests and http_responses_request tables, so rows in requests and
// responses for the same collection are unaffected. The responses again go first because their
// subquery reads http_requests.
Status RequestRepository::DeleteLegacyHTTPRequestsByCollectionID(const Context& ctx, int64_t collection_id) const {
  return internal::InTx(db_, ctx, [&](Tx& tx) -> Status {
    ZEVU_RETURN_IF_ERROR(Wrapped("delete legacy http_responses_request by collection",
                                 tx.Exec(ctx,
                                         "DELETE FROM http_responses_request WHERE request_id IN "
                                         "(SELECT id FROM http_requests WHERE collection_id = ?)",
                                         {collection_id})));
    return Wrapped("delete legacy http_requests by collection",
                   tx.Exec(ctx, "DELETE FROM http_requests WHERE collection_id = ?", {collection_id}));
  });
}

// --- responses ---

Result<std::optional<ResponseEntity>> ResponseRepository::FindByID(const Context& ctx, int64_t id) const {
  return QueryOne<ResponseEntity>(db_, ctx, "find response by id", std::string(kResponseColumns) + "WHERE id = ?", {id},
                                  ScanResponse);
}

Result<std::vector<ResponseEntity>> ResponseRepository::FindAllByRequestID(const Context& ctx,
                                                                           int64_t request_id) const {
  // Sorted by descending id, so the response inserted last normally comes first.
  return QueryAll<ResponseEntity>(db_, ctx, "find responses by request id",
                                  std::string(kResponseColumns) + "WHERE request_id = ? ORDER BY id DESC", {request_id},
                                  ScanResponse);
}

// Follows the same rules as the Save for requests: ID 0 inserts and keeps times already set, while
// any other ID updates, stamps Updated and leaves the stored creation time alone. Here both JSON
// columns default to an empty object.
Status ResponseRepository::Save(const Context& ctx, ResponseEntity& r) const {
  const json::Time now = internal::Now();
  DefaultTo(r.Request, "{}");
  DefaultTo(r.Response, "{}");
  ZEVU_ASSIGN_OR_RETURN(Value request, r.Request.Value());
  ZEVU_ASSIGN_OR_RETURN(Value response, r.Response.Value());
  if (r.ID != 0) {
    r.Updated = now;
    return Wrapped("update response",
                   db_.Exec(ctx,
                            "UPDATE responses SET request_id = ?, path = ?, name = ?, updated = ?, type = ?, "
                            "request = ?, response = ? WHERE id = ?",
                            {r.RequestID, r.Path, r.Name, TimeArg(r.Updated), r.Type, ValueArg(request),
                             ValueArg(response), r.ID}));
  }
  if (r.Created.IsZero()) r.Created = now;
  if (r.Updated.IsZero()) r.Updated = now;
  auto res = db_.Exec(ctx,
                      "INSERT INTO responses (request_id, path, name, updated, created, type, request, response) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                      {r.RequestID, r.Path, r.Name, TimeArg(r.Updated), TimeArg(r.Created), r.Type, ValueArg(request),
                       ValueArg(response)});
  if (!res) return Fail(Wrap("insert response", res.error()));
  r.ID = res->last_insert_id;
  return {};
}

Status ResponseRepository::DeleteByID(const Context& ctx, int64_t id) const {
  return Wrapped("delete response", db_.Exec(ctx, "DELETE FROM responses WHERE id = ?", {id}));
}

Result<int64_t> ResponseRepository::CountByRequestID(const Context& ctx, int64_t request_id) const {
  auto row = db_.QueryRow(ctx, "SELECT COUNT(*) FROM responses WHERE request_id = ?", {request_id});
  if (!row) return Fail(Wrap("count responses", row.error()));
  return row->has_value() ? (*row)->Int(0) : 0;
}

// Fetches the counts with one grouped query per chunk of ids instead of one query per id. GROUP BY
// gives no row for a request without responses, so its id is absent from the map: for ids 4 and 6
// where only 4 has three responses, the result is {4: 3}. Callers must read a missing key as zero.
// An empty list yields an empty map.
Result<std::map<int64_t, int64_t>> ResponseRepository::CountByRequestIDs(
    const Context& ctx, const std::vector<int64_t>& request_ids) const {
  std::map<int64_t, int64_t> out;
  for (auto [b, e] : internal::Chunks(request_ids.size(), internal::kMaxBoundValues)) {
    auto rows = db_.Query(ctx,
                          "SELECT request_id, COUNT(*) AS cnt FROM responses WHERE request_id IN (" +
                              internal::Placeholders(e - b) + ") GROUP BY request_id",
                          IdArgs(request_ids, b, e));
    if (!rows) return Fail(Wrap("batch count responses", rows.error()));
    // A repeated id in the list is counted once.
    for (const Row& row : *rows) out[row.Int(0)] = row.Int(1);
  }
  return out;
}

// --- template headers, bodies and links ---

namespace {

// Expects the columns in the order TemplateHeaderRepository::FindByID selects them; that query
// spells out its own list, so the two have to be changed together.
Result<TemplateHeaderEntity> ScanHeader(const Row& row) {
  TemplateHeaderEntity h;
  h.ID = row.Int(0);
  h.AuthorID = row.Int(1);
  h.Name = row.Text(2);
  ZEVU_ASSIGN_OR_RETURN(h.CreationDate, ReadTime(row, 3));
  h.Queue = row.Text(4);
  h.Internal = row.Bool(5);
  return h;
}

// Fills the entity by position: id, user id, header id. The three queries that use it must select
// those columns in that order. All are integers, so a swap would go unnoticed by the compiler.
Result<UserTemplateEntity> ScanUserTemplate(const Row& row) {
  return UserTemplateEntity{row.Int(0), row.Int(1), row.Int(2)};
}

}  // namespace

Result<std::optional<TemplateHeaderEntity>> TemplateHeaderRepository::FindByID(const Context& ctx, int64_t id) const {
  return QueryOne<TemplateHeaderEntity>(
      db_, ctx, "failed to find template header",
      "SELECT id, author_id, name, creation_date, queue, internal FROM template_headers WHERE id = ?", {id},
      ScanHeader);
}

// Stores CreationDate exactly as given, in the update as well as the insert. Unlike the Save for
// requests, it fills in no time, so the caller sets the date beforehand.
Status TemplateHeaderRepository::Save(const Context& ctx, TemplateHeaderEntity& h) const {
  if (h.ID != 0) {
    return Unwrapped(db_.Exec(
        ctx,
        "UPDATE template_headers SET author_id = ?, name = ?, creation_date = ?, queue = ?, internal = ? WHERE id = ?",
        {h.AuthorID, h.Name, TimeArg(h.CreationDate), h.Queue, h.Internal, h.ID}));
  }
  auto res = db_.Exec(ctx,
                      "INSERT INTO template_headers (author_id, name, creation_date, queue, internal) "
                      "VALUES (?, ?, ?, ?, ?)",
                      {h.AuthorID, h.Name, TimeArg(h.CreationDate), h.Queue, h.Internal});
  if (!res) return Fail(Wrap("failed to insert template header", res.error()));
  h.ID = res->last_insert_id;
  return {};
}

// Removes the header row only. TemplateWrites::Delete is the one that also takes the body and the
// user links with it.
Status TemplateHeaderRepository::Delete(const Context& ctx, int64_t id) const {
  return Unwrapped(db_.Exec(ctx, "DELETE FROM template_headers WHERE id = ?", {id}));
}

Result<std::optional<TemplateEntity>> TemplateRepository::FindByHeaderID(const Context& ctx, int64_t header_id) const {
  return QueryOne<TemplateEntity>(db_, ctx, "failed to find template by header id",
                                  "SELECT id, template_header_id, template FROM templates WHERE template_header_id = ?",
                                  {header_id}, [](const Row& row) -> Result<TemplateEntity> {
                                    return TemplateEntity{row.Int(0), row.Int(1), row.Text(2)};
                                  });
}

// ID 0 inserts and any other ID updates. The update can also move the body to another header,
// since template_header_id is written along with the text.
Status TemplateRepository::Save(const Context& ctx, TemplateEntity& t) const {
  if (t.ID != 0) {
    return Unwrapped(db_.Exec(ctx, "UPDATE templates SET template_header_id = ?, template = ? WHERE id = ?",
                              {t.TemplateHeaderID, t.Template, t.ID}));
  }
  auto res = db_.Exec(ctx, "INSERT INTO templates (template_header_id, template) VALUES (?, ?)",
                      {t.TemplateHeaderID, t.Template});
  if (!res) return Fail(Wrap("failed to insert template", res.error()));
  t.ID = res->last_insert_id;
  return {};
}

Status TemplateRepository::DeleteByHeaderID(const Context& ctx, int64_t header_id) const {
  return Unwrapped(db_.Exec(ctx, "DELETE FROM templates WHERE template_header_id = ?", {header_id}));
}

Result<std::vector<UserTemplateEntity>> UserTemplateRepository::FindByUserID(const Context& ctx,
                                                                             int64_t user_id) const {
  return QueryAll<UserTemplateEntity>(db_, ctx, "failed to find user templates",
                                      "SELECT id, user_id, template_header_id FROM user_templates WHERE user_id = ?",
                                      {user_id}, ScanUserTemplate);
}

Result<std::vector<UserTemplateEntity>> UserTemplateRepository::FindByUserIDAndHeaderNameLike(
    const Context& ctx, int64_t user_id, std::string_view text) const {
  // The join is needed because the name lives in the header table; it also leaves out links whose
  // header row does not exist. The doubled backslash is C++ escaping: SQL sees a single one, which
  // makes a wildcard preceded by a backslash in the pattern match literally.
  return QueryAll<UserTemplateEntity>(db_, ctx, "failed to search user templates",
                                      "SELECT ut.id, ut.user_id, ut.template_header_id FROM user_templates ut "
                                      "JOIN template_headers th ON th.id = ut.template_header_id "
                                      "WHERE ut.user_id = ? AND LOWER(th.name) LIKE ? ESCAPE '\\'",
                                      {user_id, internal::ContainsPattern(text)}, ScanUserTemplate);
}

Result<std::vector<UserTemplateEntity>> UserTemplateRepository::FindByHeaderID(const Context& ctx,
                                                                               int64_t header_id) const {
  return QueryAll<UserTemplateEntity>(
      db_, ctx, "failed to find user templates by header",
      "SELECT id, user_id, template_header_id FROM user_templates WHERE template_header_id = ?", {header_id},
      ScanUserTemplate);
}

Result<bool> UserTemplateRepository::Exists(const Context& ctx, int64_t user_id, int64_t header_id) const {
  // The macro passes a query error on as it is, without an operation name.
  ZEVU_ASSIGN_OR_RETURN(auto row, db_.QueryRow(ctx,
                                               "SELECT COUNT(*) FROM user_templates WHERE user_id = ? AND "
                                               "template_header_id = ?",
                                               {user_id, header_id}));
  return row.has_value() && row->Int(0) > 0;
}

// Only ever inserts. A link that a constraint turns away as a duplicate is ignored and reported as
// success, so the call can be repeated.
Status UserTemplateRepository::Save(const Context& ctx, UserTemplateEntity& ut) const {
  auto res = db_.Exec(ctx, "INSERT OR IGNORE INTO user_templates (user_id, template_header_id) VALUES (?, ?)",
                      {ut.UserID, ut.HeaderID});
  if (!res) return Fail(Wrap("failed to insert user template", res.error()));
  // When the insert was ignored, last_insert_id does not belong to this link, so ID is left as the
  // caller had it. A caller that needs the id of an existing link has to look it up.
  if (res->rows_affected > 0) ut.ID = res->last_insert_id;
  return {};
}

Status UserTemplateRepository::DeleteByUserAndHeader(const Context& ctx, int64_t user_id, int64_t header_id) const {
  return Unwrapped(
      db_.Exec(ctx, "DELETE FROM user_templates WHERE user_id = ? AND template_header_id = ?", {user_id, header_id}));
}

Status UserTemplateRepository::DeleteByHeaderID(const Context& ctx, int64_t header_id) const {
  return Unwrapped(db_.Exec(ctx, "DELETE FROM user_templates WHERE template_header_id = ?", {header_id}));
}

// Inserts header, body and user link as one unit. IDs and header references already in the
// arguments are overwritten, not used.
Status TemplateWrites::Create(const Context& ctx, TemplateHeaderEntity& h, TemplateEntity& body,
                              UserTemplateEntity& link) const {
  // The transaction works on copies. If it wrote to the arguments and was then rolled back, they
  // would hold IDs of rows that do not exist, and a later Save would take the update branch.
  TemplateHeaderEntity header = h;
  TemplateEntity text = body;
  UserTemplateEntity author = link;
  Status st = internal::InTx(db_, ctx, [&](Tx& tx) -> Status {
    auto res = tx.Exec(ctx,
                       "INSERT INTO template_headers (author_id, name, creation_date, queue, internal) "
                       "VALUES (?, ?, ?, ?, ?)",
                       {header.AuthorID, header.Name, TimeArg(header.CreationDate), header.Queue, header.Internal});
    if (!res) return Fail(Wrap("failed to insert template header", res.error()));
    // The header goes first because the other two rows need its id. If it gets 12, both the body's
    // TemplateHeaderID and the link's HeaderID become 12.
    header.ID = res->last_insert_id;
    text.TemplateHeaderID = header.ID;
    res = tx.Exec(ctx, "INSERT INTO templates (template_header_id, template) VALUES (?, ?)",
                  {text.TemplateHeaderID, text.Template});
    if (!res) return Fail(Wrap("failed to insert template", res.error()));
    text.ID = res->last_insert_id;
    author.HeaderID = header.ID;
    // A plain INSERT, unlike UserTemplateRepository::Save: a link that violates a constraint is an
    // error here and undoes the header and body too.
    res = tx.Exec(ctx, "INSERT INTO user_templates (user_id, template_header_id) VALUES (?, ?)",
                  {author.UserID, author.HeaderID});
    if (!res) return Fail(Wrap("failed to insert user template", res.error()));
    author.ID = res->last_insert_id;
    return {};
  });
  if (!st) return st;
  // Reached only after the whole transaction has succeeded, so the caller gets all the new ids or
  // none.
  h = header;
  body = text;
  link = author;
  return {};
}

// Updates the header and, if body is not null, its text. Null means "leave the text alone",
// whereas a pointer to an empty string stores empty text.
Status TemplateWrites::Update(const Context& ctx, const TemplateHeaderEntity& h, const std::string* body) const {
  return internal::InTx(db_, ctx, [&](Tx& tx) -> Status {
    auto res = tx.Exec(
        ctx,
        "UPDATE template_headers SET author_id = ?, name = ?, creation_date = ?, queue = ?, internal = ? WHERE id = ?",
        {h.AuthorID, h.Name, TimeArg(h.CreationDate), h.Queue, h.Internal, h.ID});
    if (!res) return Fail(Wrap("failed to update template header", res.error()));
    if (body == nullptr) return {};
    res = tx.Exec(ctx, "UPDATE templates SET template = ? WHERE template_header_id = ?", {*body, h.ID});
    if (!res) return Fail(Wrap("failed to update template", res.error()));
    // Tries the update first and inserts only when the header has no body row yet. This relies on
    // rows_affected counting matched rows: if it counted only changed ones, saving identical text
    // would fall through and add a second body.
    if (res->rows_affected > 0) return {};
    res = tx.Exec(ctx, "INSERT INTO templates (template_header_id, template) VALUES (?, ?)", {h.ID, *body});
    if (!res) return Fail(Wrap("failed to insert template", res.error()));
    return {};
  });
}

Status TemplateWrites::Delete(const Context& ctx, int64_t header_id) const {
  return internal::InTx(db_, ctx, [&](Tx& tx) -> Status {
    // Links and body go before the header they refer to, so no statement leaves them pointing at a
    // deleted row. Each statement takes the header id as its single parameter, which is what lets
    // one loop run all three.
    for (const char* sql :
         {"DELETE FROM user_templates WHERE template_header_id = ?",
          "DELETE FROM templates WHERE template_header_id = ?", "DELETE FROM template_headers WHERE id = ?"}) {
      if (auto res = tx.Exec(ctx, sql, {header_id}); !res) return Fail(Wrap("failed to delete template", res.error()));
    }
    return {};
  });
}

// --- gRPC definitions ---

Result<std::optional<GrpcProtoEntity>> GrpcProtoRepository::FindByID(const Context& ctx, int64_t id) const {
  return QueryOne<GrpcProtoEntity>(db_, ctx, "find grpc proto by id",
                                   "SELECT id, created, updated, name, file FROM grpc_proto WHERE id = ?", {id},
                                   [](const Row& row) -> Result<GrpcProtoEntity> {
                                     GrpcProtoEntity p;
                                     p.ID = row.Int(0);
                                     ZEVU_ASSIGN_OR_RETURN(p.Created, ReadTime(row, 1));
                                     ZEVU_ASSIGN_OR_RETURN(p.Updated, ReadTime(row, 2));
                                     p.Name = row.Text(3);
                                     p.File = row.Blob(4);
                                     return p;
                                   });
}

// Unlike the Save for requests, an update that matches no row is reported as not found, and an
// insert sets both times to now even if the caller had filled them in.
Status GrpcProtoRepository::Save(const Context& ctx, GrpcProtoEntity& p) const {
  const json::Time now = internal::Now();
  if (p.ID != 0) {
    p.Updated = now;
    auto res = db_.Exec(ctx, "UPDATE grpc_proto SET updated = ?, name = ?, file = ? WHERE id = ?",
                        {TimeArg(p.Updated), p.Name, p.File, p.ID});
    if (!res) return Fail(Wrap("update grpc proto", res.error()));
    // The statement itself succeeded, so only the row count shows that no definition has this id.
    if (res->rows_affected == 0) return Fail(NotFound(kGrpcProtoNotFound));
    return {};
  }
  p.Created = now;
  p.Updated = now;
  auto res = db_.Exec(ctx, "INSERT INTO grpc_proto (created, updated, name, file) VALUES (?, ?, ?, ?)",
                      {TimeArg(p.Created), TimeArg(p.Updated), p.Name, p.File});
  if (!res) return Fail(Wrap("insert grpc proto", res.error()));
  p.ID = res->last_insert_id;
  return {};
}

Status GrpcProtoRepository::Delete(const Context& ctx, int64_t id) const {
  auto res = db_.Exec(ctx, "DELETE FROM grpc_proto WHERE id = ?", {id});
  if (!res) return Fail(Wrap("delete grpc proto", res.error()));
  // Deleting the same id twice therefore succeeds the first time and returns not found the second,
  // unlike the request and response deletes.
  if (res->rows_affected == 0) return Fail(NotFound(kGrpcProtoNotFound));
  return {};
}

// --- reviews ---

Status ReviewsRepository::Create(const Context& ctx, ReviewEntity* review) const {
  // Checked before anything else, because the next line already reads through the pointer.
  if (review == nullptr) return Fail("review is nil");
  // A date set by the caller is kept; only a zero one becomes the current time, and the caller's
  // review sees that change too.
  if (review->CreationDate.IsZero()) review->CreationDate = internal::Now();
  auto res = db_.Exec(ctx, "INSERT INTO reviews (company, author, creation_date, rate, comment) VALUES (?, ?, ?, ?, ?)",
                      {review->Company, review->Author, TimeArg(review->CreationDate), review->Rate, review->Comment});
  if (!res) return Fail(Wrap("failed to create review", res.error()));
  review->ID = res->last_insert_id;
  return {};
}

}  // namespace zevu::store::repository
