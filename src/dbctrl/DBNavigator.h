/*
 * Declares a row of buttons tied to a data source through DataLink; all three notifications lead
 * to refresh, so the buttons also follow moves made elsewhere.
 */
#pragma once

#include <QWidget>

#include "store/DataLink.h"

class QToolButton;
class DataSource;

// Four buttons that move the current row of the shown query: first, prior, next, last.
class DBNavigator : public QWidget, public DataLink {
    Q_OBJECT
  public:
    explicit DBNavigator(QWidget* parent = nullptr);

    void setDataSource(DataSource* source);

    // The constructor creates the four buttons as children of this widget, so Qt deletes them with
    // it.
    QToolButton* nbFirst = nullptr;
    QToolButton* nbPrior = nullptr;
    QToolButton* nbNext = nullptr;
    QToolButton* nbLast = nullptr;

    void dataSetChanged() override { refresh(); }
    void recordChanged() override { refresh(); }
    void dataSourceDestroyed() override { refresh(); }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void refresh();
    void move(void (*step)(class Query&));
};
