// The camera a cut-scene starts from: asked of the game camera by UI message.
#pragma once

#include "Kv/Cinematic/Cli/CiCliScript.h"

// False (logged) when no game camera answered or its view has no horizontal part.
bool CiCliCameraGetStart(CineAngle* angle, Coord3f* lookAt);
