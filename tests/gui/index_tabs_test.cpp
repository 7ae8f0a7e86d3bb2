/*
 * Checks that the tab control, the two radio buttons that swap its set of captions, and the query
 * behind the current tab stay in step. Seven stored names in Latin letters, kana and kanji are the
 * data; a test changes the tab or the set, then compares the names shown and the current query
 * with what that tab should give. The rule that one query is open at a time is kept in a shared
 * check that several tests call after a change. The last two tests cover cached edits that are
 * dropped and commands whose enabled state waits for an explicit update.
 */
#include <QApplication>
#include <QMouseEvent>
#include <QTabBar>

#include "browse/TabCaptions.h"
#include "store/Query.h"
#include "support/gui/AppFixture.h"

namespace {

class IndexTabs : public AppFixture {
  protected:
    void SetUp() override {
        // Two names share the letter A in different case and none belongs to さ, which gives the
        // tests a tab with two rows and an empty one.
        start({named("apple"), named("Avocado"), named("banana"), named("あさひ"), named("かに"),
               named("漢字"), named("Zoo")});
    }
    TabControl* tabControl() const { return part<TabControl>(*form, "ListTab"); }
    // After every handler the shown query is open and every other query is closed.
    void expectOnlyCurrentOpen() {
        Query* current = form->indexTabs().currentQuery();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(module->Data.dataSet(), current);
        EXPECT_TRUE(current->active());
        EXPECT_EQ(current->updateObject(), &module->QueryUpdate);
        // Both sets are searched, as a change of set could leave a query of the old one open.
        for (Query* q : form->indexTabs().japaneseQueries()) {
            EXPECT_TRUE(q == current || !q->active()) << q->name();
        }
        for (Query* q : form->indexTabs().englishQueries()) {
            EXPECT_TRUE(q == current || !q->active()) << q->name();
        }
    }
    void clickTab(int index) {
        QTabBar* bar = tabControl()->tabBar();
        const QPoint at = bar->tabRect(index).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &press);
        QApplication::sendEvent(bar, &release);
    }
};

TEST_F(IndexTabs, EachJapaneseTabListsItsRows) {
    // The full list expects apple before Avocado, an order that ignores case: by plain byte values
    // the capitals A and Z would both come before the small letters. Latin names precede kana, and
    // kanji come last.
    const std::vector<std::pair<QString, std::vector<std::string>>> cases = {
        {"あ", {"あさひ"}},
        {"か", {"かに"}},
        {"さ", {}},
        {"漢字", {"漢字"}},
        {"全て表示", {"apple", "Avocado", "banana", "Zoo", "あさひ", "かに", "漢字"}},
    };
    for (const auto& [caption, names] : cases) {
        selectTab(caption);
        EXPECT_EQ(shownNames(), names) << caption.toStdString();
        expectOnlyCurrentOpen();
    }
}

TEST_F(IndexTabs, TheEnglishSetShowsAllLettersAtOnceAndEachListsItsRows) {
    part<QRadioButton>(*form, "Eng")->click();
    EXPECT_EQ(tabControl()->tabs(), letterTabCaptions());
    EXPECT_EQ(tabControl()->tabIndex(), 0);
    EXPECT_EQ(form->indexTabs().currentQuery(), &module->A);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"apple", "Avocado"}));
    expectOnlyCurrentOpen();

    // Every tab lies inside the control, in one row, and a click on it selects it.
    const QTabBar* bar = tabControl()->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        const QRect r = bar->tabRect(i);
        // QRect's right() is left + width - 1, so the last pixel column inside the control is
        // width() - 1.
        EXPECT_LE(r.right(), tabControl()->width() - 1) << i;
        EXPECT_EQ(r.top(), bar->tabRect(0).top()) << i;
    }
    // Index 25 is Z, the last letter; index 1 further down is B.
    clickTab(25);
    EXPECT_EQ(form->indexTabs().currentQuery(), &module->Z);
    EXPECT_EQ(shownNames(), std::vector<std::string>{"Zoo"});
    clickTab(1);
    EXPECT_EQ(shownNames(), std::vector<std::string>{"banana"});
    expectOnlyCurrentOpen();
}

TEST_F(IndexTabs, SwitchingSetsSelectsTheFirstTab) {
    // 漢字 is tab 11, the last of its set; an index carried over to the letters would open L instead
    // of A.
    selectTab("漢字");
    part<QRadioButton>(*form, "Eng")->click();
    EXPECT_EQ(tabControl()->tabIndex(), 0);
    EXPECT_EQ(tabControl()->tabText(0), "A");
    expectOnlyCurrentOpen();
    clickTab(2);
    part<QRadioButton>(*form, "Jap")->click();
    EXPECT_EQ(tabControl()->tabs(), japaneseTabCaptions());
    EXPECT_EQ(form->indexTabs().currentQuery(), &module->All);
    EXPECT_EQ(shownNames().size(), 7u);
    expectOnlyCurrentOpen();
}

TEST_F(IndexTabs, ClickingTheCheckedButtonChangesNothing) {
    selectTab("あ");
    // A click on a checked radio button still emits clicked(), though not toggled(), and must not
    // send the list back to tab 0.
    part<QRadioButton>(*form, "Jap")->click();
    EXPECT_EQ(tabControl()->tabIndex(), 1);
    EXPECT_EQ(form->indexTabs().currentQuery(), &module->JP1);
    EXPECT_TRUE(module->JP1.active());
}

TEST_F(IndexTabs, CaptionsAreDistinctAndInOrder) {
    const QStringList jp = japaneseTabCaptions();
    EXPECT_EQ(jp, (QStringList{"全て表示", "あ", "か", "さ", "た", "な", "は", "ま", "や", "ら",
                               "わ", "漢字"}));
    const QStringList en = letterTabCaptions();
    ASSERT_EQ(en.size(), 26);
    for (int i = 0; i < 26; ++i) EXPECT_EQ(en[i], QString(QChar('A' + i)));
}

TEST_F(IndexTabs, AbandonedCachedEditsLeaveTheTableAsStored) {
    selectTab("あ");
    form->indexTabs().beginCachedEdit();
    EXPECT_TRUE(module->JP1.cachedUpdates());
    // The delete is held in the query's cache and the reopen drops it, so the shown list and the
    // seven stored names both stay whole.
    module->JP1.deleteRecord();
    form->indexTabs().reopenCurrentQuery();
    EXPECT_EQ(shownNames(), std::vector<std::string>{"あさひ"});
    EXPECT_EQ(dir.names().size(), 7u);
}

TEST_F(IndexTabs, RecordCommandsFollowTheCountOnlyWhenRefreshed) {
    const auto enabled = [&] {
        return std::vector<bool>{part<QPushButton>(*form, "Henkou")->isEnabled(),
                                 part<QAction>(*form, "N6")->isEnabled(),
                                 part<QPushButton>(*form, "Re_delete")->isEnabled(),
                                 part<QAction>(*form, "Delete1")->isEnabled(),
                                 part<QPushButton>(*form, "HP_Jump")->isEnabled(),
                                 part<QPushButton>(*form, "Mail_Send")->isEnabled(),
                                 part<QMenu>(*form, "N7")->isEnabled(),
                                 part<QAction>(*form, "N3")->isEnabled()};
    };
    const std::vector<bool> on(8, true), off(8, false);
    // Records are already listed here, yet the commands stay off until update() is called.
    EXPECT_EQ(enabled(), off);
    form->recordCommandState().update();
    EXPECT_EQ(enabled(), on);

    // Filled beforehand so that the clearing done by update() on an empty list can be seen below.
    part<QLineEdit>(*form, "ClipBD")->setText("copied");
    selectTab("さ");  // an empty list: a tab change alone leaves the commands alone
    EXPECT_EQ(enabled(), on);
    form->recordCommandState().update();
    EXPECT_EQ(enabled(), off);
    EXPECT_TRUE(part<QLineEdit>(*form, "ClipBD")->text().isEmpty());

    part<QRadioButton>(*form, "Eng")->click();
    // The A tab has two rows, but the commands keep the state left by the empty さ list until the
    // next update().
    EXPECT_EQ(enabled(), off);
    form->recordCommandState().update();
    EXPECT_EQ(enabled(), on);
    EXPECT_TRUE(part<QPushButton>(*form, "Tuika")->isEnabled());
    EXPECT_TRUE(part<QAction>(*form, "N2")->isEnabled());
}

}  // namespace
