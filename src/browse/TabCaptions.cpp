/*
 * Builds the captions of both tab sets. IndexTabs finds a query by tab index, so these 12 and 26
 * captions must keep the order of its two arrays.
 */
#include "browse/TabCaptions.h"

QStringList japaneseTabCaptions() {
    return {QStringLiteral("全て表示"), QStringLiteral("あ"), QStringLiteral("か"),
            QStringLiteral("さ"),       QStringLiteral("た"), QStringLiteral("な"),
            QStringLiteral("は"),       QStringLiteral("ま"), QStringLiteral("や"),
            QStringLiteral("ら"),       QStringLiteral("わ"), QStringLiteral("漢字")};
}

QStringList letterTabCaptions() {
    QStringList captions;
    for (char c = 'A'; c <= 'Z'; ++c) captions << QString(QChar(c));
    return captions;
}
