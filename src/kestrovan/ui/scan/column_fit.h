// Sharing the device table's width among its columns. Pure; any thread.
#pragma once

#include <vector>

namespace kestrovan::ui {

struct FitColumn {
    int width = 0;           // the user's width, or the layout's default
    bool shown = true;
    bool user = false;       // a width the user set: never changed here
    bool flexible = false;   // takes a share of spare width
    int give_way = -1;       // order in which it narrows (0 first); -1 never
    int floor = 0;           // the least width it narrows to
    int content = -1;        // px that show every cell whole; -1 not known
    bool claims = false;     // grows to its content before the flexible columns share
};

// The widths of `columns` for a table `available` px wide. A column whose
// content is known and narrower than its width first narrows to it; a
// claiming column then grows to its content out of the width left over and
// what the narrowing columns can give. What is still left goes to the
// flexible columns,
// in proportion to their widths (to the other narrowing columns when there
// are none); a shortfall is taken from the narrowing columns in their order,
// each down to its floor. Only shown columns without a user width change;
// what the floors cannot cover is left to the scroll bar.
std::vector<int> fit_column_widths(const std::vector<FitColumn>& columns, int available);

}  // namespace kestrovan::ui
