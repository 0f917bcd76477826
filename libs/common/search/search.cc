#include "libs/common/search/search.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string.h>  // memmem
#include <unordered_set>

namespace zevu::search {
namespace {

// ---- code points ---------------------------------------------------------

inline bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}
inline char AsciiLower(unsigned char c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
}

// Letters (general category L) and decimal digits (Nd).
inline bool IsWordRune(UChar32 c) { return u_isalpha(c) || u_isdigit(c); }

void AppendUtf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t n = 0;
  U8_APPEND_UNSAFE(buf, n, c);
  out.append(buf, static_cast<size_t>(n));
}

// Decodes the code point at s[*i] (advancing *i). Ill-formed sequences give
// a negative value, which is never a letter or digit.
inline UChar32 NextRune(std::string_view s, int32_t* i) {
  UChar32 c;
  U8_NEXT(s.data(), *i, static_cast<int32_t>(s.size()), c);
  return c;
}

void DecodeRunes(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  for (int32_t i = 0; i < static_cast<int32_t>(s.size());) {
    UChar32 c = NextRune(s, &i);
    out.push_back(static_cast<char32_t>(c < 0 ? 0xFFFD : c));
  }
}

// ---- word splitting --------------------------------------------------------

// One word of the joined text.
struct wordRef {
  uint32_t off;    // byte offset in the joined text
  uint32_t len;    // bytes
  uint32_t runes;  // code points
  char32_t first;  // first code point
};

// Splits `text` into lower-cased words, appending them to `joined` (one
// space between words) and to `words`. A word never continues across calls.
class wordSplitter {
 public:
  wordSplitter(std::string& joined, std::vector<wordRef>& words) : joined_(joined), words_(words) {}

  void Feed(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const int32_t n = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < n;) {
      unsigned char b = p[i];
      if (b < 0x80) {
        ++i;
        if (IsAsciiAlnum(b)) {
          char lc = AsciiLower(b);
          Begin(static_cast<char32_t>(static_cast<unsigned char>(lc)));
          joined_.push_back(lc);
          ++cur_.runes;
        } else {
          End();
        }
        continue;
      }
      UChar32 c = NextRune(text, &i);
      if (c >= 0 && IsWordRune(c)) {
        UChar32 lc = u_tolower(c);
        Begin(static_cast<char32_t>(lc));
        AppendUtf8(joined_, lc);
        ++cur_.runes;
      } else {
        End();
      }
    }
    End();
  }

 private:
  void Begin(char32_t first) {
    if (in_word_) return;
    in_word_ = true;
    if (!words_.empty()) joined_.push_back(' ');
    cur_ = wordRef{static_cast<uint32_t>(joined_.size()), 0, 0, first};
  }
  void End() {
    if (!in_word_) return;
    in_word_ = false;
    cur_.len = static_cast<uint32_t>(joined_.size()) - cur_.off;
    words_.push_back(cur_);
  }

  std::string& joined_;
  std::vector<wordRef>& words_;
  wordRef cur_{};
  bool in_word_ = false;
};

// What a node is matched against: the joined words and, computed on first
// use, the distinct words (at most kMaxDistinctWords).
class matchInput {
 public:
  std::string joined;
  std::vector<wordRef> words;

  std::string_view Text(const wordRef& w) const {
    return std::string_view(joined).substr(w.off, w.len);
  }

  std::span<const wordRef> Distinct() const {
    if (!distinct_ready_) {
      distinct_ready_ = true;
      if (words.size() > kMaxDistinctWords) {
        std::unordered_set<std::string_view> seen;
        seen.reserve(kMaxDistinctWords * 2);
        for (const wordRef& w : words) {
          if (seen.insert(Text(w)).second) {
            distinct_.push_back(w);
            if (distinct_.size() == kMaxDistinctWords) break;
          }
        }
        distinct_view_ = distinct_;
      } else {
        // With no more words than the limit every distinct word is present;
        // repeats only repeat a comparison, so the list itself will do.
        distinct_view_ = words;
      }
    }
    return distinct_view_;
  }

  // Scratch space for decoding one word.
  std::vector<char32_t>& Scratch() const { return scratch_; }

 private:
  mutable bool distinct_ready_ = false;
  mutable std::vector<wordRef> distinct_;
  mutable std::span<const wordRef> distinct_view_;
  mutable std::vector<char32_t> scratch_;
};

}  // namespace

// ---- nodes ---------------------------------------------------------------

class node {
 public:
  virtual ~node() = default;
  virtual bool match(const matchInput& in) const = 0;
  virtual void describe(std::string& out) const = 0;
};

namespace {

struct token {
  std::string s;               // the term, lower case
  std::vector<char32_t> runes;  // its code points (words only)
  int maxDist = 0;              // largest accepted edit distance
  char32_t first = 0;           // first code point
};

class termNode final : public node {
 public:
  termNode(token tok, bool phrase) : tok_(std::move(tok)), phrase_(phrase) {}

  bool match(const matchInput& in) const override {
    if (tok_.s.empty()) return false;
    if (memmem(in.joined.data(), in.joined.size(), tok_.s.data(), tok_.s.size()) != nullptr) {
      return true;
    }
    if (phrase_ || tok_.maxDist == 0) return false;
    const int64_t term_len = static_cast<int64_t>(tok_.runes.size());
    std::vector<char32_t>& buf = in.Scratch();
    for (const wordRef& w : in.Distinct()) {
      const int64_t word_len = w.runes;
      if (std::abs(term_len - word_len) > tok_.maxDist) continue;
      if (term_len > 3 && word_len > 3 && w.first != tok_.first) continue;
      DecodeRunes(in.Text(w), buf);
      if (detail::osaDistance(tok_.runes, buf, tok_.maxDist) <= tok_.maxDist) return true;
    }
    return false;
  }

  void describe(std::string& out) const override {
    if (phrase_) {
      out += "p:\"" + tok_.s + "\"";
    } else {
      out += "w:" + tok_.s + "~" + std::to_string(tok_.maxDist);
    }
  }

 private:
  token tok_;
  bool phrase_;
};

using nodePtr = std::shared_ptr<const node>;

class andNode final : public node {
 public:
  explicit andNode(std::vector<nodePtr> kids) : kids_(std::move(kids)) {}
  bool match(const matchInput& in) const override {
    for (const nodePtr& k : kids_) {
      if (!k->match(in)) return false;
    }
    return true;
  }
  void describe(std::string& out) const override { Describe("AND", kids_, out); }

  static void Describe(const char* name, const std::vector<nodePtr>& kids, std::string& out) {
    out += name;
    out += '(';
    for (size_t i = 0; i < kids.size(); ++i) {
      if (i > 0) out += ' ';
      kids[i]->describe(out);
    }
    out += ')';
  }

 private:
  std::vector<nodePtr> kids_;
};

class orNode final : public node {
 public:
  explicit orNode(std::vector<nodePtr> kids) : kids_(std::move(kids)) {}
  bool match(const matchInput& in) const override {
    for (const nodePtr& k : kids_) {
      if (k->match(in)) return true;
    }
    return false;
  }
  void describe(std::string& out) const override { andNode::Describe("OR", kids_, out); }

 private:
  std::vector<nodePtr> kids_;
};

// ---- lexer -----------------------------------------------------------------

enum class lexKind : uint8_t { word = 1, phrase = 2, andOp = 3, orOp = 4 };

struct lexTok {
  lexKind kind;
  std::string s;
};

std::string normalisePhrase(std::string_view raw) {
  std::string joined;
  std::vector<wordRef> words;
  wordSplitter(joined, words).Feed(raw);
  return joined;
}

std::vector<lexTok> lex(std::string_view text) {
  std::vector<lexTok> toks;
  const int32_t n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c = NextRune(text, &i);
    if (c == '"') {
      size_t close = text.find('"', static_cast<size_t>(i));
      size_t end = close == std::string_view::npos ? text.size() : close;
      std::string phrase = normalisePhrase(text.substr(static_cast<size_t>(i), end - static_cast<size_t>(i)));
      if (!phrase.empty()) toks.push_back({lexKind::phrase, std::move(phrase)});
      i = close == std::string_view::npos ? n : static_cast<int32_t>(close) + 1;
    } else if (c == '&' || c == '|') {
      if (i < n && text[static_cast<size_t>(i)] == static_cast<char>(c)) ++i;
      toks.push_back({c == '&' ? lexKind::andOp : lexKind::orOp, {}});
    } else if (c >= 0 && IsWordRune(c)) {
      std::string word;
      AppendUtf8(word, u_tolower(c));
      while (i < n) {
        int32_t j = i;
        UChar32 d = NextRune(text, &j);
        if (d < 0 || !IsWordRune(d)) break;
        AppendUtf8(word, u_tolower(d));
        i = j;
      }
      toks.push_back({lexKind::word, std::move(word)});
    }
    // Anything else (white space, punctuation, symbols) separates words.
  }
  return toks;
}

// ---- parser ----------------------------------------------------------------

token wordToken(std::string s) {
  token t;
  DecodeRunes(s, t.runes);
  size_t len = t.runes.size();
  t.maxDist = len <= 2 ? 0 : len <= 5 ? 1 : 2;
  t.first = t.runes.empty() ? 0 : t.runes.front();
  t.s = std::move(s);
  return t;
}

class parser {
 public:
  explicit parser(std::vector<lexTok> toks) : toks_(std::move(toks)) {}

  nodePtr parseOr() {
    std::vector<nodePtr> groups;
    if (nodePtr g = parseAnd()) groups.push_back(std::move(g));
    while (pos_ < toks_.size()) {
      size_t before = pos_;
      if (toks_[pos_].kind == lexKind::orOp) ++pos_;
      if (nodePtr g = parseAnd()) groups.push_back(std::move(g));
      if (pos_ == before) ++pos_;  // never stall on a token nobody takes
    }
    return combine<orNode>(std::move(groups));
  }

 private:
  nodePtr parseAnd() {
    std::vector<nodePtr> terms;
    if (nodePtr t = parseTerm()) terms.push_back(std::move(t));
    while (pos_ < toks_.size() && toks_[pos_].kind == lexKind::andOp) {
      ++pos_;
      if (nodePtr t = parseTerm()) terms.push_back(std::move(t));
    }
    return combine<andNode>(std::move(terms));
  }

  nodePtr parseTerm() {
    if (pos_ >= toks_.size()) return nullptr;
    lexTok& t = toks_[pos_];
    if (t.kind == lexKind::word) {
      ++pos_;
      return std::make_shared<termNode>(wordToken(std::move(t.s)), false);
    }
    if (t.kind == lexKind::phrase) {
      ++pos_;
      token tok;
      tok.s = std::move(t.s);
      return std::make_shared<termNode>(std::move(tok), true);
    }
    return nullptr;
  }

  template <class Combined>
  static nodePtr combine(std::vector<nodePtr> kids) {
    if (kids.empty()) return nullptr;
    if (kids.size() == 1) return std::move(kids.front());
    return std::make_shared<Combined>(std::move(kids));
  }

  std::vector<lexTok> toks_;
  size_t pos_ = 0;
};

}  // namespace

// ---- public ----------------------------------------------------------------

Query Compile(std::string_view text) {
  Query q;
  q.root_ = parser(lex(text)).parseOr();
  return q;
}

bool Query::Match(std::string_view text) const {
  return MatchAny(std::span<const std::string_view>(&text, 1));
}

bool Query::MatchAny(std::initializer_list<std::string_view> texts) const {
  return MatchAny(std::span<const std::string_view>(texts.begin(), texts.size()));
}

bool Query::MatchAny(std::span<const std::string> texts) const {
  if (root_ == nullptr) return true;
  std::vector<std::string_view> views(texts.begin(), texts.end());
  return MatchAny(std::span<const std::string_view>(views));
}

bool Query::MatchAny(std::span<const std::string_view> texts) const {
  if (root_ == nullptr) return true;
  matchInput in;
  size_t total = 0;
  for (std::string_view t : texts) total += t.size() + 1;
  in.joined.reserve(total);
  wordSplitter split(in.joined, in.words);
  for (std::string_view t : texts) split.Feed(t);
  if (in.words.empty()) return false;
  return root_->match(in);
}

std::string Query::Describe() const {
  if (root_ == nullptr) return "<empty>";
  std::string out;
  root_->describe(out);
  return out;
}

namespace detail {

std::vector<std::string> splitWords(std::string_view text) {
  std::string joined;
  std::vector<wordRef> words;
  wordSplitter(joined, words).Feed(text);
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const wordRef& w : words) out.emplace_back(joined.substr(w.off, w.len));
  return out;
}

int osaDistance(std::span<const char32_t> a, std::span<const char32_t> b, int max) {
  const int la = static_cast<int>(a.size());
  const int lb = static_cast<int>(b.size());
  if (la == 0) return lb > max ? max + 1 : lb;
  if (lb == 0) return la > max ? max + 1 : la;
  if (std::abs(la - lb) > max) return max + 1;

  // Three rows: two back, previous, current. Short words stay on the stack.
  constexpr int kInline = 32;
  std::array<int, 3 * kInline> small;
  std::vector<int> big;
  int* base = small.data();
  const int width = lb + 1;
  if (width > kInline) {
    big.resize(3 * static_cast<size_t>(width));
    base = big.data();
  }
  int* prev2 = base;
  int* prev = base + width;
  int* cur = base + 2 * width;
  for (int j = 0; j <= lb; ++j) prev[j] = j;

  for (int i = 1; i <= la; ++i) {
    cur[0] = i;
    int row_min = i;
    for (int j = 1; j <= lb; ++j) {
      int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      int v = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        v = std::min(v, prev2[j - 2] + 1);
      }
      cur[j] = v;
      row_min = std::min(row_min, v);
    }
    if (row_min > max) return max + 1;
    int* old = prev2;
    prev2 = prev;
    prev = cur;
    cur = old;
  }
  return prev[lb];
}

}  // namespace detail
}  // namespace zevu::search
