#include "libs/common/search/search.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string.h>  // memmem
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// ---- ASCII texts, read where they are ------------------------------------
//
// Most records are plain ASCII. Their words are the runs of ASCII letters
// and digits, lower-cased byte by byte, so a term of ASCII letters and
// digits is looked for in the texts themselves, folding case as it goes:
// no joined copy is made. A term matches within one word, so the texts
// are searched one by one.

// The answer of the in-place matcher: kUnsure when only the full path can
// tell.
enum class Tri : uint8_t { kNo, kYes, kUnsure };

inline bool IsWordByte(unsigned char c) { return c < 0x80 && kAscii.lower[c] != ' '; }

bool IsAscii(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 64 <= n; i += 64) {
    const auto* v = reinterpret_cast<const __m128i*>(p + i);
    const __m128i acc = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                     _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
    if (_mm_movemask_epi8(acc) != 0) return false;
  }
#endif
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    if ((w & 0x8080808080808080ULL) != 0) return false;
  }
  unsigned char acc = 0;
  for (; i < n; ++i) acc |= p[i];
  return acc < 0x80;
}

// The texts of one match, all ASCII, and a bound on the words before any
// byte: a word and the separator after it take two bytes at least.
class AsciiTexts {
 public:
  void Reset() {
    texts_.clear();
    before_.clear();
    words_ = 0;
  }
  void Add(std::string_view t) {
    texts_.push_back(t);
    before_.push_back(words_);
    words_ += (t.size() + 1) / 2;
  }
  std::span<const std::string_view> texts() const { return texts_; }
  // At most how many words come before the word that starts at byte `at`
  // of text `k`.
  size_t WordsBefore(size_t k, size_t at) const { return before_[k] + at / 2; }

 private:
  std::vector<std::string_view> texts_;
  std::vector<size_t> before_;
  size_t words_ = 0;
};

// A term of ASCII letters and digits, lower case, with the bit that folds
// each of its bytes (0x20 for a letter: 'A' | 0x20 == 'a'; 0 for a digit).
struct FoldedTerm {
  std::string s;
  std::string fold;

  unsigned char at(size_t k) const { return static_cast<unsigned char>(s[k]); }
  unsigned char fold_at(size_t k) const { return static_cast<unsigned char>(fold[k]); }
  bool Same(const unsigned char* p, size_t from, size_t to) const {
    for (size_t k = from; k < to; ++k) {
      if ((p[k] | fold_at(k)) != at(k)) return false;
    }
    return true;
  }
};

// Whether the term occurs in `text`, case folded: the first and last bytes
// are compared sixteen positions at a time, the rest where both agree.
bool ContainsFolded(std::string_view text, const FoldedTerm& t) {
  const size_t m = t.s.size();
  const size_t n = text.size();
  if (m == 0 || m > n) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char f = t.at(0), ff = t.fold_at(0), l = t.at(m - 1), lf = t.fold_at(m - 1);
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i vf = _mm_set1_epi8(static_cast<char>(f)), vff = _mm_set1_epi8(static_cast<char>(ff));
  const __m128i vl = _mm_set1_epi8(static_cast<char>(l)), vlf = _mm_set1_epi8(static_cast<char>(lf));
  for (; i + m - 1 + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + m - 1));
    const __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, vff), vf), _mm_cmpeq_epi8(_mm_or_si128(b, vlf), vl));
    for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(eq)); mask != 0; mask &= mask - 1) {
      if (t.Same(p + i + static_cast<size_t>(__builtin_ctz(mask)), 1, m - 1)) return true;
    }
  }
#endif
  for (; i + m <= n; ++i) {
    if ((p[i] | ff) == f && (p[i + m - 1] | lf) == l && t.Same(p + i, 1, m - 1)) return true;
  }
  return false;
}

#if defined(__SSE2__)
// 0xFF where a byte is an ASCII letter or digit.
inline __m128i WordBytes(__m128i v) {
  const __m128i x = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(128 - 'a'))),
                                        _mm_set1_epi8(static_cast<char>(-128 + 26)));
  const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(128 - '0'))),
                                       _mm_set1_epi8(static_cast<char>(-128 + 10)));
  return _mm_or_si128(letter, digit);
}
#endif

// Calls fn(start) for each byte of `text` that begins a word and, when
// `first_only`, folded with `fold` equals `first`; stops at the first true
// and gives true.
template <class Fn>
bool AnyWordStart(std::string_view text, bool first_only, unsigned char first, unsigned char fold, Fn&& fn) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  auto starts_here = [&](size_t i) {
    if (!IsWordByte(p[i]) || (i > 0 && IsWordByte(p[i - 1]))) return false;
    return !first_only || (p[i] | fold) == first;
  };
  if (n == 0) return false;
  if (starts_here(0) && fn(size_t{0})) return true;
  size_t i = 1;
#if defined(__SSE2__)
  const __m128i vf = _mm_set1_epi8(static_cast<char>(first)), vfold = _mm_set1_epi8(static_cast<char>(fold));
  for (; i + 16 <= n; i += 16) {
    const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
    const __m128i head = first_only ? _mm_cmpeq_epi8(_mm_or_si128(cur, vfold), vf) : WordBytes(cur);
    const __m128i at = _mm_andnot_si128(WordBytes(prev), head);
    for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(at)); mask != 0; mask &= mask - 1) {
      if (fn(i + static_cast<size_t>(__builtin_ctz(mask)))) return true;
    }
  }
#endif
  for (; i < n; ++i) {
    if (starts_here(i) && fn(i)) return true;
  }
  return false;
}

}  // namespace

// ---- nodes ---------------------------------------------------------------

class node {
 public:
  virtual ~node() = default;
  virtual bool match(const MatchInput& in) const = 0;
  // Whether the node matches texts that are all ASCII, read where they
  // are. Only for a tree whose terms are all ASCII words (ascii()).
  virtual Tri MatchAscii(const AsciiTexts& in) const = 0;
  virtual bool ascii() const = 0;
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
  termNode(token tok, bool phrase) : tok_(std::move(tok)), phrase_(phrase) {
    // A phrase of one word is that word, matched without typing errors; a
    // phrase of more words may span texts, so it takes the full path.
    ascii_ = !tok_.s.empty() && std::all_of(tok_.s.begin(), tok_.s.end(), [](char c) {
      return IsWordByte(static_cast<unsigned char>(c));
    });
    if (ascii_) {
      folded_.s = tok_.s;
      for (char c : tok_.s) folded_.fold.push_back(c >= 'a' && c <= 'z' ? 0x20 : 0);
    }
  }

  bool ascii() const override { return ascii_; }

  Tri MatchAscii(const AsciiTexts& in) const override {
    const std::span<const std::string_view> texts = in.texts();
    for (std::string_view t : texts) {
      if (ContainsFolded(t, folded_)) return Tri::kYes;
    }
    if (phrase_ || tok_.maxDist == 0) return Tri::kNo;
    const size_t term_len = tok_.s.size();
    const size_t max = static_cast<size_t>(tok_.maxDist);
    // Words longer than 3 with another first letter never match: when
    // every word in the length window is, only words of the term's first
    // letter are looked at.
    const bool first_only = term_len > 3 + max;
    thread_local std::vector<char32_t> word;
    Tri out = Tri::kNo;
    for (size_t k = 0; k < texts.size() && out == Tri::kNo; ++k) {
      const std::string_view text = texts[k];
      const auto* p = reinterpret_cast<const unsigned char*>(text.data());
      AnyWordStart(text, first_only, folded_.at(0), folded_.fold_at(0), [&](size_t at) {
        size_t end = at;
        const size_t stop = std::min(text.size(), at + term_len + max + 1);
        while (end < stop && IsWordByte(p[end])) ++end;
        const size_t len = end - at;
        if (len + max < term_len || len > term_len + max) return false;
        const bool same_first = kAscii.lower[p[at]] == tok_.s[0];
        if (!same_first && term_len > 3 && len > 3) return false;
        word.resize(len);
        for (size_t i = 0; i < len; ++i) word[i] = static_cast<unsigned char>(kAscii.lower[p[at + i]]);
        if (detail::osaDistance(tok_.runes, word, tok_.maxDist) > tok_.maxDist) {
          return false;
        }
        // Only the first kMaxDistinctWords distinct words are compared
        // fuzzily: a word among the first that many words certainly is.
        out = in.WordsBefore(k, at) < kMaxDistinctWords ? Tri::kYes : Tri::kUnsure;
        return true;
      });
    }
    return out;
  }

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
  bool ascii_ = false;
  FoldedTerm folded_;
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
  Tri MatchAscii(const AsciiTexts& in) const override {
    Tri out = Tri::kYes;
    for (const NodePtr& k : kids_) {
      const Tri r = k->MatchAscii(in);
      if (r == Tri::kNo) return Tri::kNo;
      if (r == Tri::kUnsure) out = Tri::kUnsure;
    }
    return out;
  }
  bool ascii() const override { return AllAscii(kids_); }
  void describe(std::string& out) const override { Describe("AND", kids_, out); }

  static bool AllAscii(const std::vector<NodePtr>& kids) {
    return std::all_of(kids.begin(), kids.end(), [](const NodePtr& k) { return k->ascii(); });
  }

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
  Tri MatchAscii(const AsciiTexts& in) const override {
    Tri out = Tri::kNo;
    for (const NodePtr& k : kids_) {
      const Tri r = k->MatchAscii(in);
      if (r == Tri::kYes) return Tri::kYes;
      if (r == Tri::kUnsure) out = Tri::kUnsure;
    }
    return out;
  }
  bool ascii() const override { return andNode::AllAscii(kids_); }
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
  q.ascii_ = q.root_ != nullptr && q.root_->ascii();
  return q;
}

namespace {

template <class Texts>
bool MatchTexts(const node* root, bool ascii, const Texts& texts) {
  if (root == nullptr) return true;
  if (ascii) {
    thread_local AsciiTexts plain;
    plain.Reset();
    bool all = true;
    for (std::string_view t : texts) {
      if (!IsAscii(t)) {
        all = false;
        break;
      }
      plain.Add(t);
    }
    if (all) {
      const Tri r = root->MatchAscii(plain);
      if (r != Tri::kUnsure) return r == Tri::kYes;
    }
  }
  thread_local MatchInput in;
  in.Reset();
  for (std::string_view t : texts) AppendWords(in.joined, t);
  bool matched = !in.joined.empty() && root->match(in);
  in.Trim();
  return matched;
}

}  // namespace

bool Query::Match(std::string_view text) const {
  return MatchTexts(root_.get(), ascii_, std::span<const std::string_view>(&text, 1));
}

bool Query::MatchAny(std::initializer_list<std::string_view> texts) const {
  return MatchTexts(root_.get(), ascii_, texts);
}

bool Query::MatchAny(std::span<const std::string> texts) const {
  return MatchTexts(root_.get(), ascii_, texts);
}

bool Query::MatchAny(std::span<const std::string_view> texts) const {
  return MatchTexts(root_.get(), ascii_, texts);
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
