/*
 * Answers questions about the call key, the two colours of a chat line and its inset, with both
 * colour getters going through one checked table lookup so that they fall back alike.
 */
#include "Kv/Ui/Game/GmChat.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include <iterator>

namespace {

struct GmChatCommColors {
    uint32_t primary;
    uint32_t secondary;
};
constexpr GmChatCommColors s_gmChatCommColors[] = {
    {0xFFE0E0E0, 0xFFFFC060}, {0xFFE0E0E0, 0xFF60A0FF}, {0xFFC0D0FF, 0xFFC0D0FF},
    {0xFFFFFFFF, 0xFFFFFF80}, {0xFFB0B0B0, 0xFFCCCCCC}, {0xFF50FFDF, 0xFF50FFDF},
    {0xFFFFFFFF, 0xFFFFFFFF}, {0xFFCCCCCC, 0xFFCCCCCC}, {0xFF50FFDF, 0xFFCCCCCC},
    {0xFFE0E0E0, 0xFF00FF60}, {0xFF80FF80, 0xFF80FF80}, {0xFFE0E0E0, 0xFF80C0FF},
    {0xFFFFC4C0, 0xFFFFC0C4}, {0xFFFF9020, 0xFFFF9020}, {0xFFE0E0E0, 0xFF80C0FF},
};
// The lookup below checks against COMM_TYPES alone, so the table must have exactly one row per
// comm type.
static_assert(std::size(s_gmChatCommColors) == COMM_TYPES);

// A channel number comes from the server with the line: one past the table is logged
// and shown in the colours of channel 0.
const GmChatCommColors& IGmChatCommColors(uint32_t commType) {
    if (commType < COMM_TYPES)
        return s_gmChatCommColors[commType];
    LogMsg(LOG_ERROR, "GmChatGetCommColor: comm type %u past the table", commType);
    return s_gmChatCommColors[0];
}

} // namespace

bool GmChatIsCallKeyDown() {
    if (MissionCliIsObserver())
        return false;
    uint32_t index = 0, osKey = 0;
    // `index` is the cursor of the enumeration and must start at 0; several OS keys may be bound,
    // and one of them held down is enough.
    while (FrameKeyMapEnum(GM_CHAT_KEY_CALL, &index, &osKey)) {
        if (FrameIsKeyDown(osKey))
            return true;
    }
    return false;
}

uint32_t* GmChatGetCommColor(uint32_t* out, uint32_t commType) {
    ASSERT_MSG(out, "color");
    *out = IGmChatCommColors(commType).primary;
    return out;
}

// Type 1 gives 0xFF60A0FF; a type past the table gives 0xFFFFC060, the secondary colour of row 0.
uint32_t* GmChatGetCommAltColor(uint32_t* out, uint32_t commType) {
    ASSERT_MSG(out, "color");
    *out = IGmChatCommColors(commType).secondary;
    return out;
}

float GmChatGetLineInset(uint32_t language) {
    switch (language) {
    case LANGUAGE_KOREAN:
    case LANGUAGE_CHINESE_TRADITIONAL:
    case LANGUAGE_CHINESE_SIMPLIFIED:
    case LANGUAGE_JAPANESE:
        return 6.0f;
    default:
        return 2.0f;
    }
}
