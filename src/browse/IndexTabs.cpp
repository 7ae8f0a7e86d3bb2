// Index tabs: which query the grid shows, and switching between the two tab sets.
#include "app/MainForm.h"
#include "browse/TabCaptions.h"
#include "store/Module.h"
#include "store/TQuery.h"

QStringList japaneseTabCaptions() {
    return {QStringLiteral("全て表示"), QStringLiteral("あ"), QStringLiteral("か"),
            QStringLiteral("さ"),       QStringLiteral("た"), QStringLiteral("な"),
            QStringLiteral("は"),       QStringLiteral("ま"), QStringLiteral("や"),
            QStringLiteral("ら"),       QStringLiteral("わ"), QStringLiteral("漢字")};
}

QStringList letterTabCaptions() {
    QStringList captions;
    for (char c = 'A'; c <= 'Z'; ++c) captions << QString(QChar(c));
    return captions;
}

namespace {

template <size_t N>
void closeAll(const std::array<TQuery*, N>& queries) {
    for (TQuery* q : queries) q->Close();
}

}  // namespace

TQuery* TMainForm::CurrentQuery() const {
    const int i = ListTab->tabIndex();
    if (i < 0) return nullptr;
    if (Jap->isChecked()) return i < 12 ? JapaneseQueries[i] : nullptr;
    return i < 26 ? EnglishQueries[i] : nullptr;
}

void TMainForm::ListTabChange() {
    if (Jap->isChecked())
        closeAll(JapaneseQueries);
    else
        closeAll(EnglishQueries);
    ShowQuery(CurrentQuery());
}

void TMainForm::EngClick() {
    closeAll(JapaneseQueries);
    ListTab->replaceTabs(letterTabCaptions());
    ShowQuery(&Mo->A);
}

void TMainForm::JapClick() {
    closeAll(EnglishQueries);
    ListTab->replaceTabs(japaneseTabCaptions());
    ShowQuery(&Mo->All);
}

void TMainForm::BeginCachedEdit() {
    CurrentQuery()->setCachedUpdates(true);
}

void TMainForm::ReopenCurrentQuery() {
    TQuery* q = CurrentQuery();
    q->Close();
    q->Open();
}
