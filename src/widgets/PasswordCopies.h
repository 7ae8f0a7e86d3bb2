#pragma once

#include <QByteArray>
#include <QString>

#include "container/SecureBuffer.h"

class QLineEdit;

// The master password as typed leaves copies in Qt's strings; these take it out of a box
// and overwrite the copies our code holds before they are freed.
namespace passwordcopies {

// Overwrites the characters of a string no one else shares.
void wipe(QString& text);
void wipe(QByteArray& bytes);

// The box's text in UTF-8 in guarded memory; the box is emptied with its undo history
// and the strings on the way are wiped.
SecureBuffer take(QLineEdit& box);
// Empties the box the same way, wiping what it held, for a password given up.
void discard(QLineEdit& box);

}  // namespace passwordcopies
