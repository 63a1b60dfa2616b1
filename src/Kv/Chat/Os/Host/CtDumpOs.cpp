#include "Kv/Chat/CtChatLog.h"

// The host build has no folder operations: the dump ends as if its folder could not be
// made.
void IChatLogDumpWrite(const char16_t*) {}
