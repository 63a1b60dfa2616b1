// Sound instances and their handles. Game thread only.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Sound/Snd.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t SND_HANDLE_KEY = HandleKey("asnd");

class CSoundImp;

// The object behind an HSound; it points to its sound until the sound ends.
class CSoundHandle : public CHandleObject {
public:
    CSoundHandle() = default;
    // Closing the last handle stops a looping or scripted sound; a one-shot plays on.
    ~CSoundHandle() override;
    static void* operator new(size_t bytes);
    static void operator delete(void* block);

    CSoundImp* m_sound = nullptr;
};

// The handle's object, null for a null handle.
CSoundHandle* SndSoundGetHandle(HSound sound);

// One sound.
void SndSoundStop(CSoundImp* sound, uint32_t fadeMs);
void SndSoundSetVolume(CSoundImp* sound, float volume);
bool SndSoundSetPosition(CSoundImp* sound, const float position[3]);
float SndSoundGetLevel(CSoundImp* sound);
void SndSoundDetach(CSoundImp* sound);
// Its handle was closed: a looping or scripted sound ends, a one-shot plays on.
void SndSoundOnHandleClosed(CSoundImp* sound);
void SndSoundSetScriptValue(CSoundImp* sound, uint32_t key, uint32_t value);

// Every sound.
void SndSoundUpdateAllVolumes();
void SndSoundFadeAll(uint32_t fadeMs);
void SndSoundDestroyAll();
void SndSoundResetScripts();
bool SndSoundIsCheckListEmpty();

// Steps of the update.
void SndSoundCheckStep();
void SndSoundEnvelopeStep();
void SndSoundReprioritise();

// Statistics.
uint32_t SndSoundGetQueuedCount(); // queued sounds that do not stream
uint32_t SndSoundGetStreamingCount();
