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
};

// The widths of `columns` for a table `available` px wide. Spare width goes
// to the flexible columns without a user width, in proportion to their
// widths (to the other narrowing columns when there are none); a shortfall
// is taken from the narrowing columns without a user width in their order,
// each down to its floor. Hidden columns keep their width. What the floors
// cannot cover is left to the scroll bar.
std::vector<int> fit_column_widths(const std::vector<FitColumn>& columns, int available);

}  // namespace kestrovan::ui
