/*
 * Converts requests between three shapes: the stored row with its JSON document, the typed record
 * of one protocol, and the envelope that can hold any of them. To write, the registry picks a
 * mapper by the envelope's protocol, decodes the envelope into that mapper's record and builds a
 * row; to read, it picks by the row's type, builds the record, masks credentials where the
 * protocol has them and wraps it in an envelope. Merging fills the members an update leaves out
 * from the stored row and then goes through the same ToEntity as a new record. Reading is lenient,
 * so that one unreadable member normally counts as absent, while GraphQL rejects the whole
 * document.
 */
#include "libs/requests/collections/mappers.h"

#include <utility>
#include <vector>

#include "libs/common/base/quote.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/raw.h"
#include "libs/common/json/writer.h"
#include "libs/common/model/gen/AWSSignatureHttpAuthorization.h"
#include "libs/common/model/gen/BasicHttpAuthorization.h"
#include "libs/common/model/gen/BearerHttpAuthorization.h"
#include "libs/common/model/request_defaults.h"
#include "libs/requests/collections/secrets.h"
#include "libs/store/model/rest/http_method.h"

namespace zevu::requests::collections {
namespace {

// Tells whether a raw JSON text holds no value, ignoring JSON's four whitespace characters around
// it. " null\n" and "" count as empty; "[]" and "\"\"" do not, so an empty list or text is still a
// value.
bool IsNullOrEmpty(std::string_view raw) {
  std::string_view t = raw;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r')) {
    t.remove_prefix(1);
  }
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r')) {
    t.remove_suffix(1);
  }
  return t.empty() || t == "null";
}

// A stored request document, member by member. A text that is no object
// has no members; a member that is null or cannot be read as the type
// asked for counts as absent.
class Document {
 public:
  // Keeps three cases apart: a missing or empty column is readable and has no members, a valid
  // object gives its members, and a text that does not parse has no members and is marked
  // unreadable. Only the GraphQL reader asks for that mark.
  explicit Document(const store::model::JSONColumn& column) {
    if (!column.bytes || column.bytes->empty()) return;
    auto parsed = json::RawObject::Parse(*column.bytes);
    if (!parsed) {
      readable_ = false;
      return;
    }
    object_ = std::move(*parsed);
  }

  bool readable() const { return readable_; }
  // The member's raw JSON text, or null when the key is missing. The pointer leads into this
  // document and must not outlive it.
  const std::string* Raw(std::string_view key) const { return object_.Find(key); }
  bool Has(std::string_view key) const {
    const std::string* raw = Raw(key);
    return raw != nullptr && !IsNullOrEmpty(*raw);
  }

  // Reads the member into `out`; false (and `out` untouched) when it is
  // absent, null or not a T.
  template <class T>
  bool Read(std::string_view key, std::optional<T>& out) const {
    const std::string* raw = Raw(key);
    if (raw == nullptr || IsNullOrEmpty(*raw)) return false;
    T v{};
    // Decoded into a local first, so a value that fails halfway cannot leave a partial result in
    // out. Callers depend on this when they set a default before reading.
    if (!json::Decode(*raw, v)) return false;
    out = std::move(v);
    return true;
  }
  // The same for a field that is not optional. It goes through Read, so a failed read keeps the
  // value the field had.
  template <class T>
  bool ReadPlain(std::string_view key, T& out) const {
    std::optional<T> v;
    if (!Read(key, v)) return false;
    out = std::move(*v);
    return true;
  }

 private:
  json::RawObject object_;
  bool readable_ = true;
};

// Reads the row's parameter column. A null, empty or unreadable column gives nothing, while "[]"
// gives an empty list; callers that look for older data treat both alike through EmptyList.
std::optional<std::vector<api::Param>> ParamsColumn(const store::model::JSONColumn& column) {
  if (!column.bytes || IsNullOrEmpty(*column.bytes)) return std::nullopt;
  std::vector<api::Param> params;
  if (!json::Decode(*column.bytes, params)) return std::nullopt;
  return params;
}

// True for a missing list as well as an empty one. Merges that must tell "not given" from "given
// as empty" have to test the optional itself.
template <class T>
bool EmptyList(const std::optional<std::vector<T>>& list) {
  return !list || list->empty();
}

// The short form of the author, with id and login only, so no other column of the user reaches the
// record. A null user gives no author.
std::optional<api::ShortUserDto> Author(const UserEntity* user) {
  if (user == nullptr) return std::nullopt;
  api::ShortUserDto dto;
  dto.id = user->ID;
  dto.login = user->Login;
  return dto;
}

// The common columns every record takes from its row.
template <class T>
void FromColumns(T& record, const RequestEntity& row, const UserEntity* author) {
  record.id = row.ID;
  record.name = row.Name;
  record.path = row.Path;
  record.internal = row.Internal;
  record.updated = row.Updated;
  record.author = Author(author);
}

// The error for a record handed to the wrong mapper, naming both the protocol found and the one
// expected.
Error UnexpectedProtocol(std::string_view got, std::string_view want) {
  return Error("unexpected protocol " + Quote(got) + ": expected " + Quote(want));
}

// `auth` read back as its variant when its type names one, so that its
// members are the variant's; left as it is when that fails.
void RehydrateAuthorization(api::HttpAuthorization& auth) {
  // Each known type is read as its variant and written back into the same value. The status of
  // writing back is dropped on purpose, and a type other than these three passes unchanged.
  const std::string_view type = auth.type.str();
  if (type == "BASIC") {
    if (auto v = auth.AsBasicHttpAuthorization()) (void)auth.FromBasicHttpAuthorization(*v);
  } else if (type == "BEARER") {
    if (auto v = auth.AsBearerHttpAuthorization()) (void)auth.FromBearerHttpAuthorization(*v);
  } else if (type == "AWS_SIGNATURE") {
    if (auto v = auth.AsAWSSignatureHttpAuthorization()) (void)auth.FromAWSSignatureHttpAuthorization(*v);
  }
}

// Reads an authorization under the given key. The key is a parameter because HTTP documents use
// "auth" and gRPC documents "authorization".
std::optional<api::HttpAuthorization> StoredAuthorization(const Document& doc, std::string_view key) {
  std::optional<api::HttpAuthorization> auth;
  if (!doc.Read(key, auth)) return std::nullopt;
  RehydrateAuthorization(*auth);
  return auth;
}

// The stored method as text. A missing member is parsed as an empty text, and an empty result
// means no method, so the caller's default applies.
std::optional<std::string> StoredMethod(const Document& doc) {
  const std::string* raw = doc.Raw("method");
  std::string method = store::model::rest::ParseHTTPMethodJSON(raw != nullptr ? std::string_view(*raw) : "");
  if (method.empty()) return std::nullopt;
  return method;
}

// Reads the HTTP parameters, falling back to the older key "http_params" when the current one is
// missing or empty. With "httpParams" empty and one entry under the older key, that entry is
// returned; if the older list cannot be read, the first result stands.
std::optional<std::vector<api::HttpParam>> StoredHttpParams(const Document& doc) {
  std::optional<std::vector<api::HttpParam>> params;
  doc.Read("httpParams", params);
  if (EmptyList(params)) {
    std::optional<std::vector<api::HttpParam>> legacy;
    if (doc.Read("http_params", legacy)) params = std::move(legacy);
  }
  return params;
}

// Builds one document; writes members in the order they are added.
class DocumentWriter {
 public:
  // Opens the object at once, so members can be added right after construction. The writer is
  // built over out_, which must therefore stay declared before w_.
  DocumentWriter() : w_(out_) { w_.BeginObject(); }
  template <class T>
  void Member(std::string_view key, const T& value) {
    // An absent optional passed to Member is still written under its key, whereas Optional leaves
    // the key out.
    w_.Key(key);
    using json::WriteValue;
    // Called unqualified so that overloads next to the value's own type are found as well as those
    // of json.
    WriteValue(w_, value);
  }
  // Left out when absent.
  template <class T>
  void Optional(std::string_view key, const std::optional<T>& value) {
    if (value) Member(key, *value);
  }
  // Closes the object and moves the text out, so it may be called only once. An error from any
  // earlier member surfaces here, which is why Member itself returns nothing.
  Result<std::string> Finish() {
    w_.EndObject();
    if (!w_.ok()) return Fail(*w_.error());
    return std::move(out_);
  }

 private:
  std::string out_;
  json::Writer w_;
};

// Writes the parameters to their own column, beside the document. Absent parameters are stored as
// "[]", so a row written through here has a list in that column.
Status SetParams(RequestEntity& row, const std::optional<std::vector<api::Param>>& params) {
  if (!params) {
    row.Params.bytes = "[]";
    return {};
  }
  ZEVU_ASSIGN_OR_RETURN(std::string text, json::Encode(*params));
  row.Params.bytes = std::move(text);
  return {};
}

// Starts a row with the common columns; an absent name or path becomes "" and an absent internal
// flag false. Mappers that require a name and path must check before calling, as the difference is
// lost here.
RequestEntity Row(std::string_view type, const std::optional<std::string>& name, const std::optional<std::string>& path,
                  const std::optional<bool>& internal) {
  RequestEntity row;
  row.Type = std::string(type);
  row.Name = name.value_or("");
  row.Path = path.value_or("");
  row.Internal = internal.value_or(false);
  return row;
}

// "proto": null given in the envelope as it arrived (its content with its
// own members over it).
bool ProtoExplicitlyNull(const api::RequestDto& envelope) {
  // Works on the envelope's JSON because the typed record cannot tell a null member from a missing
  // one. {"proto": null} gives true, {} and {"proto": 7} give false. An envelope that cannot be
  // written or parsed also gives false, which keeps the stored value.
  auto text = envelope.MarshalJSON();
  if (!text) return false;
  auto object = json::RawObject::Parse(*text);
  if (!object) return false;
  const std::string* proto = object->Find("proto");
  return proto != nullptr && IsNullOrEmpty(*proto);
}

// True when none of the four members was given. A single one, such as an operation name alone,
// makes the operation count as given.
bool OperationEmpty(const api::GraphQlOperationDto& op) {
  return !op.operationName && op.operationType.str().empty() && op.query.empty() && !op.variables;
}

}  // namespace

// Reads a stored proto reference, which may be a bare number or an object of type "FILE" with an
// id. 7 and {"type": "FILE", "id": 7} both give 7; 0, a negative id, another type or a malformed
// value give nothing.
std::optional<int64_t> ParseStoredProtoID(std::string_view raw) {
  if (IsNullOrEmpty(raw)) return std::nullopt;
  int64_t id = 0;
  // A text that decodes as a number is settled here: 0 does not fall through to the object form.
  if (json::Decode(raw, id)) {
    if (id > 0) return id;
    return std::nullopt;
  }
  auto object = json::RawObject::Parse(raw);
  if (!object) return std::nullopt;
  const std::string* type = object->Find("type");
  const std::string* id_raw = object->Find("id");
  std::string type_text;
  if (type == nullptr || !json::Decode(*type, type_text) || type_text != "FILE") return std::nullopt;
  if (id_raw == nullptr || !json::Decode(*id_raw, id) || id <= 0) return std::nullopt;
  return id;
}

// ---- HTTP ----

Result<RequestEntity> HttpMapper::ToEntity(const api::HttpRequestDto& record) const {
  // A copy, because the defaults are filled in place and the caller's record is const.
  api::HttpRequestDto r = record;
  api::FillHttpRequestDefaults(r);
  // Checked after the defaults and before anything is written. Only absence is refused: an empty
  // name or path passes.
  if (!r.name || !r.path) return Fail(kErrNameAndPathRequired);
  DocumentWriter doc;
  doc.Member("url", r.url.value_or(""));
  doc.Member("method", r.method ? r.method->str() : std::string_view("GET"));
  // Absent members are written too, unlike in the WebSocket and Socket.IO documents. The key is
  // "auth" although the field is called authorization, and FromEntity reads it under the same key.
  doc.Member("auth", r.authorization);
  doc.Member("headers", r.headers);
  doc.Member("body", r.body);
  doc.Member("settings", r.settings);
  doc.Member("httpParams", r.httpParams);
  doc.Member("scripts", r.scripts);
  ZEVU_ASSIGN_OR_RETURN(std::string text, doc.Finish());
  // A record with no protocol is stored as this mapper's type. A given protocol is stored as it
  // stands, without the check the gRPC mapper makes.
  RequestEntity row = Row(r.protocol.str().empty() ? kRequestType : r.protocol.str(), r.name, r.path, r.internal);
  ZEVU_RETURN_IF_ERROR(SetParams(row, r.params));
  row.Request.bytes = std::move(text);
  return row;
}

// Rebuilds the record from the row. Identity comes from the columns, the rest from the document
// and the parameter column, and the defaults come last so that they fill only what the store did
// not hold.
api::HttpRequestDto HttpMapper::FromEntity(const RequestEntity& row, const UserEntity* author) const {
  Document doc(row.Request);
  api::HttpRequestDto r;
  r.protocol = api::RequestType(std::string(kRequestType));
  r.type = api::StorableType(std::string("REQUEST"));
  FromColumns(r, row, author);
  // Set before reading, so a document without a readable URL gives an empty text and not an absent
  // one.
  r.url = "";
  doc.Read("url", r.url);
  if (auto method = StoredMethod(doc)) r.method = api::HttpMethod(*method);
  r.httpParams = StoredHttpParams(doc);
  r.params = ParamsColumn(row.Params);
  doc.Read("headers", r.headers);
  doc.Read("body", r.body);
  doc.Read("settings", r.settings);
  doc.Read("scripts", r.scripts);
  r.authorization = StoredAuthorization(doc, "auth");
  api::FillHttpRequestDefaults(r);
  return r;
}

// Completes an update from the stored row. Absent members take the stored value, while given ones
// win even when empty: httpParams absent keeps the stored list, httpParams [] clears it.
Result<RequestEntity> HttpMapper::MergeWithExisting(const api::HttpRequestDto& update,
                                                    const RequestEntity& stored) const {
  Document doc(stored.Request);
  api::HttpRequestDto r = update;
  if (!r.url) {
    r.url = "";
    doc.Read("url", r.url);
  }
  if (!r.method) {
    if (auto method = StoredMethod(doc)) r.method = api::HttpMethod(*method);
  }
  if (!r.name) r.name = stored.Name;
  if (!r.path) r.path = stored.Path;
  if (!r.internal) r.internal = stored.Internal;
  if (!r.httpParams) r.httpParams = StoredHttpParams(doc);
  if (!r.headers) doc.Read("headers", r.headers);
  if (!r.body) doc.Read("body", r.body);
  if (!r.settings) doc.Read("settings", r.settings);
  if (!r.scripts) doc.Read("scripts", r.scripts);
  if (!r.params) r.params = ParamsColumn(stored.Params);
  if (!r.authorization) r.authorization = StoredAuthorization(doc, "auth");
  // Defaults are applied inside ToEntity, after the stored values are in place. Filling them
  // earlier would hide which members the client left out and overwrite stored data.
  return ToEntity(r);
}

// ---- gRPC ----

Result<RequestEntity> GrpcMapper::ToEntity(const api::GrpcRequestDto& record) const {
  // Unlike HTTP, the protocol must match exactly, so an empty one is refused too.
  if (record.protocol.str() != kRequestType) return Fail(UnexpectedProtocol(record.protocol.str(), kRequestType));
  api::GrpcRequestDto r = record;
  api::FillGrpcRequestDefaults(r, api::GrpcDefaultsFor::kStore);
  if (!r.name || !r.path) return Fail(kErrNameAndPathRequired);
  DocumentWriter doc;
  // An empty URL is left out of the document, and both reading and merging ignore an empty one, so
  // "" and absent are the same for gRPC.
  if (r.url && !r.url->empty()) doc.Member("url", *r.url);
  doc.Member("proto", r.proto.value());
  doc.Member("method", r.method);
  doc.Member("metadata", r.metadata);
  doc.Member("settings", r.settings);
  doc.Member("authorization", r.authorization);
  doc.Member("scripts", r.scripts);
  doc.Member("messages", r.messages);
  ZEVU_ASSIGN_OR_RETURN(std::string text, doc.Finish());
  RequestEntity row = Row(kRequestType, r.name, r.path, r.internal);
  ZEVU_RETURN_IF_ERROR(SetParams(row, r.params));
  row.Request.bytes = std::move(text);
  return row;
}

// Rebuilds a gRPC record. The proto reference is read from its raw text through ParseStoredProtoID
// because it may be stored in either of two forms.
api::GrpcRequestDto GrpcMapper::FromEntity(const RequestEntity& row, const UserEntity* author) const {
  Document doc(row.Request);
  api::GrpcRequestDto r;
  r.protocol = api::RequestType(std::string(kRequestType));
  r.type = api::StorableType(std::string("REQUEST"));
  FromColumns(r, row, author);
  std::optional<std::string> url;
  if (doc.Read("url", url) && !url->empty()) r.url = std::move(url);
  if (const std::string* proto = doc.Raw("proto")) {
    if (auto id = ParseStoredProtoID(*proto)) r.proto = *id;
  }
  doc.Read("method", r.method);
  doc.Read("metadata", r.metadata);
  doc.Read("settings", r.settings);
  doc.Read("messages", r.messages);
  doc.Read("scripts", r.scripts);
  r.params = ParamsColumn(row.Params);
  // Older data kept the parameters inside the document. They are used only when the column has
  // none, so a filled column takes precedence.
  if (EmptyList(r.params)) {
    std::optional<std::vector<api::Param>> legacy;
    if (doc.Read("params", legacy)) r.params = std::move(legacy);
  }
  r.authorization = StoredAuthorization(doc, "authorization");
  api::FillGrpcRequestDefaults(r, api::GrpcDefaultsFor::kStore);
  return r;
}

// Shared by both merges. The flag decides what a missing proto means: false keeps the stored
// reference, true clears it. All other members follow the rule that an absent one takes the stored
// value.
Result<RequestEntity> GrpcMapper::Merge(const api::GrpcRequestDto& update, const RequestEntity& stored,
                                        bool proto_explicitly_null) const {
  if (update.protocol.str() != kRequestType) return Fail(UnexpectedProtocol(update.protocol.str(), kRequestType));
  Document doc(stored.Request);
  api::GrpcRequestDto r = update;
  if (!r.name) r.name = stored.Name;
  if (!r.path) r.path = stored.Path;
  if (!r.internal) r.internal = stored.Internal;
  if (!r.url) {
    std::optional<std::string> url;
    // An empty stored URL is not taken over, leaving the member absent as FromEntity does.
    if (doc.Read("url", url) && !url->empty()) r.url = std::move(url);
  }
  if (!r.proto.value()) {
    // Reset first, so that the reference is gone if nothing stored replaces it. With 7 stored, an
    // update without proto ends with 7, and one with "proto": null ends with none.
    r.proto.reset();
    if (!proto_explicitly_null) {
      if (const std::string* proto = doc.Raw("proto")) {
        if (auto id = ParseStoredProtoID(*proto)) r.proto = *id;
      }
    }
  }
  if (!r.method) doc.Read("method", r.method);
  if (!r.metadata) doc.Read("metadata", r.metadata);
  if (!r.settings) doc.Read("settings", r.settings);
  if (!r.messages) doc.Read("messages", r.messages);
  if (!r.scripts) doc.Read("scripts", r.scripts);
  if (!r.params) {
    r.params = ParamsColumn(stored.Params);
    // Takes the older parameters along when the column is empty, so that the first update moves
    // them from the document into the column. An update that gives its own list, even an empty
    // one, never gets here.
    if (EmptyList(r.params)) {
      std::optional<std::vector<api::Param>> legacy;
      if (doc.Read("params", legacy)) r.params = std::move(legacy);
    }
  }
  if (!r.authorization) r.authorization = StoredAuthorization(doc, "authorization");
  return ToEntity(r);
}

// Merging without an envelope: a null proto cannot be recognised, so it counts as not given and
// the stored one stays.
Result<RequestEntity> GrpcMapper::MergeWithExisting(const api::GrpcRequestDto& update,
                                                    const RequestEntity& stored) const {
  return Merge(update, stored, false);
}

// Merging for a client's update: the envelope is needed beside the record because only it still
// shows an explicit null.
Result<RequestEntity> GrpcMapper::MergeWithExistingForUpdate(const api::GrpcRequestDto& update,
                                                             const RequestEntity& stored,
                                                             const api::RequestDto& envelope) const {
  return Merge(update, stored, ProtoExplicitlyNull(envelope));
}

// ---- GraphQL ----

Result<RequestEntity> GraphqlMapper::ToEntity(const api::GraphQlRequestDto& record) const {
  // Absent optional members are left out, while the operation and URL, which are plain values in
  // this record, are always written. No name is demanded.
  DocumentWriter doc;
  doc.Optional("authorization", record.authorization);
  doc.Optional("headers", record.headers);
  doc.Optional("localSchema", record.localSchema);
  doc.Member("operation", record.operation);
  doc.Optional("schemaSource", record.schemaSource);
  doc.Optional("scripts", record.scripts);
  doc.Optional("settings", record.settings);
  doc.Optional("subscriptionProtocol", record.subscriptionProtocol);
  doc.Member("url", record.url);
  ZEVU_ASSIGN_OR_RETURN(std::string text, doc.Finish());
  // The type is fixed here whatever protocol the record carries, and a missing path becomes "/",
  // so the name-and-path error of the other mappers does not arise.
  RequestEntity row = Row(kRequestType, record.name, record.path.value_or("/"), record.internal);
  ZEVU_RETURN_IF_ERROR(SetParams(row, record.params));
  row.Request.bytes = std::move(text);
  return row;
}

namespace {

// Every member of a GraphQL document, or nothing when one of them cannot
// be read.
bool ReadGraphQlDocument(const Document& doc, api::GraphQlRequestDto& r) {
  // An unparsable text fails at once. Otherwise members are read in turn up to the first failure,
  // so r may be partly filled when the result is false.
  if (!doc.readable()) return false;
  // For optional fields. Missing or null counts as success and leaves the field alone; only a
  // value of the wrong type fails. The check repeats the one in Read because Read returns false
  // for both cases.
  auto member = [&](std::string_view key, auto& field) {
    const std::string* raw = doc.Raw(key);
    if (raw == nullptr || IsNullOrEmpty(*raw)) return true;
    return doc.Read(key, field);
  };
  // The same for the plain fields, the operation and the URL, which need ReadPlain.
  auto plain = [&](std::string_view key, auto& field) {
    const std::string* raw = doc.Raw(key);
    if (raw == nullptr || IsNullOrEmpty(*raw)) return true;
    return doc.ReadPlain(key, field);
  };
  return member("authorization", r.authorization) && member("headers", r.headers) &&
         member("localSchema", r.localSchema) && plain("operation", r.operation) &&
         member("schemaSource", r.schemaSource) && member("scripts", r.scripts) && member("settings", r.settings) &&
         member("subscriptionProtocol", r.subscriptionProtocol) && plain("url", r.url);
}

}  // namespace

// Rebuilds a GraphQL record. If the document cannot be read in full, an empty record is returned,
// without even the row's id or name, so callers must not count on an id being present.
api::GraphQlRequestDto GraphqlMapper::FromEntity(const RequestEntity& row, const UserEntity* author) const {
  Document doc(row.Request);
  api::GraphQlRequestDto r;
  if (!ReadGraphQlDocument(doc, r)) return api::GraphQlRequestDto{};
  r.protocol = api::RequestType(std::string(kRequestType));
  r.type = api::StorableType(std::string("REQUEST"));
  // Set field by field, not through FromColumns, and only after the document has been read
  // successfully.
  r.id = row.ID;
  r.name = row.Name;
  r.path = row.Path;
  r.internal = row.Internal;
  r.updated = row.Updated;
  r.author = Author(author);
  r.params = ParamsColumn(row.Params);
  return r;
}

// Completes an update from the stored document, read into a second record.
Result<RequestEntity> GraphqlMapper::MergeWithExisting(const api::GraphQlRequestDto& update,
                                                       const RequestEntity& stored) const {
  Document doc(stored.Request);
  api::GraphQlRequestDto s;
  (void)ReadGraphQlDocument(doc, s);
  api::GraphQlRequestDto r = update;
  if (!r.headers) r.headers = s.headers;
  if (!r.localSchema) r.localSchema = s.localSchema;
  if (!r.schemaSource) r.schemaSource = s.schemaSource;
  if (!r.scripts) r.scripts = s.scripts;
  if (!r.settings) r.settings = s.settings;
  if (!r.subscriptionProtocol) r.subscriptionProtocol = s.subscriptionProtocol;
  if (!r.authorization) r.authorization = s.authorization;
  if (!r.internal) r.internal = stored.Internal;
  if (!r.path) r.path = stored.Path;
  // Name and URL are plain texts here, so an empty one counts as not given: an update cannot clear
  // them.
  if (r.name.empty()) r.name = stored.Name;
  if (r.url.empty()) r.url = s.url;
  // The operation is replaced as a whole. An update with a query but no variables does not inherit
  // the stored variables, which might belong to another query.
  if (OperationEmpty(r.operation)) r.operation = s.operation;
  if (!r.params) r.params = ParamsColumn(stored.Params);
  return ToEntity(r);
}

// ---- Socket.IO and WebSocket ----

Result<RequestEntity> SocketIoMapper::ToEntity(const api::SocketIoRequestDto& record) const {
  // Both the protocol and the name and path are checked before writing. No defaults are filled on
  // this path, and the parameter column is not set.
  if (record.protocol.str() != kRequestType) return Fail(UnexpectedProtocol(record.protocol.str(), kRequestType));
  if (!record.name || !record.path) return Fail(kErrNameAndPathRequired);
  DocumentWriter doc;
  doc.Member("url", record.url.value_or(""));
  doc.Optional("settings", record.settings);
  doc.Optional("messageEditor", record.messageEditor);
  doc.Optional("eventListeners", record.eventListeners);
  ZEVU_ASSIGN_OR_RETURN(std::string text, doc.Finish());
  RequestEntity row = Row(record.protocol.str(), record.name, record.path, record.internal);
  row.Request.bytes = std::move(text);
  return row;
}

// Rebuilds a Socket.IO record. Members that are missing or unreadable stay absent, the URL
// included, where the HTTP mapper would give an empty text.
api::SocketIoRequestDto SocketIoMapper::FromEntity(const RequestEntity& row, const UserEntity* author) const {
  Document doc(row.Request);
  api::SocketIoRequestDto r;
  r.protocol = api::RequestType(std::string(kRequestType));
  r.type = api::StorableType(std::string("REQUEST"));
  FromColumns(r, row, author);
  doc.Read("url", r.url);
  doc.Read("settings", r.settings);
  doc.Read("messageEditor", r.messageEditor);
  doc.Read("eventListeners", r.eventListeners);
  return r;
}

// Completes an update from the stored row; everything but the event listeners follows the usual
// rule that an absent member takes the stored value.
Result<RequestEntity> SocketIoMapper::MergeWithExisting(const api::SocketIoRequestDto& update,
                                                        const RequestEntity& stored) const {
  Document doc(stored.Request);
  api::SocketIoRequestDto r = update;
  if (!r.settings) doc.Read("settings", r.settings);
  if (!r.messageEditor) doc.Read("messageEditor", r.messageEditor);
  if (!r.url) doc.Read("url", r.url);
  if (!r.internal) r.internal = stored.Internal;
  if (!r.name) r.name = stored.Name;
  if (!r.path) r.path = stored.Path;
  // The stored listeners are read in any case, because a given list needs them as well as a
  // missing one.
  std::optional<std::vector<api::SocketIoEventListenerDto>> listeners;
  doc.Read("eventListeners", listeners);
  // Three cases: no list given keeps the stored listeners, an empty list clears them, and a filled
  // list replaces them. With two stored, an update giving one ends with one.
  if (EmptyList(r.eventListeners)) {
    if (!r.eventListeners) r.eventListeners = std::move(listeners);
  } else {
    // The new listeners are numbered against the stored ones before the record is written; with
    // none stored, an empty list is passed in their place.
    api::NumberEventListeners(*r.eventListeners, listeners.value_or(std::vector<api::SocketIoEventListenerDto>{}));
  }
  return ToEntity(r);
}

// Writes a WebSocket record under the same checks as Socket.IO. Its HTTP parameters live in the
// document, and the row's parameter column is not set.
Result<RequestEntity> WebSocketMapper::ToEntity(const api::WebSocketRequestDto& record) const {
  if (record.protocol.str() != kRequestType) return Fail(UnexpectedProtocol(record.protocol.str(), kRequestType));
  if (!record.name || !record.path) return Fail(kErrNameAndPathRequired);
  DocumentWriter doc;
  doc.Member("url", record.url.value_or(""));
  doc.Optional("headers", record.headers);
  doc.Optional("httpParams", record.httpParams);
  doc.Optional("settings", record.settings);
  doc.Optional("messageEditor", record.messageEditor);
  ZEVU_ASSIGN_OR_RETURN(std::string text, doc.Finish());
  RequestEntity row = Row(record.protocol.str(), record.name, record.path, record.internal);
  row.Request.bytes = std::move(text);
  return row;
}

// Rebuilds a WebSocket record. httpParams is read under its one key, without the older key that
// HTTP documents may have.
api::WebSocketRequestDto WebSocketMapper::FromEntity(const RequestEntity& row, const UserEntity* author) const {
  Document doc(row.Request);
  api::WebSocketRequestDto r;
  r.protocol = api::RequestType(std::string(kRequestType));
  r.type = api::StorableType(std::string("REQUEST"));
  FromColumns(r, row, author);
  doc.Read("url", r.url);
  doc.Read("headers", r.headers);
  doc.Read("httpParams", r.httpParams);
  doc.Read("settings", r.settings);
  doc.Read("messageEditor", r.messageEditor);
  return r;
}

// Completes an update by the plain rule: a given member wins, even an empty list, and an absent
// one takes the stored value.
Result<RequestEntity> WebSocketMapper::MergeWithExisting(const api::WebSocketRequestDto& update,
                                                         const RequestEntity& stored) const {
  Document doc(stored.Request);
  api::WebSocketRequestDto r = update;
  if (!r.headers) doc.Read("headers", r.headers);
  if (!r.httpParams) doc.Read("httpParams", r.httpParams);
  if (!r.settings) doc.Read("settings", r.settings);
  if (!r.messageEditor) doc.Read("messageEditor", r.messageEditor);
  if (!r.url) doc.Read("url", r.url);
  if (!r.internal) r.internal = stored.Internal;
  if (!r.name) r.name = stored.Name;
  if (!r.path) r.path = stored.Path;
  return ToEntity(r);
}

// ---- envelopes ----

namespace {

// Copies the members an envelope shares with its record onto the envelope itself. It must follow
// the From call, which sets the content: the envelope's own members lie over that content when it
// is written, and the protocol among them is what the registry dispatches on.
template <class T>
void SyncBase(api::RequestDto& e, const T& r) {
  e.author = r.author;
  e.hasSavedResponses = r.hasSavedResponses;
  e.id = r.id;
  e.internal = r.internal;
  e.name = r.name;  // a plain text in the GraphQL record, always copied
  e.path = r.path;
  e.protocol = r.protocol;
  e.type = r.type;
  e.updated = r.updated;
  e.url = r.url;
}

}  // namespace

// Wraps a record in an envelope, first the content and then the shared members. The overloads
// differ only in the From call, and a record that cannot be written as content fails there.
Result<api::RequestDto> ToRequestDto(const api::HttpRequestDto& record) {
  api::RequestDto e;
  ZEVU_RETURN_IF_ERROR(e.FromHttpRequestDto(record));
  SyncBase(e, record);
  return e;
}
Result<api::RequestDto> ToRequestDto(const api::GrpcRequestDto& record) {
  api::RequestDto e;
  ZEVU_RETURN_IF_ERROR(e.FromGrpcRequestDto(record));
  SyncBase(e, record);
  return e;
}
Result<api::RequestDto> ToRequestDto(const api::GraphQlRequestDto& record) {
  api::RequestDto e;
  ZEVU_RETURN_IF_ERROR(e.FromGraphQlRequestDto(record));
  SyncBase(e, record);
  return e;
}
Result<api::RequestDto> ToRequestDto(const api::WebSocketRequestDto& record) {
  api::RequestDto e;
  ZEVU_RETURN_IF_ERROR(e.FromWebSocketRequestDto(record));
  SyncBase(e, record);
  return e;
}
Result<api::RequestDto> ToRequestDto(const api::SocketIoRequestDto& record) {
  api::RequestDto e;
  ZEVU_RETURN_IF_ERROR(e.FromSocketIoRequestDto(record));
  SyncBase(e, record);
  return e;
}

// Decodes an envelope into one protocol's record by way of its JSON text, so the envelope's own
// members are included. It does not check the protocol: the caller chooses T, and WithCredentials
// tries the HTTP record on whatever body it gets.
template <class T>
Result<T> FromRequestDto(const api::RequestDto& envelope) {
  ZEVU_ASSIGN_OR_RETURN(std::string text, envelope.MarshalJSON());
  T out{};
  ZEVU_RETURN_IF_ERROR(json::Decode(text, out));
  return out;
}
// The template is defined in this source file, so other files can link only against the types
// instantiated here; a new record type needs its own line.
template Result<api::HttpRequestDto> FromRequestDto(const api::RequestDto&);
template Result<api::GrpcRequestDto> FromRequestDto(const api::RequestDto&);
template Result<api::GraphQlRequestDto> FromRequestDto(const api::RequestDto&);
template Result<api::WebSocketRequestDto> FromRequestDto(const api::RequestDto&);
template Result<api::SocketIoRequestDto> FromRequestDto(const api::RequestDto&);

// Finds a parameter of unknown type in an envelope, using the record its protocol calls for. An
// unknown protocol or an undecodable envelope gives nothing, so an empty result does not mean the
// envelope is valid.
std::optional<api::UnknownParam> UnknownParamType(const api::RequestDto& envelope, std::string_view field) {
  auto first = [&]<class T>() -> std::optional<api::UnknownParam> {
    Result<T> record = FromRequestDto<T>(envelope);
    if (!record) return std::nullopt;  // refused where the record is made
    return api::UnknownParamType(record->params, field);
  };
  const std::string_view protocol = envelope.protocol.str();
  // The type cannot be deduced, since it is not among the lambda's arguments, and has to be named
  // through operator().
  if (protocol == GrpcMapper::kRequestType) return first.template operator()<api::GrpcRequestDto>();
  if (protocol == HttpMapper::kRequestType) return first.template operator()<api::HttpRequestDto>();
  if (protocol == GraphqlMapper::kRequestType) return first.template operator()<api::GraphQlRequestDto>();
  if (protocol == SocketIoMapper::kRequestType) return first.template operator()<api::SocketIoRequestDto>();
  if (protocol == WebSocketMapper::kRequestType) return first.template operator()<api::WebSocketRequestDto>();
  return std::nullopt;
}

// Turns an envelope into a storable through its JSON text, so whatever was set on the envelope
// beforehand is carried over.
Result<api::Storable> ToStorable(const api::RequestDto& envelope) {
  ZEVU_ASSIGN_OR_RETURN(std::string text, envelope.MarshalJSON());
  api::Storable out;
  ZEVU_RETURN_IF_ERROR(json::Decode(text, out));
  return out;
}

// ---- the registry ----

Result<RequestEntity> Registry::ToEntity(const api::RequestDto& envelope) const {
  // A view into the envelope, valid for the whole call. It is compared exactly, so a different
  // spelling or an empty protocol ends in the unsupported error, even though the HTTP mapper alone
  // would accept an empty one.
  const std::string_view protocol = envelope.protocol.str();
  if (protocol == GrpcMapper::kRequestType) {
    ZEVU_ASSIGN_OR_RETURN(auto r, FromRequestDto<api::GrpcRequestDto>(envelope));
    return grpc.ToEntity(r);
  }
  if (protocol == HttpMapper::kRequestType) {
    ZEVU_ASSIGN_OR_RETURN(auto r, FromRequestDto<api::HttpRequestDto>(envelope));
    return http.ToEntity(r);
  }
  if (protocol == GraphqlMapper::kRequestType) {
    ZEVU_ASSIGN_OR_RETURN(auto r, FromRequestDto<api::GraphQlRequestDto>(envelope));
    return graphql.ToEntity(r);
  }
  if (protocol == SocketIoMapper::kRequestType) {
    ZEVU_ASSIGN_OR_RETURN(auto r, FromRequestDto<api::SocketIoRequestDto>(envelope));
    return socketio.ToEntity(r);
  }
  if (protocol == WebSocketMapper::kRequestType) {
    ZEVU_ASSIGN_OR_RETURN(auto r, FromRequestDto<api::WebSocketRequestDto>(envelope));
    return websocket.ToEntity(r);
  }
  return Fail(UnsupportedProtocol(protocol));
}

namespace {

// Takes the record by value and masks that copy, so it can wrap the mapper's result within one
// expression.
template <class T>
T Masked(T record) {
  RequestSecrets::MaskIn(record);
  return record;
}

}  // namespace

// The reading path for clients, chosen by the row's type. HTTP, gRPC and GraphQL records are
// masked before they are wrapped; masking later would leave the credentials in the envelope's
// content. Socket.IO and WebSocket records are wrapped without masking.
Result<api::RequestDto> Registry::ToRequestDto(const RequestEntity& row, const UserEntity* author) const {
  const std::string_view type = row.Type;
  // Qualified with the namespace because the member function of the same name hides the free
  // overloads.
  if (type == HttpMapper::kRequestType) return collections::ToRequestDto(Masked(http.FromEntity(row, author)));
  if (type == GrpcMapper::kRequestType) return collections::ToRequestDto(Masked(grpc.FromEntity(row, author)));
  if (type == GraphqlMapper::kRequestType) return collections::ToRequestDto(Masked(graphql.FromEntity(row, author)));
  if (type == SocketIoMapper::kRequestType) return collections::ToRequestDto(socketio.FromEntity(row, author));
  if (type == WebSocketMapper::kRequestType) return collections::ToRequestDto(websocket.FromEntity(row, author));
  return Fail("unsupported request type: " + std::string(type));
}

// The same conversion with the stored credentials left in, so the result must not take the place
// of the masked one in an answer to a client.
Result<api::RequestDto> Registry::ToRequestDtoAsStored(const RequestEntity& row, const UserEntity* author) const {
  const std::string_view type = row.Type;
  if (type == HttpMapper::kRequestType) return collections::ToRequestDto(http.FromEntity(row, author));
  if (type == GrpcMapper::kRequestType) return collections::ToRequestDto(grpc.FromEntity(row, author));
  if (type == GraphqlMapper::kRequestType) return collections::ToRequestDto(graphql.FromEntity(row, author));
  // The remaining types are not masked in ToRequestDto either, so they share its branches and its
  // error for an unknown type.
  return ToRequestDto(row, author);
}

// Builds the masked envelope and turns it into a storable, marking whether the request has saved
// responses when counts are given.
Result<api::Storable> Registry::ToStorable(const RequestEntity& row, const UserEntity* author,
                                           const ResponseCounts* counts) const {
  ZEVU_ASSIGN_OR_RETURN(api::RequestDto envelope, ToRequestDto(row, author));
  if (counts != nullptr) {
    // A count of 3 sets true and 0 sets false; a request missing from the counts keeps the member
    // as it was. It has to be set before the conversion, which copies the envelope's text.
    if (auto it = counts->find(row.ID); it != counts->end()) envelope.hasSavedResponses = it->second > 0;
  }
  return collections::ToStorable(envelope);
}

}  // namespace zevu::requests::collections
