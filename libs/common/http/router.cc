/*
 * Keeps the routes in a tree with one level per path segment and resolves request paths against
 * it. Registration walks or grows the tree to the shape's node, wraps the handler in its
 * middlewares and stores it there under its method. A lookup first chooses between the decoded
 * path and the path as sent, then searches the tree depth first and copies the placeholder texts
 * into the result. That result points into the stored routes, and lookups take no lock, so
 * registration has to be over before lookups begin.
 */
#include "libs/common/http/router.h"

#include <algorithm>
#include <array>
#include <boost/container/small_vector.hpp>
#include <map>

#include "libs/common/errors/http_error.h"

namespace zevu::http {
namespace {

// The order in which "Allow" lists a path shape's methods (after OPTIONS).
constexpr std::array<std::string_view, 8> kAllowOrder = {"CONNECT", "DELETE", "GET",  "HEAD",
                                                          "PATCH",   "POST",   "PUT", "TRACE"};

// A path's segments; paths of the interface have few, kept in place.
using Segments = boost::container::small_vector<std::string_view, 16>;

// The segments are views into `path`, whose text must outlive them. The result is never empty: an
// empty path gives one empty segment, as "/" does.
Segments Split(std::string_view path) {
  // "/a/b/" -> {"a", "b", ""}; "/" -> {""}.
  Segments segs;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  size_t pos = 0;
  while (true) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) {
      segs.push_back(path.substr(pos));
      break;
    }
    segs.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return segs;
}

std::string Join(const Segments& segs, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to && i < segs.size(); ++i) {
    if (i > from) out.push_back('/');
    out.append(segs[i]);
  }
  return out;
}

// Bytes the canonical encoding leaves bare. "/" is among them, so a decoded "%2F" never encodes
// back to what was sent; "%" is not, so a path that passes this test throughout holds no escape.
bool Unreserved(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '_': case '.': case '~': case '$': case '&': case '+': case ',':
    case '/': case ':': case ';': case '=': case '@':
      return true;
    default:
      return false;
  }
}

// Writes upper-case hex, so a path sent with "%c3" does not equal its canonical form "%C3" and
// Find matches it as sent. A space (0x20) becomes "%20".
std::string CanonicalEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (Unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

struct Route {
  RouteInfo info;
  std::vector<std::string> param_names;
  HandlerFunc handler;
  Lane lane = Lane::kPool;
  ReadyCheck ready;
  size_t order = 0;
};

struct Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> statics;
  std::unique_ptr<Node> param;
  std::unique_ptr<Node> any;
  std::map<std::string, std::unique_ptr<Route>, std::less<>> routes;  // by method
  std::string allow;

  // Looks at children only, not at routes. Adding a longer shape below a parameter ends its being
  // a leaf, and from then on it takes one segment where it took the whole rest.
  bool Leaf() const { return statics.empty() && !param && !any; }
};

}  // namespace

struct Router::Impl {
  Node root;
  size_t next_order = 0;

  void RebuildAllow(Node& n) {
    if (!n.routes.empty()) {
      std::string allow = "OPTIONS";
      for (std::string_view m : kAllowOrder) {
        if (n.routes.count(m)) {
          allow += ", ";
          allow += m;
        }
      }
      // Methods outside the table follow in map order; OPTIONS counts as listed since it already
      // heads the text.
      for (const auto& [m, r] : n.routes) {
        bool listed = m == "OPTIONS";
        for (std::string_view k : kAllowOrder) listed = listed || m == k;
        if (!listed) allow += ", " + m;
      }
      n.allow = std::move(allow);
    }
    for (auto& [k, c] : n.statics) RebuildAllow(*c);
    if (n.param) RebuildAllow(*n.param);
    if (n.any) RebuildAllow(*n.any);
  }

  // The state of one lookup, kept outside the tree so that lookups can run side by side on the
  // same const nodes. `values` grows and shrinks with the branch being tried.
  struct Search {
    std::string_view method;
    const Segments* segs;
    // Each placeholder's matched segments, [first, last).
    boost::container::small_vector<std::pair<size_t, size_t>, 8> values;
    const Node* best = nullptr;  // first node whose shape matched the path
    const Route* found = nullptr;
    const Node* found_node = nullptr;
  };

  // A node with routes but not this method answers false, so the search goes on and a less literal
  // shape may still serve the method. The node is remembered in `best`, for the 405.
  bool Terminal(const Node& n, Search& s) const {
    if (n.routes.empty()) return false;
    auto it = n.routes.find(s.method);
    if (it != n.routes.end()) {
      s.found = it->second.get();
      s.found_node = &n;
      return true;
    }
    if (s.best == nullptr) s.best = &n;
    return false;
  }

  // The node of the path shape `path`; made on the way when `names` is
  // given (the shape's parameter names are added to it), otherwise null
  // when no route shape reaches it.
  Node* ShapeNode(std::string_view path, std::vector<std::string>* names) {
    Node* n = &root;
    for (std::string_view seg : Split(path)) {
      if (!seg.empty() && seg.front() == ':') {
        if (names != nullptr) names->emplace_back(seg.substr(1));
        if (!n->param && names == nullptr) return nullptr;
        if (!n->param) n->param = std::make_unique<Node>();
        n = n->param.get();
      } else if (!seg.empty() && seg.front() == '*') {
        if (names != nullptr) names->emplace_back("*");
        if (!n->any && names == nullptr) return nullptr;
        if (!n->any) n->any = std::make_unique<Node>();
        n = n->any.get();
        break;  // the wildcard takes the rest
      } else {
        auto it = n->statics.find(seg);
        if (it == n->statics.end()) {
          if (names == nullptr) return nullptr;
          it = n->statics.emplace(std::string(seg), std::make_unique<Node>()).first;
        }
        n = it->second.get();
      }
    }
    return n;
  }

  // Matches the segments from `i` on below `n`, literal first. On success `values` holds one range
  // per placeholder on the path to the route, in shape order; a failed branch removes any range it
  // added, otherwise the ranges would no longer line up with the names.
  bool Walk(const Node& n, size_t i, Search& s) const {
    const auto& segs = *s.segs;
    if (i == segs.size()) return Terminal(n, s);
    std::string_view seg = segs[i];
    if (auto it = n.statics.find(seg); it != n.statics.end()) {
      if (Walk(*it->second, i + 1, s)) return true;
    }
    // A parameter takes an empty segment only in the middle of a path: "/x/:id" does not match
    // "/x/", while "/x/:id/y" matches "/x//y" with an empty value.
    if (n.param && (!seg.empty() || i + 1 < segs.size())) {
      if (n.param->Leaf()) {
        // A leaf parameter takes the rest: for "/x/:id" and "/x/5/6" the range is [1, 3), giving
        // "5/6".
        s.values.emplace_back(i, segs.size());
        if (Terminal(*n.param, s)) return true;
        s.values.pop_back();
      } else {
        s.values.emplace_back(i, i + 1);
        if (Walk(*n.param, i + 1, s)) return true;
        s.values.pop_back();
      }
    }
    if (n.any) {
      s.values.emplace_back(i, segs.size());
      if (Terminal(*n.any, s)) return true;
      s.values.pop_back();
    }
    return false;
  }
};

Router::Router() : impl_(std::make_unique<Impl>()) {}
Router::~Router() = default;

RouteInfo Router::Add(std::string_view method, std::string_view path, HandlerFunc handler,
                      std::vector<MiddlewareFunc> middlewares) {
  return Add(Lane::kPool, method, path, std::move(handler), std::move(middlewares));
}

EchoRouter& Router::Light() { return light_; }

RouteInfo Router::AddLight(std::string_view method, std::string_view path, HandlerFunc handler, ReadyCheck ready,
                           std::vector<MiddlewareFunc> middlewares) {
  return Add(Lane::kLight, method, path, std::move(handler), std::move(middlewares), std::move(ready));
}

RouteInfo Router::Add(Lane lane, std::string_view method, std::string_view path, HandlerFunc handler,
                      std::vector<MiddlewareFunc> middlewares, ReadyCheck ready) {
  std::vector<std::string> names;
  Node* n = impl_->ShapeNode(path, &names);
  for (auto it = middlewares.rbegin(); it != middlewares.rend(); ++it) handler = (*it)(std::move(handler));
  auto route = std::make_unique<Route>();
  route->info = RouteInfo{std::string(method), std::string(path), std::string(method) + " " + std::string(path)};
  route->param_names = std::move(names);
  route->handler = std::move(handler);
  route->lane = lane;
  if (lane == Lane::kLight) route->ready = std::move(ready);
  route->order = impl_->next_order++;
  RouteInfo info = route->info;
  n->routes[std::string(method)] = std::move(route);  // a later registration replaces
  impl_->RebuildAllow(*n);
  return info;
}

bool Router::MakeLight(std::string_view method, std::string_view path, ReadyCheck ready) {
  // Without `names` the walk creates nothing. Parameter names do not count: "/x/:a" finds the
  // route registered as "/x/:b".
  Node* n = impl_->ShapeNode(path, nullptr);
  if (n == nullptr) return false;
  auto it = n->routes.find(method);
  if (it == n->routes.end()) return false;
  it->second->lane = Lane::kLight;
  it->second->ready = std::move(ready);
  return true;
}

ReadyCheck AlwaysReady() {
  return [](Exchange&) { return true; };
}

Router::Match Router::Find(std::string_view method, std::string_view raw_path) const {
  Match m;
  // Match the decoded path unless the path as sent holds an escape the
  // canonical encoding would not produce (then an escaped "/" stays inside
  // its segment).
  std::string decoded;
  std::string_view match_path = raw_path;
  if (std::all_of(raw_path.begin(), raw_path.end(), [](char c) { return Unreserved(static_cast<unsigned char>(c)); })) {
    // No escape and nothing to escape: the path decodes to itself and is
    // its own canonical form.
  } else if (auto d = PathUnescape(raw_path)) {
    decoded = std::move(*d);
    // Encoding the decoded text again shows whether decoding lost anything: "a%20b" comes back the
    // same and is matched as "a b"; "a%2Fb" comes back as "a/b", so the sent path is matched.
    if (CanonicalEscape(decoded) == raw_path) {
      match_path = decoded;
    } else {
      m.matched_raw = true;
    }
  } else {
    m.matched_raw = true;
  }
  Segments segs = Split(match_path);
  Impl::Search s;
  s.method = method;
  s.segs = &segs;
  if (impl_->Walk(impl_->root, 0, s)) {
    m.outcome = Outcome::kFound;
    m.handler = &s.found->handler;
    m.lane = s.found->lane;
    if (s.found->ready) m.ready = &s.found->ready;
    m.route_path = s.found->info.path;
    const auto& names = s.found->param_names;
    // The decoded and the sent path have the same segments here (an escaped
    // "/" makes the router match the sent path).
    Segments raw_segs = m.matched_raw ? segs : Split(raw_path);
    // The i-th name belongs to the i-th range: for "/x/:a/:b" and "/x/1/2" these are [1, 2) and
    // [2, 3).
    for (size_t i = 0; i < names.size() && i < s.values.size(); ++i) {
      auto [from, to] = s.values[i];
      m.params.emplace_back(names[i], Join(segs, from, to));
      m.raw_params.emplace_back(names[i], Join(raw_segs, from, to));
    }
    m.allow = s.found_node->allow;
  } else if (s.best != nullptr) {
    // The first shape that matched the path tells the methods.
    m.outcome = Outcome::kMethodNotAllowed;
    m.allow = s.best->allow;
  }
  return m;
}

std::vector<RouteInfo> Router::Routes() const {
  std::vector<std::pair<size_t, RouteInfo>> all;
  std::vector<const Node*> stack{&impl_->root};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    for (const auto& [m, r] : n->routes) all.emplace_back(r->order, r->info);
    for (const auto& [k, c] : n->statics) stack.push_back(c.get());
    if (n->param) stack.push_back(n->param.get());
    if (n->any) stack.push_back(n->any.get());
  }
  // The walk meets routes in tree order; the order numbers, never given out twice, restore
  // registration order. A replacement carries its own, later number.
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<RouteInfo> out;
  for (auto& [o, r] : all) out.push_back(std::move(r));
  return out;
}

// "Allow" goes on the response here because the error is made from the status alone.
Status AnswerRouterMiss(const Router::Match& m, Exchange& x) {
  if (m.outcome == Router::Outcome::kMethodNotAllowed) {
    x.response().headers().Set("Allow", m.allow);
    return Fail(NewHTTPError(405));
  }
  return Fail(NewHTTPError(404));
}

}  // namespace zevu::http
