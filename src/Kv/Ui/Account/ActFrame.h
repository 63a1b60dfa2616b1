// The account screens the Game frame opens: account creation (child 1) and the account
// editor (child 2) (the login screen is ActFrLogin.h, character select
// Kv/Ui/Char/UiChSelect.h, the offer of concise skill descriptions
// ActDlgConciseSkillTextOffer.h). Until the screens
// exist each is a plain frame that shows nothing and answers nothing, so the Game
// frame's paths through them can run.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

int ActCreateFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ActEditFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
