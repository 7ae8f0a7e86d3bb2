#pragma once

#include <QStringList>
#include <QWidget>

class QTabBar;

// A page with a row of index tabs along its bottom edge. Every tab is visible and
// clickable at once: the tabs are drawn narrow enough to fit the width.
class TabControl : public QWidget {
    Q_OBJECT
  public:
    explicit TabControl(QWidget* parent = nullptr);

    int count() const;
    QString tabText(int index) const;
    QStringList tabs() const;
    int tabIndex() const;
    // Selects a tab as a user's click would, raising changed().
    void selectTab(int index);
    // Replaces every tab, as the program does: deletes them from the last down, adds the
    // new ones in order; the first added becomes selected. Raises no changed().
    void replaceTabs(const QStringList& captions);

    QTabBar* tabBar() const { return bar_; }
    // The area above the tab row, where the page's controls sit.
    QRect pageRect() const;

  signals:
    // The user selected another tab.
    void changed();
    // The user clicked the tab already shown.
    void shownTabClicked();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QTabBar* bar_;
    bool replacing_ = false;
};
