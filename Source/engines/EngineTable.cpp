/*
 * Refills one channel's engine table: the old engines are destroyed first, then 27 new ones are
 * built on the heap and stored under their carrier numbers. Callers reach them only through
 * Candidate, and must prepare each one before using its output. Slots that no engine claims stay
 * null, and pointers taken from the table earlier dangle afterwards.
 */
#include "EngineTable.h"

#include "Bow.h"
#include "Churn.h"
#include "Coil.h"
#include "CombForest.h"
#include "Crystal.h"
#include "GlideGrainEngine.h"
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
// The carrier must lie in 0 .. numCarriers - 1, as the index is not checked. Storing into an
// occupied slot destroys the engine there, so each carrier may be placed only once.
template <typename Engine>
void place (EngineTable& table, int carrier)
{
    table[(size_t) carrier] = std::make_unique<Engine>();
}
} // namespace

void rebuildEngineTable (EngineTable& table)
{
    // Frees the old set before the new one is allocated, so the two never take up memory together.
    for (auto& engine : table)
        engine.reset();

    // The fixed creation order of the 27 engines; each lands at its own carrier index.
    place<Gendy> (table, Velmor::EngineCarrier::gendy);
    place<Rumble> (table, Velmor::EngineCarrier::rumble);
    place<Turbulence> (table, Velmor::EngineCarrier::turbulence);
    place<Flint> (table, Velmor::EngineCarrier::flint);
    place<Snap> (table, Velmor::EngineCarrier::snap);
    place<Wah> (table, Velmor::EngineCarrier::wah);
    place<Resonor> (table, Velmor::EngineCarrier::resonor);
    place<Flux> (table, Velmor::EngineCarrier::flux);
    place<Phase> (table, Velmor::EngineCarrier::phase);
    place<Fold> (table, Velmor::EngineCarrier::fold);
    place<Stutter> (table, Velmor::EngineCarrier::stutter);
    place<Siren> (table, Velmor::EngineCarrier::siren);
    place<Warp> (table, Velmor::EngineCarrier::warp);
    place<Churn> (table, Velmor::EngineCarrier::churn);
    place<ChirpDust> (table, Velmor::EngineCarrier::chirpDust);
    place<Crunch> (table, Velmor::EngineCarrier::crunch);
    place<Glisson> (table, Velmor::EngineCarrier::glisson);
    // Its rings lie inside the object: 16 lines x 4112 floats x 4 bytes, about 257 KiB, too much
    // to build on a small stack.
    place<CombForest> (table, Velmor::EngineCarrier::combForest);
    place<Crystal> (table, Velmor::EngineCarrier::crystal);
    place<Halo> (table, Velmor::EngineCarrier::halo);
    place<Machine> (table, Velmor::EngineCarrier::machine);
    place<Plate> (table, Velmor::EngineCarrier::plate);
    place<Screech> (table, Velmor::EngineCarrier::screech);
    place<Smolder> (table, Velmor::EngineCarrier::smolder);
    place<Gong> (table, Velmor::EngineCarrier::gong);
    place<Bow> (table, Velmor::EngineCarrier::bow);
    place<Coil> (table, Velmor::EngineCarrier::coil);
}
} // namespace fennick
