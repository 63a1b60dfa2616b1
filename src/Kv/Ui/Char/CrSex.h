// Character creation's sex panel (state 2): a card per sex showing the character live,
// rendered each turn into a render target of its own, or a still picture where the device
// has no render targets. A chosen card sets the context's sex; a confirming choice also
// asks the screen for the next state. The create parameter is the creation context.
// Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

class CCharModel;

constexpr int32_t CR_SEX_CHILD_CARDS = 0;

int CrSexFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// For tests: the shared targets and their materials (null while none), and a panel's
// figure of a sex.
HGrTexture CrSexTestGetTarget(uint32_t sex);
HGrMaterial CrSexTestGetTargetMaterial(uint32_t sex);
const CCharModel* CrSexTestGetModel(FrameId panel, uint32_t sex);
// Test seam (never armed by the product): the device's capability word (metric 19) is
// this value instead; -1 puts the device's back.
void CrSexTestSetCaps(int64_t caps);
