// Template codes: a skill build or a PvP equipment set as a short line of text (6 bits
// per character of the base64 alphabet, no fill), checked against the constant tables
// when read. Pure code, no state.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Services/BitIo.h"

#include <cstdint>

constexpr uint32_t ACCOUNT_TEMPLATE_ATTRIBS = 12;
constexpr uint32_t ACCOUNT_TEMPLATE_SKILLS = 8;
constexpr uint32_t ACCOUNT_TEMPLATE_ITEMS = 7;
constexpr uint32_t ITEM_UPGRADE_SLOTS = 3;

// Error values of the decoders: 3 on entry, 0 for text that is no valid code.
constexpr uint32_t ACCOUNT_TEMPLATE_ERROR_INVALID = 0;
constexpr uint32_t ACCOUNT_TEMPLATE_ERROR_NONE = 3;

// What AccountTemplateDecodeAny found.
enum : uint32_t {
    ACCOUNT_TEMPLATE_KIND_SKILL = 0,
    ACCOUNT_TEMPLATE_KIND_EQUIP = 1,
    ACCOUNT_TEMPLATE_KIND_NONE = 2,
};

struct AccountTemplateDataSkill {
    uint32_t profPrimary;
    uint32_t profSecondary;
    uint32_t attribCount;
    uint32_t attrib[ACCOUNT_TEMPLATE_ATTRIBS];
    uint32_t attribValue[ACCOUNT_TEMPLATE_ATTRIBS];
    uint32_t skill[ACCOUNT_TEMPLATE_SKILLS]; // 0: empty slot
};
static_assert(sizeof(AccountTemplateDataSkill) == 35 * 4);

struct AccountTemplateItem {
    uint32_t equipSlot;
    uint32_t pvpItemIndex;
    uint32_t unlockCount;
    uint32_t unlockId[ITEM_UPGRADE_SLOTS];
    uint32_t color;
};

struct AccountTemplateDataEquip {
    uint32_t itemCount;
    AccountTemplateItem item[ACCOUNT_TEMPLATE_ITEMS];
};
static_assert(sizeof(AccountTemplateDataEquip) == 50 * 4);

// The code text goes into `code`, its terminator counted.
void AccountTemplateEncodeSkill(const AccountTemplateDataSkill& data, TArray<char16_t>* code);
bool AccountTemplateDecodeSkill(const char16_t* code, AccountTemplateDataSkill* skillData,
                                uint32_t* error);
void AccountTemplateEncodeEquip(const AccountTemplateDataEquip& data, TArray<char16_t>* code);
bool AccountTemplateDecodeEquip(const char16_t* code, AccountTemplateDataEquip* equipData,
                                uint32_t* error);

// The codes' bits alone, after what the writer holds (the encoders flush and turn them
// into characters).
void AccountTemplateWriteSkill(const AccountTemplateDataSkill& data, CBitWriter* writer);
void AccountTemplateWriteEquip(const AccountTemplateDataEquip& data, CBitWriter* writer);

// The character layer alone: text up to its first character outside the alphabet.
void AccountTemplateDecodeChars(const char16_t* text, TArray<uint8_t>* bytes);
void AccountTemplateEncodeChars(const TArray<uint8_t>& bytes, TArray<char16_t>* text);

uint32_t AccountTemplateDecodeAny(CBitReader* reader, AccountTemplateDataSkill* skillData,
                                  AccountTemplateDataEquip* equipData);
bool AccountTemplateReadSkillCode(AccountTemplateDataSkill* data, CBitReader* reader);
bool AccountTemplateReadEquipCode(AccountTemplateDataEquip* data, CBitReader* reader);

bool AccountTemplateSkillUsesSecondary(const AccountTemplateDataSkill& data);
void AccountTemplateSkillClearSecondary(AccountTemplateDataSkill* data);
