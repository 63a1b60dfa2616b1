/*
 * Turns shader code into shared material programs handed out as handles, and answers the back
 * end's queries for a program's code and constant names. A create call fills a complete candidate
 * first and then looks it up by value: an equal program already in the table replaces the
 * candidate, otherwise the candidate is added and given an id. Lists of constant names go through
 * the same steps in a table of their own, with a plain reference count instead of handles. Both
 * tables work by GetHash and operator==, so the compared contents must not change while an object
 * is linked.
 */
#include "Engine/Gr/GrMatProgram.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/MemHash.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

#include <cstring>

namespace {

using GrMatProgramNameTable = THash<CIGrConstantNames, CIGrConstantNames>;
using GrMatProgramTable = THash<CIGrMaterialProgram, CIGrMaterialProgram>;

// Never destroyed: programs released during exit still unlink themselves.
GrMatProgramNameTable& IGrMatProgramNameTable() {
    static auto* s_grMatProgramNames = new GrMatProgramNameTable(
        LinkOffset<CIGrConstantNames>(&CIGrConstantNames::m_link), 8);
    return *s_grMatProgramNames;
}

// Entries leave the table in the program's destructor, so it lists live programs without keeping
// them alive.
GrMatProgramTable& IGrMatProgramTable() {
    static auto* s_grMatProgramTable = new GrMatProgramTable(
        LinkOffset<CIGrMaterialProgram>(&CIGrMaterialProgram::m_link), 8);
    return *s_grMatProgramTable;
}

void IGrMatProgramNamesRelease(CIGrConstantNames* names) {
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    if (!names || names->m_refs.fetch_sub(1) != 1)
        return;
    // Unlinked before the strings are freed, because hash and comparison read them.
    IGrMatProgramNameTable().Remove(names);
    for (char* name : names->m_names)
        MemFree(name);
    delete names;
}

// The shared list equal to these names, with a reference for the caller.
CIGrConstantNames* IGrMatProgramNamesCreate(uint32_t count, const char* const constants[]) {
    auto* names = new CIGrConstantNames;
    names->m_names.SetCount(count);
    // Each name is copied, so the caller's strings may go away afterwards. A null entry gets a
    // string too, which leaves no null pointer for GetHash and operator== to read.
    for (uint32_t i = 0; i < count; ++i)
        names->m_names[i] = StrDup(constants[i] ? constants[i] : "");
    GrMatProgramNameTable& table = IGrMatProgramNameTable();
    if (CIGrConstantNames* found = table.Find(*names)) {
        // The duplicate still has its initial count of 1, so this release frees it and its
        // strings.
        IGrMatProgramNamesRelease(names);
        found->m_refs.fetch_add(1);
        return found;
    }
    table.Add(names);
    return names;
}

CIGrMaterialProgram* IGrMatProgramGet(uint32_t type, uint32_t programId) {
    return IGrIdGet<CIGrMaterialProgram>(type, programId);
}

void IGrMatProgramGetData(uint32_t type, uint32_t programId, uint32_t* codeBytes,
                          const void** code, uint32_t* constantCount,
                          const char* const** constantNames) {
    // The id must belong to a live program of this type, since the result is used unchecked. The
    // pointers handed out lead into the program's own arrays and last only as long as it does.
    CIGrMaterialProgram* program = IGrMatProgramGet(type, programId);
    *codeBytes = program->m_code.Count();
    *code = program->m_code.Ptr();
    *constantCount = program->m_names ? program->m_names->m_names.Count() : 0;
    *constantNames = program->m_names ? program->m_names->m_names.Ptr() : nullptr;
}

} // namespace

uint32_t CIGrConstantNames::GetHash() const {
    uint32_t hash = MEM_HASH_SEED;
    // The terminator is hashed as well, so the lists "ab", "c" and "a", "bc" feed different bytes.
    for (const char* name : m_names)
        MemHash(&hash, name, StrLen(name) + 1);
    return hash;
}

bool CIGrConstantNames::operator==(const CIGrConstantNames& other) const {
    if (m_names.Count() != other.m_names.Count())
        return false;
    for (uint32_t i = 0; i < m_names.Count(); ++i) {
        if (StrCmp(m_names[i], other.m_names[i]))
            return false;
    }
    return true;
}

CIGrMaterialProgram::~CIGrMaterialProgram() {
    IGrMatProgramTable().Remove(this);
    IGrMatProgramNamesRelease(m_names);
}

uint32_t CIGrMaterialProgram::GetHash() const {
    uint32_t hash = MEM_HASH_SEED;
    MemHash(&hash, m_code.Ptr(), m_code.Count());
    return hash ^ m_kind;
}

// Compares the kind as given: kinds 1 and 2 are both vertex programs, yet equal code under each
// gives two programs.
bool CIGrMaterialProgram::operator==(const CIGrMaterialProgram& other) const {
    return m_kind == other.m_kind && m_code.Count() == other.m_code.Count() &&
           !memcmp(m_code.Ptr(), other.m_code.Ptr(), m_code.Count());
}

HGrMaterialProgram GrMaterialProgramCreate(uint32_t kind, uint32_t size, const void* data,
                                           uint32_t constantCount, const char* const constants[]) {
    ASSERT(PropIsInteractive());
    ASSERT(size);
    ASSERT(data);
    ASSERT(!constantCount || constants);
    auto* program = new CIGrMaterialProgram;
    program->m_code.SetCount(size);
    memcpy(program->m_code.Ptr(), data, size);
    program->m_kind = kind;
    if (constantCount)
        program->m_names = IGrMatProgramNamesCreate(constantCount, constants);
    GrMatProgramTable& table = IGrMatProgramTable();
    // Code and kind have to be set by now, as the look-up reads them. Deleting the duplicate also
    // gives back the name list it took.
    if (CIGrMaterialProgram* found = table.Find(*program)) {
        delete program;
        program = found;
    } else {
        table.Add(program);
        // The id type decides which callback finds the program: DdiProgramGetData for kind 0,
        // DdiProgramGetData2 for the rest.
        program->SetIdType(kind ? DDI_ID_PROGRAM2 : DDI_ID_PROGRAM);
    }
    return IGrMaterialProgramAddRef(program);
}

CIGrMaterialProgram* IGrMaterialProgramFromHandle(HGrMaterialProgram program) {
    return static_cast<CIGrMaterialProgram*>(HandleGet(program, GR_MATERIAL_PROGRAM_KEY));
}

HGrMaterialProgram IGrMaterialProgramAddRef(CIGrMaterialProgram* program) {
    ASSERT(program);
    return HandleCreate(program, "HGrMaterialProgram", GR_MATERIAL_PROGRAM_KEY);
}

void DdiProgramGetData(uint32_t programId, uint32_t* codeBytes, const void** code,
                       uint32_t* constantCount, const char* const** constantNames) {
    IGrMatProgramGetData(DDI_ID_PROGRAM, programId, codeBytes, code, constantCount, constantNames);
}

void DdiProgramGetData2(uint32_t programId, uint32_t* codeBytes, const void** code,
                        uint32_t* constantCount, const char* const** constantNames) {
    IGrMatProgramGetData(DDI_ID_PROGRAM2, programId, codeBytes, code, constantCount,
                         constantNames);
}
