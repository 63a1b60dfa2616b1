// A small assembler of sound-script files for the tests.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>
#include <vector>

typedef HandleRec* HSndScriptCode;

struct SndAsm {
    std::vector<uint8_t> code;
    std::vector<char16_t> names; // each name with its terminator

    SndAsm& Op(uint8_t op);
    SndAsm& Push(int32_t value);
    SndAsm& Var(uint8_t op, uint8_t index);
    SndAsm& Jump(uint8_t op, uint16_t target);
    SndAsm& Name(const char16_t* name);
    // The chunk file (type 8): the file list when there are names, the code when there
    // is code.
    std::vector<uint8_t> File() const;
    // Loaded as from the path.
    HSndScriptCode Load(const char16_t* path) const;
};
