#pragma once

#include <algorithm>
#include <array>

namespace Velmor
{
/** The six groups of the carrier browser. Each is a run of consecutive carrier
    indices; together they cover all 116 carriers in index order. */
struct CarrierCategory
{
    const char* name;
    int firstIndex;
    int count;

    bool contains (int carrier) const noexcept { return carrier >= firstIndex && carrier < firstIndex + count; }
};

inline constexpr std::array<CarrierCategory, 6> carrierCategories { {
    { "NOISE", 0, 15 },
    { "DYNAMIC", 15, 10 },
    { "TEXTURE", 25, 40 },
    { "AMBIENCE", 65, 21 },
    { "GLITCH", 86, 10 },
    { "METALLIC", 96, 20 },
} };

/** How a category's rows are split into columns: at most 18 rows to a column,
    the rows spread as evenly as the columns allow (the last may be shorter). */
struct ColumnSplit
{
    int columns;
    int rowsPerColumn;

    /** True when a column ends after row i (0-based) of a category of n rows. */
    bool breaksAfter (int i, int n) const noexcept
    {
        return columns > 1 && (i + 1) % rowsPerColumn == 0 && i + 1 < n;
    }
};

constexpr ColumnSplit columnSplitFor (int numRows) noexcept
{
    constexpr int maxRowsPerColumn = 18;
    const int columns = std::max (1, (numRows + maxRowsPerColumn - 1) / maxRowsPerColumn);
    return { columns, (numRows + columns - 1) / columns };
}
} // namespace Velmor
