/*
 * Tests Cell and CellData. A new cell holds only its coordinate and its parsed value. Every
 * set_value drops the formula and takes its data-type code from the value's kind, while style and
 * hidden value survive. set_data_type_text keeps any text and maps it to a DataTypeCode, and
 * is_formula needs both a formula and the code "f". A snapshot copies every field into storage of
 * its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "cell.hpp"

namespace {

using tabulon::Cell;
using tabulon::CellData;
using tabulon::CellValue;
using tabulon::Coordinate;
using tabulon::ValueKind;

// A null text gives a default CellValue; any other text is parsed, so "12.5" becomes a number.
tabulon::CellRef make_cell(std::uint32_t row, std::uint16_t column, const char* text = nullptr) {
    return tabulon::make_ref<Cell>(Coordinate{row, column},
                                   text ? tabulon::parse_cell_value(text) : CellValue());
}

// Returns the cell's data-type text as a std::string read inside the read callback.
std::string data_type(const tabulon::CellRef& cell) {
    return cell->read([](const CellData& d) { return std::string(d.data_type_text()); });
}

TEST(Cell, NewCellHasOnlyItsValue) {
    const auto empty = make_cell(2, 28);
    EXPECT_EQ(empty->coordinate(), (Coordinate{2, 28}));
    EXPECT_EQ(data_type(empty), "");
    EXPECT_EQ(empty->value_text(), "");
    empty->read([](const CellData& d) {
        EXPECT_FALSE(d.formula());
        EXPECT_FALSE(d.style());
        EXPECT_FALSE(d.hidden_value());
        EXPECT_FALSE(d.is_formula());
        // A plain cell carries no extras record.
        EXPECT_EQ(d.extras, nullptr);
    });
    const auto number = make_cell(1, 1, "12.5");
    // A parsed number gets code "n", while the empty cell's code is the empty text.
    EXPECT_EQ(data_type(number), "n");
    EXPECT_EQ(number->value_text(), "12.5");
}

TEST(Cell, FormulaKeepsValueUntilNextValue) {
    const auto cell = make_cell(1, 1, "5");
    // set_formula sets code "f" but leaves the integer 5 in place, so value_text still gives "5".
    cell->write([](CellData& d) { d.set_formula("=A1+1"); });
    cell->read([](const CellData& d) {
        EXPECT_EQ(d.data_type_text(), "f");
        EXPECT_TRUE(d.is_formula());
        EXPECT_EQ(d.formula(), "=A1+1");
        EXPECT_EQ(d.value.kind(), ValueKind::Integer);
    });
    EXPECT_EQ(cell->value_text(), "5");

    // Every way of setting a value drops the formula and takes the value's code.
    const struct {
        CellValue value;
        const char* code;
    } values[] = {
        {tabulon::parse_cell_value("x"), "s"},
        {CellValue::number(7.0), "n"},
        {CellValue::integer(7), "n"},
        {CellValue::boolean(false), "b"},
        {tabulon::parse_cell_value("2024-01-31 08:05:09"), "d"},
        {tabulon::parse_cell_value(""), ""},
    };
    for (const auto& v : values) {
        cell->write([&](CellData& d) {
            // The formula is set again each round, so each set_value must clear it on its own.
            d.set_formula("=1");
            d.set_value(v.value);
        });
        cell->read([&](const CellData& d) {
            EXPECT_EQ(d.data_type_text(), v.code);
            EXPECT_FALSE(d.formula());
            EXPECT_FALSE(d.is_formula());
            EXPECT_EQ(d.value, v.value);
        });
    }
}

TEST(Cell, StyleAndHiddenValueSurviveValueChanges) {
    const auto cell = make_cell(1, 1, "5");
    cell->write([](CellData& d) {
        d.set_style("3");
        d.set_hidden_value("secret");
        d.set_formula("=B1");
        // The boolean value, set after the formula, clears the formula but leaves style and hidden
        // value as they were.
        d.set_value(CellValue::boolean(true));
    });
    cell->read([](const CellData& d) {
        EXPECT_EQ(d.style(), "3");
        EXPECT_EQ(d.hidden_value(), "secret");
        EXPECT_FALSE(d.formula());
        EXPECT_EQ(d.data_type_text(), "b");
    });
    cell->write([](CellData& d) { d.set_style(""); });
    cell->read([](const CellData& d) { EXPECT_EQ(d.style(), ""); });  // empty, not absent
}

TEST(Cell, DataTypeTextKeepsAnyText) {
    const auto cell = make_cell(1, 1, "5");
    // "n", "f" and "" map to their own codes; any other text maps to Other. In every case the text
    // is kept as given.
    const struct {
        const char* text;
        tabulon::DataTypeCode code;
    } cases[] = {
        {"str", tabulon::DataTypeCode::Other}, {"inlineStr", tabulon::DataTypeCode::Other},
        {"n", tabulon::DataTypeCode::N},       {"", tabulon::DataTypeCode::Empty},
        {"f", tabulon::DataTypeCode::F},       {"e", tabulon::DataTypeCode::Other},
    };
    for (const auto& c : cases) {
        cell->write([&](CellData& d) { d.set_data_type_text(c.text); });
        cell->read([&](const CellData& d) {
            EXPECT_EQ(d.data_type_text(), c.text);
            EXPECT_EQ(d.data_type, c.code) << c.text;
        });
    }
}

TEST(Cell, FormulaWithoutCodeFIsNotAFormula) {
    const auto cell = make_cell(1, 1);
    cell->write([](CellData& d) {
        d.set_formula("=A1");
        // Overwriting the code with "n" keeps the formula text, but the cell no longer counts as a
        // formula.
        d.set_data_type_text("n");
    });
    cell->read([](const CellData& d) {
        EXPECT_TRUE(d.formula());
        EXPECT_FALSE(d.is_formula());
    });
    // Setting the code back to "f" makes it a formula again without setting the formula once more.
    cell->write([](CellData& d) { d.set_data_type_text("f"); });
    cell->read([](const CellData& d) { EXPECT_TRUE(d.is_formula()); });
}

TEST(Cell, SnapshotCopiesEveryField) {
    const auto cell = make_cell(4, 2, "a text that is longer than twenty-two bytes");
    cell->write([](CellData& d) {
        d.set_formula("=X");
        d.set_style("s1");
        d.set_hidden_value("h");
    });
    const tabulon::CellSnapshot s = cell->snapshot();
    EXPECT_EQ(s.coordinate, (Coordinate{4, 2}));
    EXPECT_EQ(s.value.as_text(), "a text that is longer than twenty-two bytes");
    EXPECT_EQ(s.formula, "=X");
    // The code is "f" because set_formula set it.
    EXPECT_EQ(s.data_type, "f");
    EXPECT_EQ(s.style, "s1");
    EXPECT_EQ(s.hidden_value, "h");
    // The snapshot owns its text.
    cell->write([](CellData& d) { d.set_value(CellValue()); });
    EXPECT_EQ(s.value.as_text(), "a text that is longer than twenty-two bytes");
}

}  // namespace
