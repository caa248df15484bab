#pragma once

#include "Candidate.h"
#include "../CarrierTable.h"

#include <array>
#include <memory>

namespace fennick
{
/** One channel's engines, indexed by carrier; empty for carriers that are not engines. */
using EngineTable = std::array<std::unique_ptr<Candidate>, Velmor::numCarriers>;

/** Destroys every engine in the table and creates the engine carriers afresh,
    each at its carrier index, in their fixed creation order. The new engines are
    constructed but not prepared. */
void rebuildEngineTable (EngineTable& table);
} // namespace fennick
