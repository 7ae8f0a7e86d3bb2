/*
 * Rates a password by turning zxcvbn's entropy in bits into a power of ten of guesses, then into a
 * score from 0 to 4.
 */
#include "unlock/PasswordStrength.h"

#include <sodium.h>
#include <zxcvbn.h>

#include <cmath>

PasswordStrength PasswordStrength::of(const QString& password) {
    QByteArray utf8 = password.toUtf8();
    PasswordStrength s;
    s.bits = password.isEmpty() ? 0 : ZxcvbnMatch(utf8.constData(), nullptr, nullptr);
    // toUtf8() made a separate copy of the password, wiped here; the caller's string is left
    // alone.
    if (!utf8.isEmpty()) sodium_memzero(utf8.data(), static_cast<size_t>(utf8.size()));
    // zxcvbn's scores by guesses: below 10^3, 10^6, 10^8, 10^10.
    const double guessesLog10 = s.bits * std::log10(2.0);
    // For example, 30 bits are about 10^9.03 guesses and score 3; 20 bits are about 10^6.02 and
    // score 2.
    s.score = guessesLog10 < 3    ? 0
              : guessesLog10 < 6  ? 1
              : guessesLog10 < 8  ? 2
              : guessesLog10 < 10 ? 3
                                  : 4;
    return s;
}

QString PasswordStrength::name() const {
    static const char* names[] = {"とても弱い", "弱い", "普通", "強い", "とても強い"};
    return QString::fromUtf8(names[score]);
}
