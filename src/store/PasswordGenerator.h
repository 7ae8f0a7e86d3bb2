#pragma once

#include <stdexcept>
#include <string>

// Which characters a new password may hold and how long it is.
struct PasswordRules {
    static constexpr int kMinLength = 8;
    static constexpr int kMaxLength = 64;
    static constexpr int kDefaultLength = 20;

    int length = kDefaultLength;
    bool upper = true;
    bool lower = true;
    bool digits = true;
    bool symbols = true;
    // Leaves out characters that are easily taken for one another when read aloud or
    // copied by hand (l 1 I, O 0 o and the like).
    bool avoidLookAlikes = false;
};

// Rules that cannot make a password: no class chosen, or a length out of range.
class PasswordRulesError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// Random passwords from the system's secure source (libsodium). Every password that the
// rules allow is equally likely, and each chosen class appears at least once.
class PasswordGenerator {
  public:
    enum CharClass { Upper, Lower, Digits, Symbols };

    // Throws PasswordRulesError when the rules cannot be met.
    static std::string generate(const PasswordRules& rules);

    // The characters of one class, as the rules allow them.
    static std::string alphabet(CharClass charClass, bool avoidLookAlikes);
};
