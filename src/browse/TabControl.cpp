/*
 * Wraps a QTabBar laid along the bottom edge and turns its signals into changed() and
 * shownTabClicked(). While replaceTabs() rebuilds the row, replacing_ holds changed() back.
 * resizeEvent() places the bar, and pageRect() reads the free area from that position.
 */
#include "browse/TabControl.h"

#include <QProxyStyle>
#include <QTabBar>

namespace {

// Narrow tab padding so that 26 letter tabs fit the window's width.
class NarrowTabStyle : public QProxyStyle {
  public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_TabBarTabHSpace) return 12;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

}  // namespace

TabControl::TabControl(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)) {
    auto* style = new NarrowTabStyle;
    // QWidget::setStyle() takes no ownership, so the bar is made the parent and deletes the style
    // with itself.
    style->setParent(bar_);
    bar_->setStyle(style);
    bar_->setShape(QTabBar::RoundedSouth);
    bar_->setUsesScrollButtons(false);
    bar_->setExpanding(false);
    bar_->setElideMode(Qt::ElideNone);
    bar_->setDrawBase(true);
    bar_->setFocusPolicy(Qt::TabFocus);
    bar_->setAttribute(Qt::WA_Hover);  // the tab under the mouse is highlighted
    QPalette p = bar_->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::ButtonText, Qt::black);
    bar_->setPalette(p);
    connect(bar_, &QTabBar::currentChanged, this, [this] {
        if (!replacing_) emit changed();
    });
    // Told on the press, before any change of the current tab.
    connect(bar_, &QTabBar::tabBarClicked, this, [this](int index) {
        // The index is -1 for a click beside the tabs, which would equal currentIndex() on an
        // empty bar.
        if (index >= 0 && index == bar_->currentIndex()) emit shownTabClicked();
    });
}

int TabControl::count() const {
    return bar_->count();
}
QString TabControl::tabText(int index) const {
    return bar_->tabText(index);
}
int TabControl::tabIndex() const {
    return bar_->currentIndex();
}

QStringList TabControl::tabs() const {
    QStringList list;
    for (int i = 0; i < bar_->count(); ++i) list << bar_->tabText(i);
    return list;
}

void TabControl::selectTab(int index) {
    bar_->setCurrentIndex(index);
}

void TabControl::replaceTabs(const QStringList& captions) {
    // Removing tabs and adding the first one both move the bar's current index, and each move
    // would otherwise raise changed() with the row half built.
    replacing_ = true;
    for (int i = bar_->count() - 1; i >= 0; --i) bar_->removeTab(i);
    for (const QString& caption : captions) bar_->addTab(caption);
    bar_->setCurrentIndex(captions.isEmpty() ? -1 : 0);
    replacing_ = false;
    // New captions can change the bar's height, so it is placed again. The event isn't read, which
    // is why nullptr will do.
    resizeEvent(nullptr);
}

QRect TabControl::pageRect() const {
    // The bar sits at the bottom, so its top edge is the height of the page above it.
    return QRect(0, 0, width(), bar_->y());
}

void TabControl::resizeEvent(QResizeEvent*) {
    const int h = bar_->sizeHint().height();
    bar_->setGeometry(0, height() - h, width(), h);
}
