#pragma once

#include <QString>

class QWidget;

// The questions and reports of the text exchange about values a file cannot carry as
// they are. Nothing is written before the user has answered.
namespace exchangequestions {

// A Shift-JIS file would change a value (loss says which): Yes saves the file as UTF-8
// with a byte-order mark, which import reads back unchanged; No writes nothing.
bool saveAsUtf8(QWidget* owner, const QString& loss);

// Replacing the stored accounts by a file that loses something (report says what): Yes
// goes on, No keeps the stored accounts.
bool replaceDespiteLosses(QWidget* owner, const QString& report);

// After an import that could not keep everything: what was changed.
void reportLosses(QWidget* owner, const QString& report);

}  // namespace exchangequestions
