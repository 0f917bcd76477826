// The compiled form of an Expression, shared by the compiler and the
// evaluator (expr_compile.cc, expr_eval.cc). Not for other files.
#pragma once

#include <re2/re2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/workflow/engine/expr.h"

namespace zevu::workflow::engine::internal {

using vars::Value;

enum class Op : std::uint8_t {
  kConst,     // value
  kVar,       // name
  kPath,      // kids[0] then path
  kList,      // kids
  kObject,    // keys, kids
  kCall,      // fn, kids
  kUnary,     // un, kids[0]
  kChain,     // kids[0] ops[0] kids[1] ops[1] ... evaluated left to right
  kPow,       // kids[0] ** kids[1]
  kAnd,       // kids, all booleans, first false decides
  kOr,        // kids, all booleans, first true decides
  kCoalesce,  // kids, the first that is not nil
  kTernary,   // kids[0] ? kids[1] : kids[2]
};

enum class BinOp : std::uint8_t {
  kAdd,
  kSub,
  kMul,
  kDiv,
  kMod,
  kPow,
  kBitAnd,
  kBitOr,
  kBitXor,
  kShl,
  kShr,
  kEq,
  kNe,
  kLt,
  kLe,
  kGt,
  kGe,
  kMatch,
  kNotMatch,
  kIn,
};

enum class UnOp : std::uint8_t { kNot, kNeg, kBitNot };
enum class Fn : std::uint8_t { kLen, kDate };

struct Access {
  bool member = true;  // a.b (name) or a[kid]
  std::string name;
  std::uint32_t kid = 0;  // node of the index
  std::uint32_t pos = 0;
};

struct Node {
  Op op = Op::kConst;
  std::uint32_t pos = 0;  // 1-based column of the node's operator or first token
  Value value;
  std::string name;
  std::vector<std::uint32_t> kids;
  std::vector<BinOp> ops;
  std::vector<std::uint32_t> op_pos;
  // kChain: per operator, the pattern compiled at compile time when the
  // right operand of =~ or !~ is a constant text (else null).
  std::vector<std::shared_ptr<const re2::RE2>> patterns;
  std::vector<Access> path;
  std::vector<std::string> keys;
  UnOp un = UnOp::kNot;
  Fn fn = Fn::kLen;
};

// What an evaluation step gives: a value it made, or one it points at
// (a variable, a constant of the program, a member of either), which stays
// valid for the whole evaluation.
class Ref {
 public:
  Ref() = default;
  Ref(Value v) : own_(std::move(v)) {}  // NOLINT
  static Ref Borrow(const Value* v) {
    Ref r;
    r.p_ = v;
    return r;
  }
  const Value& get() const { return p_ != nullptr ? *p_ : own_; }
  bool borrowed() const { return p_ != nullptr; }
  Value Take() && { return p_ != nullptr ? *p_ : std::move(own_); }

 private:
  const Value* p_ = nullptr;
  Value own_;
};

}  // namespace zevu::workflow::engine::internal

namespace zevu::workflow::engine {

struct Expression::Impl {
  std::string source;
  ExpressionLimits limits;
  std::vector<internal::Node> nodes;
  std::uint32_t root = 0;
};

namespace internal {

// Evaluation of one node (expr_eval.cc); the compiler folds constants with
// the same code.
Result<Ref> EvalNode(const Expression::Impl& p, std::uint32_t i, const vars::Variables& vars);

// "(at column N)" appended to an error text.
std::string At(std::uint32_t pos);

// A regular expression compiled under the bounds.
Result<std::shared_ptr<const re2::RE2>> CompilePattern(std::string_view pattern, const ExpressionLimits& limits,
                                                       std::uint32_t pos);

}  // namespace internal
}  // namespace zevu::workflow::engine
