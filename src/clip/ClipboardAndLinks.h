#pragma once

#include <QList>

class ClipboardGuard;
class IndexTabs;
class LaunchTarget;
class QAction;
class QComboBox;
class QLineEdit;
class QString;
class RecordCommandState;
class Query;
class UrlOpener;
class QWidget;

// Copying a field of the current row to the clipboard, and handing its homepage or mail
// address to the desktop.
class ClipboardAndLinks {
  public:
    // popupItems are the grid's context menu items; each carries the field position it
    // copies as its data.
    ClipboardAndLinks(const IndexTabs& tabs, RecordCommandState& state, QWidget* owner,
                      QComboBox* fieldChoice, QLineEdit* clipDisplay, QList<QAction*> popupItems,
                      UrlOpener& opener, ClipboardGuard& clipboard);

    // A click in the grid: the field chosen in the combo box goes to the clipboard and
    // to the one-line display.
    void copyChosenField();
    void copyPopupField(QAction* item);
    void openHomepage();
    void startMail();

    // What opens homepages and mail; tests put a recorder here.
    void setUrlOpener(UrlOpener& opener) { opener_ = &opener; }
    UrlOpener& urlOpener() const { return *opener_; }

  private:
    Query* openQuery() const;
    void launch(const LaunchTarget& target);

    const IndexTabs& tabs_;
    RecordCommandState& state_;
    QWidget* warningOwner_;
    QComboBox* fieldChoice_;
    QLineEdit* clipDisplay_;
    QList<QAction*> popupItems_;
    UrlOpener* opener_;
    ClipboardGuard& clipboard_;
};
