/*
 * Pins the paging arithmetic with tables of literal results: clamped pages, default sizes, lists
 * without items and products that would overflow 64 bits. Each table row runs in a loop that
 * labels its checks with the row's inputs, so a failure names its case. The remaining tests cover
 * ownership: Paginate gives a view into the caller's vector, while TakeRange moves the elements
 * out into a new one. A static_assert at the end checks at compile time that a temporary cannot be
 * paged.
 */
#include "libs/common/duration/paginate.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <string>

namespace zevu::duration {
namespace {

// Each value equals its 1-based position, so the tables can state a page by its first and last
// value.
std::vector<int> Items(int n) {
  std::vector<int> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), 1);
  return v;
}

TEST(Paginate, Table) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // The last row sits on the edge of the range: with size 10, page kMax / 10 + 1 starts at an
  // offset that still fits in int64_t, but page times size does not.
  struct Case {
    int n;
    std::optional<int64_t> page, size;
    int first, last;  // 1-based item values, 0/0 for an empty page
    int64_t pages;
  } cases[] = {
      {25, std::nullopt, std::nullopt, 1, 10, 3},
      {25, 3, std::nullopt, 21, 25, 3},
      {25, 4, std::nullopt, 0, 0, 3},
      {25, 0, std::nullopt, 1, 10, 3},
      {25, -2, -5, 1, 10, 3},
      {25, 2, 0, 11, 20, 3},
      {0, std::nullopt, std::nullopt, 0, 0, 1},
      {0, 3, 5, 0, 0, 1},
      {20, 2, 10, 11, 20, 2},
      {21, 3, 10, 21, 21, 3},
      {7, 1, 100, 1, 7, 1},
      {7, 7, 1, 7, 7, 7},
      // Products beyond the 64-bit range are pages beyond the end.
      {25, kMax, std::nullopt, 0, 0, 3},
      {25, kMax, kMax, 0, 0, 1},
      {25, 1, kMax, 1, 25, 1},
      {25, 2, kMax, 0, 0, 1},
      {25, kMin, kMin, 1, 10, 3},
      {25, kMax / 10 + 1, 10, 0, 0, 3},
  };
  for (const Case& c : cases) {
    std::vector<int> items = Items(c.n);
    Page<const int> p = Paginate(static_cast<const std::vector<int>&>(items), c.page, c.size);
    std::string label = std::to_string(c.n) + " items, page " +
                        (c.page ? std::to_string(*c.page) : "none") + ", size " +
                        (c.size ? std::to_string(*c.size) : "none");
    EXPECT_EQ(p.pages, c.pages) << label;
    // A 0 in `first` marks an expected empty page, which has no front() or back() to read.
    if (c.first == 0) {
      EXPECT_TRUE(p.items.empty()) << label;
    } else {
      ASSERT_EQ(p.items.size(), static_cast<size_t>(c.last - c.first + 1)) << label;
      EXPECT_EQ(p.items.front(), c.first) << label;
      EXPECT_EQ(p.items.back(), c.last) << label;
    }
  }
}

// Windows of lists whose page size has no default here, at the limits of
// the numbers: never past the list, never a negative count.
TEST(WindowOf, Table) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // 4611686018427387905 is 2^62 + 1, so with size 2 the offset (page - 1) * 2 is 2^63, one more
  // than int64_t holds. Pages past the end come back as first == end == n. An empty list has 0
  // pages here, whereas Paginate reports 1.
  struct Case {
    size_t n;
    int64_t page, size;
    size_t first, end;
    int64_t pages;
  } cases[] = {
      {5, 1, 2, 0, 2, 3},
      {5, 3, 2, 4, 5, 3},
      {5, 4, 2, 5, 5, 3},
      {5, 1, kMax, 0, 5, 1},
      {5, 2, kMax, 5, 5, 1},
      {5, kMax, 2, 5, 5, 3},
      {5, kMax, kMax, 5, 5, 1},
      {5, 4611686018427387905, 2, 5, 5, 3},
      {5, 2, 4611686018427387905, 5, 5, 1},
      {0, 1, kMax, 0, 0, 0},
      {3, 1, 1, 0, 1, 3},
  };
  for (const Case& c : cases) {
    const PageRange r = WindowOf(c.n, c.page, c.size);
    const std::string label = std::to_string(c.n) + " items, page " + std::to_string(c.page) + ", size " +
                              std::to_string(c.size);
    EXPECT_EQ(r.first, c.first) << label;
    EXPECT_EQ(r.end, c.end) << label;
    EXPECT_EQ(r.pages, c.pages) << label;
  }
  // Rounding up by adding size - 1 to the count first would overflow for these values.
  EXPECT_EQ(PageCount(kMax, kMax), 1);
  EXPECT_EQ(PageCount(kMax, 1), kMax);
  EXPECT_EQ(PageCount(0, 1), 0);
}

TEST(RangeOfPage, TakesTheCallersDefaultSize) {
  // Page 2 of 25 covers offsets 25 to 50. A size of 0 falls back to the default like an absent
  // one, and a given 5 overrides it.
  EXPECT_EQ(RangeOfPage(100, 2, std::nullopt, 25).first, 25u);
  EXPECT_EQ(RangeOfPage(100, 2, 0, 25).end, 50u);
  EXPECT_EQ(RangeOfPage(100, 2, 5, 25).first, 5u);
}

TEST(TakeRange, MovesThePageOut) {
  std::vector<std::string> items = {"a", "b", "c", "d"};
  // Page 2 of size 3 over four items is the range from 3 to 4, so just "d" is left.
  std::vector<std::string> page = TakeRange(std::move(items), WindowOf(4, 2, 3));
  EXPECT_EQ(page, std::vector<std::string>{"d"});
  EXPECT_TRUE(TakeRange(std::vector<std::string>{"a"}, WindowOf(1, 9, 9)).empty());
}

TEST(Paginate, SharesTheCallersStorage) {
  std::vector<int> items = Items(25);
  Page<int> p = Paginate(items, 2, 10);
  ASSERT_EQ(p.items.size(), 10u);
  EXPECT_EQ(p.items.data(), items.data() + 10);
  p.items[0] = -1;
  EXPECT_EQ(items[10], -1);
}

// Page numbers and sizes of the interface's narrower integer types convert.
TEST(Paginate, TakesNarrowerOptionals) {
  std::vector<std::string> items(12, "x");
  std::optional<int32_t> page = 2;
  // Left empty, so the default size of 10 applies and page 2 of 12 items holds two.
  std::optional<int32_t> size;
  Page<const std::string> p = Paginate(static_cast<const std::vector<std::string>&>(items), page, size);
  EXPECT_EQ(p.items.size(), 2u);
  EXPECT_EQ(p.pages, 2);
}

// A page points into the vector it was made from, so one made from a temporary would dangle.
template <class V>
concept PageableTemporary = requires(V v) { Paginate(std::move(v), 1, 1); };
static_assert(!PageableTemporary<std::vector<int>>);

}  // namespace
}  // namespace zevu::duration
