#include "libs/core/params/parameters.h"

namespace zevu::core::params {
namespace {

// The first occurrence of `close` at or after a position, remembered:
// positions only grow during a pass, so each search starts where the last
// one ended and the whole pass stays linear.
class NextClose {
 public:
  NextClose(std::string_view text, std::string_view close) : text_(text), close_(close) {}
  size_t From(size_t pos) {
    if (!searched_ || (found_ != std::string_view::npos && found_ < pos)) {
      found_ = text_.find(close_, pos);
      searched_ = true;
    }
    return found_;
  }

 private:
  std::string_view text_;
  std::string_view close_;
  size_t found_ = std::string_view::npos;
  bool searched_ = false;
};

}  // namespace

std::string ReplacePlaceholders(std::string_view text, const Values& values) {
  if (values.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  NextClose braces(text, "}}");
  NextClose brace(text, "}");
  size_t i = 0;
  while (i < text.size()) {
    if (i + 1 < text.size() && text[i + 1] == '{' && (text[i] == '{' || text[i] == '$')) {
      const bool double_form = text[i] == '{';
      size_t close = double_form ? braces.From(i + 2) : brace.From(i + 2);
      if (close != std::string_view::npos) {
        auto it = values.find(std::string(text.substr(i + 2, close - i - 2)));
        if (it != values.end()) {
          out += it->second;
          i = close + (double_form ? 2 : 1);
          continue;
        }
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

}  // namespace zevu::core::params
