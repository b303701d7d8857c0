#include "search/name_pattern.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <new>
#include <string>

namespace tabulon {

namespace {

constexpr std::uint32_t kCompileOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY;
constexpr std::uint32_t kMatchLimit = 1'000'000;

}  // namespace

void NamePattern::FreeCode::operator()(pcre2_code* code) const noexcept { pcre2_code_free(code); }
void NamePattern::FreeContext::operator()(pcre2_match_context* context) const noexcept {
    pcre2_match_context_free(context);
}
void NamePattern::MatchBlock::Free::operator()(pcre2_match_data* data) const noexcept { pcre2_match_data_free(data); }

NamePattern::MatchBlock::MatchBlock(const NamePattern& pattern)
    : data_(pcre2_match_data_create_from_pattern(pattern.code_.get(), nullptr)) {
    if (!data_) throw std::bad_alloc();
}

Result<NamePattern> NamePattern::compile(std::string_view pattern) {
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    NamePattern compiled;
    compiled.code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), kCompileOptions,
                                       &error_code, &error_offset, nullptr));
    if (!compiled.code_) {
        PCRE2_UCHAR message[256];
        const int length = pcre2_get_error_message(error_code, message, sizeof message);
        if (length == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
        return Error{length < 0 ? std::string("pattern does not compile")
                                : std::string(reinterpret_cast<const char*>(message), static_cast<std::size_t>(length))};
    }
    // JIT where the library has it; without it the interpreter runs the same pattern.
    (void)pcre2_jit_compile(compiled.code_.get(), PCRE2_JIT_COMPLETE);
    compiled.context_.reset(pcre2_match_context_create(nullptr));
    if (!compiled.context_) throw std::bad_alloc();
    pcre2_set_match_limit(compiled.context_.get(), kMatchLimit);
    return compiled;
}

bool NamePattern::found_in(std::string_view subject, MatchBlock& block) const {
    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    int rc = pcre2_match(code_.get(), text, subject.size(), 0, 0, block.data_.get(), context_.get());
    // JIT code runs on a small fixed stack; the interpreter, which keeps its backtracking
    // state on the heap, gets a second chance rather than a silent miss.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = pcre2_match(code_.get(), text, subject.size(), 0, PCRE2_NO_JIT, block.data_.get(), context_.get());
    return rc >= 0;
}

}  // namespace tabulon
