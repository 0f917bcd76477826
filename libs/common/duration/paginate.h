// Cutting one page out of a list.
//
//   auto page = duration::Paginate(std::span(rows), req.page, req.size);
//   answer.items = {page.items.begin(), page.items.end()};
//   answer.pages = page.pages;
//
// Pages are numbered from 1; the default page size is 10.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

namespace zevu::duration {

inline constexpr int64_t kDefaultPageSize = 10;

template <class T>
struct Page {
  // The page's elements, sharing the caller's storage. Empty (never absent)
  // for a page beyond the end, so that it is written as [].
  std::span<T> items;
  // The number of pages, at least 1 (an empty list has one page).
  int64_t pages = 1;
};

// Where one page lies in a list of `count` elements: [first, end), both at
// `count` for a page beyond the end, and the number of pages (0 for an
// empty list). For lists whose elements are made only once they are on the
// page.
struct PageRange {
  size_t first = 0;
  size_t end = 0;
  int64_t pages = 0;
};

// The number of pages of `size` (at least 1) elements that hold `count`
// (at least 0) elements: 0 for none. Never overflows, whatever the size.
inline int64_t PageCount(int64_t count, int64_t size) { return count / size + (count % size != 0 ? 1 : 0); }

// Where page `page` (at least 1) of `size` (at least 1) elements lies in
// `count` elements. A page whose first element lies beyond the 64-bit range
// is beyond the end: the arithmetic never overflows.
inline PageRange WindowOf(size_t count, int64_t page, int64_t size) {
  const int64_t n = static_cast<int64_t>(count);
  PageRange out;
  out.pages = PageCount(n, size);
  int64_t first = 0;
  if (__builtin_mul_overflow(size, page - 1, &first) || first >= n) {
    out.first = out.end = count;
    return out;
  }
  // first < n, so first + size cannot pass the 64-bit range unless size does.
  int64_t end = 0;
  if (__builtin_add_overflow(first, size, &end) || end > n) end = n;
  out.first = static_cast<size_t>(first);
  out.end = static_cast<size_t>(end);
  return out;
}

// The page `page` (1 when none or below 1) of `size` elements
// (`default_size` when none or below 1), as WindowOf places it.
inline PageRange RangeOfPage(size_t count, std::optional<int64_t> page, std::optional<int64_t> size,
                             int64_t default_size = kDefaultPageSize) {
  const int64_t p = page.has_value() && *page >= 1 ? *page : 1;
  const int64_t s = size.has_value() && *size >= 1 ? *size : default_size;
  return WindowOf(count, p, s);
}

// The same page as a view of `items`; an empty list has one (empty) page.
template <class T>
Page<T> Paginate(std::span<T> items, std::optional<int64_t> page, std::optional<int64_t> size) {
  const PageRange r = RangeOfPage(items.size(), page, size);
  return {.items = items.subspan(r.first, r.end - r.first), .pages = r.pages < 1 ? 1 : r.pages};
}

template <class T>
Page<const T> Paginate(const std::vector<T>& items, std::optional<int64_t> page, std::optional<int64_t> size) {
  return Paginate(std::span<const T>(items), page, size);
}

template <class T>
Page<T> Paginate(std::vector<T>& items, std::optional<int64_t> page, std::optional<int64_t> size) {
  return Paginate(std::span<T>(items), page, size);
}

// The elements of `r` moved out of `items` (a range from RangeOfPage or
// WindowOf over `items.size()` elements).
template <class T>
std::vector<T> TakeRange(std::vector<T>&& items, const PageRange& r) {
  return std::vector<T>(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(r.first)),
                        std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(r.end)));
}

// A page of a temporary list would outlive its storage.
template <class T>
Page<const T> Paginate(std::vector<T>&& items, std::optional<int64_t> page, std::optional<int64_t> size) = delete;

}  // namespace zevu::duration
