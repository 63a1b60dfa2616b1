/*
 * Mirrors the server's progress bars in the mission context: four message handlers add, remove,
 * update and retitle heap records held in context->bars, indexed by bar id. A message that passes
 * its checks ends in a UI broadcast carrying only the bar id, and the bar's data can be read back
 * through MissionCliProgressGet. Between messages MissionCliProgressTick moves the fills locally,
 * without a broadcast. The array owns the records and each record owns its two texts.
 */
#include "Kv/Mission/Cli/MsCliProgress.h"

#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Mission/Cli/MsCliSlots.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"

#include <cstring>

namespace {

struct MsBarAddMsg {
    uint32_t id;
    uint32_t bar;
    char16_t text1[122], text2[122];
    uint32_t value, rate, fraction, word1, word2;
};
struct MsBarMsg {
    uint32_t id;
    uint32_t bar;
};
struct MsBarUpdateMsg {
    uint32_t id;
    uint32_t bar, value, rate, fraction, word1, word2;
};
struct MsBarTextsMsg {
    uint32_t id;
    uint32_t bar;
    char16_t text1[122], text2[122];
};

char16_t* IMsBarText(const char16_t* text) {
    return *text ? StrDup(text) : nullptr;
}

void IMsBarFree(MissionCliProgressBar* bar) {
    MemFree(bar->text1);
    MemFree(bar->text2);
    MemFree(bar);
}

// Reinterprets the message word's bits rather than converting its number: 0x3F000000 gives 0.5,
// where a cast would give 1056964608.
float IMsBarFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// The id travels in the pointer argument itself, so a receiver turns it back into a number and
// must not dereference it.
void IMsBarAnnounce(uint32_t msgId, uint32_t id) {
    FrameBroadcast(msgId, reinterpret_cast<const void*>(uintptr_t(id)), nullptr);
}

MissionCliProgressBar* IMsBarFind(const char* function, uint32_t id) {
    MissionCliProgressBar* bar = IMsCliSlotGet(IMsCliGet()->bars, id);
    if (!bar)
        LogMsg(LOG_ERROR, "%s (bar %u): bar", function, id);
    return bar;
}

} // namespace

void IMsCliProgressFree(MissionCliContext* context) {
    for (MissionCliProgressBar* bar : context->bars)
        if (bar)
            IMsBarFree(bar);
    context->bars.Clear();
}

bool MissionCliProgressGet(uint32_t id, MissionCliProgressBar* out) {
    const MissionCliProgressBar* bar = IMsCliSlotGet(IMsCliGet()->bars, id);
    *out = bar ? *bar : MissionCliProgressBar{};
    return bar;
}

void MissionCliProgressTick(float seconds) {
    for (MissionCliProgressBar* bar : IMsCliGet()->bars) {
        if (!bar)
            continue;
        // A fill of 0.9 at rate 0.25 reaches 1.15 after one second and is held at 1. A negative
        // rate drains the bar and stops at 0.
        const float fraction = bar->fraction + seconds * bar->rate;
        bar->fraction = fraction < 0.0f ? 0.0f : fraction > 1.0f ? 1.0f : fraction;
    }
}

uint32_t IMsCliOnProgressAdd(const void* msg, void*) {
    const auto& m = *static_cast<const MsBarAddMsg*>(msg);
    // The range is checked before IMsCliSlotAt, which would otherwise grow the array to whatever
    // id the message names.
    if (m.bar >= MS_PROGRESS_BARS) {
        LogMsg(LOG_ERROR, "IMsCliOnProgressAdd (bar %u): id < 32", m.bar);
        return 1;
    }
    MissionCliProgressBar*& slot = IMsCliSlotAt(IMsCliGet()->bars, m.bar);
    if (slot) {
        LogMsg(LOG_ERROR, "IMsCliOnProgressAdd (bar %u): id >= m_array.Count() || !m_array[id]",
               m.bar);
        return 1;
    }
    // Only the low byte of value counts and it is signed, so 0xFF is stored as -1.
    slot = static_cast<MissionCliProgressBar*>(MemAlloc(sizeof(MissionCliProgressBar)));
    *slot = {m.bar,
             IMsBarText(m.text1),
             IMsBarText(m.text2),
             int32_t(int8_t(uint8_t(m.value))),
             IMsBarFloat(m.rate),
             IMsBarFloat(m.fraction),
             m.word1,
             m.word2};
    IMsBarAnnounce(UI_MSG_PROGRESS_ADD, m.bar);
    return 1;
}

uint32_t IMsCliOnProgressRemove(const void* msg, void*) {
    const uint32_t id = static_cast<const MsBarMsg*>(msg)->bar;
    MissionCliProgressBar* bar = IMsBarFind("IMsCliOnProgressRemove", id);
    if (!bar)
        return 1;
    // Announced while the bar is still in its slot, so a listener that runs during the broadcast
    // can still read it.
    IMsBarAnnounce(UI_MSG_PROGRESS_REMOVE, id);
    IMsCliGet()->bars[id] = nullptr;
    IMsBarFree(bar);
    return 1;
}

uint32_t IMsCliOnProgressUpdate(const void* msg, void*) {
    const auto& m = *static_cast<const MsBarUpdateMsg*>(msg);
    MissionCliProgressBar* bar = IMsBarFind("IMsCliOnProgressUpdate", m.bar);
    if (!bar)
        return 1;
    bar->value = int32_t(int8_t(uint8_t(m.value)));
    bar->rate = IMsBarFloat(m.rate);
    bar->fraction = IMsBarFloat(m.fraction);
    bar->word1 = m.word1;
    bar->word2 = m.word2;
    IMsBarAnnounce(UI_MSG_PROGRESS_UPDATE, m.bar);
    return 1;
}

uint32_t IMsCliOnProgressTexts(const void* msg, void*) {
    const auto& m = *static_cast<const MsBarTextsMsg*>(msg);
    MissionCliProgressBar* bar = IMsBarFind("IMsCliOnProgressTexts", m.bar);
    if (!bar)
        return 1;
    // Copies from MissionCliProgressGet share these pointers, so they must not be used after this
    // message.
    MemFree(bar->text1);
    MemFree(bar->text2);
    bar->text1 = IMsBarText(m.text1);
    bar->text2 = IMsBarText(m.text2);
    IMsBarAnnounce(UI_MSG_PROGRESS_UPDATE, m.bar);
    return 1;
}
