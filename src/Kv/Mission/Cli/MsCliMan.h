// Map manifests and the mission cache. The game server sends manifests (lists of archive
// file ids and of composite-model ids) over several messages; they become download
// requests, and a finished download is reported. For missions a persistent cache of manifest versions
// (archive file 5) lets the client ask only for the manifests that changed.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t MANIFEST_TYPES = 4;
constexpr uint32_t MISSION_MASK_BYTES = 112;
constexpr uint32_t MISSION_CACHE_FILE_ID = 5;
constexpr uint32_t UI_MSG_SKILL_FILES_READY = 0x10000111; // MissionCliSkillFilesMsg
// A mission mask older than this (100 ns units: 24 hours) starts empty.
constexpr uint64_t MISSION_CACHE_MASK_AGE = 864000000000ull;

struct MissionCliSkillFilesMsg {
    uint32_t count;
    const uint32_t* ids;
};

// First in the reset chain: cancels a running download, saves the mission cache and
// empties it in memory so that the next use reads the file again.
void MissionCliManifestReset();
// The last of the connect hooks: builds the skill file id set once.
void MissionCliManOnConnect();
// Asks for the next queued mission's manifest (0x92), else reports the mask (0x91).
void MissionCliMissionCacheNext();

// The rows' procedures of 0x195 (bytes), 0x196 (start), 0x197 (phase), 0x19E (versions).
uint32_t IMsCliOnManifestBytes(const void* msg, void* param);
uint32_t IMsCliOnManifestStart(const void* msg, void* param);
uint32_t IMsCliOnManifestPhase(const void* msg, void* param);
uint32_t IMsCliOnMissionVersions(const void* msg, void* param);

// Decodes an id list (16-bit count, 32-bit first id, then codes) into ids; false (logged,
// ids kept so far) when the bytes end inside an encoding.
bool MissionCliDecodeIdList(const uint8_t* bytes, uint32_t count, TArray<uint32_t>* ids);

// What the composite models (above this module) answer, installed by start-up.
struct MissionCliCompositeCalls {
    // Every not-yet-resident file of all composites.
    void (*enumAllFiles)(TArray<uint32_t>* files);
    // The not-yet-resident part files of the listed composites.
    void (*enumManifestFiles)(uint32_t count, const uint32_t* ids, TArray<uint32_t>* files);
};
void MissionCliInstallCompositeCalls(const MissionCliCompositeCalls* calls);
const MissionCliCompositeCalls* MissionCliGetCompositeCalls(); // null when none installed

struct MissionCliContext;
// Frees the manifest and cache state (the context's end).
void IMsCliManFree(MissionCliContext* context);

// Test views: a mission's cached version and mask bit (loading the cache when needed).
uint32_t MissionCliTestGetCachedVersion(uint32_t mission, bool* confirmed);
