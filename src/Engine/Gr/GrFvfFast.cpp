// The 44 fast paths. Each is the shared vertex body over layouts fixed at compile
// time, so the conversions made every frame run as straight copies, packs and
// matrix products at constant offsets.
#include "Engine/Gr/GrFvf.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrFvfVertex.h"

#include <new>

namespace {

// The three key arguments also go to the base constructor together with the row, so the key an
// object carries cannot differ from the layouts it was compiled for.
template <uint32_t DEST, uint32_t SOURCE, uint32_t TRANSFORM>
class TGrFvfFast final : public CGrFvfConverter {
public:
    explicit TGrFvfFast(uint32_t row) : CGrFvfConverter(DEST, SOURCE, TRANSFORM, row) {}

    bool Convert(uint8_t* dest, uint8_t* destTerm, const uint8_t* source, uint32_t count,
                 const GrMatrix* palette, uint32_t paletteCount) const override {
        // Being static constexpr, both layouts are evaluated during compilation. The element tests
        // in IGrFvfVertex then see constants and drop out.
        static constexpr GrFvfLayout d = GrFvfGetLayout(DEST);
        static constexpr GrFvfLayout s = GrFvfGetLayout(SOURCE);
        // The vertex body sets this flag but never clears it, so one out-of-range group index
        // anywhere in the run makes the result true.
        bool clamped = false;
        for (uint32_t i = 0; i < count; ++i, dest += d.size, source += s.size)
            IGrFvfVertex(dest, d, source, s, TRANSFORM != 0, palette, paletteCount, clamped);
        // destTerm must equal dest plus count times the destination vertex size. It is compared
        // only after the loop, so count alone decides how much is written.
        ASSERT_MSG(dest == destTerm, "dest == destTerm");
        return clamped;
    }
};

// The new object is not returned, so the base constructor is the only place where it can be
// recorded.
template <uint32_t DEST, uint32_t SOURCE, uint32_t TRANSFORM> void GrFvfFastMake(uint32_t row) {
    using Fast = TGrFvfFast<DEST, SOURCE, TRANSFORM>;
    // A destination that kept its group after a transform would hold vertices already moved by
    // their matrix yet still naming it, so a later transform could move them twice.
    static_assert(!(TRANSFORM && (DEST & GR_FVF_GROUP)));
    // Never destroyed: the registry keeps every fast path for the whole run.
    new (MemAlloc(sizeof(Fast))) Fast(row);
}

// Registration order (destination, source, transform); among equal keys the first
// registered is found.
void (*const s_fvfFastRows[])(uint32_t) = {
    GrFvfFastMake<0x0001, 0x0005, 0>, GrFvfFastMake<0x0005, 0x0001, 0>,
    GrFvfFastMake<0x0005, 0x0007, 1>, GrFvfFastMake<0x0101, 0x0105, 0>,
    GrFvfFastMake<0x0105, 0x0101, 0>, GrFvfFastMake<0x0105, 0x0105, 1>,
    GrFvfFastMake<0x0101, 0x0103, 1>, GrFvfFastMake<0x0105, 0x0107, 1>,
    GrFvfFastMake<0x0301, 0x0305, 0>, GrFvfFastMake<0x0305, 0x0301, 0>,
    GrFvfFastMake<0x0305, 0x0305, 1>, GrFvfFastMake<0x0305, 0x0307, 1>,
    GrFvfFastMake<0x0701, 0x0705, 0>, GrFvfFastMake<0x0705, 0x0701, 0>,
    GrFvfFastMake<0x0705, 0x0705, 1>, GrFvfFastMake<0x0705, 0x0707, 1>,
    GrFvfFastMake<0x0F01, 0x0F05, 0>, GrFvfFastMake<0x0F05, 0x0F01, 0>,
    GrFvfFastMake<0x0F05, 0x0F05, 1>, GrFvfFastMake<0x0F05, 0x0F07, 1>,
    GrFvfFastMake<0x0005, 0x0105, 0>, GrFvfFastMake<0x0005, 0x0305, 0>,
    GrFvfFastMake<0x0005, 0x0705, 0>, GrFvfFastMake<0x0005, 0x0F05, 0>,
    GrFvfFastMake<0x0005, 0x0107, 1>, GrFvfFastMake<0x0005, 0x0307, 1>,
    GrFvfFastMake<0x0005, 0x0707, 1>, GrFvfFastMake<0x0005, 0x0F07, 1>,
    GrFvfFastMake<0x0705, 0x0105, 0>, GrFvfFastMake<0x0705, 0x0305, 0>,
    GrFvfFastMake<0x0105, 0x0305, 0>, GrFvfFastMake<0x0705, 0x0105, 1>,
    GrFvfFastMake<0x0705, 0x0305, 1>, GrFvfFastMake<0x0105, 0x0305, 1>,
    GrFvfFastMake<0x0141, 0x0135, 0>, GrFvfFastMake<0x0341, 0x0335, 0>,
    GrFvfFastMake<0x0341, 0x0337, 1>, GrFvfFastMake<0x0343, 0x0337, 0>,
    GrFvfFastMake<0x0741, 0x0735, 0>, GrFvfFastMake<0x0741, 0x0737, 1>,
    GrFvfFastMake<0x0743, 0x0737, 0>, GrFvfFastMake<0x0F41, 0x0F37, 1>,
    GrFvfFastMake<0x0F43, 0x0F37, 0>, GrFvfFastMake<0x0F41, 0x0F35, 0>,
};
// Ties the table to the row range that IGrFvfFastCreate asserts, so adding a row means changing
// both numbers.
static_assert(sizeof(s_fvfFastRows) / sizeof(s_fvfFastRows[0]) == 44);

} // namespace

// Rows count from 1: row 1 makes the first table entry (0x0001 from 0x0005, no transform) and row
// 44 the last (0x0F41 from 0x0F35).
void IGrFvfFastCreate(uint32_t row) {
    ASSERT_MSG(row >= 1 && row <= 44, "row >= 1 && row <= 44");
    s_fvfFastRows[row - 1](row);
}
