#include "Engine/Gr/GrFvf.h"

#include "Base/Rtl/Mem.h"

#include <new>

namespace {

using GrFvfTable = THash<CGrFvfConverter, CGrFvfKey>;

// Never destroyed: nothing unlinks the converters at exit.
GrFvfTable* s_fvfTable;

struct GrFvfRow {
    uint16_t source;
    uint16_t dest;
    uint8_t transform;
};

// Registration order; among equal keys the first registered is found.
const GrFvfRow s_fvfRows[] = {
    {0x0001, 0x0005, 0}, {0x0005, 0x0001, 0}, {0x0005, 0x0007, 1}, {0x0101, 0x0105, 0},
    {0x0105, 0x0101, 0}, {0x0105, 0x0105, 1}, {0x0101, 0x0103, 1}, {0x0105, 0x0107, 1},
    {0x0301, 0x0305, 0}, {0x0305, 0x0301, 0}, {0x0305, 0x0305, 1}, {0x0305, 0x0307, 1},
    {0x0701, 0x0705, 0}, {0x0705, 0x0701, 0}, {0x0705, 0x0705, 1}, {0x0705, 0x0707, 1},
    {0x0F01, 0x0F05, 0}, {0x0F05, 0x0F01, 0}, {0x0F05, 0x0F05, 1}, {0x0F05, 0x0F07, 1},
    {0x0005, 0x0105, 0}, {0x0005, 0x0305, 0}, {0x0005, 0x0705, 0}, {0x0005, 0x0F05, 0},
    {0x0005, 0x0107, 1}, {0x0005, 0x0307, 1}, {0x0005, 0x0707, 1}, {0x0005, 0x0F07, 1},
    {0x0705, 0x0105, 0}, {0x0705, 0x0305, 0}, {0x0105, 0x0305, 0}, {0x0705, 0x0105, 1},
    {0x0705, 0x0305, 1}, {0x0105, 0x0305, 1}, {0x0141, 0x0135, 0}, {0x0341, 0x0335, 0},
    {0x0341, 0x0337, 1}, {0x0343, 0x0337, 0}, {0x0741, 0x0735, 0}, {0x0741, 0x0737, 1},
    {0x0743, 0x0737, 0}, {0x0F41, 0x0F37, 1}, {0x0F43, 0x0F37, 0}, {0x0F41, 0x0F35, 0},
};
static_assert(sizeof(s_fvfRows) / sizeof(s_fvfRows[0]) == 44);

GrFvfTable* GrFvfGetTable() {
    if (!s_fvfTable)
        s_fvfTable = new (MemAlloc(sizeof(GrFvfTable)))
            GrFvfTable(LinkOffset<CGrFvfConverter>(&CGrFvfConverter::m_link));
    return s_fvfTable;
}

} // namespace

CGrFvfConverter::CGrFvfConverter(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform,
                                 uint32_t row)
    : CGrFvfKey(destFvf, sourceFvf, transform), m_row(row) {
    ASSERT(transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP));
    GrFvfGetTable()->Add(this);
}

const CGrFvfConverter* IGrFvfFindConverter(uint32_t destFvf, uint32_t sourceFvf,
                                           uint32_t transform) {
    IGrFvfStartup();
    return s_fvfTable->Find(CGrFvfKey(destFvf, sourceFvf, transform));
}

uint32_t IGrFvfGetConverterCount() {
    IGrFvfStartup();
    uint32_t count = 0;
    for (CGrFvfConverter* c = s_fvfTable->Head(); c; c = s_fvfTable->Next(c))
        ++count;
    return count;
}

void IGrFvfStartup() {
    if (s_fvfTable)
        return;
    GrFvfGetTable();
    constexpr uint32_t count = sizeof(s_fvfRows) / sizeof(s_fvfRows[0]);
    auto store = static_cast<CGrFvfConverter*>(MemAlloc(count * sizeof(CGrFvfConverter)));
    for (uint32_t i = 0; i < count; ++i) {
        const GrFvfRow& row = s_fvfRows[i];
        new (&store[i]) CGrFvfConverter(row.dest, row.source, row.transform, i + 1);
    }
}
