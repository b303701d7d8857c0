/*
 * Checks how NamePattern picks its engine and that both engines give the same answers. compile
 * with no engine argument picks the linear engine for patterns built only from constructs it
 * accepts, and the backtracking engine for anything else. Every pattern that gets the linear
 * engine must match the same subjects when compiled with the backtracking engine. Subjects that
 * are not valid UTF-8 must match under neither engine. found builds a new MatchBlock from the
 * pattern for each call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/name_pattern.hpp"

namespace tabulon {
namespace {

using Engine = NamePattern::Engine;

// A new block per call means no match state carries over from one subject to the next.
bool found(const NamePattern& pattern, std::string_view subject) {
    NamePattern::MatchBlock block(pattern);
    return pattern.found_in(subject, block);
}

// Each case pins the engine that compile chooses when it is given no engine.
TEST(NamePattern, EngineFollowsTheConstructsUsed) {
    const struct {
        const char* pattern;
        Engine engine;
    } cases[] = {
        {"Total", Engine::Linear},
        {"(\\w+\\s?)+$|Summary", Engine::Linear},
        {"(a|aa)+b|z", Engine::Linear},
        {"^[^\\W\\d]{2,5}\\S*$", Engine::Linear},
        {"\\x{41}\\.\\xe9(?:a|b)*?", Engine::Linear},
        {"(?i)total", Engine::Backtracking},        // case folding may differ
        {"(?m)^a", Engine::Backtracking},           // inline flags
        {"Data(?=2024)", Engine::Backtracking},     // look-around
        {"(?<!Sub)Total", Engine::Backtracking},
        {"(\\w)\\1", Engine::Backtracking},         // back-reference
        {"(?>a+)b", Engine::Backtracking},          // atomic group
        {"a++b", Engine::Backtracking},             // possessive
        {"\\bword", Engine::Backtracking},          // Unicode word boundary
        {"\\p{Lu}", Engine::Backtracking},          // properties
        {"[[:alpha:]]", Engine::Backtracking},      // POSIX classes are Unicode-aware
        {"a{,2}", Engine::Backtracking},            // a literal brace, read differently by versions
        {"[]a]", Engine::Backtracking},
        {"[\\w-]", Engine::Backtracking},         // a hyphen next to a class escape
        {"\\Qa.b\\E", Engine::Backtracking},
        {"a\\Z", Engine::Backtracking},
        {"(*UCP)a", Engine::Backtracking},
        {".(?R)?", Engine::Backtracking},
    };
    // A pattern that fails to compile stops the test, because its engine cannot be checked.
    for (const auto& c : cases) {
        const Result<NamePattern> compiled = NamePattern::compile(c.pattern);
        ASSERT_TRUE(compiled.ok()) << c.pattern;
        EXPECT_EQ(compiled.value().engine(), c.engine) << c.pattern;
    }
}

// Every pattern the linear engine takes gives the backtracking engine's answers.
TEST(NamePattern, BothEnginesAgree) {
    // The patterns mix anchors, class escapes, negated classes, repeats and non-ASCII literals.
    // Class escapes and anchors are where the two engines are most likely to read text
    // differently.
    const std::vector<std::string> patterns = {
        "Total", "^Total$", "\\w+", "^\\w+$", "^\\W+$", "\\d", "^\\d+$", "\\D", "\\s", "^\\S+$",
        "[^\\w]", "[^\\d\\s]", "[\\W\\d]", "a.c", "^.{3}$", "^.*$", "Data$", "Data\\n$",
        "\\Adata\\z", "x*", "(a|b)+c?$", "[a-zà-ÿ]+", "\\x{2028}", "[\\x00-\\x1f]", "a\\$b", "^$", "",
        "Q[1-4]\\s\\d{4}", "(?:ab){2,}", "é|€|𝄞", "[^a]", "\\t|\\r|\\f",
    };
    // The subjects include non-Latin letters and digits, a non-breaking space, line separators and
    // an astral character. std::string("a\0b", 3) keeps the NUL byte, which a plain literal would
    // stop at.
    const std::vector<std::string> subjects = {
        "", "Total", "Grand Total", "total", "Data", "Data\n", "a\nData", "abc", "a\nc", "a-b_c",
        "Отчёт 2024", "٢٠٢٤", "Daten\xc2\xa0" "2024", "x\xe2\x80\xa8y", "äöü", "ℌ", "𝄞𝄞𝄞", "Q3 2024",
        "ababab", "a$b", "\t", std::string("a\0b", 3), "_", "١٢", "x\xe3\x80\x80y",
    };
    for (const std::string& p : patterns) {
        const Result<NamePattern> linear = NamePattern::compile(p);
        const Result<NamePattern> backtracking = NamePattern::compile(p, Engine::Backtracking);
        ASSERT_TRUE(linear.ok() && backtracking.ok()) << p;
        // This guards the test itself: a pattern that fell to the backtracking engine would
        // compare that engine with itself.
        ASSERT_EQ(linear.value().engine(), Engine::Linear) << p;
        for (const std::string& s : subjects)
            EXPECT_EQ(found(linear.value(), s), found(backtracking.value(), s)) << p << " on " << s;
    }
}

TEST(NamePattern, BrokenUtf8NeverMatches) {
    // "(?=Data)" uses look-around, which the engine table sends to the backtracking engine, so
    // both engines face the bad bytes.
    for (const char* p : {"Data", "(?=Data)"}) {
        const NamePattern pattern = std::move(NamePattern::compile(p).value());
        EXPECT_FALSE(found(pattern, "\xff\xfe" "Data")) << p;
        EXPECT_FALSE(found(pattern, "\xed\xa0\x80" "Data")) << p;  // an encoded surrogate
        EXPECT_FALSE(found(pattern, "\xc0\x80" "Data")) << p;      // an overlong form
        // The valid subject must still match, so the false results above come from the bad bytes
        // and not from the pattern.
        EXPECT_TRUE(found(pattern, "Data")) << p;
    }
}

}  // namespace
}  // namespace tabulon
