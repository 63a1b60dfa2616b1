// fuzz-libs: Gr
// A font file as a range of a font: the first byte picks the range's first character
// (from 'A', the range is 64 characters long) and the layout flags, the rest is the file.
//
// Properties: nothing asserts or reads outside the file; a file the table rejects fails
// its range (state 1) and its characters measure as spaces; a loaded range's glyphs all
// blit into a line box of their own width; measuring with a limit never takes more
// characters or pixels than measuring without one; the text builds into a model.
#include "Engine/Gr/Fnt/FntRle.h"
#include "Engine/Gr/FntFont.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "FuzzCheck.h"

#include <vector>

namespace {

const uint8_t* s_fntFuzzData = nullptr;
uint32_t s_fntFuzzBytes = 0;
uint8_t s_fntFuzzFile = 0;

void* FntFuzzOpen(const char16_t*) {
    return &s_fntFuzzFile;
}
const void* FntFuzzLock(void*, uint32_t* bytes) {
    *bytes = s_fntFuzzBytes;
    return s_fntFuzzData;
}
void FntFuzzUnlock(void*, const void*) {}
void FntFuzzClose(void*) {}
constexpr GrFontFileProcs FNT_FUZZ_PROCS = {FntFuzzOpen, FntFuzzLock, FntFuzzUnlock, FntFuzzClose};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16))
        return 0;
    const uint8_t mode = data[0];
    // A copy of exactly the file's bytes, so that ASan sees any read past its end.
    std::vector<uint8_t> file(data + 1, data + size);
    s_fntFuzzData = file.empty() ? nullptr : file.data();
    s_fntFuzzBytes = uint32_t(file.size());
    IGrFontSetFileProcs(&FNT_FUZZ_PROCS);

    const uint16_t first = uint16_t('A' + (mode & 0x0F));
    const uint16_t term = uint16_t(first + 64);
    HGrFont font = GrFontCreate(mode & 0x10, {18, 21});
    GrFontAddRange(font, first, term, u"fuzz");
    std::u16string text;
    for (uint32_t ch = first; ch < term; ++ch)
        text.push_back(char16_t(ch));
    const uint32_t flags = (mode >> 5) & (FONT_EFFECT_BOLD | FONT_FLAG_ACCELERATOR);
    uint32_t taken = 0;
    float width = 0;
    GrFontMeasureText(font, text.c_str(), uint32_t(text.size()), 1e9f, 21, flags, &taken, &width);
    FuzzCheck(taken == text.size());

    CGrFont* ptr = IGrFontFromHandle(font);
    const GrFontRange& range = ptr->Range(0);
    FuzzCheck(range.state == FONT_RANGE_LOADED || range.state == FONT_RANGE_FAILED);
    if (range.state == FONT_RANGE_FAILED) {
        // Every character measures as a space, but for an accelerator's underscore.
        const size_t marks = (flags & FONT_FLAG_ACCELERATOR) && first <= u'_' && u'_' < term ? 1 : 0;
        FuzzCheck(width == float(6 * (text.size() - marks)));
    } else {
        for (uint32_t ch = first; ch < term; ++ch) {
            bool loaded = false;
            const CFntGlyphInfo* info = ptr->Lookup(ch, &loaded);
            if (!info)
                continue;
            FntSize size = GlyphInfoGetSize(*info, range.data.Ptr(), range.data.Count());
            FuzzCheck(size.x >= 1 && size.x <= 128 && size.y >= 1 && size.y <= 128);
            std::vector<uint8_t> box(size_t(size.x) * 21);
            FuzzCheck(GlyphInfoBlit(*info, box.data(), range.data.Ptr(), range.data.Count(), size.x,
                                    {0, 0, int32_t(size.x), 21}));
        }
    }
    uint32_t limitedTaken = 0;
    float limitedWidth = 0;
    GrFontMeasureText(font, text.c_str(), uint32_t(text.size()), width / 2, 21, flags, &limitedTaken,
                      &limitedWidth);
    FuzzCheck(limitedTaken <= taken && limitedWidth <= width);
    // The whole text as a model, with lines under and through it when asked.
    static bool s_fntFuzzStarted = false;
    if (!s_fntFuzzStarted) {
        ImgStartup();
        s_fntFuzzStarted = true;
    }
    const uint32_t lines = (mode & 0x80) ? FONT_FLAG_UNDERLINE | FONT_FLAG_STRIKEOUT : 0;
    HGrModel model = GrFontBuildModel(font, text.c_str(), uint32_t(text.size()), 21, {0, 0, 0}, {0, 0, 4096, 4096},
                                      0xFFFFFFFF, flags | lines);
    if (model)
        HandleClose(model);
    HandleClose(font);
    IGrFontSetFileProcs(nullptr);
    return 0;
}
