// The account screens the Game frame opens: account creation (child 1), the account
// editor (child 2) and the offer of concise skill descriptions (child 7). Until the
// screens exist each is a plain frame: it shows nothing and answers nothing, so the
// Game frame's paths through them can run.
#pragma once

struct FrameMsgHdr;

int ActCreateFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ActEditFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, const void* param, void* result);
