// The search box lists every account holding the typed text, whatever tab is shown, and
// gives the tab back on Esc.
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QShortcut>
#include <QTabBar>

#include "edit/ChangeAccountDialog.h"
#include "edit_input.h"
#include "store/Query.h"
#include "support/gui/AppFixture.h"
#include "support/gui/ModalAnswerer.h"

namespace {

class SearchBox : public AppFixture {
  protected:
    void SetUp() override {
        start({{"ガイド", "guide", "secret", "", "", ""},
               {"ｶﾞｲﾄﾞ", "", "", "", "", ""},
               {"本棚", "", "", "", "", "ガイドブック"},
               {"かに", "KANI", "", "http://crab.example/", "", ""},
               {"Apple", "", "ガイドpw", "", "me@apple.example", ""},
               {"漢字", "", "", "", "", ""}});
        selectTab("か");
    }
    QLineEdit* box() const { return part<QLineEdit>(*form, "Search"); }
};

TEST_F(SearchBox, TypingListsTheAccountsHoldingTheTextInAnyTab) {
    const std::vector<std::pair<QString, std::vector<std::string>>> cases = {
        // Katakana names, full and half width, and a note, typed in hiragana.
        {"がいど", {"ガイド", "ｶﾞｲﾄﾞ", "本棚"}},
        // The user ID, without regard to case or width.
        {"ｋａｎｉ", {"かに"}},
        {"GUIDE", {"ガイド"}},
        // Homepage and mail address.
        {"crab.example", {"かに"}},
        {"apple.example", {"Apple"}},
        // A password is never searched.
        {"secret", {}},
        {"漢", {"漢字"}},
    };
    for (const auto& [typed, names] : cases) {
        box()->setText(typed);
        EXPECT_EQ(shownNames(), names) << typed.toStdString();
        EXPECT_EQ(module->Data.dataSet(), form->indexTabs().currentQuery());
        EXPECT_FALSE(module->JP2.active()) << typed.toStdString();
    }
}

TEST_F(SearchBox, EscClearsTheBoxAndShowsTheTabAgain) {
    editinput::typeKeys(box(), "kani");
    ASSERT_EQ(shownNames(), std::vector<std::string>{"かに"});
    editinput::pressKey(box(), Qt::Key_Escape);
    EXPECT_EQ(box()->text(), "");
    EXPECT_EQ(form->indexTabs().currentQuery(), &module->JP2);
    EXPECT_TRUE(module->JP2.active());
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"ガイド", "ｶﾞｲﾄﾞ", "かに"}));
}

TEST_F(SearchBox, CtrlFPutsTheCursorInTheBox) {
    grid()->setFocus();
    ASSERT_FALSE(box()->hasFocus());
    // The window's shortcut for Ctrl+F, fired as the shortcut map fires it.
    QShortcut* find = nullptr;
    for (QShortcut* s : form->findChildren<QShortcut*>())
        if (s->key() == QKeySequence(Qt::CTRL | Qt::Key_F)) find = s;
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->context(), Qt::WindowShortcut);
    QShortcutEvent fired(find->key(), false);
    QApplication::sendEvent(find, &fired);
    EXPECT_TRUE(box()->hasFocus());
}

// Change and delete work on the found accounts; the search is run again after each, so
// an account that no longer holds the text leaves the list.
TEST_F(SearchBox, ChangeAndDeleteWorkOnTheFoundAccounts) {
    box()->setText(QStringLiteral("がいど"));
    ASSERT_EQ(shownNames(), (std::vector<std::string>{"ガイド", "ｶﾞｲﾄﾞ", "本棚"}));
    const auto change = [this](int row, std::function<void(ChangeAccountDialog*)> step) {
        editinput::clickRow(grid(), row);
        ModalAnswerer answerer({editinput::on<ChangeAccountDialog>(std::move(step))});
        part<QPushButton>(*form, "Henkou")->click();
        EXPECT_EQ(answerer.answered(), 1);
    };
    change(0, [](ChangeAccountDialog* f) {
        editinput::clearByKeys(f->UserID);
        editinput::commitText(f->UserID, QStringLiteral("changed"));
        editinput::later([f] { f->Henkou->click(); });
    });
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"ガイド", "ｶﾞｲﾄﾞ", "本棚"}));
    EXPECT_EQ(module->Data.dataSet()->fieldByName("ユーザーID").asString(), "changed");
    change(2, [](ChangeAccountDialog* f) {
        editinput::clearByKeys(f->Memo);
        editinput::later([f] { f->Henkou->click(); });
    });
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"ガイド", "ｶﾞｲﾄﾞ"}));
    editinput::clickRow(grid(), 1);
    part<QPushButton>(*form, "Re_delete")->click();
    EXPECT_EQ(shownNames(), std::vector<std::string>{"ガイド"});
    EXPECT_EQ(box()->text(), QStringLiteral("がいど"));
    EXPECT_TRUE(form->indexTabs().searching());
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Apple", "かに", "ガイド", "本棚", "漢字"}));
}

// A tab clicked during a search, the shown one too, ends the search and empties the box.
TEST_F(SearchBox, ATabClickedEndsTheSearch) {
    const auto tabBar = [this] {
        return part<TabControl>(*form, "ListTab")->findChild<QTabBar*>();
    };
    for (const QString& caption : {QStringLiteral("か"), QStringLiteral("あ")}) {
        box()->setText(QStringLiteral("がいど"));
        ASSERT_TRUE(form->indexTabs().searching());
        QTabBar* bar = tabBar();
        int index = -1;
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabText(i) == caption) index = i;
        ASSERT_GE(index, 0);
        const QPoint at = bar->tabRect(index).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &release);
        EXPECT_FALSE(form->indexTabs().searching()) << caption.toStdString();
        EXPECT_EQ(box()->text(), "");
        EXPECT_EQ(form->indexTabs().currentQuery(),
                  caption == QStringLiteral("か") ? &module->JP2 : &module->JP1);
    }
}

}  // namespace
