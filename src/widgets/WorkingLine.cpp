#include "widgets/WorkingLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

WorkingLine::WorkingLine(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WorkingLine"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    label = new QLabel(QString::fromUtf8(kText), this);
    bar = new QProgressBar(this);
    // No end is known: the bar only says that the program is alive.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    row->addWidget(label);
    row->addWidget(bar, 1);
    // Keeps its place while hidden, so that the dialog does not jump.
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    // Takes the focus from the inputs it disables: left to Qt, the focus would pass to
    // ｷｬﾝｾﾙ, which a dialog then makes its default, and an impatient Return would cancel.
    setFocusPolicy(Qt::StrongFocus);
    hide();
}

void WorkingLine::begin(const QList<QWidget*>& inputs) {
    end();
    show();
    setFocus();
    for (QWidget* input : inputs) {
        if (!input->isEnabled()) continue;
        input->setEnabled(false);
        disabled_.append(input);
    }
}

void WorkingLine::end() {
    for (const QPointer<QWidget>& input : disabled_)
        if (input) input->setEnabled(true);
    disabled_.clear();
    hide();
}
