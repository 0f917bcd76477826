// The union families and plain records of the model against the golden
// cases of testdata/*.json: one file per family, each case a record type
// and the operations run on one record, with the text each must answer.
//
//   {"name": "bearer picks its record", "type": "HttpAuthorization", "steps": [
//     {"read": {"type":"BEARER","token":"t"}},
//     {"pick": true, "expect": "BearerHttpAuthorization", "value": {"token":"t","type":"BEARER"}},
//     {"write": true, "expect": {"token":"t","type":"BEARER"}}]}
//
// Steps of a union case (the key names the operation, its value is the
// operation's input): read (UnmarshalJSON of the member's text as written
// in the file), read_text (UnmarshalJSON of a JSON string's content), write
// (MarshalJSON), held (the held text, "<unset>" when there is none), own
// (the own fields alone), set (+ "to": one own field read from a text),
// discriminator, pick (ValueByDiscriminator: "expect" the record's name,
// "value" its JSON), as / from / merge (the operation of that name; from
// and merge read "variant" by the variant's own rules). Every step
// expects "expect" (a JSON string compares as its content, anything else
// as its text, byte for byte), or "error" (the whole error text), or
// "error_starts" (the error text's start); without any, the step must
// succeed with nothing to answer.
//
// A plain case ("plain": type) reads "read" and writes the record again
// ("expect", "error", "error_starts"); a step case ("fill": step) hands
// "read" to a step of probe/fill_probe.h (defaults filled, start variables
// stored, read back or checked) and expects its answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/json/codec.h"
#include "libs/common/model/gen/probe/probe.h"
#include "libs/common/model/gen/probe/unions.h"
#include "libs/common/model/probe/fill_probe.h"
#include "libs/common/model/request_defaults.h"

namespace zevu::api {
namespace {

struct Case {
  std::string file;
  std::string name;
  json::RawObject body;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.file << ": " << c.name; }
};

std::string Text(const json::RawObject& o, std::string_view key) {
  const std::string* raw = o.Find(key);
  std::string out;
  if (raw != nullptr) (void)json::Decode(*raw, out);
  return out;
}

std::vector<Case> LoadCases() {
  std::vector<Case> out;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(ZEVU_MODEL_TESTDATA)) {
    if (e.path().extension() == ".json") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string stem = path.stem().string();
    auto top = json::RawObject::Parse(ss.str());
    std::vector<json::RawValue> cases;
    if (!top || top->Find("cases") == nullptr || !json::Decode(*top->Find("cases"), cases)) {
      out.push_back(Case{stem, "unreadable", {}});
      continue;
    }
    for (const auto& c : cases) {
      auto body = json::RawObject::Parse(c.text());
      if (!body) {
        out.push_back(Case{stem, "unreadable case", {}});
        continue;
      }
      out.push_back(Case{stem, Text(*body, "name"), std::move(*body)});
    }
  }
  return out;
}

// What a step must answer, as the probe answers it.
std::string Expected(const json::RawObject& step) {
  if (const std::string* e = step.Find("error")) {
    std::string t;
    (void)json::Decode(*e, t);
    return "error: " + t;
  }
  const std::string* expect = step.Find("expect");
  if (expect == nullptr) return "";
  std::string out = *expect;
  if (!expect->empty() && expect->front() == '"') (void)json::Decode(*expect, out);
  if (const std::string* value = step.Find("value")) out += " " + *value;
  return out;
}

void CheckAnswer(const json::RawObject& step, const std::string& answer, const std::string& where) {
  if (const std::string* e = step.Find("error_starts")) {
    std::string t;
    (void)json::Decode(*e, t);
    EXPECT_EQ(answer.substr(0, t.size() + 7), "error: " + t) << where;
    return;
  }
  EXPECT_EQ(answer, Expected(step)) << where;
}

const probe::UnionEntry* FindUnion(std::string_view name) {
  for (const auto* table : probe::kUnionTables) {
    for (std::size_t i = 0; i < table->count; ++i) {
      if (table->entries[i].name == name) return &table->entries[i];
    }
  }
  return nullptr;
}

const probe::Entry* FindPlain(std::string_view name) {
  for (const auto* table : probe::kTables) {
    for (std::size_t i = 0; i < table->count; ++i) {
      if (table->entries[i].name == name) return &table->entries[i];
    }
  }
  return nullptr;
}

std::string RunUnionStep(probe::UnionProbe& u, const json::RawObject& step) {
  auto arg = [&](std::string_view key) { return *step.Find(key); };
  if (step.Find("read")) return u.Read(arg("read"));
  if (step.Find("read_text")) return u.Read(Text(step, "read_text"));
  if (step.Find("write")) return u.Write();
  if (step.Find("held")) return u.Held();
  if (step.Find("own")) return u.Own();
  if (step.Find("set")) return u.Set(Text(step, "set"), arg("to"));
  if (step.Find("discriminator")) return u.Discriminator();
  if (step.Find("pick")) return u.Pick();
  if (step.Find("as")) return u.As(Text(step, "as"));
  if (step.Find("from")) return u.From(Text(step, "from"), arg("variant"));
  if (step.Find("merge")) return u.Merge(Text(step, "merge"), arg("variant"));
  return "error: no operation in the step";
}

const probe::FillStep* FindFill(std::string_view name) {
  for (const probe::FillStep& f : probe::FillSteps()) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

class GoldenTest : public ::testing::TestWithParam<Case> {};

TEST_P(GoldenTest, Answers) {
  const Case& c = GetParam();
  ASSERT_FALSE(c.body.empty()) << c.file << ": the case does not read as a JSON object";
  const std::string where = c.file + ": " + c.name;
  if (c.body.Find("plain")) {
    const probe::Entry* e = FindPlain(Text(c.body, "plain"));
    ASSERT_NE(e, nullptr) << where << ": no plain record " << Text(c.body, "plain");
    ASSERT_NE(c.body.Find("read"), nullptr) << where;
    CheckAnswer(c.body, e->round_trip(*c.body.Find("read")), where);
    return;
  }
  if (c.body.Find("fill")) {
    const probe::FillStep* f = FindFill(Text(c.body, "fill"));
    ASSERT_NE(f, nullptr) << where << ": no defaults step " << Text(c.body, "fill");
    ASSERT_NE(c.body.Find("read"), nullptr) << where;
    CheckAnswer(c.body, f->fill(*c.body.Find("read")), where);
    return;
  }
  const probe::UnionEntry* e = FindUnion(Text(c.body, "type"));
  ASSERT_NE(e, nullptr) << where << ": no union " << Text(c.body, "type");
  std::vector<json::RawValue> steps;
  ASSERT_TRUE(c.body.Find("steps") && json::Decode(*c.body.Find("steps"), steps)) << where;
  auto u = e->make();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    auto step = json::RawObject::Parse(steps[i].text());
    ASSERT_TRUE(step.has_value()) << where << ", step " << i + 1;
    CheckAnswer(*step, RunUnionStep(*u, *step), where + ", step " + std::to_string(i + 1) + " " + steps[i].text());
  }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string out = info.param.file + "_" + std::to_string(info.index);
  for (char& ch : out) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Families, GoldenTest, ::testing::ValuesIn(LoadCases()), CaseName);

// The start-variable limits, on lists too large for a data file. Each text
// is a list as the records write it, so its length is the length checked.
TEST(StartVariablesCheckTest, Limits) {
  const probe::FillStep* check = FindFill("startVariables check");
  ASSERT_NE(check, nullptr);
  auto variable = [](std::string_view name, std::string_view value) {
    return "{\"name\":\"" + std::string(name) + "\",\"type\":\"STRING\",\"value\":\"" + std::string(value) + "\"}";
  };
  // One variable named `name` whose list's text is `bytes` long.
  auto sized = [&](std::size_t bytes, std::string_view name) {
    const std::size_t empty = variable(name, "").size() + 2;
    return "[" + variable(name, std::string(bytes - empty, 'x')) + "]";
  };
  // `inner` as the list at `depth`, inside OBJECT variables (the top list is
  // depth 1).
  auto nested = [](int depth, std::string inner) {
    for (int d = depth; d > 1; --d) inner = "[{\"name\":\"o\",\"type\":\"OBJECT\",\"value\":" + inner + "}]";
    return inner;
  };
  auto list = [&](std::size_t n) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += (i > 0 ? "," : "") + variable("v", "");
    return out + "]";
  };
  const std::string one = "[" + variable("a", "") + "]";
  const std::string blank = "[" + variable(" ", "") + "]";
  struct Limit {
    std::string name;
    std::string text;
    std::string want;
  };
  for (const Limit& c : std::vector<Limit>{
           {"a text of exactly 1 MiB", sized(1048576, "a"), ""},
           {"one byte more", sized(1048577, "a"), "error: validation error: startVariables size exceeded"},
           {"the size before the names", sized(1048577, "token"),
            "error: validation error: startVariables size exceeded"},
           {"the innermost non-empty list at depth 10", nested(10, one), ""},
           {"a check at depth 10", nested(10, blank), "error: validation error: startVariable name required"},
           {"a non-empty list at depth 11", nested(11, one),
            "error: validation error: startVariables nesting depth exceeded"},
           {"an empty list at depth 11 is not entered", nested(11, "[]"), ""},
           {"a nested list of 10000", nested(2, list(10000)), ""},
           {"a nested list of 10001", nested(2, list(10001)),
            "error: validation error: startVariables array size exceeded"},
           {"a deeper nested list of 10001", nested(5, list(10001)),
            "error: validation error: startVariables array size exceeded"},
           {"the scenario's own list of 10001", list(10001), ""},
       }) {
    EXPECT_EQ(check->fill(c.text), c.want) << c.name;
  }
}

// Cuts that need bytes a JSON file cannot hold (no valid UTF-8).
TEST(CutAtCharacterTest, NeverSplitsACharacter) {
  struct Cut {
    std::string text;
    std::size_t limit;
    std::string want;
  };
  const std::string euro = "\xE2\x82\xAC";      // three bytes
  const std::string clef = "\xF0\x9D\x84\x9E";  // four bytes
  for (const Cut& c : std::vector<Cut>{
           {"abc", 3, "abc"},
           {"abcd", 3, "abc"},
           {"ab" + euro, 3, "ab"},
           {"ab" + euro, 4, "ab"},
           {"ab" + euro, 5, "ab" + euro},
           {"a" + clef + "b", 4, "a"},
           {"a" + clef + "b", 5, "a" + clef},
           {"\xC3\xA9\xC3\xA9", 3, "\xC3\xA9"},
           // Stray continuation bytes are cut where the limit falls.
           {"ab\x80\x80\x80\x80", 4, "ab\x80\x80"},
           {"\x80\x80\x80\x80\x80", 2, "\x80\x80"},
           {std::string(300, 'x'), kFolderDescriptionLimit, std::string(250, 'x')},
       }) {
    EXPECT_EQ(CutAtCharacter(c.text, c.limit), c.want) << c.limit;
  }
}

}  // namespace
}  // namespace zevu::api
