// Settings file: window position and clipboard field.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <cstdint>

#include "app/ErrorDisplay.h"
#include "app/IniFile.h"
#include "app/MainForm.h"
#include "text/Cp932.h"

namespace {

const QString kSection = QStringLiteral("Option");
const QString kLeft = QStringLiteral("Fleft");
const QString kTop = QStringLiteral("Ftop");
const QString kClipField = QStringLiteral("CBDef");
// Where the layout puts the main window.
const QPoint kLayoutPosition(192, 107);
constexpr int kClipFieldCount = 6;

// The file a first run writes: a comment header, then the section with every key at 0.
std::string firstRunText() {
    const QStringList lines = {
        QStringLiteral("; ----------------------------------------"),
        QStringLiteral("; 　　　　　　Vantry"),
        QStringLiteral(";                               2000/04/28"),
        QStringLiteral("; ----------------------------------------"),
        QStringLiteral("[Option]"),
        QStringLiteral("Fleft = 0"),
        QStringLiteral("Ftop  = 0"),
        QStringLiteral("CBDef = 0"),
    };
    std::string text;
    for (const QString& line : lines) text += *cp932::fromUtf8(line.toStdString()) + "\r\n";
    return text;
}

// False when the file could not be written whole; a partial file is not left behind,
// so that the next start tries again.
bool createSettingsFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const std::string text = firstRunText();
    const bool written = file.write(text.data(), static_cast<qint64>(text.size())) ==
                             static_cast<qint64>(text.size()) &&
                         file.flush();
    file.close();
    if (written && file.error() == QFileDevice::NoError) return true;
    file.remove();
    return false;
}

// Whether a window of this size at (left, top) shows at least one pixel on a screen.
// Computed in 64 bits: the stored values may be anywhere in the 32-bit range.
bool reachesAScreen(int left, int top, QSize size) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect s = screen->geometry();
        const std::int64_t x = left, y = top;
        if (x < std::int64_t{s.x()} + s.width() && x + size.width() > s.x() &&
            y < std::int64_t{s.y()} + s.height() && y + size.height() > s.y())
            return true;
    }
    return false;
}

}  // namespace

void TMainForm::RestoreSettings() {
    // Any entry of that name counts, even a directory: it is then read as empty.
    const QFileInfo entry(IniPath);
    if (!entry.exists() && !entry.isSymLink()) {
        if (!createSettingsFile(IniPath))
            errordisplay::warn(this, QStringLiteral("INIファイルが作成出来ませんません"));
        ClipboardCB->setCurrentIndex(0);
        return;
    }

    const TIniFile ini(IniPath);
    const int left = ini.ReadInteger(kSection, kLeft, 0);
    const int top = ini.ReadInteger(kSection, kTop, 0);
    // A window left wholly off every screen (a monitor since removed) could never be
    // reached again; it goes back where the layout puts it.
    if (reachesAScreen(left, top, frameGeometry().size()))
        move(left, top);
    else
        move(kLayoutPosition);
    const int field = ini.ReadInteger(kSection, kClipField, 0);
    ClipboardCB->setCurrentIndex(field >= 0 && field < kClipFieldCount ? field : -1);
}

void TMainForm::SaveSettings() {
    TIniFile ini(IniPath);
    ini.WriteInteger(kSection, kLeft, x());
    ini.WriteInteger(kSection, kTop, y());
    ini.WriteInteger(kSection, kClipField, ClipboardCB->currentIndex());
}

void TMainForm::FormClose() {
    // A settings file that cannot be written must not keep the user from closing: the
    // error is shown once and the window closes without saving.
    errordisplay::guarded(this, [this] { SaveSettings(); });
}
