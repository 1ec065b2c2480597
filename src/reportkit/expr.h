// The expression language of report and label layouts.
//
// A layout's fields, group keys, totals and print conditions are expressions
// over the current row's fields and the report's variables.  The language is
// deliberately small:
//
//   literals     123  12.50  'text'  "text"  .T.  .F.  NULL
//   names        a field of the row or a variable, letter case ignored
//                (fields win over variables of the same name, as in the
//                table engine's own expressions)
//   arithmetic   + - * /  and unary -; + on two texts joins them
//   comparison   = == <> != # < > <= >=   and  a $ b  (text a occurs in b)
//   logic        AND OR NOT, also written .AND. .OR. .NOT.
//   grouping     ( ... )
//   functions    (names without letter case; [..] marks optional arguments)
//     ALLTRIM(s) LTRIM(s) RTRIM(s) TRIM(s) UPPER(s) LOWER(s) LEN(s)
//     LEFT(s,n) RIGHT(s,n) SUBSTR(s,start[,len])  (positions count from 1)
//     PADL(s,n[,c]) PADR(s,n[,c]) SPACE(n)
//     STR(n[,len[,dec]])   number right-aligned in len (10) characters with dec
//                          (0) decimals, rounded half away from zero; fewer
//                          decimals when only those fit, "*" * len when the
//                          whole part does not fit
//     VAL(s) ROUND(n,dec) INT(n) ABS(n)   (ROUND with dec < 0 rounds to tens,
//                          hundreds ...)
//     DTOC(d)              date as the report's date format (four-digit year,
//                          "yyyy/MM/dd" unless the report sets another)
//     DTOS(d)              "yyyyMMdd";  TTOC(t) date format + " HH:mm:ss"
//     YEAR(d) MONTH(d) DAY(d)
//     TRANSFORM(v[,pic])   v through a picture: for numbers 9 or # is a digit,
//                          "," a group separator shown only between digits,
//                          "." the decimal point, a leading "@Z " blanks a
//                          zero; the result keeps the picture's width and is
//                          all "*" when the number does not fit.  For texts
//                          "@!" upper-cases; X 9 A N take the next character,
//                          ! takes it upper-cased, other characters are kept.
//                          Without a picture: the value as the report shows it.
//     IIF(c,a,b)           a when c is true, else b (only one is evaluated)
//     EMPTY(v)             null, blank text, 0, an empty date, .F.
//     ISNULL(v) NVL(v,alt)
//
// Values are QVariant: QString, kv::Decimal, bool, QDate, QDateTime, and null
// (an invalid QVariant).  Every number is an exact decimal (kv::Decimal):
// literals, the results of operators and functions, totals.  A row or a
// variable may give int, qlonglong or double too; a double is read as the
// shortest decimal that it stands for (0.1 is 0.1).  + - * are exact (a
// product with more than 18 decimals is rounded to 18); / keeps 18 decimals
// (fewer for a quotient of more than 20 whole digits); ROUND, STR and
// TRANSFORM round half away from zero on the decimal digits.  A result of
// more than 38 digits is an error, never a wrong figure.
//
// Null rules: a function or operator given null answers null, except that +
// joins a null with a text as if it were empty text, comparisons with null
// are false, and EMPTY, ISNULL, NVL and IIF look at null themselves.  Texts compare with
// trailing blanks ignored (stored text fields are padded); == compares them
// exactly.  A report shows null as nothing; a number shows with at most six
// decimals, trailing zeros left out, unless a picture or STR() says more.
//
// Widths: the functions that make a text of the width they are asked for
// (SPACE, PADL, PADR, STR) make at most kMaxTextWidth characters, the widest
// character field of a table; a wider one is an error that names the call.
//
// Errors: parse() answers a message with the column; eval() throws ExprError
// with a message for a wrong type (text * 2), a number out of range and a
// width beyond kMaxTextWidth.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/decimal.h"
#include "engine/status.h"

namespace kv::report {

// The widest text SPACE, PADL, PADR and STR make: the widest character
// field a table can have.
inline constexpr int kMaxTextWidth = 254;

class ExprError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where an expression's names come from.  resolve() is called once per name
// when the expression is bound; fetch() with the answer at every evaluation.
class ExprScope {
 public:
  virtual ~ExprScope() = default;
  // A non-negative slot for `lowerName` (already lower-cased), or -1 when
  // the scope does not know it.
  virtual int resolve(const QString& lowerName) const = 0;
  virtual QVariant fetch(int slot) const = 0;
  // The format DTOC writes (QDate::toString syntax).
  virtual QString dateFormat() const { return QStringLiteral("yyyy/MM/dd"); }
};

struct ExprNode;

// A parsed expression.  Copies share the parsed tree; bind() fixes the slots
// for one scope, so bind a copy per scope when one expression serves two.
class Expression {
 public:
  Expression() = default;
  static kv::Result<Expression> parse(const QString& text);

  bool isNull() const { return root_ == nullptr; }
  const QString& text() const { return text_; }

  // Resolves every name; answers the names the scope does not know.
  QStringList bind(const ExprScope& scope);
  // Precondition: bound with bind() to a scope of the same kind.
  QVariant eval(const ExprScope& scope) const;

 private:
  std::shared_ptr<ExprNode> root_;
  QString text_;
};

// The text a report prints for a value (null: empty text).
QString displayText(const QVariant& v, const QString& dateFormat = QStringLiteral("yyyy/MM/dd"));
// TRANSFORM(v, picture).
QString transform(const QVariant& v, const QString& picture,
                  const QString& dateFormat = QStringLiteral("yyyy/MM/dd"));
// xBase truth of a value: bool as is, numbers non-zero; null and others false.
bool isTrue(const QVariant& v);
// True for numbers held in a QVariant (kv::Decimal, int, qlonglong, double ...).
bool isNumber(const QVariant& v);
// The exact value of a number (a double as the shortest decimal it stands
// for); nullopt for anything else and for a double that is no number.
std::optional<kv::Decimal> exactNumber(const QVariant& v);
// A number as the report engine holds it.  Such a variant also converts
// with toDouble(), toLongLong(), toInt() and toString() (its exact text).
QVariant numberVariant(const kv::Decimal& d);

}  // namespace kv::report

Q_DECLARE_METATYPE(kv::Decimal)
