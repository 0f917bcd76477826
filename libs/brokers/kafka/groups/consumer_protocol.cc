/*
 * Decodes the subscription and assignment bytes that Kafka consumer group members exchange. The
 * decoder moves one offset through the data, and its typed reads all go through Read, which checks
 * the bytes left before moving. Fields carry no tags, so they must be read in wire order, and the
 * version at the front decides which later ones exist. A short read or a bad length ends the
 * decoding with an error.
 */
#include "libs/brokers/kafka/groups/consumer_protocol.h"

#include <algorithm>

namespace zevu::kafka {

// The result is a view into the input, so the string readers copy it. A short read leaves the
// offset where it was.
Result<std::string_view> ConsumerProtocolDecoder::Read(int64_t n) {
  if (n < 0) n = 0;
  if (static_cast<uint64_t>(n) > remaining()) {
    return Fail("short read: need " + std::to_string(n) + " bytes, remaining " + std::to_string(remaining()));
  }
  std::string_view out = data_.substr(offset_, static_cast<size_t>(n));
  offset_ += static_cast<size_t>(n);
  return out;
}

Result<int16_t> ConsumerProtocolDecoder::ReadInt16() {
  ZEVU_ASSIGN_OR_RETURN(std::string_view b, Read(2));
  // High byte first. The casts through uint8_t stop a signed char from spreading its sign into the
  // upper bits; bytes 01 02 give 258.
  return static_cast<int16_t>((static_cast<uint16_t>(static_cast<uint8_t>(b[0])) << 8) | static_cast<uint8_t>(b[1]));
}

Result<int32_t> ConsumerProtocolDecoder::ReadInt32() {
  ZEVU_ASSIGN_OR_RETURN(std::string_view b, Read(4));
  uint32_t v = 0;
  for (char c : b) v = (v << 8) | static_cast<uint8_t>(c);
  return static_cast<int32_t>(v);
}

Result<std::string> ConsumerProtocolDecoder::ReadString() {
  ZEVU_ASSIGN_OR_RETURN(int16_t n, ReadInt16());
  if (n < 0) return Fail("invalid negative string length: " + std::to_string(n));
  ZEVU_ASSIGN_OR_RETURN(std::string_view s, Read(n));
  return std::string(s);
}

Result<std::optional<std::string>> ConsumerProtocolDecoder::ReadNullableString() {
  ZEVU_ASSIGN_OR_RETURN(int16_t n, ReadInt16());
  // A negative length means null, kept apart from length 0, which gives an empty string.
  if (n < 0) return std::optional<std::string>();
  ZEVU_ASSIGN_OR_RETURN(std::string_view s, Read(n));
  return std::optional<std::string>(std::string(s));
}

Result<std::string> ConsumerProtocolDecoder::ReadBytes() {
  ZEVU_ASSIGN_OR_RETURN(int32_t n, ReadInt32());
  // Null and empty both become an empty string, so callers cannot tell them apart.
  if (n <= 0) return std::string();
  ZEVU_ASSIGN_OR_RETURN(std::string_view s, Read(n));
  return std::string(s);
}

Result<int32_t> ConsumerProtocolDecoder::ReadArrayLength() {
  ZEVU_ASSIGN_OR_RETURN(int32_t n, ReadInt32());
  if (n < 0) return Fail("invalid negative array length: " + std::to_string(n));
  return n;
}

Result<std::vector<std::string>> ConsumerProtocolDecoder::ReadStringArray() {
  ZEVU_ASSIGN_OR_RETURN(int32_t n, ReadArrayLength());
  std::vector<std::string> out;
  // Every string takes at least its two length bytes.
  out.reserve(std::min<size_t>(static_cast<size_t>(n), remaining()));
  for (int32_t i = 0; i < n; ++i) {
    ZEVU_ASSIGN_OR_RETURN(std::string s, ReadString());
    out.push_back(std::move(s));
  }
  return out;
}

Result<std::vector<int64_t>> ConsumerProtocolDecoder::ReadInt32Array() {
  ZEVU_ASSIGN_OR_RETURN(int32_t n, ReadArrayLength());
  std::vector<int64_t> out;
  // The count comes from the data and may be far too large, so the reservation is capped by what
  // the remaining bytes can hold at four each.
  out.reserve(std::min<size_t>(static_cast<size_t>(n), remaining() / 4));
  for (int32_t i = 0; i < n; ++i) {
    ZEVU_ASSIGN_OR_RETURN(int32_t v, ReadInt32());
    out.push_back(v);
  }
  return out;
}

namespace {

Result<std::vector<TopicPartitions>> ReadTopicPartitions(ConsumerProtocolDecoder& d) {
  ZEVU_ASSIGN_OR_RETURN(int32_t n, d.ReadArrayLength());
  std::vector<TopicPartitions> out;
  // Every entry takes at least a string length and an array count.
  out.reserve(std::min<size_t>(static_cast<size_t>(n), d.remaining() / 6));
  for (int32_t i = 0; i < n; ++i) {
    TopicPartitions tp;
    ZEVU_ASSIGN_OR_RETURN(tp.topic, d.ReadString());
    ZEVU_ASSIGN_OR_RETURN(tp.partitions, d.ReadInt32Array());
    out.push_back(std::move(tp));
  }
  return out;
}

// With lenient_from at 4, two spare bytes fail at version 3 and pass at version 4.
Status CheckLeftOver(const ConsumerProtocolDecoder& d, int64_t version, int64_t lenient_from) {
  if (d.remaining() > 0 && version < lenient_from) {
    return Fail("Got non-zero number of bytes remaining: " + std::to_string(d.remaining()));
  }
  return {};
}

}  // namespace

// The output is reset first and filled only at the end, so a failure leaves it at its defaults and
// never half decoded. Empty input succeeds with those defaults.
Status DecodeConsumerMemberMetadata(std::string_view data, MemberSubscription& out) {
  out = MemberSubscription{};
  if (data.empty()) return {};
  ConsumerProtocolDecoder d(data);
  ZEVU_ASSIGN_OR_RETURN(int16_t version, d.ReadInt16());
  MemberSubscription s;
  s.version = version;
  ZEVU_ASSIGN_OR_RETURN(s.topics, d.ReadStringArray());
  ZEVU_ASSIGN_OR_RETURN(s.user_data, d.ReadBytes());
  if (version >= 1) {
    ZEVU_ASSIGN_OR_RETURN(s.owned_partitions, ReadTopicPartitions(d));
  }
  // The value is dropped, but the read must stay: it moves the offset on to the rack id.
  if (version >= 2) ZEVU_RETURN_IF_ERROR(d.ReadInt32());  // generation id
  if (version >= 3) ZEVU_RETURN_IF_ERROR(d.ReadNullableString());  // rack id
  ZEVU_RETURN_IF_ERROR(CheckLeftOver(d, version, 4));
  // Only the stored version is raised to 0; a negative one was decoded above with the oldest
  // layout.
  if (s.version < 0) s.version = 0;
  out = std::move(s);
  return {};
}

// The layout read here is the same for each version, which only affects the check for spare bytes.
Result<MemberAssignment> DecodeConsumerMemberAssignments(std::string_view data) {
  MemberAssignment a;
  if (data.empty()) return a;
  ConsumerProtocolDecoder d(data);
  ZEVU_ASSIGN_OR_RETURN(int16_t version, d.ReadInt16());
  a.version = version;
  ZEVU_ASSIGN_OR_RETURN(a.topics, ReadTopicPartitions(d));
  ZEVU_ASSIGN_OR_RETURN(a.user_data, d.ReadBytes());
  ZEVU_RETURN_IF_ERROR(CheckLeftOver(d, version, 4));
  return a;
}

}  // namespace zevu::kafka
