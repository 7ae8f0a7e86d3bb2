#include "widgets/PasswordCopies.h"

#include <sodium.h>

#include <QLineEdit>
#include <cstring>

namespace passwordcopies {

void wipe(QString& text) {
    if (text.isEmpty()) return;
    // data() detaches first, so a string still shared is copied and this copy wiped.
    QChar* chars = text.data();
    sodium_memzero(chars, static_cast<size_t>(text.size()) * sizeof(QChar));
    text = QString();
}

void wipe(QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    sodium_memzero(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes = QByteArray();
}

SecureBuffer take(QLineEdit& box) {
    QString typed = box.text();
    // Setting the text, unlike clear(), also forgets the box's undo history; typed is then
    // the only holder of the characters and its wipe reaches them.
    box.setText(QString());
    QByteArray utf8 = typed.toUtf8();
    wipe(typed);
    SecureBuffer password(static_cast<size_t>(utf8.size()));
    if (!utf8.isEmpty()) std::memcpy(password.data(), utf8.constData(), password.size());
    wipe(utf8);
    return password;
}

void discard(QLineEdit& box) {
    QString typed = box.text();
    box.setText(QString());
    wipe(typed);
}

}  // namespace passwordcopies
