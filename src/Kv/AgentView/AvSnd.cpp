#include "Kv/AgentView/AvSnd.h"

#include "Base/Rtl/Handle.h"

namespace {

void IAvSndClose(HSound sound) {
    HandleClose(sound);
}

const AvSndCalls s_soundCalls = {
    SndPlay3d,        SndSetSoundVolume, SndSetScriptValue,         SndDetachSound,
    IAvSndClose,      SndGetQuality,     SndSetKeyValue,            SndSetMusicMode,
    SndGetMusicMode,  SndScriptRegisterCallback, SndScriptUnregisterCallback, ModelGetSoundFiles,
};
const AvSndCalls* s_sound = &s_soundCalls;

uint32_t IAvCharNone(AgentId) {
    return 0;
}
const AvCharCalls s_charNone = {IAvCharNone, IAvCharNone, IAvCharNone, IAvCharNone};
const AvCharCalls* s_char = &s_charNone;

} // namespace

const AvSndCalls& AvSnd() {
    return *s_sound;
}

void AvSndSetCalls(const AvSndCalls* calls) {
    s_sound = calls ? calls : &s_soundCalls;
}

const AvCharCalls& AvCharInfo() {
    return *s_char;
}

void AvCharSetCalls(const AvCharCalls* calls) {
    s_char = calls ? calls : &s_charNone;
}
