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
// Indices are size_t throughout, so texts beyond 2 GiB are walked safely.
inline UChar32 NextRune(std::string_view s, size_t* i) {
  UChar32 c;
  const size_t n = s.size();
  U8_NEXT(s.data(), *i, n, c);
  return c;
}

void DecodeRunes(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    UChar32 c = NextRune(s, &i);
    out.push_back(static_cast<char32_t>(c < 0 ? 0xFFFD : c));
  }
}

// ---- word splitting --------------------------------------------------------

// ASCII bytes: lower-case letters and digits map to themselves lower-cased,
// every other ASCII byte to ' '.
struct AsciiTable {
  char lower[128];
  constexpr AsciiTable() : lower{} {
    for (int c = 0; c < 128; ++c) {
      if (c >= '0' && c <= '9') lower[c] = static_cast<char>(c);
      else if (c >= 'a' && c <= 'z') lower[c] = static_cast<char>(c);
      else if (c >= 'A' && c <= 'Z') lower[c] = static_cast<char>(c | 0x20);
      else lower[c] = ' ';
    }
  }
};
constexpr AsciiTable kAscii;

// Two-byte code points (U+0080 to U+07FF: Latin, Greek, Cyrillic, Hebrew,
// Arabic and more), classified and lower-cased once: 0 for a separator,
// else the lower-case code point.
class TwoByteTable {
 public:
  TwoByteTable() {
    for (UChar32 c = 0x80; c < 0x800; ++c) {
      lower_[c - 0x80] = IsWordRune(c) ? u_tolower(c) : 0;
    }
  }
  UChar32 Lower(UChar32 c) const { return lower_[c - 0x80]; }

 private:
  UChar32 lower_[0x800 - 0x80];
};

const TwoByteTable kTwoByte;

// The lower-case form of a letter or digit, or -1 for a separator.
inline UChar32 WordLower(UChar32 c) {
  if (c < 0) return -1;
  if (c < 0x800) {
    UChar32 lc = kTwoByte.Lower(c);
    return lc == 0 ? -1 : lc;
  }
  return IsWordRune(c) ? u_tolower(c) : -1;
}

// Appends the lower-cased words of `text` to `joined`, one space between
// words. A word never continues from one text into the next, as if the
// texts were joined with a space.
void AppendWords(std::string& joined, std::string_view text) {
  const size_t base = joined.size();
  // Lower-casing grows a code point by at most half its length, and each
  // word adds one separator: twice the input always suffices.
  joined.resize_and_overwrite(base + 2 * text.size() + 1, [&](char* buf, size_t) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    char* out = buf + base;
    if (base != 0) *out++ = ' ';
    // `in_word`: the last byte written belongs to a word, so the next
    // separator is written once; further separators overwrite it.
    bool in_word = false;
    size_t i = 0;
    while (i < n) {
      // ASCII without branches on the byte's class.
      while (i < n && p[i] < 0x80) {
        char c = kAscii.lower[p[i++]];
        bool word = c != ' ';
        *out = c;
        out += static_cast<int>(word | in_word);
        in_word = word;
      }
      if (i >= n) break;
      UChar32 lc = WordLower(NextRune(text, &i));
      if (lc >= 0) {
        int32_t k = 0;
        U8_APPEND_UNSAFE(out, k, lc);
        out += k;
        in_word = true;
      } else if (in_word) {
        *out++ = ' ';
        in_word = false;
      }
    }
    // No separator at the end (nor a lone one for a text without words).
    if (out > buf && out[-1] == ' ') --out;
    return static_cast<size_t>(out - buf);
  });
}

// What a node is matched against: the joined words, and the distinct words
// among them (at most kMaxDistinctWords) walked on demand. Kept per thread
// and reused, so matching a text allocates nothing once the buffers have
// grown.
class MatchInput {
 public:
  std::string joined;

  void Reset() {
    joined.clear();
    extra_ready_ = false;
    extra_.clear();
  }

  // Drops buffers grown by an unusually large text.
  void Trim() {
    constexpr size_t kKeep = 1 << 20;
    if (joined.capacity() > kKeep) std::string().swap(joined);
    if (scratch_.capacity() > kKeep / 4) std::vector<char32_t>().swap(scratch_);
  }

  // Calls fn(word) for each distinct word in order of first appearance,
  // stopping at the first true (and giving true). Collection stops at the
  // first new word after kMaxDistinctWords distinct words. Among the first
  // kMaxDistinctWords words a repeated word is passed again: that only
  // repeats a comparison and saves building a set for most texts.
  template <class Fn>
  bool AnyDistinct(Fn&& fn) const {
    const char* const end = joined.data() + joined.size();
    const char* w = joined.data();
    for (size_t index = 0; w < end && index < kMaxDistinctWords; ++index) {
      const char* we = WordEnd(w, end);
      if (fn(std::string_view(w, static_cast<size_t>(we - w)))) return true;
      w = we + 1;
    }
    if (w >= end) return false;
    if (!extra_ready_) CollectExtra(w);
    for (std::string_view word : extra_) {
      if (fn(word)) return true;
    }
    return false;
  }

  // Scratch space for decoding one word.
  std::vector<char32_t>& Scratch() const { return scratch_; }

 private:
  static const char* WordEnd(const char* w, const char* end) {
    const char* sp = static_cast<const char*>(memchr(w, ' ', static_cast<size_t>(end - w)));
    return sp != nullptr ? sp : end;
  }

  // The distinct words after the first kMaxDistinctWords words (which start
  // at `rest`) that are new, up to kMaxDistinctWords distinct in all.
  void CollectExtra(const char* rest) const {
    extra_ready_ = true;
    const char* const end = joined.data() + joined.size();
    std::unordered_set<std::string_view> seen;
    seen.reserve(kMaxDistinctWords * 2);
    for (const char* w = joined.data(); w < rest;) {
      const char* we = WordEnd(w, end);
      seen.emplace(w, static_cast<size_t>(we - w));
      w = we + 1;
    }
    for (const char* w = rest; w < end && seen.size() < kMaxDistinctWords;) {
      const char* we = WordEnd(w, end);
      std::string_view word(w, static_cast<size_t>(we - w));
      if (seen.insert(word).second) extra_.push_back(word);
      w = we + 1;
    }
  }

  mutable bool extra_ready_ = false;
  mutable std::vector<std::string_view> extra_;
  mutable std::vector<char32_t> scratch_;
};

}  // namespace

// ---- nodes ---------------------------------------------------------------

class node {
 public:
  virtual ~node() = default;
  virtual bool match(const MatchInput& in) const = 0;
  virtual void describe(std::string& out) const = 0;
};

namespace {

struct token {
  std::string s;               // the term, lower case
  std::vector<char32_t> runes;  // its code points (words only)
  int maxDist = 0;              // largest accepted edit distance
  char32_t first = 0;           // first code point
  std::string first_utf8;       // its UTF-8 bytes
};

inline size_t CountRunes(std::string_view w) {
  size_t n = 0;
  for (char c : w) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

class termNode final : public node {
 public:
  termNode(token tok, bool phrase) : tok_(std::move(tok)), phrase_(phrase) {}

  bool match(const MatchInput& in) const override {
    if (tok_.s.empty()) return false;
    if (memmem(in.joined.data(), in.joined.size(), tok_.s.data(), tok_.s.size()) != nullptr) {
      return true;
    }
    if (phrase_ || tok_.maxDist == 0) return false;
    const int64_t term_len = static_cast<int64_t>(tok_.runes.size());
    const int64_t max = tok_.maxDist;
    std::vector<char32_t>& buf = in.Scratch();
    return in.AnyDistinct([&](std::string_view w) {
      // A word has at most as many code points as bytes.
      if (static_cast<int64_t>(w.size()) < term_len - max) return false;
      // Both longer than 3 code points: the first letters must agree. A word
      // with another first letter passes only when it has at most 3 code
      // points, which the length test allows only for terms up to 5.
      bool same_first = w.starts_with(tok_.first_utf8);
      if (!same_first && term_len > 3 + max) return false;
      const int64_t word_len = static_cast<int64_t>(CountRunes(w));
      if (std::abs(term_len - word_len) > max) return false;
      if (!same_first && term_len > 3 && word_len > 3) return false;
      DecodeRunes(w, buf);
      return detail::osaDistance(tok_.runes, buf, tok_.maxDist) <= tok_.maxDist;
    });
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

using NodePtr = std::shared_ptr<const node>;

class andNode final : public node {
 public:
  explicit andNode(std::vector<NodePtr> kids) : kids_(std::move(kids)) {}
  bool match(const MatchInput& in) const override {
    for (const NodePtr& k : kids_) {
      if (!k->match(in)) return false;
    }
    return true;
  }
  void describe(std::string& out) const override { Describe("AND", kids_, out); }

  static void Describe(const char* name, const std::vector<NodePtr>& kids, std::string& out) {
    out += name;
    out += '(';
    for (size_t i = 0; i < kids.size(); ++i) {
      if (i > 0) out += ' ';
      kids[i]->describe(out);
    }
    out += ')';
  }

 private:
  std::vector<NodePtr> kids_;
};

class orNode final : public node {
 public:
  explicit orNode(std::vector<NodePtr> kids) : kids_(std::move(kids)) {}
  bool match(const MatchInput& in) const override {
    for (const NodePtr& k : kids_) {
      if (k->match(in)) return true;
    }
    return false;
  }
  void describe(std::string& out) const override { andNode::Describe("OR", kids_, out); }

 private:
  std::vector<NodePtr> kids_;
};

// ---- lexer -----------------------------------------------------------------

enum class lexKind : uint8_t { kWord = 1, kPhrase = 2, kAnd = 3, kOr = 4 };

struct lexTok {
  lexKind kind;
  std::string s;
};

std::string NormalisePhrase(std::string_view raw) {
  std::string joined;
  AppendWords(joined, raw);
  return joined;
}

std::vector<lexTok> lex(std::string_view text) {
  std::vector<lexTok> toks;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    UChar32 c = NextRune(text, &i);
    if (c == '"') {
      size_t close = text.find('"', i);
      size_t end = close == std::string_view::npos ? text.size() : close;
      std::string phrase = NormalisePhrase(text.substr(i, end - i));
      if (!phrase.empty()) toks.push_back({lexKind::kPhrase, std::move(phrase)});
      i = close == std::string_view::npos ? n : close + 1;
    } else if (c == '&' || c == '|') {
      if (i < n && text[i] == static_cast<char>(c)) ++i;
      toks.push_back({c == '&' ? lexKind::kAnd : lexKind::kOr, {}});
    } else if (c >= 0 && IsWordRune(c)) {
      std::string word;
      AppendUtf8(word, u_tolower(c));
      while (i < n) {
        size_t j = i;
        UChar32 d = NextRune(text, &j);
        if (d < 0 || !IsWordRune(d)) break;
        AppendUtf8(word, u_tolower(d));
        i = j;
      }
      toks.push_back({lexKind::kWord, std::move(word)});
    }
    // Anything else (white space, punctuation, symbols) separates words.
  }
  return toks;
}

// ---- parser ----------------------------------------------------------------

token WordToken(std::string s) {
  token t;
  DecodeRunes(s, t.runes);
  size_t len = t.runes.size();
  t.maxDist = len <= 2 ? 0 : len <= 5 ? 1 : 2;
  t.first = t.runes.empty() ? 0 : t.runes.front();
  if (!t.runes.empty()) AppendUtf8(t.first_utf8, static_cast<UChar32>(t.first));
  t.s = std::move(s);
  return t;
}

class parser {
 public:
  explicit parser(std::vector<lexTok> toks) : toks_(std::move(toks)) {}

  NodePtr parseOr() {
    std::vector<NodePtr> groups;
    if (NodePtr g = parseAnd()) groups.push_back(std::move(g));
    while (pos_ < toks_.size()) {
      size_t before = pos_;
      if (toks_[pos_].kind == lexKind::kOr) ++pos_;
      if (NodePtr g = parseAnd()) groups.push_back(std::move(g));
      if (pos_ == before) ++pos_;  // never stall on a token nobody takes
    }
    return Combine<orNode>(std::move(groups));
  }

 private:
  NodePtr parseAnd() {
    std::vector<NodePtr> terms;
    if (NodePtr t = parseTerm()) terms.push_back(std::move(t));
    while (pos_ < toks_.size() && toks_[pos_].kind == lexKind::kAnd) {
      ++pos_;
      if (NodePtr t = parseTerm()) terms.push_back(std::move(t));
    }
    return Combine<andNode>(std::move(terms));
  }

  NodePtr parseTerm() {
    if (pos_ >= toks_.size()) return nullptr;
    lexTok& t = toks_[pos_];
    if (t.kind == lexKind::kWord) {
      ++pos_;
      return std::make_shared<termNode>(WordToken(std::move(t.s)), false);
    }
    if (t.kind == lexKind::kPhrase) {
      ++pos_;
      token tok;
      tok.s = std::move(t.s);
      return std::make_shared<termNode>(std::move(tok), true);
    }
    return nullptr;
  }

  template <class Combined>
  static NodePtr Combine(std::vector<NodePtr> kids) {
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

namespace {

template <class Texts>
bool MatchTexts(const node* root, const Texts& texts) {
  if (root == nullptr) return true;
  thread_local MatchInput in;
  in.Reset();
  for (std::string_view t : texts) AppendWords(in.joined, t);
  bool matched = !in.joined.empty() && root->match(in);
  in.Trim();
  return matched;
}

}  // namespace

bool Query::Match(std::string_view text) const {
  return MatchTexts(root_.get(), std::span<const std::string_view>(&text, 1));
}

bool Query::MatchAny(std::initializer_list<std::string_view> texts) const {
  return MatchTexts(root_.get(), texts);
}

bool Query::MatchAny(std::span<const std::string> texts) const {
  return MatchTexts(root_.get(), texts);
}

bool Query::MatchAny(std::span<const std::string_view> texts) const {
  return MatchTexts(root_.get(), texts);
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
  AppendWords(joined, text);
  std::vector<std::string> out;
  for (size_t pos = 0; pos < joined.size();) {
    size_t sp = joined.find(' ', pos);
    if (sp == std::string::npos) sp = joined.size();
    out.push_back(joined.substr(pos, sp - pos));
    pos = sp + 1;
  }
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
