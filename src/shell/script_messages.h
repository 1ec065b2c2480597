// The script engine's messages as this program shows them: the engine
// speaks English ("SyntaxError: Unexpected token `)'"); users read the
// error kinds and the usual messages in Chinese, with the line.
#pragma once

#include <QJSValue>
#include <QString>
#include <string>

namespace kv::shell {

// A message of the engine in Chinese: the known forms translated (the names
// and symbols they quote kept); any other (a script's own thrown text) as it
// is.
QString scriptMessageText(const QString& engineMessage);

// An error value the engine answered: "<kind>:<message>(第 n 行)", the kind
// in Chinese (語法錯誤, 名稱未定義 ...); no line part when it has none.
std::string scriptErrorText(const QJSValue& error);

}  // namespace kv::shell
