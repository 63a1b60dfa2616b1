// Map visibility: the entry points the facade and the map modules call. Until the
// visibility code comes these keep what they are given and answer what the tests set.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

void MapVisReset();
void MapVisSetMargin(float z);
float MapVisGetMargin();
void MapVisUpdate(float x, float y, float z, float reflectionZ, bool* changed,
                  bool* reflectVisible);
void MapVisFillVisible();
void MapVisDebugBuild();
void MapVisDebugQueueImage(TArray<HGrModel>* models);
void MapVisDebugQueueLines(TArray<HGrModel>* models);
void MapVisDebugDestroy();

// What the stand-in's MapVisUpdate answers.
void MapVisStandInSetAnswer(bool changed, bool reflectVisible);
