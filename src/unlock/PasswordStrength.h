#pragma once

#include <QString>

// How hard a password is to guess, by zxcvbn: its estimate in bits and the usual score
// from 0 (guessed at once) to 4 (very hard).
struct PasswordStrength {
    double bits = 0;
    int score = 0;

    // Below this score the new-password dialog warns, without refusing.
    static constexpr int kWarnBelow = 3;

    static PasswordStrength of(const QString& password);
    // "とても弱い" … "とても強い"
    QString name() const;
    bool weak() const { return score < kWarnBelow; }
};
