// The generated tables of ConstDataWorld.cpp (tools/gen/const_tables.py); read only
// through the accessors.
#pragma once

#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstColorBody.h"
#include "Kv/Const/ConstMission.h"

constexpr uint32_t CONST_WORLD_MAP_WORLDS = 7;

// A start and a length, held per race and profession for hair and again for skin.
struct ConstColorGroup {
    uint32_t first;
    uint32_t count;
};

// The pointer carries no length, so `count` has to travel with it as the bound for `files`.
struct ConstWorldMapFiles {
    uint32_t count;
    const char16_t* const* files;
};

// The two pools are separate lists, each with its own count, so an index drawn for one must not be
// used on the other.
struct ConstSealedDeckPools {
    uint32_t mainCount;
    const uint32_t* main;
    uint32_t eliteCount;
    const uint32_t* elite;
};

// Both hair record tables and the hair flags share one extent, so a row number addresses all
// three; the skin tables are laid out alike.
extern const ConstItemColorRecord g_constColorHair0[CONST_COLOR_HAIR_RECORDS];
extern const ConstItemColorRecord g_constColorHair1[CONST_COLOR_HAIR_RECORDS];
extern const uint32_t g_constColorHairFlags[CONST_COLOR_HAIR_RECORDS];
extern const ConstColorGroup g_constColorHairInfo[CONST_COLOR_RACES][CHAR_PROFESSIONS];
extern const ConstItemColorRecord g_constColorSkin0[CONST_COLOR_SKIN_RECORDS];
extern const ConstItemColorRecord g_constColorSkin1[CONST_COLOR_SKIN_RECORDS];
extern const uint32_t g_constColorSkinFlags[CONST_COLOR_SKIN_RECORDS];
extern const ConstColorGroup g_constColorSkinInfo[CONST_COLOR_RACES][CHAR_PROFESSIONS];
extern const ConstMissionData g_constMissions[CONST_MISSIONS];
extern const ConstMissionList g_constWorldMissions[CONST_MISSION_WORLDS];
// These three lists share one extent, so a single world index below CONST_WORLD_MAP_WORLDS fits
// each of them.
extern const ConstWorldMapFiles g_constWorldChunkFiles[CONST_WORLD_MAP_WORLDS];
extern const ConstWorldMapFiles g_constWorldParchmentFiles[CONST_WORLD_MAP_WORLDS];
extern const ConstWorldMapFiles g_constWorldSatelliteFiles[CONST_WORLD_MAP_WORLDS];
extern const ConstSealedDeckPools g_constSealedDeckPools[CHAR_PROFESSIONS];
