#pragma once

#include <QObject>

class IndexTabs;
class QLineEdit;
class QWidget;

// The search box: each change of its text shows the accounts holding it across all tabs
// (IndexTabs::showSearch); Esc empties it and shows the tab again; Ctrl+F anywhere in the
// window puts the cursor in it.
class SearchBox : public QObject {
    Q_OBJECT
  public:
    SearchBox(IndexTabs& tabs, QLineEdit& box, QWidget& window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    IndexTabs& tabs_;
    QLineEdit& box_;
};
