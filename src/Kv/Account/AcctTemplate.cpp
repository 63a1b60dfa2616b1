/*
 * Converts skill builds and equipment sets to template codes and back in two layers: fields packed
 * as bits, and bits spelled as characters of 6 bits each. Encoding writes the fields into a byte
 * array, flushes the writer and then spells the bytes; decoding unpacks the characters first and
 * then reads and checks the fields. Reader and writer must agree on the order of fields, and the
 * variable widths travel in the code ahead of the values they apply to. Results go into the
 * caller's structures, and the last two functions drop a secondary profession that nothing in a
 * build uses.
 */
#include "Kv/Account/AcctTemplate.h"

#include "Kv/Const/ConstAttrib.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Const/ConstSkill.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Math.h"

namespace {

// A character's position here is its 6-bit value. TemplateCharValue computes the inverse by ranges
// ('a' is 26, '0' is 52), so the two must change together.
const char s_templateAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr uint32_t TEMPLATE_TYPE_SKILL = 14;
constexpr uint32_t TEMPLATE_TYPE_EQUIP = 15;
// The type nibble an older equipment code starts with (its version).
constexpr uint32_t TEMPLATE_OLD_EQUIP = 1;
constexpr uint32_t TEMPLATE_VERSION = 0;
constexpr uint32_t TEMPLATE_ATTRIB_VALUE_MAX = 12;
constexpr uint32_t TEMPLATE_NO_PROFESSION = 11; // in the attribute table
constexpr uint32_t TEMPLATE_SKILL_KIND = 1;     // the only kind a template may hold

// Index of a character in the alphabet, or -1.
int TemplateCharValue(char16_t ch) {
    if (ch >= u'A' && ch <= u'Z')
        return ch - u'A';
    if (ch >= u'a' && ch <= u'z')
        return ch - u'a' + 26;
    if (ch >= u'0' && ch <= u'9')
        return ch - u'0' + 52;
    if (ch == u'+')
        return 62;
    if (ch == u'/')
        return 63;
    return -1;
}

// The width code of the largest value: its highest bit less `bias`, not below 0.
uint32_t TemplateWidthCode(uint32_t largest, uint32_t bias) {
    // Zero is treated as 1, so an empty set of values gets code 0. With bias 3, a largest value of
    // 20 has highest bit 4 and gives code 1; the reader adds 4 back and reads 5 bits.
    uint32_t bit = MathHighBitPos(largest ? largest : 1);
    return bit > bias ? bit - bias : 0;
}

// Reads on after a bad value and remembers the failure in valid, so data holds what was read even
// when the result is false. Callers must go by the result, not by the contents.
bool TemplateReadSkillFields(AccountTemplateDataSkill* data, CBitReader* reader) {
    // The 2-bit code selects a width of 4, 6, 8 or 10 bits, used for both professions.
    uint32_t profBits = 4 + 2 * reader->Read(2);
    data->profPrimary = reader->Read(profBits);
    data->profSecondary = reader->Read(profBits);
    data->attribCount = reader->Read(4);
    uint32_t attribBits = reader->Read(4) + 4;
    // A primary profession is required, while a secondary of 0 is accepted as none.
    bool valid = data->profPrimary != 0 && data->profPrimary < CHAR_PROFESSIONS &&
                 data->profSecondary < CHAR_PROFESSIONS &&
                 data->attribCount < ACCOUNT_TEMPLATE_ATTRIBS;
    // The 4-bit count can be as high as 15, so the loop is capped to stay inside the arrays. A
    // count that needs the cap has already failed the check above.
    uint32_t pairs = data->attribCount < ACCOUNT_TEMPLATE_ATTRIBS ? data->attribCount
                                                                  : ACCOUNT_TEMPLATE_ATTRIBS;
    for (uint32_t i = 0; i < pairs; ++i) {
        uint32_t id = reader->Read(attribBits);
        uint32_t value = reader->Read(4);
        data->attrib[i] = id;
        data->attribValue[i] = value;
        // The id must be in range before it is used to look up the constant table, hence the skip.
        if (value > TEMPLATE_ATTRIB_VALUE_MAX || id >= CHAR_ATTRIBS) {
            valid = false;
            continue;
        }
        uint32_t profession = ConstAttribGetProfession(id);
        // An attribute must belong to one of the build's two professions, and one flagged as
        // primary must belong to the primary profession.
        if (profession == TEMPLATE_NO_PROFESSION ||
            (profession != data->profPrimary && profession != data->profSecondary))
            valid = false;
        else if ((ConstAttribGetFlags(id) & CHAR_ATTRIB_FLAG_PRIMARY) &&
                 profession != data->profPrimary)
            valid = false;
    }
    uint32_t skillBits = reader->Read(4) + 8;
    for (uint32_t i = 0; i < ACCOUNT_TEMPLATE_SKILLS; ++i) {
        uint32_t id = reader->Read(skillBits);
        data->skill[i] = id;
        // An empty slot is valid and has no table entry to check.
        if (!id)
            continue;
        if (id >= SKILLS) {
            valid = false;
            continue;
        }
        const ConstSkill* skill = ConstSkillGetData(id);
        // A skill of profession 0 fits every build; any other must match the primary or secondary
        // profession.
        if (skill->storeKind != TEMPLATE_SKILL_KIND ||
            (skill->profession != 0 && skill->profession != data->profPrimary &&
             skill->profession != data->profSecondary))
            valid = false;
    }
    return valid && !reader->HasError();
}

// The counts need no cap: 3 bits hold at most 7 items and 2 bits at most 3 unlocks, exactly the
// array sizes. Enlarging either field or shrinking either array would break that.
bool TemplateReadEquipFields(AccountTemplateDataEquip* data, CBitReader* reader) {
    uint32_t itemBits = reader->Read(4);
    uint32_t unlockBits = reader->Read(4);
    data->itemCount = reader->Read(3);
    bool valid = true;
    for (uint32_t i = 0; i < data->itemCount; ++i) {
        AccountTemplateItem& item = data->item[i];
        item.equipSlot = reader->Read(3);
        item.pvpItemIndex = reader->Read(itemBits);
        item.unlockCount = reader->Read(2);
        item.color = reader->Read(4);
        for (uint32_t u = 0; u < item.unlockCount; ++u) {
            item.unlockId[u] = reader->Read(unlockBits);
            // Only the comparison is skipped once valid is false. The read stays a separate
            // statement, so the reader keeps its place in the code.
            valid = valid && item.unlockId[u] < ITEM_PVP_UNLOCK_COUNT;
        }
        valid = valid && item.pvpItemIndex < ITEM_PVP_ITEM_COUNT && item.color < ITEM_COLORS &&
                item.color != 1;
    }
    return valid && !reader->HasError();
}

} // namespace

// ---- Character layer ----

void AccountTemplateDecodeChars(const char16_t* text, TArray<uint8_t>* bytes) {
    // Null or empty text yields no bits, and unpacking ends quietly at the first foreign
    // character. Whether enough bits arrived is left to the field readers.
    CBitWriter writer(bytes);
    for (const char16_t* p = text; p && *p; ++p) {
        int value = TemplateCharValue(*p);
        if (value < 0)
            break;
        writer.Write(6, uint32_t(value));
    }
    writer.Flush();
}

void AccountTemplateEncodeChars(const TArray<uint8_t>& bytes, TArray<char16_t>* text) {
    CBitReader reader(bytes);
    // The count is rounded up to whole characters: 4 bytes are 32 bits and give 6 characters, the
    // last covering the 2 remaining bits. The conditional subtraction keeps the unsigned count
    // from wrapping below zero.
    for (uint32_t bits = 8 * bytes.Count(); bits; bits = bits > 6 ? bits - 6 : 0)
        text->Add(char16_t(s_templateAlphabet[reader.Read(6)]));
    text->Add(0);
}

// ---- Codes ----

bool AccountTemplateReadSkillCode(AccountTemplateDataSkill* data, CBitReader* reader) {
    // The first nibble decides the layout. 14 is followed by a version nibble that must be 0, 15
    // is refused as equipment, and after any other value the fields follow at once.
    uint32_t type = reader->Read(4);
    if (type == TEMPLATE_TYPE_SKILL) {
        if (reader->Read(4) != TEMPLATE_VERSION)
            return false;
    } else if (type == TEMPLATE_TYPE_EQUIP) {
        return false;
    }
    // Older codes have no type: their first nibble is the version.
    return TemplateReadSkillFields(data, reader);
}

// Mirrors AccountTemplateReadSkillCode with the types swapped. Any first nibble other than 14 or
// 15 is taken as an older equipment code, since the caller has already chosen the kind.
bool AccountTemplateReadEquipCode(AccountTemplateDataEquip* data, CBitReader* reader) {
    uint32_t type = reader->Read(4);
    if (type == TEMPLATE_TYPE_EQUIP) {
        if (reader->Read(4) != TEMPLATE_VERSION)
            return false;
    } else if (type == TEMPLATE_TYPE_SKILL) {
        return false;
    }
    return TemplateReadEquipFields(data, reader);
}

// Here the nibble alone must tell the kinds apart, so among untyped codes 1 means equipment and
// everything else a skill build. Only the structure of the chosen kind is written, and neither is
// when the version is wrong.
uint32_t AccountTemplateDecodeAny(CBitReader* reader, AccountTemplateDataSkill* skillData,
                                  AccountTemplateDataEquip* equipData) {
    uint32_t type = reader->Read(4);
    if (type == TEMPLATE_TYPE_SKILL || type == TEMPLATE_TYPE_EQUIP) {
        if (reader->Read(4) != TEMPLATE_VERSION)
            return ACCOUNT_TEMPLATE_KIND_NONE;
    }
    if (type == TEMPLATE_TYPE_EQUIP || type == TEMPLATE_OLD_EQUIP)
        return TemplateReadEquipFields(equipData, reader) ? ACCOUNT_TEMPLATE_KIND_EQUIP
                                                         : ACCOUNT_TEMPLATE_KIND_NONE;
    return TemplateReadSkillFields(skillData, reader) ? ACCOUNT_TEMPLATE_KIND_SKILL
                                                      : ACCOUNT_TEMPLATE_KIND_NONE;
}

// On failure skillData may already be partly or wholly overwritten.
bool AccountTemplateDecodeSkill(const char16_t* code, AccountTemplateDataSkill* skillData,
                                uint32_t* error) {
    ASSERT_MSG(code, "code");
    ASSERT_MSG(skillData, "skillData");
    ASSERT_MSG(error, "error");
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    TArray<uint8_t> bytes;
    AccountTemplateDecodeChars(code, &bytes);
    CBitReader reader(bytes);
    if (AccountTemplateReadSkillCode(skillData, &reader))
        return true;
    *error = ACCOUNT_TEMPLATE_ERROR_INVALID;
    return false;
}

bool AccountTemplateDecodeEquip(const char16_t* code, AccountTemplateDataEquip* equipData,
                                uint32_t* error) {
    ASSERT_MSG(code, "code");
    ASSERT_MSG(equipData, "equipData");
    ASSERT_MSG(error, "error");
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    TArray<uint8_t> bytes;
    AccountTemplateDecodeChars(code, &bytes);
    CBitReader reader(bytes);
    if (AccountTemplateReadEquipCode(equipData, &reader))
        return true;
    *error = ACCOUNT_TEMPLATE_ERROR_INVALID;
    return false;
}

// The order of writes must match AccountTemplateReadSkillCode and TemplateReadSkillFields step by
// step. The asserted limits on counts and values are ones the reader also enforces.
void AccountTemplateWriteSkill(const AccountTemplateDataSkill& data, CBitWriter* writer) {
    ASSERT(writer);
    ASSERT_MSG(data.profPrimary < CHAR_PROFESSIONS, "data.profPrimary < CHAR_PROFESSIONS");
    ASSERT_MSG(data.profSecondary < CHAR_PROFESSIONS, "data.profSecondary < CHAR_PROFESSIONS");
    ASSERT_MSG(data.attribCount < ACCOUNT_TEMPLATE_ATTRIBS,
               "data.attribCount < arrsize(data.attrib)");
    ASSERT_MSG(data.attribCount < 16, "data.attribCount < 16");
    writer->Write(4, TEMPLATE_TYPE_SKILL);
    writer->Write(4, TEMPLATE_VERSION);

    uint32_t larger = data.profPrimary > data.profSecondary ? data.profPrimary : data.profSecondary;
    uint32_t bit = MathHighBitPos(larger ? larger : 1);
    // Profession widths grow in steps of two bits. A larger value of 10 has highest bit 3 and
    // gives code 0, 4 bits; 20 has bit 4 and gives code 1, 6 bits; 64 would have bit 6 and give
    // code 2, 8 bits.
    uint32_t profCode = bit < 4 ? 0 : (bit - 2) / 2;
    ASSERT_MSG(profCode < 4, "bitCountEncoding < 4");
    writer->Write(2, profCode);
    writer->Write(4 + 2 * profCode, data.profPrimary);
    writer->Write(4 + 2 * profCode, data.profSecondary);

    writer->Write(4, data.attribCount);
    // The width precedes the pairs in the code, so a first pass finds the largest id before a
    // second one writes them.
    uint32_t largestAttrib = 0;
    for (uint32_t i = 0; i < data.attribCount; ++i) {
        ASSERT_MSG(data.attrib[i] < CHAR_ATTRIBS, "data.attrib[index] < CHAR_ATTRIBS");
        ASSERT_MSG(data.attribValue[i] <= TEMPLATE_ATTRIB_VALUE_MAX,
                   "data.attribValue[index] <= 12");
        if (data.attrib[i] > largestAttrib)
            largestAttrib = data.attrib[i];
    }
    uint32_t attribCode = TemplateWidthCode(largestAttrib, 3);
    ASSERT_MSG(attribCode < 16, "bitCountEncoding < 16");
    writer->Write(4, attribCode);
    for (uint32_t i = 0; i < data.attribCount; ++i) {
        writer->Write(attribCode + 4, data.attrib[i]);
        writer->Write(4, data.attribValue[i]);
    }

    uint32_t largestSkill = 0;
    for (uint32_t i = 0; i < ACCOUNT_TEMPLATE_SKILLS; ++i) {
        ASSERT_MSG(data.skill[i] < SKILLS, "data.skill[index] < SKILLS");
        if (data.skill[i] > largestSkill)
            largestSkill = data.skill[i];
    }
    // A largest id of 255 gives code 0 and 8 bits a slot; 300 has highest bit 8 and gives code 1,
    // 9 bits. All slots are written, empty ones as 0, because no skill count is stored.
    uint32_t skillCode = TemplateWidthCode(largestSkill, 7);
    ASSERT_MSG(skillCode < 16, "bitCountEncoding < 16");
    writer->Write(4, skillCode);
    for (uint32_t i = 0; i < ACCOUNT_TEMPLATE_SKILLS; ++i)
        writer->Write(skillCode + 8, data.skill[i]);
}

void AccountTemplateEncodeSkill(const AccountTemplateDataSkill& data, TArray<char16_t>* code) {
    ASSERT_MSG(code, "code");
    TArray<uint8_t> bytes;
    CBitWriter writer(&bytes);
    AccountTemplateWriteSkill(data, &writer);
    // The flush must come before the bytes are spelled, or bits still held by the writer would be
    // missing. The array is then emptied because AccountTemplateEncodeChars appends.
    writer.Flush();
    code->SetCount(0);
    AccountTemplateEncodeChars(bytes, code);
}

void AccountTemplateWriteEquip(const AccountTemplateDataEquip& data, CBitWriter* writer) {
    ASSERT(writer);
    // Unlike in skill codes, these widths come from the table sizes and not from the data. A count
    // of 199 would give 200, highest bit 7, and so 8 bits. Each width is stored in a 4-bit field
    // and must stay below 16.
    uint32_t itemBits = MathHighBitPos(ITEM_PVP_ITEM_COUNT + 1) + 1;
    uint32_t unlockBits = MathHighBitPos(ITEM_PVP_UNLOCK_COUNT + 1) + 1;
    ASSERT_MSG(itemBits < 16, "bitCountPvpItemIndex < 16");
    ASSERT_MSG(unlockBits < 16, "bitCountUnlockId < 16");
    writer->Write(4, TEMPLATE_TYPE_EQUIP);
    writer->Write(4, TEMPLATE_VERSION);
    writer->Write(4, itemBits);
    writer->Write(4, unlockBits);
    writer->Write(3, data.itemCount);
    for (uint32_t i = 0; i < data.itemCount; ++i) {
        const AccountTemplateItem& item = data.item[i];
        writer->Write(3, item.equipSlot);
        writer->Write(itemBits, item.pvpItemIndex);
        writer->Write(2, item.unlockCount);
        writer->Write(4, item.color);
        for (uint32_t u = 0; u < item.unlockCount; ++u)
            writer->Write(unlockBits, item.unlockId[u]);
    }
}

void AccountTemplateEncodeEquip(const AccountTemplateDataEquip& data, TArray<char16_t>* code) {
    ASSERT_MSG(code, "code");
    TArray<uint8_t> bytes;
    CBitWriter writer(&bytes);
    AccountTemplateWriteEquip(data, &writer);
    writer.Flush();
    code->SetCount(0);
    AccountTemplateEncodeChars(bytes, code);
}

// ---- Secondary profession ----

bool AccountTemplateSkillUsesSecondary(const AccountTemplateDataSkill& data) {
    // With no secondary profession there is nothing to use, and 0 must not be compared below,
    // where it would match skills of profession 0.
    if (!data.profSecondary)
        return false;
    // The count is capped and each id is checked against its table size before the lookup, so a
    // structure with out-of-range values can be examined too.
    for (uint32_t i = data.attribCount < ACCOUNT_TEMPLATE_ATTRIBS ? data.attribCount
                                                                  : ACCOUNT_TEMPLATE_ATTRIBS;
         i-- > 0;)
        if (data.attrib[i] < CHAR_ATTRIBS &&
            ConstAttribGetProfession(data.attrib[i]) == data.profSecondary)
            return true;
    // An empty slot (0) is no skill of any profession.
    for (uint32_t i = ACCOUNT_TEMPLATE_SKILLS; i-- > 0;)
        if (data.skill[i] && data.skill[i] < SKILLS &&
            ConstSkillGetData(data.skill[i])->profession == data.profSecondary)
            return true;
    return false;
}

// Sets the secondary profession to 0 when no attribute or skill of the build belongs to it;
// otherwise the build is left as it is.
void AccountTemplateSkillClearSecondary(AccountTemplateDataSkill* data) {
    ASSERT_MSG(data, "data");
    if (!AccountTemplateSkillUsesSecondary(*data))
        data->profSecondary = 0;
}
