/*
 * Reads a broker connection record from JSON in two passes and writes one back. The first pass
 * takes only the type, the factory makes the empty record for it, and the second pass lets that
 * record read the whole text.
 */
#include "libs/store/model/brokers.h"

#include "libs/common/json/codec.h"

namespace zevu::store::model {

// Inside each class *this has the concrete type, so the shared functions receive the family's
// record and not the interface.
#define ZEVU_STORE_BROKER_DTO_JSON(NAME)                                       \
  void NAME::WriteJSON(json::Writer& w) const { model::WriteValue(w, *this); } \
  Status NAME::ReadJSON(json::Reader& r) { return model::ReadValue(r, *this); }
ZEVU_STORE_BROKER_DTO_JSON(KafkaBrokerDTO)
ZEVU_STORE_BROKER_DTO_JSON(RabbitBrokerDTO)
ZEVU_STORE_BROKER_DTO_JSON(ArtemisBrokerDTO)
ZEVU_STORE_BROKER_DTO_JSON(RedisBrokerDTO)
ZEVU_STORE_BROKER_DTO_JSON(NatsBrokerDTO)
ZEVU_STORE_BROKER_DTO_JSON(TarantoolBrokerDTO)
ZEVU_STORE_BROKER_DTO_JSON(EtcdBrokerDTO)
#undef ZEVU_STORE_BROKER_DTO_JSON

namespace {

// Only the member "type" of the input.
Result<std::string> ReadBrokerType(std::string_view text) {
  // Stays empty when the input has no type member; the factory is then asked for the empty name.
  std::string type;
  json::Reader r(text);
  ZEVU_RETURN_IF_ERROR(r.Start());
  json::Kind k = r.Peek();
  // A JSON null is not a mismatch.
  if (k != json::Kind::kObject && k != json::Kind::kNull) {
    r.Mismatch("struct { Type model.BrokerType }");
    ZEVU_RETURN_IF_ERROR(r.Finish());
  }
  static constexpr std::string_view kKeys[] = {"type"};
  ZEVU_RETURN_IF_ERROR(r.ReadObject("", [&](std::string_view key) -> Status {
    if (json::MatchKey(key, kKeys) == 0) {
      json::Reader::FieldScope scope(r, "", "type");
      return r.ReadString(type, "model.BrokerType");
    }
    // The other members belong to the second pass, so their values are passed over here.
    r.Skip();
    return {};
  }));
  ZEVU_RETURN_IF_ERROR(r.Finish());
  return type;
}

}  // namespace

Status BrokerDTOWrapper::UnmarshalJSON(std::string_view text, const BrokerRecordFactory& records) {
  auto type = ReadBrokerType(text);
  if (!type) return Fail(Wrap("failed to unmarshal broker type", type.error()));
  std::shared_ptr<BrokerDTOInterface> record = records.NewRecord(*type);
  if (!record) return Fail("unknown broker type: " + *type);
  json::Reader r(text);
  Status st = r.Start();
  // Each step runs only if the one before it succeeded, and st keeps the first failure.
  if (st) st = record->ReadJSON(r);
  if (st) st = r.Finish();
  if (!st) return Fail(Wrap("failed to unmarshal " + *type + " broker", st.error()));
  // The new record replaces the held one only here, after the full text was read.
  Broker = std::move(record);
  return {};
}

std::string BrokerDTOWrapper::MarshalJSON() const {
  if (!Broker) return "null";
  std::string out;
  json::Writer w(out);
  Broker->WriteJSON(w);
  return out;
}

Result<std::shared_ptr<BrokerDTOInterface>> UnmarshalBrokerDTO(std::string_view text,
                                                               const BrokerRecordFactory& records) {
  BrokerDTOWrapper wrapper;
  ZEVU_RETURN_IF_ERROR(wrapper.UnmarshalJSON(text, records));
  // The returned pointer shares ownership, so the record outlives the local wrapper.
  return wrapper.Broker;
}

}  // namespace zevu::store::model
