// Sound handles and instances. The instances come with the sound file cache, which
// creates them; until then no handle ever gets a sound, the lists stay empty and the
// per-sound operations are never reached.
#include "Engine/Sound/SndSound.h"

#include "Base/Rtl/BlockPool.h"

namespace {

// Handles outlive SndShutdown (play requests after it still get one), so their pool is
// never cleared.
CBlockPool& ISoundHandlePool() {
    static CBlockPool& pool = *new CBlockPool;
    return pool;
}

} // namespace

void* CSoundHandle::operator new(size_t bytes) {
    return ISoundHandlePool().Alloc(bytes);
}

void CSoundHandle::operator delete(void* block) {
    ISoundHandlePool().Free(block);
}

CSoundHandle::~CSoundHandle() {
    if (m_sound)
        SndSoundOnHandleClosed(m_sound);
}

CSoundHandle* SndSoundGetHandle(HSound sound) {
    return static_cast<CSoundHandle*>(HandleGet(sound, SND_HANDLE_KEY));
}

void SndSoundStop(CSoundImp*, uint32_t) {}

void SndSoundSetVolume(CSoundImp*, float) {}

bool SndSoundSetPosition(CSoundImp*, const float*) {
    return false;
}

float SndSoundGetLevel(CSoundImp*) {
    return 0.0f;
}

void SndSoundDetach(CSoundImp*) {}

void SndSoundOnHandleClosed(CSoundImp*) {}

void SndSoundSetScriptValue(CSoundImp*, uint32_t, uint32_t) {}

void SndSoundUpdateAllVolumes() {}

void SndSoundFadeAll(uint32_t) {}

void SndSoundDestroyAll() {}

void SndSoundResetScripts() {}

bool SndSoundIsCheckListEmpty() {
    return true;
}

void SndSoundCheckStep() {}

void SndSoundEnvelopeStep() {}

void SndSoundReprioritise() {}

uint32_t SndSoundGetQueuedCount() {
    return 0;
}

uint32_t SndSoundGetStreamingCount() {
    return 0;
}
