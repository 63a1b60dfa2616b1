/*
 * Gathers the pieces of a manifest, turns them into one download request and acts on its
 * completion, and keeps the cache of manifest versions. A phase message selects and empties one of
 * two byte buffers, byte messages append to it, and a start message decodes both buffers, requests
 * the files and registers IMsManDone. That procedure marks the cache and, for type 3, asks for the
 * next queued mission. The state hangs off context->man, which is built on first use and lives
 * until IMsCliManFree. Cache users go through IMsCacheLoad, which reads the file on the first call
 * after start or reset.
 */
#include "Kv/Mission/Cli/MsCliMan.h"

#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliContext.h"

#include "Kv/Const/ConstSkill.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Download/Download.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/IdCache.h"
#include "Base/Services/Riff.h"
#include "Engine/Frame/Frame.h"

#if defined(_WIN32)
#include "Base/Rtl/File.h"
#endif

#include <cstring>
#include <new>

namespace {

constexpr uint32_t MS_CACHE_LOADED = 4;
constexpr uint32_t MS_CACHE_DIRTY = 2;
constexpr uint32_t MS_CACHE_RIFF_TYPE = 4;
constexpr uint32_t MS_MISSION_VERSION_PAIRS = 16;

#pragma pack(push, 1)
// Byte image of chunk 0. Packing keeps it at 12 bytes; with natural alignment the 64-bit stamp
// would pad it to 16, and IMsCacheRead compares the stored size with sizeof.
struct MsCacheHead {
    uint64_t maskTime;
    uint32_t missions;
};
#pragma pack(pop)
static_assert(sizeof(MsCacheHead) == 12);
static_assert(MISSIONS <= MISSION_MASK_BYTES * 8);
// 3508 bytes are 877 missions of 4 bytes each. The mask of 112 bytes has 896 bits, so 19 bits at
// its end stay unused. Changing MISSIONS changes the file layout, and IMsCacheRead then refuses
// older files by their count and sizes.
static_assert(sizeof(uint32_t[MISSIONS]) == 3508);

// A manifest type's download flags, priority and completion list (-1: no completion).
struct MsManifestType {
    uint32_t flags;
    uint32_t priority;
    int32_t completion;
};
// Indexed by the type of the start message, so the order of the rows matters. A higher priority
// displaces a lower one: type 0 (3) cancels a running type 3 (1), while a type 3 that arrives
// during a type 0 is dropped.
const MsManifestType s_msManifestTypes[MANIFEST_TYPES] = {
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_TRACKED, 3, 1},
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_HIGH_PRIORITY, 2, 1},
    {DOWNLOAD_FLAG_CANCELABLE, 3, -1},
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_LOW_PRIORITY, 1, 0},
};

struct MsManBytesMsg {
    uint32_t id;
    uint32_t count;
    uint8_t bytes[1024];
};
struct MsManStartMsg {
    uint32_t id;
    uint32_t type, mission, version;
};
struct MsManPhaseMsg {
    uint32_t id;
    uint32_t phase;
};
struct MsMissionVersionsMsg {
    uint32_t id;
    uint32_t count;
    struct {
        uint32_t mission, version;
    } pairs[MS_MISSION_VERSION_PAIRS];
};

const MissionCliCompositeCalls* s_msComposite = nullptr;

} // namespace

struct MissionCliManState {
    // The index is the manifest phase: parts[0] collects the encoded composite ids, parts[1] the
    // encoded file ids.
    TArray<uint8_t> parts[2];
    uint32_t version = 0; // of the running download
    TArray<uint32_t> queue{16};
    // Index of the next mission to ask for; entries before it have been asked for already. Both
    // the queue and this index go back to empty and 0 together.
    uint32_t queueHead = 0;
    TArray<uint32_t> skillFiles{64};
    CIdCache skillSet;
    // The mission cache.
    uint32_t versions[MISSIONS] = {};
    // One bit per mission, set once the cached version is known to match the server's. A version
    // whose bit is clear is still kept for comparison.
    uint8_t mask[MISSION_MASK_BYTES] = {};
    uint64_t maskTime = 0;
    // Starts dirty but not loaded, a state in which IMsCacheSave writes nothing.
    uint32_t cacheFlags = MS_CACHE_DIRTY;
    // The languages the UI chose last (test views).
    uint32_t textLanguage = ~0u;
    uint32_t audioLanguage = ~0u;
};

namespace {

// Placement new on MemAlloc memory, so the state has to be ended by an explicit destructor call
// and MemFree, as IMsCliManFree does, and not by delete.
MissionCliManState& IMsMan() {
    MissionCliContext* context = IMsCliGet();
    if (!context->man)
        context->man = new (MemAlloc(sizeof(MissionCliManState))) MissionCliManState();
    return *context->man;
}

// ----- The mission cache

#if defined(_WIN32)
bool IMsCacheRead(MissionCliManState& man) {
    uint32_t error = 0;
    HFile file = FileOpenArchiveId(nullptr, MISSION_CACHE_FILE_ID, 0, FILE_OPEN_READ, &error);
    if (!file)
        return false;
    uint32_t bytes = 0;
    const void* data = FileLockData(file, &bytes);
    bool ok = false;
    if (data && RiffGetType(bytes, data) == MS_CACHE_RIFF_TYPE) {
        HRiff riff = RiffOpen(0, bytes, data);
        uint32_t headBytes = 0, maskBytes = 0, versionBytes = 0;
        const void* head = RiffChunkRead(riff, 0, &headBytes);
        const void* mask = RiffChunkRead(riff, 1, &maskBytes);
        const void* versions = RiffChunkRead(riff, 2, &versionBytes);
        // Stays zero when chunk 0 is absent or has another size; the mission count test below then
        // fails, so one test covers both cases.
        MsCacheHead h = {};
        if (head && headBytes == sizeof(h))
            std::memcpy(&h, head, sizeof(h));
        ok = h.missions == MISSIONS && maskBytes == sizeof(man.mask) &&
             versionBytes == sizeof(man.versions);
        // man is written only after all three chunks have passed, so a refused file leaves no
        // half-filled cache behind.
        if (ok) {
            man.maskTime = h.maskTime;
            std::memcpy(man.mask, mask, sizeof(man.mask));
            std::memcpy(man.versions, versions, sizeof(man.versions));
        }
        // Chunks that were opened are ended whether or not the contents were accepted, and before
        // the riff is closed.
        const void* chunks[] = {head, mask, versions};
        for (uint32_t id = 0; id < 3; ++id)
            if (chunks[id])
                RiffChunkReadEnd(riff, id);
        HandleClose(riff);
    }
    FileUnlockData(file, data);
    HandleClose(file);
    return ok;
}

void IMsCacheWrite(const MissionCliManState& man) {
    HRiff riff = RiffCreate(MS_CACHE_RIFF_TYPE);
    const MsCacheHead head = {man.maskTime, MISSIONS};
    const struct {
        const void* data;
        uint32_t bytes;
    } chunks[] = {{&head, sizeof(head)},
                  {man.mask, sizeof(man.mask)},
                  {man.versions, sizeof(man.versions)}};
    // The chunk ids are the array positions: 0 head, 1 mask, 2 versions. IMsCacheRead asks for the
    // same ids, so the order here is part of the file format.
    for (uint32_t id = 0; id < 3; ++id) {
        RiffChunkWrite(riff, id)->Add(static_cast<const uint8_t*>(chunks[id].data),
                                      chunks[id].bytes);
        RiffChunkWriteEnd(riff, id);
    }
    TArray<uint8_t> image;
    RiffSave(riff, &image);
    HandleClose(riff);
    uint32_t error = 0;
    HFile file = FileOpenArchiveId(nullptr, MISSION_CACHE_FILE_ID, 0, FILE_OPEN_WRITE, &error);
    if (!file) {
        LogMsg(LOG_ERROR, "IMsCacheWrite: file %u not written (%u)", MISSION_CACHE_FILE_ID, error);
        return;
    }
    FileWrite(file, image.Ptr(), image.Count());
    HandleClose(file);
}
#else
// The data archive exists only in the Windows build: the cache lives in memory.
bool IMsCacheRead(MissionCliManState&) {
    // Reported as an unreadable file, which makes IMsCacheLoad start empty; what was cached
    // therefore lasts until MissionCliManifestReset.
    return false;
}
void IMsCacheWrite(const MissionCliManState&) {}
#endif

// Forgets which versions are confirmed but keeps the versions themselves, so a later version
// message can confirm them again without a new manifest. The new stamp restarts the 24 hours.
void IMsCacheClearMask(MissionCliManState& man) {
    std::memset(man.mask, 0, sizeof(man.mask));
    man.maskTime = TimeGetFileTime();
    man.cacheFlags |= MS_CACHE_DIRTY;
}

void IMsCacheEmpty(MissionCliManState& man) {
    std::memset(man.versions, 0, sizeof(man.versions));
    std::memset(man.mask, 0, sizeof(man.mask));
    man.maskTime = 0;
}

MissionCliManState& IMsCacheLoad() {
    MissionCliManState& man = IMsMan();
    if (man.cacheFlags & MS_CACHE_LOADED)
        return man;
    // Set before reading, which also drops the initial dirty bit: a cache just read from the file
    // equals it and needs no write.
    man.cacheFlags = MS_CACHE_LOADED;
    if (!IMsCacheRead(man)) {
        IMsCacheEmpty(man);
        man.cacheFlags |= MS_CACHE_DIRTY;
        return man;
    }
    const uint64_t now = TimeGetFileTime();
    // A stamp 25 hours old gives 900000000000, above the limit of 864000000000, and the mask is
    // cleared; 23 hours give 828000000000 and it stays. A stamp later than the present, as after
    // the clock was set back, counts as expired too.
    if (man.maskTime > now || now - man.maskTime > MISSION_CACHE_MASK_AGE)
        IMsCacheClearMask(man);
    return man;
}

void IMsCacheSave() {
    MissionCliManState& man = IMsMan();
    // Both bits are needed. Without the loaded bit the arrays do not reflect the file, and writing
    // them would replace the stored cache with zeros.
    if ((man.cacheFlags & (MS_CACHE_LOADED | MS_CACHE_DIRTY)) !=
        (MS_CACHE_LOADED | MS_CACHE_DIRTY))
        return;
    man.cacheFlags &= ~MS_CACHE_DIRTY;
    IMsCacheWrite(man);
}

bool IMsCacheMissionIsValid(const char* function, uint32_t mission) {
    if (mission < MISSIONS)
        return true;
    LogMsg(LOG_ERROR, "%s (mission %u): mission < MISSIONS", function, mission);
    return false;
}

// Records that the client has this version of the mission's manifest. Mission 13 lands in mask
// byte 1 (13 >> 3), bit 5 (13 & 7), value 32. When bit and version are already right the dirty bit
// is left alone, which spares the next save a file write.
void IMsCacheMark(uint32_t mission, uint32_t version) {
    if (!IMsCacheMissionIsValid("IMsCacheMark", mission))
        return;
    MissionCliManState& man = IMsCacheLoad();
    const uint8_t bit = uint8_t(1u << (mission & 7));
    if ((man.mask[mission >> 3] & bit) && man.versions[mission] == version)
        return;
    man.mask[mission >> 3] |= bit;
    man.versions[mission] = version;
    man.cacheFlags |= MS_CACHE_DIRTY;
}

// The first value is the message id, the rest are its fields in the order of the send layout; byte
// blocks go as a pointer.
void IMsManSend(std::initializer_list<uintptr_t> values) {
    IMsCliNet().send(values.begin(), uint32_t(values.size()));
}

// The server is told only while the player is connected, but the confirmations are dropped and
// saved in either case, so a choice made offline also takes effect on the cache.
void IMsManSetLanguage(uint32_t msgId, uint32_t language) {
    if (MissionCliIsPlayerConnected())
        IMsManSend({msgId, language});
    MissionCliManState& man = IMsCacheLoad();
    IMsCacheClearMask(man);
    IMsCacheSave();
}

// ----- Manifests

void IMsManEmptyParts(MissionCliManState& man) {
    man.parts[0].Shrink(0);
    man.parts[1].Shrink(0);
}

// Resets the bookkeeping alone. The downloader keeps going unless IMsManCancel has stopped it
// first.
void IMsManStopDownload(MissionCliContext* context) {
    context->downloadType = MS_CLI_DOWNLOAD_TYPE_NONE;
    context->manifestMission = MISSIONS;
    IMsMan().version = 0;
}

// The running download's completion procedure.
void IMsManDone() {
    MissionCliContext* context = IMsCliGet();
    MissionCliManState& man = IMsMan();
    // Types 0 and 3 read manifestMission and version here, so the reset at the end has to come
    // after the switch. Type 1 also arrives here but needs nothing beyond that reset.
    switch (context->downloadType) {
    case 3:
        IMsCacheMark(context->manifestMission, man.version);
        IMsCacheSave();
        MissionCliMissionCacheNext();
        break;
    case 0:
        if (context->map == MISSION_MAP_GAME) {
            IMsCacheMark(context->manifestMission, man.version);
            IMsCacheSave();
            if (man.skillFiles.Count()) {
                // The message points into skillFiles, so listeners can use the ids only during the
                // broadcast; the list is emptied straight after.
                const MissionCliSkillFilesMsg files = {man.skillFiles.Count(), man.skillFiles.Ptr()};
                FrameBroadcast(UI_MSG_SKILL_FILES_READY, &files, nullptr);
                man.skillFiles.Shrink(0);
            }
        }
        IMsManSend({0x87});
        break;
    default:
        break;
    }
    IMsManStopDownload(context);
}

// The completion procedure is withdrawn before the downloads are cancelled, so that a cancelled
// manifest cannot be marked as held or reported as finished.
void IMsManCancel(MissionCliContext* context) {
    DownloadCancelWhenDone(IMsManDone);
    DownloadCancelAll();
    IMsManStopDownload(context);
}

} // namespace

void IMsCliManFree(MissionCliContext* context) {
    if (!context->man)
        return;
    context->man->~MissionCliManState();
    MemFree(context->man);
    context->man = nullptr;
}

void MissionCliInstallCompositeCalls(const MissionCliCompositeCalls* calls) {
    s_msComposite = calls;
}

const MissionCliCompositeCalls* MissionCliGetCompositeCalls() {
    return s_msComposite;
}

// Sends one message per call. With missions 5 and 9 queued, the first call asks for 5, the second
// asks for 9 and empties the queue, and the third reports the mask. IMsManDone calls it after each
// type 3 download, which keeps the chain going.
void MissionCliMissionCacheNext() {
    MissionCliManState& man = IMsCacheLoad();
    if (man.queueHead < man.queue.Count()) {
        IMsManSend({0x92, man.queue[man.queueHead++]});
        if (man.queueHead == man.queue.Count()) {
            man.queue.Shrink(0);
            man.queueHead = 0;
        }
        return;
    }
    IMsManSend({0x91, MISSION_MASK_BYTES, uintptr_t(man.mask)});
}

uint32_t IMsCliOnMissionVersions(const void* msg, void*) {
    const auto& m = *static_cast<const MsMissionVersionsMsg*>(msg);
    // The record has room for 16 pairs, so a larger count is cut to that.
    const uint32_t count = m.count < MS_MISSION_VERSION_PAIRS ? m.count : MS_MISSION_VERSION_PAIRS;
    for (uint32_t n = 0; n < count; ++n) {
        MissionCliManState& man = IMsCacheLoad();
        const uint32_t mission = m.pairs[n].mission;
        if (!IMsCacheMissionIsValid("IMsCliOnMissionVersions", mission))
            continue;
        // An equal version needs no download and is confirmed at once; a different one is queued,
        // and its stored version stays until the download completes.
        if (m.pairs[n].version == man.versions[mission])
            IMsCacheMark(mission, m.pairs[n].version);
        else
            man.queue.Add(mission);
    }
    IMsCacheSave();
    MissionCliMissionCacheNext();
    return 1;
}

// Values above 10 are ignored without a log entry, and neither the test view nor the cache
// changes.
void MissionCliSetTextLanguage(uint32_t language) {
    if (language > 10)
        return;
    IMsMan().textLanguage = language;
    IMsManSetLanguage(0x93, language);
}

void MissionCliSetAudioLanguage(uint32_t language) {
    if (language > 10)
        return;
    IMsMan().audioLanguage = language;
    IMsManSetLanguage(0x94, language);
}

uint32_t MissionCliTestGetTextLanguage() {
    return IMsMan().textLanguage;
}

uint32_t MissionCliTestGetAudioLanguage() {
    return IMsMan().audioLanguage;
}

// The mission indexes the arrays directly, so the caller must pass one below MISSIONS.
uint32_t MissionCliTestGetCachedVersion(uint32_t mission, bool* confirmed) {
    const MissionCliManState& man = IMsCacheLoad();
    *confirmed = man.mask[mission >> 3] >> (mission & 7) & 1;
    return man.versions[mission];
}

void MissionCliManifestReset() {
    MissionCliContext* context = IMsCliGet();
    if (!context->man)
        return;
    MissionCliManState& man = *context->man;
    if (context->downloadType != MS_CLI_DOWNLOAD_TYPE_NONE)
        IMsManCancel(context);
    // Has to come before the emptying, or pending changes would be lost. Clearing the loaded bit
    // afterwards makes the next IMsCacheLoad read the file again. The skill set and the chosen
    // languages survive the reset.
    IMsCacheSave();
    IMsCacheEmpty(man);
    man.cacheFlags = MS_CACHE_DIRTY;
    man.parts[0].Clear();
    man.parts[1].Clear();
    man.queue.Clear();
    man.queueHead = 0;
    man.skillFiles.Clear();
}

void MissionCliManOnConnect() {
    MissionCliManState& man = IMsMan();
    if (man.skillSet.Count())
        return;
    // Two ids per skill, icon and image2, so the array is filled exactly.
    uint32_t ids[2 * SKILLS];
    uint32_t count = 0;
    for (uint32_t skill = 0; skill < SKILLS; ++skill) {
        const ConstSkill* data = ConstSkillGetData(skill);
        ids[count++] = data->icon;
        ids[count++] = data->image2;
    }
    man.skillSet.AddMany(count, ids);
}

// Turns ascending steps back into ids. The bytes 03 00, 64 00 00 00, 00, 04 give 100, then 101
// (step 0 + 1), then 106 (step 4 + 1). The leading 16-bit value matters only as zero or not zero:
// zero ends the decoding with success, otherwise it runs to the last byte.
bool MissionCliDecodeIdList(const uint8_t* bytes, uint32_t count, TArray<uint32_t>* ids) {
    if (!count)
        return true;
    if (count < sizeof(uint16_t)) {
        LogMsg(LOG_ERROR, "MissionCliDecodeIdList (%u bytes): bytes >= sizeof(word)", count);
        return false;
    }
    const uint8_t* ptr = bytes;
    const uint8_t* term = bytes + count;
    uint16_t hint;
    std::memcpy(&hint, ptr, sizeof(hint));
    ptr += sizeof(hint);
    if (!hint)
        return true;
    const auto take = [&](uint32_t size, uint32_t* value) {
        // Compares the remaining bytes with the size, so ptr never moves past term. The value is
        // zeroed before the copy because a 2-byte read fills just its low half.
        if (uint32_t(term - ptr) < size) {
            LogMsg(LOG_ERROR, "MissionCliDecodeIdList (%u bytes): ptr + sizeof(%s) <= term", count,
                   size == 4 ? "dword" : "word");
            return false;
        }
        *value = 0;
        std::memcpy(value, ptr, size);
        ptr += size;
        return true;
    };
    uint32_t id;
    if (!take(4, &id))
        return false;
    ids->Add(id);
    while (ptr < term) {
        const uint8_t code = *ptr++;
        uint32_t step = code + 1u;
        // Codes 0 to 253 are steps 1 to 254. Code 254 continues at 255 with a 16-bit addend, so a
        // word of 0 gives 255 and a word of 10 gives 265. Code 255 carries the 32-bit step itself.
        if (code == 254) {
            if (!take(2, &step))
                return false;
            step += 255;
        } else if (code == 255) {
            if (!take(4, &step))
                return false;
        }
        id += step;
        ids->Add(id);
    }
    return true;
}

uint32_t IMsCliOnManifestPhase(const void* msg, void*) {
    const uint32_t phase = static_cast<const MsManPhaseMsg*>(msg)->phase;
    // The phase indexes parts, which has two entries.
    if (phase > 1) {
        LogMsg(LOG_ERROR, "IMsCliOnManifestPhase (phase %u): Invalid manifest phase", phase);
        return 1;
    }
    IMsMan().parts[phase].Shrink(0);
    IMsCliGet()->manifestPhase = phase;
    return 1;
}

uint32_t IMsCliOnManifestBytes(const void* msg, void*) {
    const auto& m = *static_cast<const MsManBytesMsg*>(msg);
    const uint32_t phase = IMsCliGet()->manifestPhase;
    // Bytes need a phase message before them; the start message sets the phase back to none, so
    // each manifest has to open its phases anew.
    if (phase == MANIFEST_PHASE_NONE) {
        LogMsg(LOG_ERROR,
               "IMsCliOnManifestBytes (%u bytes): context->download.phase != MANIFEST_PHASE_NONE",
               m.count);
        return 1;
    }
    IMsMan().parts[phase].Add(m.bytes, m.count);
    return 1;
}

uint32_t IMsCliOnManifestStart(const void* msg, void*) {
    const auto& m = *static_cast<const MsManStartMsg*>(msg);
    MissionCliContext* context = IMsCliGet();
    if (context->map == MISSION_MAPS || m.type >= MANIFEST_TYPES) {
        LogMsg(LOG_ERROR, "IMsCliOnManifestStart (type %u, map %u): %s", m.type, context->map,
               m.type >= MANIFEST_TYPES ? "type < MANIFEST_TYPES" : "context->map != MISSION_MAPS");
        return 1;
    }
    MissionCliManState& man = IMsMan();
    const MsManifestType& type = s_msManifestTypes[m.type];
    // Low priority manifests are not started behind a loading screen. Their collected bytes are
    // dropped, and no completion is registered.
    if ((type.flags & DOWNLOAD_FLAG_LOW_PRIORITY) && DownloadIsLoadingScreenActive()) {
        IMsManEmptyParts(man);
        return 1;
    }
    if (context->downloadType != MS_CLI_DOWNLOAD_TYPE_NONE) {
        const uint32_t running = s_msManifestTypes[context->downloadType].priority;
        // Equal priorities, as types 0 and 2 have, take neither branch: the new request is added
        // to what is already loading.
        if (running < type.priority) {
            IMsManCancel(context);
        } else if (running > type.priority) {
            IMsManEmptyParts(man);
            return 1;
        }
    }
    TArray<uint32_t> files{256}, composites{64};
    // The results are not checked: when a list ends inside an encoding, the ids decoded up to
    // there are still requested.
    MissionCliDecodeIdList(man.parts[1].Ptr(), man.parts[1].Count(), &files);
    MissionCliDecodeIdList(man.parts[0].Ptr(), man.parts[0].Count(), &composites);
    if (s_msComposite) {
        if (m.type == 0 && context->map == MISSION_MAP_OUTPOST)
            s_msComposite->enumAllFiles(&files);
        // Adds the composites' part files to the same list, ahead of the skill filter below, so a
        // skill image that is part of a composite is found as well.
        s_msComposite->enumManifestFiles(composites.Count(), composites.Ptr(), &files);
    }
    // Matches from types 0, 1 and 3 gather in skillFiles until a type 0 download completes on a
    // game map and announces them.
    if (m.type != 2 && context->map == MISSION_MAP_GAME)
        for (uint32_t file : files)
            if (man.skillSet.Contains(file))
                man.skillFiles.Add(file);
    // IMsManDone reads these fields, so they are set before it is registered below.
    context->downloadType = m.type;
    context->manifestMission = m.mission;
    man.version = m.version;
    context->manifestPhase = MANIFEST_PHASE_NONE;
    IMsManEmptyParts(man);
    DownloadRequest(files.Count(), files.Ptr(), type.flags);
    // Type 2 has -1 here: no procedure is registered, and the end of its download is not reported.
    if (type.completion >= 0)
        DownloadWhenDone(IMsManDone, uint32_t(type.completion));
    return 1;
}
