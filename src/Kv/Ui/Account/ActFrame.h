// The account screens the Game frame opens: the account editor (child 2) and the offer
// of concise skill descriptions (child 7) (account creation, child 1, is ActCreate.h; the
// login screen is ActFrLogin.h, character select Kv/Ui/Char/UiChSelect.h). Until the
// screens exist each is a plain frame that shows nothing and answers nothing, so the Game
// frame's paths through them can run.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

int ActEditFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, const void* param, void* result);
