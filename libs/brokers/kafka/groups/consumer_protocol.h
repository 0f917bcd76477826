// The Kafka consumer protocol's member bytes, as a group's coordinator
// hands them out: a member's subscription (its metadata) and its
// assignment, in the classic encoding (big-endian integers, strings with a
// signed 16-bit length, byte strings and arrays with a signed 32-bit
// length). Versions above those known are read leniently: bytes left over
// after the known fields are skipped from version 4 on.
//
// Lists are never sized from a count read out of the bytes alone: a list
// is sized to what the remaining bytes can hold at most, so a corrupt count
// ends in a short read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/error.h"

namespace zevu::kafka {

struct TopicPartitions {
  std::string topic;
  std::vector<int64_t> partitions;  // in the order of the bytes
  bool operator==(const TopicPartitions&) const = default;
};

struct MemberSubscription {
  int64_t version = 0;
  std::vector<std::string> topics;
  std::string user_data;
  std::vector<TopicPartitions> owned_partitions;
  bool operator==(const MemberSubscription&) const = default;
};

struct MemberAssignment {
  int64_t version = 0;
  std::vector<TopicPartitions> topics;
  std::string user_data;
  bool operator==(const MemberAssignment&) const = default;
};

// Reads the protocol's primitives from bytes it does not copy.
class ConsumerProtocolDecoder {
 public:
  explicit ConsumerProtocolDecoder(std::string_view data) : data_(data) {}

  // The next n bytes (a negative n counts as 0): "short read: need %d
  // bytes, remaining %d" when fewer are left.
  Result<std::string_view> Read(int64_t n);
  Result<int16_t> ReadInt16();
  Result<int32_t> ReadInt32();
  // 16-bit length: "invalid negative string length: %d" when negative.
  Result<std::string> ReadString();
  // 16-bit length: null when negative.
  Result<std::optional<std::string>> ReadNullableString();
  // 32-bit length: empty when 0 or negative.
  Result<std::string> ReadBytes();
  // 32-bit count: "invalid negative array length: %d" when negative.
  Result<int32_t> ReadArrayLength();
  Result<std::vector<std::string>> ReadStringArray();
  Result<std::vector<int64_t>> ReadInt32Array();

  size_t remaining() const { return data_.size() - offset_; }

 private:
  std::string_view data_;
  size_t offset_ = 0;
};

// A member's subscription; empty bytes are an empty subscription.
Status DecodeConsumerMemberMetadata(std::string_view data, MemberSubscription& out);
// A member's assignment; empty bytes are version 0 with nothing assigned.
Result<MemberAssignment> DecodeConsumerMemberAssignments(std::string_view data);

}  // namespace zevu::kafka
