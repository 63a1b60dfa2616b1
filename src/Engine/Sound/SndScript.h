// Sound scripts: their random generator and the queue of waiting scripts.
#pragma once

#include <cstdint>

void SndScriptSeedRandom(uint32_t seed);
uint32_t SndScriptGetSeed();
void SndScriptQueueStep();
uint32_t SndScriptGetWaitingCount();

#include "Base/Rtl/Handle.h"

typedef HandleRec* HSndScriptCode; // "HSndScriptCode", 'scod'
typedef HandleRec* HRiff;
// The code of a sound-script file (a chunk file opened in place); null when the file
// holds none the interpreter can run.
HSndScriptCode SndScriptLoad(HRiff riff);
