// Union records of the model behind one interface, for table-driven tests:
// a test names a union type and the operations to run, and every answer is
// a text (the JSON written, or "error: " and the error's text), so the test
// compiles none of the model's types. The generated tables
// (libs/common/model/gen/probe/unions.h) list every union type.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace zevu::api::probe {

class UnionProbe {
 public:
  virtual ~UnionProbe() = default;
  // UnmarshalJSON: "" or "error: ...".
  virtual std::string Read(std::string_view text) = 0;
  // MarshalJSON.
  virtual std::string Write() const = 0;
  // The held text, or "<unset>".
  virtual std::string Held() const = 0;
  // The own fields alone, as an object in field order (absent ones left out).
  virtual std::string Own() const = 0;
  // Reads `value` into the own field of `key` alone.
  virtual std::string Set(std::string_view key, std::string_view value) = 0;
  virtual std::string Discriminator() const = 0;
  // ValueByDiscriminator: "<record name> <its JSON>".
  virtual std::string Pick() const = 0;
  // The As, From and Merge operations named `As<suffix>` and so on. From and
  // Merge read their variant from `variant` by its own reading rules.
  virtual std::string As(std::string_view suffix) const = 0;
  virtual std::string From(std::string_view suffix, std::string_view variant) = 0;
  virtual std::string Merge(std::string_view suffix, std::string_view variant) = 0;
};

struct UnionEntry {
  std::string_view name;
  std::unique_ptr<UnionProbe> (*make)();
};

struct UnionTable {
  const UnionEntry* entries;
  std::size_t count;
};

}  // namespace zevu::api::probe
