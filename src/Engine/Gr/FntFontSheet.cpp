/*
 * Packs text images into a shared, reference-counted list of sheets. A request tries the sheets in
 * the order they were made and adds one only when each of them refuses, and it needs a reference
 * held beforehand. Dropping the last reference destroys the sheets, so the next user starts from
 * an empty list.
 */
#include "Engine/Gr/FntFontSheet.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Engine/Gr/GrSheet.h"

namespace {

struct CFntSheetSet {
    uint32_t refs = 0;
    TArray<CIGrRectangleSheet*> sheets{4};
};

CFntSheetSet& FntSheetSet() {
    // Made on first use and never deleted, so no static destructor takes it away at exit.
    static CFntSheetSet& set = *new CFntSheetSet;
    return set;
}

} // namespace

void IGrFontSheetSetAddRef() {
    ++FntSheetSet().refs;
}

void IGrFontSheetSetRelease() {
    CFntSheetSet& set = FntSheetSet();
    ASSERT_MSG(set.refs, "sheetSet");
    if (--set.refs)
        return;
    for (CIGrRectangleSheet* sheet : set.sheets)
        IGrRectangleSheetDestroy(sheet);
    // Destroyed sheets must not stay listed, or the next allocation would try them.
    set.sheets = TArray<CIGrRectangleSheet*>(4);
}

uint32_t IGrFontSheetSetCount() {
    return FntSheetSet().sheets.Count();
}

HGrTexture IGrFontSheetSetAlloc(const Coord2u& dataDims, uint8_t* const* bits, const Coord2u& imageDims,
                                uint32_t levels, ImgRect* rect) {
    CFntSheetSet& set = FntSheetSet();
    ASSERT_MSG(set.refs, "sheetSet");
    for (CIGrRectangleSheet* sheet : set.sheets) {
        HGrTexture texture =
            IGrRectangleSheetAllocBits(sheet, dataDims, bits, FONT_SHEET_FORMAT, imageDims, levels, rect);
        if (texture)
            return texture;
    }
    CIGrRectangleSheet* sheet =
        IGrRectangleSheetCreate({FONT_SHEET_SIZE, FONT_SHEET_SIZE}, FONT_SHEET_FORMAT, FONT_SHEET_FLAGS);
    set.sheets.Add(sheet);
    return IGrRectangleSheetAllocBits(sheet, dataDims, bits, FONT_SHEET_FORMAT, imageDims, levels, rect);
}
