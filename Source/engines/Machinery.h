#pragma once

// The building blocks every engine is made of.
#include "BandPass.h"
#include "BreakpointWave.h"
#include "Constants.h"
#include "DcBlocker.h"
#include "Drift.h"
#include "LevelNormalizer.h"
#include "OnsetFollower.h"
#include "Random.h"
#include "ReactiveFrame.h"
