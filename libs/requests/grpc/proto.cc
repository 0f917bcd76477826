#include "libs/requests/grpc/proto.h"

#include <google/protobuf/any.pb.h>
#include <google/protobuf/api.pb.h>
#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/duration.pb.h>
#include <google/protobuf/empty.pb.h>
#include <google/protobuf/field_mask.pb.h>
#include <google/protobuf/source_context.pb.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/timestamp.pb.h>
#include <google/protobuf/type.pb.h>
#include <google/protobuf/wrappers.pb.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "libs/common/base/text.h"
#include "libs/requests/grpc/descriptors.h"
#include "libs/requests/grpc/errors.h"
#include "libs/store/errors.h"

namespace zevu::grpc_run {
namespace pb = google::protobuf;
namespace {

std::string_view TrimName(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The well-known type files that imports may name; the runtime carries
// them compiled in.
const std::set<std::string, std::less<>>& StandardImports() {
  static const std::set<std::string, std::less<>> kFiles = {
      "google/protobuf/any.proto",        "google/protobuf/api.proto",        "google/protobuf/descriptor.proto",
      "google/protobuf/duration.proto",   "google/protobuf/empty.proto",      "google/protobuf/field_mask.proto",
      "google/protobuf/source_context.proto", "google/protobuf/struct.proto", "google/protobuf/timestamp.proto",
      "google/protobuf/type.proto",       "google/protobuf/wrappers.proto",
  };
  return kFiles;
}

// The runtime's pool holds a compiled-in file only once its code is part of
// the program: with protobuf linked statically, nothing would pull in the
// well-known types an upload imports. Naming each file's descriptor links
// it and registers it with the pool.
void RegisterStandardImports() {
  static const bool kDone = [] {
    for (const pb::Descriptor* d :
         {pb::Any::descriptor(), pb::Api::descriptor(), pb::FileDescriptorProto::descriptor(),
          pb::Duration::descriptor(), pb::Empty::descriptor(), pb::FieldMask::descriptor(),
          pb::SourceContext::descriptor(), pb::Struct::descriptor(), pb::Timestamp::descriptor(),
          pb::Type::descriptor(), pb::DoubleValue::descriptor()}) {
      (void)d;
    }
    return true;
  }();
  (void)kDone;
}

// Parser and builder faults as "<file>:<line>:<column>: <message>", one a
// line (the builder's with the position the parser recorded).
class Collector final : public pb::io::ErrorCollector, public pb::DescriptorPool::ErrorCollector {
 public:
  Collector(std::string file, const pb::compiler::SourceLocationTable* table) : file_(std::move(file)), table_(table) {}

  void AddError(int line, pb::io::ColumnNumber column, const std::string& message) override {
    Add(line, column, message);
  }
  void AddError(const std::string& filename, const std::string&, const pb::Message* descriptor,
                ErrorLocation location, const std::string& message) override {
    int line = -1, column = 0;
    if (table_ != nullptr && descriptor != nullptr) table_->Find(descriptor, location, &line, &column);
    if (filename != file_) line = -1;
    Add(line, column, message);
  }
  void Add(int line, int column, const std::string& message) {
    if (!text_.empty()) text_ += "\n";
    text_ += file_;
    if (line >= 0) text_ += ":" + std::to_string(line + 1) + ":" + std::to_string(column + 1);
    text_ += ": " + message;
  }
  const std::string& text() const { return text_; }

 private:
  std::string file_;
  const pb::compiler::SourceLocationTable* table_;
  std::string text_;
};

Error MapCompileError(const std::string& t) {
  const std::string l = ToLower(t);
  auto has = [&](std::string_view p) { return l.find(p) != std::string::npos; };
  if ((has("import") && (has("not found") || has("could not resolve") || has("no such file") || has("does not exist"))) ||
      has("could not resolve path") || has("file does not exist")) {
    return Classified(kErrProtoImportNotFound, t);
  }
  return Classified(kErrProtoParse, t);
}

api::GrpcProtoSourceDto SourceDto(const store::repository::GrpcProtoEntity& e) {
  return api::GrpcProtoSourceDto{.created = e.Created, .id = e.ID, .updated = e.Updated};
}

// Takes the tokenizer's complaints without keeping them: the parser that
// runs after the nesting check reports every fault of the text.
class Quiet final : public pb::io::ErrorCollector {
 public:
  void AddError(int, pb::io::ColumnNumber, const std::string&) override {}
};

// The blocks of `source` never nest deeper than kMaxProtoNesting, and its
// tokens stand in no more than kMaxProtoNestedTokens blocks in all. The
// parser (and the text-format reader of option values) recurse once a
// level on the handler's stack, and the positions it records for each
// declaration are as long as the declaration is deep, so this runs on the
// tokens first.
Status CheckNesting(std::string_view source, const std::string& name) {
  pb::io::ArrayInputStream in(source.data(), static_cast<int>(source.size()));
  Quiet quiet;
  pb::io::Tokenizer tokens(&in, &quiet);
  int depth = 0;
  size_t nested = 0;
  while (tokens.Next()) {
    const pb::io::Tokenizer::Token& t = tokens.current();
    nested += static_cast<size_t>(depth);
    if (nested > kMaxProtoNestedTokens) {
      return Fail(Classified(kErrProtoParse, name + ":" + std::to_string(t.line + 1) + ":" +
                                                 std::to_string(t.column + 1) +
                                                 ": too much text nested deep (its tokens stand in more than " +
                                                 std::to_string(kMaxProtoNestedTokens) + " blocks in all)"));
    }
    if (t.type != pb::io::Tokenizer::TYPE_SYMBOL) continue;
    if (t.text == "{" || t.text == "<") {
      if (++depth > kMaxProtoNesting) {
        return Fail(Classified(kErrProtoParse, name + ":" + std::to_string(t.line + 1) + ":" +
                                                   std::to_string(t.column + 1) + ": blocks nest deeper than " +
                                                   std::to_string(kMaxProtoNesting) + " levels"));
      }
    } else if ((t.text == "}" || t.text == ">") && depth > 0) {
      --depth;
    }
  }
  return {};
}

// What the full names of a parsed file's declarations add up to, in
// bytes, each declaration with an allowance of its own; stops counting
// past `limit`.
class NameCost {
 public:
  explicit NameCost(size_t limit) : limit_(limit) {}

  void File(const pb::FileDescriptorProto& f) {
    const size_t scope = f.package().size();
    for (const auto& m : f.message_type()) Message(m, scope);
    for (const auto& e : f.enum_type()) Enum(e, scope);
    for (const auto& x : f.extension()) Add(scope, x.name());
    for (const auto& s : f.service()) {
      const size_t full = Add(scope, s.name());
      for (const auto& m : s.method()) Add(full, m.name());
    }
  }
  size_t total() const { return total_; }

 private:
  static constexpr size_t kPerDeclaration = 64;

  // The full name of `name` in `scope`, counted; its length.
  size_t Add(size_t scope, const std::string& name) {
    const size_t full = scope + 1 + name.size();
    total_ = std::min(limit_ + 1, total_ + full + kPerDeclaration);
    return full;
  }
  void Enum(const pb::EnumDescriptorProto& e, size_t scope) {
    Add(scope, e.name());
    // A value's name is declared in the enum's scope and, for look-ups,
    // once more beside the enum.
    for (const auto& v : e.value()) {
      Add(scope, v.name());
      Add(scope, v.name());
    }
  }
  // Nested no deeper than kMaxProtoNesting (CheckNesting ran first).
  void Message(const pb::DescriptorProto& m, size_t scope) {
    if (total_ > limit_) return;
    const size_t full = Add(scope, m.name());
    for (const auto& f : m.field()) Add(full, f.name());
    for (const auto& o : m.oneof_decl()) Add(full, o.name());
    for (const auto& x : m.extension()) Add(full, x.name());
    for (const auto& e : m.enum_type()) Enum(e, full);
    for (const auto& n : m.nested_type()) Message(n, full);
  }

  size_t limit_;
  size_t total_ = 0;
};

// What resolving the names a parsed file refers to costs: field types,
// extendees, method input and output types and option names and values.
// The compiler's look-up of a dotted name that is not found tries every
// shorter prefix of it, copying and hashing each, so one name costs its
// length times its number of parts; that is what is added up, up to past
// `limit`. The reference that passes the limit is kept for its position.
class ReferenceCost {
 public:
  explicit ReferenceCost(size_t limit) : limit_(limit) {}

  void File(const pb::FileDescriptorProto& f) {
    Options(f.options());
    for (const auto& m : f.message_type()) Message(m);
    for (const auto& e : f.enum_type()) Enum(e);
    for (const auto& x : f.extension()) Field(x);
    for (const auto& s : f.service()) {
      Options(s.options());
      for (const auto& m : s.method()) {
        Add(m.input_type(), &m, pb::DescriptorPool::ErrorCollector::INPUT_TYPE);
        Add(m.output_type(), &m, pb::DescriptorPool::ErrorCollector::OUTPUT_TYPE);
        Options(m.options());
      }
    }
  }
  bool over() const { return total_ > limit_; }
  // The declaration and the part of it where the limit was passed.
  const pb::Message* where() const { return where_; }
  pb::DescriptorPool::ErrorCollector::ErrorLocation location() const { return location_; }

 private:
  void Add(const std::string& name, const pb::Message* at, pb::DescriptorPool::ErrorCollector::ErrorLocation loc) {
    if (over() || name.empty()) return;
    const size_t parts = 1 + static_cast<size_t>(std::count(name.begin(), name.end(), '.'));
    total_ = std::min(limit_ + 1, total_ + name.size() * parts);
    if (over()) {
      where_ = at;
      location_ = loc;
    }
  }
  template <class O>
  void Options(const O& options) {
    for (const auto& u : options.uninterpreted_option()) {
      std::string name;
      for (const auto& part : u.name()) {
        if (!name.empty()) name += '.';
        name += part.name_part();
      }
      Add(name, &u, pb::DescriptorPool::ErrorCollector::OPTION_NAME);
      // Enum values by name, and the extensions an aggregate value names.
      Add(u.identifier_value(), &u, pb::DescriptorPool::ErrorCollector::OPTION_VALUE);
      Add(u.aggregate_value(), &u, pb::DescriptorPool::ErrorCollector::OPTION_VALUE);
    }
  }
  void Field(const pb::FieldDescriptorProto& f) {
    Add(f.type_name(), &f, pb::DescriptorPool::ErrorCollector::TYPE);
    Add(f.extendee(), &f, pb::DescriptorPool::ErrorCollector::EXTENDEE);
    Options(f.options());
  }
  void Enum(const pb::EnumDescriptorProto& e) {
    Options(e.options());
    for (const auto& v : e.value()) Options(v.options());
  }
  // Nested no deeper than kMaxProtoNesting (CheckNesting ran first).
  void Message(const pb::DescriptorProto& m) {
    if (over()) return;
    Options(m.options());
    for (const auto& f : m.field()) Field(f);
    for (const auto& x : m.extension()) Field(x);
    for (const auto& o : m.oneof_decl()) Options(o.options());
    for (const auto& r : m.extension_range()) Options(r.options());
    for (const auto& e : m.enum_type()) Enum(e);
    for (const auto& n : m.nested_type()) Message(n);
  }

  size_t limit_;
  size_t total_ = 0;
  const pb::Message* where_ = nullptr;
  pb::DescriptorPool::ErrorCollector::ErrorLocation location_ = pb::DescriptorPool::ErrorCollector::OTHER;
};

Status CheckBody(std::string_view body) {
  if (body.empty()) return Fail(Classified(kErrProtoParse, std::string_view("empty proto file")));
  if (body.size() > kMaxProtoSourceBytes) {
    return Fail(Classified(kErrProtoParse, "proto file too large: " + std::to_string(body.size()) +
                                               " bytes, at most " + std::to_string(kMaxProtoSourceBytes)));
  }
  return {};
}

}  // namespace

std::string SanitizeProtoFileName(std::string_view name) {
  std::string_view n = TrimName(name);
  if (n.empty()) return "source.proto";
  std::string_view base = n;
  while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
  if (base != "/") {
    if (size_t slash = base.rfind('/'); slash != std::string_view::npos) base = base.substr(slash + 1);
  }
  if (base == "." || base == ".." || base == "/" || base.empty()) return "source.proto";
  if (base.size() >= 6 && ToLower(base.substr(base.size() - 6)) == ".proto") return std::string(base);
  return std::string(base) + ".proto";
}

std::string InferName(std::string_view source) {
  // The first "package <name>;" that begins a line (after blanks), the
  // name of a letter or "_" and then letters, digits, "_" and "."; white
  // space (line ends too) may stand around the name. Scanned by hand: a
  // regular expression would recurse once a character of a long run.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  const size_t n = source.size();
  for (size_t line = 0; line < n;) {
    size_t i = line;
    while (i < n && space(source[i]) && source[i] != '\n') ++i;
    const size_t next = source.find('\n', line);
    line = next == std::string_view::npos ? n : next + 1;
    if (source.substr(i, 7) != "package") continue;
    size_t j = i + 7;
    if (j >= n || !space(source[j])) continue;
    while (j < n && space(source[j])) ++j;
    if (j >= n || !(std::isalpha(static_cast<unsigned char>(source[j])) || source[j] == '_')) continue;
    size_t k = j;
    while (k < n && (word(source[k]) || source[k] == '.')) ++k;
    size_t end = k;
    while (end < n && space(source[end])) ++end;
    if (end >= n || source[end] != ';') continue;
    std::string pkg(source.substr(j, k - j));
    size_t dot = pkg.rfind('.');
    if (dot != std::string::npos && dot + 1 < pkg.size()) pkg = pkg.substr(dot + 1);
    return pkg + ".proto";
  }
  return "source.proto";
}

std::string ResolveStorageName(std::string_view name, std::string_view source) {
  if (!TrimName(name).empty()) return SanitizeProtoFileName(name);
  return InferName(source);
}

Result<Compiled> Compile(std::string_view source, std::string_view name) {
  // What a large source was parsed into is spread over many pages (and the
  // handler thread's arena): handed back to the system once it is freed.
  struct TrimAfter {
    bool large;
    ~TrimAfter() {
      if (large) malloc_trim(0);
    }
  } trim{source.size() >= kTrimAfterProtoBytes};
  Compiled out;
  out.name = ResolveStorageName(name, source);
  ZEVU_RETURN_IF_ERROR(CheckNesting(source, out.name));
  pb::compiler::SourceLocationTable table;
  Collector errors(out.name, &table);
  pb::io::ArrayInputStream in(source.data(), static_cast<int>(source.size()));
  pb::io::Tokenizer tokenizer(&in, &errors);
  pb::compiler::Parser parser;
  parser.RecordErrorsTo(&errors);
  parser.RecordSourceLocationsTo(&table);
  pb::FileDescriptorProto proto;
  if (!parser.Parse(&tokenizer, &proto) || !errors.text().empty()) {
    return Fail(MapCompileError(errors.text().empty() ? out.name + ": parse failed" : errors.text()));
  }
  proto.set_name(out.name);
  // The comments and spans of every declaration are not needed once the
  // text has parsed (positions of faults come from `table`).
  proto.clear_source_code_info();
  NameCost cost(kMaxProtoNameBytes);
  cost.File(proto);
  if (cost.total() > kMaxProtoNameBytes) {
    return Fail(Classified(kErrProtoParse, out.name + ": the declarations' full names add up to more than " +
                                               std::to_string(kMaxProtoNameBytes) +
                                               " bytes (long names nested deep)"));
  }
  ReferenceCost refs(kMaxProtoReferenceCost);
  refs.File(proto);
  if (refs.over()) {
    int line = -1, column = 0;
    if (refs.where() != nullptr) table.Find(refs.where(), refs.location(), &line, &column);
    std::string at = out.name;
    if (line >= 0) at += ":" + std::to_string(line + 1) + ":" + std::to_string(column + 1);
    return Fail(Classified(kErrProtoParse, at + ": the type names it refers to are too long to look up (long dotted "
                                                "names: their lengths times their parts add up to more than " +
                                                std::to_string(kMaxProtoReferenceCost) + ")"));
  }
  for (const std::string& dep : proto.dependency()) {
    if (dep == out.name || !StandardImports().contains(dep)) {
      errors.Add(-1, 0, "Import \"" + dep + "\" was not found or had errors.");
    }
  }
  if (!errors.text().empty()) return Fail(MapCompileError(errors.text()));
  auto files = std::make_shared<CompiledFiles>();
  // The well-known types come from the runtime's own pool, below ours.
  RegisterStandardImports();
  files->pool = std::make_unique<pb::DescriptorPool>(pb::DescriptorPool::generated_pool());
  const pb::FileDescriptor* file = files->pool->BuildFileCollectingErrors(proto, &errors);
  if (file == nullptr) return Fail(MapCompileError(errors.text().empty() ? out.name + ": build failed" : errors.text()));
  files->files.push_back(file);
  out.files = std::move(files);
  return out;
}

api::GrpcMethodType MethodType(bool client_streaming, bool server_streaming) {
  if (client_streaming && server_streaming) return api::GrpcMethodType(api::GrpcMethodType::kBidiStreaming);
  if (client_streaming) return api::GrpcMethodType(api::GrpcMethodType::kClientStreaming);
  if (server_streaming) return api::GrpcMethodType(api::GrpcMethodType::kServerStreaming);
  return api::GrpcMethodType(api::GrpcMethodType::kUnary);
}

std::vector<api::GrpcMethodDto> ListMethods(const CompiledFiles& files) {
  std::vector<api::GrpcMethodDto> out;
  for (const pb::FileDescriptor* f : files.files) {
    for (int s = 0; s < f->service_count(); ++s) {
      const pb::ServiceDescriptor* svc = f->service(s);
      for (int m = 0; m < svc->method_count(); ++m) {
        const pb::MethodDescriptor* md = svc->method(m);
        out.push_back(api::GrpcMethodDto{.name = md->name(), .serviceName = svc->full_name(),
                                         .type = MethodType(md->client_streaming(), md->server_streaming())});
      }
    }
  }
  SortMethods(out);
  return out;
}

void SortMethods(std::vector<api::GrpcMethodDto>& methods) {
  auto text = [](const std::optional<std::string>& s) { return s ? std::string_view(*s) : std::string_view(); };
  std::stable_sort(methods.begin(), methods.end(), [&](const api::GrpcMethodDto& a, const api::GrpcMethodDto& b) {
    if (text(a.serviceName) != text(b.serviceName)) return text(a.serviceName) < text(b.serviceName);
    return text(a.name) < text(b.name);
  });
}

Result<const pb::MethodDescriptor*> ResolveMethod(const CompiledFiles& files, std::string_view service,
                                                  std::string_view method) {
  std::string name(service);
  if (name.starts_with('.')) name.erase(0, 1);
  const pb::FileDescriptor* owner = files.pool->FindFileContainingSymbol(name);
  bool ours = owner != nullptr && std::find(files.files.begin(), files.files.end(), owner) != files.files.end();
  if (!ours) return Fail("resolve service " + std::string(service) + ": symbol not found: " + name);
  const pb::ServiceDescriptor* svc = files.pool->FindServiceByName(name);
  if (svc == nullptr) return Fail(std::string(service) + " is not a service");
  const pb::MethodDescriptor* md = svc->FindMethodByName(std::string(method));
  if (md == nullptr) return Fail("method " + std::string(method) + " not found in service " + std::string(service));
  return md;
}

bool IsNotFound(const Error& err) { return err.Is(kErrGrpcProtoNotFound); }

// ---- the stored sources -------------------------------------------------------------

Result<store::repository::GrpcProtoEntity> ProtoSourceService::Find(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto row, repo_.FindByID(ctx, id));
  if (!row) return Fail(kErrGrpcProtoNotFound);
  return std::move(*row);
}

Result<api::GrpcProtoSourceDto> ProtoSourceService::Create(const Context& ctx, std::string_view body,
                                                           std::optional<std::string> name) const {
  ZEVU_RETURN_IF_ERROR(CheckBody(body));
  ZEVU_ASSIGN_OR_RETURN(Compiled c, Compile(body, name.value_or("")));
  store::repository::GrpcProtoEntity row;
  row.Name = c.name;
  row.File = store::Bytes(body.begin(), body.end());
  ZEVU_RETURN_IF_ERROR(repo_.Save(ctx, row));
  return SourceDto(row);
}

Result<std::string> ProtoSourceService::Get(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto row, Find(ctx, id));
  return std::string(row.File.begin(), row.File.end());
}

Result<api::GrpcProtoSourceDto> ProtoSourceService::Update(const Context& ctx, int64_t id,
                                                           std::string_view body) const {
  ZEVU_ASSIGN_OR_RETURN(auto row, Find(ctx, id));
  ZEVU_RETURN_IF_ERROR(CheckBody(body));
  ZEVU_ASSIGN_OR_RETURN(Compiled c, Compile(body, ""));
  row.Name = c.name;
  row.File = store::Bytes(body.begin(), body.end());
  if (auto st = repo_.Save(ctx, row); !st) {
    if (st.error().Is(store::kErrNotFound)) return Fail(kErrGrpcProtoNotFound);
    return Fail(st.error());
  }
  return SourceDto(row);
}

Status ProtoSourceService::Delete(const Context& ctx, int64_t id) const {
  if (auto st = repo_.Delete(ctx, id); !st) {
    if (st.error().Is(store::kErrNotFound)) return Fail(kErrGrpcProtoNotFound);
    return Fail(st.error());
  }
  return {};
}

Result<std::shared_ptr<const CompiledFiles>> ProtoSourceService::LoadCompiledFiles(const Context& ctx,
                                                                                   int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto row, Find(ctx, id));
  ZEVU_ASSIGN_OR_RETURN(Compiled c, Compile(std::string_view(reinterpret_cast<const char*>(row.File.data()), row.File.size()), row.Name));
  return c.files;
}

Result<std::vector<api::GrpcMethodDto>> ProtoSourceService::ListMethods(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto files, LoadCompiledFiles(ctx, id));
  return grpc_run::ListMethods(*files);
}

}  // namespace zevu::grpc_run
