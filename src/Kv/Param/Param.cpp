/*
 * Keeps the client's options in one static store with an array each for flags, texts and values.
 * ParamParseCommandLine fills it once by running the option table through the command parser and
 * copying each row's result to the slot its id selects; the accessors then read and write by id.
 * The shared id range is split by kind, and the kind's first id is subtracted to get the array
 * index. A lock guards the store, except in the ParamGetString overload that returns a pointer.
 */
#include "Kv/Param/Param.h"

#include "Base/Os/CritSect.h"
#include "Base/Rtl/Cmd.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

// As the parser would log it, but a stray word is never shown: on this line it can be
// the rest of a password that held a blank ("-password a b").
void IParamOnCmdError(const char16_t* message, uint32_t code, const char16_t* text1,
                      const char16_t*, void*) {
    // text1 is the stray word here, so only its length is logged: for a word "b" the line says 1
    // and not the letter. Other errors log the parser's message and leave text1 out.
    if (code == CMD_ERROR_TOO_MANY)
        LogMsg(LOG_ERROR, "Too many arguments: a word of %u characters, not shown",
               text1 ? StrLen(text1) : 0u);
    else
        LogMsg(LOG_ERROR, u"%s", message);
}

// An all-zero store means nothing given and nothing parsed; IParamStore starts with it and
// ParamReset returns to it. Flags take whole words, so ParamSetFlag can store more than 0 or 1.
struct ParamStore {
    uint32_t flags[PARAM_FLAGS];
    char16_t strings[PARAM_STRINGS][PARAM_STRING_CHARS];
    uint32_t values[PARAM_VALUES];
    bool parsed;
};

// The rows stay in this order: later rows of one id would overwrite earlier ones.
const CmdArgDef s_paramOptions[] = {
    {CMD_TYPE_TEXT, u"authsrv", PARAM_STRING_AUTHSRV},
    {CMD_TYPE_FLAG, u"bmp", PARAM_FLAG_BMP},
    {CMD_TYPE_TEXT, u"character", PARAM_STRING_CHARACTER},
    {CMD_TYPE_FLAG, u"diag", PARAM_FLAG_DIAG},
    {CMD_TYPE_FLAG, u"dsound", PARAM_FLAG_DSOUND},
    {CMD_TYPE_TEXT, u"email", PARAM_STRING_EMAIL},
    {CMD_TYPE_FLAG, u"exit", PARAM_FLAG_EXIT},
    {CMD_TYPE_UNSIGNED, u"fps", PARAM_VALUE_FPS},
    {CMD_TYPE_FLAG, u"fqdn", PARAM_FLAG_FQDN},
    {CMD_TYPE_FLAG, u"lodfull", PARAM_FLAG_LODFULL},
    {CMD_TYPE_FLAG, u"image", PARAM_FLAG_IMAGE},
    {CMD_TYPE_FLAG, u"log", PARAM_FLAG_LOG},
    {CMD_TYPE_TEXT, u"map", PARAM_STRING_MAP},
    {CMD_TYPE_FLAG, u"mce", PARAM_FLAG_MCE},
    {CMD_TYPE_FLAG, u"mute", PARAM_FLAG_MUTE},
    {CMD_TYPE_FLAG, u"nofqdn", PARAM_FLAG_NOFQDN},
    {CMD_TYPE_FLAG, u"nopatchui", PARAM_FLAG_NOPATCHUI},
    {CMD_TYPE_FLAG, u"noshaders", PARAM_FLAG_NOSHADERS},
    {CMD_TYPE_FLAG, u"nosound", PARAM_FLAG_NOSOUND},
    {CMD_TYPE_FLAG, u"noui", PARAM_FLAG_NOUI},
    {CMD_TYPE_FLAG, u"oldfov", PARAM_FLAG_OLDFOV},
    {CMD_TYPE_TEXT, u"password", PARAM_STRING_PASSWORD},
    {CMD_TYPE_FLAG, u"perf", PARAM_FLAG_PERF},
    {CMD_TYPE_UNSIGNED, u"port", PARAM_VALUE_PORT},
    {CMD_TYPE_TEXT, u"portal", PARAM_STRING_PORTAL},
    {CMD_TYPE_TEXT, u"portaldll", PARAM_STRING_PORTALDLL},
    {CMD_TYPE_FLAG, u"prefresetlocal", PARAM_FLAG_PREFRESETLOCAL},
    {CMD_TYPE_FLAG, u"repair", PARAM_FLAG_REPAIR},
    {CMD_TYPE_FLAG, u"resetmap", PARAM_FLAG_RESETMAP},
    {CMD_TYPE_FLAG, u"sndasio", PARAM_FLAG_SNDASIO},
    {CMD_TYPE_FLAG, u"sndfastbuf", PARAM_FLAG_SNDFASTBUF},
    {CMD_TYPE_FLAG, u"sndwinmm", PARAM_FLAG_SNDWINMM},
    {CMD_TYPE_UNSIGNED, u"sai", PARAM_VALUE_SAI},
    {CMD_TYPE_UNSIGNED, u"stress", PARAM_VALUE_STRESS},
    {CMD_TYPE_FLAG, u"uninstall", PARAM_FLAG_UNINSTALL},
    {CMD_TYPE_FLAG, u"update", PARAM_FLAG_UPDATE},
    {CMD_TYPE_FLAG, u"windowed", PARAM_FLAG_WINDOWED},
};
static_assert(sizeof(s_paramOptions) / sizeof(s_paramOptions[0]) == 37);

// Texts are copied under the lock: a reader on the game thread never sees a
// half-written one.
CCritSect& IParamLock() {
    static CCritSect& lock = CritSectLasting();
    return lock;
}

ParamStore& IParamStore() {
    static ParamStore store = {};
    return store;
}

uint32_t IParamFlagIndex(uint32_t id) {
    // The subtraction is unsigned, so one comparison checks both ends: an id below the first would
    // wrap to a huge number. Flags use ids 0 to 38.
    ASSERT_MSG(id - PARAM_FLAG_FIRST < PARAM_FLAGS,
               "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
    return id - PARAM_FLAG_FIRST;
}

uint32_t IParamStringIndex(uint32_t id) {
    // Ids 39 to 50 pass: PARAM_STRING_EMAIL (42) gives index 3, while 38 wraps to 0xffffffff and
    // fails.
    ASSERT_MSG(id - PARAM_STRING_FIRST < PARAM_STRINGS,
               "string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))");
    return id - PARAM_STRING_FIRST;
}

uint32_t IParamValueIndex(uint32_t id) {
    // Ids 51 to 56 pass; PARAM_VALUE_FPS (53) gives index 2.
    ASSERT_MSG(id - PARAM_VALUE_FIRST < PARAM_VALUES,
               "value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0]))");
    return id - PARAM_VALUE_FIRST;
}

} // namespace

void ParamParseCommandLine(const char16_t* cmdLine) {
    ParamStore& store = IParamStore();
    {
        // The flag is tested and set under one lock, so only one caller goes on to parse. The lock
        // is then let go and taken again for the copying, which keeps the parser and its error
        // callback outside it.
        CCritSectLock lock(IParamLock());
        if (store.parsed)
            return;
        store.parsed = true;
    }
    HCmdParser parser =
        CmdParserCreate(s_paramOptions, sizeof(s_paramOptions) / sizeof(s_paramOptions[0]));
    ASSERT_MSG(parser, "parser");
    // A bad option is logged and dropped, and the run goes on (the caller replays what
    // was logged here once its log is open).
    CmdParse(parser, nullptr, IParamOnCmdError, cmdLine, nullptr);
    CCritSectLock lock(IParamLock());
    // Every row is copied, given or not, so a value set earlier for an id in the table is
    // overwritten. Ids without a row, such as PARAM_FLAG_GLES and PARAM_VALUE_PORTAL_PORT, keep
    // theirs.
    for (const CmdArgDef& row : s_paramOptions) {
        CmdValue value = CmdGetValue(parser, row.id);
        switch (row.flags & CMD_TYPE_MASK) {
        case CMD_TYPE_FLAG:
            ASSERT_MSG(row.id - PARAM_FLAG_FIRST < PARAM_FLAGS,
                       "ptr->id - PARAM_FLAG_FIRST < arrsize(s_flags)");
            store.flags[row.id - PARAM_FLAG_FIRST] = value.u;
            break;
        case CMD_TYPE_TEXT:
            ASSERT_MSG(row.id - PARAM_STRING_FIRST < PARAM_STRINGS,
                       "ptr->id - PARAM_STRING_FIRST < arrsize(s_strings)");
            // Only the name and the length: the text may be a password.
            if (value.text && StrLen(value.text) >= PARAM_STRING_CHARS)
                LogMsg(LOG_ERROR, u"Option %s: %u characters, cut to %u", row.name,
                       StrLen(value.text), PARAM_STRING_CHARS - 1);
            // A missing text is stored as empty. A text of 300 characters keeps its first 259,
            // with the last place for the terminator.
            StrCopy(store.strings[row.id - PARAM_STRING_FIRST], value.text ? value.text : u"",
                    PARAM_STRING_CHARS);
            break;
        case CMD_TYPE_UNSIGNED:
            ASSERT_MSG(row.id - PARAM_VALUE_FIRST < PARAM_VALUES,
                       "ptr->id - PARAM_VALUE_FIRST < arrsize(s_values)");
            store.values[row.id - PARAM_VALUE_FIRST] = value.u;
            break;
        default:
            ASSERT_NO_VALID_CASE(ptr->flags & CMD_TYPE_MASK);
        }
    }
    // Closed only now, because the loop above reads its values from the parser.
    HandleClose(parser);
}

uint32_t ParamGetFlag(uint32_t id) {
    uint32_t index = IParamFlagIndex(id);
    CCritSectLock lock(IParamLock());
    return IParamStore().flags[index];
}

bool ParamSetFlag(uint32_t id, uint32_t value) {
    uint32_t index = IParamFlagIndex(id);
    CCritSectLock lock(IParamLock());
    IParamStore().flags[index] = value;
    return true;
}

uint32_t ParamGetValue(uint32_t id) {
    uint32_t index = IParamValueIndex(id);
    CCritSectLock lock(IParamLock());
    return IParamStore().values[index];
}

void ParamSetValue(uint32_t id, uint32_t value) {
    uint32_t index = IParamValueIndex(id);
    CCritSectLock lock(IParamLock());
    IParamStore().values[index] = value;
}

const char16_t* ParamGetString(uint32_t id) {
    // Points into the store and takes no lock: a later ParamSetString or ParamReset changes the
    // text under the pointer. Code on another thread should take the copying overload.
    return IParamStore().strings[IParamStringIndex(id)];
}

void ParamGetString(uint32_t id, char16_t* dest, uint32_t chars) {
    uint32_t index = IParamStringIndex(id);
    ASSERT(dest && chars);
    CCritSectLock lock(IParamLock());
    StrCopy(dest, IParamStore().strings[index], chars);
}

bool ParamSetString(uint32_t id, const char16_t* text) {
    uint32_t index = IParamStringIndex(id);
    CCritSectLock lock(IParamLock());
    char16_t* dest = IParamStore().strings[index];
    StrCopy(dest, text ? text : u"", PARAM_STRING_CHARS);
    // The text replaced may be a password: nothing of it stays behind the new one.
    uint32_t used = StrLen(dest) + 1;
    // Writing "abc" over a longer text uses 4 characters with the terminator, so the other 256 are
    // wiped, 512 bytes.
    MemWipe(dest + used, (PARAM_STRING_CHARS - used) * sizeof(char16_t));
    return true;
}

void ParamReset() {
    CCritSectLock lock(IParamLock());
    // Also clears parsed, so the next ParamParseCommandLine runs in full.
    IParamStore() = ParamStore{};
}
