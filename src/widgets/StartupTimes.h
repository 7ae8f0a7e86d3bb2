#pragma once

#include <QElapsedTimer>
#include <QtGlobal>
#include <array>
#include <cstdio>
#include <optional>

class QWidget;

// Opt-in timing of the program's start, for the start-up benchmark. With
// VANTRY_STARTUP_TIMES=1 in the environment the program writes one line of phase durations
// in milliseconds to stderr once the grid has first painted the table; without it nothing
// is timed or written. Durations only: nothing about the password or the rows.
//
// The line: startup-ms dialog=… unlock=… kdf=… window=… open=… paint=…
//   dialog  main() entered → unlock dialog painted
//   unlock  password given → table open (key derivation, decryption, registering)
//   kdf     the part of unlock that derived the key, as the table file timed it
//   window  table open → main window built
//   open    → opening sequence done (window shown, rows of the first tab queried)
//   paint   → grid's first paint handled
// The time the dialog waits for the password is in none of them.
class StartupTimes {
  public:
    enum class Mark {
        Start,
        DialogShown,
        PasswordGiven,
        TableOpen,
        WindowBuilt,
        RowsLoaded,
        GridPainted,
    };

    // The program's own, switched on by the environment variable, writing to stderr.
    static StartupTimes& program();

    StartupTimes(bool enabled, std::FILE* out);

    bool enabled() const { return enabled_; }
    // Notes the time of m; a later mark of the same kind replaces it (a wrong password
    // is given again). The grid's paint writes the line, once, if every mark is there.
    void mark(Mark m);
    void markAt(Mark m, qint64 nsecs);
    // How long the unlock spent deriving the key, for the kdf figure.
    void setKeyDerivation(double ms);
    // Marks m once the widget's first paint from now on has been handled.
    void markFirstPaint(QWidget* widget, Mark m);

  private:
    static constexpr std::size_t kMarks = static_cast<std::size_t>(Mark::GridPainted) + 1;
    double ms(Mark from, Mark to) const;
    void write();

    bool enabled_;
    std::FILE* out_;
    QElapsedTimer clock_;
    std::array<std::optional<qint64>, kMarks> at_;
    double keyDerivationMs_ = 0;
    bool written_ = false;
};
