// The item-name builder: an item's data and modifier code to its name, its name for a
// quantity of one and its description, all coded texts made of text ids. Server words that
// name something past a constant table are logged and skipped, so a bad code never ends
// the process.
#include "Kv/Item/ItemName.h"

#include "Kv/Const/ConstAttrib.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Const/ConstSkill.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Text/Text.h"

#include <initializer_list>
#include <utility>

namespace {

constexpr uint32_t TEXTSTRS = ITEM_TEXT_NONE;
// First value past the damage types. m_damageType starts at it to mean that no damage type is
// known, and the modifier words refuse a type at or above it before asking for its name.
constexpr uint32_t ITEM_NAME_DAMAGE_NONE = 14;
// Names no condition: words 631 and 645 accept this value without making a line for it, and refuse
// only larger ones.
constexpr uint32_t ITEM_NAME_CONDITIONS = 9;
// Words from here up have both top bits set. Group, ILaterInGroup and the search for word 633 pass
// over them.
constexpr uint32_t ITEM_NAME_CODE_END = 0xC0000000;

// Indexed by m_colorCurr, 0 to 8. Entry 2 stands for "the item's own colour": Flush replaces it
// with one of 3 to 7 before the lookup, so 2 must not reach the table.
constexpr uint32_t s_colorText[] = {2366, 2363, TEXTSTRS, 2364, 2370, 2368, 2371, 65820, 71727};

// Several lookups share this table, each with its own base: ranks at 0, word 611 at 4, word 615 at
// 6, word 606 at 7 and word 609 at 17. An inserted entry shifts all that follow. Word 606 with A =
// 1 reads entry 8, text 2448.
constexpr uint32_t s_textList[] = {100298, 2394,  2395,  2396,  100298, 2444,  2445,  2446,
                                   2448,   2449,  2450,  2447,  74690,  74699, 100298, 84431,
                                   84432,  69416, 69417, 69418, 69419,  69420};

constexpr uint32_t s_numbersN1[] = {1, 3, 5};
constexpr uint32_t s_numbersN2[] = {1, 2, 3};
constexpr uint32_t s_numbersN3[] = {1, 2, 3, 4};
constexpr uint32_t s_numbersN4[] = {80, 60, 40, 20};
constexpr uint32_t s_textsT1[] = {2094, 2096, 2100, 2102};

struct ItemNameGroup {
    uint32_t count;
    uint32_t texts[5];
};
// Restriction values 45 to 50 name a group of attribute-name texts.
constexpr uint32_t ITEM_NAME_GROUP_FIRST = 45;
// Row n serves restriction 45 + n, so 49 reads row 4 with its five texts. Word 634 checks the
// restriction against CHAR_ATTRIBS alone before indexing, so there must be a row for each value
// from 45 up to that bound.
constexpr ItemNameGroup s_attribGroups[] = {
    {5, {2104, 2078, 2092, 2098, 2146}}, {4, {2078, 2080, 2082, 2084}},
    {4, {2092, 2086, 2090, 2088}},       {5, {2098, 2094, 2096, 2100, 2102}},
    {4, {2104, 2106, 2110, 2108}},       {4, {2144, 2148, 2150, 2146}},
};

struct ItemNameSuffix650 {
    uint32_t attrib;
    uint32_t text;
};
// Suffix texts for word 650 when it follows a suffix marker. An attribute without a row then gets
// the word logged and dropped, its description line included.
constexpr ItemNameSuffix650 s_suffix650[] = {{0, 79276},  {6, 79277},  {12, 79279}, {16, 79278},
                                             {17, 79280}, {23, 79281}, {35, 79282}, {36, 79283},
                                             {40, 79284}, {44, 79285}};

// State of one build. Some bits follow from the caller's display flags; others are set as words
// are read and change later lines or the name. BF_REQUIREMENT and BF_DAMAGE_PREFIX are cleared
// again on the way, once a line has used them.
enum : uint32_t {
    BF_QUALITY = 0x1,
    BF_DAMAGE_PREFIX = 0x2,
    BF_MARKUP = 0x4,
    BF_QUANTITY = 0x8,
    BF_ATTRIB_LINE = 0x10,
    BF_PREFIX = 0x20,
    BF_SUFFIX = 0x40,
    BF_NO_MODIFIERS = 0x80,
    BF_PRICE = 0x100,
    BF_REQUIREMENT_WRAP = 0x200,
    BF_REQUIREMENT = 0x400,
    BF_TYPE_LINES = 0x800,
    BF_NO_ATTRIB_NAMES = 0x1000,
    BF_DYE = 0x2000,
};

enum ItemNameMark : uint32_t { MARK_NONE, MARK_LINE, MARK_PREFIX, MARK_SUFFIX };

// Layout of a code word: bits 20 to 29 hold the id, bit 19 ends a group, bit 18 makes Group skip
// the word, bits 0 to 17 hold the arguments. For example 0x20200A05 has id 514, A = 10 and B = 5.
uint32_t IdOf(uint32_t word) {
    return (word >> 20) & 0x3ff;
}
uint32_t ArgA(uint32_t word) {
    return (word >> 8) & 0x3ff;
}
uint32_t ArgB(uint32_t word) {
    return word & 0xff;
}
// The whole 18-bit argument field, overlapping ArgA and ArgB: 0xA05 is V = 2565, or A = 10 with B
// = 5.
uint32_t ArgV(uint32_t word) {
    return word & 0x3ffff;
}
// A as ten-bit two's complement, -512 to 511: 0x3fb is 1019, and 1019 - 1024 gives -5.
int32_t ArgSa(uint32_t word) {
    const int32_t a = static_cast<int32_t>(ArgA(word));
    return a & 0x200 ? a - 0x400 : a;
}
// V as 18-bit two's complement: 0x3fffb gives -5.
int32_t ArgSv(uint32_t word) {
    const int32_t v = static_cast<int32_t>(ArgV(word));
    return v & 0x20000 ? v - 0x40000 : v;
}

// One Build runs Header, the word groups and Footer, then composes the names and the description.
// Handlers gather text in m_line and m_conditions, and Flush moves both into one of three blocks
// that are finally joined in order. Prefix, suffix and flags collect on the side, so a name can
// only be composed after the last word. The object is reused, and its state must be reset at the
// start of each Build.
class CItemNameBuilder {
public:
    const char16_t* Build(const char16_t* baseName, uint32_t quantity, uint32_t type,
                          uint32_t restriction, uint32_t displayFlags, uint32_t itemFlags,
                          uint32_t value, uint32_t price, uint32_t codeCount,
                          const uint32_t* code, const char16_t** outName,
                          const char16_t** outSingular, const char16_t** outDescription);

private:
    // A text id or a coded text as a parameter. Everything joined here is made by the text
    // service or checked on entry (the base name), so the appends skip the re-validation
    // that would make a long description quadratic.
    struct Arg {
        Arg(uint32_t id) : id(id) {}
        // A null pointer leaves coded null, and the argument is then read as text id 0.
        Arg(const char16_t* text) : coded(text) {}
        uint32_t id = 0;
        const char16_t* coded = nullptr;
    };
    static constexpr uint32_t ARG_TEXTS_MAX = 3;

    static void AppendArg(TextWordArray* array, const Arg& text) {
        if (text.coded)
            TextAppendCodedTrusted(array, text.coded);
        else
            TextAppendIdParamsTrusted(array, text.id, nullptr);
    }
    void Append(TextWordArray* array, uint32_t id, std::initializer_list<Arg> texts,
                std::initializer_list<uint32_t> numbers);
    // Replaces the array's content. The array is emptied before the texts are read, so no text
    // argument may point into it.
    void Set(TextWordArray* array, uint32_t id, std::initializer_list<Arg> texts,
             std::initializer_list<uint32_t> numbers) {
        array->SetCount(0, 0);
        Append(array, id, texts, numbers);
    }
    // Adds to the pending line and does not start a new one: two calls without a Flush between
    // them form a single line, and the block and colour of the second call apply to both. Block
    // runs from 0 to 2; colour 2 is resolved in Flush.
    void Line(uint32_t id, std::initializer_list<Arg> texts, std::initializer_list<uint32_t> numbers,
              uint32_t block = 1, uint32_t color = 2) {
        Append(&m_line, id, texts, numbers);
        m_block = block;
        m_colorCurr = color;
    }
    // Conditions pile up with text 2475 between them until a line is flushed, so they may be
    // queued before or after that line's own text.
    void Cond(uint32_t id, std::initializer_list<Arg> texts = {},
              std::initializer_list<uint32_t> numbers = {}) {
        if (m_conditions.Count())
            TextAppendIdParamsTrusted(&m_conditions, 2475, nullptr);
        Append(&m_conditions, id, texts, numbers);
    }
    // Looks up the name without a check, so callers must first make sure that m_attribRestrict is
    // below CHAR_ATTRIBS.
    void Requirement() {
        Cond(2473, {ConstAttribGetName(m_attribRestrict)}, {m_requirement});
        m_flags |= BF_REQUIREMENT;
    }
    // Number parameters are unsigned, so the sign picks the template: -3 becomes 2430 with 3,
    // while 3 becomes 2436 with 3. Zero counts as positive.
    void Signed(uint32_t title, int32_t n, uint32_t block = 1, uint32_t color = 2) {
        if (n < 0)
            Line(2430, {title}, {static_cast<uint32_t>(-n)}, block, color);
        else
            Line(2436, {title}, {static_cast<uint32_t>(n)}, block, color);
    }
    void Flush();
    void TakeName(TextWordArray* part, const Arg& name);
    void TakeSuffix(const Arg& name) { TakeName(&m_suffix, name); }
    // Text 8 with the name, or with 2443 (name, rank word) for ranks 1 to 3.
    void RankedSuffix(uint32_t name, uint32_t rank) {
        // Needs both scratch arrays: the first result is an argument of the second Set, which
        // empties its own target. Rank 2 reads s_textList[2], text 2395.
        if (rank >= 1 && rank <= 3) {
            Set(&m_scratch, 2443, {name, s_textList[rank]}, {});
            Set(&m_scratch2, 8, {m_scratch.Ptr()}, {});
        } else {
            Set(&m_scratch2, 8, {name}, {});
        }
        TakeSuffix(m_scratch2.Ptr());
    }
    void Header(uint32_t displayFlags, uint32_t price, uint32_t codeCount, const uint32_t* code);
    void Footer(uint32_t displayFlags, uint32_t quantity, uint32_t value);
    void Group(const uint32_t* first, const uint32_t* end);
    void Marker(uint32_t word);
    bool Condition(uint32_t word);
    bool Modifier(uint32_t word, const uint32_t* next, const uint32_t* end);
    bool Skill(uint32_t skill, uint32_t rank);
    void ThreeRank(uint32_t tmpl, const Arg& title, uint32_t n);
    void Damage(uint32_t min, uint32_t max);
    bool AttribOk(uint32_t word, uint32_t attrib);
    void Bad(uint32_t word, const char16_t* problem);
    const char16_t* Name(uint32_t quantity, TextWordArray* target);

    uint32_t m_requirement = 0;
    // CHAR_ATTRIBS means no restriction. Header fills this and m_requirement from word 633 before
    // any group is read.
    uint32_t m_attribRestrict = CHAR_ATTRIBS;
    const char16_t* m_baseName = nullptr;
    uint32_t m_colorCurr = 1;
    uint32_t m_damageType = ITEM_NAME_DAMAGE_NONE;
    uint32_t m_flags = 0;
    // Text of the first line marker, TEXTSTRS while there is none. For a component it can take the
    // place of the base name.
    uint32_t m_componentName = TEXTSTRS;
    uint32_t m_itemFlags = 0;
    uint32_t m_type = 0;
    uint32_t m_restriction = 0;
    // One slot with three writers: the kind of condition 8, the value of word 579 and the skill of
    // word 600. The latest one wins and a new group does not reset it, so its readers depend on
    // word order.
    uint32_t m_kindValue = 0;
    uint32_t m_kindAttrib = 0;
    uint32_t m_block = 2;
    ItemNameMark m_mark = MARK_NONE;
    TextWordArray m_conditions;
    TextWordArray m_prefix;
    TextWordArray m_line;
    TextWordArray m_blocks[3];
    TextWordArray m_suffix;
    // Short-lived: Flush, Name and the suffix code overwrite it, so a text built here must be used
    // before the next such call.
    TextWordArray m_scratch;
    TextWordArray m_scratch2;
    TextWordArray m_name;
    TextWordArray m_singular;
    TextWordArray m_description;
    TextWordArray m_args[ARG_TEXTS_MAX]; // the text-id parameters of one append
};

void CItemNameBuilder::Append(TextWordArray* array, uint32_t id, std::initializer_list<Arg> texts,
                              std::initializer_list<uint32_t> numbers) {
    TextParam params[6];
    // Fewer than six parameters leaves room for the closing TEXT_PARAM_END.
    ASSERT_MSG(texts.size() <= ARG_TEXTS_MAX && texts.size() + numbers.size() < 6,
               "texts.size() <= ARG_TEXTS_MAX");
    uint32_t n = 0;
    // Texts and numbers are numbered separately, each from its own first kind. Texts go in first,
    // so n also picks a separate m_args entry for each text id; all these texts must exist
    // together when the template is appended below.
    uint32_t kind = TEXT_PARAM_KIND_SEGMENT_FIRST;
    for (const Arg& text : texts) {
        const char16_t* coded = text.coded;
        if (!coded) {
            m_args[n].SetCount(0, 0);
            coded = TextAppendIdParamsTrusted(&m_args[n], text.id, nullptr);
        }
        params[n++] = TextParamText(kind++, coded);
    }
    kind = TEXT_PARAM_KIND_NUMBER_FIRST;
    for (uint32_t number : numbers)
        params[n++] = TextParamNumber(kind++, number);
    params[n] = TEXT_PARAM_END;
    TextAppendIdParamsTrusted(array, id, params);
}

// Only logs. The caller has to return by itself before it uses the value as an index.
void CItemNameBuilder::Bad(uint32_t word, const char16_t* problem) {
    LogMsg(LOG_ERROR, u"ItemNameBuild (word 0x%08x): %s", word, problem);
}

bool CItemNameBuilder::AttribOk(uint32_t word, uint32_t attrib) {
    if (attrib < CHAR_ATTRIBS)
        return true;
    Bad(word, u"attrib < CHAR_ATTRIBS");
    return false;
}

// Moves the pending line and its conditions into the line's block. Without line text it returns at
// once and leaves any conditions waiting, so they attach to the next line that is flushed.
void CItemNameBuilder::Flush() {
    if (!m_line.Count())
        return;
    TextWordArray* block = &m_blocks[m_block];
    if (block->Count())
        TextAppendIdParamsTrusted(block, 2, nullptr);
    // Item flag 0x10 outranks 0x400000, which outranks 0x20000. BF_QUALITY records that such a
    // line was made; Name picks its default colour by it, and so has to run after the last Flush.
    if (m_colorCurr == 2) {
        m_flags |= BF_QUALITY;
        if (m_itemFlags & 0x10)
            m_colorCurr = (m_itemFlags & 0x10000000) ? 7 : 6;
        else if (m_itemFlags & 0x400000)
            m_colorCurr = 4;
        else if (m_itemFlags & 0x20000)
            m_colorCurr = 5;
        else
            m_colorCurr = 3;
    }
    ASSERT_MSG(m_colorCurr < sizeof(s_colorText) / sizeof(s_colorText[0]),
               "m_colorCurr < arrsize(s_colorText)");
    ASSERT_MSG(s_colorText[m_colorCurr] != TEXTSTRS, "s_colorText[m_colorCurr] != TEXTSTRS");
    if (m_flags & BF_MARKUP) {
        Set(&m_scratch, s_colorText[m_colorCurr], {m_line.Ptr()}, {});
        TextAppendCodedTrusted(block, m_scratch.Ptr());
    } else {
        TextAppendCodedTrusted(block, m_line.Ptr());
    }
    // The conditions follow their line directly in the same block, wrapped as a whole in text
    // 2472. With markup they get their own colour, 2369 only if the caller set display flag 0x200
    // and one of them is a requirement. Clearing both afterwards keeps them off the next line.
    if (m_conditions.Count()) {
        Set(&m_scratch, 2472, {m_conditions.Ptr()}, {});
        if (m_flags & BF_MARKUP) {
            const uint32_t wrap =
                (m_flags & (BF_REQUIREMENT_WRAP | BF_REQUIREMENT)) ==
                        (BF_REQUIREMENT_WRAP | BF_REQUIREMENT)
                    ? 2369
                    : 2366;
            Append(block, wrap, {m_scratch.Ptr()}, {});
        } else {
            TextAppendCodedTrusted(block, m_scratch.Ptr());
        }
        m_flags &= ~BF_REQUIREMENT;
        m_conditions.SetCount(0, 0);
    }
    m_line.SetCount(0, 0);
}

// The first name offered stays and later ones are dropped, so word order decides. An item with
// flag 0x10 but without 0x10000000 takes no prefix or suffix at all.
void CItemNameBuilder::TakeName(TextWordArray* part, const Arg& name) {
    if (part->Count())
        return;
    if ((m_itemFlags & 0x10) && !(m_itemFlags & 0x10000000))
        return;
    AppendArg(part, name);
}

// Lines flushed here come ahead of the modifier lines in their block. The flags and the
// restriction set here must be in place before the first group is read.
void CItemNameBuilder::Header(uint32_t displayFlags, uint32_t price, uint32_t codeCount,
                              const uint32_t* code) {
    if ((displayFlags & 0x8) && price)
        m_flags |= BF_PRICE;
    if (displayFlags & 0x20)
        m_flags |= BF_TYPE_LINES;
    if (m_itemFlags & 0x800000) {
        Line(2453, {}, {}, 1, 2);
        Flush();
    }
    // The two-bit value 2 means bit 27 set and bit 26 clear: 0x8000000 without 0x4000000.
    if (((m_itemFlags >> 26) & 3) == 2) {
        Line(55327, {}, {}, 2, 2);
        Flush();
    }
    if ((m_itemFlags & 0x2) && (m_itemFlags & 0x4000) && m_type != 0) {
        Line(70534, {}, {}, 2, 1);
        Flush();
    }
    if (displayFlags & 0x40) {
        if (m_type == 0 || m_type == 17)
            Line(2461, {}, {}, 0, 1);
        else if (m_type == ITEM_TYPE_COMPONENT)
            Line(2454, {}, {}, 0, 1);
        else if (m_type == 21)
            Line(2460, {}, {}, 0, 1);
        else if (m_type == 11 && !(m_itemFlags & (0x100 | 0x20000)))
            Line((m_itemFlags & 0x20) ? 2458 : 2457, {}, {}, 0, 1);
        Flush();
    }
    // Build then leaves out the modifier groups, while header, footer and type lines still appear.
    if (m_type == 17)
        m_flags |= BF_NO_MODIFIERS;
    if ((m_itemFlags & 0x200000) && m_type != 5) {
        Line(m_type == 32 ? 2451 : 2452, {}, {}, 2, 0);
        Flush();
    }
    // Words that use the restriction may stand before word 633, so the whole code is searched in
    // advance. With several such words the last one counts. 0x27900D09 gives attribute 13 and
    // requirement 9.
    for (uint32_t i = 0; i < codeCount; ++i) {
        if (code[i] < ITEM_NAME_CODE_END && IdOf(code[i]) == 633) {
            m_requirement = ArgB(code[i]);
            m_attribRestrict = ArgA(code[i]);
        }
    }
    // A restriction past the attributes names none (read as "no restriction").
    if (m_attribRestrict >= CHAR_ATTRIBS) {
        // CHAR_ATTRIBS itself is the regular "none" and is not logged.
        if (m_attribRestrict != CHAR_ATTRIBS)
            LogMsg(LOG_ERROR, u"ItemNameBuild (restriction %u): attrib < CHAR_ATTRIBS",
                   m_attribRestrict);
        m_attribRestrict = CHAR_ATTRIBS;
        m_requirement = 0;
    }
}

// Bit 17 makes a line marker; otherwise bit 0 chooses suffix (1) or prefix (0). Bits 1 to 16 index
// the attribute texts, so low bits 0x0B mean a suffix with attribute 5. The mark left behind tells
// the next word what it belongs to.
void CItemNameBuilder::Marker(uint32_t word) {
    const uint32_t attribute = (word >> 1) & 0xffff;
    if (attribute >= ITEM_ATTRIBUTES) {
        Bad(word, u"attribute < ITEM_ATTRIBUTES");
        m_mark = MARK_NONE;
        return;
    }
    const uint32_t name = ConstItemGetAttributeText(attribute);
    if (word & 0x20000) {
        // Only the first line marker names the component or makes a line; later ones just set the
        // mark.
        if (!(m_flags & BF_ATTRIB_LINE)) {
            m_componentName = name;
            if (m_type != ITEM_TYPE_COMPONENT && name != TEXTSTRS) {
                Line(56261, {name}, {}, 1, 2);
                Flush();
            }
        }
        m_flags |= BF_ATTRIB_LINE;
        m_mark = MARK_LINE;
    } else if (word & 1) {
        // BF_SUFFIX records that a suffix marker was seen, even one without a text. In that case
        // the suffix is still empty, and the modifier after the marker can supply it through
        // m_mark.
        if (!(m_flags & BF_SUFFIX) && name != TEXTSTRS)
            TakeName(&m_suffix, name);
        m_flags |= BF_SUFFIX;
        m_mark = MARK_SUFFIX;
    } else {
        if (!(m_flags & BF_PREFIX) && name != TEXTSTRS)
            TakeName(&m_prefix, name);
        m_flags |= BF_PREFIX;
        m_mark = MARK_PREFIX;
    }
}

// Queues the condition text for ids 1 to 20. False means that an argument was past its table and
// nothing was queued; Group ignores the result and goes on with the next word.
bool CItemNameBuilder::Condition(uint32_t word) {
    const uint32_t id = IdOf(word);
    const uint32_t a = ArgA(word);
    const uint32_t b = ArgB(word);
    switch (id) {
    case 1:
    case 14:
        if (!AttribOk(word, a))
            return false;
        Cond(id == 1 ? 2473 : 2483, {ConstAttribGetName(a)}, {b});
        m_flags |= BF_REQUIREMENT;
        return true;
    case 2:
        return true;
    case 3:
        Cond(2477);
        return true;
    case 4:
        Cond(2480);
        return true;
    case 5:
        // A damage type past the table is not refused here: text 3 takes its place.
        Cond(2476, {a < ITEM_NAME_DAMAGE_NONE ? ConstCharGetDamageName(a) : 3u});
        return true;
    case 6:
        // With 2 in the top two bits (bit 31 set, bit 30 clear) this is a condition of the pending
        // line. Otherwise it becomes line text in block 2.
        if ((word >> 30) == 2)
            Cond(2473, {2390}, {a});
        else
            Line(2474, {2389}, {a}, 2, 0);
        return true;
    case 8:
        if (a >= CHAR_KINDS) {
            Bad(word, u"kind < CHAR_KINDS");
            return false;
        }
        Cond(2479, {ConstCharGetKindName(a)});
        // Kept for words 546 and 548, which make a suffix from the kind.
        m_kindValue = a;
        return true;
    case 9:
        Cond(2484);
        return true;
    case 10:
        Cond(2496);
        return true;
    case 12:
        Cond(2489);
        return true;
    case 13:
        Cond(2495);
        return true;
    case 11:
    case 20: {
        const uint32_t kind = ItemNameGetKindText(a);
        // A kind without a text adds no condition and must not count as a requirement either.
        if (kind != TEXTSTRS) {
            Cond(id == 11 ? 52124 : 52125, {kind});
            m_flags |= BF_REQUIREMENT;
        }
        return true;
    }
    case 15:
        Cond(27726, {}, {a});
        return true;
    case 16:
        Cond(31874, {}, {a});
        return true;
    case 17:
        Cond(2490);
        return true;
    case 18:
        Cond(52062);
        return true;
    case 19:
        Cond(52064);
        return true;
    default:
        return true;
    }
}

bool CItemNameBuilder::Skill(uint32_t skill, uint32_t rank) {
    if (skill >= SKILLS) {
        LogMsg(LOG_ERROR, u"ItemNameBuild (skill %u): skill < SKILLS", skill);
        return false;
    }
    const ConstSkill* data = ConstSkillGetData(skill);
    // Ranks 1, 2 and 3 become levels 0, 8 and 15; for rank 2 that is (30 - 14) / 2 = 8. Rank 0 is
    // handled apart because the unsigned subtraction would wrap.
    const uint32_t level = rank ? (rank * 15 - 14) / 2 : 0;
    // A server rank far past the attribute levels would scale beyond the number range.
    const float at0 = float(data->scaled[0]);
    // Linear between the values at level 0 and level 15: with 5 and 20 in the table, level 8 gives
    // 5 + 15 * 8 / 15 = 13. Anything beyond 2097151 either way is refused before ConstSkillScale
    // is called.
    const float scaled = at0 + (float(data->scaled[1]) - at0) * float(level) / 15.0f;
    if (scaled > float(0x1FFFFF) || scaled < -float(0x1FFFFF)) {
        LogMsg(LOG_ERROR, u"ItemNameBuild (skill %u, rank %u): rank past the scale", skill, rank);
        return false;
    }
    if (m_mark == MARK_SUFFIX)
        RankedSuffix(data->name, rank);
    if (data->flags & 0x10000)
        Cond(2481);
    else if (data->flags & 0x20000)
        Cond(2482);
    Line(8, {data->description}, {ConstSkillScale(level, data->scaled[0], data->scaled[1])}, 1, 2);
    Flush();
    return true;
}

// The item type decides the multiple of n: one, three or two times for the types listed. Other
// types get all three, each as its own line under its own condition, so n = 10 gives 30, 20 and
// 10.
void CItemNameBuilder::ThreeRank(uint32_t tmpl, const Arg& title, uint32_t n) {
    if (m_type == 4 || m_type == 13 || m_type == 16) {
        Line(tmpl, {title}, {n});
    } else if (m_type == 7) {
        Line(tmpl, {title}, {3 * n});
    } else if (m_type == 19) {
        Line(tmpl, {title}, {2 * n});
    } else {
        const uint32_t factor[] = {3, 2, 1};
        const uint32_t cond[] = {51815, 51816, 51817};
        // Flushing in each pass keeps the three apart; without it they would run together as one
        // line. Conditions already waiting go to the first of them.
        for (uint32_t i = 0; i < 3; ++i) {
            Cond(cond[i]);
            Line(tmpl, {title}, {factor[i] * n});
            Flush();
        }
    }
}

// Names the damage type only if a word 587 came earlier. The line takes the item's colour when
// that type came with a prefix marker, and clearing the flag limits this to one damage line.
void CItemNameBuilder::Damage(uint32_t min, uint32_t max) {
    if (m_damageType >= ITEM_NAME_DAMAGE_NONE)
        Line(2440, {2382}, {min, max}, 0, 1);
    else
        Line(2441, {2382, ConstCharGetDamageName(m_damageType)}, {min, max}, 0,
             (m_flags & BF_DAMAGE_PREFIX) ? 2 : 1);
    m_flags &= ~BF_DAMAGE_PREFIX;
}

// True when a later word of the group has the id.
bool ILaterInGroup(const uint32_t* next, const uint32_t* end, uint32_t id) {
    // Skips the same words as Group does, so a word that will not be read cannot hold back an
    // earlier one.
    for (; next < end; ++next)
        if (*next < ITEM_NAME_CODE_END && !(*next & 0x40000) && IdOf(*next) == id)
            return true;
    return false;
}

// Handles ids 514 to 650. The range from next to end is the rest of the group, for words whose
// text depends on a later one. A pending line is left for Group to flush, while cases that make
// separate lines flush between them. False means the word was refused; ids without a text return
// true.
bool CItemNameBuilder::Modifier(uint32_t word, const uint32_t* next, const uint32_t* end) {
    const uint32_t id = IdOf(word);
    const uint32_t a = ArgA(word);
    const uint32_t b = ArgB(word);
    const uint32_t v = ArgV(word);
    switch (id) {
    case 514:
        Cond(2485);
        Line(2430, {2372}, {b});
        return true;
    case 515:
    case 516:
        Line(2431, {id == 515 ? 2374u : 2375u}, {100 - a});
        return true;
    case 517:
    case 518:
        Line(2431, {id == 517 ? 2379u : 2380u}, {b});
        return true;
    case 519:
        Cond(2439, {2376}, {a});
        Line(2430, {56143}, {b});
        return true;
    case 520:
    case 521:
    case 522:
        Cond(id == 520 ? 2487 : id == 521 ? 2488 : 2490);
        Line(2430, {56143}, {b});
        return true;
    case 523:
    case 524:
    case 525:
    case 526: {
        const uint32_t titles[] = {2383, 2385, 2386, 2387};
        Line(2430, {titles[id - 523]}, {b});
        return true;
    }
    case 527:
        Signed(2372, ArgSa(word));
        return true;
    case 558:
        Signed(2072, ArgSa(word));
        return true;
    case 563:
        Signed(2069, ArgSa(word));
        return true;
    case 565:
        Signed(2070, ArgSa(word));
        return true;
    case 613:
        Signed(2071, ArgSa(word));
        return true;
    case 619:
        Signed(56143, ArgSa(word));
        return true;
    case 528:
        Line(2436, {2372}, {b});
        return true;
    case 529:
        if (a >= ITEM_NAME_DAMAGE_NONE) {
            Bad(word, u"damage < arrsize(s_charDamage)");
            return false;
        }
        Cond(2476, {ConstCharGetDamageName(a)});
        Line(2436, {2372}, {b});
        return true;
    case 530:
    case 531:
    case 533:
    case 534:
    case 535:
    case 536:
    case 537:
    case 540: {
        // Word 532 has its own case, so the two range tests cover just 530, 531, 533 and 534.
        const uint32_t cond = id <= 531 ? 2477 : id <= 534 ? 2480 : id == 535 ? 2484
                            : id == 536 ? 2485 : id == 537 ? 2487 : 2488;
        Cond(cond);
        Line(2436, {2372}, {b});
        return true;
    }
    case 532:
        if (a >= CHAR_KINDS) {
            Bad(word, u"kind < CHAR_KINDS");
            return false;
        }
        Cond(2479, {ConstCharGetKindName(a)});
        Line(2436, {2372}, {b});
        return true;
    case 538:
    case 539:
        Cond(id == 538 ? 2492 : 2491, {2386}, {a});
        Line(2436, {2372}, {b});
        return true;
    case 541:
        Line(2437, {2374}, {a});
        return true;
    case 542:
    case 543:
        if (!AttribOk(word, a))
            return false;
        Cond(id == 542 ? 2482 : 2481);
        Line(2436, {ConstAttribGetName(a)}, {b});
        // Only a word right after a suffix marker names the suffix; B doubles as its rank, so 1 to
        // 3 add a rank word.
        if (m_mark == MARK_SUFFIX)
            RankedSuffix(ConstAttribGetName(a), b);
        return true;
    case 544:
        Cond(2439, {2376}, {a});
        Line(2432, {2375}, {});
        return true;
    case 545:
    case 569:
        if (!AttribOk(word, b))
            return false;
        Cond(2439, {2376}, {a});
        Line(2433, {id == 545 ? 2375u : 2392u, ConstAttribGetName(b)}, {});
        return true;
    case 546:
    case 548:
        if (id == 546)
            Signed(2382, ArgSa(word));
        else if (ArgSa(word) < 0)
            Line(2431, {2382}, {static_cast<uint32_t>(-ArgSa(word))});
        else
            Line(2437, {2382}, {static_cast<uint32_t>(ArgSa(word))});
        // m_kindValue may hold a skill or a value from another word instead of a kind, hence the
        // range check before the lookup.
        if (m_mark == MARK_SUFFIX && m_kindValue < CHAR_KINDS)
            TakeSuffix(ConstCharGetKindSlayingName(m_kindValue));
        return true;
    case 547:
    case 574:
        Line(2437, {id == 547 ? 2380u : 2373u}, {b});
        return true;
    case 549:
    case 550:
    case 553:
    case 554:
        Cond(id == 549 ? 2478 : id == 550 ? 2487 : id == 553 ? 2488 : 2490);
        Line(2437, {2380}, {b});
        return true;
    case 551:
    case 552:
    case 575:
        if (id == 575)
            Cond(2439, {2376}, {a});
        else
            Cond(id == 551 ? 2492 : 2491, {2386}, {a});
        Line(2437, {id == 575 ? 2373u : 2380u}, {b});
        return true;
    case 555:
        Line(2466, {}, {b});
        return true;
    case 556:
        // When the group repeats this id, only its last word makes a line. Words 572 and 584
        // follow the same rule.
        if (!ILaterInGroup(next, end, id))
            Signed(2071, ArgSa(word), 0, 1);
        return true;
    case 557:
        Line(2436, {2383}, {b});
        return true;
    case 559:
    case 562:
        Cond(id == 559 ? 2487 : 2488);
        Line(2436, {2383}, {b});
        return true;
    case 560:
    case 561:
        Cond(id == 560 ? 2492 : 2491, {2386}, {a});
        Line(2436, {2383}, {b});
        return true;
    case 564:
        Line(2436, {2386}, {a});
        return true;
    case 566:
    case 567:
    case 568:
        Cond(id == 566 ? 2487 : id == 567 ? 2488 : 2490);
        Line(2436, {2386}, {a});
        return true;
    case 570:
        Cond(2439, {2376}, {a});
        // B = 1 moves the line to the first block in the plain colour instead of the item's
        // colour.
        if (b == 1)
            Line(2432, {2392}, {}, 0, 1);
        else
            Line(2432, {2392}, {});
        return true;
    case 571:
        Cond(2439, {2376}, {b});
        Line(2465, {}, {});
        return true;
    case 572:
        if (!ILaterInGroup(next, end, id))
            Line(2438, {2372}, {a}, 0, 1);
        return true;
    case 573:
        // With a restriction value the range from B to A shrinks to one number, in twentieths: B =
        // 16, A = 32 and restriction 10 give 16 + 10 * 16 / 20 = 24. Multiplying first keeps the
        // integer division from losing the fraction too early. Without a restriction the whole
        // range is shown.
        if (m_restriction)
            Line(2438, {2372}, {b + m_restriction * (a - b) / 20}, 0, 1);
        else
            Line(2440, {2372}, {b, a}, 0, 1);
        Cond(51163);
        return true;
    case 577:
        if (!AttribOk(word, a))
            return false;
        Cond(2497, {}, {b});
        Line(2436, {ConstAttribGetName(a)}, {1});
        if (m_mark == MARK_SUFFIX)
            TakeSuffix(ConstAttribGetName(a));
        return true;
    case 578:
        // Relies on an earlier word 579 for attribute and value. After 579 with A = 5 and B = 2,
        // this word shows attribute 5 with 2, under a condition that names the skill in V.
        if (v >= SKILLS || !AttribOk(word, m_kindAttrib))
            return false;
        Cond(2494, {ConstSkillGetData(v)->name});
        Line(2436, {ConstAttribGetName(m_kindAttrib)}, {m_kindValue});
        if (m_mark == MARK_SUFFIX) {
            Set(&m_scratch, 8, {ConstSkillGetData(v)->name}, {});
            TakeSuffix(m_scratch.Ptr());
        }
        return true;
    case 579:
        m_kindValue = b;
        m_kindAttrib = a;
        return true;
    case 580:
        Line(2464, {}, {a}, 0, 1);
        return true;
    case 581:
        Line(2438, {2377}, {v}, 1, 0);
        return true;
    case 582:
    case 583:
        if (v >= SKILLS) {
            Bad(word, u"skill < SKILLS");
            return false;
        }
        Cond(2481);
        Line(id == 582 ? 2468 : 2471, {ConstSkillGetData(v)->name}, {});
        return true;
    case 584:
        if (!ILaterInGroup(next, end, id))
            Damage(b, a);
        return true;
    case 585:
        // A is a percentage of which only the part above 100 is shown: 120 gives 20, and 100 or
        // less gives no line.
        if (a >= 101)
            Line(2437, {2380}, {a - 100}, 1, 1);
        return true;
    case 587:
        if (a >= ITEM_NAME_DAMAGE_NONE) {
            Bad(word, u"damage < arrsize(s_charDamage)");
            return false;
        }
        // Remembered beyond this group for later damage lines, so this word has to come before
        // them in the code.
        m_damageType = a;
        if (m_mark == MARK_PREFIX) {
            TakeName(&m_prefix, ConstCharGetDamageModifier(a));
            m_flags |= BF_DAMAGE_PREFIX;
        }
        if (m_type == ITEM_TYPE_COMPONENT)
            Line(2443, {2380, ConstCharGetDamageName(a)}, {});
        return true;
    case 589:
        if (a >= ITEM_COLORS) {
            Bad(word, u"color < ITEM_COLORS");
            return false;
        }
        // Colour 0 means undyed and adds nothing. Other colours offer a suffix even without a
        // marker, and BF_DYE makes Name use the templates for dyed items.
        if (a) {
            Line(2442, {2378, ConstItemGetColor(a)}, {}, 0, 1);
            Set(&m_scratch, 8, {ConstItemGetColor(a)}, {});
            TakeSuffix(m_scratch.Ptr());
            m_flags |= BF_DYE;
        }
        return true;
    case 593:
        Line(2438, {2384}, {b});
        return true;
    case 594:
        Line(2438, {2388}, {a});
        return true;
    case 596:
        Line(2439, {2391}, {b});
        return true;
    case 600:
        // Words 600 and 601 work as a pair: 600 gives the skill, and a later 601 in the group
        // gives the rank and makes the line. Alone, 600 stands for rank 1.
        if (ILaterInGroup(next, end, 601)) {
            m_kindValue = v;
            return true;
        }
        return Skill(v, 1);
    case 601:
        return Skill(m_kindValue, v + 1);
    case 602:
        Cond(2439, {2376}, {b});
        Line(2467, {}, {});
        return true;
    case 603: {
        if (a >= ITEM_TYPES) {
            Bad(word, u"type < ITEM_TYPES");
            return false;
        }
        const uint32_t text = ItemNameItemTypeGetText(a);
        if (text != TEXTSTRS) {
            if (m_type == ITEM_TYPE_COMPONENT && (m_itemFlags & 0x4000000)) {
                Set(&m_scratch, 56363, {text}, {});
                Line(37404, {m_scratch.Ptr()}, {}, 2, 0);
            } else {
                Line(37404, {text}, {}, 2, 0);
            }
        }
        return true;
    }
    case 606:
    case 611: {
        const uint32_t index = (id == 606 ? 7 : 4) + a;
        if (index >= sizeof(s_textList) / sizeof(s_textList[0])) {
            Bad(word, u"index < arrsize(s_textList)");
            return false;
        }
        // Word 606 shows its line only if the caller asked for type lines; word 611 shows it
        // regardless. Gaps in the list hold TEXTSTRS and give no line.
        if ((id == 611 || (m_flags & BF_TYPE_LINES)) && s_textList[index] != TEXTSTRS)
            Line(s_textList[index], {}, {}, 2, 0);
        return true;
    }
    case 607:
    case 608:
        Line(id == 607 ? 2470 : 2469, {}, {});
        return true;
    case 609:
        if (m_type == 5) {
            if (17 + a >= sizeof(s_textList) / sizeof(s_textList[0])) {
                Bad(word, u"index < arrsize(s_textList)");
                return false;
            }
            Line(69415, {s_textList[17 + a]}, {}, 2, 0);
        }
        return true;
    case 610:
        Line(2505, {}, {}, 1, 1);
        return true;
    case 615:
        if (6 + b >= sizeof(s_textList) / sizeof(s_textList[0])) {
            Bad(word, u"index < arrsize(s_textList)");
            return false;
        }
        Line(s_textList[6 + b], {}, {a}, 2, 1);
        return true;
    case 620:
        ThreeRank(2436, 2383u, b);
        return true;
    case 621:
        ThreeRank(2436, 2386u, a);
        return true;
    case 622:
    case 623:
    case 626: {
        const uint32_t* numbers = id == 623 ? s_numbersN2 : s_numbersN1;
        const uint32_t cond = id == 622 ? 27726 : id == 623 ? 31874 : 52063;
        // The same bonus three times, each line under a condition with its own number: 1, 3 and 5,
        // or 1, 2 and 3 for word 623.
        for (uint32_t i = 0; i < 3; ++i) {
            Cond(cond, {}, {numbers[i]});
            Line(2436, {2372}, {a});
            Flush();
        }
        return true;
    }
    case 624:
        for (uint32_t text : s_textsT1) {
            Cond(2473, {text}, {b});
            Line(2436, {2372}, {a});
            Flush();
        }
        return true;
    case 625: {
        const uint32_t kind = ItemNameGetKindText(b);
        // Without a kind text the conditions below would have nothing to name, so no line is made.
        if (kind == TEXTSTRS)
            return true;
        for (uint32_t n : s_numbersN3) {
            Cond(52126, {kind}, {n});
            Line(2436, {2372}, {a});
            Flush();
        }
        return true;
    }
    case 627:
        for (uint32_t n : s_numbersN4) {
            Cond(2491, {2386}, {n});
            Line(2436, {2372}, {a});
            Flush();
        }
        return true;
    case 628:
        Cond(53730);
        Line(2436, {2372}, {a});
        return true;
    case 629:
    case 646:
        if (b >= ITEM_NAME_DAMAGE_NONE) {
            Bad(word, u"damage < arrsize(s_charDamage)");
            return false;
        }
        ThreeRank(53729, ConstCharGetDamageName(b), a);
        return true;
    case 631:
        if (a > ITEM_NAME_CONDITIONS || b > ITEM_NAME_CONDITIONS) {
            Bad(word, u"condition < arrsize(s_charCondition)");
            return false;
        }
        Cond(2482);
        Cond(2482);
        if (a != ITEM_NAME_CONDITIONS && b != ITEM_NAME_CONDITIONS) {
            Line(2471, {ConstCharGetConditionName(b)}, {});
            Flush();
            Line(2471, {ConstCharGetConditionName(a)}, {});
        }
        return true;
    case 632:
        if (v >= ITEM_DESCRIPTIONS) {
            Bad(word, u"description < ITEM_DESCRIPTIONS");
            return false;
        }
        Line(ConstItemGetDescription(v), {}, {}, 2, 0);
        return true;
    case 634: {
        if (m_attribRestrict >= CHAR_ATTRIBS) {
            Bad(word, u"m_attribRestrict < CHAR_ATTRIBS");
            return false;
        }
        // Restrictions from 45 up stand for a set of attributes and get one damage line for each
        // of them; a plain attribute is treated as a set of one. Restriction 46 therefore gives
        // four lines, all with the same damage and requirement.
        const bool group = m_attribRestrict >= ITEM_NAME_GROUP_FIRST;
        const ItemNameGroup own = {1, {ConstAttribGetName(m_attribRestrict)}};
        const ItemNameGroup& texts =
            group ? s_attribGroups[m_attribRestrict - ITEM_NAME_GROUP_FIRST] : own;
        for (uint32_t i = 0; i < texts.count; ++i) {
            Damage(b, a);
            Cond(2473, {texts.texts[i]}, {m_requirement});
            m_flags |= BF_REQUIREMENT;
            Flush();
        }
        m_flags &= ~BF_DAMAGE_PREFIX;
        return true;
    }
    case 635:
    case 636:
    case 637:
    case 641:
        if (m_attribRestrict >= CHAR_ATTRIBS) {
            Bad(word, u"m_attribRestrict < CHAR_ATTRIBS");
            return false;
        }
        if (id == 635) {
            Requirement();
            Line(2438, {2372}, {a}, 0, 1);
        } else if (id == 636 && m_attribRestrict == ITEM_NAME_GROUP_FIRST) {
            // Only restriction 45 is spread over its attributes here, as five lines. The other
            // group restrictions take the single-line branch below with their own name.
            const ItemNameGroup& texts = s_attribGroups[0];
            for (uint32_t i = 0; i < texts.count; ++i) {
                Cond(2473, {texts.texts[i]}, {m_requirement});
                m_flags |= BF_REQUIREMENT;
                Signed(2071, ArgSa(word), 0, 1);
                Flush();
            }
        } else if (id == 636) {
            Requirement();
            Signed(2071, ArgSa(word), 0, 1);
        } else {
            Requirement();
            // Both calls go into one line, since no Flush separates them, and both show the same
            // signed value.
            Signed(2069, ArgSa(word), 0, 1);
            Signed(2372, ArgSa(word), 0, 1);
        }
        return true;
    case 638:
        // V carries two fields: the low 16 bits are the skill and the top two are the rank less
        // one. V = 0x10005 means skill 5 at rank 2.
        return Skill(v & 0xffff, ((v >> 16) & 3) + 1);
    case 639:
        Line(2430, {56143}, {a});
        return true;
    case 640:
    case 642:
        Cond(2439, {2376}, {a});
        // A missing restriction is no error for these words: another template is used that needs
        // no attribute name.
        if (m_attribRestrict >= CHAR_ATTRIBS)
            Line(56260, {id == 640 ? 2375u : 2392u}, {});
        else
            Line(2433, {id == 640 ? 2375u : 2392u, ConstAttribGetName(m_attribRestrict)}, {});
        return true;
    case 643:
        Cond(2439, {2376}, {a});
        Line(2436,
             {m_attribRestrict < CHAR_ATTRIBS ? ConstAttribGetName(m_attribRestrict) : 56454u},
             {1});
        return true;
    case 644: {
        uint32_t name = 56454;
        // The attribute comes from the next word 542 in the group. The search stops at the first
        // one even if its attribute is out of range, and text 56454 then stays as the name.
        for (const uint32_t* later = next; later < end; ++later) {
            if (*later < ITEM_NAME_CODE_END && !(*later & 0x40000) && IdOf(*later) == 542) {
                if (ArgA(*later) < CHAR_ATTRIBS)
                    name = ConstAttribGetName(ArgA(*later));
                break;
            }
        }
        Cond(2481);
        Line(2436, {name}, {b});
        return true;
    }
    case 645:
        if (a > ITEM_NAME_CONDITIONS) {
            Bad(word, u"condition < arrsize(s_charCondition)");
            return false;
        }
        Cond(2481);
        if (a != ITEM_NAME_CONDITIONS)
            Line(2471, {ConstCharGetConditionName(a)}, {});
        return true;
    case 649:
        Signed(2069, ArgSv(word));
        return true;
    case 650: {
        if (!AttribOk(word, a))
            return false;
        uint32_t suffix = TEXTSTRS;
        if (m_mark == MARK_SUFFIX) {
            // The suffix is settled before anything is queued, so a refused word leaves no stray
            // condition behind.
            for (const ItemNameSuffix650& row : s_suffix650)
                if (row.attrib == a)
                    suffix = row.text;
            if (suffix == TEXTSTRS) {
                Bad(word, u"No valid case for switch variable 'eval'");
                return false;
            }
        }
        Cond(79272);
        Line(2438, {ConstAttribGetName(a)}, {b});
        if (suffix != TEXTSTRS)
            TakeSuffix(suffix);
        return true;
    }
    default:
        // 576, 586, 588, 590-592, 597-599, 604, 605, 612, 614, 616-618, 630, 633, 647, 648.
        return true;
    }
}

// Reads one group and flushes whatever is pending at its end, which is how conditions and effect
// from separate words come to stand in one line.
void CItemNameBuilder::Group(const uint32_t* first, const uint32_t* end) {
    m_mark = MARK_NONE;
    for (const uint32_t* at = first; at < end; ++at) {
        const uint32_t word = *at;
        if (word >= ITEM_NAME_CODE_END || (word & 0x40000))
            continue;
        const uint32_t id = IdOf(word);
        // A mark is valid for the next word that is read and no longer. It is taken out first, so
        // a new marker replaces it, then put back for this one word and cleared after it. Skipped
        // words do not use it up.
        const ItemNameMark mark = m_mark;
        m_mark = MARK_NONE;
        if (id == 7 || id == 595) {
            // With attribute names switched off, a marker is passed over together with the word
            // after it.
            if (m_flags & BF_NO_ATTRIB_NAMES) {
                ++at;
                continue;
            }
            Marker(word);
            continue;
        }
        m_mark = mark;
        if (id >= 1 && id <= 20)
            Condition(word);
        else if (id == 513) {
            Cond(2484);
            Line(2430, {2372}, {ArgB(word)});
        } else if (id >= 514 && id <= 650)
            Modifier(word, at + 1, end);
        m_mark = MARK_NONE;
    }
    Flush();
}

void CItemNameBuilder::Footer(uint32_t displayFlags, uint32_t quantity, uint32_t value) {
    // Shows the value of the whole stack: quantity 3 with value 40 gives 120. It needs the
    // caller's display flag 0x80, a value other than zero and item flag 0x1; types 3 and 20 never
    // show it.
    if ((displayFlags & 0x80) && value && m_type != 20 && m_type != 3 && (m_itemFlags & 0x1)) {
        Line(2442, {2393, ItemNameFormatMoney(quantity * value, 1)}, {}, 2, 0);
        Flush();
    }
}

// Composes a name from the base name and the collected prefix and suffix into the given array.
// Build calls it for the name and again for the singular, with separate arrays so that both
// results stay valid together.
const char16_t* CItemNameBuilder::Name(uint32_t quantity, TextWordArray* target) {
    // An item whose server name was empty has no base name: no name either.
    TextWordArray& out = *target;
    out.SetCount(0, 0);
    if (!m_baseName || !*m_baseName)
        return nullptr;
    const bool prefix = m_prefix.Count() != 0;
    const bool suffix = m_suffix.Count() != 0;
    const bool plain = !prefix && !suffix && quantity <= 1 && !(m_flags & BF_QUANTITY);
    // Hands back the caller's own pointer, not a text of the builder, so the result lives only as
    // long as the string passed in.
    if (plain && !(m_flags & (BF_MARKUP | BF_PRICE)))
        return m_baseName;
    // A base name that is no coded text (only a test seam can set one) cannot be a
    // parameter: it stands as it is.
    if (!TextValidateCoded(m_baseName))
        return m_baseName;
    // The component's own text replaces base name, prefix and suffix, and neither quantity nor
    // colour is added.
    if (m_type == ITEM_TYPE_COMPONENT && m_componentName != TEXTSTRS) {
        Append(&out, 56261, {m_componentName}, {});
        if (m_flags & BF_PRICE)
            TextAppendIdParamsTrusted(&out, 71729, nullptr);
        return out.Ptr();
    }
    const bool dye = (m_flags & BF_DYE) != 0;
    if (quantity > 1 || (m_flags & BF_QUANTITY)) {
        // Picks the template by which parts exist; the dye variants matter only when there is a
        // suffix. The text parameters keep the order base, prefix, suffix, so a missing part moves
        // the following one forward and needs a template of its own.
        const uint32_t id = prefix && suffix ? (dye ? 2360 : 2359)
                          : prefix           ? 2358
                          : suffix           ? (dye ? 2362 : 2361)
                                             : 2357;
        if (prefix && suffix)
            Append(&out, id, {m_baseName, m_prefix.Ptr(), m_suffix.Ptr()}, {quantity});
        else if (prefix || suffix)
            Append(&out, id, {m_baseName, prefix ? m_prefix.Ptr() : m_suffix.Ptr()}, {quantity});
        else
            Append(&out, id, {m_baseName}, {quantity});
    } else if (prefix && suffix) {
        Append(&out, dye ? 2354 : 2353, {m_baseName, m_prefix.Ptr(), m_suffix.Ptr()}, {});
    } else if (prefix) {
        Append(&out, 2352, {m_baseName, m_prefix.Ptr()}, {});
    } else if (suffix) {
        Append(&out, dye ? 2356 : 2355, {m_baseName, m_suffix.Ptr()}, {});
    } else {
        TextAppendCodedTrusted(&out, m_baseName);
    }
    if (m_flags & BF_MARKUP) {
        const uint32_t wrap = (m_itemFlags & 0x10) ? ((m_itemFlags & 0x10000000) ? 65820 : 2371)
                            : (m_itemFlags & 0x20000)  ? 2368
                            : (m_itemFlags & 0x400000) ? 2370
                            : (m_flags & BF_QUALITY)   ? 2367
                                                       : 2365;
        // The wrapped text needs a second array, because the unwrapped one is its argument. The
        // swap then puts the result into the caller's array and leaves the old text in m_scratch.
        Set(&m_scratch, wrap, {out.Ptr()}, {});
        std::swap(out, m_scratch);
    }
    // Added after the colour wrap, so the price mark stays outside the coloured name.
    if (m_flags & BF_PRICE)
        TextAppendIdParamsTrusted(&out, 71729, nullptr);
    return out.Ptr();
}

const char16_t* CItemNameBuilder::Build(const char16_t* baseName, uint32_t quantity,
                                        uint32_t type, uint32_t restriction,
                                        uint32_t displayFlags, uint32_t itemFlags, uint32_t value,
                                        uint32_t price, uint32_t codeCount, const uint32_t* code,
                                        const char16_t** outName, const char16_t** outSingular,
                                        const char16_t** outDescription) {
    // The builder still holds the last item's state here. A new member that collects anything
    // during a build has to be reset in this part too, or it leaks into the next item.
    m_requirement = 0;
    m_attribRestrict = CHAR_ATTRIBS;
    m_baseName = baseName;
    m_itemFlags = itemFlags;
    m_type = type;
    m_restriction = restriction;
    m_damageType = ITEM_NAME_DAMAGE_NONE;
    m_componentName = TEXTSTRS;
    m_colorCurr = 1;
    m_block = 2;
    m_kindValue = 0;
    m_kindAttrib = 0;
    m_mark = MARK_NONE;
    m_conditions.SetCount(0, 0);
    m_prefix.SetCount(0, 0);
    m_line.SetCount(0, 0);
    m_suffix.SetCount(0, 0);
    for (TextWordArray& block : m_blocks)
        block.SetCount(0, 0);
    m_flags = 0;
    if (displayFlags & 0x1)
        m_flags |= BF_MARKUP;
    if (displayFlags & 0x200)
        m_flags |= BF_REQUIREMENT_WRAP;
    if (displayFlags & 0x400)
        m_flags |= BF_QUANTITY;
    if (displayFlags & 0x100)
        m_flags |= BF_NO_ATTRIB_NAMES;

    // A null code counts as no words, whatever count came with it.
    if (!code)
        codeCount = 0;
    Header(displayFlags, price, codeCount, code);
    if (!(m_flags & BF_NO_MODIFIERS)) {
        const uint32_t* end = code + codeCount;
        // Cuts the code into groups. A group runs up to and including the first word with bit 19
        // set, or to the end of the code: with the bit on the second of three words, the groups
        // are the first two words and the third alone.
        for (const uint32_t* first = code; first < end;) {
            const uint32_t* last = first;
            while (last + 1 < end && !(*last & 0x80000))
                ++last;
            Group(first, last + 1);
            first = last + 1;
        }
    }
    Footer(displayFlags, quantity, value);
    // Comes after the modifiers and the value line, so the price stands below them in the last
    // block.
    if (m_flags & BF_PRICE) {
        Line(2442, {71728, ItemNameFormatMoney(price, 0)}, {}, 2, 8);
        Flush();
    }
    if (m_flags & BF_TYPE_LINES) {
        uint32_t text = 0;
        // Types without a case leave text at 0, which adds no line.
        switch (m_type) {
        case 0:
        case 17: text = 2462; break;
        case 8: text = 2455; break;
        case 10: text = 2456; break;
        case 14: text = 2459; break;
        case 31: text = 2463; break;
        case 33: text = 771; break;
        case 34: text = 770; break;
        default: break;
        }
        if (text)
            Line(text, {}, {}, 2, 0);
    }
    Flush();

    const char16_t* last = nullptr;
    // Type 20 shows its value in place of the quantity, so one such item with value 50 is named as
    // 50.
    if (outName) {
        *outName = Name(m_type == 20 ? value : quantity, &m_name);
        last = *outName;
    }
    // A quantity of one drops the count from the name unless the caller asked for it with display
    // flag 0x400.
    if (outSingular) {
        *outSingular = Name(1, &m_singular);
        last = *outSingular;
    }
    m_description.SetCount(0, 0);
    // Joins the blocks in order with text 2 between them. Empty blocks are left out first, so they
    // add no separator.
    for (const TextWordArray& block : m_blocks) {
        if (!block.Count())
            continue;
        if (m_description.Count())
            TextAppendIdParamsTrusted(&m_description, 2, nullptr);
        TextAppendCodedTrusted(&m_description, block.Ptr());
    }
    // An item without any line gives null here, and the return value then stays the last name
    // made.
    if (outDescription) {
        *outDescription =
            m_description.Count() ? m_description.Ptr() : nullptr;
        if (*outDescription)
            last = *outDescription;
    }
    return last;
}

// The game thread's one builder; its texts stay until the next build.
CItemNameBuilder s_builder;
uint32_t s_itemNameBuilds = 0;

} // namespace

const char16_t* ItemNameBuild(const char16_t* baseName, uint32_t quantity, uint32_t type,
                              uint32_t restriction, uint32_t displayFlags, uint32_t itemFlags,
                              uint32_t value, uint32_t price, uint32_t codeCount,
                              const uint32_t* code, const char16_t** outName,
                              const char16_t** outSingular, const char16_t** outDescription) {
    // Counts calls, including those in which each output is null.
    ++s_itemNameBuilds;
    return s_builder.Build(baseName, quantity, type, restriction, displayFlags, itemFlags, value,
                         price, codeCount, code, outName, outSingular, outDescription);
}

uint32_t ItemNameTestGetBuildCount() {
    return s_itemNameBuilds;
}
