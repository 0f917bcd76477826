#include "libs/common/json/union.h"

namespace zevu::json::union_internal {

Error EndOfInput() {
  return Error(kErrUnexpectedEnd)
      .WithPayload(SyntaxErrorInfo{std::string(kErrUnexpectedEnd.text), 0});
}

Result<std::string> Discriminator(const std::optional<std::string>& text, std::string_view key) {
  if (!text) return std::unexpected(EndOfInput());
  Reader r(*text);
  ZEVU_RETURN_IF_ERROR(r.Start());
  // Read as a record with one text field under `key`.
  const std::string type_name =
      "struct { Discriminator string \"json:\\\"" + std::string(key) + "\\\"\" }";
  std::string value;
  ZEVU_RETURN_IF_ERROR(r.ReadObject(type_name, [&](std::string_view k) -> Status {
    if (k == key || EqualFold(k, key)) {
      Reader::FieldScope scope(r, "", key);
      return r.ReadString(value);
    }
    r.Skip();
    return {};
  }));
  ZEVU_RETURN_IF_ERROR(r.Finish());
  return value;
}

Error UnknownDiscriminator(std::string_view value) {
  return Error("unknown discriminator value: " + std::string(value));
}

Error MarshalingError(std::string_view key, const Error& cause) {
  return Error("error marshaling '" + std::string(key) + "': " + cause.message(), cause);
}

Error ReadingError(std::string_view key, const Error& cause) {
  return Error("error reading '" + std::string(key) + "': " + cause.message(), cause);
}

Error MarshalerError(std::string_view type_name, const Error& cause) {
  return Error("json: error calling MarshalJSON for type *" + std::string(type_name) + ": " +
                   cause.message(),
               cause);
}

}  // namespace zevu::json::union_internal
