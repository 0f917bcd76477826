// Uploaded ".proto" definitions: kept as one text file each, compiled in
// memory whenever they are needed (upload and replacement, to refuse
// faulty text; every method listing and call). Imports may name the
// well-known types ("google/protobuf/timestamp.proto", "empty", "any",
// "duration", "struct", "wrappers", "field_mask", "descriptor" …), which
// are built in; any other import is not found. Nothing compiled is kept.
//
// What one source may cost is bounded before the compiler builds it: its
// size (kMaxProtoSourceBytes), how deep its blocks nest (kMaxProtoNesting,
// checked on the tokens before the parser, which recurses once a level,
// sees the text), how much of it stands deep (kMaxProtoNestedTokens: the
// positions the parser records for a declaration are as long as it is
// deep), and the bytes of the full names its declarations add up to
// (kMaxProtoNameBytes: names of nested declarations repeat their
// parents', so that is what the built descriptors take), and what looking
// up the names it refers to costs (kMaxProtoReferenceCost: a dotted name
// that is not found is tried prefix by prefix). Past a bound the
// upload is a parse error naming it. No protobuf header here (descriptors.h
// holds the compiled form).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/model/gen/GrpcMethodDto.h"
#include "libs/common/model/gen/GrpcProtoSourceDto.h"
#include "libs/store/repository/requests.h"

namespace zevu::grpc_run {

inline constexpr size_t kMaxProtoSourceBytes = size_t{1} << 20;
// Blocks ("{" of messages, enums, services, oneofs and option values, "<"
// of option message values) open at once.
inline constexpr int kMaxProtoNesting = 32;
// The tokens of a source, each counted once for every block it stands in
// (a 1 MiB definition nested 6 deep throughout stays below it).
inline constexpr size_t kMaxProtoNestedTokens = size_t{2} << 20;
// Sources from this size on have the allocator's free memory handed back
// once compiled.
inline constexpr size_t kTrimAfterProtoBytes = size_t{256} << 10;
// The full names of every declaration, added up (each counted with a
// small allowance for the declaration itself).
inline constexpr size_t kMaxProtoNameBytes = size_t{8} << 20;
// The names a source refers to (field and method types, extendees, option
// names and values), each counted as its length times its dot-separated
// parts, added up: looking up a dotted name that is not there tries each
// of its prefixes. Ordinary definitions use well under a hundredth of it.
inline constexpr size_t kMaxProtoReferenceCost = size_t{64} << 20;

// The descriptors one compiled source declares, linked against its
// imports (descriptors.h).
class CompiledFiles;

struct Compiled {
  std::shared_ptr<const CompiledFiles> files;
  std::string name;  // the storage name used
};

std::string SanitizeProtoFileName(std::string_view name);
std::string InferName(std::string_view source);
// The given name made safe, or else one inferred from the package.
std::string ResolveStorageName(std::string_view name, std::string_view source);

// kErrProtoParse / kErrProtoImportNotFound with the compiler's text
// ("<file>:<line>:<column>: <message>").
Result<Compiled> Compile(std::string_view source, std::string_view name);

// The methods of the services the compiled file itself declares, sorted.
std::vector<api::GrpcMethodDto> ListMethods(const CompiledFiles& files);
// By service name, then method name (bytewise; absent counts as empty).
void SortMethods(std::vector<api::GrpcMethodDto>& methods);

// Whether the error is a missing stored definition.
bool IsNotFound(const Error& err);

class ProtoSourceService {
 public:
  explicit ProtoSourceService(store::repository::GrpcProtoRepository repo) : repo_(std::move(repo)) {}

  Result<api::GrpcProtoSourceDto> Create(const Context& ctx, std::string_view body,
                                         std::optional<std::string> name) const;
  Result<std::string> Get(const Context& ctx, int64_t id) const;
  // The new text's package names it anew.
  Result<api::GrpcProtoSourceDto> Update(const Context& ctx, int64_t id, std::string_view body) const;
  Status Delete(const Context& ctx, int64_t id) const;
  Result<std::vector<api::GrpcMethodDto>> ListMethods(const Context& ctx, int64_t id) const;
  Result<std::shared_ptr<const CompiledFiles>> LoadCompiledFiles(const Context& ctx, int64_t id) const;

 private:
  Result<store::repository::GrpcProtoEntity> Find(const Context& ctx, int64_t id) const;

  store::repository::GrpcProtoRepository repo_;
};

}  // namespace zevu::grpc_run
