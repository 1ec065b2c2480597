/*
 * Builds trees of comparisons joined by and, or and not, and evaluates them for one row through a
 * callback that supplies field values. The factories make shared nodes; bind() copies such a tree
 * with field positions filled in, and both forms run through evalNode(). At a comparison the row's
 * value goes to testValues(), which turns the sign from compareValues() into true or false. An
 * error from the callback ends the evaluation and becomes its result.
 */
#include "engine/predicate.h"

#include <algorithm>

#include "engine/text.h"

namespace kv {

namespace {


// Reads a text operand as the kind of `like`; nullopt when it cannot be.
std::optional<Value> coerce(const std::string& t, const Value& like) {
  std::string s = text::trim(t);
  switch (like.kind()) {
    // An integer is read as a decimal too, so a fraction in the text counts: "2.5" against the
    // integer 2 is greater, not cut to 2. Blank text reads as zero.
    case Value::Kind::kDecimal:
    case Value::Kind::kInt: {
      if (s.empty()) return Value::decimal(Decimal::fromInt(0));
      auto d = Decimal::parse(s);
      if (!d) return std::nullopt;
      return Value::decimal(*d);
    }
    case Value::Kind::kBool: {
      std::string u = text::lower(s);
      if (u == ".t." || u == "t" || u == "true" || u == "1" || u == "y") return Value::boolean(true);
      if (u == ".f." || u == "f" || u == "false" || u == "0" || u == "n" || u.empty()) return Value::boolean(false);
      return std::nullopt;
    }
    case Value::Kind::kDate:
      return Value::date(Date::fromDtos(s));
    case Value::Kind::kDateTime:
      return Value::dateTime(DateTime::fromParts(Date::fromDtos(s.substr(0, 8)), 0));
    default:
      return std::nullopt;
  }
}

Decimal asNumber(const Value& v) {
  return v.kind() == Value::Kind::kInt ? Decimal::fromInt(v.asInt()) : v.asDecimal();
}

template <typename T>
int order(const T& a, const T& b) {
  auto c = a <=> b;
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// Mixed kinds are brought to one kind and compared again by recursion, which ends because coerce()
// never returns text. A result of 0 also comes with *comparable false, so look at the flag before
// the sign.
int compareValues(const Value& a, const Value& b, bool* comparable) {
  *comparable = true;
  using K = Value::Kind;
  if (a.isNull() || b.isNull()) {
    *comparable = false;
    return 0;
  }
  if (a.kind() == K::kText && b.kind() == K::kText) return text::compare(a.asText(), b.asText());
  if (a.kind() == K::kText && b.kind() != K::kText) {
    auto ca = coerce(a.asText(), b);
    if (!ca) {
      *comparable = false;
      return 0;
    }
    return compareValues(*ca, b, comparable);
  }
  if (b.kind() == K::kText) {
    // The operands are swapped to reach the branch above, so the sign is turned back: for 5
    // against "7", the inner call gives 1 and the result is -1.
    int r = compareValues(b, a, comparable);
    return -r;
  }
  bool an = a.kind() == K::kDecimal || a.kind() == K::kInt;
  bool bn = b.kind() == K::kDecimal || b.kind() == K::kInt;
  if (an && bn) return order(asNumber(a), asNumber(b));
  if (a.kind() != b.kind()) {
    // A date against a datetime: the date's midnight.
    if (a.kind() == K::kDate && b.kind() == K::kDateTime)
      return order(DateTime::fromParts(a.asDate(), 0), b.asDateTime());
    if (a.kind() == K::kDateTime && b.kind() == K::kDate)
      return order(a.asDateTime(), DateTime::fromParts(b.asDate(), 0));
    *comparable = false;
    return 0;
  }
  switch (a.kind()) {
    case K::kBool: return static_cast<int>(a.asBool()) - static_cast<int>(b.asBool());
    case K::kDate: return order(a.asDate(), b.asDate());
    case K::kDateTime: return order(a.asDateTime(), b.asDateTime());
    default: *comparable = false; return 0;
  }
}

// Values that cannot be compared fail every operator, kNe included. A kNot node above turns that
// false into true, so negating kEq and asking for kNe differ on a null field.
bool testValues(const Value& field, CompareOp op, const Value& operand) {
  bool ok = false;
  int c = compareValues(field, operand, &ok);
  if (!ok) return false;
  switch (op) {
    case CompareOp::kEq: return c == 0;
    case CompareOp::kNe: return c != 0;
    case CompareOp::kGe: return c >= 0;
    case CompareOp::kLe: return c <= 0;
    case CompareOp::kGt: return c > 0;
    case CompareOp::kLt: return c < 0;
  }
  return false;
}

// One struct serves the five types: field, index, op and value matter for kCompare, kids for kAnd,
// kOr and kNot, and kNot has exactly one kid. Subtrees are shared between predicates, so a node
// must not be changed once it is in a tree.
struct Predicate::Node {
  enum class Type { kAll, kCompare, kAnd, kOr, kNot } type = Type::kAll;
  std::string field;  // lower case
  int index = -1;     // after bind
  CompareOp op = CompareOp::kEq;
  Value value;
  std::vector<std::shared_ptr<const Node>> kids;
};


Predicate::Predicate() : root_(std::make_shared<Node>()) {}

Predicate Predicate::compare(std::string field, CompareOp op, Value operand) {
  auto n = std::make_shared<Node>();
  n->type = Node::Type::kCompare;
  n->field = text::lower(field);
  n->op = op;
  n->value = std::move(operand);
  return Predicate(n);
}

// Parts that match every row add nothing and are dropped. No part left means match all; a single
// one is returned without a kAnd around it, so matchesAll() and conjunctTerms() see it directly.
Predicate Predicate::allOf(std::vector<Predicate> parts) {
  auto n = std::make_shared<Node>();
  n->type = Node::Type::kAnd;
  for (auto& p : parts)
    if (p.root_->type != Node::Type::kAll) n->kids.push_back(p.root_);
  if (n->kids.empty()) return Predicate();
  if (n->kids.size() == 1) return Predicate(n->kids[0]);
  return Predicate(n);
}

// One part that matches every row decides the whole. An empty list is different: it leaves a kOr
// without kids, which evaluates to false and matches no row.
Predicate Predicate::anyOf(std::vector<Predicate> parts) {
  for (auto& p : parts)
    if (p.root_->type == Node::Type::kAll) return Predicate();
  auto n = std::make_shared<Node>();
  n->type = Node::Type::kOr;
  for (auto& p : parts) n->kids.push_back(p.root_);
  if (n->kids.size() == 1) return Predicate(n->kids[0]);
  return Predicate(n);
}

Predicate Predicate::negate(Predicate p) {
  auto n = std::make_shared<Node>();
  n->type = Node::Type::kNot;
  n->kids.push_back(p.root_);
  return Predicate(n);
}

bool Predicate::matchesAll() const { return root_->type == Node::Type::kAll; }

namespace {

void collect(const Predicate::Node& n, std::vector<std::string>& out) {
  if (n.type == Predicate::Node::Type::kCompare &&
      std::find(out.begin(), out.end(), n.field) == out.end())
    out.push_back(n.field);
  for (auto& k : n.kids) collect(*k, out);
}

// Passes the whole node to `get`, so callers pick the name or the index. kAnd stops at the first
// false and kOr at the first true; later kids are not evaluated, and an error they would give is
// not seen.
template <typename Get>
Result<bool> evalNode(const Predicate::Node& n, const Get& get) {
  using T = Predicate::Node::Type;
  switch (n.type) {
    case T::kAll: return true;
    case T::kCompare: {
      auto v = get(n);
      if (!v.ok()) return v.status();
      return testValues(v.value(), n.op, n.value);
    }
    case T::kAnd:
      for (auto& k : n.kids) {
        auto r = evalNode(*k, get);
        if (!r.ok() || !r.value()) return r;
      }
      return true;
    case T::kOr:
      for (auto& k : n.kids) {
        auto r = evalNode(*k, get);
        if (!r.ok() || r.value()) return r;
      }
      return false;
    case T::kNot: {
      auto r = evalNode(*n.kids[0], get);
      if (!r.ok()) return r;
      return !r.value();
    }
  }
  return false;
}

// Copies the node, then swaps its shared kids for bound copies, so the source tree stays unbound
// and can be bound again to another layout. A negative index from `resolve` fails the whole tree.
Result<std::shared_ptr<const Predicate::Node>> bindNode(const Predicate::Node& n,
                                                        const std::function<int(std::string_view)>& resolve) {
  auto b = std::make_shared<Predicate::Node>(n);
  if (n.type == Predicate::Node::Type::kCompare) {
    b->index = resolve(n.field);
    if (b->index < 0) return Status(Code::kNotFound, "沒有欄位 " + n.field);
  }
  b->kids.clear();
  for (auto& k : n.kids) {
    auto bk = bindNode(*k, resolve);
    if (!bk.ok()) return bk.status();
    b->kids.push_back(bk.value());
  }
  return std::shared_ptr<const Predicate::Node>(b);
}

}  // namespace

std::vector<std::string> Predicate::fields() const {
  std::vector<std::string> out;
  collect(*root_, out);
  return out;
}

Result<bool> Predicate::eval(const std::function<Result<Value>(std::string_view)>& get) const {
  return evalNode(*root_, [&](const Node& n) { return get(n.field); });
}

Result<Predicate::Bound> Predicate::bind(const std::function<int(std::string_view)>& resolve) const {
  auto r = bindNode(*root_, resolve);
  if (!r.ok()) return r.status();
  Bound b;
  b.root_ = r.value();
  return b;
}

Result<bool> Predicate::Bound::eval(const std::function<Result<Value>(int)>& get) const {
  const Predicate::Node* root = root_.get();
  return evalNode(*root, [&](const Predicate::Node& n) { return get(n.index); });
}

bool Predicate::Bound::matchesAll() const {
  return root_->type == Predicate::Node::Type::kAll;
}

// Kids that are kOr, kNot or a nested kAnd are left out, so a matching row must meet these terms
// but meeting them may not be enough; eval() still has to decide. A root of kOr or kNot gives an
// empty list.
std::vector<Predicate::Bound::Term> Predicate::Bound::conjunctTerms() const {
  std::vector<Term> out;
  const Predicate::Node* root = root_.get();
  auto add = [&](const Predicate::Node& n) {
    if (n.type == Predicate::Node::Type::kCompare) out.push_back({n.index, n.op, n.value});
  };
  if (root->type == Predicate::Node::Type::kAnd) {
    for (auto& k : root->kids) add(*k);
  } else {
    add(*root);
  }
  return out;
}

// Stops at the first operand that cannot be resolved. With no terms, allOf() gives a predicate
// that matches every row.
Result<Predicate> predicateFromFilter(const std::vector<FilterTerm>& terms, const ParameterSource& params) {
  std::vector<Predicate> parts;
  for (const auto& t : terms) {
    Value operand;
    switch (t.kind) {
      case OperandKind::kLiteral:
        operand = Value::text(t.text);
        break;
      case OperandKind::kParameter: {
        if (!params.parameter) return Status(Code::kNotFound, "未設定參數 " + std::string(t.text));
        auto v = params.parameter(t.text);
        if (!v.ok()) return v.status();
        operand = v.value();
        break;
      }
      case OperandKind::kCursorField: {
        auto dot = t.text.find('.');
        if (dot == std::string_view::npos || !params.cursorField)
          return Status(Code::kInvalid, "資料表欄位錯誤 " + std::string(t.text));
        auto v = params.cursorField(t.text.substr(0, dot), t.text.substr(dot + 1));
        if (!v.ok()) return v.status();
        operand = v.value();
        break;
      }
    }
    parts.push_back(Predicate::compare(std::string(t.field), t.op, std::move(operand)));
  }
  return Predicate::allOf(std::move(parts));
}

}  // namespace kv
