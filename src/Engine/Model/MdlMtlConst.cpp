// The animated constants of binary materials, once a frame: each constant record's
// value at its time from one of the skeleton's four track tables, set on every submodel
// whose material names it in the material set in force. Game thread only.
#include "Engine/Model/MdlKeys.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlMtlSet.h"

#include <cstring>

namespace {

// Constant record flags: the time follows the primary sequence; the track table.
constexpr uint32_t kMdlConstFollowsSequence = 0x1;
constexpr uint32_t kMdlConstTableMask = 0x6;

// Copies the bytes instead of casting the pointer, so a float inside a byte record may sit at any
// alignment.
float MdlConstFloat(const uint8_t* at) {
    float v;
    std::memcpy(&v, at, sizeof(v));
    return v;
}

// Returns the primary state's time for records that follow the sequence. The rest loop on the
// model clock over the distance between the first and last key: with keys from 0 to 500 and a
// clock of 1234, the time is 234. Needs n of at least 1, since it reads entry n - 1. A span of
// zero gives time 0, which also keeps the modulo from dividing by zero.
int32_t MdlConstTime(const CModel* m, uint32_t flags, const uint8_t* times, uint32_t n) {
    if (flags & kMdlConstFollowsSequence)
        return m->m_seqState[0].time;
    int32_t first, last;
    std::memcpy(&first, times, 4);
    std::memcpy(&last, times + 4 * size_t(n - 1), 4);
    uint32_t span = uint32_t(last) - uint32_t(first);
    // Unsigned: the clock's wrap gives no negative times.
    return int32_t(span) > 0 ? int32_t(uint32_t(ModelClockNow()) % span) : 0;
}

} // namespace

// Clears out first, so an unbound constant, an index past the table or a record without keys
// yields four zeros. A record holds its key count at byte 4, then that many 4-byte times, then as
// many values of valueBytes each.
void IMdlMtlConstValue(const CModel* m, const MdlBinaryConst& k, float out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    const CModelSkel* skel = m->m_skel;
    const MdlRecordList* list;
    uint32_t valueBytes;
    switch (k.flags & kMdlConstTableMask) {
    case 0x6:
        list = &skel->m_keyedC, valueBytes = 1;
        break;
    case 0x2:
        list = &skel->m_keyedB, valueBytes = 4;
        break;
    case 0x4:
        list = &skel->m_colorAnims, valueBytes = 4;
        break;
    default:
        list = &skel->m_keyedD, valueBytes = 16;
        break;
    }
    // bound is 1-based: 0 means no track, and list->count is still a legal value.
    if (!k.bound || k.bound > list->count)
        return;
    const uint8_t* rec = list->records[k.bound - 1];
    uint32_t n;
    std::memcpy(&n, rec + 4, 4);
    if (!n)
        return;
    const uint8_t* times = rec + 8;
    const uint8_t* values = times + 4 * size_t(n);
    uint32_t lo = 0;
    float f = 0;
    // A single key skips the lookup: lo and f stay 0, so that key's value comes out unchanged.
    if (n >= 2)
        f = MdlKeyLocate(times, n, MdlConstTime(m, k.flags, times, n), &lo);
    // On the last key hi stays at lo, so b never points past the values.
    const uint32_t hi = lo + 1 < n ? lo + 1 : lo;
    const uint8_t* a = values + size_t(valueBytes) * lo;
    const uint8_t* b = values + size_t(valueBytes) * hi;
    switch (k.flags & kMdlConstTableMask) {
    case 0x6: {
        // The blend is cut to a whole byte step before scaling: 10 and 13 at f 0.5 give 11.5, then
        // 11, then 11 / 255.
        float v = float(uint32_t(float(a[0]) + f * (float(b[0]) - float(a[0])))) / 255.0f;
        out[0] = out[1] = out[2] = out[3] = v;
        break;
    }
    case 0x2: {
        float v = MdlConstFloat(a) + f * (MdlConstFloat(b) - MdlConstFloat(a));
        out[0] = out[1] = out[2] = out[3] = v;
        break;
    }
    case 0x4: {
        // Colour keys interpolated with alpha factor 1; stored blue, green, red, alpha.
        uint8_t c[4];
        for (int i = 0; i < 4; ++i)
            c[i] = uint8_t(float(a[i]) + f * (float(b[i]) - float(a[i])));
        out[0] = c[2] / 255.0f;
        out[1] = c[1] / 255.0f;
        out[2] = c[0] / 255.0f;
        out[3] = c[3] / 255.0f;
        break;
    }
    default:
        for (int i = 0; i < 4; ++i) {
            float va = MdlConstFloat(a + 4 * i), vb = MdlConstFloat(b + 4 * i);
            out[i] = va + f * (vb - va);
        }
        break;
    }
}

void IMdlAnimMaterialConstants(CModel* m) {
    const CModelGeom* geom = m->m_geom;
    const MdlBinaryMtls& binary = geom->m_binaryMtls;
    // The skeleton is tested here because IMdlMtlConstValue dereferences it unchecked.
    if (!binary.mtlCount || !binary.constCount || !m->m_grModel || !m->m_skel)
        return;
    const CModelMtlSet* set =
        !(m->m_flags & MODEL_INSTANCE_FLAG_KEEP_OPAQUE) && m->m_alpha < 255 ? m->m_iAlphaMtls
                                                                             : m->m_iOpaqueMtls;
    if (!set || !set->constants.Count())
        return;
    TArray<float> values;
    values.SetCount(4 * binary.constCount);
    // Each constant is evaluated once, at four floats per index, and the submodels below share the
    // results.
    for (uint32_t k = 0; k < binary.constCount; ++k)
        IMdlMtlConstValue(m, binary.consts[k], &values[4 * k]);
    TArray<uint32_t> submodels, mtls;
    IMdlComponents(m, &submodels, &mtls);
    for (uint32_t s = 0; s < submodels.Count(); ++s) {
        const uint32_t index = mtls[s];
        if (index >= set->count)
            continue;
        // constFirst and constEnd bound a half-open range, so equal values mean the material has
        // no animated constants.
        for (uint32_t at = set->constFirst[index]; at < set->constEnd[index]; ++at) {
            const uint32_t k = set->constants[at];
            if (k < binary.constCount)
                GrModelSetSubmodelConstant(m->m_grModel, submodels[s], binary.consts[k].id,
                                           &values[4 * k]);
        }
    }
}
