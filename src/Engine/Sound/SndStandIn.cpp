/*
 * Makes no sound: the calls here only store what they were given, or count themselves, in one
 * shared record. SndStandInGet hands that record out by reference, so its holder sees later calls
 * too, until SndStandInReset zeroes everything, the counts and the key list included.
 */
#include "Engine/Sound/Snd.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

SndStandInState s_sndStandIn;

} // namespace

void SndSetDeviceChoice(uint32_t choice) {
    s_sndStandIn.deviceChoice = choice;
}

void SndSetKeyValue(uint32_t key, uint32_t value) {
    SndStandInState& s = s_sndStandIn;
    // A pair that finds the array full is dropped without a message.
    if (s.keyCount < sizeof(s.keys) / sizeof(s.keys[0])) {
        s.keys[s.keyCount][0] = key;
        s.keys[s.keyCount][1] = value;
        ++s.keyCount;
    }
}

void SndLoadCategories(const char16_t* path) {
    StrCopy(s_sndStandIn.categories, path ? path : u"", 8);
}

void SndLoadReverbPresets(const char16_t* path) {
    StrCopy(s_sndStandIn.reverbPresets, path ? path : u"", 8);
}

void SndInit(uint32_t) {
    ++s_sndStandIn.inits;
    s_sndStandIn.initialized = true;
}

void SndShutdown() {
    ++s_sndStandIn.shutdowns;
    s_sndStandIn.initialized = false;
    LogMsg(LOG_DEBUG, "Sound: shut down");
}

void SndSetFocus(bool focused) {
    s_sndStandIn.focused = focused;
    ++s_sndStandIn.focusCalls;
}

const SndStandInState& SndStandInGet() {
    return s_sndStandIn;
}

void SndStandInReset() {
    MemZero(&s_sndStandIn, sizeof(s_sndStandIn));
}
