// JSONPath: picks values out of a JSON document. A REST parameter takes its
// value from a response with it, and scenario steps read their messages
// with the same paths.
//
//   auto doc = jsonpath::Document::Parse(body);     // numbers keep their text
//   auto path = jsonpath::Path::Compile("$.items[?(@.price < 10)].name");
//   auto found = path->Evaluate(*doc);
//   if (found) use(found->Json());                  // ["pen","cup"]
//
// Syntax (white space is allowed inside brackets and filters):
//   $                   the document; a path that starts with a name or "["
//                       is read from the document too ("data.id" = "$.data.id")
//   .name  ['name']     a member ("name" may be in single or double quotes)
//   [2]  [-1]           an element, negative counting from the end
//   .*  [*]             every member or element
//   ..name  ..*  ..[0]  the selector applied to the value and everything below
//                       it, in document order
//   ['a','b']  [0,2]    several members or elements
//   [1:5:2]  [::-1]     a slice: start, end (not included), step
//   [?(@.n > 1)]        a filter over the elements (or members); "?" without
//                       parentheses also reads. Operands: @ and $ paths, numbers,
//                       'texts' or "texts", true, false, null; operators
//                       == != < <= > >=, && || ! and parentheses. A path alone
//                       is true when it selects something; a comparison with a
//                       path that selects several values holds when one of them
//                       compares true; numbers compare by value, texts by
//                       bytes, anything else only for (in)equality.
//
// A definite path (only single names and indexes) selects exactly one value
// and fails when it is missing ("key \"id\" not found"); any other path
// selects a list of the matches, possibly empty.
//
// A Path and a Document are immutable once made: safe to share between
// threads. A Selection points into its Document, which must outlive it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/common/base/error.h"

namespace zevu::jsonpath {

// One value of a document.
class Node {
 public:
  enum class Kind : std::uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool as_bool() const { return flag_; }
  // Numbers: the value as a 64-bit float (for comparisons).
  double as_number() const { return number_; }
  // Texts: the decoded text. Numbers: their literal as written.
  const std::string& text() const { return text_; }
  const std::vector<Node>& elements() const { return elements_; }
  const std::vector<std::pair<std::string, Node>>& members() const { return members_; }
  // The member under `key` (the last one of repeated keys), or null.
  const Node* Find(std::string_view key) const;

  // The value as compact JSON: numbers as written, members in document
  // order, texts escaped as the backend's JSON writer escapes them.
  std::string Json() const;
  void AppendJson(std::string& out) const;

 private:
  friend class Parser;
  Kind kind_ = Kind::kNull;
  bool flag_ = false;
  double number_ = 0;
  std::string text_;
  std::vector<Node> elements_;
  std::vector<std::pair<std::string, Node>> members_;
};

// A parsed JSON text.
class Document {
 public:
  // One JSON value (white space around it allowed); the syntax error
  // otherwise. Nesting is bounded by the JSON reader (1,000 levels).
  static Result<Document> Parse(std::string_view text);

  const Node& root() const { return *root_; }

 private:
  std::unique_ptr<Node> root_;
};

// What a path selected.
struct Selection {
  // True for a definite path: `nodes` then holds exactly one value.
  bool definite = false;
  std::vector<const Node*> nodes;

  // A definite path's value as JSON, else the list of the matches
  // ("[1,2]", "[]").
  std::string Json() const;
};

class Path {
 public:
  // Fails with "jsonpath: …" naming the fault and its byte offset.
  static Result<Path> Compile(std::string_view text);

  // Whether the path selects one value (names and indexes only).
  bool definite() const;
  Result<Selection> Evaluate(const Document& doc) const;
  Result<Selection> Evaluate(const Node& root) const;

  struct Segment;  // jsonpath.cc

 private:
  std::shared_ptr<const std::vector<Segment>> segments_;
};

}  // namespace zevu::jsonpath
