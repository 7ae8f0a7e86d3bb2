/*
 * Drives the data-bound edit and memo boxes against a table and checks both directions: what they
 * show as the query moves or changes state, and what a post writes back. Tests open rows, bind
 * boxes to fields and then send key or input-method events. Typing into a box of a browsing row
 * moves the query to the Edit state, and q().post() stores the typed text. Boxes bound through the
 * module's data source share one query, so typing in one changes the state the others see.
 */
#include <gtest/gtest.h>

#include <QTextBlock>
#include <functional>

#include "dbctrl/DBEdit.h"
#include "dbctrl/DBMemo.h"
#include "edit_input.h"
#include "store/AccountModule.h"
#include "store/Query.h"
#include "support/TableFixture.h"

namespace {

using editinput::commitText;
using editinput::pressKey;
using editinput::typeKeys;

constexpr const char* kUserId = "ユーザーID";
constexpr const char* kPassword = "パスワード";
constexpr const char* kNotes = "備考";

// The account table behind All, shown through the module's data source; changes go
// straight to the table (no cache) so that a post can be checked in the file.
class BoundBoxes : public testing::Test {
  protected:
    void open(const std::vector<Account>& rows) {
        dir.createTable(rows);
        q().setTable(&dir.table());
        q().open();
    }
    Query& q() { return module.All; }

    // A template, since DBEdit and DBMemo are bound by the same two calls. The field name goes in
    // first, so the box already knows its field when the data source arrives.
    template <class Box>
    void bind(Box& box, const char* field) {
        box.setDataField(QString::fromUtf8(field));
        box.setDataSource(&module.Data);
    }

    // Declared before module, so it is destroyed after it: the query holds a pointer to this
    // directory's table.
    TableDir dir;
    AccountModule module;
};

TEST_F(BoundBoxes, ShowTheCurrentRowThroughEveryChangeOfRowOrState) {
    open({{"a1", "u1", "", "", "", "first\nnote"},
          {"a2", "u2", "", "", "", "second"},
          {"a3", "u3", "", "", "", ""}});
    DBEdit edit;
    DBMemo memo;
    bind(edit, kUserId);
    bind(memo, kNotes);

    struct Step {
        const char* what;
        std::function<void(Query&)> act;
        QString user;
        QString notes;
        bool readOnly;
    };
    // The steps build on each other and cannot be reordered. Cancel, for example, shows u3 because
    // "last" had moved there before the append.
    const Step steps[] = {
        {"bound", [](Query&) {}, "u1", "first\nnote", false},
        {"next", [](Query& q) { q.next(); }, "u2", "second", false},
        {"last", [](Query& q) { q.last(); }, "u3", "", false},
        {"append", [](Query& q) { q.append(); }, "", "", false},
        {"field set", [](Query& q) { q.fieldByName(kUserId).setAsString("new"); }, "new", "",
         false},
        {"cancel", [](Query& q) { q.cancel(); }, "u3", "", false},
        {"first", [](Query& q) { q.first(); }, "u1", "first\nnote", false},
        {"close", [](Query& q) { q.close(); }, "", "", true},
        {"open", [](Query& q) { q.open(); }, "u1", "first\nnote", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(q());
        EXPECT_EQ(edit.text(), step.user);
        EXPECT_EQ(memo.toPlainText(), step.notes);
        EXPECT_EQ(edit.isReadOnly(), step.readOnly);
        EXPECT_EQ(memo.isReadOnly(), step.readOnly);
        // Stays false even after "field set": modified() tells of the user's typing, not of values
        // that code puts into the field.
        EXPECT_FALSE(edit.modified());
        EXPECT_FALSE(memo.modified());
    }
}

TEST_F(BoundBoxes, ClosedQueryTakesNoTyping) {
    open({{"a1", "u1", "", "", "", ""}});
    DBEdit edit;
    bind(edit, kUserId);
    q().close();
    typeKeys(&edit, "x");
    // Input-method text arrives as its own event and not as key presses, so the closed state has
    // to stop both routes.
    commitText(&edit, QStringLiteral("字"));
    EXPECT_EQ(edit.text(), "");
    EXPECT_FALSE(edit.modified());
}

// Typing into a box of a browsing row starts editing that row, keeps the text where the
// cursor was, and the post stores it.
TEST_F(BoundBoxes, TypingWhileBrowsingEditsTheRowAndPostStoresIt) {
    struct Case {
        const char* what;
        bool memo;
        std::function<void(QWidget*)> input;
        std::string stored;  // the field after the post
    };
    // The cursor stands at position 1 of "u2" or "m2". X therefore gives "uX2", and Backspace
    // removes the "u" before the cursor and leaves "2".
    const Case cases[] = {
        {"keys in edit", false, [](QWidget* w) { typeKeys(w, "X"); }, "uX2"},
        {"input method in edit", false, [](QWidget* w) { commitText(w, QStringLiteral("日本")); },
         "u日本2"},
        {"backspace in edit", false, [](QWidget* w) { pressKey(w, Qt::Key_Backspace); }, "2"},
        {"keys in memo", true, [](QWidget* w) { typeKeys(w, "X"); }, "mX2"},
        {"input method in memo", true, [](QWidget* w) { commitText(w, QStringLiteral("日本")); },
         "m日本2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new table for each case, so that text stored by one cannot reach the next.
        TableDir fresh;
        fresh.createTable({{"a1", "u1", "", "", "", "m1"}, {"a2", "u2", "", "", "", "m2"}});
        q().close();
        q().setTable(&fresh.table());
        q().open();
        q().next();

        DBEdit edit;
        DBMemo memo;
        bind(edit, kUserId);
        bind(memo, kNotes);
        QWidget* box = c.memo ? static_cast<QWidget*>(&memo) : &edit;
        // Done after binding, because the cursor can only stand at position 1 once the box holds
        // text.
        if (c.memo) {
            QTextCursor cursor = memo.textCursor();
            cursor.setPosition(1);
            memo.setTextCursor(cursor);
        } else {
            edit.setCursorPosition(1);
        }
        // Binding and placing the cursor must not start an edit, or the Edit check after the input
        // would prove nothing.
        ASSERT_EQ(q().state(), DataSetState::Browse);

        c.input(box);
        EXPECT_EQ(q().state(), DataSetState::Edit);
        EXPECT_TRUE(c.memo ? memo.modified() : edit.modified());
        q().post();

        const auto rows = fresh.rows();
        ASSERT_EQ(rows.size(), 2u);
        // Column 1 of an Account is the user ID and column 5 the notes.
        EXPECT_EQ(rows[1][c.memo ? 5 : 1], c.stored);
        EXPECT_EQ(rows[1][c.memo ? 1 : 5], c.memo ? "u2" : "m2");  // the other box wrote nothing
        EXPECT_EQ(rows[0], (Account{"a1", "u1", "", "", "", "m1"}));
    }
}

TEST_F(BoundBoxes, TypedTextOutlivesChangesToTheRowUntilTheRowIsDropped) {
    open({{"a1", "u1", "p1", "", "", ""}});
    DBEdit user;
    DBEdit password;
    bind(user, kUserId);
    bind(password, kPassword);

    typeKeys(&user, "x");
    q().fieldByName(kPassword).setAsString("p2");
    // The box's text wins at the post: "u1x" is stored although the field was set to "overwritten"
    // later.
    q().fieldByName(kUserId).setAsString("overwritten");
    EXPECT_EQ(user.text(), "u1x");     // typed: stays
    EXPECT_EQ(password.text(), "p2");  // untyped: follows the field
    q().post();
    EXPECT_EQ(dir.rows()[0], (Account{"a1", "u1x", "p2", "", "", ""}));

    // Cancel drops the typing: the box shows the field again and writes nothing later.
    typeKeys(&user, "y");
    q().cancel();
    EXPECT_EQ(user.text(), "u1x");
    EXPECT_FALSE(user.modified());
    // A second edit that touches only the password. A user ID of "u1xy" after this post would mean
    // that the cancelled "y" had been kept.
    q().edit();
    q().fieldByName(kPassword).setAsString("p3");
    q().post();
    EXPECT_EQ(dir.rows()[0], (Account{"a1", "u1x", "p3", "", "", ""}));
}

// Another box starting the edit reloads nothing that is already shown: where the user
// left the cursor in a box is where the next key goes.
TEST_F(BoundBoxes, EditStartedElsewhereKeepsEachBoxsCursor) {
    open({{"a1", "u1", "p1", "", "", "m1"}});
    DBEdit user;
    DBEdit password;
    DBMemo memo;
    bind(user, kUserId);
    bind(password, kPassword);
    bind(memo, kNotes);
    user.setCursorPosition(1);
    QTextCursor cursor = memo.textCursor();
    cursor.setPosition(1);
    memo.setTextCursor(cursor);

    // The first key in the password box moves the shared query to Edit, which the other two boxes
    // hear of. Had the user box reloaded its text then, QLineEdit would have put the cursor at the
    // end and X would give "u1X".
    typeKeys(&password, "2");
    ASSERT_EQ(q().state(), DataSetState::Edit);
    typeKeys(&user, "X");
    typeKeys(&memo, "Y");
    q().post();
    EXPECT_EQ(dir.rows()[0], (Account{"a1", "uX1", "p12", "", "", "mY1"}));
}

// Notes keep their line breaks; a break is stored as LF however it was typed.
TEST_F(BoundBoxes, MemoStoresLineBreaksAsLineFeeds) {
    // In a QTextDocument, Return starts a new block while Shift+Return inserts a line separator
    // character. Both have to end up as LF.
    const struct {
        const char* what;
        Qt::KeyboardModifiers modifiers;
    } breaks[] = {{"Return", Qt::NoModifier}, {"Shift+Return", Qt::ShiftModifier}};
    for (const auto& b : breaks) {
        SCOPED_TRACE(b.what);
        TableDir fresh;
        fresh.createTable({{"a1", "", "", "", "", ""}});
        q().close();
        q().setTable(&fresh.table());
        q().open();
        DBMemo memo;
        bind(memo, kNotes);
        typeKeys(&memo, "one");
        pressKey(&memo, Qt::Key_Return, b.modifiers);
        // The no-break space must survive. QTextDocument's toPlainText() turns it into an ordinary
        // space, so the stored text cannot simply be taken from there.
        commitText(&memo, QStringLiteral("二行目\u00a0end"));
        q().post();
        EXPECT_EQ(fresh.rows()[0][5], "one\n二行目\u00a0end");
    }
}

TEST_F(BoundBoxes, MemoShowsStoredCarriageReturnsAsBreaksAndLeavesThemUntouched) {
    open({{"a1", "", "", "", "", "x\r\ny\rz"}});
    DBMemo memo;
    DBEdit user;
    bind(memo, kNotes);
    bind(user, kUserId);
    // CR LF counts as one break and a lone CR as another, which gives the three blocks x, y and z.
    EXPECT_EQ(memo.blockCount(), 3);
    EXPECT_EQ(memo.document()->findBlockByNumber(1).text(), "y");

    typeKeys(&user, "u");  // edits the row; the memo was not typed in
    q().post();
    // The memo holds its text with its own kind of breaks. Writing that back on every post would
    // change the stored bytes without the user having touched the notes.
    EXPECT_EQ(dir.rows()[0][5], "x\r\ny\rz");
}

TEST_F(BoundBoxes, BoxForgetsADataSourceThatGoesAway) {
    open({{"a1", "u1", "", "", "", ""}});
    DBEdit edit;
    {
        DataSource source;
        source.setDataSet(&q());
        edit.setDataField(QString::fromUtf8(kUserId));
        edit.setDataSource(&source);
        EXPECT_EQ(edit.text(), "u1");
    }
    // The source was destroyed at the end of the block while the box was still bound to it. A
    // pointer kept here would dangle at the next use.
    EXPECT_EQ(edit.dataSource(), nullptr);
    EXPECT_EQ(edit.text(), "");
    EXPECT_TRUE(edit.isReadOnly());
}

}  // namespace
