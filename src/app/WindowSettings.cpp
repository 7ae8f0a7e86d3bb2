#include "app/WindowSettings.h"

#include <sys/stat.h>

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWindow>
#include <cstdint>

#include "app/IniFile.h"
#include "files/AtomicFileWriter.h"
#include "files/FileWriteError.h"
#include "text/Cp932.h"
#include "widgets/ErrorDisplay.h"

namespace {

const QString kSection = QStringLiteral("Option");
const QString kLeft = QStringLiteral("Fleft");
const QString kTop = QStringLiteral("Ftop");
const QString kClipField = QStringLiteral("CBDef");
const QString kShowPasswords = QStringLiteral("ShowPass");
const QString kClipboardClear = QStringLiteral("ClipClear");
const QString kAutoLock = QStringLiteral("AutoLock");
const QString kPrimarySelection = QStringLiteral("PrimarySelection");
const QString kBackups = QStringLiteral("Backups");
// Beyond these the value is taken for a slip of the hand: an hour, a day.
constexpr int kMaxClipboardClearSeconds = 3600;
constexpr int kMaxAutoLockMinutes = 1440;
constexpr int kMaxBackups = 1000;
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
// All or nothing, as every save of the file after it (see IniFile).
bool createSettingsFile(const QString& path) {
    try {
        AtomicFileWriter(QFile::encodeName(path).toStdString(), S_IRUSR | S_IWUSR)
            .keepExistingMode()
            .replace(firstRunText());
        return true;
    } catch (const FileWriteError&) {
        return false;
    }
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

// The saved place is the frame's corner. A window not yet on screen has no frame margins
// yet, and a plain move would then put its client area there, one title bar lower than
// the frame was. Asking for the frame position lets the window manager place the frame;
// it comes after the move, which would otherwise ask for the client position again.
void placeFrame(QWidget* window, QPoint corner) {
    window->move(corner);
    if (QWindow* handle = window->windowHandle(); handle && !window->testAttribute(Qt::WA_Mapped))
        handle->setFramePosition(corner);
}

int readInRange(const IniFile& ini, const QString& key, int low, int high, int fallback) {
    const int value = ini.readInteger(kSection, key, fallback);
    return value >= low && value <= high ? value : fallback;
}

WindowOptions readOptions(const IniFile& ini) {
    const WindowOptions defaults;
    WindowOptions options;
    options.showPasswords =
        readInRange(ini, kShowPasswords, 0, 1, defaults.showPasswords ? 1 : 0) == 1;
    options.clipboardClearSeconds = readInRange(ini, kClipboardClear, 0, kMaxClipboardClearSeconds,
                                                defaults.clipboardClearSeconds);
    options.autoLockMinutes =
        readInRange(ini, kAutoLock, 0, kMaxAutoLockMinutes, defaults.autoLockMinutes);
    options.backups = readInRange(ini, kBackups, 0, kMaxBackups, defaults.backups);
    options.primarySelection =
        readInRange(ini, kPrimarySelection, 0, 1, defaults.primarySelection ? 1 : 0) == 1;
    return options;
}

}  // namespace

WindowOptions WindowSettings::restore(QWidget* window, QComboBox* clipField) const {
    // Any entry of that name counts, even a directory: it is then read as empty.
    const QFileInfo entry(iniPath_);
    if (!entry.exists() && !entry.isSymLink()) {
        if (!createSettingsFile(iniPath_))
            errordisplay::warn(window, QStringLiteral("INIファイルが作成出来ませんません"));
        clipField->setCurrentIndex(0);
        return {};
    }

    const IniFile ini(iniPath_);
    const int left = ini.readInteger(kSection, kLeft, 0);
    const int top = ini.readInteger(kSection, kTop, 0);
    // A window left wholly off every screen (a monitor since removed) could never be
    // reached again; it goes back where the layout puts it.
    placeFrame(window, reachesAScreen(left, top, window->frameGeometry().size()) ? QPoint(left, top)
                                                                                 : kLayoutPosition);
    const int field = ini.readInteger(kSection, kClipField, 0);
    clipField->setCurrentIndex(field >= 0 && field < kClipFieldCount ? field : -1);
    return readOptions(ini);
}

void WindowSettings::save(const QWidget* window, const QComboBox* clipField,
                          const WindowOptions& options) const {
    // x() and y() are the frame's corner, which is what restore() places.
    IniFile ini(iniPath_);
    ini.writeIntegers(kSection, {{kLeft, window->x()},
                                 {kTop, window->y()},
                                 {kClipField, clipField->currentIndex()},
                                 {kShowPasswords, options.showPasswords ? 1 : 0},
                                 {kClipboardClear, options.clipboardClearSeconds},
                                 {kAutoLock, options.autoLockMinutes},
                                 {kBackups, options.backups}});
}
