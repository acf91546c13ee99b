// The enumerations of the LumoMeter library, members in declaration order.
#pragma once

#include "automation/types.h"

// Each quality is one distinct bit, and declaration order is not numeric order: qc11S08, declared
// third, is 2.
enum QualityConstants : LONG {
    qc11M08 = 1,
    qc11M16 = 4,
    qc11S08 = 2,
    qc11S16 = 8,
    qc22M08 = 16,
    qc22M16 = 64,
    qc22S08 = 32,
    qc22S16 = 128,
    qc44M08 = 256,
    qc44M16 = 1024,
    qc44S08 = 512,
    qc44S16 = 2048,
};
enum ReturnTimeFormatConstants : LONG { rtfcSimple = 0, rtfcFull = 1 };
enum OrientationConstants : LONG { ocVertical = 0, ocHorizontal = 1 };
enum StyleConstants : LONG { scVU = 0, scOsc = 1 };
// put_Resolution stores any value from 1 up, so code reading a resolution must also cope with
// values between these members, such as 2.
enum ResolutionConstants : LONG { rcBest = 1, rcGood = 3, rcLow = 6, rcVeryLow = 10 };
enum StateConstants : LONG {
    scIdle = 0,
    scRunning = 1,
    scSaving = 2,
    scStopSaving = 3,
    scPlaying = 4,
    scStopPlaying = 5,
};
