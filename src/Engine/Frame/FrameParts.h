// The per-frame parts whose modules are not built yet: each keeps its place and
// width in the frame and the hooks that the frame tree calls, doing nothing so far.
// Their words are public until their modules give them meaning.
#pragma once

#include "Engine/Frame/FrameKeyPart.h"
