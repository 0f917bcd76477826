// Reading the wire records of the companion services with the backend's
// JSON reader: one call lists a record's keys and members in the same
// order, and the members are read by their own ReadValue (missing keys
// leave them as they are; unknown keys are skipped; a value of another
// JSON type is the decoder's error, returned by Reader::Finish).
//
//   Status ReadValue(json::Reader& r, Task& v) {
//     static constexpr std::string_view k[] = {"id", "state"};
//     return ReadFields(r, "task", k, v.id, v.state);
//   }
#pragma once

#include <span>
#include <string_view>

#include "libs/common/json/codec.h"

namespace zevu::kafka {

template <class... M>
Status ReadFields(json::Reader& r, std::string_view type, std::span<const std::string_view> keys, M&... members) {
  return r.ReadObject(type, [&](std::string_view key) -> Status {
    const int i = json::MatchKey(key, keys);
    if (i < 0) {
      r.Skip();
      return {};
    }
    Status st;
    int k = 0;
    ((k++ == i ? (void)(st = json::ReadMember(r, type, keys[static_cast<size_t>(i)], members)) : (void)0), ...);
    return st;
  });
}

}  // namespace zevu::kafka
