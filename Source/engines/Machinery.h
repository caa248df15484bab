#pragma once

// The building blocks every engine is made of. The band-pass filter (and with it
// juce_dsp) is included only by the engines that filter.
#include "BreakpointWave.h"
#include "Constants.h"
#include "DcBlocker.h"
#include "Drift.h"
#include "LevelNormalizer.h"
#include "OnsetFollower.h"
#include "Random.h"
#include "TuningParameters.h"
