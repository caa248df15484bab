#include "EngineTable.h"

#include "NoiseEngines.h"
#include "ReactiveFilterEngines.h"
#include "ReactiveShapeEngines.h"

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

    // The fixed creation order of the 27 engines; each lands at its own carrier index.
    place<Gendy> (table, 8);
    place<Rumble> (table, 11);
    place<Turbulence> (table, 12);
    place<Flint> (table, 13);
    place<Snap> (table, 15);
    place<Wah> (table, 16);
    place<Resonor> (table, 17);
    place<Flux> (table, 18);
    place<Phase> (table, 19);
    place<Fold> (table, 20);
    // Stutter, carrier 21.
    place<Siren> (table, 22);
    place<Warp> (table, 23);
    // Churn, carrier 24.
    // ChirpDust, carrier 79.
    place<Crunch> (table, 80);
    // Glisson 95, CombForest 96, Crystal 97, Halo 98, Machine 99, Plate 100,
    // Screech 101, Smolder 102, Gong 103, Bow 104, Coil 105.
}
} // namespace fennick
