// The sound file cache: entries in a hash table by file name and flag set, the list of
// entries whose sounds wait for data and the list of entries without sounds.
#include "Engine/Sound/SndCache.h"

#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/SndFilter.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndThread.h"

#include <new>

namespace {

// Each request finds its entry by name and key flags, or makes one and opens its file, then
// attaches a sound and runs LoadStep. LoadStep takes the entry from file to locked data, then to
// script code, a stream or a decoded buffer. It returns when the next piece is not ready, and the
// pending list brings the entry back. IStartSounds then starts the sounds that have nothing to
// play yet. The cache's byte total is the sum of the entries' own counts, so both change together.
// Trimming takes entries from the head of the lru list, where those without sounds wait.
constexpr uint32_t SND_CACHE_MIB = 1024 * 1024;
constexpr uint32_t SND_CACHE_NAME_CHARS = 260;
// Entries of one name differ by these flags.
constexpr uint32_t SND_CACHE_KEY_FLAGS = SND_FLAG_PAN | SND_FLAG_PITCH | SND_FLAG_3D;
// Chunk files of this type hold sound-script code.
constexpr uint32_t SND_CACHE_SCRIPT_TYPE = 8;

// What an entry is found by: its name (A-Z case folded) and its key flags.
class CSndCacheKey {
public:
    CSndCacheKey() = default;
    // Keeps the pointer, not the text, so the name must outlive the key.
    CSndCacheKey(const char16_t* name, uint32_t flags)
        : m_name(name), m_keyFlags(flags & SND_CACHE_KEY_FLAGS) {}
    // The flags stay out of the hash: entries of one name with different key flags hash alike, and
    // operator== tells them apart.
    uint32_t GetHash() const { return StrHashI(m_name); }
    bool operator==(const CSndCacheKey& other) const {
        return m_keyFlags == other.m_keyFlags && !StrCmpI(m_name, other.m_name, uint32_t(-1));
    }

    const char16_t* m_name = u"";
    uint32_t m_keyFlags = 0;
};

// Lives in a block of the cache's pool, made by Create and ended by Destroy. It must not move in
// memory, because m_name points into the object itself and the lists link through its members.
class CSndCacheImp final : public CSndSource, public CSndCacheKey {
public:
    static CSndCacheImp* Create(const char16_t* name, uint32_t flags);

    void Destroy() override;
    void AddSound(CSoundImp* sound) override;
    void RemoveSound(CSoundImp* sound) override;
    void StreamEnded() override;
    const SndWaveFormat* GetFormat() override { return &m_format; }
    const char16_t* GetFileName() override { return m_name; }
    uint32_t GetFlags() override { return m_flags; }
    SndDeviceSound* GetBuffer() override;
    HDecodeTask CreateStreamTask(CSoundImp* sound) override;
    StreamState PollStreamTask(HDecodeTask* task, SndDeviceSound** buffer) override;
    void MarkInvalid() override { m_valid = false; }
    void StreamStarted() override;
    void FilterTick(uint32_t elapsedMs) override;
    float GetLevel() override { return m_level; }
    bool HasScript() override { return m_script != nullptr; }

    void LoadStep();
    bool HasSounds() const { return !m_sounds.IsEmpty(); }
    void CloseFile();

    THashLink<CSndCacheImp> m_hashLink;
    TList<CSoundImp> m_sounds{LinkOffset<CSoundImp>(&CSoundImp::m_sourceLink)};
    // Independent of m_lruLink: an entry that lost its last sound while still loading is on both
    // lists.
    TLink<CSndCacheImp> m_pendingLink;
    TLink<CSndCacheImp> m_lruLink;
    HFile m_file = nullptr;
    bool m_valid = true;
    SndWaveFormat m_format = {};
    // The flags of the request that made the entry, plus SND_FLAG_STREAMING once the data calls
    // for it. Later requests with the same key share them, even if their other flags differ.
    uint32_t m_flags = 0;
    SndDeviceSound* m_buffer = nullptr;
    uint32_t m_cacheBytes = 0;
    HSndScriptCode m_script = nullptr;
    const void* m_data = nullptr;
    uint32_t m_dataBytes = 0;
    // Size of the last decoded buffer or of the last stream PollStreamTask delivered;
    // StreamStarted and StreamEnded count by it.
    uint32_t m_bufferSize = 0;
    HDecodeTask m_decodeTask = nullptr;
    SndFilter* m_filter = nullptr;      // the one the decode thread feeds
    SndFilter* m_levelFilter = nullptr; // the one whose level is read
    float m_level = 0;
    char16_t m_nameText[SND_CACHE_NAME_CHARS] = {};

private:
    CSndCacheImp() = default;
    ~CSndCacheImp() = default;
    bool IDecideData();
    void IStartSounds();
};

struct SndCacheState {
    THash<CSndCacheImp, CSndCacheKey> entries{LinkOffset<CSndCacheImp>(&CSndCacheImp::m_hashLink)};
    TList<CSndCacheImp> pending{LinkOffset<CSndCacheImp>(&CSndCacheImp::m_pendingLink)};
    TList<CSndCacheImp> lru{LinkOffset<CSndCacheImp>(&CSndCacheImp::m_lruLink)};
    uint32_t cacheBytes = 0;
    uint32_t budget = 16 * SND_CACHE_MIB;
    CBlockPool pool;
};

SndCacheState& ICache() {
    // Made at the first call and never deleted, so no destructor runs on the lists or the pool at
    // program exit.
    static SndCacheState& state = *new SndCacheState;
    return state;
}

#if defined(_WIN32)
HFile IFileOpen(const char16_t* path, uint32_t* error) {
    return FileOpen(path, FILE_OPEN_READ, error);
}
const SndFileOps s_sndDefaultFileOps = {IFileOpen, FileIsReady, FileLockData, FileUnlockData};
#else
HFile IFileOpen(const char16_t*, uint32_t* error) {
    *error = FILE_ERROR_NOT_FOUND;
    return nullptr;
}
bool IFileIsReady(HFile) {
    return false;
}
const void* IFileLock(HFile, uint32_t* bytes) {
    *bytes = 0;
    return nullptr;
}
void IFileUnlock(HFile, const void*) {}
const SndFileOps s_sndDefaultFileOps = {IFileOpen, IFileIsReady, IFileLock, IFileUnlock};
#endif
const SndFileOps* s_sndFileOps = &s_sndDefaultFileOps;

// Lowers the entry's count and the cache total alike. The amount comes by value, so passing the
// entry's own count clears that count.
void ITakeBytes(uint32_t* bytes, uint32_t amount) {
    ASSERT_MSG(ICache().cacheBytes >= amount, "s_cacheBytes >= m_cacheBytes");
    ICache().cacheBytes -= amount;
    *bytes -= amount;
}

} // namespace

const SndFileOps* SndGetFileOps() {
    return s_sndFileOps;
}

// CloseFile unlocks through the table current at that moment, so a change of table must wait until
// no entry holds a file.
void SndTestSetFileOps(const SndFileOps* ops) {
    s_sndFileOps = ops ? ops : &s_sndDefaultFileOps;
}

// ---- Entries ----

CSndCacheImp* CSndCacheImp::Create(const char16_t* name, uint32_t flags) {
    void* block = ICache().pool.Alloc(sizeof(CSndCacheImp));
    auto* entry = new (block) CSndCacheImp;
    StrCopy(entry->m_nameText, name, SND_CACHE_NAME_CHARS);
    // The key must refer to the entry's own copy: the name passed in is a local array of
    // SndCacheRequest.
    entry->m_name = entry->m_nameText;
    entry->m_keyFlags = flags & SND_CACHE_KEY_FLAGS;
    entry->m_flags = flags;
    return entry;
}

void CSndCacheImp::CloseFile() {
    // Unlocking needs the open handle, so it comes before the close. The cleared fields let
    // Destroy call this again after loading has already closed the file.
    if (m_data) {
        ASSERT_MSG(m_file, "m_file");
        SndGetFileOps()->unlock(m_file, m_data);
    }
    m_data = nullptr;
    m_dataBytes = 0;
    HandleCloseIfValid(m_file);
    m_file = nullptr;
}

void CSndCacheImp::Destroy() {
    SndCacheState& cache = ICache();
    ASSERT_MSG(!m_sounds.Head(), "!m_sounds.Head()");
    if (m_buffer)
        SndGetDevice()->ReleaseSound(m_buffer);
    m_buffer = nullptr;
    ITakeBytes(&m_cacheBytes, m_cacheBytes);
    CloseFile();
    HandleCloseIfValid(m_script);
    m_script = nullptr;
    HandleCloseIfValid(m_decodeTask);
    m_decodeTask = nullptr;
    if (m_filter)
        m_filter->Release();
    if (m_levelFilter)
        m_levelFilter->Release();
    m_filter = m_levelFilter = nullptr;
    // The links sit inside the object, so it leaves the table and both lists before its destructor
    // runs and the block is freed.
    cache.entries.Remove(this);
    cache.pending.Unlink(this);
    cache.lru.Unlink(this);
    this->~CSndCacheImp();
    cache.pool.Free(this);
}

void CSndCacheImp::AddSound(CSoundImp* sound) {
    m_sounds.LinkTail(sound);
    ICache().lru.Unlink(this);
}

void CSndCacheImp::RemoveSound(CSoundImp* sound) {
    m_sounds.Unlink(sound);
    // Joining at the tail keeps the list in the order in which entries fell idle, so SndCacheTrim
    // finds the longest idle one at the head.
    if (m_sounds.IsEmpty())
        ICache().lru.LinkTail(this);
}

void CSndCacheImp::StreamStarted() {
    m_cacheBytes += m_bufferSize;
    ICache().cacheBytes += m_bufferSize;
}

void CSndCacheImp::StreamEnded() {
    ASSERT_MSG(ICache().cacheBytes >= m_bufferSize, "s_cacheBytes >= m_bufferSize");
    ASSERT_MSG(m_cacheBytes >= m_bufferSize, "m_cacheBytes >= m_bufferSize");
    ITakeBytes(&m_cacheBytes, m_bufferSize);
}

// Hands out a duplicate, so the entry keeps m_buffer for later sounds. Null means an invalid
// entry, no decoded buffer or a failed duplication.
SndDeviceSound* CSndCacheImp::GetBuffer() {
    if (!m_valid || !m_buffer)
        return nullptr;
    ASSERT_MSG(!(m_flags & SND_FLAG_STREAMING), "!(m_flags & SND_FLAG_STREAMING)");
    const SndDevice* device = SndGetDevice();
    if (SndDeviceSound* duplicate = device->DuplicateSound(m_buffer))
        return duplicate;
    // The device has no room for another voice of it: the cached data goes too.
    device->ReleaseSound(m_buffer);
    m_buffer = nullptr;
    ITakeBytes(&m_cacheBytes, m_cacheBytes);
    return nullptr;
}

HDecodeTask CSndCacheImp::CreateStreamTask(CSoundImp* sound) {
    if (!m_valid || !m_file || !m_data)
        return nullptr;
    uint32_t flags = sound->Info().flags | SND_FLAG_STREAMING;
    return SndDecodeTaskCreate(m_file, m_data, m_dataBytes, flags, m_filter);
}

// STREAM_ENDED covers success and failure alike; a non-null *buffer marks success. Format and size
// are stored just in that case, so a failed stream leaves the earlier values.
CSndSource::StreamState CSndCacheImp::PollStreamTask(HDecodeTask* task, SndDeviceSound** buffer) {
    *buffer = nullptr;
    if (!*task)
        return STREAM_ENDED;
    uint32_t bytes = 0;
    SndWaveFormat format;
    if (!SndDecodeTaskPoll(task, buffer, &bytes, &format))
        return STREAM_BUSY;
    if (*buffer) {
        m_format = format;
        m_bufferSize = bytes;
    }
    return STREAM_ENDED;
}

void CSndCacheImp::FilterTick(uint32_t elapsedMs) {
    // The steps are set first, so that the read below moves on by this tick's elapsedMs.
    if (m_filter)
        SndFilterSetSteps(m_filter, elapsedMs);
    if (m_levelFilter)
        m_level = m_levelFilter->GetValue();
}

// The data has arrived and is locked: script code, a stream, a decode, or skipped.
// False when the step ends here.
bool CSndCacheImp::IDecideData() {
    SndCacheState& cache = ICache();
    // Tested first, so script files bypass the volume and decode task checks below.
    if (RiffGetType(m_dataBytes, m_data) == SND_CACHE_SCRIPT_TYPE) {
        HRiff riff = RiffOpen(RIFF_OPEN_IN_PLACE, m_dataBytes, m_data);
        m_script = SndScriptLoad(m_nameText, riff);
        HandleClose(riff);
        // A script file the loader refused plays nothing.
        if (!m_script)
            m_valid = false;
        // Counted before CloseFile, which sets m_dataBytes to 0. A refused script is counted too.
        m_cacheBytes += m_dataBytes;
        cache.cacheBytes += m_dataBytes;
        CloseFile();
        return true;
    }

    uint32_t type = m_flags & SND_TYPE_MASK;
    bool skippable = !(m_flags & SND_FLAG_LOOPING) && type <= 2;
    // One-shots of types 0 to 2 are skipped when nearly silent or when the decode tasks are at the
    // preset's limit. At volume 0.005 a type 1 one-shot is skipped, while a looping one goes on.
    // The entry stays pending without a file: the next LoadStep marks it invalid, and the one
    // after reaches IStartSounds.
    if (skippable &&
        (SndGetVolume(type) < 0.01f || SndDecodeGetTaskCount() >= SndGetPreset()->maxDecodeTasks)) {
        CloseFile();
        return false;
    }

    // Made before the choice below, because the whole decode and the stream tasks both take
    // m_filter.
    if (m_flags & SND_FLAG_FILTER) {
        m_filter = SndFilterCreate(0);
        m_filter->AddRef();
        m_levelFilter = m_filter;
    }
    if (SndDecodeShouldStream(m_data, m_dataBytes, m_flags)) {
        // The file stays open and its data locked, since CreateStreamTask needs both for each
        // sound. Destroy closes them.
        m_flags |= SND_FLAG_STREAMING;
        // The format comes with the first stream.
        return true;
    }
    m_decodeTask = SndDecodeTaskCreate(m_file, m_data, m_dataBytes, m_flags, m_filter);
    return true;
}

void CSndCacheImp::LoadStep() {
    SndCacheState& cache = ICache();
    // A buffer, a script, the streaming flag or an invalid entry means that loading is settled,
    // and the call goes straight to IStartSounds.
    if (!m_buffer && !m_script && !(m_flags & SND_FLAG_STREAMING) && m_valid) {
        if (!m_decodeTask) {
            if (!m_file) {
                m_valid = false;
                return;
            }
            if (!m_data) {
                // Still being read: a new entry keeps its place on the pending list, and
                // SndCacheStepPending asks again.
                if (!SndGetFileOps()->isReady(m_file))
                    return;
                m_data = SndGetFileOps()->lock(m_file, &m_dataBytes);
                if (!m_data)
                    m_dataBytes = 0;
            }
            if (!m_data) {
                // Nothing could be read: no sound of this file will play.
                CloseFile();
                m_valid = false;
            } else if (!IDecideData()) {
                return;
            }
        }
        // A task created just above is polled in the same call. While it is busy, later calls come
        // straight here.
        if (m_decodeTask) {
            SndDeviceSound* buffer = nullptr;
            if (!SndDecodeTaskPoll(&m_decodeTask, &buffer, &m_bufferSize, &m_format))
                return;
            m_buffer = buffer;
            // A finished task without a buffer makes the entry invalid for good, as nothing sets
            // m_valid back.
            m_valid = m_buffer != nullptr;
            if (m_buffer) {
                m_cacheBytes += m_bufferSize;
                cache.cacheBytes += m_bufferSize;
            }
            // The task was given the locked data, so the file is closed once the task has
            // finished.
            CloseFile();
        }
    }
    IStartSounds();
    // A read without steps only refreshes the level; the sounds' filter ticks move it.
    if (m_levelFilter)
        m_level = m_levelFilter->GetValue();
}

void CSndCacheImp::IStartSounds() {
    SndCacheState& cache = ICache();
    bool waiting = false;
    CSoundImp* next;
    for (CSoundImp* sound = m_sounds.Head(); sound; sound = next) {
        // Read ahead, since Destroy below may take the sound off the list.
        next = m_sounds.Next(sound);
        // Passing over sounds that already have a buffer or script context lets this run again
        // without restarting them.
        if (sound->GetBuffer() || sound->GetScriptContext() || sound->IsVirtual())
            continue;
        if (m_flags & SND_FLAG_STREAMING) {
            // One sound's stream not being ready keeps the entry pending but does not hold up the
            // other sounds.
            if (!sound->StartStream()) {
                waiting = true;
                continue;
            }
        } else if (m_script) {
            sound->StartScript(m_script);
            continue;
        }
        if (!sound->Play())
            sound->Destroy();
    }
    // A streaming entry that has left the list comes back when a later sound has to wait. IsLinked
    // keeps it from being linked twice.
    if (!waiting)
        cache.pending.Unlink(this);
    else if (!m_pendingLink.IsLinked())
        cache.pending.LinkTail(this);
}

// ---- The cache ----

uint32_t SndCacheBudgetForMemory(uint32_t memoryMb) {
    // 271 gives 16 MiB, 272 gives 32 MiB and 400 gives 64 MiB.
    if (memoryMb < 272)
        return 16 * SND_CACHE_MIB;
    if (memoryMb < 400)
        return 32 * SND_CACHE_MIB;
    return 64 * SND_CACHE_MIB;
}

void SndCacheSetBudget() {
    MemStatus status = {};
    MemGetStatus(&status);
    ICache().budget = SndCacheBudgetForMemory(status.totalPhys);
}

uint32_t SndCacheGetBudget() {
    return ICache().budget;
}

void SndCacheTestSetBudget(uint32_t bytes) {
    ICache().budget = bytes;
}

void SndCacheRequest(const char16_t* name, CSoundHandle* handle, uint32_t flags,
                     const SndInfo* info) {
    SndCacheState& cache = ICache();
    char16_t copy[SND_CACHE_NAME_CHARS];
    StrCopy(copy, name, SND_CACHE_NAME_CHARS);
    CSndCacheKey key(copy, flags);
    if (CSndCacheImp* entry = cache.entries.Find(key)) {
        // A unique request is dropped while the entry has a sound, and the handle is left
        // untouched.
        if ((flags & SND_FLAG_UNIQUE) && entry->HasSounds())
            return;
        // The sound is made before LoadStep, so that an entry already loaded can start it in this
        // very call.
        CSoundImp::Create(entry, handle, info, flags);
        entry->LoadStep();
        return;
    }

    CSndCacheImp* entry = CSndCacheImp::Create(copy, flags);
    cache.entries.Add(entry);
    uint32_t error = 0;
    entry->m_file = SndGetFileOps()->open(entry->m_nameText, &error);
    // The failed entry stays in the table as invalid, so further requests find it and neither open
    // nor log again until it is destroyed.
    if (!entry->m_file) {
        char16_t* shown = FileMakeDisplayName(entry->m_nameText);
        LogMsg(LOG_ERROR, u"Sound '%s' not found", shown);
        MemFree(shown);
        entry->m_valid = false;
    }
    // Queued before the first step, because LoadStep may return early and relies on this list for
    // the next try.
    cache.pending.LinkTail(entry);
    CSoundImp::Create(entry, handle, info, flags);
    entry->LoadStep();
}

void SndCacheStepPending() {
    SndCacheState& cache = ICache();
    CSndCacheImp* next;
    for (CSndCacheImp* entry = cache.pending.Head(); entry; entry = next) {
        next = cache.pending.Next(entry);
        entry->LoadStep();
    }
}

void SndCacheTrim() {
    SndCacheState& cache = ICache();
    // Reaching the budget exactly is enough: at 16 MiB, 16,777,216 bytes drop an entry and
    // 16,777,215 do not. Entries with sounds are not on the lru list, so the total can stay above
    // the budget.
    while (cache.cacheBytes >= cache.budget) {
        CSndCacheImp* oldest = cache.lru.Head();
        if (!oldest)
            break;
        oldest->Destroy();
    }
}

// Every sound of every entry is a sound of the instances' lists.
void SndCacheUpdateVolumes(uint32_t type) {
    SndSoundUpdateTypeVolumes(type);
}

void SndCacheClear() {
    SndCacheState& cache = ICache();
    // Destroy takes the head out of the table, which ends the loop. The sounds must be gone
    // beforehand, as Destroy asserts.
    while (CSndCacheImp* entry = cache.entries.Head())
        entry->Destroy();
    cache.pool.Clear();
    ASSERT_MSG(!cache.pending.Head(), "!s_pending.Head()");
    ASSERT_MSG(!cache.lru.Head(), "!s_lru.Head()");
}

void SndCacheDropSounds() {
    SndCacheState& cache = ICache();
    CSndCacheImp* next;
    for (CSndCacheImp* entry = cache.entries.Head(); entry; entry = next) {
        // Read before Destroy frees the entry and its link.
        next = cache.entries.Next(entry);
        if (!entry->m_script)
            entry->Destroy();
    }
}

uint32_t SndCacheGetBytes() {
    return ICache().cacheBytes;
}

uint32_t SndCacheGetEntryCount() {
    uint32_t count = 0;
    for (CSndCacheImp* e = ICache().entries.Head(); e; e = ICache().entries.Next(e))
        ++count;
    return count;
}

uint32_t SndCacheGetPendingCount() {
    uint32_t count = 0;
    for (CSndCacheImp* e = ICache().pending.Head(); e; e = ICache().pending.Next(e))
        ++count;
    return count;
}

uint32_t SndCacheGetLruCount() {
    uint32_t count = 0;
    for (CSndCacheImp* e = ICache().lru.Head(); e; e = ICache().lru.Next(e))
        ++count;
    return count;
}

SndCacheEntryInfo SndCacheTestGetEntry(const char16_t* name, uint32_t flags) {
    SndCacheEntryInfo info = {};
    // The key masks the flags, so the full flags of a request find the same entry.
    CSndCacheImp* entry = ICache().entries.Find(CSndCacheKey(name, flags));
    if (!entry)
        return info;
    info.exists = true;
    info.valid = entry->m_valid;
    info.buffer = entry->m_buffer != nullptr;
    info.streaming = (entry->m_flags & SND_FLAG_STREAMING) != 0;
    for (CSoundImp* s = entry->m_sounds.Head(); s; s = entry->m_sounds.Next(s))
        ++info.sounds;
    info.cacheBytes = entry->m_cacheBytes;
    return info;
}
