#pragma once

#include <QWidget>

#include "store/TDataLink.h"

class QToolButton;
class TDataSource;

// Four buttons that move the current row of the shown query: first, prior, next, last.
class DBNavigator : public QWidget, public TDataLink {
    Q_OBJECT
  public:
    explicit DBNavigator(QWidget* parent = nullptr);

    void setDataSource(TDataSource* source);

    QToolButton* nbFirst = nullptr;
    QToolButton* nbPrior = nullptr;
    QToolButton* nbNext = nullptr;
    QToolButton* nbLast = nullptr;

    void DataSetChanged() override { refresh(); }
    void RecordChanged() override { refresh(); }
    void DataSourceDestroyed() override { refresh(); }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void refresh();
    void move(void (*step)(class TQuery&));
};
