// Sound instances and their handles: one instance per play request, the sound queue
// that bounds how many sounds live at once (the least important goes first), the
// check list that notices ended one-shots, the list of 3-D loops that the listener
// pass re-prioritises by distance and category limit, and the envelopes. Game thread
// only.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/PriQ.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndThread.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t SND_HANDLE_KEY = HandleKey("asnd");
// More queued sounds than this make room by evicting a less important one.
constexpr uint32_t SND_QUEUE_MAX = 255;

class CSoundImp;
class SndCategory;
typedef HandleRec* HSndScriptContext; // "HSndScriptContext", 'sctx'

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

// The file a sound plays from: an entry of the sound file cache.
class CSndSource {
public:
    enum StreamState { STREAM_BUSY, STREAM_ENDED };

    virtual void Destroy() = 0;
    virtual void AddSound(CSoundImp* sound) = 0;
    virtual void RemoveSound(CSoundImp* sound) = 0;
    virtual void StreamEnded() = 0;
    virtual const SndWaveFormat* GetFormat() = 0;
    virtual const char16_t* GetFileName() = 0;
    virtual uint32_t GetFlags() = 0;
    // A device duplicate of the decoded buffer for one sound, or null.
    virtual SndDeviceSound* GetBuffer() = 0;
    virtual HDecodeTask CreateStreamTask(CSoundImp* sound) = 0;
    // Ended: *buffer is the stream's buffer (with its reference), or null. The poll may
    // close the task's handle and clear it.
    virtual StreamState PollStreamTask(HDecodeTask* task, SndDeviceSound** buffer) = 0;
    virtual void MarkInvalid() = 0;
    virtual void StreamStarted() = 0;
    virtual void FilterTick(uint32_t elapsedMs) = 0;
    virtual float GetLevel() = 0;
    virtual bool HasScript() = 0;

protected:
    ~CSndSource() = default;
};

// Priority class of a flag word: 6 looping; type 4, 3, 2 give 5, 4, 3; the priority
// flag 2; type 1 gives 1; anything else 0.
uint32_t SndPriorityClass(uint32_t flags);

class CSoundImp {
public:
    // Made by the cache for a play request; queued, waiting for its data.
    static CSoundImp* Create(CSndSource* source, CSoundHandle* handle, const SndInfo* info,
                             uint32_t flags);
    void Destroy();

    void DetachHandle();
    bool SetPosition(const float position[3]);
    void SetVolume(float volume);
    HSndScriptContext GetScriptContext() const { return m_context; }
    // The file holds script code: the sound runs its own context from the script queue.
    void StartScript(HandleRec* code);
    SndDeviceSound* GetBuffer() const { return m_buffer; }
    int32_t GetEffectiveMillibels() const { return m_info.effectiveVolume; }
    bool IsVirtual() const { return m_virtual; }
    // False while the stream is being set up; once true the cache plays the sound.
    bool StartStream();
    // The data is ready; false means: destroy this sound.
    bool Play();
    bool IsAlive() const;
    void UpdateVolumeForType(uint32_t type);
    int32_t GetVolume() const { return m_info.volume; }
    float GetLevel() const;

    // Fields the other parts read.
    const SndInfo& Info() const { return m_info; }
    CSndSource* Source() const { return m_source; }
    SndCategory* Category() const { return m_category; }
    CSoundHandle* Handle() const { return m_handle; }
    float DistanceSq() const { return m_distSq; }
    uint32_t QueueKey() const { return m_queuePri.m_priority; }

    TLink<CSoundImp> m_sourceLink; // the source's list of sounds
    TLink<CSoundImp> m_reverbLink; // the reverb sources
    uint32_t m_reverbIndex = 0;    // preset of a reverb source
    SndSoundReverbRecord m_reverb = SND_SOUND_REVERB_START;
    // Occlusion: seconds of the next line-of-sight test (0: never tested) and the
    // linear factor the sound moves toward (1.0: free).
    double m_occlusionNextTest = 0;
    float m_occlusionTarget = 1.0f;

private:
    friend struct SndSoundLists;
    friend void SndSoundReprioritise();
    friend void SndSoundCheckStep();
    friend void SndSoundEnvelopeStep();
    friend void SndSoundOcclusionStep();
    friend void SndScriptQueueStep();

    CSoundImp() = default;
    ~CSoundImp() = default;
    void ISetup(CSndSource* source, CSoundHandle* handle, const SndInfo* info, uint32_t flags);
    // Recomputes the effective millibels and hands a change to the device.
    void IUpdateVolume();
    void IMakeVirtual();
    // Audible from the listener; *distSq gets the squared distance.
    bool IIsAudible(float* distSq) const;
    void IStartOnDevice();
    // The per-sound reverb record of a 3-D sound, handed to the device.
    void IUpdateReverb();
    void IEnvelopeStep(uint32_t now);

    CPriorityLarger m_queuePri;
    CPriorityTime m_scriptPri;
    TLink<CSoundImp> m_checkLink;
    TLink<CSoundImp> m_envelopeLink;
    TLink<CSoundImp> m_loopLink;
    SndInfo m_info = {};
    float m_distSq = 0;
    CSoundHandle* m_handle = nullptr;
    SndDeviceSound* m_buffer = nullptr;
    HSndScriptContext m_context = nullptr;
    CSndSource* m_source = nullptr;
    uint32_t m_startMs = 0;
    uint32_t m_lastEnvelopeMs = 0;
    uint32_t m_lastFilterMs = 0;
    HDecodeTask m_streamTask = nullptr;
    bool m_virtual = false;
    SndCategory* m_category = nullptr;
};

// The handle's object, null for a null handle.
CSoundHandle* SndSoundGetHandle(HSound sound);

// One sound, from the facade.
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
// Every sound of a type whose volume changed.
void SndSoundUpdateTypeVolumes(uint32_t type);
void SndSoundFadeAll(uint32_t fadeMs);
void SndSoundDestroyAll();
void SndSoundResetScripts();
bool SndSoundIsCheckListEmpty();

// Steps of the update.
void SndSoundCheckStep();
void SndSoundEnvelopeStep();
void SndSoundReprioritise();
// The occlusion and reverb levels of every queued 3-D sound with a buffer.
void SndSoundOcclusionStep();

// Statistics.
uint32_t SndSoundGetQueuedCount(); // queued sounds that do not stream
uint32_t SndSoundGetStreamingCount();
// For tests: the sounds of the queue, of the 3-D loop list and of the check list.
uint32_t SndSoundGetQueueCount();
uint32_t SndSoundGetLoopCount();
uint32_t SndSoundGetCheckCount();
