#include "store/PasswordGenerator.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDigits = "0123456789";
// Printable ASCII punctuation; the blank is left out, as sites and forms often trim it.
constexpr std::string_view kSymbols = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";

// Pairs and groups that look alike in common fonts. Backslash and tilde are shown as
// the yen sign and an overline by Japanese fonts, and the quotes are hard to tell apart.
constexpr std::string_view kLookAlikes = "Il1|O0oQDB8G6\\~`'\"";

void ensureSodium() {
    if (sodium_init() < 0) throw std::runtime_error("the random source cannot be started");
}

std::uint32_t uniform(std::size_t upperBound) {
    return randombytes_uniform(static_cast<std::uint32_t>(upperBound));
}

}  // namespace

std::string PasswordGenerator::alphabet(CharClass charClass, bool avoidLookAlikes) {
    static constexpr std::array<std::string_view, 4> kClasses = {kUpper, kLower, kDigits, kSymbols};
    std::string chars;
    for (const char c : kClasses.at(charClass)) {
        if (avoidLookAlikes && kLookAlikes.find(c) != std::string_view::npos) continue;
        chars += c;
    }
    return chars;
}

std::string PasswordGenerator::generate(const PasswordRules& rules) {
    if (rules.length < PasswordRules::kMinLength || rules.length > PasswordRules::kMaxLength)
        throw PasswordRulesError("password length out of range");

    std::vector<std::string> classes;
    const std::array<std::pair<bool, CharClass>, 4> chosen = {{{rules.upper, Upper},
                                                               {rules.lower, Lower},
                                                               {rules.digits, Digits},
                                                               {rules.symbols, Symbols}}};
    for (const auto& [on, charClass] : chosen)
        if (on) classes.push_back(alphabet(charClass, rules.avoidLookAlikes));
    if (classes.empty()) throw PasswordRulesError("no character class chosen");

    std::string all;
    for (const std::string& chars : classes) all += chars;
    ensureSodium();

    // Drawn uniformly from all chosen characters and drawn again until every class is
    // present: this keeps every allowed password equally likely, which placing one
    // character per class first would not. At the shortest length about half the draws
    // lack a digit when look-alikes are left out; a few rounds are enough.
    std::string password(static_cast<std::size_t>(rules.length), '\0');
    for (;;) {
        for (char& c : password) c = all[uniform(all.size())];
        bool complete = true;
        for (const std::string& chars : classes)
            complete = complete && password.find_first_of(chars) != std::string::npos;
        if (complete) return password;
        sodium_memzero(password.data(), password.size());
    }
}
