// Cell-text patterns: literal and Perl-style, case-sensitive or not, found anywhere or
// matching the whole text; a caseless literal as its escaped pattern.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/cell_pattern.hpp"

namespace tabulon {
namespace {

// found_in takes a MatchBlock built for the same pattern. A fresh block for each call keeps cases
// from sharing state.
bool found(const CellPattern& pattern, std::string_view text) {
    CellPattern::MatchBlock block(pattern);
    return pattern.found_in(text, block);
}

TEST(CellPattern, MatchesByOptions) {
    using O = CellPattern::Options;
    // Each row gives a pattern, its options, a text, and whether the pattern must be found in that
    // text.
    const struct {
        const char* pattern;
        O options;
        const char* text;
        bool expected;
    } cases[] = {
        {"Total", {}, "Grand Total", true},
        {"total", {}, "Grand Total", false},
        {"total", {.caseless = true}, "Grand TOTAL", true},
        {"straße", {.caseless = true}, "STRASSE", false},  // simple folding only, as the engine folds
        {"ÄRGER", {.caseless = true}, "ärger", true},
        {"^\\d{4}-\\d\\d$", {}, "2024-05", true},
        {"\\d+", {.whole = true}, "12a", false},
        {"\\d+", {.whole = true}, "123", true},
        {"a|ab", {.whole = true}, "ab", true},           // whole means the whole text, not the first branch
        {"(?=a)ab", {.whole = true}, "abc", false},      // the backtracking engine, anchored both ends
        {"(?=a)ab", {.whole = true}, "ab", true},
        {"a.c", {.literal = true}, "abc", false},
        {"a.c", {.literal = true}, "xa.cx", true},
        {"a.c", {.literal = true, .whole = true}, "xa.cx", false},
        {"a.c", {.literal = true, .whole = true}, "a.c", true},
        {"A.C (x)*", {.literal = true, .caseless = true}, "za.c (X)*z", true},
        {"A.C", {.literal = true, .caseless = true}, "abc", false},
        {"a\\b", {.literal = true, .caseless = true, .whole = true}, "A\\B", true},
        {"tab\there\n", {.literal = true, .caseless = true}, "TAB\tHERE\n!", true},
        {"", {.literal = true}, "anything", true},
        {"", {.whole = true}, "", true},
        {"", {.whole = true}, "x", false},
    };
    // Every pattern in the table must compile. A failed compile stops the test and names the
    // pattern.
    for (const auto& c : cases) {
        const Result<CellPattern> compiled = CellPattern::compile(c.pattern, c.options);
        ASSERT_TRUE(compiled.ok()) << c.pattern;
        EXPECT_EQ(found(compiled.value(), c.text), c.expected) << c.pattern << " on " << c.text;
    }
}

TEST(CellPattern, EscapedLiteralsMatchThemselvesOnly) {
    // Literals holding regex metacharacters, backslashes, multibyte UTF-8 and spaces. One has an
    // embedded NUL, built with an explicit length of 3 so it is not cut at the NUL.
    const std::vector<std::string> literals = {"a+b", "(x)", "[1]", "{2}", "$5.00", "^_^", "a|b", "\\d", "C:\\dir",
                                               "50%", "#REF!", "é€𝄞", std::string("a\0b", 3), "a b", "?*"};
    for (const std::string& literal : literals) {
        // Compiled as a whole-text regex, the escaped literal must match itself and must not match
        // itself followed by "x", so the escape leaves no open-ended part.
        const Result<CellPattern> regex = CellPattern::compile(escaped_pattern(literal), {.whole = true});
        ASSERT_TRUE(regex.ok()) << literal;
        EXPECT_TRUE(found(regex.value(), literal)) << literal;
        EXPECT_FALSE(found(regex.value(), literal + "x")) << literal;
    }
}

TEST(CellPattern, InvalidPatternsAreErrors) {
    // An unclosed group, reversed repeat bounds, a reversed range and a duplicate group name. Each
    // must fail with PatternInvalid and a non-empty message.
    for (const char* p : {"(", "a{2,1}", "[z-a]", "(?<n>a)(?<n>b)"}) {
        const Result<CellPattern> compiled = CellPattern::compile(p, {});
        ASSERT_FALSE(compiled.ok()) << p;
        EXPECT_EQ(compiled.error().code, ErrorCode::PatternInvalid);
        EXPECT_FALSE(compiled.error().message.empty());
    }
}

// With a whole-text match, the linear engine answers as the backtracking one does.
TEST(CellPattern, WholeTextEnginesAgree) {
    const std::vector<std::string> patterns = {"\\w+", "a|ab", "(a|b)*c?", "^x$", "\\d{2,3}", ".*", "é+"};
    // The texts include the empty text, newlines and multibyte letters, so whole-text anchoring
    // and "." meet line breaks in both engines.
    const std::vector<std::string> texts = {"", "ab", "abc", "x", "x\n", "12", "1234", "ééé", "a\nb"};
    for (const std::string& p : patterns) {
        const Result<NamePattern> linear = NamePattern::compile(p, NamePattern::Options{.whole = true});
        // A look-ahead that always holds sends the same pattern to the backtracking engine.
        const Result<NamePattern> backtracking = NamePattern::compile("(?=)(?:" + p + ")", NamePattern::Options{.whole = true});
        ASSERT_TRUE(linear.ok() && backtracking.ok()) << p;
        // The engines are checked before the texts, so the test never compares an engine with
        // itself.
        ASSERT_EQ(linear.value().engine(), NamePattern::Engine::Linear) << p;
        ASSERT_EQ(backtracking.value().engine(), NamePattern::Engine::Backtracking) << p;
        for (const std::string& t : texts) {
            // Each text gets fresh match blocks, one per pattern.
            NamePattern::MatchBlock a(linear.value()), b(backtracking.value());
            EXPECT_EQ(linear.value().found_in(t, a), backtracking.value().found_in(t, b)) << p << " on " << t;
        }
    }
}

}  // namespace
}  // namespace tabulon
