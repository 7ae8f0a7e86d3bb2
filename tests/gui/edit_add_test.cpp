/*
 * Runs the add command through the real window and its dialog, then compares the dialogs that
 * appeared, the stored rows and the names listed in the grid. The dialogs are modal, so their
 * answers are prepared first: add() gives them to a ModalAnswerer, clicks the button and gets
 * control back when the command is over. A step types into the boxes and leaves the form through
 * later(). After a refusal a message box appears and then the form again with its contents kept,
 * so such a case needs three answers.
 */
#include <QMessageBox>
#include <QPushButton>

#include "edit/AddAccountDialog.h"
#include "edit_input.h"
#include "store/DbError.h"
#include "store/Query.h"
#include "support/gui/AppFixture.h"
#include "widgets/ErrorDisplay.h"

namespace {

using editinput::commitText;
using editinput::later;
using editinput::pressKey;
using editinput::typeKeys;
using Step = std::function<void(AddAccountDialog*)>;

// An entry for a message box is its title, a bar and its text; the form is listed by its title
// alone.
const QString kWarning =
    QStringLiteral("警告|ソフトウェア名が入力されていません\n入力必須項目です");
const QString kForm = QStringLiteral("データ登録");

QString engineError(const char* text) {
    return ModalAnswerer::errorBox(QString::fromUtf8(text));
}

// Fixes the dialog type, so the lambdas below can take an AddAccountDialog directly.
ModalAnswerer::Answer on(Step step) {
    return editinput::on<AddAccountDialog>(std::move(step));
}

void pressOk(AddAccountDialog* f) {
    later([f] { f->Toroku->click(); });
}

class AddForm : public AppFixture {
  protected:
    // Runs the add command from the 追加 button with the dialogs answered in turn.
    QStringList add(std::vector<ModalAnswerer::Answer> answers) {
        // Must exist before the click, since click() does not return while the command's dialogs
        // are open.
        ModalAnswerer answerer(std::move(answers));
        part<QPushButton>(*form, "Tuika")->click();
        // A form left open would otherwise disturb whatever comes next.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        return answerer.seen();
    }
    // The shown query is back to browsing the stored rows, nothing waiting to be stored.
    void expectListAsStored() {
        // The new row is begun in the query itself, so after storing or cancelling there must be
        // no half-finished row left. Records count from 0: a list of two ends on 0, an empty one
        // on -1.
        Query* q = form->indexTabs().currentQuery();
        EXPECT_EQ(q->state(), DataSetState::Browse);
        EXPECT_FALSE(q->updatesPending());
        EXPECT_EQ(q->shownRowCount(), q->recordCount());
        EXPECT_EQ(q->recNo(), q->recordCount() > 0 ? 0 : -1);
    }
};

TEST_F(AddForm, EmptyNameIsRefusedThenANameIsStoredWithEmptyFields) {
    start({named("Alpha")});
    const QStringList seen = add({
        on([](AddAccountDialog* f) {
            // Typed before the refused OK, so the second visit can show that the refusal did not
            // clear the form.
            typeKeys(f->UserID, "kept");
            pressOk(f);
        }),
        [this](QWidget* box) {
            auto* message = qobject_cast<QMessageBox*>(box);
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->icon(), QMessageBox::Critical);
            // The warning belongs to the form and not to the main window, so it stays in front of
            // the form.
            EXPECT_NE(qobject_cast<AddAccountDialog*>(message->parentWidget()), nullptr);
            // Looked at while the warning is open: the row without a name has not reached the
            // table.
            EXPECT_EQ(dir.names(), std::vector<std::string>{"Alpha"});
            // pressOk() only makes an answer; the second pair of parentheses applies it to this
            // box.
            ModalAnswerer::pressOk()(box);
        },
        on([](AddAccountDialog* f) {
            EXPECT_TRUE(f->isVisible());
            EXPECT_EQ(f->UserID->text(), "kept");
            typeKeys(f->SoftName, "Beta");
            pressOk(f);
        }),
    });
    EXPECT_EQ(seen, (QStringList{kForm, kWarning, kForm}));
    // The boxes left alone are stored as empty texts, next to the user ID kept from the first
    // attempt.
    EXPECT_EQ(dir.rows(), (std::vector<Account>{named("Alpha"), {"Beta", "kept", "", "", "", ""}}));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Alpha", "Beta"}));
    expectListAsStored();
}

TEST_F(AddForm, EveryBoxIsStoredAsTypedIncludingJapaneseAndLineBreaks) {
    start();
    add({on([](AddAccountDialog* f) {
        // Japanese text is put in as committed text, as from an input method, and plain ASCII as
        // key presses, so both ways of input are covered.
        commitText(f->SoftName, QStringLiteral("あさひ ﾒｰﾙ"));
        commitText(f->UserID, QStringLiteral("利用者"));
        typeKeys(f->Passwd, "pw 1");
        typeKeys(f->HP, "http://example.jp/");
        typeKeys(f->Mail, "a@example.jp");
        commitText(f->Memo, QStringLiteral("一行目"));
        // Goes on after the committed line. The break typed here must be stored as a single line
        // feed.
        typeKeys(f->Memo, "\nline 2");
        pressOk(f);
    })});
    EXPECT_EQ(dir.rows(),
              (std::vector<Account>{{"あさひ ﾒｰﾙ", "利用者", "pw 1", "http://example.jp/",
                                     "a@example.jp", "一行目\nline 2"}}));
}

TEST_F(AddForm, ExistingNameShowsTheEngineMessageOnceAndCancelDropsTheRow) {
    // The stored user ID differs from the one typed below, so an overwritten row could be told
    // from a refused one.
    start({{"Alpha", "old", "", "", "", ""}});
    const QStringList seen = add({
        on([](AddAccountDialog* f) {
            typeKeys(f->SoftName, "Alpha");
            typeKeys(f->UserID, "new");
            pressOk(f);
        }),
        ModalAnswerer::pressOk(),
        on([this](AddAccountDialog* f) {
            // The form is back after the refusal, and the stored row must still be the old one
            // before Cancel is pressed.
            EXPECT_EQ(dir.rows(), (std::vector<Account>{{"Alpha", "old", "", "", "", ""}}));
            later([f] { f->Cancel->click(); });
        }),
    });
    // The engine's message stands once in the list; a second box for the same failure would add an
    // entry.
    EXPECT_EQ(seen, (QStringList{kForm, engineError(dbtext::kDuplicateName), kForm}));
    EXPECT_EQ(dir.rows(), (std::vector<Account>{{"Alpha", "old", "", "", "", ""}}));
    EXPECT_EQ(shownNames(), std::vector<std::string>{"Alpha"});
    expectListAsStored();
}

TEST_F(AddForm, RefusedNameCanBeCorrectedAndStored) {
    start({named("Alpha")});
    const QStringList seen = add({
        on([](AddAccountDialog* f) {
            typeKeys(f->SoftName, "Alpha");
            typeKeys(f->Passwd, "secret");
            pressOk(f);
        }),
        ModalAnswerer::pressOk(),
        on([](AddAccountDialog* f) {
            // The refused name is still in the box, so typing "2" makes it "Alpha2". The password
            // typed the first time is stored with it.
            typeKeys(f->SoftName, "2");
            pressOk(f);
        }),
    });
    EXPECT_EQ(seen, (QStringList{kForm, engineError(dbtext::kDuplicateName), kForm}));
    EXPECT_EQ(dir.rows(),
              (std::vector<Account>{named("Alpha"), {"Alpha2", "", "secret", "", "", ""}}));
    expectListAsStored();
}

// Cancel, Esc and the close box each drop the typed row and reopen the list.
TEST_F(AddForm, EveryWayOutWithoutOkLeavesTheTableUnchanged) {
    const struct {
        const char* what;
        Step leave;
    } ways[] = {
        {"Cancel", [](AddAccountDialog* f) { later([f] { f->Cancel->click(); }); }},
        {"Esc in a box",
         [](AddAccountDialog* f) { later([f] { pressKey(f->UserID, Qt::Key_Escape); }); }},
        {"Esc in the memo",
         [](AddAccountDialog* f) { later([f] { pressKey(f->Memo, Qt::Key_Escape); }); }},
        {"close box", [](AddAccountDialog* f) { later([f] { f->close(); }); }},
    };
    start({named("Alpha"), named("Gamma")});
    // The ways share one window and one table, so a row left behind by one of them would also show
    // in the rounds that follow.
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        // Capturing by reference is enough, because add() finishes within the same round of the
        // loop.
        const QStringList seen = add({on([&](AddAccountDialog* f) {
            typeKeys(f->SoftName, "Beta");
            way.leave(f);
        })});
        EXPECT_EQ(seen, QStringList{kForm});
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"Alpha", "Gamma"}));
        EXPECT_EQ(shownNames(), (std::vector<std::string>{"Alpha", "Gamma"}));
        expectListAsStored();
    }
}

TEST_F(AddForm, EnterInALineBoxPressesOkAndInTheMemoBreaksTheLine) {
    start();
    add({on([](AddAccountDialog* f) {
        typeKeys(f->SoftName, "Beta");
        typeKeys(f->Memo, "a\nb");
        // The Enter inside the memo text must not have pressed OK.
        EXPECT_TRUE(f->isVisible());
        // In a one-line box Return reaches the form's default button, so the row is stored without
        // a click on it.
        later([f] { pressKey(f->Passwd, Qt::Key_Return); });
    })});
    EXPECT_EQ(dir.rows(), (std::vector<Account>{{"Beta", "", "", "", "", "a\nb"}}));
}

// A name outside the shown tab is stored but not listed; the record commands keep the
// state they had (disabled here, as at start).
TEST_F(AddForm, NameOutsideTheTabIsStoredButNotListed) {
    start();
    selectTab(QStringLiteral("あ"));
    add({on([](AddAccountDialog* f) {
        typeKeys(f->SoftName, "Banana");
        pressOk(f);
    })});
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Banana"});
    // Storing a name that belongs elsewhere does not switch the tab, so the shown list stays empty
    // although the table now has a row.
    EXPECT_EQ(form->indexTabs().currentQuery(), &module->JP1);
    EXPECT_TRUE(shownNames().empty());
    EXPECT_FALSE(part<QPushButton>(*form, "Henkou")->isEnabled());
    EXPECT_FALSE(part<QPushButton>(*form, "Re_delete")->isEnabled());
    expectListAsStored();
}

TEST_F(AddForm, OpensFromTheButtonTheMenuAndEnterWithItsLayout) {
    const struct {
        const char* what;
        std::function<void(MainWindow*)> open;
    } ways[] = {
        {"追加", [](MainWindow* m) { part<QPushButton>(*m, "Tuika")->click(); }},
        {"追加(&A)", [](MainWindow* m) { part<QAction>(*m, "N5")->trigger(); }},
        {"Enter in the grid",
         [](MainWindow* m) {
             // The key is meant for the grid, so the grid takes the focus first, as it would have
             // for a user.
             part<DBGrid>(*m, "DBG")->setFocus();
             pressKey(part<DBGrid>(*m, "DBG"), Qt::Key_Return);
         }},
    };
    start({named("Alpha")});
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        ModalAnswerer answerer({on([this](AddAccountDialog* f) {
            EXPECT_NE(qobject_cast<MainWindow*>(f->parentWidget()), nullptr);
            EXPECT_EQ(f->size(), QSize(529, 213));
            // Equal minimum and maximum sizes mean that the form cannot be resized.
            EXPECT_EQ(f->minimumSize(), f->maximumSize());
            EXPECT_EQ(f->focusWidget(), f->SoftName);
            EXPECT_TRUE(f->Toroku->isDefault());
            EXPECT_FALSE(f->windowFlags() & Qt::WindowMinMaxButtonsHint);
            // The insert has already begun while the form is open, which is why leaving without OK
            // has to drop a row.
            EXPECT_EQ(module->Data.dataSet()->state(), DataSetState::Insert);
            // Cancel comes before Toroku in the tab order, although Toroku is the default button.
            EXPECT_EQ(editinput::tabOrder(f), (QStringList{"SoftName", "UserID", "Passwd", "HP",
                                                           "Mail", "Memo", "Cancel", "Toroku"}));
            // Leaves by Cancel, so the next way of opening meets the same table.
            later([f] { f->Cancel->click(); });
        })});
        way.open(form.get());
        EXPECT_EQ(answerer.seen(), QStringList{kForm});
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Alpha"});
}

}  // namespace
