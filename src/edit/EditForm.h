#pragma once

#include <QSize>

class ClipboardGuard;
class DBEdit;
class DBMemo;
class QDialog;
class QPushButton;
class DataSource;
class FullWidthWarning;
class Query;

// What the add form and the change form share: the same six bound boxes, the same
// window, and the same OK check and saving steps.
namespace editform {

struct Boxes {
    DBEdit* SoftName;
    DBEdit* UserID;
    DBEdit* Passwd;
    DBEdit* HP;
    DBEdit* Mail;
    DBMemo* Memo;
};

// A fixed-size window with only a close box; the cancel button carries the style's
// cancel picture.
void setUpWindow(QDialog* form, QSize client, QPushButton* cancel);

// The password box shows dots; beside it 表示 shows the password while it is held down,
// and 生成 fills the box from the password generator. Whatever is copied from the box
// while it shows the password goes through clipboard. Under the box, the warning about
// full-width letters from the input method, with its conversion, takes the line the
// forms' .ui leave free there.
FullWidthWarning* addPasswordTools(QDialog* form, DBEdit* passwd, ClipboardGuard& clipboard);

// Each box gets its field name, then the data source, in the order of the table.
void bind(const Boxes& boxes, DataSource* source);

// OK: refuses an empty software name with the warning, asks once about a password
// holding full-width letters, then stores the query's cached change and reopens it. False
// when the form is to stay open; an error the engine raised while storing has then been
// shown once.
bool storeRow(QDialog* form, const DBEdit* softName, FullWidthWarning& passwordWarning,
              Query& query);

}  // namespace editform
