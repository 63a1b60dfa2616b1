// The offer of concise skill descriptions the Game frame opens (child 7) (account
// creation, child 1, is ActCreate.h; the account editor, child 2, ActEdit.h; the login
// screen ActFrLogin.h, character select Kv/Ui/Char/UiChSelect.h). Until the screens
// exist each is a plain frame that shows nothing and answers nothing, so the Game
// frame's paths through them can run.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

int ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, const void* param, void* result);
