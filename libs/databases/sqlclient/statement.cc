// What a statement is, from its bare words.
#include <cctype>
#include <string>
#include <vector>

#include "libs/databases/sqlclient/sqlclient.h"

namespace zevu::sqlclient {
namespace {

// Bytes with the high bit set count as letters, so a UTF-8 name stays one word without being
// decoded.
bool WordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80) != 0; }
// A '$' may continue a word but not start one: a$b is one word, and its '$' is not taken for the
// start of a dollar quote.
bool WordChar(char c) { return WordStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$'; }

// The end of a literal or quoted name opened at `i` by `quote`; a doubled
// quote stands for itself, and with `backslash` a backslash escapes the next
// byte. An unclosed one runs to the end.
size_t SkipQuoted(std::string_view s, size_t i, char quote, bool backslash) {
  // For 'it''s' opened at 0, the quote at 3 is followed by another at 4, so both are passed over;
  // the one at 6 has no twin and the result is 7.
  for (size_t j = i + 1; j < s.size(); ++j) {
    if (backslash && s[j] == '\\') {
      ++j;
    } else if (s[j] == quote) {
      if (j + 1 < s.size() && s[j + 1] == quote) {
        ++j;
      } else {
        return j + 1;
      }
    }
  }
  return s.size();
}

// A dollar-quoted string ($$…$$, $tag$…$tag$) opened at `i`, or npos when
// the '$' opens none (a parameter such as $1).
size_t SkipDollarQuoted(std::string_view s, size_t i) {
  size_t j = i + 1;
  if (j < s.size() && s[j] != '$') {
    // A tag cannot begin with a digit, which is what tells the parameter $1 from an opening quote.
    if (!WordStart(s[j])) return std::string_view::npos;
    while (j < s.size() && WordChar(s[j]) && s[j] != '$') ++j;
    if (j >= s.size() || s[j] != '$') return std::string_view::npos;
  }
  if (j >= s.size()) return std::string_view::npos;
  // The tag includes both dollar signs. In $a$x$a$ it is "$a$", the search from 3 finds its twin
  // at 4, and the result is 7. An unclosed string runs to the end.
  std::string_view tag = s.substr(i, j - i + 1);
  size_t close = s.find(tag, j + 1);
  return close == std::string_view::npos ? s.size() : close + tag.size();
}

// The end of a block comment opened at `i`; block comments nest.
size_t SkipBlockComment(std::string_view s, size_t i) {
  int depth = 0;
  while (i < s.size()) {
    if (s.compare(i, 2, "/*") == 0) {
      ++depth;
      i += 2;
    } else if (s.compare(i, 2, "*/") == 0) {
      i += 2;
      if (--depth == 0) return i;
    } else {
      ++i;
    }
  }
  return s.size();
}

// The bare words of `s`, upper-cased, in order: everything outside
// literals, quoted names and comments that is a word.
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '-' && s.compare(i, 2, "--") == 0) {
      size_t e = s.find('\n', i);
      i = e == std::string_view::npos ? s.size() : e + 1;
    } else if (c == '/' && s.compare(i, 2, "/*") == 0) {
      i = SkipBlockComment(s, i);
    } else if (c == '\'' || c == '"' || c == '`') {
      i = SkipQuoted(s, i, c, false);
    } else if (c == '[') {
      size_t e = s.find(']', i + 1);
      i = e == std::string_view::npos ? s.size() : e + 1;
    } else if (c == '$') {
      size_t e = SkipDollarQuoted(s, i);
      // Only the '$' is passed over here; the digits of $1 are then skipped as a number.
      i = e == std::string_view::npos ? i + 1 : e;
    } else if (WordStart(c)) {
      size_t b = i;
      while (i < s.size() && WordChar(s[i])) ++i;
      std::string w(s.substr(b, i - b));
      for (char& ch : w) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      // E'…' takes backslash escapes.
      if (w == "E" && i < s.size() && s[i] == '\'') {
        // `i` stands on the quote. Without the backslash rule, E'it\'s DELETE' would end at the
        // escaped quote and DELETE would be read as a bare word.
        i = SkipQuoted(s, i, '\'', true);
        continue;
      }
      out.push_back(std::move(w));
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == '_')) ++i;
    } else {
      ++i;
    }
  }
  return out;
}

bool OneOf(const std::string& w, std::initializer_list<std::string_view> words) {
  for (auto k : words) {
    if (w == k) return true;
  }
  return false;
}

}  // namespace

// Whether a statement starts with rows is judged by the first word alone, but writing words count
// anywhere in the text. "WITH d AS (DELETE FROM t RETURNING id) SELECT * FROM d" therefore both
// gives rows and changes data. A first word outside the list, such as BEGIN, counts as changing
// data.
StatementKind Classify(std::string_view sql) {
  std::vector<std::string> words = Words(sql);
  StatementKind kind;
  if (words.empty()) return kind;
  bool rows_first =
      OneOf(words[0], {"SELECT", "WITH", "VALUES", "TABLE", "SHOW", "EXPLAIN", "PRAGMA", "DESCRIBE", "DESC"});
  bool returning = false, writes = false;
  for (const std::string& w : words) {
    if (w == "RETURNING") returning = true;
    if (OneOf(w, {"INSERT",  "UPDATE",  "DELETE",   "MERGE",     "UPSERT", "REPLACE",  "INTO",   "CREATE",
                  "DROP",    "ALTER",   "TRUNCATE", "RETURNING", "COPY",   "CALL",     "DO",     "EXECUTE",
                  "GRANT",   "REVOKE",  "LOCK",     "NEXTVAL",   "SETVAL", "ATTACH",   "DETACH", "VACUUM",
                  "REINDEX", "CLUSTER", "REFRESH",  "COMMENT",   "NOTIFY", "PG_NOTIFY"})) {
      writes = true;
    }
  }
  kind.gives_rows = rows_first || returning;
  kind.changes_data = !rows_first || writes;
  return kind;
}

bool IsQuerySQL(std::string_view sql) { return Classify(sql).gives_rows; }

// The pieces follow one another without gap or overlap, so joined they give `s` again. They are
// views into `s`, whose text must outlive them. For "SELECT ';';" the result is the code "SELECT
// ", the string "';'" and one semicolon: the quoted one splits nothing.
std::vector<SqlPiece> SqlPieces(std::string_view s, Engine engine) {
  using K = SqlPiece::Kind;
  const bool pg = engine == Engine::kPostgres;
  std::vector<SqlPiece> out;
  size_t code = 0;  // where the current code piece began
  auto piece = [&](size_t b, size_t e, K kind) {
    if (code < b) out.push_back({K::kCode, s.substr(code, b - code)});
    out.push_back({kind, s.substr(b, e - b)});
    code = e;
  };
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '-' && s.compare(i, 2, "--") == 0) {
      size_t e = s.find('\n', i);
      e = e == std::string_view::npos ? s.size() : e + 1;
      piece(i, e, K::kComment);
      i = e;
    } else if (c == '/' && s.compare(i, 2, "/*") == 0) {
      size_t e = SkipBlockComment(s, i);
      piece(i, e, K::kComment);
      i = e;
    } else if (c == '\'') {
      // E'…' when the word before is E alone.
      const bool escape = pg && i > code && (s[i - 1] == 'E' || s[i - 1] == 'e') &&
                          (i - 1 == 0 || !WordChar(s[i - 2]));
      // The E belongs to the string piece, so the code piece before it stops one byte earlier.
      const size_t b = escape ? i - 1 : i;
      size_t e = SkipQuoted(s, i, '\'', escape);
      piece(b, e, escape ? K::kEscapeString : K::kString);
      i = e;
    } else if (c == '"' || (!pg && c == '`')) {
      size_t e = SkipQuoted(s, i, c, false);
      piece(i, e, K::kQuotedName);
      i = e;
    } else if (!pg && c == '[') {
      // Brackets quote a name only outside Postgres; there they are subscripts and stay in the
      // code piece.
      size_t e = s.find(']', i + 1);
      e = e == std::string_view::npos ? s.size() : e + 1;
      piece(i, e, K::kQuotedName);
      i = e;
    } else if (pg && c == '$' && (i == 0 || !WordChar(s[i - 1]))) {
      size_t e = SkipDollarQuoted(s, i);
      if (e == std::string_view::npos) {
        // A parameter such as $1 stays part of the surrounding code piece.
        ++i;
      } else {
        piece(i, e, K::kDollarString);
        i = e;
      }
    } else if (c == ';') {
      piece(i, i + 1, K::kSemicolon);
      ++i;
    } else if (WordStart(c)) {
      while (i < s.size() && WordChar(s[i])) ++i;
    } else {
      ++i;
    }
  }
  // The code after the last special piece has nothing behind it to push it out, so it is added
  // here.
  if (code < s.size()) out.push_back({K::kCode, s.substr(code)});
  return out;
}

// `n` counts from 1. The SQLite form ?2 is the place that SqliteClient::Bind fills from the second
// parameter.
std::string ParamMarker(Engine engine, size_t n) { return (engine == Engine::kPostgres ? "$" : "?") + std::to_string(n); }

}  // namespace zevu::sqlclient
