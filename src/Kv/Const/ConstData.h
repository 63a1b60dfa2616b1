// The generated game-data tables (ConstData.cpp, made by tools/gen/const_tables.py);
// read only through the accessors.
#pragma once

#include "Kv/Const/ConstFont.h"
#include "Kv/Const/ConstGuild.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Const/ConstKey.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Const/ConstText.h"

// Starter tables are sized CONST_CHAPTERS + 1 because chapters count from 1 and index the table
// directly. Row 0 exists only to keep that indexing free of a subtraction, and ConstItemGetStarter
// asserts that the chapter is not 0.
constexpr uint32_t CONST_CHAPTERS = MISSION_CHAPTER_COUNT;

extern const ConstTextFiles g_constTextFiles[CONST_TEXT_LANGUAGES];
extern const ConstFont g_constFonts[CONST_FONTS];
extern const ConstSkill g_constSkills[SKILLS];
extern const uint32_t g_constItemAttributeTexts[ITEM_ATTRIBUTES];
extern const ConstItemBook g_constItemBooks[ITEM_BOOKS];
// One run of ITEM_COLORS records per material, flattened into a single dimension. A change to
// ITEM_COLORS moves the start of each material after the first, so table and accessor must change
// together.
extern const ConstItemColorRecord g_constItemColorMaterials[ITEM_MATERIALS * ITEM_COLORS];
extern const uint32_t g_constItemDescriptions[ITEM_DESCRIPTIONS];
extern const ConstItemElement g_constItemElements[ITEM_ELEMENTS];
extern const ConstItemFormula g_constItemFormulas[ITEM_FORMULAS];
extern const uint32_t g_constItemStarter[ITEM_STARTER_TYPES][CONST_CHAPTERS + 1][CHAR_PROFESSIONS];
extern const uint32_t g_constItemStarterSecond[ITEM_STARTER_TYPES][CONST_CHAPTERS + 1]
                                              [CHAR_PROFESSIONS];
extern const ConstItemPvpItem g_constItemPvpItems[ITEM_PVP_ITEM_COUNT];
extern const ConstItemPvpUnlock g_constItemPvpUnlocks[ITEM_PVP_UNLOCK_COUNT];
extern const ConstStoreItem g_constStoreItems[CONST_STORE_ITEMS];
// Item indices in listing order, which fit a byte while CONST_STORE_ITEMS stays at or below 256.
// ConstStoreInitCategories starts from this order.
extern const uint8_t g_constStoreOrder[CONST_STORE_ITEMS];
extern const ConstKeyInfo g_constKeyInfo[CONST_KEY_TERM - CONST_KEY_FIRST];
extern const uint32_t g_constGuildPatterns[CONST_GUILD_PATTERNS];
extern const uint32_t g_constGuildEmblems[CONST_GUILD_EMBLEMS];
