// The account screens the Game frame opens: account creation (child 1) and the offer of
// concise skill descriptions (child 7) (the account editor, child 2, is ActEdit.h; the
// login screen ActFrLogin.h, character select Kv/Ui/Char/UiChSelect.h). Until the screens
// exist each is a plain frame that shows nothing and answers nothing, so the Game
// frame's paths through them can run.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

int ActCreateFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, const void* param, void* result);
