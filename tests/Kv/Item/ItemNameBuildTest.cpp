#include "Kv/Item/ItemName.h"

#include "Kv/Const/ConstAttrib.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Const/ConstSkill.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Text/Text.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Coded = std::u16string;

uint32_t Word(uint32_t id, uint32_t a, uint32_t b) {
    return id << 20 | a << 8 | b;
}

// Template id with text parameters 10.. (ids or coded texts) and number parameters 1...
struct P {
    P(uint32_t id) : text(TextEncodeId(id)) {}
    P(const Coded& coded) : text(coded) {}
    Coded text;
};
Coded E(uint32_t id, std::vector<P> texts = {}, std::vector<uint32_t> numbers = {}) {
    TextParam params[8];
    uint32_t n = 0;
    for (uint32_t i = 0; i < texts.size(); ++i)
        params[n++] = TextParamText(10 + i, texts[i].text.c_str());
    for (uint32_t i = 0; i < numbers.size(); ++i)
        params[n++] = TextParamNumber(1 + i, numbers[i]);
    params[n] = TEXT_PARAM_END;
    return TextEncodeIdParams(id, params);
}
// Coded texts joined.
Coded Cat(std::initializer_list<Coded> parts) {
    TextWordArray array;
    for (const Coded& part : parts)
        if (!part.empty())
            TextAppendCoded(&array, part.c_str());
    return array.Count() ? Coded(array.Ptr()) : Coded();
}
// A line followed by its conditions, as one block holds them without markup.
Coded LineWith(const Coded& line, const Coded& conditions) {
    return conditions.empty() ? line : Cat({line, E(2472, {conditions})});
}
Coded Conds(std::initializer_list<Coded> parts) {
    TextWordArray array;
    for (const Coded& part : parts) {
        if (array.Count())
            TextAppendId(&array, 2475);
        TextAppendCoded(&array, part.c_str());
    }
    return Coded(array.Ptr());
}
Coded Attr(uint32_t attrib) {
    return TextEncodeId(ConstAttribGetName(attrib));
}

struct Built {
    Coded name, singular, description;
};

class ItemNameBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        TextStartup();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        m_base = TextEncodeId(40000);
    }
    void TearDown() override {
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
    }
    Built Build(std::vector<uint32_t> code, uint32_t type = 2, uint32_t displayFlags = 0,
                uint32_t itemFlags = 0, uint32_t quantity = 1, uint32_t value = 0,
                uint32_t price = 0, uint32_t restriction = 0) {
        const char16_t* name = nullptr;
        const char16_t* singular = nullptr;
        const char16_t* description = nullptr;
        ItemNameBuild(m_base.c_str(), quantity, type, restriction, displayFlags, itemFlags, value,
                      price, static_cast<uint32_t>(code.size()), code.data(), &name, &singular,
                      &description);
        return {name ? name : u"", singular ? singular : u"", description ? description : u""};
    }
    PropContext* m_context = nullptr;
    Coded m_base;
    CLogCapture m_log;
};

TEST_F(ItemNameBuildTest, NameTemplatesByQuantityPrefixAndSuffix) {
    // Markers: item attribute 4 (a named one) as prefix (bit 0 clear), attribute 6 as
    // suffix (bit 0 set).
    const uint32_t prefixMarker = Word(7, 0, 4 << 1);
    const uint32_t suffixMarker = Word(7, 0, 6 << 1 | 1);
    const Coded pre = TextEncodeId(ConstItemGetAttributeText(4));
    const Coded suf = TextEncodeId(ConstItemGetAttributeText(6));
    struct {
        std::vector<uint32_t> code;
        uint32_t quantity, displayFlags, itemFlags;
        Coded name;
    } const cases[] = {
        {{}, 1, 0, 0, m_base},
        {{}, 2, 0, 0, E(2357, {m_base}, {2})},
        {{}, 1, 0x400, 0, E(2357, {m_base}, {1})},
        {{prefixMarker}, 1, 0, 0, E(2352, {m_base, pre})},
        {{suffixMarker}, 1, 0, 0, E(2355, {m_base, suf})},
        {{prefixMarker, suffixMarker}, 1, 0, 0, E(2353, {m_base, pre, suf})},
        {{prefixMarker, suffixMarker}, 3, 0, 0, E(2359, {m_base, pre, suf}, {3})},
        {{prefixMarker}, 3, 0, 0, E(2358, {m_base, pre}, {3})},
        {{suffixMarker}, 3, 0, 0, E(2361, {m_base, suf}, {3})},
        // Flag 0x10 without 0x10000000 takes no name part; with it, it does.
        {{prefixMarker, suffixMarker}, 1, 0, 0x10, m_base},
        {{prefixMarker}, 1, 0, 0x10000010, E(2352, {m_base, pre})},
        // A second marker of the same kind makes no second name part.
        {{prefixMarker, Word(7, 0, 9 << 1)}, 1, 0, 0, E(2352, {m_base, pre})},
        // No attribute names: the marker and its word are skipped.
        {{prefixMarker}, 1, 0x100, 0, m_base},
        // Colour markup wrappers by item flags.
        {{}, 1, 0x1, 0, E(2365, {m_base})},
        {{}, 1, 0x1, 0x10, E(2371, {m_base})},
        {{}, 1, 0x1, 0x10000010, E(65820, {m_base})},
        {{}, 1, 0x1, 0x20000, E(2368, {m_base})},
        {{}, 1, 0x1, 0x400000, E(2370, {m_base})},
    };
    for (const auto& c : cases) {
        const Built built = Build(c.code, 2, c.displayFlags, c.itemFlags, c.quantity);
        EXPECT_EQ(built.name, c.name) << c.quantity << " " << c.displayFlags << " " << c.itemFlags
                                      << " words " << c.code.size();
    }
    // The singular name ignores the quantity; a quality-coloured line picks 2367.
    const Built built = Build({Word(528, 0, 5)}, 2, 0x1, 0, 4);
    EXPECT_EQ(built.name, E(2367, {E(2357, {m_base}, {4})}));
    EXPECT_EQ(built.singular, E(2367, {m_base}));
    // Dye colour 3 names a suffix with 0x2000: templates 2356 and 2362.
    const Coded dye = E(8, {ConstItemGetColor(3)});
    EXPECT_EQ(Build({Word(589, 3, 0)}).name, E(2356, {m_base, dye}));
    EXPECT_EQ(Build({Word(589, 3, 0)}, 2, 0, 0, 2).name, E(2362, {m_base, dye}, {2}));
    // Type 20 names its value; a price appends 71729.
    EXPECT_EQ(Build({}, 20, 0, 0, 1, 7).name, E(2357, {m_base}, {7}));
    EXPECT_EQ(Build({}, 2, 0x8, 0, 1, 0, 10).name, Cat({m_base, E(71729)}));
    EXPECT_EQ(m_log.Take(), "");
}

// One word per group, no markup: the description is the line (block 1 unless named)
// followed by its conditions.
TEST_F(ItemNameBuildTest, ConditionAndLineTablesAsCodedStrings) {
    const uint32_t attrib = 5;
    struct {
        std::vector<uint32_t> code;
        Coded description;
    } const cases[] = {
        // Conditions (table C) wait for the next line.
        {{Word(1, attrib, 9), Word(528, 0, 4)},
         LineWith(E(2436, {2372}, {4}), E(2473, {Attr(attrib)}, {9}))},
        {{Word(3, 0, 0), Word(4, 0, 0), Word(528, 0, 4)},
         LineWith(E(2436, {2372}, {4}), Conds({E(2477), E(2480)}))},
        {{Word(5, 20, 0), Word(528, 0, 4)}, LineWith(E(2436, {2372}, {4}), E(2476, {3}))},
        {{Word(5, 2, 0), Word(528, 0, 4)},
         LineWith(E(2436, {2372}, {4}), E(2476, {ConstCharGetDamageName(2)}))},
        {{Word(6, 7, 0) | 0x80000000, Word(528, 0, 4)},
         LineWith(E(2436, {2372}, {4}), E(2473, {2390}, {7}))},
        {{Word(6, 7, 0)}, E(2474, {2389}, {7})},
        {{Word(8, 3, 0), Word(528, 0, 4)},
         LineWith(E(2436, {2372}, {4}), E(2479, {ConstCharGetKindName(3)}))},
        {{Word(11, 2, 0), Word(528, 0, 4)},
         LineWith(E(2436, {2372}, {4}), E(52124, {ItemNameGetKindText(2)}))},
        {{Word(11, 0, 0), Word(528, 0, 4)}, E(2436, {2372}, {4})}, // kind 0 has no text
        {{Word(15, 3, 0), Word(16, 4, 0), Word(19, 0, 0), Word(528, 0, 4)},
         LineWith(E(2436, {2372}, {4}), Conds({E(27726, {}, {3}), E(31874, {}, {4}), E(52064)}))},
        {{Word(513, 0, 6)}, LineWith(E(2430, {2372}, {6}), E(2484))},
        // Lines (table M).
        {{Word(514, 0, 6)}, LineWith(E(2430, {2372}, {6}), E(2485))},
        {{Word(515, 30, 0)}, E(2431, {2374}, {70})},
        {{Word(518, 0, 12)}, E(2431, {2380}, {12})},
        {{Word(519, 4, 6)}, LineWith(E(2430, {56143}, {6}), E(2439, {2376}, {4}))},
        {{Word(526, 0, 6)}, E(2430, {2387}, {6})},
        {{Word(527, 5, 0)}, E(2436, {2372}, {5})},
        {{Word(558, 0x3ff, 0)}, E(2430, {2072}, {1})}, // -1
        {{Word(619, 0x201, 0)}, E(2430, {56143}, {511})},
        {{Word(529, 2, 3)},
         LineWith(E(2436, {2372}, {3}), E(2476, {ConstCharGetDamageName(2)}))},
        {{Word(540, 0, 3)}, LineWith(E(2436, {2372}, {3}), E(2488))},
        {{Word(539, 40, 3)}, LineWith(E(2436, {2372}, {3}), E(2491, {2386}, {40}))},
        {{Word(543, attrib, 2)}, LineWith(E(2436, {Attr(attrib)}, {2}), E(2481))},
        {{Word(545, 4, attrib)}, LineWith(E(2433, {2375, Attr(attrib)}), E(2439, {2376}, {4}))},
        {{Word(555, 0, 8)}, E(2466, {}, {8})},
        {{Word(564, 9, 0)}, E(2436, {2386}, {9})},
        {{Word(571, 0, 3)}, LineWith(E(2465), E(2439, {2376}, {3}))},
        {{Word(580, 12, 0)}, E(2464, {}, {12})}, // block 0
        {{Word(585, 100, 0)}, u""},
        {{Word(585, 101, 0)}, E(2437, {2380}, {1})},
        {{Word(594, 7, 0)}, E(2438, {2388}, {7})},
        {{Word(610, 0, 0)}, E(2505)},
        {{Word(615, 9, 2)}, E(2448, {}, {9})}, // L[8]
        {{Word(628, 3, 0)}, LineWith(E(2436, {2372}, {3}), E(53730))},
        {{Word(639, 3, 0)}, E(2430, {56143}, {3})},
        {{Word(645, 9, 0)}, u""}, // conditions alone make no line
        {{Word(645, 2, 0)},
         LineWith(E(2471, {ConstCharGetConditionName(2)}), E(2481))},
        {{Word(649, 0, 5) | 0x3fff0}, E(2430, {2069}, {16 - 5})},
        {{Word(576, 1, 1), Word(630, 1, 1), Word(648, 1, 1)}, u""}, // make nothing
        {{Word(700, 0, 0), Word(21, 0, 0), Word(512, 0, 0)}, u""}, // other ids ignored
    };
    for (const auto& c : cases) {
        const Built built = Build(c.code);
        EXPECT_EQ(built.description, c.description)
            << "first word 0x" << std::hex << c.code[0];
    }
    EXPECT_EQ(m_log.Take(), "");
}

TEST_F(ItemNameBuildTest, GroupsFlushOnceAndSkipMarkedWords) {
    // Bit 19 ends a group; two line words in one group add to one line.
    const uint32_t end = 0x80000;
    EXPECT_EQ(Build({Word(555, 0, 1), Word(555, 0, 2)}).description,
              Cat({E(2466, {}, {1}), E(2466, {}, {2})}));
    EXPECT_EQ(Build({Word(555, 0, 1) | end, Word(555, 0, 2)}).description,
              Cat({E(2466, {}, {1}), E(2, {}, {}), E(2466, {}, {2})}));
    // Bit 18 and words from the terminator up are skipped.
    EXPECT_EQ(Build({Word(555, 0, 1) | 0x40000, 0xC0000000, Word(555, 0, 3)}).description,
              E(2466, {}, {3}));
    // Two 584 in one group: one damage line, from the later word.
    EXPECT_EQ(Build({Word(584, 9, 3), Word(584, 20, 6)}).description,
              E(2440, {2382}, {6, 20}));
    // With a damage type: 2441 with its name.
    EXPECT_EQ(Build({Word(587, 2, 0), Word(584, 20, 6)}).description,
              E(2441, {2382, ConstCharGetDamageName(2)}, {6, 20}));
    // Conditions of a group without a line wait for the next flushed line.
    EXPECT_EQ(Build({Word(3, 0, 0) | end, Word(555, 0, 1)}).description,
              LineWith(E(2466, {}, {1}), E(2477)));
    // Type 17: no modifier lines.
    EXPECT_EQ(Build({Word(555, 0, 1)}, 17).description, u"");
    // Blocks in order 0, 1, 2 joined by text 2.
    EXPECT_EQ(Build({Word(611, 1, 0) | end, Word(580, 1, 0) | end, Word(555, 0, 1)}).description,
              Cat({E(2464, {}, {1}), E(2), E(2466, {}, {1}), E(2), E(2444)}));
}

TEST_F(ItemNameBuildTest, RequirementsThreeRanksAndFooters) {
    const uint32_t attrib = 5;
    const Coded req = E(2473, {Attr(attrib)}, {9});
    // 633 sets the requirement for 635.
    EXPECT_EQ(Build({Word(633, attrib, 9), Word(635, 4, 0)}).description,
              LineWith(E(2438, {2372}, {4}), req));
    // Markup: requirement wrapper 2369 only with display flag 0x200.
    const Built wrapped = Build({Word(633, attrib, 9), Word(635, 4, 0)}, 2, 0x201);
    EXPECT_EQ(wrapped.description,
              Cat({E(2363, {E(2438, {2372}, {4})}), E(2369, {E(2472, {req})})}));
    const Built plain = Build({Word(633, attrib, 9), Word(635, 4, 0)}, 2, 0x1);
    EXPECT_EQ(plain.description,
              Cat({E(2363, {E(2438, {2372}, {4})}), E(2366, {E(2472, {req})})}));
    // Three-rank lines by type.
    EXPECT_EQ(Build({Word(620, 0, 4)}, 4).description, E(2436, {2383}, {4}));
    EXPECT_EQ(Build({Word(620, 0, 4)}, 7).description, E(2436, {2383}, {12}));
    EXPECT_EQ(Build({Word(620, 0, 4)}, 19).description, E(2436, {2383}, {8}));
    EXPECT_EQ(Build({Word(620, 0, 4)}, 2).description,
              Cat({LineWith(E(2436, {2383}, {12}), E(51815)), E(2),
                   LineWith(E(2436, {2383}, {8}), E(51816)), E(2),
                   LineWith(E(2436, {2383}, {4}), E(51817))}));
    // Footers: value (flag 0x80, item flag 1), price (0x8), type line (0x20).
    EXPECT_EQ(Build({}, 2, 0x80, 1, 3, 500).description,
              E(2442, {2393, Coded(ItemNameFormatMoney(1500, 1))}));
    EXPECT_EQ(Build({}, 20, 0x80, 1, 3, 500).description, u"");
    EXPECT_EQ(Build({}, 2, 0x8, 0, 1, 0, 2500).description,
              E(2442, {71728, Coded(ItemNameFormatMoney(2500, 0))}));
    EXPECT_EQ(Build({}, 8, 0x20).description, E(2455));
    EXPECT_EQ(Build({}, 2, 0x20).description, u"");
    // A skill line: text 8 over the description with the value at rank 1 (level 0).
    const uint32_t skill = 5;
    const ConstSkill* data = ConstSkillGetData(skill);
    Coded conds;
    if (data->flags & 0x10000)
        conds = E(2481);
    else if (data->flags & 0x20000)
        conds = E(2482);
    EXPECT_EQ(Build({Word(600, 0, skill)}).description,
              LineWith(E(8, {data->description}, {ConstSkillScale(0, data->scaled[0], data->scaled[1])}),
                       conds));
    EXPECT_EQ(m_log.Take(), "");
}

TEST_F(ItemNameBuildTest, BadServerWordsAreLoggedAndSkipped) {
    struct {
        uint32_t word;
        const char* problem;
    } const cases[] = {
        {Word(635, 4, 0), "m_attribRestrict < CHAR_ATTRIBS"},
        {Word(636, 4, 0), "m_attribRestrict < CHAR_ATTRIBS"},
        {Word(637, 4, 0), "m_attribRestrict < CHAR_ATTRIBS"},
        {Word(641, 4, 0), "m_attribRestrict < CHAR_ATTRIBS"},
        {Word(1, 51, 3), "attrib < CHAR_ATTRIBS"},
        {Word(8, 12, 0), "kind < CHAR_KINDS"},
        {Word(589, 14, 0), "color < ITEM_COLORS"},
    };
    for (const auto& c : cases) {
        const Built built = Build({c.word, Word(555, 0, 1)});
        EXPECT_EQ(built.description, E(2466, {}, {1})) << std::hex << c.word;
        char expected[160];
        std::snprintf(expected, sizeof expected, "Error: ItemNameBuild (word 0x%08x): %s\n",
                      c.word, c.problem);
        EXPECT_EQ(m_log.Take(), expected);
    }
    // The last valid values pass.
    Build({Word(1, 50, 3), Word(8, 11, 0), Word(589, 13, 0)});
    EXPECT_EQ(m_log.Take(), "");
    // 650 marked as suffix (by a marker whose attribute has no name of its own) with an
    // attribute outside its list; a listed one names its suffix text.
    const uint32_t marker = Word(7, 0, 1 << 1 | 1);
    const Built bad = Build({marker, Word(650, 1, 2)});
    EXPECT_EQ(m_log.Take(), "Error: ItemNameBuild (word 0x28a00102): No valid case for switch "
                            "variable 'eval'\n");
    EXPECT_EQ(bad.name, m_base);
    EXPECT_EQ(Build({marker, Word(650, 35, 2)}).name, E(2355, {m_base, 79282}));
    EXPECT_EQ(m_log.Take(), "");
    // A skill rank (601) whose attribute level scales past the number range.
    uint32_t skill = 0;
    while (ConstSkillGetData(skill)->scaled[1] <= ConstSkillGetData(skill)->scaled[0])
        ++skill;
    Build({600u << 20 | skill, 601u << 20 | 20});
    EXPECT_EQ(m_log.Take(), "");
    Build({600u << 20 | skill, 601u << 20 | 0x3ffff});
    EXPECT_EQ(m_log.Take(), "Error: ItemNameBuild (skill " + std::to_string(skill) +
                                ", rank 262144): rank past the scale\n");
}

} // namespace
