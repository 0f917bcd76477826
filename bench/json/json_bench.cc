// Encode and decode of a 1 MiB JSON document of mixed records: the JSON
// layer (typed records with unions, and as any values) beside nlohmann-json
// dumping and parsing the same text. Prints MiB/s and the ratios.
//
//   json_bench [iterations]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "libs/common/json/codec.h"
#include "libs/common/json/testing_families.h"

namespace {

using namespace zevu::json;           // NOLINT
using namespace zevu::json::testing;  // NOLINT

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
      default: r.Skip(); return {};
    }
  });
}

std::vector<Entry> MakeDocument(std::size_t target_bytes) {
  std::vector<Entry> out;
  std::size_t bytes = 0;
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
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
    if (i % 3 != 0) {
      e.description = "Messages for <region> & \"team\" " + std::to_string(next() % 1000) +
                      " \xc3\xa9t\xc3\xa9 \xe2\x82\xac";
    }
    for (int t = 0; t < 4; ++t) e.tags.push_back("tag" + std::to_string(next() % 50));
    e.attributes = {{"owner", "user" + std::to_string(i % 17)},
                    {"retention.ms", std::to_string(next() % 604800000)},
                    {"cleanup.policy", i % 2 ? "delete" : "compact"}};
    e.score = static_cast<double>(next() % 1000000) / 1000.0;
    if (i % 2 == 0) e.ratio = static_cast<float>(next() % 1000) / 7.0f;
    e.enabled = i % 5 != 0;
    e.created = Time{1714557600 + i, static_cast<std::int32_t>(next() % 1000000000), 0};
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
    out.push_back(r[r.size() / 2]);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::atoi(argv[1]) : 30;
  const std::vector<Entry> doc = MakeDocument(1 << 20);
  const std::string text = Encode(doc).value();
  const double mib = static_cast<double>(text.size()) / (1 << 20);
  const nlohmann::json ndoc = nlohmann::json::parse(text);

  std::size_t sink = 0;
  Any any_doc;
  if (!Decode(text, any_doc)) std::abort();
  const std::vector<double> m = Medians(
      {
          [&] { sink += Encode(doc).value().size(); },
          [&] { sink += Encode(any_doc).value().size(); },
          [&] { sink += ndoc.dump().size(); },
          [&] {
            std::vector<Entry> back;
            if (!Decode(text, back)) std::abort();
            sink += back.size();
          },
          [&] {
            Any a;
            if (!Decode(text, a)) std::abort();
            sink += a.as_array().size();
          },
          [&] { sink += nlohmann::json::parse(text).size(); },
      },
      iterations);
  const double enc = m[0], any_enc = m[1], n_enc = m[2], dec = m[3], any_dec = m[4], n_dec = m[5];

  // the typed round trip gives the same bytes
  std::vector<Entry> back;
  if (!Decode(text, back) || Encode(back).value() != text) {
    std::fprintf(stderr, "round trip differs\n");
    return 1;
  }

  std::printf("document: %zu records, %.2f MiB (%zu bytes); median of %d interleaved rounds\n", doc.size(), mib,
              text.size(), iterations);
  std::printf("%-34s %9s %9s\n", "", "ms", "MiB/s");
  auto row = [&](const char* what, double s) {
    std::printf("%-34s %9.2f %9.1f\n", what, s * 1e3, mib / s);
  };
  row("encode, zevu typed records", enc);
  row("encode, zevu any values", any_enc);
  row("encode, nlohmann dump", n_enc);
  row("decode, zevu typed records", dec);
  row("decode, zevu any values", any_dec);
  row("decode, nlohmann parse", n_dec);
  std::printf("ratio encode typed / nlohmann dump:  %.2fx faster\n", n_enc / enc);
  std::printf("ratio decode typed / nlohmann parse: %.2fx faster\n", n_dec / dec);
  std::printf("ratio encode any / nlohmann dump:    %.2fx faster\n", n_enc / any_enc);
  std::printf("ratio decode any / nlohmann parse:   %.2fx faster\n", n_dec / any_dec);
  return sink == 0 ? 1 : 0;
}
