// Encode and decode of a 1 MiB JSON document of mixed records, like for
// like: the JSON layer beside nlohmann-json, both on one thread, in turns.
//   - typed: records to text and text to records. The JSON layer's records
//     (a union member keeps its object's text and reads its discriminator
//     from it) beside the same records for nlohmann-json through its
//     to_json/from_json (the union member kept as its parsed JSON value
//     and its discriminator read from it); the times on both sides are
//     written and read by the same functions (Time::AppendTo, Time::Parse).
//   - DOM: a generic value to text and text to a generic value: the JSON
//     layer's Any beside nlohmann::json.
// Both decode the same text (the JSON layer's encoding) and check it
// first (the JSON layer's reader checks the syntax before it reads; the
// nlohmann parser as it goes). Prints ms, MiB/s, the ratios and the goal.
//
//   json_bench [iterations]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "libs/common/json/codec.h"
#include "libs/common/json/testing/families.h"

namespace {

// The same records for nlohmann-json (its to_json/from_json below keep
// the names it looks up).
struct NTemplate {
  std::string topic;
  // An empty optional leaves its member out of the text; on reading, an absent member and a null
  // one both leave it empty.
  std::optional<std::int64_t> partition;
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<double> weight;
  std::string type;
};

// The nlohmann-json twin of Entry, field for field, so that both sides carry the same data. Only
// the union member differs in form.
struct NEntry {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> description;
  std::vector<std::string> tags;
  std::map<std::string, std::string> attributes;
  double score = 0;
  std::optional<float> ratio;
  bool enabled = false;
  zevu::json::Time created;
  std::optional<NTemplate> target;
  std::string keystore_format;  // read from `keystore`, as the union does
  nlohmann::json keystore;
};

// nlohmann-json finds this overload through the argument's namespace, so it has to stay in the
// same namespace as NTemplate. The NEntry overload relies on it when it assigns `target`.
void to_json(nlohmann::json& j, const NTemplate& v) {  // NOLINT(readability-identifier-naming)
  j = nlohmann::json::object();
  j["topic"] = v.topic;
  if (v.partition) j["partition"] = *v.partition;
  if (v.headers) j["headers"] = *v.headers;
  if (v.weight) j["weight"] = *v.weight;
  j["type"] = v.type;
}

// Required members go through at(), which throws when the name is missing; optional ones go
// through find(), so absence is no error.
void from_json(const nlohmann::json& j, NTemplate& v) {  // NOLINT(readability-identifier-naming)
  j.at("topic").get_to(v.topic);
  if (auto it = j.find("partition"); it != j.end() && !it->is_null()) v.partition = it->get<std::int64_t>();
  if (auto it = j.find("headers"); it != j.end() && !it->is_null()) {
    v.headers = it->get<std::map<std::string, std::string>>();
  }
  if (auto it = j.find("weight"); it != j.end() && !it->is_null()) v.weight = it->get<double>();
  j.at("type").get_to(v.type);
}

void to_json(nlohmann::json& j, const NEntry& v) {  // NOLINT(readability-identifier-naming)
  j = nlohmann::json::object();
  j["id"] = v.id;
  j["name"] = v.name;
  if (v.description) j["description"] = *v.description;
  j["tags"] = v.tags;
  j["attributes"] = v.attributes;
  j["score"] = v.score;
  if (v.ratio) j["ratio"] = *v.ratio;
  j["enabled"] = v.enabled;
  std::string created;
  (void)v.created.AppendTo(created);
  j["created"] = std::move(created);
  if (v.target) j["target"] = *v.target;
  j["keystore"] = v.keystore;
}

// Expects a fresh record: an optional that is absent from the text is left as it was, not reset.
void from_json(const nlohmann::json& j, NEntry& v) {  // NOLINT(readability-identifier-naming)
  j.at("id").get_to(v.id);
  j.at("name").get_to(v.name);
  if (auto it = j.find("description"); it != j.end() && !it->is_null()) v.description = it->get<std::string>();
  j.at("tags").get_to(v.tags);
  j.at("attributes").get_to(v.attributes);
  j.at("score").get_to(v.score);
  if (auto it = j.find("ratio"); it != j.end() && !it->is_null()) v.ratio = it->get<float>();
  j.at("enabled").get_to(v.enabled);
  // get_ref reads the string in place, so no copy of the text is made before it is parsed as a
  // time.
  v.created = zevu::json::Time::Parse(j.at("created").get_ref<const std::string&>()).value();
  if (auto it = j.find("target"); it != j.end() && !it->is_null()) v.target = it->get<NTemplate>();
  // Copies the whole parsed subtree, and that copy is part of the typed decode time measured for
  // nlohmann-json.
  v.keystore = j.at("keystore");
  // Gives an empty string when the object has no "format" member.
  v.keystore_format = v.keystore.value("format", "");
}

using namespace zevu::json;           // NOLINT
using namespace zevu::json::testing;  // NOLINT

// The record the JSON layer reads and writes through the WriteValue and ReadValue overloads below.
// A field added here also belongs in those two, in NEntry with its conversions, in ToNlohmann and
// in Same, or the two sides stop doing equal work.
struct Entry {
  static constexpr std::string_view kName = "Entry";
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> description;
  std::vector<std::string> tags;
  std::map<std::string, std::string> attributes;
  double score = 0;
  std::optional<float> ratio;
  bool enabled = false;
  Time created;
  std::optional<KafkaTemplate> target;
  KeystoreConfigDto keystore;
};

// Members appear in the text in the order of these calls. nlohmann::json sorts its object keys, so
// the two encodings can differ in order, and the checks in main compare values across the
// libraries instead of text.
void WriteValue(Writer& w, const Entry& v) {
  w.BeginObject();
  WriteMember(w, "id", v.id);
  WriteMember(w, "name", v.name);
  WriteOptional(w, "description", v.description);
  WriteMember(w, "tags", v.tags);
  WriteMember(w, "attributes", v.attributes);
  WriteMember(w, "score", v.score);
  WriteOptional(w, "ratio", v.ratio);
  WriteMember(w, "enabled", v.enabled);
  WriteMember(w, "created", v.created);
  WriteOptional(w, "target", v.target);
  WriteMember(w, "keystore", v.keystore);
  w.EndObject();
}

zevu::Status ReadValue(Reader& r, Entry& v) {
  // A name's position here is its case number in the switch: "created" is the ninth name, so it is
  // case 8. Inserting a name in the middle means renumbering every case after it.
  static constexpr std::string_view kKeys[] = {"id",    "name",    "description", "tags",
                                               "attributes", "score", "ratio", "enabled",
                                               "created", "target", "keystore"};
  return r.ReadObject("Entry", [&](std::string_view key) -> zevu::Status {
    switch (MatchKey(key, kKeys)) {
      case 0: return ReadMember(r, "Entry", "id", v.id);
      case 1: return ReadMember(r, "Entry", "name", v.name);
      case 2: return ReadMember(r, "Entry", "description", v.description);
      case 3: return ReadMember(r, "Entry", "tags", v.tags);
      case 4: return ReadMember(r, "Entry", "attributes", v.attributes);
      case 5: return ReadMember(r, "Entry", "score", v.score);
      case 6: return ReadMember(r, "Entry", "ratio", v.ratio);
      case 7: return ReadMember(r, "Entry", "enabled", v.enabled);
      case 8: return ReadMember(r, "Entry", "created", v.created);
      case 9: return ReadMember(r, "Entry", "target", v.target);
      case 10: return ReadMember(r, "Entry", "keystore", v.keystore);
      // An unknown member is skipped and is not an error.
      default: r.Skip(); return {};
    }
  });
}

// Builds records until their encoded sizes add up to at least `target_bytes`, so the last one may
// overshoot. Every value comes from the index or from a generator with a fixed start, so each run
// of the program measures the same document.
std::vector<Entry> MakeDocument(std::size_t target_bytes) {
  std::vector<Entry> out;
  std::size_t bytes = 0;
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  // A xorshift step on the shared state `x`, which must not start at zero, since it would then
  // stay zero. Each call moves the state on, so an added or reordered call changes all the values
  // drawn after it.
  auto next = [&]() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (std::int64_t i = 0; bytes < target_bytes; ++i) {
    Entry e;
    e.id = static_cast<std::int64_t>(next() % 100000000);
    e.name = "queue-" + std::to_string(i) + "-orders.eu";
    // Records 0, 3, 6 and so on have no description. The others get quotes, which JSON must
    // escape, and non-ASCII bytes, so the string paths do more than plain copying.
    if (i % 3 != 0) {
      e.description = "Messages for <region> & \"team\" " + std::to_string(next() % 1000) +
                      " \xc3\xa9t\xc3\xa9 \xe2\x82\xac";
    }
    for (int t = 0; t < 4; ++t) e.tags.push_back("tag" + std::to_string(next() % 50));
    e.attributes = {{"owner", "user" + std::to_string(i % 17)},
                    {"retention.ms", std::to_string(next() % 604800000)},
                    {"cleanup.policy", i % 2 ? "delete" : "compact"}};
    // At most three decimals: a draw of 123456 gives 123.456.
    e.score = static_cast<double>(next() % 1000000) / 1000.0;
    // Sevenths mostly have no exact binary form, so the float has to survive the trip through text
    // by correct rounding.
    if (i % 2 == 0) e.ratio = static_cast<float>(next() % 1000) / 7.0f;
    e.enabled = i % 5 != 0;
    e.created = Time{1714557600 + i, static_cast<std::int32_t>(next() % 1000000000), 0};
    // One record in four has a target. As only multiples of 4 get here, the partition is 0, 4 or
    // 8: record 16 gets 16 % 12 = 4.
    if (i % 4 == 0) {
      KafkaTemplate k;
      k.topic = "topic-" + std::to_string(i);
      k.partition = i % 12;
      k.type = "KAFKA";
      e.target = k;
    }
    PemKeystoreConfig p;
    p.certificate_id = i;
    p.key_certificate_id = i + 1;
    (void)e.keystore.FromPemKeystoreConfig(p);
    // measure
    std::string one;
    (void)EncodeTo(one, e);
    // The extra byte stands for the comma between records.
    bytes += one.size() + 1;
    out.push_back(std::move(e));
  }
  return out;
}

// Runs every case once per round, rounds interleaved, so that a busy
// machine slows all cases alike; gives the median of each.
std::vector<double> Medians(const std::vector<std::function<void()>>& cases, int rounds) {
  std::vector<std::vector<double>> runs(cases.size());
  for (const auto& f : cases) f();  // warm up
  for (int i = 0; i < rounds; ++i) {
    // Each case's whole call is timed, including the destruction of whatever it builds locally.
    for (std::size_t c = 0; c < cases.size(); ++c) {
      auto t0 = std::chrono::steady_clock::now();
      cases[c]();
      auto t1 = std::chrono::steady_clock::now();
      runs[c].push_back(std::chrono::duration<double>(t1 - t0).count());
    }
  }
  std::vector<double> out;
  for (auto& r : runs) {
    std::sort(r.begin(), r.end());
    // The middle of the sorted times; with an even count it is the upper of the two middle ones,
    // so 30 rounds give the 16th smallest.
    out.push_back(r[r.size() / 2]);
  }
  return out;
}

// Converts a record directly, field by field, except for the keystore, which goes through its JSON
// text to become a parsed value. main calls it before timing starts, so the conversion is in no
// figure.
NEntry ToNlohmann(const Entry& e) {
  NEntry n;
  n.id = e.id;
  n.name = e.name;
  n.description = e.description;
  n.tags = e.tags;
  n.attributes = e.attributes;
  n.score = e.score;
  n.ratio = e.ratio;
  n.enabled = e.enabled;
  n.created = e.created;
  if (e.target) {
    // The values fill NTemplate by position, so their order must follow its field declarations.
    n.target = NTemplate{e.target->topic, e.target->partition, e.target->headers, e.target->weight,
                         std::string(e.target->type.str())};
  }
  n.keystore = nlohmann::json::parse(e.keystore.MarshalJSON().value());
  n.keystore_format = n.keystore.value("format", "");
  return n;
}

// The records the two sides decoded hold the same values.
bool Same(const std::vector<Entry>& z, const std::vector<NEntry>& n) {
  // With equal sizes, the index into `z` is also valid for `n`.
  if (z.size() != n.size()) return false;
  for (std::size_t i = 0; i < z.size(); ++i) {
    const Entry& a = z[i];
    const NEntry& b = n[i];
    // Numbers are compared exactly, because both sides must arrive at the same double or float
    // from the text. The keystores are compared as parsed values, so member order and spacing do
    // not matter.
    if (a.id != b.id || a.name != b.name || a.description != b.description || a.tags != b.tags ||
        a.attributes != b.attributes || a.score != b.score || a.ratio != b.ratio || a.enabled != b.enabled ||
        !a.created.SameInstant(b.created) || a.target.has_value() != b.target.has_value() ||
        a.keystore.format.str() != b.keystore_format ||
        nlohmann::json::parse(a.keystore.MarshalJSON().value()) != b.keystore) {
      return false;
    }
    // The check above has made sure that both targets are present or both absent, so testing
    // `a.target` covers `b.target` as well.
    if (a.target && (a.target->topic != b.target->topic || a.target->partition != b.target->partition ||
                     a.target->type.str() != b.target->type)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::atoi(argv[1]) : 30;
  const std::vector<Entry> doc = MakeDocument(1 << 20);
  const std::string text = Encode(doc).value();
  // Every MiB/s figure uses the size of this one text, for nlohmann-json's encoders too, so speeds
  // compare exactly as the times do.
  const double mib = static_cast<double>(text.size()) / (1 << 20);
  std::vector<NEntry> ndoc;
  for (const Entry& e : doc) ndoc.push_back(ToNlohmann(e));
  const nlohmann::json ndom = nlohmann::json::parse(text);
  Any any_doc;
  if (!Decode(text, any_doc)) std::abort();

  // Both sides read the same values from the text.
  {
    std::vector<Entry> back;
    // Decoding and encoding again must give back the identical bytes.
    if (!Decode(text, back) || Encode(back).value() != text) {
      std::fprintf(stderr, "round trip differs\n");
      return 1;
    }
    // The first comparison has nlohmann-json read the JSON layer's text; the second has it read
    // its own output, which checks the to_json functions as well.
    if (!Same(back, nlohmann::json::parse(text).get<std::vector<NEntry>>()) ||
        !Same(back, nlohmann::json::parse(nlohmann::json(ndoc).dump()).get<std::vector<NEntry>>())) {
      std::fprintf(stderr, "nlohmann-json reads other values\n");
      return 1;
    }
  }

  // Collects a size from every case, so the results are used and the compiler can't drop the work.
  std::size_t sink = 0;
  // The order of the cases fixes the indexes into `m` below: typed encode, typed decode, DOM
  // encode, DOM decode, each with the JSON layer first and nlohmann-json second.
  const std::vector<double> m = Medians(
      {
          [&] { sink += Encode(doc).value().size(); },
          [&] { sink += nlohmann::json(ndoc).dump().size(); },
          [&] {
            // A new vector each round, so allocating the records is part of the decode time.
            std::vector<Entry> back;
            if (!Decode(text, back)) std::abort();
            sink += back.size();
          },
          [&] { sink += nlohmann::json::parse(text).get<std::vector<NEntry>>().size(); },
          [&] { sink += Encode(any_doc).value().size(); },
          [&] { sink += ndom.dump().size(); },
          [&] {
            Any a;
            if (!Decode(text, a)) std::abort();
            sink += a.as_array().size();
          },
          [&] { sink += nlohmann::json::parse(text).size(); },
      },
      iterations);

  std::printf("document: %zu records, %.2f MiB (%zu bytes); one thread; median of %d interleaved rounds\n",
              doc.size(), mib, text.size(), iterations);
  std::printf("typed: records to text and back (zevu: the generated-style readers and writers, a union member kept\n"
              "  as its text; nlohmann-json %d.%d.%d: to_json/from_json of the same records, a union member kept as its\n"
              "  parsed value; times by the same functions on both sides)\n",
              NLOHMANN_JSON_VERSION_MAJOR, NLOHMANN_JSON_VERSION_MINOR, NLOHMANN_JSON_VERSION_PATCH);
  std::printf("DOM: zevu Any beside nlohmann::json (parse, dump); both decode the same text and check its syntax\n");
  std::printf("%-36s %9s %9s\n", "", "ms", "MiB/s");
  // `s` is in seconds: 0.002 for a 1 MiB text prints 2.00 ms and 500.0 MiB/s.
  auto row = [&](const char* what, double s) { std::printf("%-36s %9.2f %9.1f\n", what, s * 1e3, mib / s); };
  row("typed encode, zevu", m[0]);
  row("typed encode, nlohmann (to_json, dump)", m[1]);
  row("typed decode, zevu", m[2]);
  row("typed decode, nlohmann (parse, get)", m[3]);
  row("DOM encode, zevu Any", m[4]);
  row("DOM encode, nlohmann dump", m[5]);
  row("DOM decode, zevu Any", m[6]);
  row("DOM decode, nlohmann parse", m[7]);
  // Divides the reference time by the JSON layer's: 3 ms against 2 ms gives 1.50x, which meets the
  // goal. The test uses the unrounded ratio, so 1.496 prints as 1.50x but "not met".
  auto ratio = [](const char* what, double zevu, double ref) {
    std::printf("ratio %-14s zevu / nlohmann: %.2fx faster (goal >= 1.5x: %s)\n", what, ref / zevu,
                ref / zevu >= 1.5 ? "met" : "not met");
  };
  ratio("typed encode", m[0], m[1]);
  ratio("typed decode", m[2], m[3]);
  ratio("DOM encode", m[4], m[5]);
  ratio("DOM decode", m[6], m[7]);
  // Reads the sink so that it counts as used. The exit code does not reflect the goals: a missed
  // one is only printed.
  return sink == 0 ? 1 : 0;
}
