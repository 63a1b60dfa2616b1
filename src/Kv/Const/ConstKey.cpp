/*
 * Translates key and command codes into coded strings for display and holds the default binding
 * table. A code below CONST_KEYS is a key and is shown by its character where it has a printable
 * one, otherwise by a named text; higher codes are looked up as commands in g_constKeyInfo. Named
 * keys and commands both pass through a ConstKeyText, which ConstKeyEncode turns into the coded
 * string. The one piece of mutable state is the character function that tests can replace.
 */
#include "Kv/Const/ConstKey.h"

#include "Kv/Const/ConstData.h"

#include "Engine/Text/Text.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Err.h"

namespace {

// Indexed by key code: key 0 gives command 137, while key 5 gives 5 and so stays a plain key.
const uint32_t s_constKeyDefaults[CONST_KEYS] = {
    137, 148, 208, 160, 147, 5, 6, 7, 8, 175, 158, 11,
    12, 149, 195, 192, 174, 161, 190, 19, 136, 128, 149, 23,
    24, 25, 26, 27, 172, 162, 163, 173, 129, 130, 131, 132,
    178, 179, 180, 181, 184, 228, 141, 135, 116, 116, 116, 116,
    48, 164, 165, 166, 167, 168, 169, 170, 171, 57, 116, 116,
    116, 116, 116, 116, 116, 162, 194, 147, 163, 146, 160, 186,
    138, 139, 218, 143, 142, 140, 185, 189, 191, 145, 183, 172,
    159, 182, 188, 173, 177, 253, 144, 91, 92, 93, 94, 95,
    96, 97, 98, 99, 100, 101, 102, 103, 104, 136, 106, 116,
    116, 116, 110, 111, 116, 187, 116, 187, 116,
};

constexpr uint32_t CONST_KEY_TEXT_CHAR = 8; // a printable key: its character as parameter 7
constexpr uint32_t CONST_KEY_PARAM_NUMBER = 1;
constexpr uint32_t CONST_KEY_PARAM_GROUP = 2;
constexpr uint32_t CONST_KEY_PARAM_CHAR = 7;

// A text id and up to two numbered parameters (0: absent).
struct ConstKeyText {
    uint32_t id;
    uint32_t number;
    uint32_t group;
};

// Runs of command codes that share one record's texts and pass a number.
struct ConstKeyNumbered {
    uint32_t first, last;
    uint32_t base; // the number is code - base
    uint32_t group;
};
// The ranges do not overlap, so the first match is the right one: code 198 gives number 9, and
// code 230 gives number 2 in group 1.
const ConstKeyNumbered s_constKeyNumbered[] = {
    {129, 132, 128, 0}, {150, 157, 149, 0}, {198, 201, 189, 0}, {164, 171, 163, 0},
    {180, 181, 179, 0}, {229, 236, 228, 1}, {237, 244, 236, 2}, {245, 252, 244, 3},
    {262, 269, 261, 4}, {270, 277, 269, 5}, {278, 285, 277, 6}, {286, 293, 285, 7},
};

ConstKeyCharProc s_constKeyCharProc = nullptr;

// The tests run upward and rely on the earlier ones having returned, so their order matters. Key
// 33 gives text 1553 with number 2, and key 70 gives text 1559.
ConstKeyText ConstKeyNameOfKey(uint32_t key) {
    if (key <= 31)
        return {1521 + key, 0, 0};
    if (key <= 43)
        return {1553, key - 31, 0};
    if (key <= 47 || (key >= 58 && key <= 64) || key == 116)
        return {1, 0, 0};
    // Matches just 48 to 57, as lower keys have returned already.
    if (key <= 57)
        return {4, 0, 0};
    if (key <= 94)
        return {1554 + key - 65, 0, 0};
    if (key <= 104)
        return {1584, key - 95, 0};
    if (key <= 106)
        return {1585 + key - 105, 0, 0};
    if (key <= 111)
        return {1587, key - 106, 0};
    return {1588 + key - 112, 0, 0};
}

ConstKeyText ConstKeyCommandText(uint32_t code, bool description) {
    // The subtraction is unsigned, so a code below 128 wraps to a huge value and fails this same
    // test.
    ASSERT_MSG(code - CONST_KEY_FIRST < CONST_KEY_TERM - CONST_KEY_FIRST,
               "key - CONST_KEY_FIRST < arrsize(s_keyInfo)");
    const ConstKeyInfo& info = g_constKeyInfo[code - CONST_KEY_FIRST];
    ConstKeyText text = {description ? info.description : info.name, 0, 0};
    for (const ConstKeyNumbered& run : s_constKeyNumbered) {
        if (code >= run.first && code <= run.last) {
            text.number = code - run.base;
            text.group = run.group;
            break;
        }
    }
    return text;
}

const char16_t* ConstKeyEncode(const ConstKeyText& text) {
    // Room for both numbers and the end marker; a zero field adds no parameter, so the marker
    // moves forward.
    TextParam params[3];
    uint32_t count = 0;
    if (text.number)
        params[count++] = TextParamNumber(CONST_KEY_PARAM_NUMBER, text.number);
    if (text.group)
        params[count++] = TextParamNumber(CONST_KEY_PARAM_GROUP, text.group);
    params[count] = TEXT_PARAM_END;
    return TextEncodeIdParams(text.id, params);
}

} // namespace

const uint32_t* ConstKeyGetDefaultBindings() {
    return s_constKeyDefaults;
}

const char16_t* ConstKeyGetName(uint32_t code) {
    if (code < CONST_KEYS) {
        // The number-pad keys keep their names: their characters would look like others'.
        if (code < 91 || code > 106) {
            char16_t ch = s_constKeyCharProc ? s_constKeyCharProc(code) : OsInputKeyToChar(code);
            // Control characters, space and delete have no visible form, so such keys fall through
            // to their named text.
            if (ch > 32 && ch != 127) {
                const char16_t one[2] = {ch, 0};
                const TextParam params[] = {TextParamText(CONST_KEY_PARAM_CHAR, one),
                                            TEXT_PARAM_END};
                return TextEncodeIdParams(CONST_KEY_TEXT_CHAR, params);
            }
        }
        return ConstKeyEncode(ConstKeyNameOfKey(code));
    }
    // Codes 117 to 127 are neither keys nor commands and fail the assertion in
    // ConstKeyCommandText.
    return ConstKeyEncode(ConstKeyCommandText(code, false));
}

const char16_t* ConstKeyGetDescription(uint32_t code) {
    ASSERT_MSG(code >= CONST_KEY_FIRST, "key >= CONST_KEY_FIRST");
    ASSERT_MSG(code < CONST_KEY_TERM, "key < CONST_KEY_TERM");
    return ConstKeyEncode(ConstKeyCommandText(code, true));
}

void ConstKeySetCharProcForTest(ConstKeyCharProc proc) {
    s_constKeyCharProc = proc;
}
