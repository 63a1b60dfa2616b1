/*
 * Gives each shader constant name a small id and a register count. GrMatConstRegister finds or
 * adds the record for a name in a table hashed by name, and the two getters go from id back to
 * record by walking that table. Ids count up from 0 in order of first registration, so 0 is a real
 * id.
 */
#include "Engine/Gr/GrMatConst.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <cstring>
#include <new>

namespace {

struct GrMatConstKey {
    const char* m_name = "";
    // Hash and comparison use the text, not the pointer, so a key can borrow the caller's string
    // for a lookup.
    uint32_t GetHash() const { return StrHash(m_name); }
    bool operator==(const GrMatConstKey& other) const { return !StrCmp(m_name, other.m_name); }
};

// Heap record, never freed; the name follows the record.
struct GrMatConstRec : GrMatConstKey {
    uint32_t m_id = 0;
    uint32_t m_registers = 0;
    THashLink<GrMatConstRec> m_link;
};

using GrMatConstTable = THash<GrMatConstRec, GrMatConstKey>;

// Never destroyed: back ends may look names up during exit.
GrMatConstTable& IGrMatConstTable() {
    static GrMatConstTable* s_grMatConstTable =
        new GrMatConstTable(LinkOffset<GrMatConstRec>(&GrMatConstRec::m_link), 8);
    return *s_grMatConstTable;
}

uint32_t s_grMatConstNextId;

} // namespace

uint32_t GrMatConstRegister(const char* name, uint32_t registers) {
    ASSERT(name);
    GrMatConstTable& table = IGrMatConstTable();
    GrMatConstKey key;
    key.m_name = name;
    if (GrMatConstRec* rec = table.Find(key)) {
        if (rec->m_registers != registers) {
            LogMsg(LOG_ERROR, "Constant %s already specified as %u registers not %u.", name,
                   rec->m_registers, registers);
            // The smaller count wins: 4 then 2 leaves 2, and 2 then 4 stays 2.
            if (registers < rec->m_registers)
                rec->m_registers = registers;
        }
        return rec->m_id;
    }
    size_t chars = strlen(name) + 1;
    // One block holds the record and its name with the terminator, so the record does not depend
    // on the caller's string.
    void* block = MemAlloc(sizeof(GrMatConstRec) + chars);
    auto* rec = new (block) GrMatConstRec;
    char* copy = reinterpret_cast<char*>(rec + 1);
    memcpy(copy, name, chars);
    rec->m_name = copy;
    rec->m_id = s_grMatConstNextId++;
    rec->m_registers = registers;
    table.Add(rec);
    return rec->m_id;
}

uint32_t GrMatConstGetId(const char* name) {
    // A name not seen before is registered here with one register.
    return GrMatConstRegister(name, 1);
}

const char* GrMatConstGetName(uint32_t id) {
    GrMatConstTable& table = IGrMatConstTable();
    // The table is keyed by name, so finding an id takes a walk over the records. An unknown id
    // gives an empty string, not null.
    for (GrMatConstRec* rec = table.Head(); rec; rec = table.Next(rec)) {
        if (rec->m_id == id)
            return rec->m_name;
    }
    return "";
}

uint32_t GrMatConstGetRegisters(uint32_t id) {
    GrMatConstTable& table = IGrMatConstTable();
    for (GrMatConstRec* rec = table.Head(); rec; rec = table.Next(rec)) {
        if (rec->m_id == id)
            return rec->m_registers;
    }
    // An unknown id has no registers.
    return 0;
}
