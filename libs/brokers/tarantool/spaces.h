// Spaces, indexes and tuples of a Tarantool server: listed, read, created
// and dropped through Lua chunks on the broker's shared connection, and
// tuples read one page at a time with iproto SELECT (a read never fetches
// more of a space than its page, or than the bounded scan of a search).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/brokers/tarantool/msgpack.h"
#include "libs/brokers/tarantool/service.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/common/model/gen/TarantoolCreateSpaceRequestDto.h"
#include "libs/common/model/gen/TarantoolSpaceDto.h"
#include "libs/common/model/gen/TarantoolTupleDto.h"

namespace zevu::core::favorite {
class Service;
}

namespace zevu::tarantool {

// A search reads at most this many tuples of a space.
inline constexpr int64_t kSearchScanLimit = 100000;
// Tuples a search reads with one request.
inline constexpr int64_t kScanBatch = 1000;
// The largest page of tuples a read answers.
inline constexpr int64_t kMaxPageSize = 1000;

struct TuplePage {
  std::vector<api::TarantoolTupleDto> tuples;
  int64_t page_count = 1;
};

// The record of one _space tuple with its tuple count and _index tuples;
// nothing for a tuple with fewer than 7 fields.
std::optional<api::TarantoolSpaceDto> SpaceFromTuple(const msgpack::Value& tuple, int64_t count,
                                                     const msgpack::Value* indexes);
// A tuple as the interface shows it: each field as an object ({"value": v}
// for a field that is no object) and the named fields' plain text forms.
api::TarantoolTupleDto TupleToDto(const msgpack::Value& tuple, const std::vector<api::TarantoolFieldDef>& defs);
bool TupleMatches(const api::TarantoolTupleDto& t, const std::string& lower_search);

class Spaces {
 public:
  Spaces(std::shared_ptr<Service> service, std::shared_ptr<const core::favorite::Service> favorites);

  // Every space by ascending id, favourites marked; with a search only the
  // spaces whose name holds it (case-sensitive).
  Result<std::vector<api::TarantoolSpaceDto>> GetSpaces(const Context& ctx, const std::string& broker,
                                                        const std::optional<std::string>& search) const;
  Result<api::TarantoolSpaceDto> GetSpace(const Context& ctx, const std::string& broker, const std::string& name) const;
  // Creates the space (with a primary TREE index on its first field when
  // the server made none) and answers it. The shared connection stays
  // open: requests in flight on it are not disturbed.
  Result<api::TarantoolSpaceDto> CreateSpace(const Context& ctx, const std::string& broker, const std::string& name,
                                             const api::TarantoolCreateSpaceRequestDto& request) const;
  Status DeleteSpace(const Context& ctx, const std::string& broker, const std::string& name) const;

  // One page of a space's tuples in primary-key order. Without a search
  // the page alone is read; with one, at most kSearchScanLimit tuples are
  // scanned (case ignored, on the fields' plain text forms).
  Result<TuplePage> GetTuples(const Context& ctx, const std::string& broker, const std::string& space,
                              const std::optional<std::string>& search, std::optional<int64_t> page,
                              std::optional<int64_t> per_page) const;
  // The raw tuples of a space (at most kSearchScanLimit), each kept when
  // one field's plain text form holds the search (case ignored).
  Result<std::vector<msgpack::Value>> GetRawTuples(const Context& ctx, const std::string& broker,
                                                   const std::string& space,
                                                   const std::optional<std::string>& search) const;
  Result<api::TarantoolTupleDto> InsertTuple(const Context& ctx, const std::string& broker, const std::string& space,
                                             const std::vector<json::Any>& values) const;
  Status DeleteTuple(const Context& ctx, const std::string& broker, const std::string& space, const std::string& index,
                     const std::optional<json::Any>& key) const;

 private:
  std::shared_ptr<Service> service_;
  std::shared_ptr<const core::favorite::Service> favorites_;
};

}  // namespace zevu::tarantool
