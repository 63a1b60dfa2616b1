/*
 * Builds the texts shown for a skill and answers what the interface asks about it: its rank for an
 * agent, whether it may be used in the current mission, and how a hotkey press picks its target.
 * The texts go from the skill record through label tables and number formatting into one encoded
 * string, with errors in the data logged and replaced by a fallback. Live game state for ranks,
 * availability and hotkeys mostly comes through a table of function pointers that tests can
 * replace. The number buffers and that table are shared by the calls.
 */
#include "Kv/Ui/Game/GmSkHelpers.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Const/ConstAttrib.h"
#include "Kv/Const/ConstHero.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Const/ConstSealedDeck.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/GmChat.h"
#include "Kv/Ui/Game/GmHelpGuide.h"

#include <iterator>

namespace {

constexpr uint32_t GM_SK_TEXT_EMPTY = 1;
constexpr uint32_t GM_SK_TEXT_NUMBER = 4;
constexpr uint32_t GM_SK_TEXT_UNKNOWN = 3;
constexpr uint32_t GM_SK_TEXT_LITERAL = 8;
constexpr uint32_t GM_SK_TEXT_RANGE = 859;
constexpr uint32_t GM_SK_TEXT_WITH_TYPE = 876;
constexpr uint32_t GM_SK_TEXT_WITHOUT_TYPE = 877;
constexpr uint32_t GM_SK_TEXT_ATTRIB_LINE = 878;
constexpr uint32_t GM_SK_TEXT_TITLE_LINE = 97702;

// The number of attributes serves as the value for no attribute, so one comparison against it also
// catches larger, invalid values. The title constant next to it works on the same principle.
constexpr uint32_t GM_SK_ATTRIB_NONE = CHAR_ATTRIBS;
constexpr uint32_t GM_SK_TITLE_NONE = CONST_TITLES;
constexpr uint32_t GM_SK_TYPE_NO_ATTRIB_LINE = 8;
constexpr uint32_t GM_SK_TYPE_ATTACK = 14;
constexpr uint32_t GM_SK_TYPE_GLOBAL = 22;
constexpr uint32_t GM_SK_TYPE_CHAPTER5 = 29;
constexpr uint32_t GM_SK_FLAG_TYPE6_ALT = 0x800000;
// Either of the two bits is enough to keep a skill out of a mission that carries the
// no-team-skills flag.
constexpr uint32_t GM_SK_FLAG_NOT_WITH_TEAMS = 0x80000 | 0x2000000;
constexpr uint32_t GM_SK_FLAG_DECK_ALTERNATE = 0x400000;
constexpr uint32_t GM_SK_MISSION_FLAG_NO_TEAM_SKILLS = 0x40000;
constexpr uint32_t GM_SK_MISSION_WORD_ELITE_RULE = 13;
constexpr uint32_t GM_SK_MISSION_ELITES_ALLOWED = 20;
constexpr uint32_t GM_SK_PREF_DECK_SEED = 34;
// The own character's title record: its current tier and the points of the last tier.
constexpr uint32_t GM_SK_TITLE_WORD_TIER = 2;
constexpr uint32_t GM_SK_TITLE_WORD_MAX_POINTS = 3;

// Indexed by the number of quarters left over: none, ¼, ½, ¾. The 0 entry means that no sign is
// appended.
const char16_t FRACTION_WCHAR_LUT[4] = {0, 0x00BC, 0x00BD, 0x00BE};

// Type labels: normal and elite; the half-range and touch variants where they exist
// (0: none).
struct GmSkTypeRow {
    uint32_t type;
    uint32_t normal, elite;
    uint32_t halfRange, halfRangeElite;
    uint32_t touch, touchElite;
};
// Types 14, 17, 18 and 22 have no row because the caller that starts from a skill record settles
// them before it reaches this table. Both half-range columns are filled or empty together, and so
// are the touch columns, which lets the lookup test just the normal one.
constexpr GmSkTypeRow s_gmSkTypes[] = {
    {1, 34036, 0, 0, 0, 0, 0},
    {2, 931, 0, 0, 0, 0, 0},
    {3, 956, 957, 0, 0, 0, 0},
    {4, 948, 949, 64890, 71977, 64891, 64889},
    {5, 946, 947, 64887, 71976, 64888, 64886},
    {6, 950, 951, 0, 0, 0, 0},
    {7, 936, 937, 82819, 82818, 64885, 64884},
    {8, 940, 941, 0, 0, 0, 0},
    {9, 32224, 32225, 0, 0, 0, 0},
    {10, 960, 961, 71979, 71978, 64895, 64894},
    {11, 32222, 32223, 0, 0, 0, 0},
    {12, 952, 953, 0, 0, 0, 0},
    {13, 52243, 0, 0, 0, 0, 0},
    {15, 944, 945, 0, 0, 0, 0},
    {16, 942, 943, 0, 0, 0, 0},
    {19, 923, 924, 0, 0, 0, 0},
    {20, 938, 939, 0, 0, 0, 0},
    {21, 958, 959, 0, 0, 0, 0},
    {23, 32219, 0, 0, 0, 0, 0},
    {24, 32220, 32221, 0, 0, 0, 0},
    {25, 954, 955, 0, 0, 0, 0},
    {26, 38863, 39729, 0, 0, 0, 0},
    {27, 36382, 36383, 0, 0, 0, 0},
    {28, 18450, 18451, 0, 0, 0, 0},
    {29, 51773, 0, 0, 0, 0, 0},
};

// Attack labels by (combo state, attack compatibility).
struct GmSkAttackRow {
    uint32_t comboState;
    uint32_t compat;
    uint32_t normal, elite;
    uint32_t halfRange, halfRangeElite;
    uint32_t touch, touchElite;
};
// The compatibility value must match as a whole, not bit by bit, so 70 needs its own row although
// 2 and 64 have theirs. Each row has an elite label, which is why the attack lookup doesn't check
// for a missing one.
constexpr GmSkAttackRow s_gmSkAttacks[] = {
    {0, 1, 913, 914, 0, 0, 0, 0},
    {0, 2, 915, 916, 64883, 71973, 0, 0},
    {0, 16, 917, 918, 0, 0, 0, 0},
    {0, 32, 36630, 36631, 0, 0, 0, 0},
    {0, 64, 36632, 36633, 0, 0, 71975, 71974},
    {0, 70, 40705, 40706, 0, 0, 0, 0},
    {0, 128, 921, 922, 0, 0, 0, 0},
    {0, 185, 919, 920, 0, 0, 0, 0},
    {0, 255, 911, 912, 0, 0, 0, 0},
    {1, 8, 927, 928, 0, 0, 0, 0},
    {2, 8, 929, 930, 0, 0, 0, 0},
    {3, 8, 925, 926, 0, 0, 0, 0},
    {1, 185, 919, 920, 0, 0, 0, 0},
    {2, 185, 919, 920, 0, 0, 0, 0},
    {3, 185, 919, 920, 0, 0, 0, 0},
};
constexpr uint32_t GM_SK_COMBO_STATE_MAX = 3;

// ---- The product's neighbours ----------------------------------------------------------

bool IGmSkAttribLevel(AgentId agent, uint32_t attrib, int32_t* level) {
    const CharAttribEntry* entry = CharCliAgentGetAttrib(agent, attrib);
    if (!entry)
        return false;
    *level = int32_t(entry->value);
    return true;
}

// Goes through the titles that are present before fetching one, so a title the character lacks
// gives null. The value 0xFFFFFFFF ends the enumeration.
const uint32_t* IGmSkTitleData(uint32_t title) {
    uint32_t iterator = 0;
    for (uint32_t present = CharCliTitleEnumPresent(&iterator); present != 0xFFFFFFFF;
         present = CharCliTitleEnumPresent(&iterator)) {
        if (present == title)
            return CharCliTitleGet(present)->data;
    }
    return nullptr;
}

bool IGmSkTitleTier(uint32_t tier, uint32_t* flags, uint32_t* points) {
    // The tier number comes out of a title's data, so it is checked against the list before use;
    // on failure the outputs keep the caller's values.
    if (tier >= CharCliContextGet()->titleTiers.Count())
        return false;
    const CharCliTitleTier* record = CharCliTitleGetTier(tier);
    *flags = record->flags;
    *points = record->points;
    return true;
}

// Filled by position, so the order must match the fields of the struct. The lambdas adapt calls
// whose result or arguments differ from what the table needs; they capture nothing and so convert
// to plain function pointers.
const GmSkCalls s_gmSkProductCalls = {
    CharCliSkillGetHotKey,
    CharCliAgentIsValidTarget,
    AvGetManualTarget,
    AvGetAutoTarget,
    AvSetTarget,
    CharCliSkillUseHotKey,
    GmChatIsCallKeyDown,
    IGmSkAttribLevel,
    [](AgentId agent) { return CharCliHeroFindActivated(agent) != nullptr; },
    CharCliAgentGetControlled,
    IGmSkTitleData,
    IGmSkTitleTier,
    MissionCliGetMission,
    [] { return MissionCliIsPvpInstance() || CharCliIsPvpCharacter(); },
    MissionCliGetPvpChapterMask,
    MissionCliGetPvmChapterMask,
    [] { return CharCliAgentGetProfessionPrimary(CharCliAgentGetControlled()); },
    MissionCliIsMissionChapter5,
};
const GmSkCalls* s_gmSkCalls = &s_gmSkProductCalls;

// ---- Texts --------------------------------------------------------------------------

const ConstSkill* IGmSkRecord(const char* op, uint32_t skill) {
    if (skill < SKILLS)
        return ConstSkillGetData(skill);
    LogMsg(LOG_ERROR, "%s: skill %u past the table", op, skill);
    return nullptr;
}

bool IGmSkConcisePref() {
    return PrefGetFlag(GM_SK_PREF_CONCISE) != 0;
}

bool IGmSkIsTitleSkill(const ConstSkill& skill) {
    return GmSkGetTitle(skill) != GM_SK_TITLE_NONE;
}

// The table's combinations are invariants of the skill data; a row that breaks one is
// logged and shown with the label it would have without the offending flag.
uint32_t IGmSkDropFlag(uint32_t flags, uint32_t flag, const char* invariant, uint32_t skill) {
    if (!(flags & flag))
        return flags;
    LogMsg(LOG_ERROR, "Skill %u breaks \"%s\"", skill, invariant);
    return flags & ~flag;
}

// Expects flags that have been through the variant check: at most one of half range and touch is
// set, and the row has a label for it. Otherwise this could return 0 as a text id.
uint32_t IGmSkPick(uint32_t flags, uint32_t normal, uint32_t elite, uint32_t halfRange,
                   uint32_t halfRangeElite, uint32_t touch, uint32_t touchElite) {
    const bool isElite = flags & SKILLFLAG_ELITE;
    if (flags & SKILLFLAG_HALF_RANGE)
        return isElite ? halfRangeElite : halfRange;
    if (flags & SKILLFLAG_TOUCH)
        return isElite ? touchElite : touch;
    return isElite ? elite : normal;
}

uint32_t IGmSkCheckVariants(uint32_t flags, bool hasHalfRange, bool hasTouch, uint32_t skill) {
    if ((flags & SKILLFLAG_HALF_RANGE) && (flags & SKILLFLAG_TOUCH)) {
        LogMsg(LOG_ERROR, "Skill %u breaks \"%s\"", skill,
               "!((skillFlags & SKILLFLAG_HALF_RANGE) && (skillFlags & SKILLFLAG_TOUCH))");
        // Clears both flags, since neither can be preferred. The two checks below then find
        // nothing to drop, and the contradiction is logged once.
        flags &= ~(SKILLFLAG_HALF_RANGE | SKILLFLAG_TOUCH);
    }
    if (!hasHalfRange)
        flags = IGmSkDropFlag(flags, SKILLFLAG_HALF_RANGE, "!(skillFlags & SKILLFLAG_HALF_RANGE)",
                              skill);
    if (!hasTouch)
        flags = IGmSkDropFlag(flags, SKILLFLAG_TOUCH, "!(skillFlags & SKILLFLAG_TOUCH)", skill);
    return flags;
}

// One number range of the description: p at the low rank, q at the high one; green
// when the number grows with the rank.
const char16_t* GmSkFormatValue(TextWordArray* buffer, uint32_t valueAt0, uint32_t valueAt15,
                                uint32_t low, uint32_t high) {
    // The text is rebuilt in the caller's buffer and the result points into it, so it holds until
    // that buffer is formatted again.
    buffer->SetCount(0);
    const uint32_t p = ConstSkillScale(low, valueAt0, valueAt15);
    const uint32_t q = ConstSkillScale(high, valueAt0, valueAt15);
    // Compares the two base values and not the two results, so a number that grows with rank stays
    // coloured even when it is shown for a single rank.
    const bool scales = valueAt0 != valueAt15;
    if (scales) {
        const TextParam open[] = {TextParamText(7, u"<c=#8fff8f>"), TEXT_PARAM_END};
        TextAppendIdParamsTrusted(buffer, GM_SK_TEXT_LITERAL, open);
    }
    // Equal ends give one number in place of a range, as happens when a description is asked for
    // one rank and low equals high.
    if (p == q) {
        const TextParam one[] = {TextParamNumber(1, q), TEXT_PARAM_END};
        TextAppendIdParamsTrusted(buffer, GM_SK_TEXT_NUMBER, one);
    } else {
        const TextParam range[] = {TextParamNumber(1, p), TextParamNumber(2, q), TEXT_PARAM_END};
        TextAppendIdParamsTrusted(buffer, GM_SK_TEXT_RANGE, range);
    }
    if (scales) {
        const TextParam close[] = {TextParamText(7, u"</c>"), TEXT_PARAM_END};
        TextAppendIdParamsTrusted(buffer, GM_SK_TEXT_LITERAL, close);
    }
    return buffer->Ptr();
}

const char16_t* IGmSkAttributeLine(const ConstSkill& skill) {
    // The title is tested first, so a title skill shows its title even if its record also names an
    // attribute.
    if (IGmSkIsTitleSkill(skill)) {
        const uint32_t title = GmSkGetTitle(skill);
        // The value for no title has been ruled out, so this catches numbers above it, which would
        // read past the title table.
        if (title >= CONST_TITLES) {
            LogMsg(LOG_ERROR, "Skill %u: title %u past the table", skill.id, title);
            return TextEncodeId(GM_SK_TEXT_UNKNOWN);
        }
        const TextParam params[] = {
            TextParamText(10, TextEncodeId(ConstTitleGetClientData(title)->name)), TEXT_PARAM_END};
        return TextEncodeIdParams(GM_SK_TEXT_TITLE_LINE, params);
    }
    if (skill.attribute >= GM_SK_ATTRIB_NONE || skill.type == GM_SK_TYPE_NO_ATTRIB_LINE)
        return TextEncodeId(GM_SK_TEXT_EMPTY);
    const TextParam params[] = {
        TextParamText(10, TextEncodeId(ConstAttribGetName(skill.attribute))), TEXT_PARAM_END};
    return TextEncodeIdParams(GM_SK_TEXT_ATTRIB_LINE, params);
}

} // namespace

uint32_t GmSkGetTitle(const ConstSkill& skill) {
    // The title is kept in the field called combo, whereas the combo state of an attack comes from
    // the small array. Reading through these accessors keeps the two from being mixed up.
    return skill.combo;
}

uint32_t GmSkGetTargetKind(const ConstSkill& skill) {
    // Zero means that the skill takes no target; the hotkey code then skips the choice of one.
    return skill.small[0];
}

uint32_t GmSkGetComboState(const ConstSkill& skill) {
    return skill.small[1];
}

uint32_t GmSkGetAttackCompat(const ConstSkill& skill) {
    return skill.bits;
}

void GmSkTestSetCalls(const GmSkCalls* calls) {
    // Keeps the address and not a copy, so a test's table must outlive its use. Null goes back to
    // the product's calls.
    s_gmSkCalls = calls ? calls : &s_gmSkProductCalls;
}

uint32_t GmSkGetTypeTextIdByType(uint32_t type, uint32_t flags, uint32_t skill) {
    const GmSkTypeRow* row = nullptr;
    for (const GmSkTypeRow& r : s_gmSkTypes)
        row = r.type == type ? &r : row;
    if (!row) {
        LogMsg(LOG_ERROR, "There is no string to describe skill %u's type.", skill);
        return GM_SK_TEXT_UNKNOWN;
    }
    // Elite is dropped before a label is picked, because a row without an elite label holds 0
    // there, which is no text for the type.
    if (!row->elite)
        flags = IGmSkDropFlag(flags, SKILLFLAG_ELITE, "!(skillFlags & SKILLFLAG_ELITE)", skill);
    // This type has no half-range or touch labels but has a second pair, chosen by a flag of its
    // own. Without that flag it goes on to the row like the others.
    if (type == 6) {
        flags = IGmSkCheckVariants(flags, false, false, skill);
        if (flags & GM_SK_FLAG_TYPE6_ALT)
            return flags & SKILLFLAG_ELITE ? 92312 : 92313;
    }
    flags = IGmSkCheckVariants(flags, row->halfRange != 0, row->touch != 0, skill);
    return IGmSkPick(flags, row->normal, row->elite, row->halfRange, row->halfRangeElite,
                     row->touch, row->touchElite);
}

uint32_t GmSkGetAttackTypeTextId(uint32_t attackCompat, uint32_t comboState, uint32_t flags,
                                 uint32_t skill) {
    const GmSkAttackRow* row = nullptr;
    for (const GmSkAttackRow& r : s_gmSkAttacks)
        row = r.comboState == comboState && r.compat == attackCompat ? &r : row;
    if (!row) {
        // An attack without a combo state gets the shorter message; the result is the same in both
        // cases.
        if (comboState == 0)
            LogMsg(LOG_ERROR,
                   "There is no string to describe an attack skill with attackCompat flags of "
                   "0x%04x. (skill %u)",
                   attackCompat, skill);
        else
            LogMsg(LOG_ERROR,
                   "There is no string to describe an attack skill that provides combo state %u "
                   "and has attackCompat flags of 0x%04x. (skill %u)",
                   comboState, attackCompat, skill);
        return GM_SK_TEXT_UNKNOWN;
    }
    flags = IGmSkCheckVariants(flags, row->halfRange != 0, row->touch != 0, skill);
    return IGmSkPick(flags, row->normal, row->elite, row->halfRange, row->halfRangeElite,
                     row->touch, row->touchElite);
}

uint32_t GmSkGetTypeTextId(const ConstSkill& skill, bool plain, bool concise) {
    if (skill.type == 17 || skill.type == 18)
        return GM_SK_TEXT_EMPTY;
    if (skill.type == GM_SK_TYPE_CHAPTER5 && s_gmSkCalls->isMissionChapter5())
        return GM_SK_TEXT_EMPTY;
    uint32_t flags = skill.flags;
    // An elite touch skill of type 4 shows the three levels: plain gives 948, the full form keeps
    // elite and gives 949, and the concise form keeps touch too and gives 64889.
    if (plain)
        flags &= ~(SKILLFLAG_TOUCH | SKILLFLAG_ELITE | SKILLFLAG_HALF_RANGE);
    else if (!concise)
        flags &= ~(SKILLFLAG_TOUCH | SKILLFLAG_HALF_RANGE);
    if (skill.type == GM_SK_TYPE_ATTACK)
        return GmSkGetAttackTypeTextId(GmSkGetAttackCompat(skill), GmSkGetComboState(skill), flags,
                                       skill.id);
    // This type has no table row: its label depends on the title, tested first, and then on the
    // profession. The variant check comes before because these labels exist in normal and elite
    // form only.
    if (skill.type == GM_SK_TYPE_GLOBAL) {
        flags = IGmSkCheckVariants(flags, false, false, skill.id);
        const bool elite = flags & SKILLFLAG_ELITE;
        if (GmSkGetTitle(skill) == 40)
            return elite ? 73527 : 73526;
        if (skill.profession == 2)
            return elite ? 933 : 932;
        if (skill.profession == 8)
            return elite ? 935 : 934;
        LogMsg(LOG_ERROR,
               "There is no string to describe a global skill that is associated with profession "
               "%u and title %u. (skill %u)",
               skill.profession, GmSkGetTitle(skill), skill.id);
        return GM_SK_TEXT_UNKNOWN;
    }
    return GmSkGetTypeTextIdByType(skill.type, flags, skill.id);
}

const char16_t* GmSkBuildDescriptionFor(const ConstSkill& skill, uint32_t low, uint32_t high,
                                        bool concise, bool labelConcise) {
    // Words of each number text, kept between calls.
    static TextWordArray s_numbers[3] = {TextWordArray(64), TextWordArray(64), TextWordArray(64)};
    // Each number has its own buffer because all three texts must stay intact until the body is
    // encoded. The buffers are shared between calls, so this function must not run on two threads
    // at once.
    const char16_t* first =
        GmSkFormatValue(&s_numbers[0], skill.scaled[0], skill.scaled[1], low, high);
    const char16_t* second =
        GmSkFormatValue(&s_numbers[1], skill.scaled[2], skill.scaled[3], low, high);
    const char16_t* third =
        GmSkFormatValue(&s_numbers[2], skill.value2[0], skill.value2[1], low, high);
    const char16_t* attribLine = IGmSkAttributeLine(skill);
    const TextParam bodyParams[] = {TextParamText(10, first), TextParamText(11, second),
                                    TextParamText(12, third), TEXT_PARAM_END};
    // The body has its own concise switch, apart from the one for the type label, so a caller can
    // ask for a full text while the label follows the preference.
    const char16_t* body =
        TextEncodeIdParams(concise ? skill.concise : skill.description, bodyParams);
    const uint32_t type = GmSkGetTypeTextId(skill, false, labelConcise);
    // The empty text id doubles as the sign that there is no label. The other layout then moves
    // the body from parameter 11 to 10 and the attribute line from 12 to 11.
    if (type == GM_SK_TEXT_EMPTY) {
        const TextParam params[] = {TextParamText(10, body), TextParamText(11, attribLine),
                                    TEXT_PARAM_END};
        return TextEncodeIdParams(GM_SK_TEXT_WITHOUT_TYPE, params);
    }
    const TextParam params[] = {TextParamText(10, TextEncodeId(type)), TextParamText(11, body),
                                TextParamText(12, attribLine), TEXT_PARAM_END};
    return TextEncodeIdParams(GM_SK_TEXT_WITH_TYPE, params);
}

const char16_t* GmSkBuildDescription(uint32_t skill, uint32_t low, uint32_t high, bool concise) {
    const ConstSkill* record = IGmSkRecord("GmSkBuildDescription", skill);
    if (!record)
        return TextEncodeId(GM_SK_TEXT_UNKNOWN);
    return GmSkBuildDescriptionFor(*record, low, high, concise, IGmSkConcisePref());
}

const char16_t* GmSkGetDescription(uint32_t skill, uint32_t rank) {
    // The rank is passed as both ends, so each number comes out as a single value.
    return GmSkBuildDescription(skill, rank, rank, IGmSkConcisePref());
}

const char16_t* GmSkGetDescriptionMax(uint32_t skill) {
    const ConstSkill* record = IGmSkRecord("GmSkGetDescriptionMax", skill);
    if (!record)
        return TextEncodeId(GM_SK_TEXT_UNKNOWN);
    // Title ranks and attribute ranks have different upper limits, and the range must end at the
    // one that applies to this skill.
    const uint32_t high = IGmSkIsTitleSkill(*record) ? GM_SK_RANK_MAX : GM_SK_RANK_ATTRIB_MAX;
    return GmSkBuildDescription(skill, 0, high, IGmSkConcisePref());
}

const char16_t* GmSkGetTypeName(uint32_t skill) {
    const ConstSkill* record = IGmSkRecord("GmSkGetTypeName", skill);
    if (!record)
        return TextEncodeId(GM_SK_TEXT_UNKNOWN);
    // The plain form strips the elite, touch and half-range flags, so the concise preference makes
    // no difference to this label.
    return TextEncodeId(GmSkGetTypeTextId(*record, true, IGmSkConcisePref()));
}

const char16_t* GmSkGetAttributeName(uint32_t skill) {
    const ConstSkill* record = IGmSkRecord("GmSkGetAttributeName", skill);
    if (!record)
        return TextEncodeId(GM_SK_TEXT_UNKNOWN);
    // Looks at the attribute alone; unlike the line in the description, it doesn't put a title in
    // its place.
    if (record->attribute >= GM_SK_ATTRIB_NONE)
        return TextEncodeId(GM_SK_TEXT_EMPTY);
    return TextEncodeId(ConstAttribGetName(record->attribute));
}

float GmSkGetTimeSeconds(uint32_t skill) {
    const ConstSkill* record = IGmSkRecord("GmSkGetTimeSeconds", skill);
    // An unknown skill gives 0, the same answer as a skill without activation time.
    return record ? record->activation : 0.0f;
}

const char16_t* GmSkFormatFraction(float value) {
    ASSERT_MSG(value >= 0, "value >= 0");
    uint32_t whole = 0, quarter = 0;
    if (value > 0) {
        // Works in quarters: 2.75 becomes 11, which is 2 whole and 3 quarters. A small positive
        // value such as 0.1 is raised to one quarter so that it doesn't vanish like a zero.
        int quarters = MathFloatToInt(value * 4.0f);
        if (quarters < 1)
            quarters = 1;
        whole = uint32_t(quarters) / 4;
        quarter = uint32_t(quarters) % 4;
    }
    ASSERT_MSG(quarter < std::size(FRACTION_WCHAR_LUT),
               "fractionIndex < arrsize(FRACTION_WCHAR_LUT)");
    const char16_t* text;
    // Without a whole part the text starts empty, so 0.75 reads as ¾ with no zero in front. A
    // value of 0 therefore gives an empty text.
    if (whole > 0) {
        const TextParam params[] = {TextParamNumber(1, whole), TEXT_PARAM_END};
        text = TextEncodeIdParams(GM_SK_TEXT_NUMBER, params);
    } else {
        text = TextEncodeId(GM_SK_TEXT_EMPTY);
    }
    if (!FRACTION_WCHAR_LUT[quarter])
        return text;
    const char16_t literal[2] = {FRACTION_WCHAR_LUT[quarter], 0};
    const TextParam params[] = {TextParamText(7, literal), TEXT_PARAM_END};
    return TextConcatIdParams(text, GM_SK_TEXT_LITERAL, params);
}

uint32_t GmSkGetRank(uint32_t skill, AgentId agent) {
    ASSERT_MSG(skill, "skillId");
    ASSERT_MSG(agent, "agentId");
    const ConstSkill* record = IGmSkRecord("GmSkGetRank", skill);
    if (!record)
        return 0;
    if (!IGmSkIsTitleSkill(*record)) {
        if (record->attribute >= GM_SK_ATTRIB_NONE)
            return 0;
        int32_t level = 0;
        // A missing attribute entry and a negative level both count as rank 0, which also keeps
        // the cast to unsigned from producing a huge rank.
        if (!s_gmSkCalls->attribLevel(agent, record->attribute, &level) || level < 0)
            return 0;
        return uint32_t(level);
    }
    // Title data is read for the own character only, so a hero has rank 0 in title skills. Any
    // other agent than the controlled one fails the assertion below.
    if (s_gmSkCalls->isActivatedHero(agent))
        return 0;
    ASSERT_MSG(s_gmSkCalls->controlled() == agent, "CharCliAgentGetControlled() == agentId");
    const uint32_t* title = s_gmSkCalls->titleData(GmSkGetTitle(*record));
    uint32_t flags = 0, points = 0;
    if (!title || !s_gmSkCalls->titleTier(title[GM_SK_TITLE_WORD_TIER], &flags, &points))
        return 0;
    const uint32_t maxPoints = title[GM_SK_TITLE_WORD_MAX_POINTS];
    // Both come from the server: a tier counted in tenths or a title without a maximum
    // cannot give a rank.
    if ((flags & 1) || !maxPoints) {
        LogMsg(LOG_ERROR, "GmSkGetRank (skill %u): title %u has tier flags 0x%x, maximum %u", skill,
               GmSkGetTitle(*record), flags, maxPoints);
        return 0;
    }
    // Scales the tier's points to 30 at the title's maximum: 4000 of 10000 gives 12. The product
    // is taken in 64 bits because it would pass 32 bits from 143165577 points on. The cap covers a
    // tier whose points exceed the maximum.
    const uint64_t rank = uint64_t(points) * 30 / maxPoints;
    return rank < GM_SK_RANK_MAX ? uint32_t(rank) : GM_SK_RANK_MAX;
}

bool GmSkIsAvailable(uint32_t skill) {
    // Zero stands for an empty skill slot, which no rule forbids.
    if (!skill)
        return true;
    const ConstSkill* record = IGmSkRecord("GmSkIsAvailable", skill);
    if (!record)
        return false;
    const uint32_t mission = s_gmSkCalls->mission();
    // A mission number outside the table has no data to read, so its two restrictions are skipped
    // and the later rules decide.
    if (mission < CONST_MISSIONS) {
        const ConstMissionData* data = ConstMissionGetClientData(mission);
        if ((data->word[MISSION_WORD_FLAGS] & GM_SK_MISSION_FLAG_NO_TEAM_SKILLS) &&
            (record->flags & GM_SK_FLAG_NOT_WITH_TEAMS))
            return false;
        if ((record->flags & SKILLFLAG_ELITE) && data->word[MISSION_WORD_TYPE] == 1 &&
            data->word[GM_SK_MISSION_WORD_ELITE_RULE] != GM_SK_MISSION_ELITES_ALLOWED)
            return false;
    }
    // Comes after the mission's own restrictions, so those still apply in a mission that otherwise
    // allows all skills.
    if (ConstSealedDeckIsAllSkillsMission(mission))
        return true;
    const uint32_t seed = PrefGetValue(GM_SK_PREF_DECK_SEED);
    // Without a seed there is no deck to test against, and the skill falls through to the chapter
    // rule.
    if (ConstSealedDeckIsMission(mission) && seed) {
        uint32_t counted = skill;
        if ((record->flags & GM_SK_FLAG_DECK_ALTERNATE) && record->linkedSkill < SKILLS) {
            counted = record->linkedSkill;
            // The deck is asked about the linked skill, so the record is switched as well: elite
            // and profession below must belong to the skill that is counted.
            record = ConstSkillGetData(counted);
        }
        const bool elite = record->flags & SKILLFLAG_ELITE;
        if (elite && record->profession != s_gmSkCalls->primaryProfession())
            return false;
        // A deck can hold the skill under its own profession or under profession 0, and either is
        // enough.
        return ConstSealedDeckHasSkill(counted, seed, record->profession, elite) ||
               ConstSealedDeckHasSkill(counted, seed, 0, elite);
    }
    if (!record->campaign)
        return true;
    // Shifting a 32-bit mask by 32 or more is undefined, so such a chapter is refused before the
    // shift.
    if (record->campaign >= 32) {
        LogMsg(LOG_ERROR, "GmSkIsAvailable: skill %u has chapter %u", skill, record->campaign);
        return false;
    }
    const uint32_t chapters =
        s_gmSkCalls->isPvp() ? s_gmSkCalls->pvpChapters() : s_gmSkCalls->pvmChapters();
    // The chapter is a bit position: with a mask of 10, bits 1 and 3 are set, so chapter 3 passes
    // and chapter 2 doesn't.
    return (chapters >> record->campaign) & 1;
}

void GmSkUseHotkey(AgentId agent, uint32_t hotkeyIndex) {
    ASSERT_MSG(agent, "agentId");
    ASSERT_MSG(hotkeyIndex < CHAR_SKILL_HOTKEYS, "hotkeyIndex < CHAR_SKILL_HOTKEYS");
    ASSERT_MSG(s_gmSkCalls->controlled() == agent, "CharCliAgentGetControlled() == agentId");
    uint32_t skill = 0, copy = 0;
    s_gmSkCalls->getHotKey(agent, hotkeyIndex, &skill, &copy);
    if (!skill)
        return;
    const ConstSkill* record = IGmSkRecord("GmSkUseHotkey", skill);
    if (!record)
        return;
    const uint32_t call = s_gmSkCalls->isCallKeyDown() ? 1 : 0;
    const uint32_t kind = GmSkGetTargetKind(*record);
    AgentId target = 0, promote = 0;
    if (kind) {
        const AgentId manual = s_gmSkCalls->manualTarget();
        const AgentId automatic = s_gmSkCalls->autoTarget();
        // The player's own selection comes first, then the agent itself, then the automatic
        // target. If none fits, the manual one is still passed on, though it failed the test or is
        // 0, and the skill call deals with it.
        if (manual && s_gmSkCalls->canTarget(kind, manual))
            target = manual;
        else if (s_gmSkCalls->canTarget(kind, agent))
            target = agent;
        else if (automatic && s_gmSkCalls->canTarget(kind, automatic))
            target = promote = automatic;
        else
            target = manual;
    }
    // The help guide learns of the skill only when the call returns 0.
    if (s_gmSkCalls->useSkill(agent, hotkeyIndex, target, call) == 0)
        HelpGuideAddSkill(skill);
    // An automatic target that was used becomes the selected one, whatever the skill call
    // returned. This comes after the call, so the skill is used before the selection changes.
    if (promote)
        s_gmSkCalls->setTarget(promote);
}
