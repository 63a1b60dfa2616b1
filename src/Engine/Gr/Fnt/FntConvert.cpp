#include "Engine/Gr/Fnt/FntConvert.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <new>

namespace {

using FntConvertTable = THash<CFntConverter, CFntConverterKey>;

// Never destroyed: nothing unlinks the converters at exit.
FntConvertTable* s_fntConvertTable;

struct FntConvertRow {
    uint8_t bytesPerPixel;
    uint8_t effects;
};

// Registration order. Rows 4 and 9 repeat a key and are never found; row 14 is a
// second converter under the key of row 13 and is never found either.
const FntConvertRow s_fntConvertRows[] = {
    {1, 0},   {2, 0},   {4, 0},    {4, 0},    {2, 0x1},  {1, 0x4},  {2, 0x4},  {4, 0x4},
    {4, 0x4}, {2, 0x8}, {1, 0x10}, {2, 0x10}, {4, 0x10}, {4, 0x10}, {2, 0x20}, {2, 0x40},
};
static_assert(sizeof(s_fntConvertRows) / sizeof(s_fntConvertRows[0]) == 16);

FntConvertTable* FntConvertGetTable() {
    if (!s_fntConvertTable)
        s_fntConvertTable = new (MemAlloc(sizeof(FntConvertTable)))
            FntConvertTable(LinkOffset<CFntConverter>(&CFntConverter::m_link));
    return s_fntConvertTable;
}

} // namespace

CFntConverter::CFntConverter(uint32_t bytesPerPixel, uint32_t effects, uint32_t row)
    : CFntConverterKey(bytesPerPixel, effects), m_row(row) {
    FntConvertGetTable()->Add(this);
}

const CFntConverter* FntConvertFind(uint32_t bytesPerPixel, uint32_t effects) {
    FntConvertStartup();
    effects &= FNT_CONVERT_EFFECTS;
    const CFntConverter* conv = s_fntConvertTable->Find(CFntConverterKey(bytesPerPixel, effects));
    if (!conv) {
        LogMsg(LOG_ERROR, "FontConvert(): No converter available for effects 0x%x", effects);
        conv = s_fntConvertTable->Find(CFntConverterKey(bytesPerPixel, 0));
    }
    ASSERT(conv);
    return conv;
}

uint32_t FntConvertGetCount() {
    FntConvertStartup();
    uint32_t count = 0;
    for (CFntConverter* c = s_fntConvertTable->Head(); c; c = s_fntConvertTable->Next(c))
        ++count;
    return count;
}

void FntConvertStartup() {
    if (s_fntConvertTable)
        return;
    FntConvertGetTable();
    constexpr uint32_t count = sizeof(s_fntConvertRows) / sizeof(s_fntConvertRows[0]);
    auto store = static_cast<CFntConverter*>(MemAlloc(count * sizeof(CFntConverter)));
    for (uint32_t i = 0; i < count; ++i) {
        const FntConvertRow& row = s_fntConvertRows[i];
        new (&store[i]) CFntConverter(row.bytesPerPixel, row.effects, i + 1);
    }
}
