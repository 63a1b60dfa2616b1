// Template codes: the character layer, round trips of skill builds and equipment sets,
// width codes, older codes, and what decoding refuses.
#include "Kv/Account/AcctTemplate.h"

#include "Kv/Const/ConstAttrib.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Const/ConstSkill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace {

std::u16string AcctTemplateTestSkillCode(const AccountTemplateDataSkill& data) {
    TArray<char16_t> code;
    AccountTemplateEncodeSkill(data, &code);
    EXPECT_EQ(code[code.Count() - 1], 0);
    return std::u16string(code.Ptr());
}

std::u16string AcctTemplateTestEquipCode(const AccountTemplateDataEquip& data) {
    TArray<char16_t> code;
    AccountTemplateEncodeEquip(data, &code);
    return std::u16string(code.Ptr());
}

// The first skill the template may hold for the profession (0: any profession).
uint32_t AcctTemplateTestSkill(uint32_t profession, uint32_t atLeast = 1) {
    for (uint32_t id = atLeast; id < SKILLS; ++id) {
        const ConstSkill* s = ConstSkillGetData(id);
        if (s->storeKind == 1 && s->profession == profession)
            return id;
    }
    ADD_FAILURE() << "no skill for profession " << profession;
    return 0;
}

// Attribute ids of a profession in enumeration order.
uint32_t AcctTemplateTestAttrib(uint32_t profession, bool primary) {
    uint32_t cursor = 0;
    for (uint32_t id; (id = ConstAttribEnumByProfession(profession, &cursor)) != CHAR_ATTRIBS;)
        if (bool(ConstAttribGetFlags(id) & CHAR_ATTRIB_FLAG_PRIMARY) == primary)
            return id;
    return CHAR_ATTRIBS;
}

AccountTemplateDataSkill AcctTemplateTestBuild() {
    AccountTemplateDataSkill d{};
    d.profPrimary = 1;
    d.profSecondary = 2;
    d.attribCount = 3;
    d.attrib[0] = AcctTemplateTestAttrib(1, true);
    d.attribValue[0] = 12;
    d.attrib[1] = AcctTemplateTestAttrib(1, false);
    d.attribValue[1] = 0;
    d.attrib[2] = AcctTemplateTestAttrib(2, false);
    d.attribValue[2] = 7;
    d.skill[0] = AcctTemplateTestSkill(1);
    d.skill[3] = AcctTemplateTestSkill(2);
    d.skill[7] = AcctTemplateTestSkill(0);
    return d;
}

TEST(AcctTemplate, CharacterLayer) {
    TArray<uint8_t> bytes;
    const uint8_t raw[] = {0xFF, 0x00, 0x81};
    bytes.Add(raw[0]);
    bytes.Add(raw[1]);
    bytes.Add(raw[2]);
    TArray<char16_t> text;
    AccountTemplateEncodeChars(bytes, &text);
    // 24 bits give four characters, least significant bits first.
    EXPECT_EQ(std::u16string(text.Ptr()), u"/DQg");
    TArray<uint8_t> back;
    AccountTemplateDecodeChars(text.Ptr(), &back);
    ASSERT_EQ(back.Count(), 3u);
    EXPECT_EQ(std::memcmp(back.Ptr(), raw, 3), 0);
    // Two bytes: ceil(16 / 6) = 3 characters, the last one's upper bits zero.
    TArray<uint8_t> two;
    two.Add(0xFF);
    two.Add(0xFF);
    TArray<char16_t> three;
    AccountTemplateEncodeChars(two, &three);
    EXPECT_EQ(std::u16string(three.Ptr()), u"//P");
    // Text ends at the first character outside the alphabet.
    TArray<uint8_t> cut;
    AccountTemplateDecodeChars(u"/DQg= trailing", &cut);
    EXPECT_EQ(cut.Count(), 3u);
    TArray<uint8_t> none;
    AccountTemplateDecodeChars(u"\u00e9/DQg", &none);
    EXPECT_EQ(none.Count(), 0u);
}

TEST(AcctTemplate, SkillBuildsRoundTrip) {
    AccountTemplateDataSkill d = AcctTemplateTestBuild();
    std::u16string code = AcctTemplateTestSkillCode(d);
    AccountTemplateDataSkill back{};
    uint32_t error = 99;
    ASSERT_TRUE(AccountTemplateDecodeSkill(code.c_str(), &back, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    EXPECT_EQ(std::memcmp(&back, &d, sizeof(d)), 0);
    // Trailing text after the code changes nothing.
    AccountTemplateDataSkill trailing{};
    EXPECT_TRUE(AccountTemplateDecodeSkill((code + u"= \n").c_str(), &trailing, &error));
    EXPECT_EQ(std::memcmp(&trailing, &d, sizeof(d)), 0);
    // An equipment decoder refuses a skill code.
    AccountTemplateDataEquip equip{};
    EXPECT_FALSE(AccountTemplateDecodeEquip(code.c_str(), &equip, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_INVALID);
}

// The skill width code follows the largest skill: 8-bit ids up to 255, 12-bit from 2048.
TEST(AcctTemplate, WidthCodes) {
    const struct {
        uint32_t largestSkill, widthCode;
    } cases[] = {{0, 0}, {255, 0}, {256, 1}, {511, 1}, {2047, 3}, {2048, 4}, {3433, 4}};
    for (const auto& c : cases) {
        AccountTemplateDataSkill d{};
        d.profPrimary = 1;
        d.skill[5] = c.largestSkill;
        TArray<char16_t> code;
        AccountTemplateEncodeSkill(d, &code);
        TArray<uint8_t> bytes;
        AccountTemplateDecodeChars(code.Ptr(), &bytes);
        CBitReader reader(bytes);
        // type, version, profession code, two professions, attribute count and code.
        reader.Read(4 + 4 + 2 + 4 + 4 + 4 + 4);
        EXPECT_EQ(reader.Read(4), c.widthCode) << c.largestSkill;
    }
    // Attribute 50 needs 6-bit ids (code 2); ids up to 15 keep 4 bits (code 0).
    for (uint32_t attrib : {15u, 16u, 50u}) {
        AccountTemplateDataSkill d{};
        d.profPrimary = 1;
        d.attribCount = 1;
        d.attrib[0] = attrib;
        TArray<char16_t> code;
        AccountTemplateEncodeSkill(d, &code);
        TArray<uint8_t> bytes;
        AccountTemplateDecodeChars(code.Ptr(), &bytes);
        CBitReader reader(bytes);
        reader.Read(4 + 4 + 2 + 4 + 4 + 4);
        EXPECT_EQ(reader.Read(4), attrib < 16 ? 0u : attrib < 32 ? 1u : 2u) << attrib;
    }
}

TEST(AcctTemplate, SkillCodesRefused) {
    const uint32_t third = 3;
    const struct {
        const char* what;
        std::function<void(AccountTemplateDataSkill&)> edit;
    } cases[] = {
        {"no primary profession", [](auto& d) { d.profPrimary = 0; }},
        {"attribute of a third profession", [&](auto& d) { d.attrib[1] = AcctTemplateTestAttrib(third, false); }},
        {"attribute of no profession", [](auto& d) { d.attrib[1] = 26; }},
        {"the secondary's primary attribute", [](auto& d) { d.attrib[2] = AcctTemplateTestAttrib(2, true); }},
        {"skill of a third profession", [&](auto& d) { d.skill[1] = AcctTemplateTestSkill(third); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AccountTemplateDataSkill d = AcctTemplateTestBuild();
        c.edit(d);
        std::u16string code = AcctTemplateTestSkillCode(d);
        AccountTemplateDataSkill back{};
        uint32_t error = 99;
        EXPECT_FALSE(AccountTemplateDecodeSkill(code.c_str(), &back, &error));
        EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_INVALID);
    }
    // An attribute value of 13, which the writer refuses: written as 12, raised in the
    // stream (the first value follows 26 header bits and the first id).
    {
        std::u16string code = AcctTemplateTestSkillCode(AcctTemplateTestBuild());
        TArray<uint8_t> bytes;
        AccountTemplateDecodeChars(code.c_str(), &bytes);
        CBitReader header(bytes);
        header.Read(22);
        uint32_t valueBit = 26 + header.Read(4) + 4;
        bytes[valueBit / 8] |= uint8_t(1u << (valueBit % 8)); // 12 (1100) becomes 13
        TArray<char16_t> raised;
        AccountTemplateEncodeChars(bytes, &raised);
        AccountTemplateDataSkill back{};
        uint32_t error = 99;
        EXPECT_FALSE(AccountTemplateDecodeSkill(raised.Ptr(), &back, &error));
        EXPECT_EQ(back.attribValue[0], 13u);
    }
    // A skill whose kind byte is not 1.
    for (uint32_t id = 1; id < SKILLS; ++id) {
        const ConstSkill* s = ConstSkillGetData(id);
        if (s->storeKind != 1 && s->profession == 0) {
            AccountTemplateDataSkill d = AcctTemplateTestBuild();
            d.skill[2] = id;
            AccountTemplateDataSkill back{};
            uint32_t error = 99;
            EXPECT_FALSE(AccountTemplateDecodeSkill(AcctTemplateTestSkillCode(d).c_str(), &back, &error));
            break;
        }
    }
    // Empty text, text outside the alphabet, a code cut short.
    std::u16string good = AcctTemplateTestSkillCode(AcctTemplateTestBuild());
    for (const std::u16string& text : {std::u16string(), std::u16string(u" abc"),
                                       good.substr(0, good.size() - 2)}) {
        AccountTemplateDataSkill back{};
        uint32_t error = 99;
        EXPECT_FALSE(AccountTemplateDecodeSkill(text.c_str(), &back, &error));
        EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_INVALID);
    }
}

// An older code has no type nibble: its version comes first, then the fields.
TEST(AcctTemplate, OlderCodesDecodeAndWriteBackCurrent) {
    AccountTemplateDataSkill d = AcctTemplateTestBuild();
    std::u16string current = AcctTemplateTestSkillCode(d);
    TArray<uint8_t> bytes;
    AccountTemplateDecodeChars(current.c_str(), &bytes);
    // Drop the type nibble: the version nibble (0) becomes the first.
    TArray<uint8_t> older;
    CBitReader reader(bytes);
    CBitWriter writer(&older);
    reader.Read(4);
    for (uint32_t bits = 8 * bytes.Count() - 4; bits; bits -= bits > 8 ? 8 : bits)
        writer.Write(bits > 8 ? 8 : bits, reader.Read(bits > 8 ? 8 : bits));
    writer.Flush();
    TArray<char16_t> olderText;
    AccountTemplateEncodeChars(older, &olderText);
    AccountTemplateDataSkill back{};
    uint32_t error = 99;
    ASSERT_TRUE(AccountTemplateDecodeSkill(olderText.Ptr(), &back, &error));
    EXPECT_EQ(std::memcmp(&back, &d, sizeof(d)), 0);
    EXPECT_EQ(AcctTemplateTestSkillCode(back), current);

    CBitReader any(older);
    AccountTemplateDataSkill anySkill{};
    AccountTemplateDataEquip anyEquip{};
    EXPECT_EQ(AccountTemplateDecodeAny(&any, &anySkill, &anyEquip), ACCOUNT_TEMPLATE_KIND_SKILL);
}

// Code text of a code's bits after a header of the given nibbles (none, one or two).
template <class F> std::u16string AcctTemplateTestHeaded(std::initializer_list<uint32_t> nibbles, F body) {
    TArray<uint8_t> bytes;
    CBitWriter writer(&bytes);
    for (uint32_t nibble : nibbles)
        writer.Write(4, nibble);
    body(&writer);
    writer.Flush();
    TArray<char16_t> text;
    AccountTemplateEncodeChars(bytes, &text);
    return std::u16string(text.Ptr());
}

// Skill fields after the header: the test build's professions and `count` pairs of an
// attribute (by default the primary's) at 6-bit ids, no skills.
void AcctTemplateTestSkillFields(CBitWriter* writer, uint32_t count, uint32_t attrib = UINT32_MAX) {
    if (attrib == UINT32_MAX)
        attrib = AcctTemplateTestAttrib(1, false);
    writer->Write(2, 0);
    writer->Write(4, 1);
    writer->Write(4, 2);
    writer->Write(4, count);
    writer->Write(4, 2);
    for (uint32_t i = 0; i < count; ++i) {
        writer->Write(6, attrib);
        writer->Write(4, 5);
    }
    writer->Write(4, 0);
    for (uint32_t i = 0; i < ACCOUNT_TEMPLATE_SKILLS; ++i)
        writer->Write(8, 0);
}

void AcctTemplateTestEquipFields(CBitWriter* writer) {
    writer->Write(4, 9);
    writer->Write(4, 9);
    writer->Write(3, 1);
    writer->Write(3, 2);
    writer->Write(9, 17);
    writer->Write(2, 1);
    writer->Write(4, 0);
    writer->Write(9, 389);
}

// Attribute ids come from the code: the table's last (of no profession) and every id past
// it are refused without reaching the table.
TEST(AcctTemplate, AttributeIdsAtAndPastTheTableEndAreRefused) {
    for (uint32_t id : {CHAR_ATTRIBS - 1, CHAR_ATTRIBS, 63u}) {
        const std::u16string code =
            AcctTemplateTestHeaded({14, 0}, [id](CBitWriter* w) { AcctTemplateTestSkillFields(w, 1, id); });
        AccountTemplateDataSkill back{};
        uint32_t error = 99;
        EXPECT_FALSE(AccountTemplateDecodeSkill(code.c_str(), &back, &error)) << id;
        EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_INVALID) << id;
        EXPECT_EQ(back.attrib[0], id);
    }
}

// The first nibble (and, for 14 and 15, the second) decide which reader takes the code.
TEST(AcctTemplate, HeaderDispatch) {
    const auto skill = [](CBitWriter* w) { AcctTemplateTestSkillFields(w, 2); };
    const auto equip = [](CBitWriter* w) { AcctTemplateTestEquipFields(w); };
    // Each decoder's answer for the code built for it; -1 where the other kind's fields
    // happen to read as valid or not (not a question of the header).
    const struct {
        const char* what;
        std::u16string code;
        int skill, equip;
        uint32_t any;
    } cases[] = {
        {"skill 14.0", AcctTemplateTestHeaded({14, 0}, skill), 1, 0, ACCOUNT_TEMPLATE_KIND_SKILL},
        {"skill 14.1", AcctTemplateTestHeaded({14, 1}, skill), 0, 0, ACCOUNT_TEMPLATE_KIND_NONE},
        {"older skill 0", AcctTemplateTestHeaded({0}, skill), 1, -1, ACCOUNT_TEMPLATE_KIND_SKILL},
        {"older skill 5", AcctTemplateTestHeaded({5}, skill), 1, -1, ACCOUNT_TEMPLATE_KIND_SKILL},
        // 1 is an older equipment code to the any-reader, an older skill code otherwise.
        {"older skill 1", AcctTemplateTestHeaded({1}, skill), 1, -1, ACCOUNT_TEMPLATE_KIND_EQUIP},
        {"equipment 15.0", AcctTemplateTestHeaded({15, 0}, equip), 0, 1, ACCOUNT_TEMPLATE_KIND_EQUIP},
        {"equipment 15.2", AcctTemplateTestHeaded({15, 2}, equip), 0, 0, ACCOUNT_TEMPLATE_KIND_NONE},
        {"older equipment 1", AcctTemplateTestHeaded({1}, equip), -1, 1, ACCOUNT_TEMPLATE_KIND_EQUIP},
        {"equipment fields as 14.0", AcctTemplateTestHeaded({14, 0}, equip), -1, 0, 9},
        {"skill fields as 15.0", AcctTemplateTestHeaded({15, 0}, skill), 0, -1, 9},
        // 14 and 15 are never older codes: fields right after them are refused.
        {"15 then skill fields", AcctTemplateTestHeaded({15}, skill), 0, 0, ACCOUNT_TEMPLATE_KIND_NONE},
        {"14 then equipment fields", AcctTemplateTestHeaded({14}, equip), 0, 0, ACCOUNT_TEMPLATE_KIND_NONE},
        // Eleven attributes fit the twelve slots; twelve are refused though all are read.
        {"eleven attributes", AcctTemplateTestHeaded({14, 0}, [](CBitWriter* w) { AcctTemplateTestSkillFields(w, 11); }),
         1, 0, ACCOUNT_TEMPLATE_KIND_SKILL},
        {"twelve attributes", AcctTemplateTestHeaded({14, 0}, [](CBitWriter* w) { AcctTemplateTestSkillFields(w, 12); }),
         0, 0, ACCOUNT_TEMPLATE_KIND_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AccountTemplateDataSkill skillData{};
        AccountTemplateDataEquip equipData{};
        uint32_t error = 99;
        const bool skillRead = AccountTemplateDecodeSkill(c.code.c_str(), &skillData, &error);
        EXPECT_EQ(error, skillRead ? ACCOUNT_TEMPLATE_ERROR_NONE : ACCOUNT_TEMPLATE_ERROR_INVALID);
        if (c.skill >= 0) {
            EXPECT_EQ(skillRead, c.skill == 1);
        }
        const bool equipRead = AccountTemplateDecodeEquip(c.code.c_str(), &equipData, &error);
        if (c.equip >= 0) {
            EXPECT_EQ(equipRead, c.equip == 1);
        }
        TArray<uint8_t> bytes;
        AccountTemplateDecodeChars(c.code.c_str(), &bytes);
        CBitReader reader(bytes);
        const uint32_t any = AccountTemplateDecodeAny(&reader, &skillData, &equipData);
        // 9: the header names the other kind, so the result is that kind's or none.
        if (c.any != 9) {
            EXPECT_EQ(any, c.any == ACCOUNT_TEMPLATE_KIND_EQUIP && !equipRead && c.equip < 0
                               ? ACCOUNT_TEMPLATE_KIND_NONE
                               : c.any);
        } else {
            EXPECT_NE(any, c.code == AcctTemplateTestHeaded({14, 0}, equip) ? ACCOUNT_TEMPLATE_KIND_EQUIP
                                                                            : ACCOUNT_TEMPLATE_KIND_SKILL);
        }
    }
    // An older equipment code writes back as a current one of the same set.
    AccountTemplateDataEquip older{};
    uint32_t error = 99;
    ASSERT_TRUE(AccountTemplateDecodeEquip(AcctTemplateTestHeaded({1}, equip).c_str(), &older, &error));
    EXPECT_EQ(older.item[0].unlockId[0], 389u);
    EXPECT_EQ(AcctTemplateTestEquipCode(older), AcctTemplateTestHeaded({15, 0}, equip));
}

AccountTemplateDataEquip AcctTemplateTestEquip() {
    AccountTemplateDataEquip e{};
    e.itemCount = 7;
    for (uint32_t i = 0; i < 7; ++i) {
        AccountTemplateItem& item = e.item[i];
        item.equipSlot = i;
        item.pvpItemIndex = i == 6 ? ITEM_PVP_ITEM_COUNT - 1 : i * 40;
        item.unlockCount = i % 4;
        for (uint32_t u = 0; u < item.unlockCount; ++u)
            item.unlockId[u] = i == 3 ? ITEM_PVP_UNLOCK_COUNT - 1 : 10 * i + u;
        item.color = i == 5 ? 13 : 0;
    }
    return e;
}

TEST(AcctTemplate, EquipmentSets) {
    AccountTemplateDataEquip e = AcctTemplateTestEquip();
    std::u16string code = AcctTemplateTestEquipCode(e);
    AccountTemplateDataEquip back{};
    uint32_t error = 99;
    ASSERT_TRUE(AccountTemplateDecodeEquip(code.c_str(), &back, &error));
    EXPECT_EQ(std::memcmp(&back, &e, sizeof(e)), 0);
    TArray<uint8_t> bytes;
    AccountTemplateDecodeChars(code.c_str(), &bytes);
    CBitReader any(bytes);
    AccountTemplateDataSkill anySkill{};
    AccountTemplateDataEquip anyEquip{};
    EXPECT_EQ(AccountTemplateDecodeAny(&any, &anySkill, &anyEquip), ACCOUNT_TEMPLATE_KIND_EQUIP);
    AccountTemplateDataSkill skill{};
    EXPECT_FALSE(AccountTemplateDecodeSkill(code.c_str(), &skill, &error));

    const struct {
        const char* what;
        uint32_t item, color, unlock, index;
        bool accepted;
    } cases[] = {
        {"colour 1", 1, 1, 0, 0, false},
        {"colour 13", 1, 13, 0, 0, true},
        {"colour 14", 1, 14, 0, 0, false},
        {"unlock 389", 1, 0, 389, 0, true},
        {"unlock 390", 1, 0, 390, 0, false},
        {"item 339", 1, 0, 0, 339, true},
        {"item 340", 1, 0, 0, 340, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AccountTemplateDataEquip edited = AcctTemplateTestEquip();
        AccountTemplateItem& item = edited.item[c.item];
        item.color = c.color;
        item.unlockId[0] = c.unlock;
        item.pvpItemIndex = c.index;
        AccountTemplateDataEquip decoded{};
        EXPECT_EQ(AccountTemplateDecodeEquip(AcctTemplateTestEquipCode(edited).c_str(), &decoded, &error),
                  c.accepted);
    }
}

TEST(AcctTemplate, SecondaryProfession) {
    AccountTemplateDataSkill d = AcctTemplateTestBuild();
    EXPECT_TRUE(AccountTemplateSkillUsesSecondary(d)); // an attribute of profession 2
    d.attribCount = 2;
    EXPECT_TRUE(AccountTemplateSkillUsesSecondary(d)); // and skill 3 is of profession 2
    d.skill[3] = 0;
    EXPECT_FALSE(AccountTemplateSkillUsesSecondary(d));
    AccountTemplateSkillClearSecondary(&d);
    EXPECT_EQ(d.profSecondary, 0u);
    EXPECT_FALSE(AccountTemplateSkillUsesSecondary(d));
}

TEST(AcctTemplateDeathTest, WriterPreconditions) {
    AccountTemplateDataSkill d = AcctTemplateTestBuild();
    d.attribValue[0] = 13;
    TArray<char16_t> code;
    EXPECT_DEATH(AccountTemplateEncodeSkill(d, &code), "data.attribValue\\[index\\] <= 12");
    d = AcctTemplateTestBuild();
    d.skill[0] = SKILLS;
    EXPECT_DEATH(AccountTemplateEncodeSkill(d, &code), "data.skill\\[index\\] < SKILLS");
    AccountTemplateDataEquip e{};
    e.itemCount = 1;
    e.item[0].equipSlot = 8;
    EXPECT_DEATH(AccountTemplateEncodeEquip(e, &code), "value");
    AccountTemplateDataSkill out;
    uint32_t error;
    EXPECT_DEATH(AccountTemplateDecodeSkill(nullptr, &out, &error), "code");
}

} // namespace
