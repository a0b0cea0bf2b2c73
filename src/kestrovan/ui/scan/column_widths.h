// The user's device-table column widths and their saved text: a JSON object of
// column index (decimal text) to width in px, members in the order each column
// first got a width, written as {"4": 230, "7": 180}.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QString>

namespace kestrovan::ui {

// Column index -> px, in first-set order.
using ColumnWidths = std::vector<std::pair<int, int>>;

std::optional<int> column_width(const ColumnWidths& widths, int col);
// Replaces the width of `col` in place, or appends it.
void set_column_width(ColumnWidths& widths, int col, int width);

// The stored members in their order. A member whose value is a whole number
// (a fraction cut toward zero, a text holding a decimal integer) of 0 or less
// is skipped before its name is read; any other member whose name or value
// does not convert to a 32-bit integer, or text that is not a JSON object,
// gives no widths at all.
ColumnWidths parse_column_widths(const QString& text);
QString column_widths_json(const ColumnWidths& widths);

}  // namespace kestrovan::ui
