// The main window and its dialogs as the user meets them: captions, mnemonics, places,
// sizes and start states. Every text is written out here rather than taken from the
// program, so that a changed caption anywhere fails. Controls are found by their names.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <algorithm>
#include <optional>
#include <ostream>

#include "edit_input.h"
#include "support/gui/AppFixture.h"
#include "support/gui/ModalAnswerer.h"

// GoogleTest finds PrintTo through the argument's own namespace. QRect is global, so this overload
// has to stay outside the anonymous namespace below; otherwise a mismatch would be reported as raw
// bytes.
static void PrintTo(const QRect& r, std::ostream* out) {
    *out << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}

// Global for the same reason as the QRect overload, so that a wrong size is reported as width x
// height.
static void PrintTo(const QSize& s, std::ostream* out) {
    *out << "QSize(" << s.width() << " x " << s.height() << ")";
}

namespace {

using WindowLayout = AppFixture;

// One control: where it sits in its parent (nullptr: the window itself) and how it starts.
struct Control {
    // Qt object name, searched for at any depth below the window; it also labels failures through
    // SCOPED_TRACE.
    const char* name;
    // Object name of the direct parent, itself searched for from the window.
    const char* parent;
    // UTF-8, compared with what captionOf() returns. It stays "" for an empty edit box and for
    // widget kinds captionOf() does not know.
    const char* caption;
    // Relative to the parent widget, not to the window: nbPrior at x 78 is 78 pixels into DBNavi.
    QRect geometry;
    // Compared with isEnabled(), which is also false when a parent is disabled.
    bool enabled = true;
    // Compared with isVisible(), which needs the ancestors shown too, so the table can be checked
    // only while the window is open.
    bool visible = true;
    std::optional<bool> checked = std::nullopt;  // buttons only
};

// One menu entry; the caption "-" stands for a separator.
struct MenuEntry {
    // Object name of the action; "" for a separator that has none.
    const char* name;
    const char* caption;
    bool enabled;
    // Left at "", the entry is expected to have no shortcut.
    const char* shortcut = "";  // as QKeySequence::PortableText
};

// When items is not empty, name is the object name of the QMenu; otherwise it is that of the
// action on the bar.
struct MenuBarEntry {
    const char* name;
    const char* caption;
    bool enabled;
    std::vector<MenuEntry> items;  // empty: a command on the bar itself
};

// The tables hold their texts as UTF-8 char literals; this turns one into a QString for comparing.
QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Reads the text by widget kind: what a button or label shows, what an edit box contains, the
// chosen entry of a combo box. Mnemonic ampersands are kept, so the tables spell them out, as in
// "閉じる(&C)". Other kinds give a null QString, which compares equal to the "" in the tables.
QString captionOf(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (auto* m = qobject_cast<const QPlainTextEdit*>(w)) return m->toPlainText();
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
    return {};
}

// Checks the listed controls against the open window. It uses non-fatal checks throughout, so one
// run reports every deviation; a control that the window has but the list lacks goes unnoticed.
void expectControls(QWidget* window, const std::vector<Control>& controls) {
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        auto* w = window->findChild<QWidget*>(c.name);
        // A missing control is reported and skipped, because the checks below dereference w; the
        // rest of the list is still checked.
        if (!w) {
            ADD_FAILURE() << "no control " << c.name;
            continue;
        }
        // A parent name that is not found gives nullptr here, and the comparison below then fails,
        // since a found child has a parent.
        QWidget* parent = c.parent ? window->findChild<QWidget*>(c.parent) : window;
        EXPECT_EQ(w->parentWidget(), parent);
        EXPECT_EQ(captionOf(w), text(c.caption));
        EXPECT_EQ(w->geometry(), c.geometry);
        EXPECT_EQ(w->isEnabled(), c.enabled);
        EXPECT_EQ(w->isVisible(), c.visible);
        auto* button = qobject_cast<QAbstractButton*>(w);
        // Works both ways: a button listed without a checked state fails, and so does a checked
        // state given for something that is not a button.
        EXPECT_EQ(button != nullptr, c.checked.has_value());
        // Both halves are needed: after a mismatch above, either the button or the expected value
        // may be absent.
        if (button && c.checked) {
            EXPECT_EQ(button->isChecked(), *c.checked);
        }
    }
}

// A window of one fixed size whose title bar has a close box only.
void expectFixedWithCloseBoxOnly(const QWidget* w, QSize size) {
    // Equal size, minimum and maximum mean that the user cannot resize the window.
    EXPECT_EQ(w->size(), size);
    EXPECT_EQ(w->minimumSize(), size);
    EXPECT_EQ(w->maximumSize(), size);
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

// Its six values are expected again in the boxes of the change dialog, in AddAndChangeDialogs, so
// the two must be edited together.
const Account kRow = {"Alpha", "alice", "pw1", "http://alpha.example/", "a@alpha.example", "memo"};

TEST_F(WindowLayout, MainWindowCaptionPlaceAndSize) {
    start();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("パスワード管理"));
    EXPECT_EQ(form->centralWidget()->objectName(), "centralwidget");
    // The client area sits below the menu bar, whose height comes from the font.
    EXPECT_EQ(form->centralWidget()->size(), QSize(632, 415));
    // The parts add up: the menu bar takes rows 0 to 17, the client area starts at 18, and 18 +
    // 415 gives the window height of 433 checked below.
    EXPECT_EQ(form->centralWidget()->geometry(), QRect(0, 18, 632, 415));
    EXPECT_EQ(form->menuBar()->objectName(), "Main_Menu");
    EXPECT_EQ(form->menuBar()->geometry(), QRect(0, 0, 632, 18));
    expectFixedWithCloseBoxOnly(form.get(), QSize(632, 433));
    // A first run leaves the window where the layout puts it.
    EXPECT_EQ(form->pos(), QPoint(192, 107));
}

TEST_F(WindowLayout, MenuBarMenusAndItemsInOrder) {
    // The enabled flags are those of the actions themselves: N7 is expected off while both of its
    // items are expected on. Var has no items, so it must be a plain command without a menu.
    const std::vector<MenuBarEntry> expected = {
        {"N1",
         "ﾌｧｲﾙ(&F)",
         true,
         {{"N2", "テキストから開く(&O)", true},
          {"N3", "テキストに書き出す(&S)", false},
          {"P1", "別のDBファイルから開く(&P)", true},
          {"ChangeMasterPassword", "マスターパスワードの変更(&M)...", true},
          {"RestoreBackup", "バックアップから戻す(&R)...", true},
          {"N4", "-", true},
          {"LockAction", "ロック(&L)", true, "Ctrl+L"},
          {"Exit1", "終了(&X)", true}}},
        {"Edit1",
         "編集(&E)",
         true,
         {{"N5", "追加(&A)", true},
          {"N6", "変更(&C)", false},
          {"Delete1", "削除(&D)", false},
          {"", "-", true},
          {"ShowPasswords", "パスワードを表示(&P)", true, "Ctrl+H"}}},
        {"N7",
         "通信(&N)",
         false,
         {{"HPGo1", "HPへGo!!(&H)", true}, {"Mail1", "Mail送信(&M)", true}}},
        {"Var", "ﾊﾞｰｼﾞｮﾝ情報(&A)", true, {}},
    };
    start({kRow});
    auto* bar = form->findChild<QMenuBar*>("Main_Menu");
    ASSERT_NE(bar, nullptr);
    const QList<QAction*> top = bar->actions();
    // Fatal, because the loop indexes top by the positions of expected. The cast is there because
    // Qt's sizes are signed and the vector's are not.
    ASSERT_EQ(top.size(), static_cast<qsizetype>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const MenuBarEntry& e = expected[i];
        SCOPED_TRACE(e.name);
        QAction* action = top[static_cast<qsizetype>(i)];
        QMenu* menu = action->menu();
        // Where there is a menu the object name is expected on the QMenu, not on the action that
        // opens it.
        EXPECT_EQ(menu ? menu->objectName() : action->objectName(), e.name);
        EXPECT_EQ(action->text(), text(e.caption));
        EXPECT_EQ(action->isEnabled(), e.enabled);
        EXPECT_TRUE(action->shortcut().isEmpty());
        // An empty items list and a missing menu must go together, in both directions.
        EXPECT_EQ(menu != nullptr, !e.items.empty());
        // A command on the bar, such as Var, has nothing further to check, and menu is null from
        // here on.
        if (!menu) continue;
        EXPECT_EQ(menu->title(), text(e.caption));
        const QList<QAction*> items = menu->actions();
        ASSERT_EQ(items.size(), static_cast<qsizetype>(e.items.size()));
        for (size_t j = 0; j < e.items.size(); ++j) {
            const MenuEntry& m = e.items[j];
            SCOPED_TRACE(m.name);
            QAction* item = items[static_cast<qsizetype>(j)];
            EXPECT_EQ(item->objectName(), m.name);
            // Made a std::string so that the characters are compared and not the pointers.
            EXPECT_EQ(item->isSeparator(), std::string(m.caption) == "-");
            // The "-" is just a marker in the table, so a separator's text is not compared; its
            // name, enabled state and shortcut still are.
            if (!item->isSeparator()) {
                EXPECT_EQ(item->text(), text(m.caption));
            }
            EXPECT_EQ(item->isEnabled(), m.enabled);
            // toString() gives the portable form by default, so "Ctrl+H" reads the same under any
            // locale.
            EXPECT_EQ(item->shortcut().toString(), QString::fromUtf8(m.shortcut));
            EXPECT_EQ(item->menu(), nullptr);
        }
    }
}

TEST_F(WindowLayout, GridPopupMenuItemsInOrder) {
    const struct {
        const char* name;
        const char* caption;
        int tag;
    } expected[] = {
        {"ID", "ユーザーIDをコピー", 1},
        {"Pass", "パスワードをコピー", 2},
        {"URL", "URLをコピー", 3},
        {"Mail", "メールアドレスをコピー", 4},
    };
    start({kRow});
    // The popup is found by name and inspected without being opened.
    auto* popup = form->findChild<QMenu*>("PopupM");
    ASSERT_NE(popup, nullptr);
    const QList<QAction*> items = popup->actions();
    ASSERT_EQ(items.size(), static_cast<qsizetype>(std::size(expected)));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        QAction* item = items[static_cast<qsizetype>(i)];
        EXPECT_EQ(item->objectName(), expected[i].name);
        EXPECT_EQ(item->text(), text(expected[i].caption));
        // toInt() gives 0 when an action carries no number, so with tags starting at 1 a missing
        // one cannot pass.
        EXPECT_EQ(item->data().toInt(), expected[i].tag);
        EXPECT_TRUE(item->isEnabled());
        EXPECT_TRUE(item->shortcut().isEmpty());
    }
}

TEST_F(WindowLayout, ClipboardFieldChoicesInOrder) {
    start();
    auto* choices = form->findChild<QComboBox*>("ClipboardCB");
    ASSERT_NE(choices, nullptr);
    QStringList items;
    // Collected first, so that a single comparison covers the texts, their number and their order.
    for (int i = 0; i < choices->count(); ++i) items << choices->itemText(i);
    EXPECT_EQ(items, (QStringList{"ソフトウェア名", "ユーザーID", "パスワード",
                                  "作者のホームページ", "作者のメールアドレス", "備考"}));
    EXPECT_FALSE(choices->isEditable());
    // A first run chooses the first field.
    EXPECT_EQ(choices->currentText(), QStringLiteral("ソフトウェア名"));
}

TEST_F(WindowLayout, ControlsAtStart) {
    const char* central = "centralwidget";
    const std::vector<Control> controls = {
        {"DBNavi", central, "", {8, 312, 312, 25}},
        {"Tojiru", central, "閉じる(&C)", {416, 352, 75, 25}, true, true, false},
        {"Re_delete", central, "削除", {320, 352, 75, 25}, false, true, false},
        {"Tuika", central, "追加", {144, 352, 75, 25}, true, true, false},
        {"ListTab", central, "", {0, 0, 632, 297}},
        {"DBG", "ListTab", "", {4, 6, 624, 270}},
        {"Jap", central, "日本語", {8, 360, 65, 17}, true, true, true},
        {"Eng", central, "英語", {80, 360, 49, 17}, true, true, false},
        {"HP_Jump", central, "HPへGo!!", {512, 336, 113, 25}, false, true, false},
        {"Mail_Send", central, "Mail送信", {512, 360, 113, 25}, false, true, false},
        {"Henkou", central, "変更", {232, 352, 75, 25}, false, true, false},
        {"Search", central, "", {8, 391, 617, 20}},
        {"ClipBD", central, "", {512, 312, 113, 20}},
        {"ClipboardCB", central, "ソフトウェア名", {408, 312, 105, 20}},
        // Labels fit their text, so their size comes from the font.
        {"Label", central, "クリップボード", {336, 315, 70, 13}},
        // The navigator's four buttons share its width; at the first row of two only the
        // steps forward can be taken.
        {"nbFirst", "DBNavi", "", {0, 0, 78, 25}, false, true, false},
        {"nbPrior", "DBNavi", "", {78, 0, 78, 25}, false, true, false},
        {"nbNext", "DBNavi", "", {156, 0, 78, 25}, true, true, false},
        {"nbLast", "DBNavi", "", {234, 0, 78, 25}, true, true, false},
    };
    // Two rows are the fewest that let the navigator step forward from the first; Next and Last
    // are expected enabled on that account.
    start({kRow, named("Beta")});
    expectControls(form.get(), controls);

    // expectControls() does not look at the read-only state, so it is checked separately.
    EXPECT_TRUE(form->findChild<QLineEdit*>("ClipBD")->isReadOnly());
    const struct {
        const char* name;
        const char* tip;
    } navigatorTips[] = {
        {"nbFirst", "先頭"}, {"nbPrior", "前"}, {"nbNext", "次"}, {"nbLast", "最後"}};
    for (const auto& n : navigatorTips)
        EXPECT_EQ(form->findChild<QWidget*>(n.name)->toolTip(), text(n.tip)) << n.name;
    // The tab row runs along the bottom edge of the tab control.
    auto* tabs = form->findChild<QWidget*>("ListTab");
    // QRect::bottom() is the last row inside the rectangle, hence the - 1: with the control 297
    // high, the tab row must end at 296.
    EXPECT_EQ(tabs->findChild<QTabBar*>()->geometry().bottom(), tabs->height() - 1);
}

TEST_F(WindowLayout, IndexTabsOfBothLanguages) {
    start({kRow});
    auto* tabBar = form->findChild<QWidget*>("ListTab")->findChild<QTabBar*>();
    ASSERT_NE(tabBar, nullptr);
    const QStringList japanese = {"全て表示", "あ", "か", "さ", "た", "な",
                                  "は",       "ま", "や", "ら", "わ", "漢字"};
    // Splitting at the empty string also yields an empty piece at each end; SkipEmptyParts drops
    // them and leaves the 26 letters.
    const QStringList english = QString("ABCDEFGHIJKLMNOPQRSTUVWXYZ").split("", Qt::SkipEmptyParts);
    // A null click checks the state before anything is pressed. The steps then go to English and
    // back, so both directions of the switch are covered.
    const struct {
        const char* click;
        QStringList tabs;
        bool japaneseChecked;
    } steps[] = {
        {nullptr, japanese, true},
        {"Eng", english, false},
        {"Jap", japanese, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.click ? step.click : "at start");
        if (step.click) form->findChild<QRadioButton*>(step.click)->click();
        QStringList captions;
        for (int i = 0; i < tabBar->count(); ++i) captions << tabBar->tabText(i);
        EXPECT_EQ(captions, step.tabs);
        // After a language switch the first tab is expected to be the current one.
        EXPECT_EQ(tabBar->currentIndex(), 0);
        // Both radio buttons are checked, so that neither a double choice nor no choice can pass.
        EXPECT_EQ(form->findChild<QRadioButton*>("Jap")->isChecked(), step.japaneseChecked);
        EXPECT_EQ(form->findChild<QRadioButton*>("Eng")->isChecked(), !step.japaneseChecked);
    }
}

TEST_F(WindowLayout, FileDialogNameFilters) {
    const struct {
        const char* name;
        const char* filter;
        QFileDialog::AcceptMode mode;
    } dialogs[] = {
        {"Save", "TEXTファイル(*.txt)", QFileDialog::AcceptSave},
        {"Load", "DBファイル(*.db)", QFileDialog::AcceptOpen},
    };
    start();
    // Both file dialogs are expected to exist as soon as the window has started, findable by name
    // and not yet shown.
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        auto* dialog = form->findChild<QFileDialog*>(d.name);
        ASSERT_NE(dialog, nullptr);
        // Compares the whole list, so an additional filter fails as well.
        EXPECT_EQ(dialog->nameFilters(), QStringList{text(d.filter)});
        EXPECT_EQ(dialog->acceptMode(), d.mode);
        EXPECT_FALSE(dialog->isVisible());
    }
}

TEST_F(WindowLayout, AddAndChangeDialogs) {
    // Labels that sit at the same place in both dialogs. Label4 is not among them because its
    // height differs, y 3 when adding and y 10 when changing, so it stands in each dialog's own
    // list.
    const std::vector<Control> labels = {
        {"Label1", nullptr, "ソフトウェア名※入力必須項目", {16, 10, 155, 12}},
        {"Label2", nullptr, "ユーザーID", {16, 54, 59, 12}},
        {"Label3", nullptr, "パスワード", {16, 99, 54, 12}},
        {"Label5", nullptr, "作者のメールアドレス", {280, 54, 109, 12}},
        {"Label6", nullptr, "備考", {280, 99, 24, 12}},
    };
    // button is the one pressed in the main window. Henkou occurs twice: as that button, and as
    // the OK button inside the change dialog, where the search starts from the dialog.
    const struct {
        const char* button;
        const char* caption;
        QSize size;
        std::vector<Control> controls;
    } dialogs[] = {
        {"Tuika",
         "データ登録",
         // The old layout with one line more, under the password box, for the warning about
         // full-width letters; OK and ｷｬﾝｾﾙ moved down by it.
         {529, 213},
         {
             {"Label4", nullptr, "作者のホームページ", {280, 3, 105, 12}},
             {"SoftName", nullptr, "", {8, 27, 249, 20}},
             {"UserID", nullptr, "", {8, 72, 193, 20}},
             {"Passwd", nullptr, "", {8, 117, 193, 20}},
             {"HP", nullptr, "", {272, 27, 249, 20}},
             {"Mail", nullptr, "", {272, 72, 249, 20}},
             {"Memo", nullptr, "", {272, 117, 249, 57}},
             {"Toroku", nullptr, "OK", {24, 173, 75, 25}, true, true, false},
             {"Cancel", nullptr, "ｷｬﾝｾﾙ", {128, 173, 75, 25}, true, true, false},
             {"FullWidthWarning", nullptr, "", {8, 141, 256, 22}, true, false},
         }},
        {"Henkou",
         "データ変更",
         {533, 211},
         {
             {"Label4", nullptr, "作者のホームページ", {280, 10, 105, 12}},
             {"SoftName", nullptr, "Alpha", {8, 27, 249, 20}},
             {"UserID", nullptr, "alice", {8, 72, 193, 20}},
             {"Passwd", nullptr, "pw1", {8, 117, 193, 20}},
             {"HP", nullptr, "http://alpha.example/", {271, 27, 249, 20}},
             {"Mail", nullptr, "a@alpha.example", {271, 72, 249, 20}},
             {"Memo", nullptr, "memo", {271, 117, 249, 57}},
             {"Henkou", nullptr, "OK", {32, 173, 75, 25}, true, true, false},
             {"Cancel", nullptr, "ｷｬﾝｾﾙ", {128, 173, 75, 25}, true, true, false},
             {"FullWidthWarning", nullptr, "", {8, 141, 256, 22}, true, false},
         }},
    };
    start({kRow});
    // The change command needs a highlighted row.
    editinput::clickRow(form->findChild<DBGrid*>("DBG"), 0);
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.button);
        // Set inside the callback; without it the test would pass with none of the dialog's checks
        // having run.
        bool inspected = false;
        // Must exist before the click: the dialog is opened, inspected and closed while click()
        // runs, and the lines after it already read the outcome.
        ModalAnswerer answers({[&](QWidget* modal) {
            inspected = true;
            auto* dialog = qobject_cast<QDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->parentWidget(), form.get());
            EXPECT_EQ(dialog->windowTitle(), text(d.caption));
            expectFixedWithCloseBoxOnly(dialog, d.size);
            expectControls(dialog, labels);
            expectControls(dialog, d.controls);
            // Closes the dialog last, since the visibility checks above need it open.
            ModalAnswerer::reject()(modal);
        }});
        form->findChild<QPushButton*>(d.button)->click();
        EXPECT_TRUE(inspected);
        // Exactly one caption is expected, so a second dialog, such as a message box, would fail
        // here.
        EXPECT_EQ(answers.seen(), QStringList{text(d.caption)});
    }
}

TEST_F(WindowLayout, AboutBoxFromItsMenuCommand) {
    // Positions are relative to Panel1, not to the dialog. The panel itself is checked in the
    // callback, where its width has been worked out.
    const std::vector<Control> controls = {
        {"ProgramIcon", "Panel1", "", {8, 8, 65, 57}},
        // Both labels fit their text, so their size comes from the font.
        {"ProductName", "Panel1", "Vantry", {88, 16, 36, 13}},
        {"Version", "Panel1", "Version 1.3", {88, 40, 64, 13}},
        {"CloseBtn", "Panel1", "閉じる(&C)", {192, 72, 75, 25}, true, true, false},
    };
    start();
    bool inspected = false;
    // As with the add and change dialogs, the answerer has to be in place before the command is
    // triggered.
    ModalAnswerer answers({[&](QWidget* modal) {
        inspected = true;
        auto* dialog = qobject_cast<QDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
        // Below the old layout, one line for the folder of the table and settings; the
        // panel and the box grow by its height and keep their margins.
        const QLabel* folder = dialog->findChild<QLabel*>("TableFolder");
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(folder->text(),
                  QStringLiteral("DBファイルの場所: ") + QString::fromStdString(dir.dir()));
        // With the height of 13 below, this accounts for the panel: 104 + 13 + a margin of 8 gives
        // its height of 125.
        EXPECT_EQ(folder->pos(), QPoint(8, 104));
        EXPECT_EQ(folder->height(), 13);
        EXPECT_FALSE(dialog->findChild<QLabel*>("SettingsFolder")->isVisible());
        // The panel is at least 281 wide and grows with a long folder path. right() is the last
        // column inside the label, so + 1 steps past it and 8 is the margin. A label 300 wide at x
        // 8 has right() 307, giving 316; one 200 wide gives 216, so 281 holds.
        const int panelWidth = std::max(281, folder->geometry().right() + 1 + 8);
        // The panel starts at 8, 8, which leaves 9 to its right and 7 below. At the minimum width
        // the box is 281 + 17 = 298 by 140.
        expectFixedWithCloseBoxOnly(dialog, QSize(panelWidth + 17, 125 + 15));
        expectControls(dialog, {{"Panel1", nullptr, "", {8, 8, panelWidth, 125}}});
        expectControls(dialog, controls);
        ModalAnswerer::reject()(modal);
    }});
    // Var is a command on the menu bar itself, so its action is triggered directly.
    form->findChild<QAction*>("Var")->trigger();
    EXPECT_TRUE(inspected);
    EXPECT_EQ(answers.seen(), QStringList{QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報")});
}

}  // namespace
