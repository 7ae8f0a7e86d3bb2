/*
 * Chooses the query the grid reads, and opens and closes queries as the tab, the tab set or a
 * search changes. currentQuery() holds the rule: the search query while searching_ is set,
 * otherwise the one at the selected tab's index in the chosen set. The methods that change the
 * view close what was shown and end in show(). start() has to come first, because it fills both
 * arrays and table_.
 */
#include "browse/IndexTabs.h"

#include <QRadioButton>

#include "browse/TabCaptions.h"
#include "browse/TabControl.h"
#include "store/AccountModule.h"
#include "store/OpenTable.h"
#include "store/Query.h"
#include "store/SearchFolding.h"
#include "store/SearchIndex.h"
#include "store/TableFile.h"

namespace {

template <size_t N>
void closeAll(const std::array<Query*, N>& queries) {
    for (Query* q : queries)
        if (q) q->close();
}

}  // namespace

IndexTabs::IndexTabs(AccountModule& module, TabControl& tabs, QRadioButton& japanese,
                     QObject* parent)
    : QObject(parent), module_(module), tabs_(tabs), japaneseButton_(japanese) {}

IndexTabs::~IndexTabs() = default;

void IndexTabs::start(const QString& tableFolder, const OpenTable* table) {
    // The order is that of japaneseTabCaptions(): All at 0, the ten kana rows at 1 to 10, JP11 at
    // 11.
    japanese_[0] = &module_.All;
    const auto kana = module_.kanaRowQueries();
    std::copy(kana.begin(), kana.end(), japanese_.begin() + 1);
    japanese_[11] = &module_.JP11;
    english_ = module_.letterQueries();
    tableFolder_ = tableFolder;
    table_ = table;
    module_.Data.setDataSet(&module_.All);
}

Query* IndexTabs::currentQuery() const {
    if (searching_) return search_.get();
    const int i = tabs_.tabIndex();
    if (i < 0) return nullptr;
    if (japaneseButton_.isChecked()) return i < 12 ? japanese_[i] : nullptr;
    return i < 26 ? english_[i] : nullptr;
}

void IndexTabs::showIndexTab() {
    endSearch();
    // The tab has already changed, so the query shown before it is no longer known; the whole set
    // is closed instead.
    if (japaneseButton_.isChecked())
        closeAll(japanese_);
    else
        closeAll(english_);
    show(currentQuery());
}

void IndexTabs::showEnglishTabs() {
    endSearch();
    closeAll(japanese_);
    // replaceTabs() raises no changed(), so the first tab's query has to be shown from here.
    tabs_.replaceTabs(letterTabCaptions());
    show(&module_.A);
}

void IndexTabs::showJapaneseTabs() {
    endSearch();
    closeAll(english_);
    tabs_.replaceTabs(japaneseTabCaptions());
    show(&module_.All);
}

void IndexTabs::show(Query* q) {
    module_.Data.setDataSet(q);
    q->setTable(table_);
    q->setUpdateObject(&module_.QueryUpdate);
    q->open();
}

void IndexTabs::beginCachedEdit() {
    currentQuery()->setCachedUpdates(true);
}

void IndexTabs::reopenCurrentQuery() {
    Query* q = currentQuery();
    q->close();
    q->open();
}

void IndexTabs::showSearch(const std::string& typed) {
    if (typed.empty()) {
        showIndexTab();
        return;
    }
    if (!search_) search_ = std::make_unique<Query>("Search");
    // Only the first keystroke of a search has a tab's query to close; later ones just rerun
    // search_ with new SQL.
    if (Query* tab = searching_ ? nullptr : currentQuery()) tab->close();
    search_->close();
    search_->sql = searchfolding::sqlFor(typed);
    searching_ = true;
    show(search_.get());
}

void IndexTabs::endSearch() {
    if (!searching_) return;
    // Cleared before the signal, so that a slot asking for currentQuery() gets the tab's query.
    searching_ = false;
    search_->close();
    emit searchEnded();
}

void IndexTabs::prepareSearch() {
    const std::shared_ptr<TableFile> file = table_ ? table_->table() : nullptr;
    if (!file) return;
    try {
        file->searchIndex();
    } catch (const std::exception&) {
        // The first keystroke meets the same failure and shows it.
    }
}
