/*
 * Moves the current row of the linked query by four buttons or by the arrow, Home and End keys. A
 * key clicks its button instead of stepping the query itself, so the enabled state set by refresh
 * governs mouse and keyboard alike. Every click ends in move, which does not update the buttons;
 * that happens when the data link reports the change and refresh runs again.
 */
#include "dbctrl/DBNavigator.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QToolButton>

#include "store/DataSource.h"
#include "store/Query.h"
#include "widgets/ErrorDisplay.h"

DBNavigator::DBNavigator(QWidget* parent) : QWidget(parent) {
    // First in the window's tab order, the navigator holds the focus at start; it has no
    // use for Enter, so Enter there opens the add form.
    setFocusPolicy(Qt::StrongFocus);
    // Each step is a plain function pointer; the lambdas passed below capture nothing, so they
    // convert to it.
    const auto make = [this](const char* name, QStyle::StandardPixmap icon, const QString& tip,
                             void (*step)(Query&)) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setIcon(style()->standardIcon(icon));
        button->setToolTip(tip);
        // A click leaves the focus where it was, so the keys are handled by the navigator and not
        // by a single button.
        button->setFocusPolicy(Qt::NoFocus);
        button->setEnabled(false);
        connect(button, &QToolButton::clicked, this, [this, step] { move(step); });
        return button;
    };
    nbFirst = make("nbFirst", QStyle::SP_MediaSkipBackward, QStringLiteral("先頭"),
                   [](Query& q) { q.first(); });
    nbPrior = make("nbPrior", QStyle::SP_MediaSeekBackward, QStringLiteral("前"),
                   [](Query& q) { q.prior(); });
    nbNext = make("nbNext", QStyle::SP_MediaSeekForward, QStringLiteral("次"),
                  [](Query& q) { q.next(); });
    nbLast = make("nbLast", QStyle::SP_MediaSkipForward, QStringLiteral("最後"),
                  [](Query& q) { q.last(); });
}

void DBNavigator::setDataSource(DataSource* source) {
    // The link comes first, because refresh reads the source through it.
    linkTo(source);
    refresh();
}

void DBNavigator::resizeEvent(QResizeEvent*) {
    QToolButton* buttons[] = {nbFirst, nbPrior, nbNext, nbLast};
    const int count = 4;
    for (int i = 0; i < count; ++i) {
        // Both edges are computed from the full width, so neighbours meet without gaps and the
        // last one ends at the border: a width of 102 gives edges 0, 25, 51, 76 and 102.
        const int left = width() * i / count;
        const int right = width() * (i + 1) / count;
        buttons[i]->setGeometry(left, 0, right - left, height());
    }
}

void DBNavigator::keyPressEvent(QKeyEvent* event) {
    QToolButton* target = nullptr;
    switch (event->key()) {
        case Qt::Key_Home:
            target = nbFirst;
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
            target = nbPrior;
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            target = nbNext;
            break;
        case Qt::Key_End:
            target = nbLast;
            break;
        default:
            // The base class leaves the key unaccepted, so it travels on to the parent; this is
            // how Enter gets past the navigator.
            QWidget::keyPressEvent(event);
            return;
    }
    if (target->isEnabled()) target->click();
}

void DBNavigator::paintEvent(QPaintEvent*) {
    if (!hasFocus()) return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect().adjusted(1, 1, -2, -2);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void DBNavigator::refresh() {
    const Query* q = dataSource() ? dataSource()->dataSet() : nullptr;
    // Without an open query holding at least one row, all four buttons are disabled, whatever bof
    // and eof say.
    const bool rows = q && q->active() && q->recordCount() > 0;
    nbFirst->setEnabled(rows && !q->bof());
    nbPrior->setEnabled(rows && !q->bof());
    nbNext->setEnabled(rows && !q->eof());
    nbLast->setEnabled(rows && !q->eof());
}

void DBNavigator::move(void (*step)(Query&)) {
    errordisplay::guarded(window(), [&] {
        // The query is looked up at each click and not kept, so a source that now has another
        // query, or none, is followed.
        if (Query* q = dataSource() ? dataSource()->dataSet() : nullptr) step(*q);
    });
}
