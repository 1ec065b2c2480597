// Row conditions: a small tree of comparisons of a field with a bound value,
// joined by and/or/not.  Values are bound as values, never spliced into the
// text of an expression, so a customer name with a quote in it is just a
// value.  Used for the filters of views (built from their FilterTerms with
// the parameters resolved at fill time) and for locating rows in a cursor.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"
#include "engine/value.h"
#include "engine/viewspec.h"

namespace kv {

// Compares two values as a condition does: texts in stored byte order with
// the shorter padded by blanks (equality ignores trailing blanks); numbers by
// value (integer and decimal alike); dates and datetimes in time order;
// false before true.  A text compared with a number, date or logical is read
// as that kind first ("2" against a numeric field, "20260105" against a
// date).  Returns false in *comparable when the kinds cannot be compared or
// either is null (such a comparison is never true).
int compareValues(const Value& a, const Value& b, bool* comparable);
bool testValues(const Value& field, CompareOp op, const Value& operand);

class Predicate {
 public:
  struct Node;  // the tree (defined in predicate.cc)

  // Matches every row.
  Predicate();
  static Predicate compare(std::string field, CompareOp op, Value operand);
  static Predicate equals(std::string field, Value operand) { return compare(std::move(field), CompareOp::kEq, std::move(operand)); }
  static Predicate allOf(std::vector<Predicate> parts);
  static Predicate anyOf(std::vector<Predicate> parts);
  static Predicate negate(Predicate p);

  bool matchesAll() const;

  // Field names used, lower case, each once.
  std::vector<std::string> fields() const;

  // Evaluates with `get(name)` giving the row's value of a field (kNotFound
  // for a field the row lacks, which fails the evaluation).
  Result<bool> eval(const std::function<Result<Value>(std::string_view)>& get) const;

  // A predicate whose field names are resolved to indices once; `get(i)`
  // gives the value of field i.  Built by bind(); kNotFound for an unknown
  // field.
  class Bound {
   public:
    Result<bool> eval(const std::function<Result<Value>(int)>& get) const;
    bool matchesAll() const;
    // Top-level conjunction terms of the form field <op> value, for range
    // planning: (field index, op, value).
    struct Term {
      int field;
      CompareOp op;
      Value value;
    };
    std::vector<Term> conjunctTerms() const;

   private:
    friend class Predicate;
    std::shared_ptr<const Node> root_;
  };
  Result<Bound> bind(const std::function<int(std::string_view)>& resolve) const;

 private:
  explicit Predicate(std::shared_ptr<const Node> n) : root_(std::move(n)) {}
  std::shared_ptr<const Node> root_;
};

// Resolves the operands of a view's filter terms when the view is filled.
struct ParameterSource {
  // A value the opening form supplies (`pkeyvalue`); kNotFound when unset.
  std::function<Result<Value>(std::string_view name)> parameter;
  // The current row's value of `field` in the cursor `alias` of the same
  // workspace (a blank value when that cursor stands past its last row).
  std::function<Result<Value>(std::string_view alias, std::string_view field)> cursorField;
};

// The conjunction of `terms` with each operand resolved now.  A literal
// stays text and is read as the field's kind when compared.
Result<Predicate> predicateFromFilter(const std::vector<FilterTerm>& terms, const ParameterSource& params);

}  // namespace kv
