#include "EngineTable.h"

namespace fennick
{
namespace
{
template <typename Engine>
void place (EngineTable& table, int carrier)
{
    table[(size_t) carrier] = std::make_unique<Engine>();
}
} // namespace

void rebuildEngineTable (EngineTable& table)
{
    for (auto& engine : table)
        engine.reset();

    // Creation order matters only for reproducibility of construction-time side
    // effects; each engine lands at its own carrier index.
}
} // namespace fennick
