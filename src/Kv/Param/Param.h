// The client's parameters: command-line options and the settings that have no
// option, read by id. Start-up fills them; any thread may read them afterwards.
#pragma once

#include <cstdint>

// Ids that other subsystems read.
enum : uint32_t {
    PARAM_FLAG_NOFQDN = 7, // host names without the final point
    PARAM_FLAG_FQDN = 8,   // host names with the final point
    PARAM_FLAG_GLES = 9,   // the OpenGL ES libraries are wanted (no option sets it)
    PARAM_STRING_PORTAL = 49,
    PARAM_VALUE_PORTAL_PORT = 52, // no option sets it
};

// One id space for flags, values and texts; ids at or above this are assertions.
constexpr uint32_t PARAM_IDS = 64;
// Characters of a text parameter, terminator included.
constexpr uint32_t PARAM_STRING_CHARS = 260;

bool ParamGetFlag(uint32_t id);
void ParamSetFlag(uint32_t id, bool value);
// 0 when not given.
uint32_t ParamGetValue(uint32_t id);
void ParamSetValue(uint32_t id, uint32_t value);
// Copies the text (empty when not given) into dest, cut to `chars`.
void ParamGetString(uint32_t id, char16_t* dest, uint32_t chars);
// Null clears it; a longer text is cut to PARAM_STRING_CHARS - 1 characters.
void ParamSetString(uint32_t id, const char16_t* text);
// Every parameter back to "not given" (start-up, and tests).
void ParamReset();
