// The chat edit line's state that outlives the chat window. A stand-in until the edit
// line exists: it keeps the whisper names it is given, most recent first.
#pragma once

#include "Engine/Event/EvtApi.h"

#include <cstdint>

void ChatEditReset();
// Application events of the auth connection (the edit line's own; nothing here yet).
void ChatEditOnEvent(const EventInfo* info, const void* payload);
void ChatEditAddWhisperName(const char16_t* name);
// The known names after a party or guild change.
void ChatEditRebuildNames();

// Test view: the whisper names added since the last reset, most recent first, and the
// rebuild count.
uint32_t ChatEditTestWhisperNameCount();
const char16_t* ChatEditTestWhisperName(uint32_t index);
uint32_t ChatEditTestRebuildCount();
