/*
 * Routes the agent view's sound calls, character queries and texture loading through replaceable
 * pointers. Each starts at a default in this file, and its setter goes back to that default when
 * given null, so the accessors need no null check.
 */
#include "Kv/AgentView/AvSnd.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"

namespace {

void IAvSndClose(HSound sound) {
    HandleClose(sound);
}

// Filled by position, so the entries must keep the order of the fields in AvSndCalls.
const AvSndCalls s_soundCalls = {
    SndPlay3d,
    SndSetSoundVolume,
    SndSetScriptValue,
    SndDetachSound,
    IAvSndClose,
    SndGetQuality,
    SndSetKeyValue,
    SndSetMusicMode,
    SndGetMusicMode,
    SndScriptRegisterCallback,
    SndScriptUnregisterCallback,
    ModelGetSoundFiles,
    SndSetSoundPosition,
    SndIsSoundActive,
    SndGetSoundLevel,
    SndStop,
    [](HSound sound) { return HandleDuplicate(sound); },
};
const AvSndCalls* s_sound = &s_soundCalls;

// Answers every character query with 0 until AvCharSetCalls supplies a table.
uint32_t IAvCharNone(AgentId) {
    return 0;
}
const AvCharCalls s_charNone = {IAvCharNone, IAvCharNone, IAvCharNone, IAvCharNone};
const AvCharCalls* s_char = &s_charNone;

HGrTexture IAvLoadTextureFile(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    return GrTextureCreateFromFile(path, flags);
}
AvTextureLoadProc s_loadTexture = IAvLoadTextureFile;

} // namespace

const AvSndCalls& AvSnd() {
    return *s_sound;
}

// Keeps the pointer and doesn't copy the table, which must outlive its use.
void AvSndSetCalls(const AvSndCalls* calls) {
    s_sound = calls ? calls : &s_soundCalls;
}

const AvCharCalls& AvCharInfo() {
    return *s_char;
}

void AvCharSetCalls(const AvCharCalls* calls) {
    s_char = calls ? calls : &s_charNone;
}

HGrTexture AvLoadTexture(uint32_t fileId, uint32_t flags) {
    return s_loadTexture(fileId, flags);
}

void AvSetTextureLoader(AvTextureLoadProc proc) {
    s_loadTexture = proc ? proc : IAvLoadTextureFile;
}
