#pragma once

#include "engines/EngineTable.h"

#include <vector>

/** The carriers the engine table creates an engine for, so suites over them
    cover engines added to the table without new tests. */
inline std::vector<int> tableCarriers()
{
    fennick::EngineTable table;
    fennick::rebuildEngineTable (table);
    std::vector<int> carriers;
    for (int carrier = 0; carrier < (int) table.size(); ++carrier)
        if (table[(size_t) carrier] != nullptr)
            carriers.push_back (carrier);
    return carriers;
}
