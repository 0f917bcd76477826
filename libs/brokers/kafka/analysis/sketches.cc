/*
 * Summarises a stream in little memory: the ranks of integers by halving sorted buffers, and the
 * number of distinct byte strings by the position of the first 1 in their hashes. In the first,
 * Update appends to the lowest level, Compress moves half of a full level up, and Quantile weighs
 * what is left. In the second, Update hashes the bytes, UpdateHash may raise one packed register,
 * and Estimate turns the register counts into a number. Hash and random bits start from constants,
 * so the same input in the same order gives the same answers. Nothing here locks, so sharing a
 * sketch between threads needs a guard outside.
 */
#include "libs/brokers/kafka/analysis/sketches.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace zevu::kafka {
namespace {

// Each step can be undone (a shift-xor or an odd factor), so different inputs stay different while
// every input bit spreads over the word.
uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

// The length goes into the start value, because zero bytes at the end leave no trace in the tail:
// "a" and "a" followed by a zero byte both have the tail 0x61.
uint64_t Hash64(std::string_view bytes) {
  constexpr uint64_t kP1 = 0x87c37b91114253d5ULL, kP2 = 0x4cf5ad432745937fULL;
  uint64_t h = 0x9368e53c2f6af274ULL ^ (bytes.size() * kP1);
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t k;
    std::memcpy(&k, bytes.data() + i, 8);
    k *= kP1;
    k = std::rotl(k, 31);
    k *= kP2;
    h ^= k;
    h = std::rotl(h, 27) * 5 + 0x52dce729;
  }
  uint64_t tail = 0;
  // Up to seven bytes, the first one lowest: "abc" gives 0x636261. The cast to uint8_t keeps bytes
  // from 0x80 up from being sign-extended over the others.
  for (size_t j = 0; i + j < bytes.size(); ++j) tail |= uint64_t{static_cast<uint8_t>(bytes[i + j])} << (8 * j);
  h ^= std::rotl(tail * kP2, 33) * kP1;
  return Mix(h);
}

// ---- KLL ----

KllSketch::KllSketch(int k, int m) : k_(k), m_(m), rng_(0x2545f4914f6cdd1dULL), levels_(1) {}

// The top level holds k items and each one below two thirds of that, but at least m: 200, 134, 89
// and so on down to 8 with k = 200, m = 8. A new top level shrinks the share of all the others.
size_t KllSketch::LevelCapacity(size_t level) const {
  const size_t depth = levels_.size() - 1 - level;
  const double cap = std::ceil(static_cast<double>(k_) * std::pow(2.0 / 3.0, static_cast<double>(depth)));
  return std::max<size_t>(static_cast<size_t>(m_), static_cast<size_t>(cap));
}

void KllSketch::Update(int64_t value) {
  levels_[0].push_back(value);
  ++size_;
  ++n_;
  Compress();
}

void KllSketch::Compress() {
  for (;;) {
    if (caps_.size() != levels_.size()) {
      caps_.clear();
      capacity_ = 0;
      for (size_t h = 0; h < levels_.size(); ++h) {
        caps_.push_back(LevelCapacity(h));
        capacity_ += caps_.back();
      }
    }
    // Past this line the levels together hold at least the sum of their capacities, so one of them
    // must be full and the search below finds it.
    if (size_ < capacity_) return;
    // The lowest level at or over its capacity is halved into the next.
    for (size_t h = 0; h < levels_.size(); ++h) {
      if (levels_[h].size() < caps_[h]) continue;
      // Added before any reference into levels_ is taken, since growing the vector may move its
      // elements.
      if (h + 1 == levels_.size()) levels_.emplace_back();
      std::vector<int64_t>& level = levels_[h];
      std::vector<int64_t> kept;
      // An odd count leaves its newest item behind.
      if (level.size() % 2 == 1) {
        kept.push_back(level.back());
        level.pop_back();
      }
      std::sort(level.begin(), level.end());
      // A random bit picks the even or the odd positions, so rank errors tend to cancel out. From
      // 1, 2, 3, 4 either 1, 3 or 2, 4 moves up, each then counting twice, which keeps the total
      // weight equal to n_.
      const size_t offset = SplitMix(rng_) & 1;
      std::vector<int64_t>& up = levels_[h + 1];
      for (size_t i = offset; i < level.size(); i += 2) up.push_back(level[i]);
      size_ -= level.size() / 2;
      level = std::move(kept);
      break;
    }
  }
}

size_t KllSketch::retained() const { return size_; }

int64_t KllSketch::Quantile(double rank) const {
  if (n_ == 0) return 0;
  std::vector<std::pair<int64_t, uint64_t>> items;
  items.reserve(size_);
  for (size_t h = 0; h < levels_.size(); ++h) {
    // An item on level h stands for 2^h updates.
    for (int64_t v : levels_[h]) items.emplace_back(v, uint64_t{1} << h);
  }
  std::sort(items.begin(), items.end());
  uint64_t total = 0;
  for (const auto& it : items) total += it.second;
  rank = std::clamp(rank, 0.0, 1.0);
  const double wanted = std::ceil(rank * static_cast<double>(total));
  uint64_t cumulative = 0;
  for (const auto& [v, w] : items) {
    cumulative += w;
    if (static_cast<double>(cumulative) >= wanted) return v;
  }
  return items.back().first;
}

// ---- HyperLogLog ----

HllSketch::HllSketch() : nibbles_(kRegisters / 2, 0) {}

// A nibble holds the distance from cur_min_, and 15 means the full value is in the map. With
// cur_min_ 2, rank 9 is stored as 7, while rank 20 is stored as 15 plus a map entry.
uint8_t HllSketch::Get(size_t i) const {
  const uint8_t nib = (nibbles_[i / 2] >> ((i % 2) * 4)) & 0x0f;
  if (nib == 15) {
    auto it = exceptions_.find(static_cast<uint16_t>(i));
    if (it != exceptions_.end()) return it->second;
  }
  return static_cast<uint8_t>(cur_min_ + nib);
}

// Needs value >= cur_min_. The erase drops a map entry that is no longer needed once a higher
// cur_min_ brings the distance under 15.
void HllSketch::Put(size_t i, uint8_t value) {
  const int diff = value - cur_min_;
  uint8_t nib = 0;
  if (diff >= 15) {
    nib = 15;
    exceptions_[static_cast<uint16_t>(i)] = value;
  } else {
    nib = static_cast<uint8_t>(diff);
    exceptions_.erase(static_cast<uint16_t>(i));
  }
  uint8_t& byte = nibbles_[i / 2];
  const int shift = (i % 2) * 4;
  byte = static_cast<uint8_t>((byte & ~(0x0f << shift)) | (nib << shift));
}

void HllSketch::Update(std::string_view bytes) { UpdateHash(Hash64(bytes)); }

void HllSketch::UpdateHash(uint64_t hash) {
  const size_t index = static_cast<size_t>(hash >> (64 - kLgK));
  // The rank of the first 1 among the remaining bits, at most 64 - 12 + 1.
  const uint64_t rest = (hash << kLgK) | (uint64_t{1} << (kLgK - 1));
  const auto rank = static_cast<uint8_t>(std::countl_zero(rest) + 1);
  const uint8_t old = Get(index);
  // A register keeps its highest rank, so a repeated key changes nothing.
  if (rank <= old) return;
  Put(index, rank);
  if (old != cur_min_) return;
  if (--at_cur_min_ > 0) return;
  // Every register is above the old minimum: store them one lower.
  std::vector<uint8_t> values(kRegisters);
  // All values are read before cur_min_ moves, because the stored nibbles have meaning only
  // relative to the old one.
  for (size_t i = 0; i < kRegisters; ++i) values[i] = Get(i);
  ++cur_min_;
  at_cur_min_ = 0;
  for (size_t i = 0; i < kRegisters; ++i) {
    Put(i, values[i]);
    if (values[i] == cur_min_) ++at_cur_min_;
  }
  if (at_cur_min_ == 0) {
    // Several steps at once (it cannot happen with one update, but keep
    // the count right whatever the state).
    uint8_t low = *std::min_element(values.begin(), values.end());
    cur_min_ = low;
    for (size_t i = 0; i < kRegisters; ++i) Put(i, values[i]);
    at_cur_min_ = static_cast<size_t>(std::count(values.begin(), values.end(), low));
  }
}

double HllSketch::Estimate() const {
  // The highest rank a register can hold below the overflow bucket.
  constexpr int kMaxRank = 64 - kLgK;
  // One slot for each rank from 0, an untouched register, to kMaxRank + 1, where the hash bits ran
  // out.
  std::vector<double> c(kMaxRank + 2, 0.0);
  for (size_t i = 0; i < kRegisters; ++i) c[std::min<int>(Get(i), kMaxRank + 1)] += 1;
  const double m = static_cast<double>(kRegisters);
  auto sigma = [](double x) {
    if (x == 1.0) return std::numeric_limits<double>::infinity();
    double y = 1, z = x;
    for (;;) {
      x *= x;
      const double before = z;
      z += x * y;
      y += y;
      if (z == before) return z;
    }
  };
  auto tau = [](double x) {
    if (x == 0.0 || x == 1.0) return 0.0;
    double y = 1, z = 1 - x;
    for (;;) {
      x = std::sqrt(x);
      const double before = z;
      y *= 0.5;
      z -= (1 - x) * (1 - x) * y;
      if (z == before) return z / 3;
    }
  };
  double z = m * tau(1 - c[kMaxRank + 1] / m);
  // Halving on each step weighs the count of rank k by 2^-k. Sigma and tau add the corrections for
  // untouched and for saturated registers.
  for (int k = kMaxRank; k >= 1; --k) z = 0.5 * (z + c[k]);
  z += m * sigma(c[0] / m);
  // With every register untouched sigma(1) is infinite, which means an empty sketch.
  if (std::isinf(z)) return 0;
  return (m * m / (2 * std::log(2.0))) / z;
}

}  // namespace zevu::kafka
