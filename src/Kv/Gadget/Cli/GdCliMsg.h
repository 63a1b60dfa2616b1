// The gadget client's messages on channel 0: none sent, 15 received (0x106-0x114).
#pragma once

#include "Base/Rtl/Handle.h"
#include "Net/Msg/MsgChannel.h"

#include <cstdint>

// Adds the module's messages to channel 0. Once per run, before the first game connection.
void GadgetMsgTablesRegister();
// The received rows, for tests and the fuzz target's private channel.
const MsgRecvDef* GadgetMsgGetRecvDefs(uint32_t* count);

// The map commands of the props' messages. Default: the map's own; tests record them.
struct GadgetCliMapCalls {
    void (*setSequence)(uint32_t prop, uint32_t sequence, uint32_t flags);
    void (*resetTexture)(uint32_t prop, uint32_t blitId);
    void (*setColorAdjust)(uint32_t prop, const float shift[5]);
    // on: the prop's obstacle of that number blocks the way.
    void (*switchObstacle)(uint32_t prop, uint32_t obstacle, bool on);
    // state 2 blocks the sight, 1 lets it through.
    void (*setSightBlock)(uint32_t prop, uint32_t obstacle, uint32_t state);
    // The map calls the procedure with the prop's texture, the value and the map's flag
    // when it colours the prop; value 0 takes the procedure off.
    void (*setTextureCallback)(uint32_t prop, uintptr_t value,
                               void (*proc)(HHandle texture, uintptr_t value, uint32_t flag));
};
// Null puts the map's own back.
void GadgetCliTestSetMapCalls(const GadgetCliMapCalls* calls);

// The sequence ids 0x10D's index selects (row 0: none).
constexpr uint32_t GADGET_CLI_SEQUENCES = 26;
uint32_t GadgetCliGetSequence(uint32_t index);
