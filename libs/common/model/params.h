// Parameter values: the union `ParamValueDto` (discriminator "type", a
// ParamType text) over its sixteen kinds, and the named parameter `Param`.
//
// Every record of the family is a union record of the whole family: it
// keeps the raw text it was read from and offers As/From/Merge for each of
// the sixteen kinds, `Discriminator`, `ValueByDiscriminator`, `MarshalJSON`
// and `UnmarshalJSON`. Several kinds share a record; From and Merge set the
// receiver's "type" to their own kind's value.
//
// Hand-made family table over json::UnionRecord until the interface
// generator emits it; names and behaviour are the generated ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "libs/common/json/types.h"
#include "libs/common/json/enums.h"
#include "libs/common/json/union.h"
#include "libs/common/model/plain.h"

namespace zevu::api {

// Declared up front because each record's base class names the whole family in its type list,
// including records that are defined later.
struct ParamValueDto;
struct StringParamValueDto;
struct RandomStringParamValueDto;
struct RandomLongParamValueDto;
struct RandomTimeParamValueDto;
struct RandomNumericParamValueDto;
struct ExcelParamValueDto;
struct RestParamValueDto;
struct DictionaryParamValueDto;

// Variant indices follow the type list of ParamValueUnion below.
inline constexpr json::Choice kParamValueMapping[] = {
    {"STRING", 1},           {"DEFAULT", 1},          {"RANDOM_STRING", 2},    {"RANDOM_LONG", 3},
    {"RANDOM_UUID", 0},      {"RANDOM_BOOLEAN", 0},   {"RANDOM_DATE", 4},      {"RANDOM_DATE_TIME", 4},
    {"RANDOM_TIME", 4},      {"RANDOM_NUMERIC", 5},   {"RANDOM_REGEXP", 1},    {"CURRENT_DATE", 1},
    {"CURRENT_DATE_TIME", 1}, {"EXCEL", 6},           {"REST", 7},             {"RANDOM_DICTIONARY", 8},
};

// The list order is a contract with the mapping above: positions count from zero, so ParamValueDto
// is 0 and DictionaryParamValueDto is 8. Inserting or moving a record here without renumbering the
// mapping would send names to the wrong record. D is the record that derives from the union, and
// it is also a member of the list.
template <class D>
using ParamValueUnion =
    json::UnionRecord<D, ParamValueDto, StringParamValueDto, RandomStringParamValueDto, RandomLongParamValueDto,
                      RandomTimeParamValueDto, RandomNumericParamValueDto, ExcelParamValueDto, RestParamValueDto,
                      DictionaryParamValueDto>;

// Makes the three conversions for one kind. Name goes into the method names, Record is the type
// that holds the data and Value is the type text of the kind; they are separate because several
// kinds share a record. As passes no Value on, so it hands over no expected kind. The word
// template is needed since self() depends on D.
#define ZEVU_PARAM_ROW(Name, Record, Value)                                             \
  auto As##Name() const { return self().template As<Record>(); }              \
  Status From##Name(const Record& v) { return self().From(v, Value); }                  \
  Status Merge##Name(const Record& v) { return self().Merge(v, Value); }

// Supplies the named conversions to each record of the family through its own type D. It has no
// data; the calls are passed to As, From and Merge of the union base that D also inherits.
template <class D>
struct ParamValueOps {
  // One row per kind, and the texts have to agree with the names in kParamValueMapping. The
  // DEFAULT row, for example, gives AsDefaultParamValueDto, which returns a StringParamValueDto,
  // and FromDefaultParamValueDto, which passes "DEFAULT" on to From.
  ZEVU_PARAM_ROW(StringParamValueDto, StringParamValueDto, "STRING")
  ZEVU_PARAM_ROW(DefaultParamValueDto, StringParamValueDto, "DEFAULT")
  ZEVU_PARAM_ROW(RandomStringParamValueDto, RandomStringParamValueDto, "RANDOM_STRING")
  ZEVU_PARAM_ROW(RandomLongParamValueDto, RandomLongParamValueDto, "RANDOM_LONG")
  ZEVU_PARAM_ROW(RandomUuidParamValueDto, ParamValueDto, "RANDOM_UUID")
  ZEVU_PARAM_ROW(RandomBooleanParamValueDto, ParamValueDto, "RANDOM_BOOLEAN")
  ZEVU_PARAM_ROW(RandomDateParamValueDto, RandomTimeParamValueDto, "RANDOM_DATE")
  ZEVU_PARAM_ROW(RandomDateTimeParamValueDto, RandomTimeParamValueDto, "RANDOM_DATE_TIME")
  ZEVU_PARAM_ROW(RandomTimeParamValueDto, RandomTimeParamValueDto, "RANDOM_TIME")
  ZEVU_PARAM_ROW(RandomNumericParamValueDto, RandomNumericParamValueDto, "RANDOM_NUMERIC")
  ZEVU_PARAM_ROW(RandomRegexpParamValueDto, StringParamValueDto, "RANDOM_REGEXP")
  ZEVU_PARAM_ROW(CurrentDateParamValueDto, StringParamValueDto, "CURRENT_DATE")
  ZEVU_PARAM_ROW(CurrentDateTimeParamValueDto, StringParamValueDto, "CURRENT_DATE_TIME")
  ZEVU_PARAM_ROW(ExcelParamValueDto, ExcelParamValueDto, "EXCEL")
  ZEVU_PARAM_ROW(RestParamValueDto, RestParamValueDto, "REST")
  ZEVU_PARAM_ROW(DictionaryParamValueDto, DictionaryParamValueDto, "RANDOM_DICTIONARY")

 private:
  // The cast holds only while D derives from ParamValueOps<D>, so a record must pass its own name
  // as the argument.
  const D& self() const { return static_cast<const D&>(*this); }
  D& self() { return static_cast<D&>(*this); }
};

#undef ZEVU_PARAM_ROW

// Constants that every record of the family repeats; only kName differs, taken from the record's
// name. The mapping is bound by reference, so the records share one table. The last line has no
// semicolon because the place of use supplies it.
#define ZEVU_PARAM_UNION(Type)                                      \
  static constexpr std::string_view kName = #Type;                  \
  static constexpr std::string_view kDiscriminatorKey = "type";     \
  static constexpr bool kSetsDiscriminator = true;                  \
  static constexpr const auto& kMapping = kParamValueMapping

// The base record, also the record of "RANDOM_UUID" and "RANDOM_BOOLEAN".
struct ParamValueDto : ParamValueUnion<ParamValueDto>, ParamValueOps<ParamValueDto> {
  // Not optional, so it is written even when empty: an untouched value gives {"type":""}.
  ParamType type;
  ZEVU_PARAM_UNION(ParamValueDto);
  // The type is the one declared field, so any other member lives just in the raw text. A "format"
  // read into this record is written back unchanged but is not checked.
  static constexpr auto OwnFields() { return std::tuple{json::Own("type", &ParamValueDto::type)}; }
};

// "STRING", "DEFAULT", "RANDOM_REGEXP", "CURRENT_DATE", "CURRENT_DATE_TIME".
struct StringParamValueDto : ParamValueUnion<StringParamValueDto>, ParamValueOps<StringParamValueDto> {
  ParamType type;
  // Absent for a kind that carries other members instead. CURRENT_DATE text with only a "format"
  // leaves this empty and keeps the format in the raw text.
  std::optional<std::string> value;
  ZEVU_PARAM_UNION(StringParamValueDto);
  // This tuple ties JSON keys to members. A new member has to be added here as well, because the
  // union code learns of fields through this list and not from the struct.
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("type", &StringParamValueDto::type), json::Own("value", &StringParamValueDto::value)};
  }
};

struct RandomStringParamValueDto : ParamValueUnion<RandomStringParamValueDto>,
                                   ParamValueOps<RandomStringParamValueDto> {
  // Optional so that a length of 0 stays distinct from no length. Bounds such as "min" are not
  // declared and pass through in the raw text.
  std::optional<int64_t> length;
  ParamType type;
  ZEVU_PARAM_UNION(RandomStringParamValueDto);
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("length", &RandomStringParamValueDto::length),
                      json::Own("type", &RandomStringParamValueDto::type)};
  }
};

struct RandomLongParamValueDto : ParamValueUnion<RandomLongParamValueDto>, ParamValueOps<RandomLongParamValueDto> {
  // Both ends are whole numbers: 1 is accepted, while 1.5, 1e3 and "5" fail the read. A null
  // leaves the end absent.
  std::optional<int64_t> from;
  std::optional<int64_t> to;
  ParamType type;
  ZEVU_PARAM_UNION(RandomLongParamValueDto);
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("from", &RandomLongParamValueDto::from), json::Own("to", &RandomLongParamValueDto::to),
                      json::Own("type", &RandomLongParamValueDto::type)};
  }
};

// "RANDOM_TIME", "RANDOM_DATE", "RANDOM_DATE_TIME".
struct RandomTimeParamValueDto : ParamValueUnion<RandomTimeParamValueDto>, ParamValueOps<RandomTimeParamValueDto> {
  // Plain text, kept as given.
  std::optional<std::string> format;
  // A json::Time, so a bare date such as "2024-01-01" is refused here. The same text under the
  // undeclared names "min" or "max" is carried along unread.
  std::optional<json::Time> from;
  std::optional<json::Time> to;
  ParamType type;
  ZEVU_PARAM_UNION(RandomTimeParamValueDto);
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("format", &RandomTimeParamValueDto::format),
                      json::Own("from", &RandomTimeParamValueDto::from), json::Own("to", &RandomTimeParamValueDto::to),
                      json::Own("type", &RandomTimeParamValueDto::type)};
  }
};

struct RandomNumericParamValueDto : ParamValueUnion<RandomNumericParamValueDto>,
                                    ParamValueOps<RandomNumericParamValueDto> {
  // Both numbers are signed and may be absent; a scale of -1 is read and written back as it is.
  std::optional<int64_t> precision;
  std::optional<int64_t> scale;
  ParamType type;
  ZEVU_PARAM_UNION(RandomNumericParamValueDto);
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("precision", &RandomNumericParamValueDto::precision),
                      json::Own("scale", &RandomNumericParamValueDto::scale),
                      json::Own("type", &RandomNumericParamValueDto::type)};
  }
};

struct ExcelParamValueDto : ParamValueUnion<ExcelParamValueDto>, ParamValueOps<ExcelParamValueDto> {
  std::optional<std::string> condition;
  std::optional<bool> headers;
  // Text even when it looks like a number: "2" is read, 2 without quotes fails. The headers flag
  // is just as strict and takes true or false, not "yes".
  std::optional<std::string> index;
  std::optional<std::string> path;
  std::optional<std::string> sheet;
  // An enumeration value rather than free text; "column" is one of the spellings that read back
  // unchanged.
  std::optional<ParamExcelType> subType;
  ParamType type;
  ZEVU_PARAM_UNION(ExcelParamValueDto);
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("condition", &ExcelParamValueDto::condition),
                      json::Own("headers", &ExcelParamValueDto::headers), json::Own("index", &ExcelParamValueDto::index),
                      json::Own("path", &ExcelParamValueDto::path), json::Own("sheet", &ExcelParamValueDto::sheet),
                      json::Own("subType", &ExcelParamValueDto::subType),
                      json::Own("type", &ExcelParamValueDto::type)};
  }
};

struct RestParamValueDto : ParamValueUnion<RestParamValueDto>, ParamValueOps<RestParamValueDto> {
  // The two ids are integers, and a quoted id such as "7" fails the read with the member's name.
  std::optional<int64_t> collectionId;
  std::optional<std::string> jsonPath;
  std::optional<int64_t> requestId;
  ParamType type;
  ZEVU_PARAM_UNION(RestParamValueDto);
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("collectionId", &RestParamValueDto::collectionId),
                      json::Own("jsonPath", &RestParamValueDto::jsonPath),
                      json::Own("requestId", &RestParamValueDto::requestId),
                      json::Own("type", &RestParamValueDto::type)};
  }
};

struct DictionaryParamValueDto : ParamValueUnion<DictionaryParamValueDto>, ParamValueOps<DictionaryParamValueDto> {
  // An empty list is kept apart from an absent one and is written as []. Each element must be a
  // string, so [1] is refused.
  std::optional<std::vector<std::string>> dictionary;
  ParamType type;
  ZEVU_PARAM_UNION(DictionaryParamValueDto);
  static constexpr auto OwnFields() {
    return std::tuple{json::Own("dictionary", &DictionaryParamValueDto::dictionary),
                      json::Own("type", &DictionaryParamValueDto::type)};
  }
};

#undef ZEVU_PARAM_UNION

// A named parameter: its name and its value generator.
struct Param {
  // The key is optional, so a parameter without a name still decodes and is written without the
  // member.
  std::optional<std::string> key;
  // Holds the base record, so the kind stays open: reading a parameter does not pick a variant,
  // and the kind's own members remain in the raw text until the caller asks for one. A null
  // empties the optional.
  std::optional<ParamValueDto> value;
  static constexpr std::string_view kName = "Param";
  // Named PlainFields and not OwnFields because this is a plain record without raw text: members
  // of the parameter that are not listed here are lost, while undeclared members inside the value
  // survive.
  static constexpr auto PlainFields() {
    return std::tuple{json::Own("key", &Param::key), json::Own("value", &Param::value)};
  }
};

}  // namespace zevu::api
