// A compiled Perl-style pattern for sheet names (look-around, back-references, atomic
// groups, inline flags, Unicode classes; `$` matches only at the very end). Compiled once
// per lookup and shared read-only by every thread; each thread or task brings its own
// MatchBlock.
//
// Two engines give the same answers. A pattern built only from constructs a finite
// automaton can run (after spelling \d, \w, \s and their negations out as the exact
// Unicode sets the backtracking engine uses) runs on the linear-time engine, with no
// budget. Anything else — look-around, back-references, atomic groups, recursion, inline
// flags, \b, properties, POSIX classes, verbs, or a construct the two engines might read
// differently — runs on the backtracking engine with a budget of 1,000,000 backtracks per
// match attempt (one attempt per name), depth and heap limits, and a deadline of 200 ms
// per attempt, since one counted step may scan the whole name. An attempt that fails
// inside the engine (budget, limits or deadline exhausted, invalid UTF-8 subject) counts
// as no match.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "result.hpp"

struct pcre2_real_code_8;
struct pcre2_real_match_context_8;
struct pcre2_real_match_data_8;
namespace re2 {
class RE2;
}

namespace tabulon {

class NamePattern {
public:
    enum class Engine { Linear, Backtracking };

    struct AttemptClock {
        std::chrono::steady_clock::time_point deadline;
        std::uint32_t callouts = 0;
    };

    // Scratch space for one thread's match attempts.
    class MatchBlock {
    public:
        explicit MatchBlock(const NamePattern& pattern);

    private:
        friend class NamePattern;
        struct Free {
            void operator()(pcre2_real_match_data_8* data) const noexcept;
        };
        struct FreeContext {
            void operator()(pcre2_real_match_context_8* context) const noexcept;
        };
        std::unique_ptr<pcre2_real_match_data_8, Free> data_;           // backtracking only
        std::unique_ptr<pcre2_real_match_context_8, FreeContext> context_;
        std::unique_ptr<AttemptClock> clock_;  // the context points at it: stable across moves
    };

    // How a pattern is applied beyond its own text: `caseless` ignores case (Unicode case
    // folding, as an inline (?i) would); `whole` matches only the whole subject, not part.
    struct Options {
        bool caseless = false;
        bool whole = false;
    };

    // Error: the backtracking engine's description of why the pattern does not compile
    // (it decides what the language accepts). `force` pins the engine (for comparisons).
    static Result<NamePattern> compile(std::string_view pattern);
    static Result<NamePattern> compile(std::string_view pattern, Engine force);
    static Result<NamePattern> compile(std::string_view pattern, const Options& options);

    // True when the pattern matches anywhere in `subject` (UTF-8).
    bool found_in(std::string_view subject, MatchBlock& block) const;

    Engine engine() const noexcept { return linear_ ? Engine::Linear : Engine::Backtracking; }

    static constexpr std::uint32_t kMatchLimit = 1'000'000;

private:
    struct FreeCode {
        void operator()(pcre2_real_code_8* code) const noexcept;
    };
    struct FreeLinear {
        void operator()(re2::RE2* code) const noexcept;
    };
    NamePattern() = default;
    static Result<NamePattern> compile_backtracking(std::string_view pattern, const Options& options);

    std::unique_ptr<pcre2_real_code_8, FreeCode> code_;
    std::unique_ptr<re2::RE2, FreeLinear> linear_;
    bool whole_ = false;
};

}  // namespace tabulon
