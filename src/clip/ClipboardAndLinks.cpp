#include "clip/ClipboardAndLinks.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>

#include "browse/IndexTabs.h"
#include "browse/RecordCommandState.h"
#include "clip/ClipboardGuard.h"
#include "clip/LaunchTarget.h"
#include "clip/UrlOpener.h"
#include "dbctrl/DBGridModel.h"
#include "store/AccountColumns.h"
#include "store/Query.h"
#include "widgets/ErrorDisplay.h"

namespace {

// A position names one of the table's columns; fields are read by that name, so a
// column the user dragged elsewhere in the grid still gives the same field.
QString fieldText(Query& q, int position) {
    return QString::fromStdString(q.fieldByName(accountcolumns::kNames.at(position)).asString());
}

}  // namespace

ClipboardAndLinks::ClipboardAndLinks(const IndexTabs& tabs, RecordCommandState& state,
                                     QWidget* owner, QComboBox* fieldChoice, QLineEdit* clipDisplay,
                                     QList<QAction*> popupItems, UrlOpener& opener,
                                     ClipboardGuard& clipboard)
    : tabs_(tabs),
      state_(state),
      warningOwner_(owner),
      fieldChoice_(fieldChoice),
      clipDisplay_(clipDisplay),
      popupItems_(std::move(popupItems)),
      opener_(&opener),
      clipboard_(clipboard) {
    // Once the copy is cleared from the clipboard, the display no longer stands for it.
    QObject::connect(&clipboard_, &ClipboardGuard::cleared, clipDisplay_,
                     [display = clipDisplay_] { display->clear(); });
}

// The shown query while it is open; otherwise there is no row to read and the commands
// do nothing.
Query* ClipboardAndLinks::openQuery() const {
    Query* q = tabs_.currentQuery();
    return q && q->active() ? q : nullptr;
}

void ClipboardAndLinks::copyChosenField() {
    Query* q = openQuery();
    if (!q) return;
    const int position = fieldChoice_->currentIndex();
    if (position >= 0 && position < static_cast<int>(accountcolumns::kNames.size())) {
        const QString text = fieldText(*q, position);
        // ClipBD is one line: notes of several lines are shown as the grid shows them; a
        // password is never shown there.
        clipDisplay_->setText(position == accountcolumns::kPassword && !text.isEmpty()
                                  ? QString::fromUtf8(DBGridModel::kHiddenPassword)
                                  : DBGridModel::oneLine(text));
        clipDisplay_->home(false);
        clipboard_.copy(text);
    }
    state_.update();
}

void ClipboardAndLinks::copyPopupField(QAction* item) {
    Query* q = openQuery();
    if (!q || !popupItems_.contains(item)) return;
    clipboard_.copy(fieldText(*q, item->data().toInt()));
}

void ClipboardAndLinks::openHomepage() {
    if (Query* q = openQuery())
        launch(LaunchTarget::homepage(fieldText(*q, accountcolumns::kHomepage)));
}

void ClipboardAndLinks::startMail() {
    if (Query* q = openQuery())
        launch(LaunchTarget::mail(fieldText(*q, accountcolumns::kMailAddress)));
}

// Values come from the table, possibly from an imported file: only what passes the
// launch rules reaches the desktop; otherwise the user is told why in one line.
void ClipboardAndLinks::launch(const LaunchTarget& target) {
    if (target.allowed())
        opener_->open(target.url());
    else
        errordisplay::warn(warningOwner_, target.refusal());
}
