/*
 * Divides a table's width in passes: trim columns to their content, let claiming columns grow,
 * then either hand out the spare width or take back a shortfall. The passes share `total`, which
 * must stay the sum of the shown columns' current widths. The result has one entry per input
 * column in the same order, hidden ones included.
 */
#include "kestrovan/ui/scan/column_fit.h"

#include <algorithm>
#include <cstddef>

namespace kestrovan::ui {

std::vector<int> fit_column_widths(const std::vector<FitColumn>& columns, int available) {
    const auto adjustable = [&](std::size_t i) { return columns[i].shown && !columns[i].user; };
    std::vector<int> widths;
    widths.reserve(columns.size());
    int total = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const FitColumn& c = columns[i];
        int width = c.width;
        // Width past a column's content is room the others may use.
        if (adjustable(i) && !c.claims && c.content >= 0) width = std::min(width, c.content);
        widths.push_back(width);
        if (c.shown) total += width;
    }

    // A claiming column grows out of the spare width and what the narrowing
    // columns can give; the shortfall below takes that back from them.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!adjustable(i) || !columns[i].claims) continue;
        int room = available - total;
        for (std::size_t j = 0; j < columns.size(); ++j)
            if (adjustable(j) && columns[j].give_way >= 0) room += std::max(0, widths[j] - columns[j].floor);
        // Example: 500 px available, a claiming column of 100 with content 180, and a narrowing
        // one of 400 with floor 350. The room is 0 + 50, so the first grows to 150 and the total
        // becomes 550; the last pass takes the 50 from the other. Unknown content (-1) makes this
        // negative, so the column is left as it is.
        const int grow = std::min(room, columns[i].content - widths[i]);
        if (grow <= 0) continue;
        widths[i] += grow;
        total += grow;
    }

    if (total < available) {
        std::vector<std::size_t> takers;
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (adjustable(i) && columns[i].flexible) takers.push_back(i);
        if (takers.empty())
            for (std::size_t i = 0; i < columns.size(); ++i)
                if (adjustable(i) && columns[i].give_way >= 0) takers.push_back(i);
        long long weight = 0;
        for (const std::size_t i : takers) weight += std::max(1, columns[i].width);
        if (takers.empty() || weight <= 0) return widths;
        const int spare = available - total;
        int given = 0;
        for (const std::size_t i : takers) {
            // Shares follow the widths passed in, not the trimmed ones, and the product is 64-bit
            // because it can exceed an int. A spare of 100 over widths 200 and 100 gives 66 and
            // 33, leaving 1 px for the last taker.
            const int share = static_cast<int>(static_cast<long long>(spare) * std::max(1, columns[i].width) / weight);
            widths[i] += share;
            given += share;
        }
        widths[takers.back()] += spare - given;  // the rounding rest: the row ends on the table's edge
        return widths;
    }

    int short_by = total - available;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (adjustable(i) && columns[i].give_way >= 0) order.push_back(i);
    // Stable, so columns with the same give_way narrow in column order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return columns[a].give_way < columns[b].give_way; });
    for (const std::size_t i : order) {
        if (short_by <= 0) break;
        // A column already below its floor gives nothing; without the 0 it would be widened here.
        const int room = std::max(0, widths[i] - columns[i].floor);
        const int take = std::min(room, short_by);
        widths[i] -= take;
        short_by -= take;
    }
    return widths;
}

}  // namespace kestrovan::ui
