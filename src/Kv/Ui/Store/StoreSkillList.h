// The pop-up list of the skills a skill-unlock pack (store item kind 3) unlocks: one
// section per profession, two skills per row, names sorted within a section once they
// are all decoded. The details panel asks it how many skills the pack unlocks.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t STORE_SKILL_CHAPTERS = 6;
constexpr uint32_t STORE_SKILL_PROFESSIONS = 11;
constexpr uint32_t STORE_SKILL_NAME_CHARS = 128;
constexpr uint32_t STORE_SKILL_NAME = 0xFFF0F0F0;
constexpr uint32_t STORE_SKILL_NAME_GOLD = 0xFFE6B932;
// Skill flags: shown in gold; left out of the list.
constexpr uint32_t STORE_SKILL_FLAG_GOLD = 0x4;
constexpr uint32_t STORE_SKILL_FLAGS_UNLISTED = 0x80000 | 0x2000000;
constexpr uint32_t STORE_SKILL_LIST_TEXT_TITLE = 353;
constexpr uint32_t STORE_SKILL_LIST_TITLE_COLOUR = 0xFFFFEAB8;
constexpr uint32_t STORE_SKILL_ART_HEADER = 200559;
constexpr uint32_t STORE_SKILL_ART_OVERLAYS = 104946;
extern const uint32_t g_storeSkillProfessionNames[STORE_SKILL_PROFESSIONS];

enum : int32_t {
    STORE_SKILL_LIST_CHILD_VIEW = 0,
    STORE_SKILL_LIST_CHILD_TITLE = 1,
};

struct StoreSkillEntry {
    uint32_t chapter;
    char16_t name[STORE_SKILL_NAME_CHARS];
    uint32_t profession;
    uint32_t skill;
};

// StoreSkillListProc: message 71 rebuilds the list for a store item and writes the
// counts {core skills, own skills} (both 0 for an item that unlocks none).
struct StoreSkillListBuildMsg {
    uint32_t item;
    uint32_t* counts; // two words
};
constexpr uint32_t STORE_SKILL_LIST_MSG_BUILD = FRAME_MSG_EX;
int StoreSkillListProc(const FrameMsgHdr* hdr, const void* param, void* result);

// StoreSkillHeaderProc: create parameter = the profession as a word.
int StoreSkillHeaderProc(const FrameMsgHdr* hdr, const void* param, void* result);

// StoreSkillRowProc: message 71 with a pointer to two consecutive entries (the second
// may be all zero). Children 0 and 1 are the cells' names; each skill's icon is drawn in
// the frame of art 104946 once its file has arrived.
constexpr uint32_t STORE_SKILL_ROW_MSG_SET = FRAME_MSG_EX;
int StoreSkillRowProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The user value of a skill name's decoding.
constexpr uint32_t StoreSkillUserValue(uint32_t chapter, uint32_t profession, uint32_t skill) {
    return chapter << 24 | profession << 16 | skill;
}
