// Sound instances, their handles, the sound queue, the check list, the 3-D loop list
// and the envelope list.
#include "Engine/Sound/SndSound.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndUtility.h"

#include <algorithm>
#include <new>

// Runs the life of a playing sound, from its creation through its start on the device to its
// removal. CSoundImp::Create links a new sound into a priority queue; Play or StartScript then
// adds it to the lists that match its kind: finished-sound checks, 3-D loops or due scripts. The
// step functions each walk one of these lists, and may start, silence or destroy the sounds on it.
// All of them share the one SndSoundLists record, so Destroy has to take a sound out of every list
// before its memory goes back to the pool. A handle and its sound point at each other, and
// whichever goes first clears the other's pointer.
constexpr uint32_t SND_ENVELOPE_FLAGS = SND_FLAG_VOLUME_ENV | SND_FLAG_PITCH_ENV | SND_FLAG_PAN_ENV;

// The program-wide lists, made on first use.
struct SndSoundLists {
    // The links live inside CSoundImp, so one sound can be on several of these lists at once. An
    // audible 3-D loop is in both queue and loops; a virtual one is in loops only.
    TPriQ<CSoundImp, CPriorityLarger> queue{LinkOffset<CSoundImp>(&CSoundImp::m_queuePri)};
    TPriQ<CSoundImp, CPriorityTime> scripts{LinkOffset<CSoundImp>(&CSoundImp::m_scriptPri)};
    TList<CSoundImp> check{LinkOffset<CSoundImp>(&CSoundImp::m_checkLink)};
    TList<CSoundImp> envelopes{LinkOffset<CSoundImp>(&CSoundImp::m_envelopeLink)};
    TList<CSoundImp> loops{LinkOffset<CSoundImp>(&CSoundImp::m_loopLink)};
    uint32_t streaming = 0; // streaming sounds that have their buffer
    CBlockPool pool;

    // Allocated with new and never deleted, so no destructor takes the lists away at program exit.
    static SndSoundLists& Get() {
        static SndSoundLists& lists = *new SndSoundLists;
        return lists;
    }
};

namespace {

// Handles outlive SndShutdown (play requests after it still get one), so their pool is
// never cleared.
CBlockPool& ISoundHandlePool() {
    static CBlockPool& pool = *new CBlockPool;
    return pool;
}

// Negates the class plus one, so a lower class gives a larger unsigned key: class 0 becomes
// 0xFFFFFFFF and class 6 becomes 0xFFFFFFF9. Play relies on this order to find the least important
// sound at the head of the queue.
uint32_t ISndQueueKey(uint32_t flags) {
    return uint32_t(-int32_t(SndPriorityClass(flags) + 1));
}

// Inverse of ISndQueueKey: 0xFFFFFFF9 is -7 as a signed number, which gives 7 - 1 = 6.
uint32_t ISndClassOfKey(uint32_t key) {
    return uint32_t(-int32_t(key)) - 1;
}

} // namespace

// ---- Handles ----

void* CSoundHandle::operator new(size_t bytes) {
    return ISoundHandlePool().Alloc(bytes);
}

void CSoundHandle::operator delete(void* block) {
    ISoundHandlePool().Free(block);
}

// m_sound is null once the sound was destroyed or detached, so closing the handle late does
// nothing.
CSoundHandle::~CSoundHandle() {
    if (m_sound)
        SndSoundOnHandleClosed(m_sound);
}

CSoundHandle* SndSoundGetHandle(HSound sound) {
    return static_cast<CSoundHandle*>(HandleGet(sound, SND_HANDLE_KEY));
}

// ---- Instances ----

uint32_t SndPriorityClass(uint32_t flags) {
    // Looping outranks every type. The types 4, 3 and 2 are tested before SND_FLAG_PRIORITY, so
    // that flag only lifts the remaining types: type 1 goes from class 1 to 2, while type 2 stays
    // at 3 with or without it.
    if (flags & SND_FLAG_LOOPING)
        return 6;
    switch (flags & SND_TYPE_MASK) {
    case 4:
        return 5;
    case 3:
        return 4;
    case 2:
        return 3;
    default:
        break;
    }
    if (flags & SND_FLAG_PRIORITY)
        return 2;
    return (flags & SND_TYPE_MASK) == 1 ? 1 : 0;
}

// The record is built in place in pool memory, so it must end through Destroy, which runs the
// destructor by hand and frees the block. It must not be deleted.
CSoundImp* CSoundImp::Create(CSndSource* source, CSoundHandle* handle, const SndInfo* info,
                             uint32_t flags) {
    void* block = SndSoundLists::Get().pool.Alloc(sizeof(CSoundImp));
    auto* sound = new (block) CSoundImp;
    sound->ISetup(source, handle, info, flags);
    return sound;
}

void CSoundImp::ISetup(CSndSource* source, CSoundHandle* handle, const SndInfo* info,
                       uint32_t flags) {
    SndSoundLists& lists = SndSoundLists::Get();
    m_source = source;
    m_reverb = SND_SOUND_REVERB_START;
    m_info = *info;
    m_info.flags = flags;
    m_handle = handle;
    if (handle)
        handle->m_sound = this;
    source->AddSound(this);

    // From here on every sound has a category key, so the lookup below has one to work with.
    if (!(m_info.flags & SND_FLAG_CATEGORY)) {
        m_info.categoryKey = SND_CATEGORY_DEFAULT;
        m_info.flags |= SND_FLAG_CATEGORY;
    }
    if (!(m_info.flags & SND_FLAG_VOLUME))
        m_info.volumeOffset = 0;

    // An envelope flag without keys has nothing to run.
    if ((m_info.flags & SND_FLAG_VOLUME_ENV) && !m_info.volumeEnvelope.KeyCount())
        m_info.flags &= ~SND_FLAG_VOLUME_ENV;
    if ((m_info.flags & SND_FLAG_PITCH_ENV) && !m_info.pitchEnvelope.KeyCount())
        m_info.flags &= ~SND_FLAG_PITCH_ENV;
    if ((m_info.flags & SND_FLAG_PAN_ENV) && !m_info.panEnvelope.KeyCount())
        m_info.flags &= ~SND_FLAG_PAN_ENV;
    // Each running envelope supplies its first key as the starting value. This comes before
    // IUpdateVolume so that the first effective volume already includes the envelope's offset.
    if (m_info.flags & (SND_ENVELOPE_FLAGS | SND_FLAG_FILTER)) {
        lists.envelopes.LinkTail(this);
        if (m_info.flags & SND_FLAG_PITCH_ENV)
            m_info.pitch = m_info.pitchEnvelope.Key(0).f;
        if (m_info.flags & SND_FLAG_PAN_ENV)
            m_info.pan = m_info.panEnvelope.Key(0).f;
        if (m_info.flags & SND_FLAG_VOLUME_ENV)
            m_info.volumeOffset = m_info.volumeEnvelope.Key(0).i;
    }

    m_category = SndCategoryFind(m_info.categoryKey);
    // A sound without a type of its own takes its category's. Both the volume and the queue key
    // below depend on the type, so this has to come before them.
    if (!(m_info.flags & SND_TYPE_MASK))
        m_info.flags |= uint32_t(m_category->GetSoundType()) & SND_TYPE_MASK;

    IUpdateVolume();

    uint32_t key = ISndQueueKey(m_info.flags);
    // The queue is ordered by the key, so a linked sound has to leave it before the key changes
    // and be added again afterwards.
    if (m_queuePri.IsLinked() && key != m_queuePri.m_priority)
        lists.queue.Unlink(this);
    m_queuePri.m_priority = key;
    if (!m_queuePri.IsLinked())
        lists.queue.Add(this);
}

// Recomputes the volume but calls the device only when the result differs. Without a buffer the
// value is just stored; Play and SndSoundReprioritise compute it again before they start the
// sound.
void CSoundImp::IUpdateVolume() {
    int32_t millibels = SndCalcEffectiveMillibels(&m_info);
    if (millibels == m_info.effectiveVolume)
        return;
    m_info.effectiveVolume = millibels;
    if (m_buffer)
        SndGetDevice()->SetVolume(m_buffer, millibels);
}

// Compares squared distances, which avoids a square root. For a sound that is not 3-D, distSq is
// left unwritten.
bool CSoundImp::IIsAudible(float* distSq) const {
    if (!(m_info.flags & SND_FLAG_3D))
        return true;
    float listener[3];
    SndGetListener(listener, nullptr);
    float d2 = 0;
    for (int i = 0; i < 3; ++i) {
        float d = m_info.position[i] - listener[i];
        d2 += d * d;
    }
    if (distSq)
        *distSq = d2;
    float limit = SndGetAudibleRangeSq();
    // The sound's range is a factor on the distance, so it is squared to match. With an audible
    // range of 100 (10000 squared) and a range of 0.5 the limit is 2500, or 50 units. A range of 0
    // leaves the limit unchanged.
    if ((m_info.flags & SND_FLAG_RANGE) && m_info.range != 0.0f)
        limit *= m_info.range * m_info.range;
    return d2 < limit;
}

// Silences a sound but keeps it alive: it leaves the queue and gives up its buffer, and
// SndSoundReprioritise can bring it back. Scripted sounds are left as they are. A streaming sound
// keeps its buffer, which Destroy needs to see to balance the streaming count.
void CSoundImp::IMakeVirtual() {
    if (m_context || m_virtual)
        return;
    m_virtual = true;
    SndSoundLists::Get().queue.Unlink(this);
    if (!(m_info.flags & SND_FLAG_STREAMING) && m_buffer) {
        SndGetDevice()->ReleaseSound(m_buffer);
        m_buffer = nullptr;
    }
}

// Needs m_buffer; the callers check for one first.
void CSoundImp::IUpdateReverb() {
    SndOcclusionUpdate(this);
    SndGetDevice()->SetSoundReverb(m_buffer, &m_reverb);
}

void CSoundImp::IStartOnDevice() {
    if (m_info.flags & SND_FLAG_3D) {
        IUpdateReverb();
        SndMarkListenerDirty();
    }
    SndGetDevice()->Play(&m_info, m_source->GetFormat(), m_buffer);
}

// Starts the sound, or returns false when it may not or cannot start. A refused sound still exists
// and is still queued; nothing here destroys it.
bool CSoundImp::Play() {
    SndSoundLists& lists = SndSoundLists::Get();
    ASSERT_MSG(m_category, "m_category");
    uint32_t now = SndGetTime();
    m_startMs = m_lastEnvelopeMs = m_lastFilterMs = now;

    // Comes before the other tests because they go by the 3-D flag: a stereo 3-D loop is treated
    // from here on as an ordinary loop and never reaches the loop list.
    if ((m_info.flags & (SND_FLAG_3D | SND_FLAG_MOVABLE)) && m_source->GetFormat()->channels > 1) {
        m_info.flags &= ~(SND_FLAG_3D | SND_FLAG_MOVABLE);
        char16_t* shown = FileMakeDisplayName(m_source->GetFileName());
        LogMsg(LOG_DEBUG, u"CSoundImp: 3d sound not mono (%s)", shown);
        MemFree(shown);
    }

    // 3-D loops start out virtual and without a buffer. SndSoundReprioritise decides which of them
    // are heard, so true here does not mean that the sound is already playing.
    if ((m_info.flags & SND_FLAG_3D) && (m_info.flags & SND_FLAG_LOOPING)) {
        lists.loops.LinkTail(this);
        IMakeVirtual();
        return true;
    }
    // A one-shot out of range is refused outright, since it would not be resumed later. Streaming
    // sounds skip this test.
    if ((m_info.flags & SND_FLAG_3D) && !(m_info.flags & SND_FLAG_STREAMING) &&
        !IIsAudible(nullptr))
        return false;

    // The count includes this sound, which ISetup has queued. The head is destroyed only if its
    // class is strictly lower; on a tie the new sound gives way. That also covers the case where
    // the head is this sound itself.
    if (lists.queue.Count() > SND_QUEUE_MAX) {
        CSoundImp* top = lists.queue.Head();
        if (ISndClassOfKey(top->m_queuePri.m_priority) >= SndPriorityClass(m_info.flags))
            return false;
        top->Destroy();
    }

    // This sound is not yet counted, so a limit of 4 lets the fourth sound start and refuses the
    // fifth.
    if (m_category->GetNumPlaying() >= m_category->GetLimit())
        return false;

    // A streaming source's buffer must have arrived through StartStream before Play; without it
    // the test below refuses the sound.
    if (!(m_source->GetFlags() & SND_FLAG_STREAMING)) {
        ASSERT_MSG(!m_buffer, "!m_buffer");
        m_buffer = m_source->GetBuffer();
    }
    if (!m_buffer)
        return false;

    // The flag records that the category's count was raised, so that Destroy lowers it only for
    // sounds that got this far.
    m_info.flags |= SND_FLAG_COUNTED;
    m_category->AddPlaying();
    // Loops have no end to wait for, so only the others are polled by SndSoundCheckStep.
    if (!(m_info.flags & SND_FLAG_LOOPING))
        lists.check.LinkTail(this);

    m_info.effectiveVolume = SndCalcEffectiveMillibels(&m_info);
    IStartOnDevice();
    return true;
}

// To be called repeatedly until it returns true. The first call only creates the task and sets the
// streaming flag; later calls poll it. True means that loading is over, not that it worked: on
// failure the source is marked invalid and m_buffer stays null.
bool CSoundImp::StartStream() {
    if (!m_streamTask) {
        ASSERT_MSG(!(m_info.flags & SND_FLAG_STREAMING), "!(m_info.flags & SND_FLAG_STREAMING)");
        m_streamTask = m_source->CreateStreamTask(this);
        m_info.flags |= SND_FLAG_STREAMING;
        return false;
    }
    SndDeviceSound* buffer = nullptr;
    if (m_source->PollStreamTask(&m_streamTask, &buffer) == CSndSource::STREAM_BUSY)
        return false;
    if (!buffer) {
        m_source->MarkInvalid();
    } else if (!m_buffer) {
        m_buffer = buffer;
        m_source->StreamStarted();
        ++SndSoundLists::Get().streaming;
    }
    return true;
}

// Virtual and scripted sounds count as alive although they may have no buffer of their own
// playing.
bool CSoundImp::IsAlive() const {
    return m_virtual || m_context || (m_buffer && SndGetDevice()->IsPlaying(m_buffer));
}

void CSoundImp::DetachHandle() {
    if (m_handle)
        m_handle->m_sound = nullptr;
    m_handle = nullptr;
}

bool CSoundImp::SetPosition(const float position[3]) {
    if (!(m_info.flags & SND_FLAG_MOVABLE))
        return true;
    float d2 = 0;
    for (int i = 0; i < 3; ++i) {
        float d = position[i] - m_info.position[i];
        d2 += d * d;
    }
    // The preset's threshold is compared with the squared distance, so a threshold of 4 ignores
    // moves shorter than 2 units. An ignored move is not stored, so small steps add up against the
    // last accepted position until they pass.
    if (d2 < float(SndGetPreset()->moveThreshold))
        return true;
    for (int i = 0; i < 3; ++i)
        m_info.position[i] = position[i];
    SndMarkListenerDirty();
    if (m_buffer)
        SndGetDevice()->SetSoundPosition(m_buffer, m_info.position);
    return true;
}

void CSoundImp::SetVolume(float volume) {
    m_info.volume = SndVolumeToMillibels(volume);
    IUpdateVolume();
}

void CSoundImp::UpdateVolumeForType(uint32_t type) {
    if ((m_info.flags & SND_TYPE_MASK) == type)
        IUpdateVolume();
}

// The level comes from the source's filter, so a sound without SND_FLAG_FILTER reports 0.
float CSoundImp::GetLevel() const {
    return (m_info.flags & SND_FLAG_FILTER) ? m_source->GetLevel() : 0.0f;
}

// The one way a sound ends. The caller's pointer is dead afterwards, and a loop walking a list
// must have fetched its next element before calling this.
void CSoundImp::Destroy() {
    SndSoundLists& lists = SndSoundLists::Get();
    // First cuts the handle loose, so that closing it later cannot reach the freed record.
    DetachHandle();
    // Matches the increment in StartStream, which happens only when a buffer arrived; a stream
    // still loading was never counted. It must run while m_buffer is still set.
    if ((m_info.flags & SND_FLAG_STREAMING) && m_buffer) {
        m_source->StreamEnded();
        --lists.streaming;
    }
    m_source->RemoveSound(this);
    if (m_buffer)
        SndGetDevice()->ReleaseSound(m_buffer);
    m_buffer = nullptr;
    if (m_info.flags & SND_FLAG_COUNTED)
        m_category->RemovePlaying();
    HandleCloseIfValid(m_context);
    HandleCloseIfValid(m_streamTask);
    m_sourceLink.Unlink();
    m_reverbLink.Unlink();
    m_checkLink.Unlink();
    m_envelopeLink.Unlink();
    m_loopLink.Unlink();
    lists.queue.Unlink(this);
    lists.scripts.Unlink(this);
    this->~CSoundImp(); // the envelopes' keys go with the record
    lists.pool.Free(this);
}

void CSoundImp::IEnvelopeStep(uint32_t now) {
    // Waits until a full tick has passed and then advances by the real time: with a tick of 50 ms
    // and calls every 20 ms, the third call advances by 60. While there is no buffer the clock
    // stands still, so the first step after a virtual loop gets its buffer covers the whole gap.
    if ((m_info.flags & SND_ENVELOPE_FLAGS) && m_buffer &&
        now - m_lastEnvelopeMs >= SndGetPreset()->fadeTickMs) {
        uint32_t dt = now - m_lastEnvelopeMs;
        m_lastEnvelopeMs = now;
        const SndDevice* device = SndGetDevice();
        if (m_info.flags & SND_FLAG_VOLUME_ENV) {
            int32_t value = m_info.volumeEnvelope.AdvanceInt(dt);
            if (value != m_info.volumeOffset) {
                m_info.volumeOffset = value;
                IUpdateVolume();
            }
            if (m_info.volumeEnvelope.IsAtEnd())
                m_info.flags &= ~SND_FLAG_VOLUME_ENV;
        }
        if (m_info.flags & SND_FLAG_PITCH_ENV) {
            float value = m_info.pitchEnvelope.AdvanceFloat(dt);
            if (value != m_info.pitch) {
                m_info.pitch = value;
                // Pitch is a factor on the source's sample rate: 1.5 at 22050 Hz gives 33075 Hz.
                // Zero or negative results are passed as 0, since converting a negative float to
                // unsigned is undefined.
                float hz = value * float(m_source->GetFormat()->samplesPerSec);
                device->SetFrequency(m_buffer, hz > 0 ? uint32_t(hz) : 0);
            }
            if (m_info.pitchEnvelope.IsAtEnd())
                m_info.flags &= ~SND_FLAG_PITCH_ENV;
        }
        if (m_info.flags & SND_FLAG_PAN_ENV) {
            float value = m_info.panEnvelope.AdvanceFloat(dt);
            if (value != m_info.pan) {
                m_info.pan = value;
                device->SetPan(m_buffer, value);
            }
            if (m_info.panEnvelope.IsAtEnd())
                m_info.flags &= ~SND_FLAG_PAN_ENV;
        }
        // Finished envelopes have cleared their flags above, so a sound with nothing left to run
        // leaves the list here. The caller therefore fetches the next element beforehand.
        if (!(m_info.flags & (SND_ENVELOPE_FLAGS | SND_FLAG_FILTER)))
            m_envelopeLink.Unlink();
    }
    if ((m_info.flags & SND_FLAG_FILTER) && IsAlive()) {
        uint32_t ms = now - m_lastFilterMs;
        // Two updates within the same millisecond still pass at least 1 ms.
        m_source->FilterTick(ms ? ms : 1);
        m_lastFilterMs = now;
    }
}

// ---- From the facade ----

void SndSoundStop(CSoundImp* sound, uint32_t fadeMs) {
    // A buffer being faded holds its own reference in its task.
    if (HSndScriptContext context = sound->GetScriptContext())
        SndScriptStop(context, fadeMs);
    if (fadeMs && sound->GetBuffer())
        SndFadeTaskCreate(sound->GetBuffer(), fadeMs, sound->GetEffectiveMillibels());
    sound->Destroy();
}

void SndSoundSetVolume(CSoundImp* sound, float volume) {
    if (HSndScriptContext context = sound->GetScriptContext())
        SndScriptSetVolume(context, volume);
    sound->SetVolume(volume);
}

// A scripted sound passes the position to its context only; its own stored position does not
// change.
bool SndSoundSetPosition(CSoundImp* sound, const float position[3]) {
    if (HSndScriptContext context = sound->GetScriptContext()) {
        SndScriptSetPosition(context, position);
        return true;
    }
    return sound->SetPosition(position);
}

float SndSoundGetLevel(CSoundImp* sound) {
    if (HSndScriptContext context = sound->GetScriptContext())
        return SndScriptGetLevel(context);
    return sound->GetLevel();
}

// Cuts the link without stopping the sound. Closing the handle later no longer ends it, even if it
// loops.
void SndSoundDetach(CSoundImp* sound) {
    sound->DetachHandle();
}

// A loop or a script could run on with nobody left to stop it, so it ends with its handle. Other
// sounds play out and are removed by SndSoundCheckStep.
void SndSoundOnHandleClosed(CSoundImp* sound) {
    sound->DetachHandle();
    if (sound->GetScriptContext() || (sound->Info().flags & SND_FLAG_LOOPING))
        sound->Destroy();
}

void SndSoundSetScriptValue(CSoundImp* sound, uint32_t key, uint32_t value) {
    if (HSndScriptContext context = sound->GetScriptContext())
        SndScriptSetValue(context, key, value);
}

// ---- Every sound ----

namespace {

// Every sound that can hold a buffer: the queued ones and the 3-D loops (virtual
// loops are out of the queue).
template <class F> void ISndForEachSound(F fn) {
    SndSoundLists& lists = SndSoundLists::Get();
    for (uint32_t i = 0; i < lists.queue.Count(); ++i) {
        CSoundImp* sound = lists.queue[i];
        if (!sound->IsVirtual())
            fn(sound);
    }
    for (CSoundImp* sound = lists.loops.Head(); sound; sound = lists.loops.Next(sound))
        if (sound->IsVirtual())
            fn(sound);
}

} // namespace

void SndSoundUpdateAllVolumes() {
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type)
        SndSoundUpdateTypeVolumes(type);
    // A type past the table counts as type 0 in the effective volume.
    ISndForEachSound([](CSoundImp* sound) {
        if ((sound->Info().flags & SND_TYPE_MASK) >= SND_NUM_TYPES)
            sound->UpdateVolumeForType(sound->Info().flags & SND_TYPE_MASK);
    });
}

void SndSoundUpdateTypeVolumes(uint32_t type) {
    ISndForEachSound([type](CSoundImp* sound) { sound->UpdateVolumeForType(type); });
}

// Only starts the fades; the sounds stay in their lists and keep their buffers.
void SndSoundFadeAll(uint32_t fadeMs) {
    SndSoundLists& lists = SndSoundLists::Get();
    for (uint32_t i = 0; i < lists.queue.Count(); ++i) {
        CSoundImp* sound = lists.queue[i];
        if (!sound->IsVirtual() && sound->GetBuffer())
            SndFadeTaskCreate(sound->GetBuffer(), fadeMs, sound->GetEffectiveMillibels());
    }
}

// Each loop ends because Destroy unlinks the head. The last one is needed for virtual 3-D loops,
// which are not in the queue.
void SndSoundDestroyAll() {
    SndSoundLists& lists = SndSoundLists::Get();
    while (CSoundImp* sound = lists.scripts.Head())
        sound->Destroy();
    while (CSoundImp* sound = lists.queue.Head())
        sound->Destroy();
    while (CSoundImp* sound = lists.loops.Head())
        sound->Destroy();
}

void SndSoundResetScripts() {
    SndSoundLists& lists = SndSoundLists::Get();
    for (uint32_t i = 0; i < lists.scripts.Count(); ++i)
        SndScriptReset(lists.scripts[i]->GetScriptContext());
}

// ---- Scripted sounds ----

void CSoundImp::StartScript(HandleRec* code) {
    SndSoundLists& lists = SndSoundLists::Get();
    ASSERT_MSG(!m_context, "!m_context");
    m_context = SndScriptContextCreate(code, m_info.position, m_info.range, m_info.flags);
    // The first run comes with the next update.
    m_scriptPri.m_priority = SndGetTime();
    lists.scripts.Add(this);
}

void SndScriptQueueStep() {
    SndSoundLists& lists = SndSoundLists::Get();
    uint32_t now = SndGetTime();
    while (CSoundImp* sound = lists.scripts.Head()) {
        // The signed difference keeps the order right when the clock wraps: due at 0x10 with now
        // at 0xFFFFFFF0 gives 32, so the script still waits.
        if (int32_t(sound->m_scriptPri.m_priority - now) > 0)
            break;
        uint32_t wait = SndScriptRun(sound->m_context);
        // The request is read before the wait is tested, because Destroy closes the context.
        if (SndScriptTakeReverbRequest(sound->m_context))
            SndReverbAddSource(sound, uint32_t(SndScriptGetReverbIndex(sound->m_context)));
        if (!wait) {
            sound->Destroy();
            continue;
        }
        // The due time orders this queue, so the sound is taken out before it changes. As now is
        // read once and wait is not zero, a script put back here is not due again within this
        // step.
        lists.scripts.Unlink(sound);
        sound->m_scriptPri.m_priority = now + wait;
        lists.scripts.Add(sound);
    }
}

uint32_t SndScriptGetWaitingCount() {
    return SndSoundLists::Get().scripts.Count();
}

bool SndSoundIsCheckListEmpty() {
    return SndSoundLists::Get().check.IsEmpty();
}

// ---- Steps of the update ----

void SndSoundCheckStep() {
    SndSoundLists& lists = SndSoundLists::Get();
    uint32_t now = SndGetTime();
    // Destroys finished sounds from the head until it meets a live one, which goes to the tail and
    // ends the step. With A and C alive and B finished, the first call moves A behind C; the
    // second destroys B and moves C. Each call thus looks at no more than one live sound.
    while (CSoundImp* sound = lists.check.Head()) {
        // A timed sound lives by the clock alone, whatever its buffer does: started at 1000 with a
        // duration of 500, it is alive at 1499 and destroyed at 1500.
        bool alive = (sound->m_info.flags & SND_FLAG_TIMED)
                         ? int32_t(now - sound->m_startMs) < sound->m_info.duration
                         : sound->IsAlive();
        if (alive) {
            lists.check.LinkTail(sound);
            return;
        }
        sound->Destroy();
    }
}

void SndSoundEnvelopeStep() {
    SndSoundLists& lists = SndSoundLists::Get();
    uint32_t now = SndGetTime();
    CSoundImp* next;
    for (CSoundImp* sound = lists.envelopes.Head(); sound; sound = next) {
        // Fetched first because IEnvelopeStep may unlink the sound.
        next = lists.envelopes.Next(sound);
        sound->IEnvelopeStep(now);
    }
}

// Chooses which 3-D loops are heard: those in range, nearest first, up to each category's limit.
// The rest become virtual, and chosen ones without a buffer get one and start.
void SndSoundReprioritise() {
    SndSoundLists& lists = SndSoundLists::Get();
    TArray<CSoundImp*> audible;
    for (CSoundImp* sound = lists.loops.Head(); sound; sound = lists.loops.Next(sound)) {
        if (sound->IIsAudible(&sound->m_distSq))
            audible.Add(sound);
        else
            sound->IMakeVirtual();
    }
    // Sorting by category and then by distance puts each category's loops side by side with the
    // nearest first, so one counter that restarts at each new key is enough. With a limit of 2 and
    // squared distances 4, 9 and 25, the third becomes virtual.
    std::sort(audible.Ptr(), audible.Ptr() + audible.Count(),
              [](const CSoundImp* a, const CSoundImp* b) {
                  if (a->m_info.categoryKey != b->m_info.categoryKey)
                      return a->m_info.categoryKey < b->m_info.categoryKey;
                  return a->m_distSq < b->m_distSq;
              });
    int32_t counted = 0;
    for (uint32_t i = 0; i < audible.Count(); ++i) {
        CSoundImp* sound = audible[i];
        if (i && sound->m_info.categoryKey != audible[i - 1]->m_info.categoryKey)
            counted = 0;
        if (counted >= sound->m_category->GetLimit()) {
            sound->IMakeVirtual();
            continue;
        }
        // Counted before the buffer is fetched, so a loop whose source has none still uses up a
        // place; it tries again at the next call.
        ++counted;
        if (sound->m_context)
            continue;
        if (sound->m_virtual) {
            sound->m_virtual = false;
            lists.queue.Add(sound);
        }
        if (sound->m_buffer)
            continue;
        sound->m_buffer = sound->m_source->GetBuffer();
        if (!sound->m_buffer)
            continue;
        sound->m_info.effectiveVolume = SndCalcEffectiveMillibels(&sound->m_info);
        sound->IStartOnDevice();
    }
}

void SndSoundOcclusionStep() {
    SndSoundLists& lists = SndSoundLists::Get();
    for (uint32_t i = 0; i < lists.queue.Count(); ++i) {
        CSoundImp* sound = lists.queue[i];
        if (sound->m_buffer && (sound->m_info.flags & SND_FLAG_3D))
            sound->IUpdateReverb();
    }
}

// ---- Statistics ----

uint32_t SndSoundGetQueuedCount() {
    SndSoundLists& lists = SndSoundLists::Get();
    uint32_t count = 0;
    for (uint32_t i = 0; i < lists.queue.Count(); ++i)
        if (!(lists.queue[i]->Info().flags & SND_FLAG_STREAMING))
            ++count;
    return count;
}

uint32_t SndSoundGetStreamingCount() {
    return SndSoundLists::Get().streaming;
}

uint32_t SndSoundGetQueueCount() {
    return SndSoundLists::Get().queue.Count();
}

namespace {

uint32_t ISndListCount(const TList<CSoundImp>& list) {
    uint32_t count = 0;
    for (CSoundImp* sound = list.Head(); sound; sound = list.Next(sound))
        ++count;
    return count;
}

} // namespace

// Includes the virtual loops. The list is walked to count it, so the cost grows with its length.
uint32_t SndSoundGetLoopCount() {
    return ISndListCount(SndSoundLists::Get().loops);
}

uint32_t SndSoundGetCheckCount() {
    return ISndListCount(SndSoundLists::Get().check);
}
