#pragma once

#include <QTableView>

class DBGridModel;
class QMenu;
class DataSource;

// The data grid: one column per field of the shown query, the current row highlighted,
// a narrow indicator column, columns that can be resized and moved, no in-place edit.
class DBGrid : public QTableView {
    Q_OBJECT
  public:
    explicit DBGrid(QWidget* parent = nullptr);

    void setDataSource(DataSource* source);
    DBGridModel* gridModel() const { return model_; }
    void setPopupMenu(QMenu* menu) { popup_ = menu; }
    // The toolkit keeps the last cell it painted: the item delegate its data, the style
    // its option with the text. Painting one blank cell off screen makes both let go, so
    // that no account text stays behind once the rows are gone.
    void forgetPaintedCell();

  signals:
    // The left button was released over a data cell (not a title, not the indicator).
    void cellClicked(int column);
    // Ctrl+Delete was pressed in the grid.
    void deleteRequested();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void followQuery();
    bool currentRowSelected() const;
    void userMovedTo(int row);

    DBGridModel* model_ = nullptr;
    QMenu* popup_ = nullptr;
    bool following_ = false;
    bool leftPressOnCell_ = false;
};
