// Gateway conditions evaluated per second on one thread: each condition
// compiled once and evaluated over and over against run variables, beside
// the same condition written by hand as a C++ lambda over the same
// variables in the same run. Prints both rates and their ratio (how many
// times slower the compiled condition is), then the whole gateway decision
// as the walk makes it (flattening the variables, the cache lookup, the
// placeholder check, the evaluation, the choice among three edges).
//
//   zevu_bench_conditions [seconds per measurement]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "libs/workflow/engine/conditions.h"
#include "libs/workflow/engine/expr.h"

namespace {

using zevu::workflow::engine::Conditions;
using zevu::workflow::engine::Expression;
using zevu::workflow::engine::OutgoingEdge;
using zevu::workflow::vars::Value;
using zevu::workflow::vars::Variables;
using Kind = Value::Kind;

template <class T>
void Keep(const T& v) {
  asm volatile("" : : "g"(&v) : "memory");
}

// Runs `fn` in rounds for about `seconds`; gives calls per second (best
// round of five).
double Rate(double seconds, const std::function<std::size_t(std::size_t)>& fn) {
  std::size_t n = 1000;
  double best = 0;
  for (int round = 0; round < 5; ++round) {
    for (;;) {
      auto t0 = std::chrono::steady_clock::now();
      std::size_t hits = fn(n);
      Keep(hits);
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (s < seconds / 5) {
        n *= 2;
        continue;
      }
      best = std::max(best, n / s);
      break;
    }
  }
  return best;
}

bool IsText(const Value* v, std::string_view s) {
  return v != nullptr && v->kind() == Kind::kString && v->as_string() == s;
}
const Value* Var(const Variables& v, std::string_view name) {
  auto it = v.find(name);
  return it == v.end() ? nullptr : &it->second;
}

struct Case {
  const char* name;
  const char* condition;
  std::function<bool(const Variables&)> lambda;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  // Variables as a run holds them: numbers and objects from JSON, a few
  // texts, some twenty names.
  Variables vars = *zevu::workflow::vars::VariablesFromJson(R"({
    "status": "PAID", "region": "EU", "retries": 2, "amount": 250.5, "currency": "EUR",
    "order": {"id": "A-17", "total": 250.5, "customer": {"tier": "gold", "country": "DE"}},
    "items": [{"sku": "x", "qty": 1}, {"sku": "y", "qty": 3}],
    "flags": {"express": true, "gift": false},
    "a1": 1, "a2": 2, "a3": 3, "a4": 4, "a5": 5, "a6": 6, "a7": 7, "a8": 8, "a9": 9, "note": "n/a"
  })");

  const std::vector<Case> cases = {
      {"comparison", "amount > 100",
       [](const Variables& v) {
         const Value* a = Var(v, "amount");
         return a != nullptr && a->is_number() && a->as_double() > 100;
       }},
      {"text equality and number", R"(status == "PAID" && order.total >= 100)",
       [](const Variables& v) {
         if (!IsText(Var(v, "status"), "PAID")) return false;
         const Value* o = Var(v, "order");
         const Value* t = o != nullptr ? o->Find("total") : nullptr;
         return t != nullptr && t->is_number() && t->as_double() >= 100;
       }},
      {"membership, nesting, nil-coalescing",
       R"(region in ["EU", "US"] && (order.customer.tier ?? "none") == "gold" && retries < 3)",
       [](const Variables& v) {
         const Value* r = Var(v, "region");
         if (!(IsText(r, "EU") || IsText(r, "US"))) return false;
         const Value* o = Var(v, "order");
         const Value* c = o != nullptr ? o->Find("customer") : nullptr;
         const Value* tier = c != nullptr ? c->Find("tier") : nullptr;
         if (!(tier == nullptr || tier->is_null() ? std::string_view("none") == "gold" : IsText(tier, "gold"))) {
           return false;
         }
         const Value* n = Var(v, "retries");
         return n != nullptr && n->is_number() && n->as_double() < 3;
       }},
      {"indexing and arithmetic", "items[1].qty * 2 + retries == 8",
       [](const Variables& v) {
         const Value* l = Var(v, "items");
         if (l == nullptr || l->kind() != Kind::kList || l->as_list().size() < 2) return false;
         const Value* q = l->as_list()[1].Find("qty");
         const Value* n = Var(v, "retries");
         return q != nullptr && n != nullptr && q->is_number() && n->is_number() &&
                q->as_double() * 2 + n->as_double() == 8;
       }},
  };

  std::printf("one thread, %.1f s a measurement, best of 5 rounds; %zu variables\n\n", seconds, vars.size());
  std::printf("%-40s %16s %16s %8s\n", "condition", "compiled eval/s", "C++ lambda/s", "ratio");
  double worst = 0;
  for (const Case& c : cases) {
    auto compiled = Expression::Compile(c.condition);
    if (!compiled) {
      std::fprintf(stderr, "%s: %s\n", c.name, compiled.error().message().c_str());
      return 1;
    }
    auto check = compiled->Eval(vars);
    if (!check || check->kind() != Kind::kBool || check->as_bool() != c.lambda(vars)) {
      std::fprintf(stderr, "%s: the compiled condition and the lambda disagree\n", c.name);
      return 1;
    }
    const Expression& e = *compiled;
    double expr_rate = Rate(seconds, [&](std::size_t n) {
      std::size_t hits = 0;
      for (std::size_t i = 0; i < n; ++i) {
        auto r = e.Eval(vars);
        hits += r && r->kind() == Kind::kBool && r->as_bool();
      }
      return hits;
    });
    const auto& fn = c.lambda;
    double lambda_rate = Rate(seconds, [&](std::size_t n) {
      std::size_t hits = 0;
      for (std::size_t i = 0; i < n; ++i) {
        Keep(vars);
        hits += fn(vars);
      }
      return hits;
    });
    double ratio = lambda_rate / expr_rate;
    worst = std::max(worst, ratio);
    std::printf("%-40s %16.0f %16.0f %7.2fx\n", c.name, expr_rate, lambda_rate, ratio);
  }
  std::printf("\nworst ratio compiled / lambda: %.2fx (goal: within 20x)\n", worst);

  // The whole decision at an exclusive gateway, as the walk makes it.
  Conditions conditions;
  std::vector<OutgoingEdge> edges = {
      {"low", std::string("amount < 100")},
      {"gold", std::string(R"(status == "PAID" && order.customer.tier == "gold")")},
      {"other", std::nullopt},
  };
  double decision_rate = Rate(seconds, [&](std::size_t n) {
    std::size_t hits = 0;
    for (std::size_t i = 0; i < n; ++i) {
      Variables flat = zevu::workflow::engine::FlattenVarsForEval(&vars);
      auto r = conditions.ChooseExclusiveOutgoing(edges, flat, std::nullopt);
      hits += r && *r == "gold";
    }
    return hits;
  });
  std::printf("exclusive gateway decision over 3 edges (variables flattened, 2 conditions): %.0f decisions/s\n",
              decision_rate);
  return 0;
}
