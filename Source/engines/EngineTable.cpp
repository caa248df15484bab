/*
 * Replaces a channel's whole set of engines with newly constructed ones, which need prepare before
 * they render.
 */
#include "EngineTable.h"

#include "Bow.h"
#include "ChirpDust.h"
#include "Churn.h"
#include "Coil.h"
#include "CombForest.h"
#include "Crystal.h"
#include "Glisson.h"
#include "Gong.h"
#include "Halo.h"
#include "Machine.h"
#include "NoiseEngines.h"
#include "Plate.h"
#include "ReactiveFilterEngines.h"
#include "ReactiveShapeEngines.h"
#include "Screech.h"
#include "Smolder.h"
#include "Stutter.h"

namespace fennick
{
namespace
{
// The index is not checked: carrier must lie within 0 .. Velmor::numCarriers - 1. Placing a second
// engine at an index destroys the first.
template <typename Engine>
void place (EngineTable& table, int carrier)
{
    table[(size_t) carrier] = std::make_unique<Engine>();
}
} // namespace

void rebuildEngineTable (EngineTable& table)
{
    // Emptying the table first means the old and new sets never exist side by side; pointers to
    // old engines dangle from here on. Indices without a place call, such as 14 or 25 to 78, stay
    // null, so test an entry before use.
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
    place<Stutter> (table, 21);
    place<Siren> (table, 22);
    place<Warp> (table, 23);
    place<Churn> (table, 24);
    place<ChirpDust> (table, 79);
    place<Crunch> (table, 80);
    place<Glisson> (table, 95);
    place<CombForest> (table, 96);
    place<Crystal> (table, 97);
    place<Halo> (table, 98);
    place<Machine> (table, 99);
    place<Plate> (table, 100);
    place<Screech> (table, 101);
    place<Smolder> (table, 102);
    place<Gong> (table, 103);
    place<Bow> (table, 104);
    place<Coil> (table, 105);
}
} // namespace fennick
