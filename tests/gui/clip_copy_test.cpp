/*
 * Drives the main window with synthetic Qt mouse, key and menu events and checks two outputs after
 * a step: the system clipboard and the ClipBD line. The item chosen in ClipboardCB is a field
 * position in an Account, and the grid's logical column numbers are the same positions, so one
 * number serves for choosing, clicking and expecting. A grid click copies the chosen field and
 * refreshes the record commands, while a popup item copies its own field and does neither to
 * ClipBD nor to the commands. The tests begin with start(), which loads the rows and then puts a
 * known text on the clipboard.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "clip/UrlOpener.h"
#include "dbctrl/DBGridModel.h"
#include "store/Query.h"
#include "support/gui/AppFixture.h"

namespace {

// Differs from the fields in kRows and from an empty text, so finding it again proves that nothing
// was written, which is not the same as an empty value having been copied.
const QString kUntouched = QStringLiteral("clipboard before the step");

// Sorted by name as the grid shows them; every field differs, so a wrong field or a
// wrong row cannot give the expected text.
const std::vector<Account> kRows = {
    {"alpha", "id-a", "pw-a", "http://a.example/", "a@example.jp", "note a"},
    {"beta", "id-b", "pw-b", "http://b.example/", "b@example.jp", "note b"},
    {"gamma", "id-g", "pw-g", "http://g.example/", "g@example.jp", "note g"},
};

// Positions run from 0 to 5 in the order of the initialisers above: name, id, password, homepage,
// mail, note. So field(kRows[1], 2) is "pw-b".
QString field(const Account& row, int position) {
    return QString::fromStdString(row.at(position));
}

// What ClipBD shows for a copied field: a password only as dots.
QString displayed(const Account& row, int position) {
    // Six dots whatever the length, so "pw-a" with its four characters does not give its length
    // away. An empty password is expected as an empty text, without dots.
    if (position == 2 && !row.at(2).empty()) return QStringLiteral("●●●●●●");
    return field(row, position);
}

QString clipboardText() {
    return QGuiApplication::clipboard()->text();
}

// The point is in the target's own coordinates. A press names the button as held down; the release
// names it as the cause but reports no button held, which is how Qt describes the state after the
// event.
void sendClick(QWidget* target, QPoint at, Qt::MouseButton button) {
    const QPointF local(at);
    const QPointF global(target->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    // sendEvent() delivers at once, but work the handlers post to the event queue runs here,
    // before the caller compares results.
    QApplication::processEvents();
}

// Centre of the cell showing a field of a row, wherever its column has been dragged.
QPoint cellCentre(const MainWindow& form, int row, int field) {
    // The index takes a logical column, and visualRect() answers with the place where that column
    // is drawn now. The result is in viewport coordinates.
    const DBGrid* grid = part<DBGrid>(form, "DBG");
    return grid->visualRect(grid->gridModel()->index(row, field)).center();
}

void clickCell(MainWindow& form, int row, int field, Qt::MouseButton button = Qt::LeftButton) {
    // A scroll area receives mouse input on its viewport, and cellCentre() measures from there
    // too. Sending to the grid widget itself would miss the cell.
    sendClick(part<DBGrid>(form, "DBG")->viewport(), cellCentre(form, row, field), button);
}

class ClipCopy : public AppFixture {
  protected:
    // Hides the fixture's start() of the same name. The marker text is set last, so whatever
    // happens to the clipboard during startup does not matter.
    void start(const std::vector<Account>& rows = kRows) {
        AppFixture::start(rows);
        QGuiApplication::clipboard()->setText(kUntouched);
    }
};

TEST_F(ClipCopy, GridClickCopiesChosenFieldOfClickedRowFromAnyColumn) {
    start();
    for (int chosen = 0; chosen < 6; ++chosen) {
        part<QComboBox>(*form, "ClipboardCB")->setCurrentIndex(chosen);
        for (int column = 0; column < 6; ++column) {
            // Spreads the 36 clicks over the three rows so that two clicks in a row never hit the
            // same record: item 4 with column 5 gives 9 % 3 = 0, and the next, item 5 with column
            // 0, gives 2. A copy taken from the previously current row would therefore show.
            const int row = (chosen + column) % 3;
            SCOPED_TRACE(testing::Message() << "item " << chosen << " column " << column);
            QGuiApplication::clipboard()->setText(kUntouched);
            clickCell(*form, row, column);
            EXPECT_EQ(clipboardText(), field(kRows[row], chosen));
            // For item 2 the two checks part: the clipboard must hold the real password while
            // ClipBD shows dots.
            EXPECT_EQ(part<QLineEdit>(*form, "ClipBD")->text(), displayed(kRows[row], chosen));
        }
    }
    // The click ends by refreshing the record commands.
    EXPECT_TRUE(part<QPushButton>(*form, "Henkou")->isEnabled());
    EXPECT_TRUE(part<QAction>(*form, "N3")->isEnabled());
}

TEST_F(ClipCopy, OnlyALeftClickOnADataCellCopies) {
    start();
    // With the password chosen, an unwanted copy would show twice: as "pw-…" on the clipboard and
    // as dots in ClipBD.
    part<QComboBox>(*form, "ClipboardCB")->setCurrentIndex(2);
    const struct {
        const char* what;
        std::function<void(MainWindow&)> act;
    } cases[] = {
        {"column title",
         [](MainWindow& f) {
             QHeaderView* h = part<DBGrid>(f, "DBG")->horizontalHeader();
             // Ten pixels inside the title, because QHeaderView treats a press close to a section
             // border as the start of a resize.
             sendClick(h->viewport(), {h->sectionViewportPosition(2) + 10, h->height() / 2},
                       Qt::LeftButton);
         }},
        {"row indicator",
         [](MainWindow& f) {
             QHeaderView* v = part<DBGrid>(f, "DBG")->verticalHeader();
             sendClick(v->viewport(), {v->width() / 2, v->sectionViewportPosition(1) + 5},
                       Qt::LeftButton);
         }},
        {"right button on a cell", [](MainWindow& f) { clickCell(f, 1, 2, Qt::RightButton); }},
        {"blank area below the rows",
         [](MainWindow& f) {
             QWidget* rows = part<DBGrid>(f, "DBG")->viewport();
             // Relies on the viewport being taller than three rows, so that five pixels above its
             // bottom edge there is no cell.
             sendClick(rows, {30, rows->height() - 5}, Qt::LeftButton);
         }},
        {"keyboard",
         [](MainWindow& f) {
             // The press alone is enough, since an item view moves its current cell on key press.
             QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
             QApplication::sendEvent(part<DBGrid>(f, "DBG"), &down);
         }},
        {"navigator", [](MainWindow& f) { part<DBNavigator>(f, "DBNavi")->nbNext->click(); }},
    };
    // The cases share one window and nothing is reset between them, so a copy or a command refresh
    // caused by one stays visible to those after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act(*form);
        EXPECT_EQ(clipboardText(), kUntouched);
        EXPECT_EQ(part<QLineEdit>(*form, "ClipBD")->text(), QString());
        EXPECT_FALSE(part<QPushButton>(*form, "Henkou")->isEnabled());
    }
}

TEST_F(ClipCopy, ValuesReachTheClipboardUnchangedAndClipBDOnOneLine) {
    // A carriage return followed by a line feed counts as one break in ClipBD: the second value
    // has three breaks and must show three spaces, not four. Leading and trailing blanks and the
    // full-width space stay as they are.
    const struct {
        std::string value;
        QString shown;
    } cases[] = {
        {"", ""},
        {"line 1\r\nline 2\nline 3\rline 4", "line 1 line 2 line 3 line 4"},
        {"  blanks kept  ", "  blanks kept  "},
        {"日本語　全角の空白", "日本語　全角の空白"},
    };
    std::vector<Account> rows;
    // The names "row0" to "row3" sort in the order of the cases, so grid row i holds case i.
    for (size_t i = 0; i < std::size(cases); ++i)
        rows.push_back({"row" + std::to_string(i), "id", "", "", "", cases[i].value});
    start(rows);
    part<QComboBox>(*form, "ClipboardCB")->setCurrentIndex(5);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].value);
        // Case 0 copies an empty value. Without an earlier text in ClipBD, a line left alone would
        // pass for one that was emptied.
        part<QLineEdit>(*form, "ClipBD")->setText(QStringLiteral("earlier copy"));
        QGuiApplication::clipboard()->setText(kUntouched);
        clickCell(*form, static_cast<int>(i), 0);
        EXPECT_EQ(clipboardText(), QString::fromStdString(cases[i].value));
        EXPECT_EQ(part<QLineEdit>(*form, "ClipBD")->text(), cases[i].shown);
    }
}

TEST_F(ClipCopy, NoChosenItemCopiesNothingButRefreshesCommands) {
    start();
    // As after a settings file whose stored item is out of range.
    part<QComboBox>(*form, "ClipboardCB")->setCurrentIndex(-1);
    part<QLineEdit>(*form, "ClipBD")->setText(QStringLiteral("earlier copy"));
    clickCell(*form, 1, 2);
    EXPECT_EQ(clipboardText(), kUntouched);
    EXPECT_EQ(part<QLineEdit>(*form, "ClipBD")->text(), QStringLiteral("earlier copy"));
    // The refresh does not depend on a copy having been made.
    EXPECT_TRUE(part<QPushButton>(*form, "Henkou")->isEnabled());
}

TEST_F(ClipCopy, PopupItemsCopyTheirFieldsAndLeaveClipBDAlone) {
    start();
    // Puts the current record on gamma and its name into ClipBD. The popup items below then have
    // to read the current record, and a write of theirs to ClipBD would replace the name.
    part<QComboBox>(*form, "ClipboardCB")->setCurrentIndex(0);
    clickCell(*form, 2, 0);
    ASSERT_EQ(part<QLineEdit>(*form, "ClipBD")->text(), QStringLiteral("gamma"));
    const struct {
        QAction* item;
        int position;
    } cases[] = {{part<QAction>(*form, "ID"), 1},
                 {part<QAction>(*form, "Pass"), 2},
                 {part<QAction>(*form, "URL"), 3},
                 {part<QAction>(*form, "Mail"), 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item->text().toStdString());
        QGuiApplication::clipboard()->setText(kUntouched);
        c.item->trigger();
        EXPECT_EQ(clipboardText(), field(kRows[2], c.position));
        EXPECT_EQ(part<QLineEdit>(*form, "ClipBD")->text(), QStringLiteral("gamma"));
    }
    // Anything but the four items is ignored.
    QGuiApplication::clipboard()->setText(kUntouched);
    form->clipboardAndLinks().copyPopupField(part<QAction>(*form, "Var"));
    form->clipboardAndLinks().copyPopupField(nullptr);
    EXPECT_EQ(clipboardText(), kUntouched);
}

TEST_F(ClipCopy, RightClickCopiesFromTheRowUnderThePointer) {
    start();
    // The current record is alpha, so "pw-b" at the end can come only from the menu request having
    // moved to the row under the pointer.
    ASSERT_EQ(module->All.recNo(), 0);
    const QPoint at = cellCentre(*form, 1, 4);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, grid()->viewport()->mapToGlobal(at));
    bool popupShown = false;
    QMenu* popup = part<QMenu>(*form, "PopupM");
    // Armed before the event is sent, because sendEvent() does not return until the popup is gone.
    // That is also why the lambda may use the local variables by reference.
    QTimer::singleShot(0, form.get(), [&] {
        popupShown = QApplication::activePopupWidget() == popup;
        if (popupShown) part<QAction>(*form, "Pass")->trigger();
        // Triggering an action from code does not close its menu, so this is what lets the blocked
        // sendEvent() return.
        popup->close();
    });
    QApplication::sendEvent(grid()->viewport(), &menuEvent);
    ASSERT_TRUE(popupShown);
    EXPECT_EQ(clipboardText(), QStringLiteral("pw-b"));
}

TEST_F(ClipCopy, MovedColumnsStillGiveTheSameFields) {
    start();
    QHeaderView* titles = grid()->horizontalHeader();
    // The moves take visual positions and build on each other: 0 1 2 3 4 5 becomes 2 0 1 3 4 5,
    // then 2 5 0 1 3 4, then 2 5 3 0 1 4.
    titles->moveSection(2, 0);
    titles->moveSection(5, 1);
    titles->moveSection(4, 2);
    std::vector<int> shownOrder;
    for (int visual = 0; visual < 6; ++visual) shownOrder.push_back(titles->logicalIndex(visual));
    ASSERT_EQ(shownOrder, (std::vector<int>{2, 5, 3, 0, 1, 4}));
    for (int chosen = 0; chosen < 6; ++chosen) {
        SCOPED_TRACE(chosen);
        part<QComboBox>(*form, "ClipboardCB")->setCurrentIndex(chosen);
        // Item 0 clicks the leftmost column, which is now the password, and must still copy the
        // name "beta". Taking the field from the visual or the clicked column would fail.
        clickCell(*form, 1, titles->logicalIndex(chosen));
        EXPECT_EQ(clipboardText(), field(kRows[1], chosen));
        EXPECT_EQ(part<QLineEdit>(*form, "ClipBD")->text(), displayed(kRows[1], chosen));
    }
    for (const char* name : {"ID", "Pass", "URL", "Mail"}) {
        QAction* item = part<QAction>(*form, name);
        SCOPED_TRACE(item->text().toStdString());
        item->trigger();
        // Here the position is read from the action's own data;
        // PopupItemsCopyTheirFieldsAndLeaveClipBDAlone writes positions 1 to 4 out by hand.
        EXPECT_EQ(clipboardText(), field(kRows[1], item->data().toInt()));
    }
}

TEST_F(ClipCopy, EmptyListClickGivesEmptyTextAndDisablesCommands) {
    start();
    part<QComboBox>(*form, "ClipboardCB")->setCurrentIndex(2);
    // Leaves "pw-a" on the clipboard, dots in ClipBD and the commands enabled, so what the empty
    // list changes or keeps can be seen.
    clickCell(*form, 0, 0);
    ASSERT_TRUE(part<QPushButton>(*form, "Henkou")->isEnabled());
    selectTab(QStringLiteral("あ"));
    ASSERT_EQ(form->indexTabs().currentQuery()->recordCount(), 0);
    ASSERT_EQ(grid()->gridModel()->rowCount(), 1);  // the one blank row

    // The popup stays usable on an empty list and does not refresh the commands.
    part<QAction>(*form, "Pass")->trigger();
    EXPECT_EQ(clipboardText(), QString());
    EXPECT_EQ(part<QLineEdit>(*form, "ClipBD")->text(), QStringLiteral("●●●●●●"));  // pw-a, hidden
    EXPECT_TRUE(part<QPushButton>(*form, "Henkou")->isEnabled());

    // The popup has just left an empty text, so without the marker the next check for an empty
    // text would prove nothing.
    QGuiApplication::clipboard()->setText(kUntouched);
    clickCell(*form, 0, 3);
    EXPECT_EQ(clipboardText(), QString());
    EXPECT_EQ(part<QLineEdit>(*form, "ClipBD")->text(), QString());
    // N7 is looked up as a widget and N3 as an action, hence the separate check for N3.
    for (const char* name : {"Henkou", "Re_delete", "HP_Jump", "Mail_Send", "N7"})
        EXPECT_FALSE(part<QWidget>(*form, name)->isEnabled()) << name;
    EXPECT_FALSE(part<QAction>(*form, "N3")->isEnabled());
}

// The window takes ownership of the opener, so the targets go into a list held by reference that
// the test can still read. In opened(opened) the outer name is the member and the inner one the
// parameter.
struct CountingOpener : UrlOpener {
    explicit CountingOpener(std::vector<QString>& opened) : opened(opened) {}
    void open(const QString& target) override { opened.push_back(target); }
    std::vector<QString>& opened;
};

TEST_F(ClipCopy, ClosedQueryLeavesEveryCommandQuiet) {
    start();
    part<QComboBox>(*form, "ClipboardCB")->setCurrentIndex(2);
    clickCell(*form, 1, 0);
    ASSERT_TRUE(part<QPushButton>(*form, "Henkou")->isEnabled());
    std::vector<QString> opened;
    form->setUrlOpener(std::make_unique<CountingOpener>(opened));
    // Closed without the window being clicked afterwards, so the buttons stay enabled and the
    // commands must cope with a query that has no record to read.
    form->indexTabs().currentQuery()->close();
    QGuiApplication::clipboard()->setText(kUntouched);

    const struct {
        const char* what;
        std::function<void(MainWindow&)> act;
    } commands[] = {
        {"grid click", [](MainWindow& f) { f.clipboardAndLinks().copyChosenField(); }},
        {"popup",
         [](MainWindow& f) { f.clipboardAndLinks().copyPopupField(part<QAction>(f, "Pass")); }},
        {"homepage", [](MainWindow& f) { f.clipboardAndLinks().openHomepage(); }},
        {"mail", [](MainWindow& f) { f.clipboardAndLinks().startMail(); }},
    };
    // The commands are called directly, so the outcome does not depend on there being a cell to
    // click. ClipBD and the buttons must keep what the click on beta gave them.
    for (const auto& c : commands) {
        SCOPED_TRACE(c.what);
        EXPECT_NO_THROW(c.act(*form));
        EXPECT_EQ(clipboardText(), kUntouched);
        // pw-b, hidden
        EXPECT_EQ(part<QLineEdit>(*form, "ClipBD")->text(), QStringLiteral("●●●●●●"));
        EXPECT_TRUE(part<QPushButton>(*form, "Henkou")->isEnabled());
    }
    EXPECT_TRUE(opened.empty());
}

}  // namespace
