// Command-line parser: named options (flags, numbers, texts) and positional
// arguments, matched against the caller's table of definitions.
//
// Option syntax: a token beginning with '-' or '/' holds options. The value follows
// the name after '=' or ':', directly ("-fps60"), or in the next token ("-fps 60").
// Flags take '+' or '-' ("-mute+"), or flip their default when given bare; several
// flags may share a token ("-mute-windowed", "-nosoundmute"). Names must appear
// whole; of several names that begin the text the longest wins. A-Z fold unless
// the definition asks for exact case. A token beginning with '@' names a response
// file.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

typedef HandleRec* HCmdParser;

constexpr uint32_t CMD_PARSER_KEY = HandleKey("cmd");

// Definition flags. Bits 0-7: the kind of argument.
enum : uint32_t {
    CMD_ARG_NAMED = 0x00,    // a named option
    CMD_ARG_OPTIONAL = 0x01, // any kind other than 0 and 2: an optional positional argument
    CMD_ARG_REQUIRED = 0x02, // a required positional argument
    CMD_ARG_KIND_MASK = 0xFF,
    // Bits 8-15: the value type.
    CMD_TYPE_FLAG = 0x000,
    CMD_TYPE_FLOAT = 0x100,
    CMD_TYPE_INT = 0x200,
    CMD_TYPE_TEXT = 0x300,
    CMD_TYPE_UNSIGNED = 0x400,
    CMD_TYPE_MASK = 0xFF00,
    CMD_FLAG_DEFAULT_ON = 0x20000,       // a flag starts on
    CMD_FLAG_CASE_SENSITIVE = 0x1000000, // the name is matched with exact case
};

// One row of the caller's table, read only by CmdParserCreate (names are copied).
struct CmdArgDef {
    uint32_t flags;
    const char16_t* name; // without prefix character; null for a positional argument
    uint32_t id;          // the caller's identifier for reading the value
};
// 12 bytes with 32-bit pointers; the name is pointer-sized.
static_assert(sizeof(CmdArgDef) == (sizeof(void*) == 8 ? 24 : 12));

// An argument's value: a flag's 0 or 1, a signed or unsigned integer, a float, or a
// text the parser owns (valid until the next parse sets it or the parser is closed).
union CmdValue {
    uint32_t u;
    int32_t i;
    float f;
    const char16_t* text;
};

// The parser's record of one definition.
struct CmdArg {
    uint32_t flags;
    const char16_t* name; // the parser's copy; null for a positional argument
    uint32_t id;
    CmdValue value;
    char16_t* textCopy; // the parser's copy of a text value, or null
    uint32_t nameLen;
    bool set; // the argument appeared on a parsed line
};

// Error codes given to the error procedure.
enum : uint32_t {
    CMD_ERROR_INVALID_ARGUMENT = 0, // "Invalid argument: %s"; the token goes on as positional
    CMD_ERROR_INVALID_FILE = 1,     // "Invalid file: %s"; the parse fails
    CMD_ERROR_INVALID_VALUE = 2,    // "Argument %s invalid value: %s"; the parse goes on
    CMD_ERROR_TOO_FEW = 3,          // "Too few arguments"; at the end, the parse fails
    CMD_ERROR_TOO_MANY = 4,         // "Too many arguments: %s"; the parse fails
};

// Gets each positional token beyond the defined ones; false stops the parse.
using CmdExtraArgProc = bool (*)(const char16_t* token, void* user);
// message: the formatted text; text1/text2: the texts inserted into it (or null).
// Without an error procedure each error is logged at severity LOG_ERROR instead.
using CmdErrorProc = void (*)(const char16_t* message, uint32_t code, const char16_t* text1,
                              const char16_t* text2, void* user);

// Asserts that positional definitions have no name, named ones have one, and every
// type is known. Close the parser with HandleClose.
HCmdParser CmdParserCreate(const CmdArgDef* defs, uint32_t count);
// Parses the line (null: the process's own, without the program path) into the
// parser's values. False when an error ended the parse or required positional
// arguments are missing. Values not on the line keep what they had.
bool CmdParse(HCmdParser parser, CmdExtraArgProc extraArgProc, CmdErrorProc errorProc,
              const char16_t* cmdLine, void* user);
// The record of an id; asserts that the id was defined.
const CmdArg* CmdGetArg(HCmdParser parser, uint32_t id);
CmdValue CmdGetValue(HCmdParser parser, uint32_t id);
