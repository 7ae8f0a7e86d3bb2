// The search box lists every account holding the typed text, whatever tab is shown, and
// gives the tab back on Esc.
#include <QApplication>
#include <QLineEdit>
#include <QShortcut>

#include "edit_input.h"
#include "store/Query.h"
#include "support/gui/AppFixture.h"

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

}  // namespace
