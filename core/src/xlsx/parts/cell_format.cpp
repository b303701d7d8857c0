#include "xlsx/parts/cell_format.hpp"

#include <array>
#include <utility>

namespace tabulon::xlsx {

namespace {

constexpr std::string_view kUnderline[] = {"", "single", "double", "singleAccounting", "doubleAccounting"};
constexpr std::string_view kPattern[] = {
    "",          "solid",         "mediumGray",      "darkGray",      "lightGray",       "darkHorizontal", "darkVertical",
    "darkDown",  "darkUp",        "darkGrid",        "darkTrellis",   "lightHorizontal", "lightVertical",  "lightDown",
    "lightUp",   "lightGrid",     "lightTrellis",    "gray125",       "gray0625"};
constexpr std::string_view kBorderStyle[] = {
    "",        "thin",         "medium",     "dashed",        "dotted",     "thick",            "double",
    "hair",    "mediumDashed", "dashDot",    "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"};
constexpr std::string_view kHorizontal[] = {"",        "general", "left",             "center",     "right",
                                            "fill",    "justify", "centerContinuous", "distributed"};
constexpr std::string_view kVertical[] = {"", "top", "center", "bottom", "justify", "distributed"};

// Built-in number formats. Ids 5-8 and 41-44 show the locale's currency, so a code is
// only ever read from them, never written as them.
constexpr std::pair<std::uint32_t, std::string_view> kBuiltinFormats[] = {
    {0, "General"},
    {1, "0"},
    {2, "0.00"},
    {3, "#,##0"},
    {4, "#,##0.00"},
    {5, "\"$\"#,##0_);(\"$\"#,##0)"},
    {6, "\"$\"#,##0_);[Red](\"$\"#,##0)"},
    {7, "\"$\"#,##0.00_);(\"$\"#,##0.00)"},
    {8, "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)"},
    {9, "0%"},
    {10, "0.00%"},
    {11, "0.00E+00"},
    {12, "# ?/?"},
    {13, "# ?" "?/?" "?"},  // split: "??/" would be a trigraph
    {14, "mm-dd-yy"},
    {15, "d-mmm-yy"},
    {16, "d-mmm"},
    {17, "mmm-yy"},
    {18, "h:mm AM/PM"},
    {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},
    {21, "h:mm:ss"},
    {22, "m/d/yy h:mm"},
    {37, "#,##0 ;(#,##0)"},
    {38, "#,##0 ;[Red](#,##0)"},
    {39, "#,##0.00;(#,##0.00)"},
    {40, "#,##0.00;[Red](#,##0.00)"},
    {41, "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)"},
    {42, "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)"},
    {43, "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)"},
    {44, "_(\"$\"* #,##0.00_)_(\"$\"* \\(#,##0.00\\)_(\"$\"* \"-\"??_)_(@_)"},
    {45, "mm:ss"},
    {46, "[h]:mm:ss"},
    {47, "mmss.0"},
    {48, "##0.0E+0"},
    {49, "@"},
};

bool locale_currency(std::uint32_t id) noexcept { return (id >= 5 && id <= 8) || (id >= 41 && id <= 44); }

}  // namespace

std::span<const std::string_view> underline_names() noexcept { return kUnderline; }
std::span<const std::string_view> pattern_names() noexcept { return kPattern; }
std::span<const std::string_view> border_style_names() noexcept { return kBorderStyle; }
std::span<const std::string_view> horizontal_align_names() noexcept { return kHorizontal; }
std::span<const std::string_view> vertical_align_names() noexcept { return kVertical; }

std::string_view builtin_number_format(std::uint32_t id) noexcept {
    for (const auto& [builtin, code] : kBuiltinFormats)
        if (builtin == id) return code;
    return {};
}

std::optional<std::uint32_t> builtin_number_format_id(std::string_view code) noexcept {
    for (const auto& [builtin, text] : kBuiltinFormats)
        if (text == code && !locale_currency(builtin)) return builtin;
    return std::nullopt;
}

}  // namespace tabulon::xlsx
