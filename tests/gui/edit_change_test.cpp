/*
 * Exercises the change and delete commands of the running main window, from the click to the
 * stored rows. Tests start the window over a table, highlight a row with clickRow and trigger a
 * button, menu item or key, passing along the answers for the dialogs that follow. They then
 * compare what the dialogs showed, the rows in the table, the names listed and whether the
 * commands are enabled. The change form is modal, so an answer acts on it while the command's call
 * is still running, and the clicks that leave the form are queued through later().
 */
#include <sqlite3.h>

#include <QMessageBox>
#include <QPushButton>

#include "edit/ChangeAccountDialog.h"
#include "edit_input.h"
#include "store/DbError.h"
#include "store/Query.h"
#include "support/gui/AppFixture.h"
#include "widgets/ErrorDisplay.h"

namespace {

using editinput::clearByKeys;
using editinput::clickRow;
using editinput::commitText;
using editinput::later;
using editinput::pressKey;
using editinput::typeKeys;
using Step = std::function<void(ChangeAccountDialog*)>;

// Entries of seen() for message boxes read "title|text"; a form is recorded by its title alone, as
// kForm is.
const QString kWarning =
    QStringLiteral("警告|ソフトウェア名が入力されていません\n入力必須項目です");
const QString kForm = QStringLiteral("データ変更");
const QString kQuestion = QStringLiteral("確認|ﾚｺｰﾄﾞを削除してもよいですか？");

QString engineError(const QString& text) {
    return ModalAnswerer::errorBox(text);
}

// Fixes the form type so that tests can pass a plain lambda. The compiler could not deduce Form
// from a lambda if the template were called directly.
ModalAnswerer::Answer on(Step step) {
    return editinput::on<ChangeAccountDialog>(std::move(step));
}

// Queued rather than clicked at once: OK may open a warning or error box, which needs the next
// answer, and that can only be given after the current one has returned.
void pressOk(ChangeAccountDialog* f) {
    later([f] { f->Henkou->click(); });
}

class RecordCommands : public AppFixture {
  protected:
    // Runs a command with its dialogs answered in turn; returns what they showed.
    QStringList run(const std::function<void()>& command,
                    std::vector<ModalAnswerer::Answer> answers = {}) {
        // Must exist before the command runs, since a modal dialog keeps command() from returning
        // until it has been answered.
        ModalAnswerer answerer(std::move(answers));
        command();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        return answerer.seen();
    }
    QStringList change(std::vector<ModalAnswerer::Answer> answers) {
        return run([this] { part<QPushButton>(*form, "Henkou")->click(); }, std::move(answers));
    }
    // The two buttons and the two menu items have to agree. The result is the state of Henkou, and
    // a control that differs fails the test here.
    bool commandsEnabled() const {
        const bool on = part<QPushButton>(*form, "Henkou")->isEnabled();
        EXPECT_EQ(part<QPushButton>(*form, "Re_delete")->isEnabled(), on);
        EXPECT_EQ(part<QAction>(*form, "N6")->isEnabled(), on);
        EXPECT_EQ(part<QAction>(*form, "Delete1")->isEnabled(), on);
        return on;
    }
    // The list was reopened from its first row, with nothing left waiting to be stored.
    void expectListReopened() {
        Query* q = form->indexTabs().currentQuery();
        EXPECT_EQ(q->state(), DataSetState::Browse);
        EXPECT_FALSE(q->updatesPending());
        // Record numbers count from 0, and an empty list reports -1.
        EXPECT_EQ(q->recNo(), q->recordCount() > 0 ? 0 : -1);
    }
};

// In name order, so grid row 1 is Beta. Beta has a value in every field and a line break in its
// notes, so a change that loses a neighbouring field shows up.
const std::vector<Account> kThree = {
    {"Alpha", "ua", "pa", "", "", ""},
    {"Beta", "ub", "pb", "http://b.example/", "b@example.jp", "line1\nline2"},
    {"Gamma", "ug", "pg", "", "", ""},
};

struct ChangeCase {
    const char* name;
    // Runs on the open form before OK is pressed.
    Step edit;
    Account stored;  // the row that was Beta
};

// GoogleTest finds this by argument type and prints the case's name; without it, a failure would
// show the struct as raw bytes.
void PrintTo(const ChangeCase& c, std::ostream* out) {
    *out << c.name;
}

class ChangeRow : public RecordCommands, public testing::WithParamInterface<ChangeCase> {};

// The form shows the highlighted row; OK stores what the boxes then hold.
TEST_P(ChangeRow, StoresWhatTheBoxesHold) {
    start(kThree);
    clickRow(grid(), 1);
    ASSERT_TRUE(commandsEnabled());
    const QStringList seen = change({on([](ChangeAccountDialog* f) {
        EXPECT_EQ(f->SoftName->text(), "Beta");
        EXPECT_EQ(f->HP->text(), "http://b.example/");
        EXPECT_EQ(f->Mail->text(), "b@example.jp");
        EXPECT_EQ(f->Memo->toPlainText(), "line1\nline2");
        GetParam().edit(f);
        pressOk(f);
    })});
    EXPECT_EQ(seen, QStringList{kForm});
    // The rows around Beta are compared too, so a change stored to the wrong row fails.
    EXPECT_EQ(dir.rows(), (std::vector<Account>{kThree[0], GetParam().stored, kThree[2]}));
    expectListReopened();
    EXPECT_TRUE(commandsEnabled());
}

// Untouched presses OK without typing and expects the same row back. In NameAndNote the key lands
// at the end of the name, giving Beta0, whereas the cursor in the notes is first moved to the end
// so that line3 follows line2.
const ChangeCase kChanges[] = {
    {"Untouched", [](ChangeAccountDialog*) {}, kThree[1]},
    {"JapaneseUserId",
     [](ChangeAccountDialog* f) {
         clearByKeys(f->UserID);
         commitText(f->UserID, QStringLiteral("利用者"));
     },
     {"Beta", "利用者", "pb", "http://b.example/", "b@example.jp", "line1\nline2"}},
    {"NameAndNote",
     [](ChangeAccountDialog* f) {
         typeKeys(f->SoftName, "0");
         f->Memo->moveCursor(QTextCursor::End);
         typeKeys(f->Memo, "\nline3");
     },
     {"Beta0", "ub", "pb", "http://b.example/", "b@example.jp", "line1\nline2\nline3"}},
};

INSTANTIATE_TEST_SUITE_P(Edits, ChangeRow, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<ChangeCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, which
                             // is why the case names have no spaces.
                             return std::string(info.param.name);
                         });

TEST_F(RecordCommands, RenameOutOfTheTabEmptiesTheListAndDisablesTheCommands) {
    start({named("あさひ")});
    selectTab(QStringLiteral("あ"));
    clickRow(grid(), 0);
    ASSERT_TRUE(commandsEnabled());
    change({on([](ChangeAccountDialog* f) {
        clearByKeys(f->SoftName);
        // Banana does not belong under the あ tab, so the list that is reopened there has no rows,
        // although the table still holds one.
        typeKeys(f->SoftName, "Banana");
        pressOk(f);
    })});
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Banana"});
    EXPECT_TRUE(shownNames().empty());
    EXPECT_FALSE(commandsEnabled());
    // The clipboard box must not go on showing a value of a row that is no longer listed.
    EXPECT_EQ(part<QLineEdit>(*form, "ClipBD")->text(), "");
    expectListReopened();
}

TEST_F(RecordCommands, ChangeOnAnEmptyListStoresANewRow) {
    start({named("あさひ")});
    clickRow(grid(), 0);
    selectTab(QStringLiteral("か"));
    ASSERT_TRUE(shownNames().empty());
    // The commands are still enabled after the switch to a tab without rows, and that is what lets
    // the change form open with no row behind it.
    ASSERT_TRUE(commandsEnabled());
    change({on([](ChangeAccountDialog* f) {
        // With no row to edit the form starts blank, and OK adds a row instead of changing あさひ.
        // The new name falls under か, so it is listed at once.
        EXPECT_EQ(f->SoftName->text(), "");
        commitText(f->SoftName, QStringLiteral("かもめ"));
        pressOk(f);
    })});
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"あさひ", "かもめ"}));
    EXPECT_EQ(shownNames(), std::vector<std::string>{"かもめ"});
    EXPECT_TRUE(commandsEnabled());
}

TEST_F(RecordCommands, EveryWayOutWithoutOkLeavesTheStoredRowUnchanged) {
    const struct {
        const char* what;
        Step leave;
    } ways[] = {
        {"Cancel", [](ChangeAccountDialog* f) { later([f] { f->Cancel->click(); }); }},
        {"Esc",
         [](ChangeAccountDialog* f) { later([f] { pressKey(f->UserID, Qt::Key_Escape); }); }},
        {"close box", [](ChangeAccountDialog* f) { later([f] { f->close(); }); }},
    };
    // One start serves all three ways, because each has to leave the table as it found it.
    start(kThree);
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        clickRow(grid(), 1);
        // Two boxes are typed into before leaving, so there is something that could wrongly be
        // stored.
        const QStringList seen = change({on([&](ChangeAccountDialog* f) {
            typeKeys(f->SoftName, "X");
            typeKeys(f->UserID, "changed");
            way.leave(f);
        })});
        EXPECT_EQ(seen, QStringList{kForm});
        EXPECT_EQ(dir.rows(), kThree);
        EXPECT_EQ(shownNames(), namesOf(kThree));
        // The list goes back to its first row even though nothing was stored.
        expectListReopened();
    }
}

TEST_F(RecordCommands, EmptiedNameIsRefusedAndTheFormStays) {
    start(kThree);
    clickRow(grid(), 1);
    // The form takes two answers, one before the warning and one after it, and so it appears twice
    // in seen().
    const QStringList seen = change({
        on([](ChangeAccountDialog* f) {
            EXPECT_EQ(f->focusWidget(), f->Henkou);
            EXPECT_TRUE(f->Henkou->isDefault());
            EXPECT_EQ(editinput::tabOrder(f), (QStringList{"Henkou", "Cancel", "SoftName", "UserID",
                                                           "Passwd", "HP", "Memo", "Mail"}));
            clearByKeys(f->SoftName);
            pressOk(f);
        }),
        [](QWidget* box) {
            // The warning belongs to the form and not to the main window, so it lies over the form
            // and returns to it.
            EXPECT_NE(qobject_cast<ChangeAccountDialog*>(box->parentWidget()), nullptr);
            ModalAnswerer::pressOk()(box);
        },
        on([](ChangeAccountDialog* f) {
            EXPECT_TRUE(f->isVisible());
            later([f] { f->Cancel->click(); });
        }),
    });
    EXPECT_EQ(seen, (QStringList{kForm, kWarning, kForm}));
    EXPECT_EQ(dir.rows(), kThree);
}

TEST_F(RecordCommands, RenameToAnExistingNameIsRefusedThenCorrected) {
    start(kThree);
    clickRow(grid(), 1);
    const QStringList seen = change({
        on([](ChangeAccountDialog* f) {
            clearByKeys(f->SoftName);
            typeKeys(f->SoftName, "Gamma");
            // Typed before the refusal and not repeated afterwards. The stored "pb2" shows that
            // the form kept its other boxes when the name was refused.
            typeKeys(f->Passwd, "2");
            pressOk(f);
        }),
        [this](QWidget* box) {
            // Checked while the error box is still open: the refused attempt has stored nothing by
            // then.
            EXPECT_EQ(dir.rows(), kThree);
            ModalAnswerer::pressOk()(box);
        },
        on([](ChangeAccountDialog* f) {
            // The box still holds the refused name, so this key makes it Gamma2.
            typeKeys(f->SoftName, "2");
            pressOk(f);
        }),
    });
    EXPECT_EQ(seen,
              (QStringList{kForm, engineError(QString::fromUtf8(dbtext::kDuplicateName)), kForm}));
    // Rows come back in name order, so the renamed row now follows Gamma instead of standing
    // between Alpha and Gamma.
    EXPECT_EQ(dir.rows(), (std::vector<Account>{kThree[0],
                                                kThree[2],
                                                {"Gamma2", "ub", "pb2", "http://b.example/",
                                                 "b@example.jp", "line1\nline2"}}));
    expectListReopened();
}

struct PressCase {
    const char* name;
    std::function<void(MainWindow*)> press;
};

void PrintTo(const PressCase& c, std::ostream* out) {
    *out << c.name;
}

class DeleteRow : public RecordCommands, public testing::WithParamInterface<PressCase> {};

// Delete asks nothing and stores at once, from the button or the menu.
TEST_P(DeleteRow, RemovesTheHighlightedRow) {
    start(kThree);
    clickRow(grid(), 1);
    // No answers are supplied, and the empty result shows that no dialog opened.
    EXPECT_EQ(run([this] { GetParam().press(form.get()); }), QStringList{});
    EXPECT_EQ(dir.rows(), (std::vector<Account>{kThree[0], kThree[2]}));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Alpha", "Gamma"}));
    expectListReopened();
    EXPECT_TRUE(commandsEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DeleteRow,
    testing::Values(
        PressCase{"Button", [](MainWindow* m) { part<QPushButton>(*m, "Re_delete")->click(); }},
        PressCase{"Menu", [](MainWindow* m) { part<QAction>(*m, "Delete1")->trigger(); }}),
    [](const testing::TestParamInfo<PressCase>& info) { return std::string(info.param.name); });

TEST_F(RecordCommands, DeletingTheLastRowOfTheListDisablesTheCommands) {
    // Banana lies outside the あ tab. It has to survive, and it must not keep the commands enabled
    // while the list shown is empty.
    start({named("あさひ"), named("Banana")});
    selectTab(QStringLiteral("あ"));
    // With entry 0 chosen, the clipboard box shows the name of the clicked row. The assertion
    // below makes sure it was filled, so that finding it empty later means something.
    part<QComboBox>(*form, "ClipboardCB")->setCurrentIndex(0);
    clickRow(grid(), 0);
    ASSERT_EQ(part<QLineEdit>(*form, "ClipBD")->text(), "あさひ");
    part<QPushButton>(*form, "Re_delete")->click();
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Banana"});
    EXPECT_TRUE(shownNames().empty());
    EXPECT_FALSE(commandsEnabled());
    EXPECT_EQ(part<QLineEdit>(*form, "ClipBD")->text(), "");
}

TEST_F(RecordCommands, DeleteOnAnEmptyListShowsTheErrorAndStoresNothing) {
    start({named("あさひ")});
    clickRow(grid(), 0);
    // Moves to a tab without rows while the commands stay enabled, so that Delete can be pressed
    // with nothing to delete.
    selectTab(QStringLiteral("か"));
    const QStringList seen =
        run([this] { part<QPushButton>(*form, "Re_delete")->click(); }, {ModalAnswerer::pressOk()});
    EXPECT_EQ(seen, QStringList{engineError(QString::fromUtf8(dbtext::kEmptyDataset))});
    EXPECT_EQ(dir.names(), std::vector<std::string>{"あさひ"});
    EXPECT_TRUE(commandsEnabled());
}

// A deletion the table refused must not stay waiting: the next command that stores on
// this list would otherwise carry it out after the user was told it failed.
TEST_F(RecordCommands, RefusedDeletionIsDroppedAndTheRowStaysListed) {
    start(kThree);
    clickRow(grid(), 1);
    // The table refuses to delete the row with this name, so the command fails in the engine and
    // not in the window.
    dir.refuseDeletesOf(kThree[1][0]);
    const QStringList seen =
        run([this] { part<QPushButton>(*form, "Re_delete")->click(); }, {ModalAnswerer::pressOk()});

    ASSERT_EQ(seen.size(), 1);
    // Only the title part is compared; the wording of the refusal is left open and printed on
    // failure.
    EXPECT_TRUE(seen[0].startsWith(errordisplay::applicationTitle() + "|"))
        << seen[0].toStdString();
    EXPECT_EQ(shownNames(), namesOf(kThree));
    EXPECT_FALSE(form->indexTabs().currentQuery()->updatesPending());

    // Storing something else afterwards stores only that.
    clickRow(grid(), 0);
    change({on([](ChangeAccountDialog* f) {
        typeKeys(f->UserID, "2");
        pressOk(f);
    })});
    EXPECT_EQ(dir.rows(),
              (std::vector<Account>{{"Alpha", "ua2", "pa", "", "", ""}, kThree[1], kThree[2]}));
}

struct AnswerCase {
    const char* name;
    QMessageBox::StandardButton answer;
    // The names expected both in the table and in the list after the answer.
    std::vector<std::string> stored;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class GridDelete : public RecordCommands, public testing::WithParamInterface<AnswerCase> {};

// Ctrl+Delete in the grid asks first; OK stores the deletion as 削除 does.
TEST_P(GridDelete, AsksThenStoresTheAnswer) {
    start(kThree);
    clickRow(grid(), 1);
    const QStringList seen = run(
        [this] { pressKey(grid(), Qt::Key_Delete, Qt::ControlModifier); }, {[this](QWidget* box) {
            auto* question = qobject_cast<QMessageBox*>(box);
            // On a mismatch this leaves only the lambda, not the test.
            ASSERT_NE(question, nullptr);
            EXPECT_EQ(question->parentWidget(), form.get());
            EXPECT_EQ(question->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
            ModalAnswerer::pressButton(GetParam().answer)(box);
        }});
    EXPECT_EQ(seen, QStringList{kQuestion});
    EXPECT_EQ(dir.names(), GetParam().stored);
    EXPECT_EQ(shownNames(), GetParam().stored);
    EXPECT_FALSE(form->indexTabs().currentQuery()->updatesPending());
    // Grid row 1 was clicked, so record 0 can be expected only when OK has reopened the list.
    if (GetParam().answer == QMessageBox::Ok) expectListReopened();
    // Still so once the list has been read again.
    selectTab(QStringLiteral("あ"));
    selectTab(QStringLiteral("全て表示"));
    EXPECT_EQ(shownNames(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, GridDelete,
    testing::Values(AnswerCase{"Ok", QMessageBox::Ok, {"Alpha", "Gamma"}},
                    AnswerCase{"Cancel", QMessageBox::Cancel, {"Alpha", "Beta", "Gamma"}}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(RecordCommands, CtrlDeleteOnAnEmptyListAsksNothing) {
    start();
    // Without a row there is nothing to ask about, and the empty answer list would leave a
    // question box unanswered.
    EXPECT_EQ(run([this] { pressKey(grid(), Qt::Key_Delete, Qt::ControlModifier); }),
              QStringList{});
    EXPECT_TRUE(dir.names().empty());
}

TEST_F(RecordCommands, ChangeOpensFromTheMenu) {
    start(kThree);
    // The third row, so that a form which ignored the highlight and took the first would show the
    // wrong name.
    clickRow(grid(), 2);
    const QStringList seen =
        run([this] { part<QAction>(*form, "N6")->trigger(); }, {on([](ChangeAccountDialog* f) {
                EXPECT_NE(qobject_cast<MainWindow*>(f->parentWidget()), nullptr);
                EXPECT_EQ(f->size(), QSize(533, 211));
                EXPECT_EQ(f->SoftName->text(), "Gamma");
                later([f] { f->Cancel->click(); });
            })});
    EXPECT_EQ(seen, QStringList{kForm});
}

}  // namespace
