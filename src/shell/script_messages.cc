/*
 * Turns what the script engine reports into the text users read. scriptErrorText takes an error
 * value apart, looks up its kind and hands the message to scriptMessageText, which tries the
 * patterns in table order and fills the quoted names into the Chinese form. What a table does not
 * know passes through unchanged, be it kind, message or token. The tables are constant, so nothing
 * is carried from one call to the next.
 */
#include "shell/script_messages.h"

#include <QRegularExpression>
#include <utility>

namespace kv::shell {

namespace {

// The engine's messages and their Chinese forms; \1 and \2 are the names or
// symbols the message quotes.
const std::pair<const char*, const char*> kMessages[] = {
    {"^Unexpected token `(.*)'$", "不應出現的符號「\\1」"},
    {"^Expected token `(.*)'$", "此處應有「\\1」"},
    {"^Unexpected end of file$", "程式在此意外結束"},
    {"^Unexpected character$", "不可用的字元"},
    {"^Unclosed string at end of line$", "字串沒有結尾的引號"},
    {"^Unterminated string$", "字串沒有結尾的引號"},
    {"^Unterminated regular expression literal$", "規則運算式沒有結尾"},
    {"^Unclosed comment at end of file$", "註解沒有結尾"},
    {"^Syntax error$", "語法錯誤"},
    {"^Invalid left-hand side in assignment$", "等號左邊不能指定值"},
    {"^Identifier (.*) has already been declared$", "名稱 \\1 已經宣告過"},
    {"^(.*) is not defined$", "名稱 \\1 沒有定義"},
    {"^(.*) is not a function$", "\\1 不是函式"},
    {"^(.*) is not a constructor$", "\\1 不能用來建立物件"},
    {"^(.*) is null$", "\\1 是 null"},
    {"^(.*) is undefined$", "\\1 沒有值"},
    {"^Cannot read property '(.*)' of (.*)$", "無法讀取 \\2 的屬性 \\1"},
    {"^Cannot assign to read-only property \"(.*)\"$", "屬性 \\1 不可修改"},
    {"^Invalid array length$", "陣列長度不正確"},
    {"^Maximum call stack size exceeded\\.?$", "函式呼叫層數過多"},
};

// The engine's names of the tokens it quotes ("Expected token `numeric
// literal'"); symbols are quoted as they are.
const std::pair<const char*, const char*> kTokens[] = {
    {"numeric literal", "數字"}, {"string literal", "字串"}, {"identifier", "名稱"},
    {"end of file", "程式結尾"},  {"regular expression literal", "規則運算式"},
};

// Compares the whole token, case included: "numeric literal" gives 數字, while a symbol such as ")"
// comes back as it was.
QString tokenText(const QString& token) {
  for (const auto& [english, chinese] : kTokens)
    if (token == QLatin1String(english)) return QString::fromUtf8(chinese);
  return token;
}

const std::pair<const char*, const char*> kKinds[] = {
    {"SyntaxError", "語法錯誤"}, {"ReferenceError", "名稱錯誤"}, {"TypeError", "型別錯誤"},
    {"RangeError", "範圍錯誤"},  {"URIError", "網址錯誤"},       {"EvalError", "執行錯誤"},
    {"Error", "錯誤"},
};

}  // namespace

QString scriptMessageText(const QString& engineMessage) {
  const QString m = engineMessage.trimmed();
  // The first pattern that fits wins. The ^ and $ in the patterns make them fit a whole message,
  // so a longer text that merely contains one is not translated.
  for (const auto& [pattern, chinese] : kMessages) {
    const QRegularExpression re(QString::fromLatin1(pattern));
    const QRegularExpressionMatch match = re.match(m);
    if (!match.hasMatch()) continue;
    QString out = QString::fromUtf8(chinese);
    // A form without groups has a last index of 0 and skips the loop. For "Cannot read property
    // 'a' of b", i = 2 puts b in place of \2, then i = 1 puts a in place of \1.
    for (int i = match.lastCapturedIndex(); i >= 1; --i)
      out.replace(QStringLiteral("\\%1").arg(i), tokenText(match.captured(i)));
    return out;
  }
  // A script's own thrown message is its author's text: shown as it is.
  return m;
}

std::string scriptErrorText(const QJSValue& error) {
  const QString name = error.property(QStringLiteral("name")).toString();
  const QString message = error.property(QStringLiteral("message")).toString();
  // Starts as the engine's own name, so a kind missing from kKinds is still shown.
  QString kind = name;
  for (const auto& [english, chinese] : kKinds)
    if (name == QLatin1String(english)) kind = QString::fromUtf8(chinese);
  // A script may throw a plain string or number; that has no kind, so only its text is shown.
  QString out = (error.isError() && !name.isEmpty()) ? kind + QStringLiteral(":") + scriptMessageText(message)
                                                      : scriptMessageText(error.toString());
  const QJSValue line = error.property(QStringLiteral("lineNumber"));
  if (line.isNumber() && line.toInt() > 0) out += QStringLiteral("(第 %1 行)").arg(line.toInt());
  return out.toStdString();
}

}  // namespace kv::shell
