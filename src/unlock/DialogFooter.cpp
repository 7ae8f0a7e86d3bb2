#include "unlock/DialogFooter.h"

#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "widgets/WorkingLine.h"

DialogFooter DialogFooter::add(QDialog* dialog, QBoxLayout* layout) {
    auto* working = new WorkingLine(dialog);
    layout->addWidget(working);
    auto* error = new QLabel(dialog);
    error->setStyleSheet(QStringLiteral("color: #c00000"));
    layout->addWidget(error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), dialog);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return {working, error, ok, cancel};
}
