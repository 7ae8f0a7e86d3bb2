#pragma once

#include <QStringList>

// Captions of the two index tab sets, in tab order.
QStringList japaneseTabCaptions();
QStringList letterTabCaptions();
