#include "search/name_pattern.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace tabulon {

namespace {

constexpr std::uint32_t kCompileOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY;
// The backtrack budget counts steps, not the work inside one (a greedy repeat or a
// back-reference may scan the whole name at every start position), so an attempt also
// has a deadline, checked at the callouts the engine makes between pattern items.
constexpr std::chrono::milliseconds kAttemptTime{200};
constexpr std::uint32_t kCalloutsPerClockCheck = 32;
constexpr PCRE2_SIZE kHeapLimitKiB = 64 * 1024;

int check_deadline(pcre2_callout_block*, void* data) {
    auto& clock = *static_cast<NamePattern::AttemptClock*>(data);
    if (++clock.callouts % kCalloutsPerClockCheck == 0 && std::chrono::steady_clock::now() > clock.deadline)
        return PCRE2_ERROR_CALLOUT;  // ends the attempt: no match
    return 0;
}

using Ranges = std::vector<std::pair<char32_t, char32_t>>;

// All scalar values in order as UTF-8, with the code point that each byte belongs to.
struct AllCodePoints {
    std::string text;
    std::vector<char32_t> owner;
};

AllCodePoints all_code_points() {
    AllCodePoints all;
    all.text.reserve(4'400'000);
    all.owner.reserve(4'400'000);
    auto put = [&](unsigned byte, char32_t c) {
        all.text.push_back(static_cast<char>(byte));
        all.owner.push_back(c);
    };
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c < 0x80) {
            put(c, c);
        } else if (c < 0x800) {
            put(0xC0 | (c >> 6), c);
            put(0x80 | (c & 0x3F), c);
        } else if (c < 0x10000) {
            put(0xE0 | (c >> 12), c);
            put(0x80 | ((c >> 6) & 0x3F), c);
            put(0x80 | (c & 0x3F), c);
        } else {
            put(0xF0 | (c >> 18), c);
            put(0x80 | ((c >> 12) & 0x3F), c);
            put(0x80 | ((c >> 6) & 0x3F), c);
            put(0x80 | (c & 0x3F), c);
        }
    }
    return all;
}

// The code points the backtracking engine puts in \d, \s or \w (Unicode-aware), read off
// the engine itself so both engines agree whatever Unicode version it was built with.
Ranges class_ranges(const AllCodePoints& all, const char* escape) {
    const std::string pattern = std::string(escape) + "+";
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), kCompileOptions,
                                     &error, &offset, nullptr);
    if (!code) throw std::bad_alloc();
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    if (!data) {
        pcre2_code_free(code);
        throw std::bad_alloc();
    }
    (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    Ranges ranges;
    PCRE2_SIZE start = 0;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(all.text.data());
    const PCRE2_SIZE size = all.text.size();
    while (start < size && pcre2_match(code, subject, size, start, PCRE2_NO_UTF_CHECK, data, nullptr) >= 0) {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        const char32_t first = all.owner[ovector[0]];
        const char32_t last = all.owner[ovector[1] - 1];
        // Surrogates are absent from the scanned text, so a run may step over them.
        if (first < 0xD800 && last > 0xDFFF) {
            ranges.emplace_back(first, 0xD7FF);
            ranges.emplace_back(0xE000, last);
        } else {
            ranges.emplace_back(first, last);
        }
        start = ovector[1];
    }
    pcre2_match_data_free(data);
    pcre2_code_free(code);
    return ranges;
}

Ranges complement(const Ranges& ranges) {
    Ranges out;
    char32_t next = 0;
    auto add = [&](char32_t from, char32_t to) {
        // Never a surrogate: they cannot occur in a valid UTF-8 subject.
        if (from <= 0xD7FF) out.emplace_back(from, std::min<char32_t>(to, 0xD7FF));
        if (to >= 0xE000) out.emplace_back(std::max<char32_t>(from, 0xE000), to);
    };
    for (const auto& [from, to] : ranges) {
        if (from > next) add(next, from - 1);
        next = to + 1;
    }
    if (next <= 0x10FFFF) add(next, 0x10FFFF);
    return out;
}

// Class contents (no brackets) for the linear engine.
std::string spelled(const Ranges& ranges) {
    std::string out;
    char buffer[32];
    for (const auto& [from, to] : ranges) {
        if (from == to)
            std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(from));
        else
            std::snprintf(buffer, sizeof buffer, "\\x{%X}-\\x{%X}", static_cast<unsigned>(from),
                          static_cast<unsigned>(to));
        out += buffer;
    }
    return out;
}

struct ClassTables {
    std::string sets[6];  // d D s S w W, as class contents
};

const ClassTables& class_tables() {
    static const ClassTables tables = [] {
        ClassTables t;
        const AllCodePoints all = all_code_points();
        const char* escapes[3] = {"\\d", "\\s", "\\w"};
        for (int i = 0; i < 3; ++i) {
            const Ranges ranges = class_ranges(all, escapes[i]);
            t.sets[2 * i] = spelled(ranges);
            t.sets[2 * i + 1] = spelled(complement(ranges));
        }
        return t;
    }();
    return tables;
}

bool is_class_escape(char c) noexcept {
    return c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W';
}

// Built on first use (a few tens of milliseconds, once per process).
const std::string& class_escape(char c) {
    const char* letters = "dDsSwW";
    int i = 0;
    while (letters[i] != c) ++i;
    return class_tables().sets[i];
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_hex(char c) noexcept { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alnum(char c) noexcept { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The pattern rewritten for the linear engine, or false when it holds anything that
// engine lacks or might read differently (the backtracking engine then runs it). Only
// called on patterns the backtracking engine accepted.
class Translator {
public:
    explicit Translator(std::string_view pattern) : p_(pattern) {}

    bool run(std::string& out) {
        bool repeatable = false;  // whether a quantifier may follow what came last
        while (i_ < p_.size()) {
            const char c = p_[i_];
            if (c == '\0') return false;
            if (c == '\\') {
                if (!escape(out, false)) return false;
                repeatable = true;
            } else if (c == '[') {
                if (!char_class(out)) return false;
                repeatable = true;
            } else if (c == '(') {
                if (i_ + 1 < p_.size() && (p_[i_ + 1] == '?' || p_[i_ + 1] == '*')) {
                    if (p_.substr(i_, 3) != "(?:") return false;  // flags, look-around, verbs...
                    out += "(?:";
                    i_ += 3;
                } else {
                    out += '(';
                    ++i_;
                }
                repeatable = false;
            } else if (c == '*' || c == '+' || c == '?' || c == '{') {
                if (!repeatable || !quantifier(out)) return false;
                repeatable = false;
            } else if (c == '}') {
                return false;
            } else {
                // ) | . ^ $ and literals; anchors and alternation may not be repeated.
                out += c;
                ++i_;
                repeatable = c != '|' && c != '^' && c != '$';
            }
        }
        return true;
    }

private:
    bool quantifier(std::string& out) {
        const char c = p_[i_];
        if (c == '{') {
            std::size_t j = i_ + 1;
            const std::size_t min_start = j;
            while (j < p_.size() && is_digit(p_[j])) ++j;
            if (j == min_start || j >= p_.size()) return false;
            if (p_[j] == ',') {
                ++j;
                while (j < p_.size() && is_digit(p_[j])) ++j;
            }
            if (j >= p_.size() || p_[j] != '}') return false;  // a literal brace: left to PCRE2
            out.append(p_.substr(i_, j + 1 - i_));
            i_ = j + 1;
        } else {
            out += c;
            ++i_;
        }
        if (i_ < p_.size()) {
            if (p_[i_] == '+') return false;  // possessive
            if (p_[i_] == '?') {
                out += '?';
                ++i_;
            }
            if (i_ < p_.size() && (p_[i_] == '*' || p_[i_] == '+' || p_[i_] == '?' || p_[i_] == '{')) return false;
        }
        return true;
    }

    // An escape at i_ (the backslash); inside a class, class escapes splice their ranges.
    bool escape(std::string& out, bool in_class) {
        if (i_ + 1 >= p_.size()) return false;
        const char c = p_[i_ + 1];
        if (is_class_escape(c)) {
            const std::string& set = class_escape(c);
            if (in_class) {
                out += set;
            } else {
                out += '[';
                out += set;
                out += ']';
            }
            i_ += 2;
            return true;
        }
        switch (c) {
            case 'n':
            case 'r':
            case 't':
            case 'f':
                out += '\\';
                out += c;
                i_ += 2;
                return true;
            case 'x':
                return hex_escape(out);
            case 'A':
            case 'z':
                if (in_class) return false;
                out += '\\';
                out += c;
                i_ += 2;
                return true;
            default:
                break;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && !is_alnum(c) && c > ' ') {
            out += '\\';
            out += c;
            i_ += 2;
            return true;
        }
        return false;
    }

    bool hex_escape(std::string& out) {
        std::size_t j = i_ + 2;
        std::uint32_t value = 0;
        if (j < p_.size() && p_[j] == '{') {
            ++j;
            const std::size_t digits = j;
            while (j < p_.size() && is_hex(p_[j]) && j - digits < 8) value = value * 16 + hex_value(p_[j++]);
            if (j == digits || j >= p_.size() || p_[j] != '}') return false;
            ++j;
        } else {
            int count = 0;
            while (count < 2 && j < p_.size() && is_hex(p_[j])) {
                value = value * 16 + hex_value(p_[j++]);
                ++count;
            }
        }
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(value));
        out += buffer;
        i_ = j;
        return true;
    }

    static std::uint32_t hex_value(char c) noexcept {
        if (is_digit(c)) return static_cast<std::uint32_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
        return static_cast<std::uint32_t>(c - 'A' + 10);
    }

    bool char_class(std::string& out) {
        out += '[';
        ++i_;
        if (i_ < p_.size() && p_[i_] == '^') {
            out += '^';
            ++i_;
        }
        // A leading ']' is a literal to one engine and an error to the other.
        if (i_ < p_.size() && p_[i_] == ']') return false;
        bool after_set = false;  // a spliced \d, \w, \s: a '-' next to it would form a range
        while (i_ < p_.size()) {
            const char c = p_[i_];
            if (c == ']') {
                out += ']';
                ++i_;
                return true;
            }
            if (c == '[' || c == '\0') return false;  // POSIX classes and nesting differ
            if (c == '\\') {
                const bool set = i_ + 1 < p_.size() && is_class_escape(p_[i_ + 1]);
                if (set && !out.empty() && out.back() == '-') return false;
                if (!escape(out, true)) return false;
                after_set = set;
                continue;
            }
            if (c == '-' && after_set) return false;
            after_set = false;
            out += c;
            ++i_;
        }
        return false;
    }

    std::string_view p_;
    std::size_t i_ = 0;
};

// Whether `text` is well-formed UTF-8 as the backtracking engine checks it (no overlong
// forms, no surrogates, nothing above U+10FFFF): it refuses anything else, so the linear
// engine must too.
bool valid_utf8(std::string_view text) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        char32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// The rewriting assumes `.` and `$` treat only LF as a newline, as both engines do by
// default; a library built with another newline convention keeps every pattern.
bool newline_is_lf() noexcept {
    static const bool lf = [] {
        std::uint32_t newline = 0;
        return pcre2_config(PCRE2_CONFIG_NEWLINE, &newline) >= 0 && newline == PCRE2_NEWLINE_LF;
    }();
    return lf;
}

}  // namespace

void NamePattern::FreeCode::operator()(pcre2_code* code) const noexcept { pcre2_code_free(code); }
void NamePattern::FreeLinear::operator()(re2::RE2* code) const noexcept { delete code; }
void NamePattern::MatchBlock::Free::operator()(pcre2_match_data* data) const noexcept { pcre2_match_data_free(data); }
void NamePattern::MatchBlock::FreeContext::operator()(pcre2_match_context* context) const noexcept {
    pcre2_match_context_free(context);
}

NamePattern::MatchBlock::MatchBlock(const NamePattern& pattern) {
    if (pattern.linear_) return;
    data_.reset(pcre2_match_data_create_from_pattern(pattern.code_.get(), nullptr));
    context_.reset(pcre2_match_context_create(nullptr));
    clock_ = std::make_unique<AttemptClock>();
    if (!data_ || !context_) throw std::bad_alloc();
    pcre2_set_match_limit(context_.get(), kMatchLimit);
    pcre2_set_depth_limit(context_.get(), kMatchLimit);
    pcre2_set_heap_limit(context_.get(), kHeapLimitKiB);
    pcre2_set_callout(context_.get(), &check_deadline, clock_.get());
}

Result<NamePattern> NamePattern::compile(std::string_view pattern) { return compile(pattern, Options{}); }

Result<NamePattern> NamePattern::compile(std::string_view pattern, const Options& options) {
    Result<NamePattern> compiled = compile_backtracking(pattern, options);
    if (!compiled) return compiled;
    NamePattern& result = compiled.value();
    // Case folding may differ between the engines (as with an inline (?i)).
    if (options.caseless) return compiled;
    std::string rewritten;
    if (!newline_is_lf() || !Translator(pattern).run(rewritten)) return compiled;
    RE2::Options linear_options;
    linear_options.set_encoding(RE2::Options::EncodingUTF8);
    linear_options.set_log_errors(false);
    linear_options.set_never_capture(true);
    linear_options.set_max_mem(64 << 20);
    auto linear = std::unique_ptr<re2::RE2, FreeLinear>(new re2::RE2(rewritten, linear_options));
    if (!linear->ok()) return compiled;  // whatever the reason, the backtracking engine runs it
    result.linear_ = std::move(linear);
    result.code_.reset();
    return compiled;
}

Result<NamePattern> NamePattern::compile(std::string_view pattern, Engine force) {
    if (force == Engine::Linear) {
        // Only for comparisons: the linear engine when the pattern can run on it.
        Result<NamePattern> compiled = compile(pattern);
        if (compiled && compiled.value().engine() != Engine::Linear) return Error{ErrorCode::PatternInvalid, "not a linear pattern"};
        return compiled;
    }
    return compile_backtracking(pattern, Options{});
}

Result<NamePattern> NamePattern::compile_backtracking(std::string_view pattern, const Options& options) {
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    NamePattern compiled;
    compiled.whole_ = options.whole;
    std::uint32_t flags = kCompileOptions | PCRE2_AUTO_CALLOUT;
    if (options.caseless) flags |= PCRE2_CASELESS;
    if (options.whole) flags |= PCRE2_ANCHORED | PCRE2_ENDANCHORED;
    compiled.code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                                       &error_code, &error_offset, nullptr));
    if (!compiled.code_) {
        PCRE2_UCHAR message[256];
        const int length = pcre2_get_error_message(error_code, message, sizeof message);
        if (length == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
        return Error{ErrorCode::PatternInvalid, length < 0 ? std::string("pattern does not compile")
                                : std::string(reinterpret_cast<const char*>(message), static_cast<std::size_t>(length))};
    }
    // JIT where the library has it; without it the interpreter runs the same pattern.
    (void)pcre2_jit_compile(compiled.code_.get(), PCRE2_JIT_COMPLETE);
    return compiled;
}

bool NamePattern::found_in(std::string_view subject, MatchBlock& block) const {
    if (linear_)
        return valid_utf8(subject) && (whole_ ? RE2::FullMatch(subject, *linear_) : RE2::PartialMatch(subject, *linear_));
    pcre2_match_context* context = block.context_.get();
    block.clock_->deadline = std::chrono::steady_clock::now() + kAttemptTime;
    block.clock_->callouts = 0;
    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    int rc = pcre2_match(code_.get(), text, subject.size(), 0, 0, block.data_.get(), context);
    // JIT code runs on a small fixed stack; the interpreter, which keeps its backtracking
    // state on the heap (bounded by the depth and heap limits), gets a second chance
    // rather than a silent miss.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = pcre2_match(code_.get(), text, subject.size(), 0, PCRE2_NO_JIT, block.data_.get(), context);
    return rc >= 0;
}

}  // namespace tabulon
