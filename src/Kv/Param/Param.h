// The client's parameters: the command-line options, parsed once at start-up, and a
// few ids that no option sets, read by id. Flags, texts and values share one id range.
#pragma once

#include <cstdint>

enum : uint32_t {
    PARAM_FLAG_FIRST = 0,
    PARAM_FLAG_BMP = 1,
    PARAM_FLAG_DIAG = 3,
    PARAM_FLAG_DSOUND = 4,
    PARAM_FLAG_IMAGE = 5,
    PARAM_FLAG_NOFQDN = 7, // host names without the final point
    PARAM_FLAG_FQDN = 8,   // host names with the final point
    PARAM_FLAG_GLES = 9,   // the OpenGL ES libraries are wanted (no option sets it)
    PARAM_FLAG_LODFULL = 12,
    PARAM_FLAG_LOG = 13,
    PARAM_FLAG_MUTE = 16,
    PARAM_FLAG_NOPATCHUI = 19,
    PARAM_FLAG_NOSHADERS = 20,
    PARAM_FLAG_NOSOUND = 21,
    PARAM_FLAG_NOUI = 22,
    PARAM_FLAG_OLDFOV = 23,
    PARAM_FLAG_PERF = 24,
    PARAM_FLAG_MCE = 26,
    PARAM_FLAG_REPAIR = 27,
    PARAM_FLAG_RESETMAP = 28,
    PARAM_FLAG_SNDASIO = 29,
    PARAM_FLAG_SNDFASTBUF = 30,
    PARAM_FLAG_SNDWINMM = 31,
    PARAM_FLAG_UNINSTALL = 34,
    PARAM_FLAG_UPDATE = 35,
    PARAM_FLAG_WINDOWED = 36,
    PARAM_FLAG_PREFRESETLOCAL = 37,
    PARAM_FLAG_EXIT = 38,

    PARAM_STRING_FIRST = 39,
    PARAM_STRING_AUTHSRV = 40,
    PARAM_STRING_CHARACTER = 41,
    PARAM_STRING_EMAIL = 42,
    PARAM_STRING_MAP = 43,
    PARAM_STRING_PASSWORD = 45,
    PARAM_STRING_PORTALDLL = 48,
    PARAM_STRING_PORTAL = 49,

    PARAM_VALUE_FIRST = 51,
    PARAM_VALUE_PORT = 51,
    PARAM_VALUE_PORTAL_PORT = 52, // no option sets it
    PARAM_VALUE_FPS = 53,
    PARAM_VALUE_STRESS = 55,
    PARAM_VALUE_SAI = 56,
};

constexpr uint32_t PARAM_FLAGS = 39;
constexpr uint32_t PARAM_STRINGS = 12;
constexpr uint32_t PARAM_VALUES = 6;
// Characters of a text parameter, terminator included.
constexpr uint32_t PARAM_STRING_CHARS = 260;

// Parses the command line once; later calls return at once. A null line is the
// process's own. Errors on the line are only logged: the option keeps what it had.
void ParamParseCommandLine(const char16_t* cmdLine = nullptr);

// Each accessor asserts an id outside its own kind's range.
uint32_t ParamGetFlag(uint32_t id);
bool ParamSetFlag(uint32_t id, uint32_t value);
// 0 when not given.
uint32_t ParamGetValue(uint32_t id);
void ParamSetValue(uint32_t id, uint32_t value);
// The stored text, never null; empty when not given.
const char16_t* ParamGetString(uint32_t id);
// Copies the text into dest, cut to `chars`.
void ParamGetString(uint32_t id, char16_t* dest, uint32_t chars);
// Null clears it; a longer text is cut to PARAM_STRING_CHARS - 1 characters.
bool ParamSetString(uint32_t id, const char16_t* text);
// Every parameter back to "not given" and the line unparsed (tests).
void ParamReset();
