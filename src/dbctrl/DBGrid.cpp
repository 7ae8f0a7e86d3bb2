/*
 * Keeps the highlighted row and the query's current row the same, in both directions. A row chosen
 * in the view goes through userMovedTo to the query, and a change in the query or a model reset
 * comes back through followQuery, which sets the selection. The following_ flag marks changes that
 * followQuery makes itself, so that the selection handlers don't send them to the query again.
 * Mouse and key handlers turn clicks and Ctrl+Delete into signals and leave the action to whoever
 * is connected.
 */
#include "dbctrl/DBGrid.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>

#include "dbctrl/DBGridModel.h"
#include "store/Query.h"
#include "widgets/ErrorDisplay.h"

DBGrid::DBGrid(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setWordWrap(false);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultSectionSize(100);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setMinimumWidth(12);
    verticalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionsClickable(false);
    horizontalHeader()->setSectionsClickable(true);

    QPalette cells = palette();
    cells.setColor(QPalette::Text, Qt::blue);
    setPalette(cells);
    QPalette titles = horizontalHeader()->palette();
    titles.setColor(QPalette::ButtonText, Qt::black);
    titles.setColor(QPalette::WindowText, Qt::black);
    horizontalHeader()->setPalette(titles);
    verticalHeader()->setPalette(titles);
}

void DBGrid::setDataSource(DataSource* source) {
    // The old model is deleted only after the view has let go of it. The selection connections
    // below must follow setModel, which installs a new selection model.
    auto* old = model_;
    model_ = new DBGridModel(source, this);
    setModel(model_);
    delete old;
    connect(model_, &DBGridModel::currentRowChanged, this, &DBGrid::followQuery);
    // A reset drops the selection, whoever caused it.
    connect(model_, &QAbstractItemModel::modelReset, this, &DBGrid::followQuery);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!following_ && current.isValid()) userMovedTo(current.row());
            });
    // The view clears the selection on a click below the last row and on some focus and
    // key paths; the current row is always the one highlighted.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!following_ && !currentRowSelected()) followQuery();
    });
    followQuery();
}

// Keeps the highlighted row on the query's current row.
void DBGrid::followQuery() {
    // Setting the current index fires the selection signals before it returns; the flag stops them
    // from re-entering here.
    if (!model_ || following_) return;
    const Query* q = model_->query();
    following_ = true;
    if (q && q->active() && model_->rowCount() > 0) {
        // A negative recNo falls back to the first row. The column is kept where possible: none
        // yet gives 0, and column 5 in a model of three columns becomes 2.
        const int row = std::max(0, q->recNo());
        const int column = std::max(0, currentIndex().column());
        const QModelIndex target = model_->index(row, std::min(column, model_->columnCount() - 1));
        selectionModel()->setCurrentIndex(
            target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(target);
    }
    following_ = false;
}

bool DBGrid::currentRowSelected() const {
    const Query* q = model_ ? model_->query() : nullptr;
    // With no row to highlight the answer is true, so that an empty selection isn't taken for one
    // to be restored.
    if (!q || !q->active() || model_->rowCount() == 0) return true;
    return selectionModel()->isRowSelected(std::max(0, q->recNo()), {});
}

void DBGrid::userMovedTo(int row) {
    errordisplay::guarded(this, [&] {
        if (Query* q = model_->query(); q && q->active()) q->moveTo(row);
    });
    // Runs whether or not the query moved, so the highlight returns to the query's own row when
    // the move did not take place.
    followQuery();
}

void DBGrid::mousePressEvent(QMouseEvent* event) {
    // Noted before the base class handles the press, which can change the current row and scroll
    // another cell under the pointer.
    leftPressOnCell_ =
        event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid();
    QTableView::mousePressEvent(event);
}

void DBGrid::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    // Press and release must both fall on cells, though not on the same one: pressing in column 1
    // and letting go over column 3 reports 3. The number is the model's column, whatever order the
    // user has dragged the titles into.
    const bool click = event->button() == Qt::LeftButton && leftPressOnCell_ && index.isValid();
    leftPressOnCell_ = false;
    if (click) emit cellClicked(index.column());
}

void DBGrid::keyPressEvent(QKeyEvent* event) {
    // The modifiers must be exactly Ctrl; Ctrl+Shift+Delete goes on to the base class.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier) {
        emit deleteRequested();
        return;
    }
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        event->ignore();  // whole-row selection: Tab leaves the grid
        return;
    }
    QTableView::keyPressEvent(event);
}

void DBGrid::contextMenuEvent(QContextMenuEvent* event) {
    if (!popup_) return;
    // The right button makes the row under the pointer current first.
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    // Done before the menu opens, so that its actions find the clicked row current. Below the last
    // row the current one stays.
    if (index.isValid()) userMovedTo(index.row());
    popup_->exec(event->globalPos());
}

void DBGrid::forgetPaintedCell() {
    QStandardItemModel blank(1, 1);
    QImage canvas(8, 8, QImage::Format_ARGB32_Premultiplied);
    // Declared after canvas and so destroyed before it: a painter must not outlive the image it
    // draws on.
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.initFrom(this);
    option.rect = canvas.rect();
    // The default delegate draws with the style of this widget, so the blank option reaches the
    // same style that painted the real cells.
    option.widget = this;
    itemDelegate()->paint(&painter, option, blank.index(0, 0));
}
