// The character view's frame: update, rendering, status bar and sounds.
#include "Kv/AgentView/AvChar.h"

using IAgentView::CChar;

uint32_t CChar::GetArmourFlags(uint32_t slot) {
    (void)slot;
    return 0;
}
