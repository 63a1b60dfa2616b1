#include "Engine/Gr/GrCloth.h"

#include "Base/Rtl/Mem.h"

#include <new>

namespace {

using GrClothTable = THash<CGrVertexCopier, CGrVertexCopierKey>;

// Never destroyed: nothing unlinks the copiers at exit.
GrClothTable* s_clothTable;

GrClothTable* GrClothGetTable() {
    if (!s_clothTable)
        s_clothTable = new (MemAlloc(sizeof(GrClothTable)))
            GrClothTable(LinkOffset<CGrVertexCopier>(&CGrVertexCopier::m_link));
    return s_clothTable;
}

} // namespace

CGrVertexCopier::CGrVertexCopier(uint32_t texCoordCount, uint32_t flip, uint32_t row)
    : CGrVertexCopierKey(texCoordCount, flip), m_row(row) {
    GrClothGetTable()->Add(this);
}

const CGrVertexCopier* IGrClothFindCopier(uint32_t texCoordCount, uint32_t flip) {
    IGrClothStartup();
    return s_clothTable->Find(CGrVertexCopierKey(texCoordCount, flip));
}

uint32_t IGrClothGetCopierCount() {
    IGrClothStartup();
    uint32_t count = 0;
    for (CGrVertexCopier* c = s_clothTable->Head(); c; c = s_clothTable->Next(c))
        ++count;
    return count;
}

void IGrClothStartup() {
    if (s_clothTable)
        return;
    GrClothGetTable();
    auto store = static_cast<CGrVertexCopier*>(MemAlloc(8 * sizeof(CGrVertexCopier)));
    for (uint32_t i = 0; i < 8; ++i)
        new (&store[i]) CGrVertexCopier(i % 4 + 1, i / 4, i + 1);
}
