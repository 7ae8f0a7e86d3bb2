#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>

#include "store/PasswordGenerator.h"

namespace {

using Class = PasswordGenerator::CharClass;

struct RulesCase {
    const char* what;
    PasswordRules rules;
};

PasswordRules rules(int length, bool upper, bool lower, bool digits, bool symbols,
                    bool avoidLookAlikes = false) {
    PasswordRules r;
    r.length = length;
    r.upper = upper;
    r.lower = lower;
    r.digits = digits;
    r.symbols = symbols;
    r.avoidLookAlikes = avoidLookAlikes;
    return r;
}

std::array<bool, 4> chosen(const PasswordRules& r) {
    return {r.upper, r.lower, r.digits, r.symbols};
}

TEST(PasswordGeneratorTest, AlphabetsHoldWhatTheirClassNames) {
    EXPECT_EQ(PasswordGenerator::alphabet(PasswordGenerator::Upper, false),
              "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(PasswordGenerator::alphabet(PasswordGenerator::Digits, false), "0123456789");
    EXPECT_EQ(PasswordGenerator::alphabet(PasswordGenerator::Symbols, false).size(), 32u);
    for (const char c : std::string("Il1O0o|"))
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(PasswordGenerator::alphabet(static_cast<Class>(k), true).find(c),
                      std::string::npos)
                << c;
    // What is left must still give each class something to draw from.
    for (int k = 0; k < 4; ++k)
        EXPECT_GE(PasswordGenerator::alphabet(static_cast<Class>(k), true).size(), 5u) << k;
}

TEST(PasswordGeneratorTest, LengthAndClassesAreRespectedOverManyDraws) {
    const RulesCase cases[] = {
        {"defaults", PasswordRules{}},
        {"shortest, all classes", rules(8, true, true, true, true)},
        {"shortest, all classes, no look-alikes", rules(8, true, true, true, true, true)},
        {"longest", rules(64, true, true, true, true)},
        {"digits only", rules(8, false, false, true, false)},
        {"upper and symbols", rules(12, true, false, false, true)},
        {"lower and digits, no look-alikes", rules(9, false, true, true, false, true)},
    };
    for (const RulesCase& c : cases) {
        std::string allowed;
        const auto on = chosen(c.rules);
        for (int k = 0; k < 4; ++k)
            if (on[k])
                allowed +=
                    PasswordGenerator::alphabet(static_cast<Class>(k), c.rules.avoidLookAlikes);
        std::set<std::string> seen;
        for (int draw = 0; draw < 2000; ++draw) {
            const std::string p = PasswordGenerator::generate(c.rules);
            ASSERT_EQ(p.size(), static_cast<size_t>(c.rules.length)) << c.what;
            ASSERT_EQ(p.find_first_not_of(allowed), std::string::npos) << c.what << ": " << p;
            for (int k = 0; k < 4; ++k) {
                if (!on[k]) continue;
                const std::string chars =
                    PasswordGenerator::alphabet(static_cast<Class>(k), c.rules.avoidLookAlikes);
                ASSERT_NE(p.find_first_of(chars), std::string::npos)
                    << c.what << ": class " << k << " missing in " << p;
            }
            seen.insert(p);
        }
        // Digits only at length 8 has 10^8 values: repeats in 2000 draws are rare but
        // possible; a fixed or poorly seeded source repeats at once.
        EXPECT_GE(seen.size(), 1990u) << c.what;
    }
}

TEST(PasswordGeneratorTest, RulesThatCannotBeMetAreRefused) {
    const RulesCase cases[] = {
        {"no class", rules(20, false, false, false, false)},
        {"no class, no look-alikes", rules(20, false, false, false, false, true)},
        {"too short", rules(7, true, true, true, true)},
        {"too long", rules(65, true, true, true, true)},
        {"negative", rules(-1, true, false, false, false)},
    };
    for (const RulesCase& c : cases)
        EXPECT_THROW(PasswordGenerator::generate(c.rules), PasswordRulesError) << c.what;
}

TEST(PasswordGeneratorTest, CharactersAreDrawnEvenly) {
    // Chi-square over the ten digits; 45 is beyond the 1-in-a-million level for nine
    // degrees of freedom, while a skewed draw (modulo bias, a missing digit) lands far
    // above it with this many characters.
    std::map<char, int> counts;
    const int draws = 2000;
    for (int i = 0; i < draws; ++i)
        for (const char c : PasswordGenerator::generate(rules(64, false, false, true, false)))
            ++counts[c];
    ASSERT_EQ(counts.size(), 10u);
    const double expected = draws * 64 / 10.0;
    double chiSquare = 0;
    for (const auto& [c, n] : counts) chiSquare += (n - expected) * (n - expected) / expected;
    EXPECT_LT(chiSquare, 45.0);
}

TEST(PasswordGeneratorTest, NoClassIsTiedToAPosition) {
    // Each position, first and last included, shows every class now and then; a
    // generator that puts one character per class at the front would not.
    const PasswordRules r = rules(8, true, true, true, true);
    std::array<std::string, 4> classes;
    for (int k = 0; k < 4; ++k)
        classes[k] = PasswordGenerator::alphabet(static_cast<Class>(k), false);
    std::array<std::array<int, 4>, 8> counts{};
    const int draws = 4000;
    for (int i = 0; i < draws; ++i) {
        const std::string p = PasswordGenerator::generate(r);
        for (int pos = 0; pos < 8; ++pos)
            for (int k = 0; k < 4; ++k)
                if (classes[k].find(p[pos]) != std::string::npos) ++counts[pos][k];
    }
    // Digits are the smallest class (about one character in eight); 5 % is far below.
    for (int pos = 0; pos < 8; ++pos)
        for (int k = 0; k < 4; ++k)
            EXPECT_GT(counts[pos][k], draws / 20) << "position " << pos << " class " << k;
}

}  // namespace
