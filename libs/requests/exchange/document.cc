#include "libs/requests/exchange/document.h"

#include <yaml-cpp/yaml.h>

#include <regex>

#include "libs/common/json/nesting.h"

namespace zevu::requests::exchange {
namespace {

const std::regex& IntPattern() {
  static const std::regex kPattern(R"(^[-+]?[0-9]+$|^0x[0-9a-fA-F]+$|^0o[0-7]+$)");
  return kPattern;
}
const std::regex& FloatPattern() {
  static const std::regex kPattern(R"(^[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?$)");
  return kPattern;
}
bool IsNullText(const std::string& s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }
int BoolText(const std::string& s) {
  if (s == "true" || s == "True" || s == "TRUE") return 1;
  if (s == "false" || s == "False" || s == "FALSE") return 0;
  return -1;
}

Doc Scalar(const YAML::Node& n) {
  const std::string& s = n.Scalar();
  if (n.Tag() != "?") return s;  // quoted or tagged: text
  if (IsNullText(s)) return nullptr;
  if (int b = BoolText(s); b >= 0) return b == 1;
  if (std::regex_match(s, IntPattern())) {
    try {
      if (s.rfind("0x", 0) == 0) return static_cast<int64_t>(std::stoll(s.substr(2), nullptr, 16));
      if (s.rfind("0o", 0) == 0) return static_cast<int64_t>(std::stoll(s.substr(2), nullptr, 8));
      return static_cast<int64_t>(std::stoll(s));
    } catch (...) {
      return std::stod(s);
    }
  }
  if (std::regex_match(s, FloatPattern())) return std::stod(s);
  if (s == ".inf" || s == ".Inf" || s == "+.inf") return s;
  return s;
}

Status Convert(const YAML::Node& n, Doc& out, size_t depth, size_t& budget) {
  if (depth > kMaxDepth) return Fail("document nested deeper than " + std::to_string(kMaxDepth) + " levels");
  if (budget == 0) return Fail("document holds more than " + std::to_string(kMaxNodes) + " values");
  --budget;
  switch (n.Type()) {
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
      out = nullptr;
      return {};
    case YAML::NodeType::Scalar:
      out = Scalar(n);
      return {};
    case YAML::NodeType::Sequence:
      out = Doc::array();
      for (const auto& item : n) {
        Doc v;
        ZEVU_RETURN_IF_ERROR(Convert(item, v, depth + 1, budget));
        out.push_back(std::move(v));
      }
      return {};
    case YAML::NodeType::Map:
      out = Doc::object();
      for (const auto& kv : n) {
        if (!kv.first.IsScalar()) return Fail("document has a key that is not a text");
        Doc v;
        ZEVU_RETURN_IF_ERROR(Convert(kv.second, v, depth + 1, budget));
        out[kv.first.Scalar()] = std::move(v);
      }
      return {};
  }
  return {};
}

// Would this text read back as something else than a text?
bool NeedsQuotes(const std::string& s) {
  if (IsNullText(s) || BoolText(s) >= 0) return true;
  if (std::regex_match(s, IntPattern()) || std::regex_match(s, FloatPattern())) return true;
  static const std::regex kOther(R"(^(yes|no|on|off|y|n|Yes|No|On|Off|YES|NO|ON|OFF|\.inf|\.nan|[-+]\.inf)$)");
  return std::regex_match(s, kOther);
}

void Emit(YAML::Emitter& e, const Doc& d) {
  switch (d.type()) {
    case Doc::value_t::object:
      if (d.empty()) {
        e << YAML::Flow << YAML::BeginMap << YAML::EndMap;
        return;
      }
      e << YAML::BeginMap;
      for (const auto& [k, v] : d.items()) {
        e << YAML::Key;
        if (NeedsQuotes(k)) e << YAML::DoubleQuoted;
        e << k << YAML::Value;
        Emit(e, v);
      }
      e << YAML::EndMap;
      return;
    case Doc::value_t::array:
      if (d.empty()) {
        e << YAML::Flow << YAML::BeginSeq << YAML::EndSeq;
        return;
      }
      e << YAML::BeginSeq;
      for (const auto& v : d) Emit(e, v);
      e << YAML::EndSeq;
      return;
    case Doc::value_t::string: {
      const std::string& s = d.get_ref<const std::string&>();
      if (NeedsQuotes(s)) e << YAML::DoubleQuoted;
      e << s;
      return;
    }
    case Doc::value_t::boolean:
      e << (d.get<bool>() ? "true" : "false");
      return;
    case Doc::value_t::null:
      e << YAML::Null;
      return;
    default:
      e << Compact(d);
      return;
  }
}

}  // namespace

Result<Doc> ReadDocument(std::string_view text) {
  if (json::NestsDeeperThan(text, kMaxDepth)) return Fail("document nested deeper than " + std::to_string(kMaxDepth) + " levels");
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start != std::string_view::npos && (text[start] == '{' || text[start] == '[')) {
    try {
      return Doc::parse(text.begin(), text.end());
    } catch (const Doc::exception&) {
      // Flow-style YAML is YAML too: fall through.
    }
  }
  YAML::Node root;
  try {
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    return Fail(std::string("yaml: ") + e.what());
  }
  Doc out;
  size_t budget = kMaxNodes;
  ZEVU_RETURN_IF_ERROR(Convert(root, out, 0, budget));
  return out;
}

std::string WriteJSON(const Doc& doc) {
  std::string text = doc.dump(2, ' ', false, Doc::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  // Outside texts these characters cannot occur in JSON, so every one met
  // lies inside a text.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

Result<std::string> WriteYAML(const Doc& doc) {
  YAML::Emitter e;
  e.SetIndent(4);
  e.SetMapFormat(YAML::Block);
  e.SetSeqFormat(YAML::Block);
  Emit(e, doc);
  if (!e.good()) return Fail("yaml: " + e.GetLastError());
  std::string out = e.c_str();
  out += "\n";
  return out;
}

}  // namespace zevu::requests::exchange
