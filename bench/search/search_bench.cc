// Matching compiled search expressions against many message texts.
//
// Generates 100 000 texts of 1 KiB each (a fixed seed, so every run sees the
// same texts), matches several expressions against all of them and prints
// texts/s and MiB/s. As a reference it runs, in the same process, a plain
// case-insensitive substring scan of the same texts for one word: an ASCII
// std::search and an ICU case fold (UTF-8 to UTF-16, u_strFoldCase,
// u_strFindFirst). The ratio is expression throughput / reference throughput.
//
//   search_bench [texts] [rounds] [expression]   (an expression: only that one)
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "libs/common/search/search.h"

namespace {

constexpr size_t kTextSize = 1024;

struct Rng {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint64_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

std::vector<std::string> Generate(size_t count) {
  static const char* kWords[] = {
      "order", "Order", "payment", "PAYMENT", "paid", "failed", "retry", "timeout", "connection",
      "refused", "customer", "id", "status", "accepted", "rejected", "queue", "topic", "kafka",
      "redis", "partition", "offset", "consumer", "producer", "message", "delivered", "ack",
      "user", "session", "token", "shipping", "address", "warehouse", "invoice", "total",
      "amount", "currency", "EUR", "USD", "заказ", "оплачен", "доставка", "сообщение", "ошибка",
      "клиент", "true", "false", "null", "error", "warning", "info", "debug", "trace"};
  constexpr size_t kCount = sizeof(kWords) / sizeof(kWords[0]);
  static const char* kSeps[] = {" ", " ", " ", ", ", ": ", "\":\"", "_", "-", ".", "\n", "{\"", "\"}"};
  constexpr size_t kSepCount = sizeof(kSeps) / sizeof(kSeps[0]);
  Rng rng;
  std::vector<std::string> texts;
  texts.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string t;
    t.reserve(kTextSize);
    for (;;) {
      uint64_t r = rng.Next();
      std::string piece;
      if (r % 7 == 0) {
        piece = std::to_string(r % 1000000);
      } else {
        piece = kWords[(r >> 8) % kCount];
      }
      piece += kSeps[(r >> 24) % kSepCount];
      if (t.size() + piece.size() > kTextSize) break;
      t += piece;
    }
    t.resize(kTextSize, ' ');
    texts.push_back(std::move(t));
  }
  return texts;
}

// Best of `rounds`, in seconds; `sink` keeps the work from being dropped.
double Time(int rounds, const std::function<size_t()>& run, size_t* hits) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    *hits = run();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, s);
  }
  return best;
}

bool AsciiContainsFold(const std::string& text, const std::string& needle_lower) {
  auto it = std::search(text.begin(), text.end(), needle_lower.begin(), needle_lower.end(),
                        [](char a, char b) {
                          return (a >= 'A' && a <= 'Z' ? a | 0x20 : a) == b;
                        });
  return it != text.end();
}

bool IcuContainsFold(const std::string& text, const std::u16string& needle_folded,
                     std::u16string& buf, std::u16string& folded) {
  UErrorCode st = U_ZERO_ERROR;
  int32_t len = 0;
  buf.resize(text.size() + 1);
  u_strFromUTF8(reinterpret_cast<UChar*>(buf.data()), static_cast<int32_t>(buf.size()), &len,
                text.data(), static_cast<int32_t>(text.size()), &st);
  if (U_FAILURE(st)) return false;
  folded.resize(static_cast<size_t>(len) * 3 + 1);
  st = U_ZERO_ERROR;
  int32_t flen = u_strFoldCase(reinterpret_cast<UChar*>(folded.data()),
                               static_cast<int32_t>(folded.size()),
                               reinterpret_cast<const UChar*>(buf.data()), len,
                               U_FOLD_CASE_DEFAULT, &st);
  if (U_FAILURE(st)) return false;
  return u_strFindFirst(reinterpret_cast<const UChar*>(folded.data()), flen,
                        reinterpret_cast<const UChar*>(needle_folded.data()),
                        static_cast<int32_t>(needle_folded.size())) != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  auto g0 = std::chrono::steady_clock::now();
  std::vector<std::string> texts = Generate(count);
  double gen = std::chrono::duration<double>(std::chrono::steady_clock::now() - g0).count();
  double mib = static_cast<double>(count * kTextSize) / (1024.0 * 1024.0);
  std::printf("texts: %zu x %zu B (%.1f MiB), generated in %.2f s, best of %d rounds\n\n", count,
              kTextSize, mib, gen, rounds);

  // References: one word, case-insensitive substring, for a word that is
  // in nearly every text (the scan stops early) and for one that is in none
  // (the whole text is scanned). Ratios are taken against the latter.
  struct Ref {
    std::string name;
    size_t hits;
    double s;
  };
  std::vector<Ref> refs;
  double ascii_s = 0, icu_s = 0;
  for (const char* word : {"payment", "kafkaesque"}) {
    const std::string needle = word;
    size_t hits = 0;
    double s = Time(rounds, [&] {
      size_t h = 0;
      for (const auto& t : texts) h += AsciiContainsFold(t, needle) ? 1 : 0;
      return h;
    }, &hits);
    refs.push_back({"reference: ascii std::search '" + needle + "'", hits, s});
    ascii_s = s;
    std::u16string needle16(needle.begin(), needle.end()), buf, folded;
    s = Time(rounds, [&] {
      size_t h = 0;
      for (const auto& t : texts) h += IcuContainsFold(t, needle16, buf, folded) ? 1 : 0;
      return h;
    }, &hits);
    refs.push_back({"reference: ICU fold + find '" + needle + "'", hits, s});
    icu_s = s;
  }

  std::printf("%-50s %7s %10s %8s %9s %9s\n", "", "hits", "texts/s", "MiB/s", "vs ascii", "vs icu");
  auto row = [&](const std::string& name, size_t hits, double s) {
    std::printf("%-50s %7zu %10.0f %8.1f %9.2f %9.2f\n", name.c_str(), hits, count / s, mib / s,
                ascii_s / s, icu_s / s);
  };
  for (const Ref& r : refs) row(r.name, r.hits, r.s);

  const char* queries[] = {
      "payment",                                    // one word, substring hit
      "kafkaesque",                                 // one word, no hit: fuzzy over every word
      "ordr & paymnt",                              // typos on both sides of AND
      "paid | failed & retry | \"connection refused\"",
      "заказ & оплачен",
      "\"status accepted\"",                        // phrase, no typing tolerance
  };
  std::vector<const char*> run(std::begin(queries), std::end(queries));
  if (argc > 3) run = {argv[3]};
  for (const char* qt : run) {
    zevu::search::Query q = zevu::search::Compile(qt);
    size_t hits = 0;
    double s = Time(rounds, [&] {
      size_t h = 0;
      for (const auto& t : texts) h += q.Match(t) ? 1 : 0;
      return h;
    }, &hits);
    row(std::string("Compile(") + qt + ")", hits, s);
  }
  std::printf("\nratios: throughput / throughput of the full-scan references ('kafkaesque')\n");
  return 0;
}
