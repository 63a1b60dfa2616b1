// The sound system's calls for a test's models, as the program's start-up installs them.
#pragma once

#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"

inline const ModelSoundProcs kMdlTestSoundProcs = {SndPlay3d, SndSetScriptValue,
                                                   SndSetSoundPosition};
