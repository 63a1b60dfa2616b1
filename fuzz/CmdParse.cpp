// fuzz-libs: Base
// Command lines from outside: every byte is one character, parsed against a table
// with every value type, flags sharing prefixes, exact-case names and positional
// arguments, with and without the caller's procedures.
#include "Base/Rtl/Cmd.h"
#include "Base/Rtl/Str.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

const CmdArgDef DEFS[] = {
    {CMD_TYPE_INT, u"fps", 1},
    {CMD_TYPE_INT, u"fpsmax", 2},
    {CMD_TYPE_FLAG, u"mute", 3},
    {CMD_TYPE_FLAG, u"nosound", 4},
    {CMD_TYPE_FLAG, u"nomusic", 5},
    {CMD_TYPE_FLAG | CMD_FLAG_DEFAULT_ON, u"vsync", 6},
    {CMD_TYPE_FLOAT, u"scale", 7},
    {CMD_TYPE_UNSIGNED, u"port", 8},
    {CMD_TYPE_TEXT, u"name", 9},
    {CMD_TYPE_TEXT | CMD_FLAG_CASE_SENSITIVE, u"Log", 1000},
    {CMD_ARG_REQUIRED | CMD_TYPE_TEXT, nullptr, 10},
    {CMD_ARG_OPTIONAL | CMD_TYPE_INT, nullptr, 11},
};

void OnError(const char16_t* message, uint32_t code, const char16_t*, const char16_t*, void*) {
    if (!message || code > CMD_ERROR_TOO_MANY)
        std::abort();
}

bool OnExtra(const char16_t* token, void* user) {
    if (!token)
        std::abort();
    // Stop after a few, so that both answers are taken.
    return ++*static_cast<int*>(user) < 4;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char16_t> line(data, data + size);
    line.push_back(0);

    HCmdParser parser = CmdParserCreate(DEFS, sizeof(DEFS) / sizeof(DEFS[0]));
    int extraCount = 0;
    CmdParse(parser, OnExtra, OnError, line.data(), &extraCount);
    CmdParse(parser, nullptr, nullptr, line.data(), nullptr);
    for (const CmdArgDef& def : DEFS) {
        const CmdArg* arg = CmdGetArg(parser, def.id);
        if ((arg->flags & CMD_TYPE_MASK) == CMD_TYPE_TEXT && StrLen(arg->value.text) > size)
            std::abort();
    }
    HandleClose(parser);
    return 0;
}
