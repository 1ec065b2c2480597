/*
 * Turns the text of a report expression into a tree and evaluates that tree, and formats values as
 * text with or without a picture. Expression::parse runs a Parser, which pulls tokens one at a
 * time from a Lexer and builds ExprNode objects, checking function names and argument counts on
 * the way. Expression::bind then asks the scope for a slot number for each name, and
 * Expression::eval walks the tree, fetching names by slot, so bind has to come before eval when
 * the expression uses names. Figures are computed as kv::Decimal throughout, and nulls travel as
 * an invalid QVariant. Errors inside are thrown as ExprError; parse turns them into a failed
 * Result, while eval lets them through to its caller.
 */
#include "reportkit/expr.h"

#include <QDate>
#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace kv::report {

// ---------------------------------------------------------------- values

using kv::Decimal;

static bool isDecimal(const QVariant& v) { return v.metaType() == QMetaType::fromType<Decimal>(); }

// Wraps a Decimal for callers that know only QVariant. The converters are process-wide, and the
// static initializer runs once even when several threads arrive together.
QVariant numberVariant(const Decimal& d) {
  // Registered once, before the first number leaves the report kit: callers
  // read numbers with toDouble(), toLongLong(), toInt() and toString().
  static const bool registered = [] {
    QMetaType::registerConverter<Decimal, double>([](const Decimal& x) { return x.toDouble(); });
    QMetaType::registerConverter<Decimal, qlonglong>([](const Decimal& x) { return qlonglong(x.toInt64()); });
    // toInt() holds an out-of-range figure at the nearest int limit, where a plain cast would
    // wrap: 3000000000 reads as 2147483647.
    QMetaType::registerConverter<Decimal, int>([](const Decimal& x) {
      const int64_t n = x.toInt64();
      return int(std::clamp<int64_t>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    });
    QMetaType::registerConverter<Decimal, QString>([](const Decimal& x) { return QString::fromStdString(x.toString()); });
    return true;
  }();
  (void)registered;
  return QVariant::fromValue(d);
}

// Says only that the kind is numeric, not that a figure can be had: a NaN double passes here and
// still yields nothing from exactNumber, so callers have to handle both answers. A bool is not a
// number.
bool isNumber(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Double: case QMetaType::Float:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
      return true;
    default:
      // The type id of Decimal is assigned at run time, so it cannot be a case label above.
      return isDecimal(v);
  }
}

// The one way from any numeric variant to a Decimal; nullopt for other kinds and for an infinite
// or NaN double.
std::optional<Decimal> exactNumber(const QVariant& v) {
  if (isDecimal(v)) return v.value<Decimal>();
  switch (v.metaType().id()) {
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::Short: case QMetaType::Long:
      return Decimal::fromInt(v.toLongLong());
    case QMetaType::UInt: case QMetaType::ULongLong: case QMetaType::UShort: case QMetaType::ULong:
      // Goes through __int128 because an unsigned 64-bit value above the int64 maximum would turn
      // negative in fromInt.
      return Decimal::fromParts(static_cast<__int128>(v.toULongLong()), 0);
    case QMetaType::Double: case QMetaType::Float: {
      const double d = v.toDouble();
      if (!std::isfinite(d)) return std::nullopt;
      return Decimal::fromDouble(d, Decimal::kMaxScale);
    }
    default:
      return std::nullopt;
  }
}

static bool isText(const QVariant& v) { return v.metaType().id() == QMetaType::QString; }
static bool isDate(const QVariant& v) { return v.metaType().id() == QMetaType::QDate; }
static bool isDateTime(const QVariant& v) { return v.metaType().id() == QMetaType::QDateTime; }
static bool isBool(const QVariant& v) { return v.metaType().id() == QMetaType::Bool; }
// Only a missing value is null. An invalid QDate or an empty QString is still a value, which is
// why dateText and isEmptyValue test for those themselves.
static bool isNullValue(const QVariant& v) { return !v.isValid() || v.isNull(); }

// A number with no exact value, such as NaN, counts as zero, so it is false as a condition and
// empty for EMPTY().
static bool isZeroNumber(const QVariant& v) {
  const std::optional<Decimal> d = exactNumber(v);
  return !d || d->isZero();
}

// The condition test behind IIF, AND, OR and NOT. Null is false, a number is true unless zero, and
// text or a date is false whatever it holds.
bool isTrue(const QVariant& v) {
  if (isNullValue(v)) return false;
  if (isBool(v)) return v.toBool();
  if (isNumber(v)) return !isZeroNumber(v);
  return false;
}

// Cuts whatever QChar::isSpace accepts, so tabs and the full-width space U+3000 go as well as the
// plain blank.
static QString rtrimmed(const QString& s) {
  qsizetype n = s.size();
  while (n > 0 && s.at(n - 1).isSpace()) --n;
  return s.left(n);
}

static QString ltrimmed(const QString& s) {
  qsizetype i = 0;
  while (i < s.size() && s.at(i).isSpace()) ++i;
  return s.mid(i);
}

// ROUND(x, dec): half away from zero on the decimal digits; a negative dec
// rounds to tens, hundreds ... (ROUND(1250, -2) is 1300), in one step on the
// mantissa.
static Decimal roundDecimal(const Decimal& x, int dec) {
  if (dec >= 0) return x.round(dec);
  // Widened to 64 bits so that an extreme negative dec cannot overflow. For ROUND(1250, -2) the
  // scale is 0 and drop is 2, so p becomes 100.
  const int64_t drop = int64_t(x.scale()) - dec;  // digits cut off the mantissa
  // 10^38 is the largest power of ten that fits in 128 bits. With more digits dropped, any
  // mantissa is below half a unit, so the answer is zero anyway.
  if (drop > 38) return Decimal();
  unsigned __int128 p = 1;
  for (int64_t i = 0; i < drop; ++i) p *= 10;
  const __int128 m = x.mantissa();
  // The magnitude is taken in unsigned arithmetic because negating the lowest __int128 as a signed
  // value would overflow.
  const unsigned __int128 a = m < 0 ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(m)
                                    : static_cast<unsigned __int128>(m);
  // Compares the remainder with what is left of p instead of doubling it, which could overflow.
  // 1250 / 100 gives 12 with remainder 50; 50 >= 50 rounds up to 13, and 13 at scale -2 is 1300.
  const unsigned __int128 q = a / p + (a % p >= p - a % p ? 1 : 0);
  return Decimal::fromParts(m < 0 ? -static_cast<__int128>(q) : static_cast<__int128>(q), dec);  // q * 10^-dec
}

// |x| with exactly `dec` decimals ("0.50", "1234"), x already rounded to them.
static QString plainDigits(const Decimal& x, int dec) {
  const Decimal a = x.sign() < 0 ? -x : x;
  const kv::Result<std::string> t = a.format(60, dec);  // 38 digits, a point and room
  return t.ok() ? QString::fromStdString(t.value()).trimmed() : QString();
}

// Six decimals at most are shown when no picture is given, so a long quotient such as 1/3 prints
// as 0.333333.
static QString numberText(const Decimal& d) { return QString::fromStdString(d.round(6).toString()); }

static QString dateText(const QDate& d, const QString& fmt) {
  return d.isValid() ? d.toString(fmt) : QString();
}

static QString dateTimeText(const QDateTime& t, const QString& fmt) {
  return t.isValid() ? t.toString(fmt + QStringLiteral(" HH:mm:ss")) : QString();
}

// The text of a value without a picture, also what PADL and PADR pad. Null and invalid dates give
// an empty string, and a number with no exact value gives a single star.
QString displayText(const QVariant& v, const QString& dateFormat) {
  if (isNullValue(v)) return QString();
  if (isText(v)) return v.toString();
  if (isBool(v)) return v.toBool() ? QStringLiteral(".T.") : QStringLiteral(".F.");
  if (isNumber(v)) {
    const std::optional<Decimal> d = exactNumber(v);
    return d ? numberText(*d) : QStringLiteral("*");
  }
  if (isDate(v)) return dateText(v.toDate(), dateFormat);
  if (isDateTime(v)) return dateTimeText(v.toDateTime(), dateFormat);
  return v.toString();
}

// Fills the picture's 9 and # slots with the digits of x. With "99,999.99", 1234.5 rounds to
// 1234.50; the integer side takes 4, 3, 2, the comma and 1, then a blank in the spare slot, and
// the result is " 1,234.50". For -1234.5 the spare slot takes the sign: "-1,234.50".
static QString numberPicture(const Decimal& x, QString pic) {
  bool blankZero = false;
  if (pic.startsWith(QStringLiteral("@Z"), Qt::CaseInsensitive)) {
    blankZero = true;
    // The function code and the blanks after it are dropped first, so the blank or starred results
    // below are as wide as the picture proper.
    pic = ltrimmed(pic.mid(2));
  }
  const qsizetype point = pic.indexOf('.');
  const QString intPart = point < 0 ? pic : pic.left(point);
  const QString decPart = point < 0 ? QString() : pic.mid(point + 1);
  int decSlots = 0;
  for (QChar c : decPart)
    if (c == '9' || c == '#') ++decSlots;
  // Rounding comes before the zero test and the sign, so -0.001 under two decimal slots is a plain
  // zero: it blanks under @Z and needs no slot for a minus.
  const Decimal r = x.round(decSlots);
  if (blankZero && r.isZero()) return QString(pic.size(), ' ');

  const QString digitsAll = plainDigits(r, std::min(decSlots, Decimal::kMaxScale));
  const qsizetype dp = digitsAll.indexOf('.');
  QString intDigits = dp < 0 ? digitsAll : digitsAll.left(dp);
  // Zeros are added up to decSlots because the digits stop at kMaxScale decimals. The loop over
  // decPart reads one digit per slot and would run off the end otherwise.
  const QString decDigits = (dp < 0 ? QString() : digitsAll.mid(dp + 1)).leftJustified(decSlots, '0');
  const bool negative = r.sign() < 0;

  // Integer side, right to left.
  QString out;
  qsizetype next = intDigits.size() - 1;  // next digit to place, from the right
  // A positive figure counts as already signed, so its spare slots get blanks only.
  bool signPlaced = !negative;
  for (qsizetype i = intPart.size() - 1; i >= 0; --i) {
    const QChar c = intPart.at(i);
    if (c == '9' || c == '#') {
      if (next >= 0) {
        out.prepend(intDigits.at(next--));
      } else if (!signPlaced) {
        out.prepend('-');
        signPlaced = true;
      } else {
        out.prepend(' ');
      }
    } else if (c == ',') {
      // A comma with no digit left to stand before it becomes a blank: 12 in "99,999" prints as
      // four blanks and 12.
      out.prepend(next >= 0 ? QChar(',') : QChar(' '));
    } else {
      out.prepend(c);
    }
  }
  // Digits left over, or a minus with no slot, would print a wrong figure, so the whole field
  // turns to stars: 1234 in "999" gives "***", and so does -123.
  if (next >= 0 || !signPlaced) return QString(pic.size(), '*');
  if (point >= 0) {
    out += '.';
    qsizetype d = 0;
    for (QChar c : decPart) {
      if (c == '9' || c == '#') out += decDigits.at(d++);
      else out += c;
    }
  }
  return out;
}

// Each slot character takes the next character of s without checking its kind, and ! also
// upper-cases it; anything else in the picture is copied. "123456" in "999-999" gives "123-456".
// Text too short leaves blanks, and text beyond the last slot is dropped.
static QString textPicture(const QString& s, const QString& pic) {
  if (pic.startsWith(QStringLiteral("@!"))) return s.toUpper();
  QString out;
  qsizetype k = 0;
  for (QChar c : pic) {
    const QChar u = c.toUpper();
    if (u == 'X' || u == '9' || u == 'A' || u == 'N' || c == '!') {
      const QChar ch = k < s.size() ? s.at(k) : QChar(' ');
      ++k;
      out += c == '!' ? ch.toUpper() : ch;
    } else {
      out += c;
    }
  }
  return out;
}

// The picture applies to numbers and text only; dates and logical values show as displayText gives
// them. A number with no exact value fills the picture's width with stars.
QString transform(const QVariant& v, const QString& picture, const QString& dateFormat) {
  if (isNullValue(v)) return QString();
  if (picture.isEmpty()) return displayText(v, dateFormat);
  if (isNumber(v)) {
    const std::optional<Decimal> d = exactNumber(v);
    return d ? numberPicture(*d, picture) : QString(picture.size(), '*');
  }
  if (isText(v)) return textPicture(v.toString(), picture);
  return displayText(v, dateFormat);
}

// ---------------------------------------------------------------- tree

enum class Op {
  kLiteral, kName, kCall, kNeg, kNot, kAnd, kOr,
  kAdd, kSub, kMul, kDiv, kEq, kExactEq, kNe, kLt, kGt, kLe, kGe, kContains,
};

// One node of the tree. A default node is a literal holding no value, which is how NULL is
// represented. Copying a node copies the pointers in kids, so the copy shares its subtrees until
// they are cloned.
struct ExprNode {
  Op op = Op::kLiteral;
  QVariant literal;
  QString name;       // lower-cased name or function name
  QString source;     // a call as written, for messages
  // Set by bindNode through a const tree, hence mutable; -1 means not bound or not known to the
  // scope.
  mutable int slot = -1;
  std::vector<std::shared_ptr<ExprNode>> kids;
};

namespace {

using NodePtr = std::shared_ptr<ExprNode>;

struct Token {
  enum Kind { kEnd, kNumber, kString, kName, kOp, kLParen, kRParen, kComma } kind = kEnd;
  QString text;  // also a number as written
  Decimal number;
  int column = 0;  // 1-based
};

// Cuts the text into tokens on demand. It keeps a reference to the string, which must outlive it,
// and reports errors with a 1-based column counted in QChar units.
class Lexer {
 public:
  explicit Lexer(const QString& s) : s_(s) {}

  Token next() {
    while (i_ < s_.size() && s_.at(i_).isSpace()) ++i_;
    Token t;
    t.column = static_cast<int>(i_) + 1;
    if (i_ >= s_.size()) return t;
    const QChar c = s_.at(i_);
    // Tested before the dotted words below, so that .5 is read as a number and not as the start of
    // .T. or .AND.
    if (c.isDigit() || (c == '.' && i_ + 1 < s_.size() && s_.at(i_ + 1).isDigit())) {
      // The run takes every digit and point, so something like 1.2.3 reaches Decimal::parse as one
      // piece, and a refusal is reported at the column where the run began.
      qsizetype j = i_;
      while (j < s_.size() && (s_.at(j).isDigit() || s_.at(j) == '.')) ++j;
      t.text = s_.mid(i_, j - i_);
      const std::optional<Decimal> d = Decimal::parse(t.text.toStdString());
      if (!d) throw error(t.column, QStringLiteral("數字 '%1' 錯誤").arg(t.text));
      t.number = *d;
      t.kind = Token::kNumber;
      i_ = j;
      return t;
    }
    if (c == '\'' || c == '"') {
      // There is no escape inside a string: it ends at the next quote of the same kind, so text
      // with an apostrophe has to stand in double quotes.
      const qsizetype end = s_.indexOf(c, i_ + 1);
      if (end < 0) throw error(t.column, QStringLiteral("文字的引號沒有結束"));
      t.kind = Token::kString;
      t.text = s_.mid(i_ + 1, end - i_ - 1);
      i_ = end + 1;
      return t;
    }
    if (c == '.') {  // .T. .F. .AND. .OR. .NOT.
      const qsizetype end = s_.indexOf('.', i_ + 1);
      if (end > i_ + 1) {
        const QString w = s_.mid(i_ + 1, end - i_ - 1).toUpper();
        if (w == "T" || w == "F" || w == "Y" || w == "N" || w == "AND" || w == "OR" || w == "NOT") {
          i_ = end + 1;
          t.kind = Token::kName;
          // Keeps the dots in the token, which lets the parser tell the constant .T. from a field
          // named T.
          t.text = QStringLiteral(".") + w + QStringLiteral(".");
          return t;
        }
      }
      throw error(t.column, QStringLiteral("多出的 '.'"));
    }
    if (c.isLetter() || c == '_') {
      qsizetype j = i_;
      while (j < s_.size() && (s_.at(j).isLetterOrNumber() || s_.at(j) == '_')) ++j;
      t.kind = Token::kName;
      t.text = s_.mid(i_, j - i_);
      i_ = j;
      return t;
    }
    // Moves past the first character before the switch, so take() looks at the one after it.
    // take() consumes only on a match, which lets < try > and then = in turn.
    ++i_;
    switch (c.unicode()) {
      case '(': t.kind = Token::kLParen; return t;
      case ')': t.kind = Token::kRParen; return t;
      case ',': t.kind = Token::kComma; return t;
      case '+': case '-': case '*': case '/': case '$': case '#':
        t.kind = Token::kOp; t.text = c; return t;
      case '=':
        t.kind = Token::kOp;
        t.text = take('=') ? QStringLiteral("==") : QStringLiteral("=");
        return t;
      case '!':
        if (take('=')) { t.kind = Token::kOp; t.text = QStringLiteral("<>"); return t; }
        break;
      case '<':
        t.kind = Token::kOp;
        t.text = take('>') ? QStringLiteral("<>") : take('=') ? QStringLiteral("<=") : QStringLiteral("<");
        return t;
      case '>':
        t.kind = Token::kOp;
        t.text = take('=') ? QStringLiteral(">=") : QStringLiteral(">");
        return t;
      default:
        break;
    }
    throw error(t.column, QStringLiteral("多出的 '%1'").arg(c));
  }

  static ExprError error(int column, const QString& what) {
    return ExprError(QStringLiteral("第 %1 字:%2").arg(column).arg(what).toStdString());
  }

 private:
  bool take(char c) {
    if (i_ < s_.size() && s_.at(i_) == QLatin1Char(c)) { ++i_; return true; }
    return false;
  }
  const QString& s_;
  qsizetype i_ = 0;
};

// Recursive descent with one token of lookahead. Each parse method expects tok_ on its first token
// and leaves it on the first token that is not its own. From loosest to tightest the levels are
// OR, AND, NOT, comparison, + and -, * and /, and the sign.
class Parser {
 public:
  explicit Parser(const QString& s) : src_(s), lex_(s) { advance(); }

  NodePtr parseAll() {
    NodePtr n = parseOr();
    // Whatever remains after a complete expression is an error; without this test "1 2" would
    // silently evaluate to 1.
    if (tok_.kind != Token::kEnd) throw Lexer::error(tok_.column, QStringLiteral("多出的 '%1'").arg(tokenText()));
    return n;
  }

 private:
  void advance() { tok_ = lex_.next(); }
  QString tokenText() const {
    switch (tok_.kind) {
      case Token::kLParen: return QStringLiteral("(");
      case Token::kRParen: return QStringLiteral(")");
      case Token::kComma: return QStringLiteral(",");
      case Token::kNumber: return tok_.text;
      case Token::kString: return QStringLiteral("'") + tok_.text + QStringLiteral("'");
      default: return tok_.text;
    }
  }
  // Accepts the bare and the dotted spelling in any letter case. The bare words can therefore not
  // serve as field names.
  bool isWord(const char* upper, const char* dotted) const {
    if (tok_.kind != Token::kName) return false;
    const QString u = tok_.text.toUpper();
    return u == QLatin1String(upper) || u == QLatin1String(dotted);
  }
  bool isOp(const char* op) const { return tok_.kind == Token::kOp && tok_.text == QLatin1String(op); }

  static NodePtr make(Op op, std::vector<NodePtr> kids) {
    auto n = std::make_shared<ExprNode>();
    n->op = op;
    n->kids = std::move(kids);
    return n;
  }

  NodePtr parseOr() {
    NodePtr l = parseAnd();
    while (isWord("OR", ".OR.")) { advance(); l = make(Op::kOr, {l, parseAnd()}); }
    return l;
  }
  NodePtr parseAnd() {
    NodePtr l = parseNot();
    while (isWord("AND", ".AND.")) { advance(); l = make(Op::kAnd, {l, parseNot()}); }
    return l;
  }
  // NOT sits above comparison, so NOT a = b means NOT (a = b). It calls itself so that a repeated
  // NOT also parses.
  NodePtr parseNot() {
    if (isWord("NOT", ".NOT.")) { advance(); return make(Op::kNot, {parseNot()}); }
    return parseCompare();
  }
  // Takes at most one comparison, as there is no loop: in a = b = c the second = is left over and
  // reported by parseAll or by the missing closing bracket. isOp matches the whole token, so the
  // order of the table does not matter.
  NodePtr parseCompare() {
    NodePtr l = parseAdd();
    static const std::pair<const char*, Op> ops[] = {
        {"=", Op::kEq}, {"==", Op::kExactEq}, {"<>", Op::kNe}, {"#", Op::kNe}, {"<", Op::kLt},
        {">", Op::kGt}, {"<=", Op::kLe}, {">=", Op::kGe}, {"$", Op::kContains}};
    for (const auto& [text, op] : ops) {
      if (isOp(text)) {
        advance();
        return make(op, {l, parseAdd()});
      }
    }
    return l;
  }
  // The loop hangs the tree to the left: 10 - 4 - 3 is (10 - 4) - 3, which gives 3. parseMul does
  // the same for division.
  NodePtr parseAdd() {
    NodePtr l = parseMul();
    for (;;) {
      if (isOp("+")) { advance(); l = make(Op::kAdd, {l, parseMul()}); }
      else if (isOp("-")) { advance(); l = make(Op::kSub, {l, parseMul()}); }
      else return l;
    }
  }
  NodePtr parseMul() {
    NodePtr l = parseUnary();
    for (;;) {
      if (isOp("*")) { advance(); l = make(Op::kMul, {l, parseUnary()}); }
      else if (isOp("/")) { advance(); l = make(Op::kDiv, {l, parseUnary()}); }
      else return l;
    }
  }
  // The sign binds tighter than * and may follow an operator, as in 2 * -3. A plus leaves no node,
  // so its operand is not checked to be a number.
  NodePtr parseUnary() {
    if (isOp("-")) { advance(); return make(Op::kNeg, {parseUnary()}); }
    if (isOp("+")) { advance(); return parseUnary(); }
    return parsePrimary();
  }
  NodePtr parsePrimary() {
    auto n = std::make_shared<ExprNode>();
    switch (tok_.kind) {
      case Token::kNumber:
        n->literal = numberVariant(tok_.number);
        advance();
        return n;
      case Token::kString:
        n->literal = tok_.text;
        advance();
        return n;
      case Token::kLParen: {
        advance();
        NodePtr inner = parseOr();
        if (tok_.kind != Token::kRParen) throw Lexer::error(tok_.column, QStringLiteral("缺少 ')'"));
        advance();
        return inner;
      }
      case Token::kName: {
        const QString u = tok_.text.toUpper();
        const int column = tok_.column;
        if (u == ".T." || u == ".Y.") { n->literal = true; advance(); return n; }
        if (u == ".F." || u == ".N.") { n->literal = false; advance(); return n; }
        if (u == "NULL") { advance(); return n; }
        // An operator word met where a value is due has no left operand; without this test it
        // would be taken for a field name.
        if (u == ".AND." || u == ".OR." || u == ".NOT." || u == "AND" || u == "OR" || u == "NOT")
          throw Lexer::error(column, QStringLiteral("'%1' 前面缺少值").arg(tok_.text));
        n->name = tok_.text.toLower();
        advance();
        // Only an opening bracket makes a call, so a field may share its name with a function:
        // left is a field, left(x, 2) a call.
        if (tok_.kind != Token::kLParen) {
          n->op = Op::kName;
          return n;
        }
        advance();
        n->op = Op::kCall;
        if (tok_.kind != Token::kRParen) {
          for (;;) {
            n->kids.push_back(parseOr());
            if (tok_.kind == Token::kComma) { advance(); continue; }
            break;
          }
        }
        if (tok_.kind != Token::kRParen) throw Lexer::error(tok_.column, QStringLiteral("缺少 ')'"));
        // Must run while tok_ is still the closing bracket, as its column gives the end. For
        // SPACE(5) at column 1 the bracket is at column 8, so eight characters are taken.
        n->source = src_.mid(column - 1, tok_.column - column + 1);
        advance();
        checkCall(*n, column);
        return n;
      }
      case Token::kEnd:
        throw Lexer::error(tok_.column, QStringLiteral("結尾缺少值"));
      default:
        throw Lexer::error(tok_.column, QStringLiteral("多出的 '%1'").arg(tokenText()));
    }
  }

  static void checkCall(const ExprNode& n, int column);

  const QString& src_;
  Lexer lex_;
  Token tok_;
};

// ---------------------------------------------------------------- functions

struct Function {
  const char* name;
  int minArgs;
  int maxArgs;
};

// Names and argument counts accepted at parse time, in lower case to match ExprNode::name. An
// entry added here also needs its branch in callFunction, or the call parses and then fails when
// evaluated.
const Function kFunctions[] = {
    {"alltrim", 1, 1}, {"ltrim", 1, 1}, {"rtrim", 1, 1}, {"trim", 1, 1}, {"upper", 1, 1},
    {"lower", 1, 1}, {"len", 1, 1}, {"left", 2, 2}, {"right", 2, 2}, {"substr", 2, 3},
    {"padl", 2, 3}, {"padr", 2, 3}, {"space", 1, 1}, {"str", 1, 3}, {"val", 1, 1},
    {"round", 2, 2}, {"int", 1, 1}, {"abs", 1, 1}, {"dtoc", 1, 1}, {"dtos", 1, 1},
    {"ttoc", 1, 1}, {"year", 1, 1}, {"month", 1, 1}, {"day", 1, 1}, {"transform", 1, 2},
    {"iif", 3, 3}, {"empty", 1, 1}, {"isnull", 1, 1}, {"nvl", 2, 2},
};

void Parser::checkCall(const ExprNode& n, int column) {
  for (const Function& f : kFunctions) {
    if (n.name == QLatin1String(f.name)) {
      const int argc = static_cast<int>(n.kids.size());
      if (argc < f.minArgs || argc > f.maxArgs)
        throw Lexer::error(column, QStringLiteral("%1() 需要 %2 個參數,不是 %3 個")
                                       .arg(n.name.toUpper())
                                       .arg(f.minArgs == f.maxArgs ? QString::number(f.minArgs)
                                                                   : QStringLiteral("%1 到 %2").arg(f.minArgs).arg(f.maxArgs))
                                       .arg(argc));
      return;
    }
  }
  throw Lexer::error(column, QStringLiteral("不明的函數 %1()").arg(n.name.toUpper()));
}

QString kindName(const QVariant& v) {
  if (isNullValue(v)) return QStringLiteral("空值");
  if (isText(v)) return QStringLiteral("文字");
  if (isNumber(v)) return QStringLiteral("數字");
  if (isDate(v)) return QStringLiteral("日期");
  if (isDateTime(v)) return QStringLiteral("日期時間");
  if (isBool(v)) return QStringLiteral("邏輯值");
  return QString::fromLatin1(v.typeName());
}

[[noreturn]] void typeError(const QString& what) { throw ExprError(what.toStdString()); }

// Throws on null as well, so callers deal with nulls first. The argument where is the function or
// operator named in the message.
Decimal needNumber(const QVariant& v, const char* where) {
  const std::optional<Decimal> d = isNumber(v) ? exactNumber(v) : std::nullopt;
  if (!d) typeError(QStringLiteral("%1 需要數字").arg(QLatin1String(where)));
  return *d;
}

// A count or position: the whole part, held within int.
int needInt(const QVariant& v, const char* where) {
  const int64_t n = needNumber(v, where).toInt64();
  return int(std::clamp<int64_t>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The width asked of SPACE, PADL, PADR or STR: 0 for a negative one; beyond
// kMaxTextWidth an error that names the call, before anything is made.
int needWidth(const ExprNode& call, const QVariant& v, const char* where) {
  // The limit is compared as a Decimal before narrowing, so a huge width cannot wrap into a small
  // int and slip past it.
  const Decimal w = needNumber(v, where).trunc(0);
  if (w > Decimal::fromInt(kMaxTextWidth))
    typeError(QStringLiteral("運算式 %1 的寬度 %2 超過上限 %3 字元")
                  .arg(call.source, QString::fromStdString(w.toString()))
                  .arg(kMaxTextWidth));
  return w.sign() < 0 ? 0 : int(w.toInt64());
}

// A result as a value; one that ran past the 38 digits a number holds (the
// arithmetic saturates there) is an error, never a wrong figure.
QVariant checked(const Decimal& d, const char* where) {
  // The largest __int128, 2^127 - 1. Saturated arithmetic stops at this value, so a mantissa that
  // reaches it on either side is taken as overflow.
  constexpr __int128 kLimit = static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1);
  if (d.mantissa() >= kLimit || d.mantissa() <= -kLimit)
    typeError(QStringLiteral("%1 的結果超出 38 位數").arg(QLatin1String(where)));
  return numberVariant(d);
}

QVariant count(qint64 n) { return numberVariant(Decimal::fromInt(n)); }

// a / b with 18 decimals, fewer when the whole part needs the digits.
Decimal quotient(const Decimal& a, const Decimal& b) {
  const std::string whole = a.div(b, 0)->trunc(0).toString();
  const int digits = int(whole.size()) - (whole.front() == '-' ? 1 : 0);
  return *a.div(b, std::clamp(37 - digits, 0, Decimal::kMaxScale));
}

QString needText(const QVariant& v, const char* where) {
  if (!isText(v)) typeError(QStringLiteral("%1 需要文字").arg(QLatin1String(where)));
  return v.toString();
}

QDate needDate(const QVariant& v, const char* where) {
  if (isDate(v)) return v.toDate();
  if (isDateTime(v)) return v.toDateTime().date();
  typeError(QStringLiteral("%1 需要日期").arg(QLatin1String(where)));
}

// The test behind EMPTY(): blank text, zero, false, and an invalid date or datetime count as empty
// along with null.
bool isEmptyValue(const QVariant& v) {
  if (isNullValue(v)) return true;
  if (isText(v)) return v.toString().trimmed().isEmpty();
  if (isNumber(v)) return isZeroNumber(v);
  if (isBool(v)) return !v.toBool();
  if (isDate(v)) return !v.toDate().isValid();
  if (isDateTime(v)) return !v.toDateTime().isValid();
  return false;
}

QString strFunction(const Decimal& x, int len, int dec) {
  if (len <= 0) return QString();
  dec = std::clamp(dec, 0, Decimal::kMaxScale);
  kv::Result<std::string> s = x.format(len, dec);
  if (!s.ok() && dec > 0) {
    // Fewer decimals when the number fits without them, as xBase does.
    const int whole = int(plainDigits(x.round(0), 0).size()) + (x.round(0).sign() < 0 ? 1 : 0);
    // One place is kept for the point. STR(1234.567, 6, 3) does not fit; the whole part takes 4,
    // so room is 6 - 4 - 1 = 1 and the second try gives "1234.6".
    const int room = len - whole - 1;
    if (room >= 0) s = x.format(len, room);
  }
  // Stars fill the asked width, so the columns after it stay in line.
  if (!s.ok()) return QString(len, '*');
  return QString::fromStdString(s.value());
}

// Three-way compare of two non-null values; throws on kinds that do not compare.
int compareValues(const QVariant& a, const QVariant& b, bool exact) {
  if (isNumber(a) && isNumber(b)) {
    const Decimal x = needNumber(a, "compare"), y = needNumber(b, "compare");
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (isText(a) && isText(b)) {
    const QString x = exact ? a.toString() : rtrimmed(a.toString());
    const QString y = exact ? b.toString() : rtrimmed(b.toString());
    return x.compare(y);
  }
  if ((isDate(a) || isDateTime(a)) && (isDate(b) || isDateTime(b))) {
    // A plain date compares with a datetime as the start of its day.
    const QDateTime x = isDate(a) ? a.toDate().startOfDay() : a.toDateTime();
    const QDateTime y = isDate(b) ? b.toDate().startOfDay() : b.toDateTime();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (isBool(a) && isBool(b)) return int(a.toBool()) - int(b.toBool());
  typeError(QStringLiteral("無法比較%1與%2").arg(kindName(a), kindName(b)));
}

QVariant evalNode(const ExprNode& n, const ExprScope& scope);

QVariant callFunction(const ExprNode& n, const ExprScope& scope) {
  const QString& f = n.name;
  auto arg = [&](size_t i) { return evalNode(*n.kids[i], scope); };
  // These four come before the general argument loop because they must see nulls themselves. IIF
  // and NVL also evaluate only the branch they need, so IIF(n = 0, 0, x / n) never divides by
  // zero.
  if (f == "iif") return isTrue(arg(0)) ? arg(1) : arg(2);
  if (f == "isnull") return isNullValue(arg(0));
  if (f == "empty") return isEmptyValue(arg(0));
  if (f == "nvl") {
    QVariant v = arg(0);
    return isNullValue(v) ? arg(1) : v;
  }
  std::vector<QVariant> a;
  a.reserve(n.kids.size());
  for (size_t i = 0; i < n.kids.size(); ++i) {
    a.push_back(arg(i));
    // A null argument makes the whole call null, ahead of any type check, and later arguments are
    // not evaluated.
    if (isNullValue(a.back())) return QVariant();
  }
  const char* where = nullptr;
  // Owns the characters that where points to, so it has to live until the function returns.
  const QByteArray nameBytes = f.toUpper().toLatin1() + "()";
  where = nameBytes.constData();
  if (f == "alltrim") return needText(a[0], where).trimmed();
  if (f == "ltrim") return ltrimmed(needText(a[0], where));
  if (f == "rtrim" || f == "trim") return rtrimmed(needText(a[0], where));
  if (f == "upper") return needText(a[0], where).toUpper();
  if (f == "lower") return needText(a[0], where).toLower();
  if (f == "len") return count(needText(a[0], where).size());
  // Clamped at 0 because QString::left and right return the whole string for a negative count.
  if (f == "left") return needText(a[0], where).left(std::max(0, needInt(a[1], where)));
  if (f == "right") return needText(a[0], where).right(std::max(0, needInt(a[1], where)));
  if (f == "substr") {
    const QString s = needText(a[0], where);
    const int start = std::max(1, needInt(a[1], where));
    // Without a third argument -1 makes mid() run to the end. Positions count from 1:
    // SUBSTR("ABCDE", 2, 3) is mid(1, 3), "BCD".
    const int len = a.size() > 2 ? std::max(0, needInt(a[2], where)) : -1;
    return s.mid(start - 1, len);
  }
  if (f == "padl" || f == "padr") {
    const QString s = displayText(a[0], scope.dateFormat());
    const int len = needWidth(n, a[1], where);
    const QString fill = a.size() > 2 ? needText(a[2], where) : QStringLiteral(" ");
    const QChar c = fill.isEmpty() ? QChar(' ') : fill.at(0);
    // Text that is too long is cut to the width: PADL keeps its right end, PADR its left.
    if (s.size() >= len) return f == "padl" ? s.right(len) : s.left(len);
    return f == "padl" ? s.rightJustified(len, c) : s.leftJustified(len, c);
  }
  if (f == "space") return QString(needWidth(n, a[0], where), ' ');
  if (f == "str") {
    const Decimal x = needNumber(a[0], where);
    const int len = a.size() > 1 ? needWidth(n, a[1], where) : 10;
    const int dec = a.size() > 2 ? needInt(a[2], where) : 0;
    return strFunction(x, len, dec);
  }
  if (f == "val") {
    // Leading number of the text, 0 when there is none (as xBase VAL).
    const QString s = needText(a[0], where).trimmed();
    qsizetype j = 0;
    if (j < s.size() && (s.at(j) == '-' || s.at(j) == '+')) ++j;
    bool point = false;
    for (; j < s.size(); ++j) {
      if (s.at(j) == '.' && !point) point = true;
      else if (!s.at(j).isDigit()) break;
    }
    // "12.5kg" gives 12.5, and a second point ends the number. A prefix that does not parse, such
    // as a lone sign, counts as 0.
    return numberVariant(Decimal::parse(s.left(j).toStdString()).value_or(Decimal()));
  }
  if (f == "round") return checked(roundDecimal(needNumber(a[0], where), needInt(a[1], where)), where);
  if (f == "int") return numberVariant(needNumber(a[0], where).trunc(0));
  if (f == "abs") {
    const Decimal x = needNumber(a[0], where);
    return numberVariant(x.sign() < 0 ? -x : x);
  }
  if (f == "dtoc") return dateText(needDate(a[0], where), scope.dateFormat());
  if (f == "dtos") {
    const QDate d = needDate(a[0], where);
    // An empty date gives eight blanks, the width of a real one, so keys joined from several parts
    // keep their positions.
    return d.isValid() ? d.toString(QStringLiteral("yyyyMMdd")) : QString(8, ' ');
  }
  if (f == "ttoc") {
    if (isDate(a[0])) return dateTimeText(a[0].toDate().startOfDay(), scope.dateFormat());
    if (!isDateTime(a[0])) typeError(QStringLiteral("TTOC() 需要日期時間"));
    return dateTimeText(a[0].toDateTime(), scope.dateFormat());
  }
  // QDate returns 0 for the parts of an invalid date, so an empty date has year, month and day 0.
  if (f == "year") return count(needDate(a[0], where).year());
  if (f == "month") return count(needDate(a[0], where).month());
  if (f == "day") return count(needDate(a[0], where).day());
  if (f == "transform")
    return transform(a[0], a.size() > 1 ? needText(a[1], where) : QString(), scope.dateFormat());
  typeError(QStringLiteral("不明的函數 %1").arg(f));
}

QVariant evalNode(const ExprNode& n, const ExprScope& scope) {
  switch (n.op) {
    case Op::kLiteral:
      return n.literal;
    case Op::kName:
      // Raised only when the name is reached: an unknown name in the IIF branch not taken, or
      // after a short circuit, does not stop the evaluation.
      if (n.slot < 0) typeError(QStringLiteral("不明的名稱 '%1'").arg(n.name));
      return scope.fetch(n.slot);
    case Op::kCall:
      return callFunction(n, scope);
    case Op::kAnd:
      // The right side is skipped once the left decides, and a null operand counts as false, so
      // AND and OR yield a bool and not a null.
      return isTrue(evalNode(*n.kids[0], scope)) && isTrue(evalNode(*n.kids[1], scope));
    case Op::kOr:
      return isTrue(evalNode(*n.kids[0], scope)) || isTrue(evalNode(*n.kids[1], scope));
    case Op::kNot: {
      const QVariant v = evalNode(*n.kids[0], scope);
      // NOT of a null stays null, but a comparison with null is already false, so NOT (x = NULL)
      // is true.
      if (isNullValue(v)) return QVariant();
      return !isTrue(v);
    }
    case Op::kNeg: {
      const QVariant v = evalNode(*n.kids[0], scope);
      if (isNullValue(v)) return QVariant();
      return numberVariant(-needNumber(v, "-"));
    }
    default:
      break;
  }
  const QVariant a = evalNode(*n.kids[0], scope);
  const QVariant b = evalNode(*n.kids[1], scope);
  if (n.op == Op::kAdd) {
    if (isText(a) || isText(b)) {
      // Handled before the general null rule: a null joined to text counts as an empty string, so
      // a missing part does not blank the whole text. Two nulls without any text fall through and
      // give null.
      if ((isText(a) || isNullValue(a)) && (isText(b) || isNullValue(b))) return a.toString() + b.toString();
      typeError(QStringLiteral("+ 無法連接文字與%1").arg(kindName(isText(a) ? b : a)));
    }
    if (isNullValue(a) || isNullValue(b)) return QVariant();
    // Only the whole part of the number counts as days, and the date has to be on the left.
    if (isDate(a) && isNumber(b)) return a.toDate().addDays(needNumber(b, "+").toInt64());
    return checked(needNumber(a, "+") + needNumber(b, "+"), "+");
  }
  if (isNullValue(a) || isNullValue(b)) {
    switch (n.op) {
      case Op::kSub: case Op::kMul: case Op::kDiv: return QVariant();
      // This includes <> and $, so x <> NULL is false just as x = NULL is; ISNULL() is the way to
      // test for null.
      default: return false;  // comparisons with null are false
    }
  }
  switch (n.op) {
    case Op::kSub:
      // Days from b to a, positive when a is the later date.
      if (isDate(a) && isDate(b)) return count(b.toDate().daysTo(a.toDate()));
      if (isDate(a) && isNumber(b)) return a.toDate().addDays(-needNumber(b, "-").toInt64());
      return checked(needNumber(a, "-") - needNumber(b, "-"), "-");
    case Op::kMul:
      return checked(needNumber(a, "*") * needNumber(b, "*"), "*");
    case Op::kDiv: {
      const Decimal d = needNumber(b, "/");
      if (d.isZero()) typeError(QStringLiteral("除數為零"));
      return checked(quotient(needNumber(a, "/"), d), "/");
    }
    case Op::kContains:
      // True when the left text occurs in the right one, case-sensitively. The left side loses its
      // trailing blanks first, so a padded field still matches; an all-blank one becomes empty and
      // is found in any text.
      return needText(b, "$").contains(rtrimmed(needText(a, "$")));
    case Op::kEq: return compareValues(a, b, false) == 0;
    case Op::kExactEq: return compareValues(a, b, true) == 0;
    case Op::kNe: return compareValues(a, b, false) != 0;
    case Op::kLt: return compareValues(a, b, false) < 0;
    case Op::kGt: return compareValues(a, b, false) > 0;
    case Op::kLe: return compareValues(a, b, false) <= 0;
    case Op::kGe: return compareValues(a, b, false) >= 0;
    default:
      typeError(QStringLiteral("不明的運算子"));
  }
}

// Visits the whole tree, including branches that may never be evaluated, and collects every
// unknown name once, so that they can be reported together.
void bindNode(const ExprNode& n, const ExprScope& scope, QStringList& unknown) {
  if (n.op == Op::kName) {
    n.slot = scope.resolve(n.name);
    if (n.slot < 0 && !unknown.contains(n.name)) unknown << n.name;
  }
  for (const auto& k : n.kids) bindNode(*k, scope, unknown);
}

}  // namespace

// The Parser refers to text without copying it, which is enough because it does not outlive this
// call. A syntax error, unknown function or wrong argument count comes back as kInvalid with the
// column in its message.
kv::Result<Expression> Expression::parse(const QString& text) {
  try {
    Parser p(text);
    Expression e;
    e.root_ = p.parseAll();
    e.text_ = text;
    return e;
  } catch (const ExprError& err) {
    return kv::Result<Expression>(kv::Code::kInvalid, err.what());
  }
}

QStringList Expression::bind(const ExprScope& scope) {
  QStringList unknown;
  if (root_) {
    // Slots live in the tree; give this copy a tree of its own first so that
    // binding one copy never rebinds another.
    std::function<std::shared_ptr<ExprNode>(const ExprNode&)> clone = [&](const ExprNode& n) {
      // The node copy still points at the old children, and the next line replaces each with a
      // clone of its own.
      auto c = std::make_shared<ExprNode>(n);
      for (auto& k : c->kids) k = clone(*k);
      return c;
    };
    root_ = clone(*root_);
    bindNode(*root_, scope, unknown);
  }
  return unknown;
}

// An expression that was never parsed gives null. The scope must number its slots as the one given
// to bind did, since names are fetched by slot alone. Type errors, division by zero and overflow
// leave here as ExprError.
QVariant Expression::eval(const ExprScope& scope) const {
  if (!root_) return QVariant();
  return evalNode(*root_, scope);
}

}  // namespace kv::report
