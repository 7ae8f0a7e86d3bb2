#include "clip/ClipboardGuard.h"

#include <sodium.h>

#include <QGuiApplication>
#include <QMimeData>

const char* const ClipboardGuard::kHintFormat = "x-kde-passwordManagerHint";
const char* const ClipboardGuard::kHintValue = "secret";

ClipboardGuard::ClipboardGuard(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ClipboardGuard::clearIfOurs);
}

void ClipboardGuard::setTimeoutMs(int ms) {
    timeoutMs_ = ms < 0 ? 0 : ms;
}

QList<QClipboard::Mode> ClipboardGuard::modes() const {
    QList<QClipboard::Mode> list{QClipboard::Clipboard};
    if (selectionUsed_ && QGuiApplication::clipboard()->supportsSelection())
        list << QClipboard::Selection;
    return list;
}

void ClipboardGuard::copy(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    copiedTo_ = modes();
    for (const QClipboard::Mode mode : copiedTo_) {
        // The clipboard takes ownership of each data object, so each mode gets its own.
        auto* data = new QMimeData;
        data->setText(text);
        data->setData(QString::fromLatin1(kHintFormat), QByteArray(kHintValue));
        clipboard->setMimeData(data, mode);
    }
    copied_ = text;
    holding_ = true;
    if (timeoutMs_ > 0)
        timer_.start(timeoutMs_);
    else
        timer_.stop();
}

bool ClipboardGuard::clearIfOurs() {
    timer_.stop();
    if (!holding_) return false;
    holding_ = false;
    // Compared by content: the program may own the clipboard through a copy from one of
    // its own edit boxes, and another program may hold it with the same text.
    QClipboard* clipboard = QGuiApplication::clipboard();
    bool any = false;
    for (const QClipboard::Mode mode : copiedTo_) {
        const QMimeData* data = clipboard->mimeData(mode);
        if (!data || !data->hasText() || data->text() != copied_) continue;
        clipboard->clear(mode);
        any = true;
    }
    // The clipboard has let go of its data objects: this is now the text's last copy.
    if (!copied_.isEmpty())
        sodium_memzero(copied_.data(), static_cast<size_t>(copied_.size()) * sizeof(QChar));
    copied_.clear();
    if (any) emit cleared();
    return any;
}
