// The grid keeps the query's current row highlighted whatever moved the query: a click,
// a command that walks the whole table, a reopen.
#include <QAbstractItemView>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>

#include "exchangeui/TextExchange.h"
#include "gui/edit_input.h"
#include "store/Query.h"
#include "support/gui/AppFixture.h"
#include "support/gui/ModalAnswerer.h"
#include "widgets/ErrorDisplay.h"

namespace {

class GridSelection : public AppFixture {
  protected:
    // The rows the grid paints as selected.
    QList<int> selectedRows() const {
        // Qt's selectedRows() counts a row only when all its columns are selected, so a highlight
        // on a single cell gives an empty list.
        QList<int> rows;
        for (const QModelIndex& i : grid()->selectionModel()->selectedRows()) rows << i.row();
        return rows;
    }
    int currentRow() const { return form->indexTabs().currentQuery()->recNo(); }
    // Exports; an empty path cancels the file dialog.
    void exportTo(const QString& path) {
        ModalAnswerer answers({[path](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            if (path.isEmpty()) return static_cast<QDialog*>(dialog)->reject();
            // An entry highlighted in the dialog's lists counts as the chosen file ahead of the
            // typed name, so the highlight goes first.
            for (auto* view : dialog->findChildren<QAbstractItemView*>()) view->clearSelection();
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
            // QFileDialog makes accept() protected while QDialog has it public; the virtual call
            // through the base still runs the file dialog's own version.
            static_cast<QDialog*>(dialog)->accept();
        }});
        errordisplay::guarded(form.get(), [&] { form->textExchange().exportText(); });
        QApplication::processEvents();
        // Without a dialog there was no export, and the untouched grid would let the test pass for
        // nothing.
        ASSERT_EQ(answers.answered(), 1);
    }
};

TEST_F(GridSelection, CurrentRowStaysHighlightedAfterAnExport) {
    start({named("a"), named("b"), named("c"), named("か")});
    struct Case {
        const char* tab;
        int clicked;
        bool save;
    };
    // か matches one record, so its sole row is 0; the full list has four, and row 1 is neither its
    // first nor its last.
    const Case cases[] = {
        {"全て表示", 1, true}, {"全て表示", 1, false}, {"か", 0, true}, {"か", 0, false}};
    for (const Case c : cases) {
        const std::string what = std::string(c.tab) + (c.save ? " saved" : " cancelled");
        selectTab(QString::fromUtf8(c.tab));
        editinput::clickRow(grid(), c.clicked);
        ASSERT_EQ(selectedRows(), QList<int>{c.clicked}) << what;

        exportTo(c.save ? QString::fromStdString(dir.dir()) + "out.txt" : QString());
        // The expected row is read from the query after the export, not taken from c.clicked: the
        // highlight has to follow the query wherever it stands by then.
        EXPECT_EQ(selectedRows(), QList<int>{currentRow()}) << what;
        EXPECT_EQ(grid()->currentIndex().row(), currentRow()) << what;
    }
}

TEST_F(GridSelection, AClickBelowTheLastRowKeepsTheCurrentRowHighlighted) {
    start({named("a"), named("b")});
    editinput::clickRow(grid(), 1);
    ASSERT_EQ(selectedRows(), QList<int>{1});

    const QRect last = grid()->visualRect(grid()->model()->index(1, 0));
    // Three row heights under the last row should be empty viewport; the next assertion stops the
    // test if a row is found there.
    const QPoint below(last.center().x(), last.bottom() + 3 * last.height());
    ASSERT_FALSE(grid()->indexAt(below).isValid());
    QMouseEvent press(QEvent::MouseButtonPress, below, grid()->viewport()->mapToGlobal(below),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid()->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, below, grid()->viewport()->mapToGlobal(below),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grid()->viewport(), &release);

    EXPECT_EQ(currentRow(), 1);
    EXPECT_EQ(selectedRows(), QList<int>{1});
}

}  // namespace
