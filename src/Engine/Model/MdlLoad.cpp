// The parsers of the runtime chunks: every count and size comes from outside (the
// archive, a server's download), so each section is measured in 64 bits against the
// chunk end before it is taken, and whatever a later stage would assert on is refused
// here with the section's code.
#include "Engine/Model/MdlFile.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatConst.h"

#include <climits>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Turns the bytes of a geometry or skeleton chunk into the runtime arrays of its model file
// object. The two parse functions check the version, read the header and then pass one CMdlReader
// through the section readers, whose order is the order of the sections in the chunk. Sections are
// measured first and then copied into memory obtained from the object's Keep, so the results do
// not point into the input. Later sections test their indices against counts that earlier ones
// stored, which is a second reason to keep the order. The first section that fails ends the parse
// with its code and leaves the object partly filled.
constexpr uint64_t MDL_BAD_SIZE = ~uint64_t(0);

// A forward cursor over the input. Position and remaining length change together in Take, so a
// section reader that gets its bytes from Take or Read cannot run past the chunk end.
class CMdlReader {
public:
    // Null data counts as an empty input, whatever length came with it.
    CMdlReader(const void* data, uint32_t bytes)
        : m_at(static_cast<const uint8_t*>(data)), m_left(data ? bytes : 0) {}
    uint64_t Left() const { return m_left; }
    const uint8_t* Pos() const { return m_at; }
    // The next bytes, or null (nothing taken) when they run past the end.
    const uint8_t* Take(uint64_t bytes) {
        // The request is 64 bits wide so that a product such as 88 times a 32-bit count arrives
        // unwrapped. A refused request leaves the cursor where it was, so a later, smaller Take
        // can still succeed; callers that take several columns in a row must therefore test each
        // pointer.
        if (bytes > m_left)
            return nullptr;
        // Null is the failure answer, yet taking zero bytes from a null input has to succeed. That
        // case gets the address of a dummy byte, which no caller may read because the length is
        // zero.
        static const uint8_t s_none = 0;
        const uint8_t* at = m_at ? m_at : &s_none;
        m_at += bytes;
        m_left -= bytes;
        return at;
    }
    // Copies one value out and advances by its size. When too few bytes are left, *out keeps its
    // old content, so the result has to be tested before the value is used.
    template <class T> bool Read(T* out) {
        const uint8_t* at = Take(sizeof(T));
        if (at)
            std::memcpy(out, at, sizeof(T));
        return at != nullptr;
    }

private:
    const uint8_t* m_at;
    uint64_t m_left;
};

// Packed records put words at odd addresses (a sequence record is 23 bytes long), so a value is
// copied out instead of being read through a cast pointer.
template <class T> T MdlGet(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}
template <class T> void MdlPut(uint8_t* at, const T& value) {
    std::memcpy(at, &value, sizeof(T));
}

// Copies a section into the file object's memory. The memcpy is skipped for an empty section
// because its pointers must be valid even when the length is zero.
const uint8_t* MdlKeepCopy(CModelFile* file, const uint8_t* from, uint64_t bytes) {
    auto* block = static_cast<uint8_t*>(file->Keep(bytes, false));
    if (bytes)
        std::memcpy(block, from, size_t(bytes));
    return block;
}

// Whether any key time is below (strict: not above) the one before it. The checks run
// over every key of a file, so they look at four pairs at a time and decide once.
template <bool strict> bool MdlKeysFall(const uint8_t* times, uint64_t count) {
    // Pair i compares keys i - 1 and i, so the walk begins at 1. With no key or one key neither
    // loop runs and nothing is reported as falling.
    uint64_t i = 1;
    uint32_t bad = 0;
#if defined(__SSE2__)
    __m128i fall = _mm_setzero_si128();
    // Two overlapping loads put four neighbouring pairs side by side. With 9 keys the first round
    // compares keys 0..3 with 1..4, the second 4..7 with 5..8, and nothing is left for the scalar
    // loop. The bound keeps the later load within the last key.
    for (; i + 4 <= count; i += 4) {
        __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(times + 4 * (i - 1)));
        __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(times + 4 * i));
        __m128i below = _mm_cmplt_epi32(after, before);
        if (strict)
            below = _mm_or_si128(below, _mm_cmpeq_epi32(after, before));
        // Results are gathered without leaving early; the mask below is non-zero as soon as one
        // pair in one of the rounds was bad.
        fall = _mm_or_si128(fall, below);
    }
    bad = uint32_t(_mm_movemask_epi8(fall));
#endif
    // Takes the pairs that do not fill a group of four, or the whole track where SSE2 is not
    // available.
    for (; i < count; ++i) {
        int32_t before = MdlGet<int32_t>(times + 4 * (i - 1)), after = MdlGet<int32_t>(times + 4 * i);
        bad |= uint32_t(after < before || (strict && after == before));
    }
    return bad != 0;
}

// Key times of a track that is interpolated: none, or at least two strictly rising.
bool MdlKeysRise(const uint8_t* times, uint64_t count) {
    // A single key is refused because MdlKeyLocate asserts at least two. Equal times are refused
    // because it asserts a rising pair and divides by the difference of the two times.
    return count != 1 && !MdlKeysFall<true>(times, count);
}

// Key times of a track that is only searched (visibility): none, or at least two in
// ascending order; equal times switch twice at one moment.
bool MdlKeysAscend(const uint8_t* times, uint64_t count) {
    return count != 1 && !MdlKeysFall<false>(times, count);
}

// A list of count records, each a header of headerBytes and a body whose size the rule
// gives from the header (MDL_BAD_SIZE: invalid). Kept as count pointers followed by a
// copy of all records.
template <class Rule>
bool MdlReadRecords(CModelFile* file, CMdlReader* reader, uint32_t count, uint32_t headerBytes,
                    Rule rule, MdlRecordList* out) {
    // Works in two passes. The first walks the reader and asks the rule for each body size, which
    // proves that the records fit; the second walks the copy and notes where each record begins.
    // The rule therefore runs twice per record and must depend on the header bytes alone, or the
    // pointers would not match what was measured.
    const uint8_t* start = reader->Pos();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* header = reader->Take(headerBytes);
        if (!header)
            return false;
        uint64_t body = rule(header);
        if (body == MDL_BAD_SIZE || !reader->Take(body))
            return false;
    }
    uint64_t total = count ? uint64_t(reader->Pos() - start) : 0;
    // Pointer table and records share one block. With two records and 8-byte pointers the copy
    // starts at byte 16; if the first record takes 20 bytes in all, the second begins at byte 36.
    // Records are packed, so their fields are not necessarily aligned.
    uint64_t table = uint64_t(count) * sizeof(uint8_t*);
    auto* block = static_cast<uint8_t*>(file->Keep(table + total, false));
    auto** records = reinterpret_cast<const uint8_t**>(block);
    uint8_t* copy = block + table;
    if (total)
        std::memcpy(copy, start, size_t(total));
    // The copy holds the same bytes that passed the first loop, so the rule cannot answer
    // MDL_BAD_SIZE here.
    for (uint32_t i = 0; i < count; ++i) {
        records[i] = copy;
        copy += headerBytes + rule(copy);
    }
    out->count = count;
    out->records = records;
    return true;
}

// A record list of {u32 key, u32 n} headers and n key times followed by n values of
// valueBytes each; the key times must rise.
bool MdlReadKeyedList(CModelFile* file, CMdlReader* reader, uint32_t count, uint32_t valueBytes,
                      MdlRecordList* out) {
    // A key costs its 4-byte time plus its value. Three keys with 16-byte values need 3 * 20 = 60
    // bytes after the header.
    auto rule = [valueBytes](const uint8_t* header) {
        return uint64_t(MdlGet<uint32_t>(header + 4)) * (4 + valueBytes);
    };
    if (!MdlReadRecords(file, reader, count, 8, rule, out))
        return false;
    // The times start right behind the 8-byte header, and the key count is its second word. A
    // record without keys passes.
    for (uint32_t i = 0; i < count; ++i)
        if (!MdlKeysRise(out->records[i] + 8, MdlGet<uint32_t>(out->records[i] + 4)))
            return false;
    return true;
}

// Keeps m_boneCount one above the highest bone index named so far: bones 4, 2 and 9 leave it at
// 10. MDL_NONE stands for the model's own frame, which sets a flag and needs at least one bone.
// The index must have been checked against the bone limit before the call.
void MdlRaiseBones(MdlGeomData* geom, uint32_t bone) {
    if (bone == MDL_NONE) {
        geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_OWN_FRAME;
        if (!geom->m_boneCount)
            geom->m_boneCount = 1;
    } else if (bone + 1 > geom->m_boneCount) {
        geom->m_boneCount = bone + 1;
    }
}

// Accepts MDL_NONE as well as a real index, for parts that may hang on the model's own frame. Call
// it before MdlRaiseBones, which adds 1 to the index without looking at it.
bool MdlBoneOk(uint32_t bone) {
    return bone == MDL_NONE || bone < MDL_BONE_LIMIT;
}

// ----- chunk 4000 sections

bool MdlReadLightAnims(CModelGeom* geom, CMdlReader* reader, uint32_t count) {
    // A colour key is a 4-byte time and 3 value bytes, a key of the other three tracks a time and
    // a 4-byte value. Two colour keys and three intensity keys make 14 + 24 = 38 bytes.
    auto rule = [](const uint8_t* header) {
        MdlFileLightAnimHeader h = MdlGet<MdlFileLightAnimHeader>(header);
        return 7 * uint64_t(h.colorKeys) +
               8 * (uint64_t(h.intensityKeys) + uint64_t(h.nearKeys) + uint64_t(h.farKeys));
    };
    if (!MdlReadRecords(geom, reader, count, sizeof(MdlFileLightAnimHeader), rule,
                        &geom->m_lightAnims))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // The records now lie in the geometry's own copy, so the times can be rewritten in place
        // although the list hands them out as const.
        auto* record = const_cast<uint8_t*>(geom->m_lightAnims.records[i]);
        MdlFileLightAnimHeader h = MdlGet<MdlFileLightAnimHeader>(record);
        // The light id is 1-based and names a light of this geometry.
        if (!h.lightId || h.lightId > geom->m_lightCount)
            return false;
        uint8_t* at = record + sizeof(h);
        const uint32_t counts[4] = {h.colorKeys, h.intensityKeys, h.nearKeys, h.farKeys};
        const uint32_t valueBytes[4] = {3, 4, 4, 4};
        for (uint32_t track = 0; track < 4; ++track) {
            uint32_t n = counts[track];
            for (uint32_t k = 0; k < n; ++k) {
                // Times are stored as float seconds and become integer ticks in the same four
                // bytes, so the record keeps its size: 0.015 turns into 1500. The range test must
                // come before the cast, because converting a float that does not fit an int32_t is
                // undefined.
                float ticks = MdlGet<float>(at + 4 * k) * 100000.0f;
                // Out of the 32-bit range (or not a number) has no tick count.
                if (!(ticks > -2147483648.0f && ticks < 2147483648.0f))
                    return false;
                MdlPut<int32_t>(at + 4 * k, int32_t(ticks));
            }
            // Tested on the ticks and not on the seconds, because truncation can merge two keys:
            // 0.000001 s and 0.000002 s both become tick 0, and the track is refused.
            if (!MdlKeysRise(at, n))
                return false;
            at += uint64_t(n) * (4 + valueBytes[track]);
        }
    }
    return true;
}

// Marks an index that has no runtime form. It cannot be mistaken for a converted one, since those
// are -3 or higher.
constexpr int32_t MDL_BAD_ARRAY = INT32_MIN;

// Texture array indices: 0 and up as they are, the three special arrays one to one.
int32_t MdlConvertArray(int32_t stored) {
    // Entry i belongs to the stored value -(i + 1), so -2 reads entry 1. Anything below -3 is
    // refused before the table is indexed.
    static const int32_t s_convert[3] = {-1, -2, -3};
    if (stored >= 0)
        return stored;
    return stored >= -3 ? s_convert[-stored - 1] : MDL_BAD_ARRAY;
}

// The low seven bits pick a name from the geometry's texture name list; the top bit has another
// use, in MdlConvertTexMode. A texture with runtime flag 0x200000 passes whatever its index is.
// The name list has to be loaded before the geometry is parsed, since an empty one refuses the
// other textures.
bool MdlTexPathOk(const CModelGeom* geom, uint32_t pathByte, uint32_t runtimeFlags) {
    return (pathByte & 0x7F) < geom->m_texNames.count || (runtimeFlags & 0x200000);
}

// The section is stored by columns: the material records, then the flags of all textures, then all
// array indices, and so on. The Take calls must keep this sequence. Textures are converted before
// materials because a material's kind depends on the runtime flags of its textures.
bool MdlReadLayered(CModelGeom* geom, CMdlReader* reader, const MdlFileGeomHeader& h) {
    uint32_t mtlCount = h.layeredMtlCount;
    uint32_t texCount = h.layeredTexCount;
    bool modes = h.texModePresent != 0;
    const uint8_t* mtls = reader->Take(8 * uint64_t(mtlCount));
    const uint8_t* flags = reader->Take(2 * uint64_t(texCount));
    const uint8_t* arrays = reader->Take(texCount);
    const uint8_t* hashes = reader->Take(4 * uint64_t(texCount));
    const uint8_t* ops = reader->Take(texCount);
    const uint8_t* paths = reader->Take(texCount);
    const uint8_t* modeBytes = modes ? reader->Take(texCount) : nullptr;
    if (!mtls || !flags || !arrays || !hashes || !ops || !paths || (modes && !modeBytes))
        return false;

    MdlLayeredMtls& table = geom->m_layeredMtls;
    table.mtlCount = mtlCount;
    table.texCount = texCount;
    table.texMode = h.texModePresent;
    table.block = static_cast<uint32_t*>(
        geom->Keep(4 * (uint64_t(mtlCount) * MDL_LMTL_WORDS + uint64_t(texCount) * MDL_LTEX_ARRAYS)));
    for (uint32_t t = 0; t < texCount; ++t) {
        uint32_t runtime = MdlConvertTexFlags(MdlGet<uint16_t>(flags + 2 * t));
        int32_t array = MdlConvertArray(int8_t(arrays[t]));
        uint32_t hash = MdlGet<uint32_t>(hashes + 4 * t);
        if (array == MDL_BAD_ARRAY || !MdlTexPathOk(geom, paths[t], runtime))
            return false;
        if (array < 0 && !(runtime & 0x800)) {
            // The projection transform is reserved for it, and it has no animation.
            if (hash)
                return false;
            geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
        }
        // Without a mode column each texture gets 6, the same value that MdlConvertTexMode gives
        // for an unknown code.
        table.Tex(MDL_LTEX_MODE)[t] = modes ? MdlConvertTexMode(modeBytes[t], paths[t]) : 6;
        table.Tex(MDL_LTEX_FLAGS)[t] = runtime;
        table.Tex(MDL_LTEX_ARRAY)[t] = uint32_t(array);
        table.Tex(MDL_LTEX_HASH)[t] = hash;
        table.Tex(MDL_LTEX_TRANSFORM)[t] = 0;
        table.Tex(MDL_LTEX_OPERATION)[t] = MdlConvertOperation(ops[t]);
        table.Tex(MDL_LTEX_PATH)[t] = paths[t];
    }
    // Materials own their textures in consecutive runs. Counts 2, 1 and 3 start at textures 0, 2
    // and 3 and need exactly 6 textures; with 7 stored, the closing comparison refuses the
    // section.
    uint32_t next = 0;
    for (uint32_t m = 0; m < mtlCount; ++m) {
        const uint8_t* in = mtls + 8 * m;
        uint32_t* out = table.Mtl(m);
        uint32_t count = in[7];
        // Comparing with what is left, and not next + count with the total, keeps the sum from
        // wrapping; next stays at or below texCount.
        if (in[6] == MDLEXP_PIXELSHADER_AMAT || count > texCount - next)
            return false;
        MdlConvertMtlFlags(in[0], &out[MDL_LMTL_RENDER_FLAGS], &out[MDL_LMTL_KIND]);
        // One texture with flag 0x20 or 0x40 is enough to set kind bit 0x1. MdlConvertMtlFlags has
        // just assigned the kind, so this has to follow it.
        for (uint32_t t = next; t < next + count; ++t)
            if (table.Tex(MDL_LTEX_FLAGS)[t] & 0x60)
                out[MDL_LMTL_KIND] |= 0x1;
        out[MDL_LMTL_TEX_COUNT] = count;
        out[MDL_LMTL_SORT] = MdlConvertSort(in[1] & 0x7F);
        out[MDL_LMTL_KEY] = MdlGet<uint32_t>(in + 2);
        out[MDL_LMTL_BINDING] = 0;
        out[MDL_LMTL_SHADER] = in[6];
        next += count;
    }
    return next == texCount;
}

// Reads the materials that name a material file. Their columns are followed by the zero-terminated
// constant names, whose total length is known only after walking them, and then by the parameter
// columns. The material file names and texture names must already be in the geometry, as both are
// used as limits here.
bool MdlReadBinary(CModelGeom* geom, CMdlReader* reader, const MdlFileGeomHeader& h) {
    uint32_t mtlCount = h.binaryMtlCount;
    uint32_t texCount = h.binaryTexCount;
    uint32_t constCount = h.binaryConstCount;
    uint32_t paramCount = h.binaryParamCount;
    bool modes = h.texModePresent != 0;
    const uint8_t* mtls = reader->Take(9 * uint64_t(mtlCount));
    const uint8_t* flags = reader->Take(2 * uint64_t(texCount));
    const uint8_t* paths = reader->Take(texCount);
    const uint8_t* modeBytes = modes ? reader->Take(texCount) : nullptr;
    const uint8_t* constA = reader->Take(4 * uint64_t(constCount));
    const uint8_t* constB = reader->Take(4 * uint64_t(constCount));
    if (!mtls || !flags || !paths || (modes && !modeBytes) || !constA || !constB)
        return false;
    const uint8_t* namesStart = reader->Pos();
    for (uint32_t c = 0; c < constCount; ++c) {
        const uint8_t* name = reader->Pos();
        uint64_t length = 0;
        // If the input ends before a terminator, length equals what is left, and the Take of one
        // byte more fails. Names that pass are therefore terminated inside the section.
        while (length < reader->Left() && name[length])
            ++length;
        if (!reader->Take(length + 1))
            return false;
    }
    uint64_t namesBytes = constCount ? uint64_t(reader->Pos() - namesStart) : 0;
    const uint8_t* paramFlags = reader->Take(4 * uint64_t(paramCount));
    const uint8_t* paramKeys = reader->Take(4 * uint64_t(paramCount));
    if (!paramFlags || !paramKeys)
        return false;

    MdlBinaryMtls& table = geom->m_binaryMtls;
    // The word records first, then the records that hold a pointer, 8-aligned.
    uint64_t constOffset = (4 * uint64_t(mtlCount) * MDL_BMTL_WORDS + 7) & ~uint64_t(7);
    uint64_t bytes = constOffset + sizeof(MdlBinaryConst) * uint64_t(constCount) +
                     sizeof(MdlBinaryTex) * uint64_t(texCount) +
                     sizeof(MdlBinaryParam) * uint64_t(paramCount);
    auto* block = static_cast<uint8_t*>(geom->Keep(bytes));
    table.mtlCount = mtlCount;
    table.texCount = texCount;
    table.constCount = constCount;
    table.paramCount = paramCount;
    table.texMode = h.texModePresent;
    table.block = reinterpret_cast<uint32_t*>(block);
    // The three arrays follow one another without gaps, in the order used for the byte count
    // above. Constants come first because they hold pointers and the offset was rounded up to 8
    // for them. Adding a field or an array means changing both places.
    table.consts = reinterpret_cast<MdlBinaryConst*>(block + constOffset);
    table.texs = reinterpret_cast<MdlBinaryTex*>(table.consts + constCount);
    table.params = reinterpret_cast<MdlBinaryParam*>(table.texs + texCount);

    for (uint32_t t = 0; t < texCount; ++t) {
        MdlBinaryTex& tex = table.texs[t];
        // Only the low eight flag bits of a binary texture are converted; the upper byte of the
        // stored word is dropped.
        tex.flags = MdlConvertTexFlags(MdlGet<uint16_t>(flags + 2 * t) & 0xFF);
        tex.path = paths[t];
        tex.mode = modes ? MdlConvertTexMode(modeBytes[t], paths[t]) : 6;
        if (!MdlTexPathOk(geom, paths[t], tex.flags))
            return false;
    }
    // The names are copied before the records are filled, so rec.name points into the geometry's
    // memory and not into the input.
    const char* names = static_cast<const char*>(
        static_cast<const void*>(MdlKeepCopy(geom, namesStart, namesBytes)));
    for (uint32_t c = 0; c < constCount; ++c) {
        MdlBinaryConst& rec = table.consts[c];
        rec.flags = MdlGet<uint32_t>(constA + 4 * c);
        rec.key = MdlGet<uint32_t>(constB + 4 * c);
        rec.bound = 0;
        rec.name = names;
        rec.id = GrMatConstGetId(names);
        // Steps over the name and its terminator. The walk cannot leave the copy, because the
        // first pass found a terminator for each of the constCount names.
        names += std::strlen(names) + 1;
    }
    for (uint32_t p = 0; p < paramCount; ++p) {
        MdlBinaryParam& rec = table.params[p];
        rec.flags = MdlGet<uint32_t>(paramFlags + 4 * p);
        rec.transform = 0;
        rec.key = MdlGet<uint32_t>(paramKeys + 4 * p);
        // A parameter with key 0 makes the geometry reserve the identity transform.
        if (!rec.key)
            geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    }
    // Constants are handed out in material order as half-open runs. With counts 2 and 3 the first
    // material gets 0..2 and the second 2..5, and constCount must be 5.
    uint32_t firstConst = 0;
    for (uint32_t m = 0; m < mtlCount; ++m) {
        const uint8_t* in = mtls + 9 * m;
        uint32_t* out = table.Mtl(m);
        uint32_t consts = in[7];
        // The material file names index chunk 4013; the constants run in material order.
        if (in[1] >= geom->m_mtlNames.count || consts > constCount - firstConst)
            return false;
        MdlConvertMtlFlags(in[0], &out[MDL_BMTL_RENDER_FLAGS], &out[MDL_BMTL_KIND]);
        // Binary materials carry kind bit 0x1 without a condition, whereas a layered one gets it
        // from its textures.
        out[MDL_BMTL_KIND] |= 0x1;
        out[MDL_BMTL_FILE] = in[1];
        out[MDL_BMTL_TEX_COUNT] = in[6];
        out[MDL_BMTL_KEY] = MdlGet<uint32_t>(in + 2);
        out[MDL_BMTL_BINDING] = 0;
        out[MDL_BMTL_CONST_FIRST] = firstConst;
        out[MDL_BMTL_CONST_END] = firstConst + consts;
        out[MDL_BMTL_PARAM_COUNT] = in[8];
        firstConst += consts;
    }
    return firstConst == constCount;
}

// Materials share one numbering, layered ones first: with 3 layered and 2 binary, index 4 is
// binary material 1. The total is right only after both material sections have been read, so
// sections that name a material come later.
uint32_t MdlMtlTotal(const CModelGeom* geom) {
    return geom->m_layeredMtls.mtlCount + geom->m_binaryMtls.mtlCount;
}

// Cloth records come with two leading words, of which the second is the record count. The material
// total is captured once for the rule, so the materials have to be complete by now.
bool MdlReadCloths(CModelGeom* geom, CMdlReader* reader) {
    uint32_t sizes[2];
    if (!reader->Read(&sizes))
        return false;
    uint32_t total = MdlMtlTotal(geom);
    auto rule = [total](const uint8_t* header) {
        MdlFileClothHeader h = MdlGet<MdlFileClothHeader>(header);
        // Without flag 0x2, MdlClothBodyBytes subtracts the reduced vertex count from the vertex
        // count. The comparison has to come first, because a larger reduced count would wrap the
        // difference and give a meaningless size.
        bool reduced = !(h.flags & 0x2);
        if (h.rigidness < 1 || h.rigidness > 31 || h.lockCount > h.vertexCount ||
            h.mtlIndex >= total || (reduced && h.reducedVertexCount > h.vertexCount))
            return MDL_BAD_SIZE;
        return MdlClothBodyBytes(h);
    };
    MdlRecordList list{};
    if (!MdlReadRecords(geom, reader, sizes[1], sizeof(MdlFileClothHeader), rule, &list))
        return false;
    // Every group names one to four bones and the groups cover the palette exactly:
    // building and combining walk the palette group by group.
    for (uint32_t i = 0; i < list.count; ++i) {
        MdlFileClothHeader h = MdlGet<MdlFileClothHeader>(list.records[i]);
        uint64_t bones = 0;
        for (uint32_t g = 0; g < h.groupCount; ++g) {
            // The group counts open the record body. Reading them needs no further bounds test,
            // since MdlClothBodyBytes counted four bytes for each group.
            uint32_t n = MdlGet<uint32_t>(list.records[i] + sizeof(h) + 4 * uint64_t(g));
            if (!n || n > MDL_GROUP_BONE_LIMIT)
                return false;
            bones += n;
        }
        if (bones != h.paletteCount)
            return false;
    }
    geom->m_clothCount = list.count;
    geom->m_clothHdrs = list.records;
    return true;
}

// Systems are taken first because their source and target counts give the size of the rest. Two
// systems with 3 sources and 5 targets in total take 96 + 72 + 80 = 248 bytes, with the sources at
// byte 96 and the targets at 168.
bool MdlReadLightning(CModelGeom* geom, CMdlReader* reader, uint32_t count) {
    const uint8_t* systems = reader->Take(48 * uint64_t(count));
    if (!systems)
        return false;
    uint64_t sources = 0, targets = 0;
    for (uint32_t i = 0; i < count; ++i) {
        MdlFileLightningSystem system = MdlGet<MdlFileLightningSystem>(systems + 48 * i);
        sources += system.sourceCount;
        targets += system.targetCount;
    }
    if (!sources || !targets || !reader->Take(24 * sources + 16 * targets))
        return false;
    uint64_t bytes = 48 * uint64_t(count) + 24 * sources + 16 * targets;
    // The two Take calls returned neighbouring bytes, so one copy starting at the systems covers
    // the whole section.
    const uint8_t* copy = MdlKeepCopy(geom, systems, bytes);
    geom->m_lightningSystemCount = count;
    geom->m_lightningSystems = copy;
    geom->m_lightningSources = copy + 48 * uint64_t(count);
    geom->m_lightningTargets = geom->m_lightningSources + 24 * sources;
    // Lightning marks the geometry as using its own frame, which needs a bone even if no other
    // part names one.
    geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_OWN_FRAME | MODEL_GEOMETRY_FLAG_EFFECTS;
    if (!geom->m_boneCount)
        geom->m_boneCount = 1;
    return true;
}

// Moves the bits of the stored vertex format to their runtime places: bits 4..11 go up by four,
// bits 12 and 13 come down to 4 and 5, and the low four stay. 0x1011 becomes 0x111. Converting a
// converted value gives something else (0x111 would become 0x1101), so it must be applied once.
uint32_t MdlGeosetFvf(uint32_t stored) {
    return ((stored & 0xFF0) << 4) | ((stored >> 8) & 0x30) | (stored & 0xF);
}

// An index list is stored only when its count differs from that of the level before; equal counts
// mean a shared list. Counts 300, 300 and 120 store 300 + 120 indices, 840 bytes. It expects the
// header as stored, with the vertex format not yet converted.
uint64_t MdlGeosetBody(const MdlFileGeosetHeader& h) {
    uint64_t body = 2 * uint64_t(h.indexCount[0]);
    if (h.indexCount[1] != h.indexCount[0])
        body += 2 * uint64_t(h.indexCount[1]);
    if (h.indexCount[2] != h.indexCount[1])
        body += 2 * uint64_t(h.indexCount[2]);
    body += uint64_t(h.vertexCount) * GrFvfGetVertexSize(MdlGeosetFvf(h.fvf));
    body += 4 * (uint64_t(h.groupCount) + uint64_t(h.paletteCount)) + 12 * uint64_t(h.seamCount);
    return body;
}

// Every index below vertexCount. Eight at a time: the index lists are most of a file.
bool MdlIndicesOk(const uint8_t* at, uint32_t count, uint32_t vertexCount) {
    // A 16-bit index is at most 65535, so with 65536 or more vertices there is nothing to look at.
    if (vertexCount > 0xFFFF)
        return true;
    // Without vertices only an empty list passes. The case must leave here, because vertexCount -
    // 1 below would wrap.
    if (!vertexCount)
        return !count;
    uint32_t i = 0, over = 0;
#if defined(__SSE2__)
    // An index past the last vertex leaves a non-zero difference after the saturating
    // subtraction of that vertex's number.
    const __m128i last = _mm_set1_epi16(int16_t(vertexCount - 1));
    // With 100 vertices the last is 99: index 99 leaves 0, index 150 leaves 51 and stays visible
    // in the OR. Two accumulators split the four loads of a round into two independent chains.
    __m128i past = _mm_setzero_si128(), past2 = _mm_setzero_si128();
    for (; i + 32 <= count; i += 32) {
        const __m128i* v = reinterpret_cast<const __m128i*>(at + 2 * uint64_t(i));
        past = _mm_or_si128(past, _mm_subs_epu16(_mm_loadu_si128(v), last));
        past2 = _mm_or_si128(past2, _mm_subs_epu16(_mm_loadu_si128(v + 1), last));
        past = _mm_or_si128(past, _mm_subs_epu16(_mm_loadu_si128(v + 2), last));
        past2 = _mm_or_si128(past2, _mm_subs_epu16(_mm_loadu_si128(v + 3), last));
    }
    for (; i + 8 <= count; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2 * uint64_t(i)));
        past = _mm_or_si128(past, _mm_subs_epu16(v, last));
    }
    past = _mm_or_si128(past, past2);
    // Lanes that stayed zero compare equal, so a list without bad indices gives the full mask
    // 0xFFFF, and the exclusive-or turns that into 0.
    over = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(past, _mm_setzero_si128()))) ^ 0xFFFFu;
#endif
    // Finishes the last seven indices or fewer, or does the whole list where SSE2 is not
    // available.
    for (; i < count; ++i)
        over |= uint32_t(MdlGet<uint16_t>(at + 2 * uint64_t(i)) >= vertexCount);
    return !over;
}

// What building a geoset (and combining, reducing) takes for granted of its data.
bool MdlGeosetOk(CModelGeom* geom, uint8_t* record) {
    MdlFileGeosetHeader h = MdlGet<MdlFileGeosetHeader>(record);
    uint32_t fvf = MdlGeosetFvf(h.fvf);
    // The runtime form replaces the stored one in the record, so later readers of the header need
    // no conversion. From here on MdlGeosetBody must not be given this header; both passes of
    // MdlReadRecords are over by then.
    MdlPut(record + offsetof(MdlFileGeosetHeader, fvf), fvf);
    if (h.mtlIndex >= MdlMtlTotal(geom) || !(fvf & GR_FVF_POSITION) ||
        (h.groupCount > 1 && !(fvf & GR_FVF_GROUP)))
        return false;
    const uint8_t* at = record + sizeof(h);
    // The three levels start out pointing at the first list and move on only where a count
    // differs, following the same rule as MdlGeosetBody.
    const uint8_t* lists[3] = {at, at, at};
    at += 2 * uint64_t(h.indexCount[0]);
    if (h.indexCount[1] != h.indexCount[0]) {
        lists[1] = at;
        at += 2 * uint64_t(h.indexCount[1]);
    }
    lists[2] = lists[1];
    if (h.indexCount[2] != h.indexCount[1]) {
        lists[2] = at;
        at += 2 * uint64_t(h.indexCount[2]);
    }
    for (uint32_t level = 0; level < 3; ++level)
        if ((!level || lists[level] != lists[level - 1]) &&
            !MdlIndicesOk(lists[level], h.indexCount[level], h.vertexCount))
            return false;
    uint32_t vertexSize = GrFvfGetVertexSize(fvf);
    const uint8_t* vertices = at;
    at += uint64_t(h.vertexCount) * vertexSize;
    // The group number lies 12 bytes into the vertex, behind the three position floats. That is
    // why the position flag was required above.
    if (fvf & GR_FVF_GROUP) {
        uint32_t over = 0;
        for (uint32_t v = 0; v < h.vertexCount; ++v)
            over |= uint32_t(MdlGet<uint32_t>(vertices + uint64_t(v) * vertexSize + 12) >= h.groupCount);
        if (over)
            return false;
    }
    uint64_t bones = 0;
    // From the group counts on, one cursor runs through groups, palette and seams in stored order.
    // MdlGeosetBody counted the same three parts, which keeps it inside the record.
    for (uint32_t g = 0; g < h.groupCount; ++g, at += 4) {
        uint32_t count = MdlGet<uint32_t>(at);
        // The graphics core blends at most four bones per vertex.
        if (!count || count > MDL_GROUP_BONE_LIMIT)
            return false;
        bones += count;
    }
    // The group counts must use up the palette exactly: groups of 4, 2 and 1 bones need a palette
    // of 7.
    if (bones != h.paletteCount)
        return false;
    for (uint32_t p = 0; p < h.paletteCount; ++p, at += 4) {
        uint32_t bone = MdlGet<uint32_t>(at);
        if (bone >= MDL_BONE_LIMIT)
            return false;
        MdlRaiseBones(geom, bone);
    }
    // One entry per seam vertex, in vertex order: combining walks them beside the vertices.
    uint32_t previous = 0;
    for (uint32_t s = 0; s < h.seamCount; ++s, at += 12) {
        uint32_t vertex = MdlGet<uint32_t>(at);
        // The first entry may name vertex 0, so the comparison with the previous one starts at the
        // second. Duplicates are refused along with falling numbers.
        if (vertex >= h.vertexCount || (s && vertex <= previous))
            return false;
        previous = vertex;
    }
    return true;
}

// Records are measured and copied first and then checked one by one. The second step rewrites the
// vertex format in the copy, so it cannot be merged into the measuring rule, which sees both the
// input and the copy.
bool MdlReadGeosets(CModelGeom* geom, CMdlReader* reader, uint32_t count) {
    auto rule = [](const uint8_t* header) {
        MdlFileGeosetHeader h = MdlGet<MdlFileGeosetHeader>(header);
        if (!h.indexCount[0] || !h.vertexCount || !h.groupCount || !h.paletteCount)
            return MDL_BAD_SIZE;
        return MdlGeosetBody(h);
    };
    MdlRecordList list{};
    if (!MdlReadRecords(geom, reader, count, sizeof(MdlFileGeosetHeader), rule, &list))
        return false;
    geom->m_geoCount = count;
    geom->m_geoHdrs = list.records;
    for (uint32_t i = 0; i < count; ++i)
        if (!MdlGeosetOk(geom, const_cast<uint8_t*>(list.records[i])))
            return false;
    return true;
}

// A record is two counts, then the indices, then the positions at 12 bytes each. The indices of
// all records are checked before the first graphics geoset is created, so a bad list returns
// before anything has been created here.
bool MdlReadCollision(CModelGeom* geom, CMdlReader* reader, uint32_t count) {
    auto rule = [](const uint8_t* header) {
        uint32_t indices = MdlGet<uint32_t>(header), vertices = MdlGet<uint32_t>(header + 4);
        if (!indices || !vertices)
            return MDL_BAD_SIZE;
        return 2 * uint64_t(indices) + 12 * uint64_t(vertices);
    };
    MdlRecordList list{};
    if (!MdlReadRecords(geom, reader, count, 8, rule, &list))
        return false;
    geom->m_collisionRecs = list.records;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t indices = MdlGet<uint32_t>(list.records[i]);
        if (!MdlIndicesOk(list.records[i] + 8, indices, MdlGet<uint32_t>(list.records[i] + 4)))
            return false;
    }
    geom->m_collisionGeosets = static_cast<HGrGeoset*>(geom->Keep(sizeof(HGrGeoset) * uint64_t(count)));
    geom->m_collisionCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = list.records[i];
        uint32_t indices = MdlGet<uint32_t>(record), vertices = MdlGet<uint32_t>(record + 4);
        // Every record has an even size, so the index list is 16-bit aligned in the copy.
        geom->m_collisionGeosets[i] =
            GrGeosetCreate(vertices, GR_FVF_POSITION, record + 8 + 2 * uint64_t(indices), indices,
                           reinterpret_cast<const uint16_t*>(record + 8), 0);
    }
    return true;
}

// Position-only geosets that the bloat step may place after the collision geosets: no
// part of the model reads them, but the sections after them must be found.
bool MdlSkipPositionGeosets(CMdlReader* reader, uint32_t count) {
    // Reads past the records without keeping them. The header has three words; the last two are
    // the index and vertex counts, and the first plays no part in the size.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t header[3];
        if (!reader->Read(&header) || !reader->Take(2 * uint64_t(header[1]) + 12 * uint64_t(header[2])))
            return false;
    }
    return true;
}

bool MdlReadStreaks(CModelGeom* geom, CMdlReader* reader, uint32_t streaks, uint32_t emitters) {
    if (!emitters)
        return false;
    // Streaks take 16 bytes and emitters 84, the emitters behind all streaks. Two streaks and
    // three emitters make 32 + 252 = 284 bytes, with the emitters at byte 32.
    uint64_t bytes = 16 * uint64_t(streaks) + 84 * uint64_t(emitters);
    const uint8_t* at = reader->Take(bytes);
    if (!at)
        return false;
    const uint8_t* copy = MdlKeepCopy(geom, at, bytes);
    geom->m_streakSystemCount = streaks;
    geom->m_streaks = copy;
    geom->m_streakEmitterCount = emitters;
    geom->m_streakEmitters = copy + 16 * uint64_t(streaks);
    for (uint32_t i = 0; i < streaks; ++i) {
        uint32_t bone = MdlGet<MdlFileStreak>(copy + 16 * i).bone;
        // The limit test goes before MdlRaiseBones, so an index that is too large cannot raise the
        // geometry's bone count.
        if (!MdlBoneOk(bone))
            return false;
        MdlRaiseBones(geom, bone);
    }
    return true;
}

bool MdlReadVisLists(CModelGeom* geom, CMdlReader* reader, uint32_t count) {
    // A record is a count and that many operations of 8 bytes. Only the sizes are settled here:
    // the operations may name clouds, which are read in a later section, so MdlVisListsOk checks
    // them at the end of the parse.
    auto rule = [](const uint8_t* header) { return 8 * uint64_t(MdlGet<uint32_t>(header)); };
    return MdlReadRecords(geom, reader, count, 4, rule, &geom->m_visLists);
}

// Each operation names a part of this geometry by its kind (attachment points belong to
// the skeleton and are not checked here).
bool MdlVisListsOk(const CModelGeom* geom) {
    for (uint32_t i = 0; i < geom->m_visLists.count; ++i) {
        const uint8_t* record = geom->m_visLists.records[i];
        uint32_t n = MdlGet<uint32_t>(record);
        for (uint32_t k = 0; k < n; ++k) {
            // Operation k starts at byte 4 + 8 * k with its type, followed by its index. The type
            // picks the limit, and an unknown type refuses the whole geometry.
            uint32_t type = MdlGet<uint32_t>(record + 4 + 8 * k);
            uint32_t index = MdlGet<uint32_t>(record + 8 + 8 * k);
            uint64_t limit;
            switch (type) {
            case 0:
            case 5:
                limit = geom->PartCount();
                break;
            case 1:
                limit = geom->m_lightCount;
                break;
            case 2:
                limit = geom->m_cloudCount;
                break;
            case 3:
                limit = MDL_NONE;
                break;
            case 4:
                limit = geom->m_clothCount;
                break;
            default:
                return false;
            }
            if (index >= limit)
                return false;
        }
    }
    return true;
}

bool MdlReadEmitterBlock(CModelGeom* geom, CMdlReader* reader, const MdlFileGeomHeader& h) {
    const uint8_t* at = reader->Take(h.emitterBlockBytes);
    if (!at)
        return false;
    uint64_t clouds = h.cloudCount, emitters = h.emitterCount, planes = h.obPlaneCount;
    // The emitter maps hold a cloud index and a rank within the cloud in one byte each.
    if (!clouds || !emitters || clouds > 256 ||
        88 * clouds + 80 * emitters + 24 * planes != h.emitterBlockBytes)
        return false;
    // The clouds are copied as they are, while the emitters get room for a sorted copy filled
    // further down. In maps the first half gives the cloud of each emitter and the second half its
    // rank within that cloud, both in the sorted order.
    auto* cloudCopy = const_cast<uint8_t*>(MdlKeepCopy(geom, at, 88 * clouds));
    auto* emitterCopy = static_cast<uint8_t*>(geom->Keep(80 * emitters + 24 * planes, false));
    auto* maps = static_cast<uint8_t*>(geom->Keep(2 * emitters));
    TArray<uint32_t> orderArray;
    TArray<uint8_t> cloudArray, keyArray;
    orderArray.SetCount(uint32_t(emitters));
    cloudArray.SetCount(uint32_t(emitters));
    keyArray.SetCount(uint32_t(emitters));
    uint32_t* order = orderArray.Ptr();
    uint8_t* cloudOf = cloudArray.Ptr();
    uint8_t* keys = keyArray.Ptr();
    geom->m_cloudCount = uint32_t(clouds);
    geom->m_emitterCount = uint32_t(emitters);
    geom->m_obPlaneCount = uint32_t(planes);
    geom->m_sClouds = cloudCopy;
    geom->m_emitters = emitterCopy;
    geom->m_emitterCloud = maps;
    geom->m_emitterSlot = maps + emitters;
    geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_EFFECTS;

    uint64_t owned = 0, cloudPlanes = 0;
    uint32_t mtlTotal = MdlMtlTotal(geom);
    for (uint32_t c = 0; c < clouds; ++c) {
        MdlFileCloud cloud = MdlGet<MdlFileCloud>(cloudCopy + 88 * c);
        // A negative (or NaN) particle scale has no meaning to the graphics core.
        float scale = MdlGet<float>(cloudCopy + 88 * c + 16);
        // At most 256 emitters per cloud keeps their ranks within 0..255, the range of a map byte.
        // The scale test is written the negative way round so that NaN fails it too.
        if (!MdlBoneOk(cloud.bone) || cloud.emitterCount > 256 || cloud.mtlIndex >= mtlTotal ||
            !(scale >= 0.0f))
            return false;
        MdlRaiseBones(geom, cloud.bone);
        // Emitters are stored cloud by cloud, so each cloud owns the next run. The second
        // condition stops writes past the array when the cloud counts add up to too many; the sum
        // itself is judged after the loop.
        for (uint32_t e = 0; e < cloud.emitterCount && owned + e < emitters; ++e)
            cloudOf[owned + e] = uint8_t(c);
        owned += cloud.emitterCount;
        cloudPlanes += cloud.obPlaneCount;
        // Clouds mark their material; a layered one sorts with the effects.
        if (cloud.mtlIndex < geom->m_layeredMtls.mtlCount) {
            uint32_t* mtl = geom->m_layeredMtls.Mtl(cloud.mtlIndex);
            mtl[MDL_LMTL_KIND] |= 0x8;
            if (mtl[MDL_LMTL_SORT] == 0 || mtl[MDL_LMTL_SORT] == 11)
                mtl[MDL_LMTL_SORT] = 15;
        } else {
            geom->m_binaryMtls.Mtl(cloud.mtlIndex - geom->m_layeredMtls.mtlCount)[MDL_BMTL_KIND] |= 0x8;
        }
    }
    // The clouds must own exactly the stored emitters. Planes are treated less strictly: some may
    // belong to no cloud, but the clouds may not claim more than there are.
    if (owned != emitters || cloudPlanes > planes)
        return false;

    const uint8_t* emitterIn = at + 88 * clouds;
    for (uint32_t e = 0; e < emitters; ++e)
        keys[e] = emitterIn[80 * uint64_t(e) + offsetof(MdlFileEmitter, attachPoint)];
    // Afterwards order[e] is the stored index of the emitter that belongs at place e, by rising
    // attachPoint byte. The cloud of an emitter must then be looked up through order too, since
    // cloudOf still follows the stored sequence.
    MdlSortEmitters(uint32_t(emitters), keys, order);
    // Ranks count up per cloud in sorted order. Say cloud 0 owns emitters 0 and 1, cloud 1 owns
    // emitter 2, and the keys are 5, 2, 3: the order is 1, 2, 0, the clouds read 0, 1, 0 and the
    // ranks 0, 0, 1.
    uint32_t rank[256] = {};
    for (uint32_t e = 0; e < emitters; ++e) {
        uint32_t from = order[e];
        std::memcpy(emitterCopy + 80 * uint64_t(e), emitterIn + 80 * uint64_t(from), 80);
        maps[e] = cloudOf[from];
        maps[emitters + e] = uint8_t(rank[cloudOf[from]]++);
    }
    const uint8_t* planesIn = emitterIn + 80 * emitters;
    uint8_t* planesOut = emitterCopy + 80 * emitters;
    std::memcpy(planesOut, planesIn, size_t(24 * planes));
    // The plane section is 20 bytes per plane followed by a separate column of 4-byte types. A
    // type above 3 is turned into 0 and does not refuse the file.
    uint8_t* types = planesOut + 20 * planes;
    for (uint64_t p = 0; p < planes; ++p)
        if (MdlGet<uint32_t>(types + 4 * p) > 3)
            MdlPut<uint32_t>(types + 4 * p, 0);
    return true;
}

// ----- chunk 4001 sections

bool MdlReadCylinders(CModelSkel* skel, CMdlReader* reader, uint32_t count) {
    const uint8_t* at = reader->Take(16 * uint64_t(count));
    if (!at)
        return false;
    // Fills three slots from a list that is expected in rising slot order, since next moves on
    // only at a match. A slot without an entry takes the first one: with entries for slots 0 and
    // 2, slot 1 repeats the entry of slot 0. An empty list leaves the cylinders untouched.
    uint32_t next = 0;
    for (uint32_t slot = 0; slot < 3; ++slot) {
        if (!count)
            break;
        MdlFileCylinder entry = MdlGet<MdlFileCylinder>(at);
        if (next < count && MdlGet<MdlFileCylinder>(at + 16 * next).slot == slot)
            entry = MdlGet<MdlFileCylinder>(at + 16 * next++);
        skel->m_cylinders[slot] = {entry.radius, entry.height, entry.offset};
    }
    return true;
}

// Fixed 16-byte entries for all nodes come first, then a variable run per node: three 16-bit key
// counts and the three tracks. Counts 2, 3 and 0 make 6 + 32 + 60 = 98 bytes. The first loop
// measures the runs, the second walks the copy and checks the key times.
bool MdlReadNodes(CModelSkel* skel, CMdlReader* reader, uint32_t count) {
    const uint8_t* entries = reader->Take(16 * uint64_t(count));
    if (!entries)
        return false;
    const uint8_t* start = reader->Pos();
    for (uint32_t n = 0; n < count; ++n) {
        uint16_t counts[3];
        if (!reader->Read(&counts) ||
            !reader->Take(16 * (uint64_t(counts[0]) + counts[2]) + 20 * uint64_t(counts[1])))
            return false;
    }
    const uint8_t* tracks = MdlKeepCopy(skel, start, uint64_t(reader->Pos() - start));
    auto* nodes = static_cast<MdlNode*>(skel->Keep(sizeof(MdlNode) * uint64_t(count)));
    for (uint32_t n = 0; n < count; ++n) {
        nodes[n].entry = MdlGet<MdlFileNode>(entries + 16 * n);
        // Points at the node's three counts, not at its first key. The runs are packed, so this
        // address may be unaligned.
        nodes[n].tracks = tracks;
        uint16_t counts[3];
        std::memcpy(counts, tracks, sizeof(counts));
        const uint8_t* keys = tracks + 6;
        const uint32_t valueBytes[3] = {12, 16, 12};
        for (uint32_t t = 0; t < 3; ++t) {
            if (!MdlKeysRise(keys, counts[t]))
                return false;
            // Within a track the times come first and the values after them, so this lands on the
            // times of the next track.
            keys += uint64_t(counts[t]) * (4 + valueBytes[t]);
        }
        tracks = keys;
    }
    skel->m_nodeCount = count;
    skel->m_nodes = nodes;
    skel->m_poseKnown = false;
    return true;
}

bool MdlReadVisTracks(CModelSkel* skel, CMdlReader* reader, uint32_t count) {
    // A visibility record is a 12-byte header and its key times, with no values behind them. The
    // first word may go up to 31 and the third must be 0 or 1.
    auto rule = [](const uint8_t* header) {
        if (MdlGet<uint32_t>(header) > 31 || MdlGet<uint32_t>(header + 8) > 1)
            return MDL_BAD_SIZE;
        return 4 * uint64_t(MdlGet<uint32_t>(header + 4));
    };
    MdlRecordList list{};
    if (!MdlReadRecords(skel, reader, count, 12, rule, &list))
        return false;
    skel->m_visTrackCount = count;
    skel->m_visTracks = list.records;
    for (uint32_t i = 0; i < count; ++i)
        if (!MdlKeysAscend(list.records[i] + 12, MdlGet<uint32_t>(list.records[i] + 4)))
            return false;
    return true;
}

// The events and the animation file list must be in the skeleton already, as sequences are checked
// against both and point into the events.
bool MdlReadSequences(CModelSkel* skel, CMdlReader* reader, uint32_t count) {
    const uint8_t* at = reader->Take(23 * uint64_t(count));
    if (!at)
        return false;
    auto* seqs = static_cast<MdlSequence*>(skel->Keep(sizeof(MdlSequence) * uint64_t(count)));
    skel->m_seqs = seqs;
    skel->m_seqCount = count;
    uint32_t previousId = 0;
    for (uint32_t i = 0; i < count; ++i) {
        MdlFileSequence in = MdlGet<MdlFileSequence>(at + 23 * uint64_t(i));
        // Sequences are found by id (sorted) and their events are runs of the event list.
        if (!in.id || in.id < previousId || in.animIndex > skel->m_animFiles.count ||
            in.firstEvent > in.endEvent || in.endEvent > skel->m_seqEventCount)
            return false;
        previousId = in.id;
        MdlSequence& seq = seqs[i];
        seq.id = in.id;
        seq.animIndex = in.animIndex;
        seq.start = int32_t(in.start);
        seq.end = int32_t(in.end);
        seq.param = in.param;
        seq.loopStart = in.loopStart;
        // The event run is half-open: first 3 and end 5 give the two events 3 and 4. Equal bounds
        // give none.
        seq.eventCount = uint32_t(in.endEvent - in.firstEvent);
        seq.events = skel->m_seqEvents + in.firstEvent;
    }
    return true;
}

// Three parts lie in one copy: a column of 4-byte keys, the 18-byte event records and the 12-byte
// bindings. Two events and one binding take 8 + 36 + 12 = 56 bytes, with the binding at 44. Keys
// may repeat but not fall, and the sound path count must be set before the call.
bool MdlReadSoundEvents(CModelSkel* skel, CMdlReader* reader, uint32_t events, uint32_t bindings) {
    uint64_t bytes = 22 * uint64_t(events) + 12 * uint64_t(bindings);
    const uint8_t* at = reader->Take(bytes);
    if (!at)
        return false;
    const uint8_t* copy = MdlKeepCopy(skel, at, bytes);
    skel->m_soundEventCount = events;
    skel->m_soundBindingCount = bindings;
    skel->m_soundEvents = copy;
    uint32_t previous = 0;
    for (uint32_t e = 0; e < events; ++e) {
        uint32_t key = MdlGet<uint32_t>(copy + 4 * uint64_t(e));
        MdlFileSoundEvent event =
            MdlGet<MdlFileSoundEvent>(copy + 4 * uint64_t(events) + 18 * uint64_t(e));
        if (key < previous || event.pathIndex >= skel->m_soundPathCount)
            return false;
        previous = key;
    }
    const uint8_t* binding = copy + 22 * uint64_t(events);
    for (uint32_t b = 0; b < bindings; ++b)
        if (MdlGet<MdlFileSoundBinding>(binding + 12 * uint64_t(b)).pathIndex >= skel->m_soundPathCount)
            return false;
    return true;
}

// Laid out like the nodes: 20-byte entries, then a run per track pair with two 16-bit counts. Both
// tracks use 16 bytes per key, so counts 2 and 3 make 4 + 80 = 84 bytes.
bool MdlReadTexTracks(CModelSkel* skel, CMdlReader* reader, uint32_t count) {
    const uint8_t* entries = reader->Take(20 * uint64_t(count));
    if (!entries)
        return false;
    const uint8_t* start = reader->Pos();
    for (uint32_t n = 0; n < count; ++n) {
        uint16_t counts[2];
        if (!reader->Read(&counts) || !reader->Take(16 * (uint64_t(counts[0]) + counts[1])))
            return false;
    }
    const uint8_t* tracks = MdlKeepCopy(skel, start, uint64_t(reader->Pos() - start));
    auto* out = static_cast<MdlTexTrack*>(skel->Keep(sizeof(MdlTexTrack) * uint64_t(count)));
    for (uint32_t n = 0; n < count; ++n) {
        out[n].entry = MdlGet<MdlFileTexTrack>(entries + 20 * n);
        out[n].tracks = tracks;
        uint16_t counts[2];
        std::memcpy(counts, tracks, sizeof(counts));
        const uint8_t* keys = tracks + 4;
        for (uint32_t t = 0; t < 2; ++t) {
            if (!MdlKeysRise(keys, counts[t]))
                return false;
            keys += 16 * uint64_t(counts[t]);
        }
        tracks = keys;
    }
    skel->m_texTrackCount = count;
    skel->m_texTracks = out;
    return true;
}

bool MdlReadSpawnEvents(CModelSkel* skel, CMdlReader* reader, uint32_t count) {
    const uint8_t* at = reader->Take(12 * uint64_t(count));
    if (!at)
        return false;
    // The copy is split into a column of times and a column of two-word entries, so the entries
    // begin at 4 * count.
    const uint8_t* copy = MdlKeepCopy(skel, at, 12 * uint64_t(count));
    skel->m_spawnEventCount = count;
    skel->m_spawnTimes = reinterpret_cast<const uint32_t*>(copy);
    skel->m_spawnEntries = reinterpret_cast<const uint32_t*>(copy + 4 * uint64_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        // Times are compared as signed values although they are kept unsigned, so a negative time
        // sorts before zero. Equal times are allowed.
        if (i && int32_t(skel->m_spawnTimes[i]) < int32_t(skel->m_spawnTimes[i - 1]))
            return false;
        if (skel->m_spawnEntries[2 * i + 1] >= skel->m_spawnFiles.count)
            return false;
    }
    return true;
}

void MdlSortRange(uint32_t* order, const uint8_t* keys, uint32_t first, uint32_t end) {
    // The smaller side recurses, the larger loops: the depth stays logarithmic.
    while (end - first >= 2) {
        // Sorts the index list by key and leaves the keys where they are. The middle element is
        // the pivot and waits in the first place during partitioning. Equal keys may change their
        // relative order, but as the pivot choice is fixed, the same input gives the same result.
        uint32_t n = end - first;
        uint32_t swap = order[first + n / 2];
        order[first + n / 2] = order[first];
        order[first] = swap;
        uint8_t p = keys[order[first]];
        uint32_t i = first + 1;
        while (i < end && keys[order[i]] <= p)
            ++i;
        uint32_t j = end - 1;
        while (j > first && keys[order[j]] >= p)
            --j;
        // Both positions stand on elements that belong on the other side, so they are exchanged.
        // The loop ends with j below i, and whatever lies between them equals the pivot.
        while (j > i) {
            swap = order[i];
            order[i] = order[j];
            order[j] = swap;
            ++i;
            --j;
            while (i < end && keys[order[i]] <= p)
                ++i;
            while (j > first && keys[order[j]] >= p)
                --j;
        }
        // Puts the pivot at its final place j. Places j up to i - 1 hold pivot keys and are left
        // out of both remaining ranges.
        swap = order[first];
        order[first] = order[j];
        order[j] = swap;
        if (j - first < end - i) {
            MdlSortRange(order, keys, first, j);
            first = i;
        } else {
            MdlSortRange(order, keys, i, end);
            end = j;
        }
    }
}

// Both runtime chunks open with the file version word.
bool IMdlVersionOk(const void* data, uint32_t bytes) {
    uint32_t version = 0;
    if (!data || bytes < 4)
        return false;
    std::memcpy(&version, data, 4);
    return version == MDL_FILE_VERSION;
}

} // namespace

// Size of a cloth record behind its header. Flag 0x40 makes one per-vertex entry replace the lock
// list, and flag 0x2 drops the part for the removed vertices. With 4 vertices, layout 1, 3 reduced
// vertices, one group, a palette of 1 and 6 indices, it is 4 * 20 + 2 * (9 + 4 + 6) = 118 bytes.
// The caller must have checked that the reduced count does not exceed the vertex count.
uint64_t MdlClothBodyBytes(const MdlFileClothHeader& h) {
    uint64_t c = h.vertexCount, k = h.layout, nx = h.colliderCount;
    uint64_t e = (h.flags & 0x40) ? h.vertexCount : h.lockCount;
    uint64_t t = (h.flags & 0x2) ? 0 : uint64_t(h.vertexCount) - h.reducedVertexCount;
    return c * (8 * k + 12) +
           2 * (9 * (t + 2 * nx) +
                2 * (uint64_t(h.groupCount) + h.paletteCount + e + h.softLockCount +
                     2 * (uint64_t(h.edgeCount) + h.reducedEdgeCount)) +
                h.reducedIndexCount + h.indexCount);
}

uint32_t MdlConvertTexFlags(uint32_t w) {
    // Entry n is the runtime flag for stored bit n, so the position in the table matters and not
    // the numeric order.
    static const uint32_t s_bits[17] = {0x1,     0x2,    0x8,    0x20,    0x200000, 0x40000,
                                        0x800,   0x80,   0x100,  0x200,   0x400,    0x10,
                                        0x40,    0x4000, 0x8000, 0x20000, 0x80000};
    uint32_t f = 0;
    for (uint32_t bit = 0; bit < 17; ++bit)
        if (w & (1u << bit))
            f |= s_bits[bit];
    // Flags that contradict each other cancel: 0x1 with 0x2, 0x8 with 0x20, 0x10 with 0x40. This
    // comes before the two tests below because it can empty a group they look at. Stored 0x7 gives
    // 0xB, loses 0x3, then loses 0x8 as well and ends at 0.
    if ((f & 0x3) == 0x3)
        f &= ~0x3u;
    if ((f & 0x28) == 0x28)
        f &= ~0x28u;
    if ((f & 0x50) == 0x50)
        f &= ~0x50u;
    // The groups 0x3 and 0x78 need each other. Stored 0x5 gives 0x9 and stays, while stored 0x1
    // alone has no partner and becomes 0.
    if (!(f & 0x3))
        f &= ~0x78u;
    if (!(f & 0x78))
        f &= ~0x3u;
    return f;
}

uint32_t MdlConvertSort(uint32_t code) {
    // Several codes fall together: 5, 6 and 7 give 5, and 8 and 9 give 11. Code 10 gives 15, the
    // sort value that the emitter block also assigns to cloud materials. Unknown codes give 0.
    static const uint8_t s_sort[11] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15};
    return code < 11 ? s_sort[code] : 0;
}

uint32_t MdlConvertOperation(uint32_t code) {
    // Indexed by the stored code; codes of 13 and above give operation 0.
    static const uint8_t s_ops[13] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};
    return code < 13 ? s_ops[code] : 0;
}

uint32_t MdlConvertTexMode(uint32_t v, uint32_t pathByte) {
    static const uint8_t s_modes[7] = {6, 0, 1, 2, 3, 4, 5};
    uint32_t mode = 6;
    // The low five bits choose the mode and bit 0x20 is carried over: 0x23 picks entry 3, which is
    // 2, and gives 0x22. Mode 5 without that bit also needs the top bit of the path byte and
    // otherwise falls back to 6.
    if ((v & 0x1F) < 7)
        mode = s_modes[v & 0x1F] + ((v & 0x20) ? 0x20 : 0);
    if (mode == 5 && !(pathByte & 0x80))
        mode = 6;
    return mode;
}

// Both outputs are assigned, not merged, so callers add their own kind bits afterwards. Stored
// 0x16 gives render flags 0xE0000, because bits 0x2 and 0x4 together add 0x40000 to their own
// flags, and kind 0x6.
void MdlConvertMtlFlags(uint32_t m, uint32_t* renderFlags, uint32_t* kind) {
    uint32_t f = 0;
    if (m & 0x1)
        f |= 0x80;
    if (m & 0x8)
        f |= 0x40;
    if (m & 0x2)
        f |= 0x20000;
    if (m & 0x4)
        f |= 0x80000;
    if ((m & 0x6) == 0x6)
        f |= 0x40000;
    *renderFlags = f;
    *kind = ((m >> 2) & 0xC) | (m & 0x2);
}

void MdlSortEmitters(uint32_t count, const uint8_t* keys, uint32_t* order) {
    // Starts from the identity, so order holds each index once and the sort only moves them about.
    for (uint32_t i = 0; i < count; ++i)
        order[i] = i;
    MdlSortRange(order, keys, 0, count);
}

// Converts the operations, texture flags and array indices of an effect file in place. It must run
// once per file: operation 1 becomes 3, and a second run would turn that into 5. If it fails,
// entries converted before the bad one stay converted.
bool IMdlLoadConvertEffectTextures(void* file, uint32_t bytes) {
    auto* base = static_cast<uint8_t*>(file);
    // The target of the relative offset stored at `at`, with room for `need` bytes there.
    auto follow = [&](uint64_t at, uint64_t need, uint64_t* target) {
        if (at + 4 > bytes)
            return false;
        // Offsets count from the word that holds them and may be negative: the value 36 stored at
        // byte 28 leads to byte 64. The sum is made in 64 bits, and the range test precedes the
        // subtraction so that this cannot wrap.
        int64_t to = int64_t(at) + MdlGet<int32_t>(base + at);
        if (to < 0 || uint64_t(to) > bytes || need > bytes - uint64_t(to))
            return false;
        *target = uint64_t(to);
        return true;
    };
    if (!base || bytes < 32)
        return false;
    uint32_t count = MdlGet<uint32_t>(base + 16);
    uint64_t records;
    // The word at byte 28 leads to a table of count offsets, and each of these leads in turn to
    // one record.
    if (!follow(28, 4 * uint64_t(count), &records))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t record, ops, flags, arrays;
        if (!follow(records + 4 * uint64_t(i), 28, &record))
            return false;
        uint64_t layers = MdlGet<uint32_t>(base + record + 4);
        // All three arrays are measured for the full layer count before the first write, so the
        // loop below needs no bounds tests of its own.
        if (!follow(record + 8, 4 * layers, &ops) || !follow(record + 20, 4 * layers, &flags) ||
            !follow(record + 24, 4 * layers, &arrays))
            return false;
        for (uint64_t k = 0; k < layers; ++k) {
            uint8_t* op = base + ops + 4 * k;
            uint8_t* flag = base + flags + 4 * k;
            uint8_t* array = base + arrays + 4 * k;
            int32_t index = MdlConvertArray(MdlGet<int32_t>(array));
            if (index == MDL_BAD_ARRAY)
                return false;
            MdlPut<uint32_t>(op, MdlConvertOperation(MdlGet<uint32_t>(op)));
            MdlPut<uint32_t>(flag, MdlConvertTexFlags(MdlGet<uint32_t>(flag)));
            MdlPut<int32_t>(array, index);
        }
    }
    return true;
}

// Failure is not reported as a code: the list is emptied first and filled in only at the very end,
// so a missing or bad chunk shows as count 0.
void MdlReadNameList(CModelFile* file, const void* data, uint32_t bytes, MdlNameList* list) {
    *list = {};
    uint32_t count;
    if (!data || bytes < 4)
        return;
    std::memcpy(&count, data, 4);
    // Drops an odd last byte, since the texts are 16-bit units. 15 bytes leave 11 after the count,
    // so 10 are used, which is 5 units.
    uint32_t textBytes = (bytes - 4) & ~1u;
    uint32_t chars = textBytes / 2;
    // Every text takes at least its terminator.
    if (!count || count > chars)
        return;
    uint64_t table = uint64_t(count) * sizeof(char16_t*);
    // One block holds the pointers and, behind them, the texts they point to. Pointers come first
    // because they need the stricter alignment.
    auto* block = static_cast<uint8_t*>(file->Keep(table + textBytes));
    auto* texts = reinterpret_cast<char16_t*>(block + table);
    std::memcpy(texts, static_cast<const uint8_t*>(data) + 4, textBytes);
    auto** names = reinterpret_cast<const char16_t**>(block);
    const char16_t* cursor = texts;
    for (uint32_t i = 0; i < count; ++i) {
        names[i] = StrListNext(&cursor, texts + chars);
        if (!names[i])
            return; // all or nothing; the block goes with the record
    }
    list->count = count;
    list->names = names;
}

// Fills a geometry from its chunk. The texture and material file name lists must be loaded
// beforehand, because the material sections test their indices against them. Materials are read
// before cloths, geosets and clouds, which name them by index. A result other than MDL_LOAD_OK
// tells which section failed; the geometry is then incomplete and must not be used.
uint32_t MdlParseGeometry(CModelGeom* geom, const void* data, uint32_t bytes) {
    if (!IMdlVersionOk(data, bytes))
        return MDL_LOAD_VERSION;
    // The reader starts at the beginning of the chunk again, so the header structure includes the
    // version word that was just checked.
    CMdlReader reader(data, bytes);
    MdlFileGeomHeader h;
    if (!reader.Read(&h))
        return MDL_LOAD_HEADER;
    geom->m_modelSig = h.modelSig;
    geom->m_visSig = h.visSig;
    geom->m_classFlags = h.classFlags;
    if (h.classFlags & 0x1000)
        geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_CLASS_1000;
    if (h.classFlags & 0x8000)
        geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    if (h.classFlags & 0x10000)
        geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
    if (h.layeredMtlCount == 255 || h.layeredTexCount > MDL_MAX_LAYERED_TEXTURES ||
        h.texModePresent > MDL_MAX_TEXTURE_MODE)
        return MDL_LOAD_MATERIALS;
    if (h.geoCount > MDL_MAX_GEOSETS)
        return MDL_LOAD_GEOSETS;

    const uint8_t* lights = reader.Take(28 * uint64_t(h.lightCount));
    if (!lights)
        return MDL_LOAD_LIGHTS;
    geom->m_lightCount = h.lightCount;
    geom->m_lights = reinterpret_cast<const MdlFileLight*>(MdlKeepCopy(geom, lights, 28 * uint64_t(h.lightCount)));
    // Animations name lights by number, so the light count has to be stored first.
    if (!MdlReadLightAnims(geom, &reader, h.lightAnimCount))
        return MDL_LOAD_LIGHTS;
    if (h.layeredMtlCount && !MdlReadLayered(geom, &reader, h))
        return MDL_LOAD_MATERIALS;
    if (h.binaryMtlCount && !MdlReadBinary(geom, &reader, h))
        return MDL_LOAD_MATERIALS;
    if (h.sectionFlags & 0x20) {
        if (!MdlReadCloths(geom, &reader))
            return MDL_LOAD_CLOTH;
        if (geom->m_clothCount)
            geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_EFFECTS;
    }
    if ((h.sectionFlags & 0x80) && h.lightningCount && !MdlReadLightning(geom, &reader, h.lightningCount))
        return MDL_LOAD_LIGHTNING;
    if (!MdlReadGeosets(geom, &reader, h.geoCount))
        return MDL_LOAD_GEOSETS;
    if (!MdlReadCollision(geom, &reader, h.collisionCount) ||
        !MdlSkipPositionGeosets(&reader, h.posGeoCount))
        return MDL_LOAD_GEOSETS;
    if (h.streakCount && !MdlReadStreaks(geom, &reader, h.streakCount, h.streakEmitterCount))
        return MDL_LOAD_STREAKS;
    if (!MdlReadVisLists(geom, &reader, h.visListCount))
        return MDL_LOAD_VIS_LISTS;
    if (h.emitterBlockBytes && !MdlReadEmitterBlock(geom, &reader, h))
        return MDL_LOAD_EMITTERS;
    // Bytes left over mean that the counts and the content disagree, so the chunk is refused even
    // though each section could be read.
    if (reader.Left())
        return MDL_LOAD_END;
    // Has to wait until the end: the operations are tested against the numbers of parts, lights,
    // clouds and cloths, which are complete only now.
    if (!MdlVisListsOk(geom))
        return MDL_LOAD_VIS_LISTS;
    return MDL_LOAD_OK;
}

// Fills a skeleton from its chunk. The animation files, sound path count and spawn files must be
// set beforehand, as they limit indices in the sections. Sequence events are read before the
// sequences that point to them, and the cylinders before the impostor distance that may be derived
// from them.
uint32_t MdlParseSkeleton(CModelSkel* skel, const void* data, uint32_t bytes) {
    if (!IMdlVersionOk(data, bytes))
        return MDL_LOAD_VERSION;
    CMdlReader reader(data, bytes);
    MdlFileSkelHeader h;
    if (!reader.Read(&h))
        return MDL_LOAD_HEADER;
    if (!h.seqCount)
        return MDL_LOAD_SEQUENCES;
    // At least one node is required, and the test for an unanimated skeleton at the end relies on
    // it when it reads node 0.
    if (!h.nodeCount)
        return MDL_LOAD_NODES;
    skel->m_skeletonFlags = MODEL_SKELETON_FLAG_ANIMATED;
    if (h.skeletonFlags & 0x1)
        skel->m_skeletonFlags |= MODEL_SKELETON_FLAG_COMPOSITED;
    if (h.skeletonFlags & 0x6)
        skel->m_skeletonFlags |= MODEL_SKELETON_FLAG_IMPOSTORS;
    skel->m_modelSig = h.modelSig;
    skel->m_visSig = h.visSig;
    skel->m_classFlags = h.classFlags;
    skel->m_linkPoint = h.linkPoint;
    skel->m_linkScale = h.linkScale;
    skel->m_nodeStack = h.nodeStack;

    if (!MdlReadCylinders(skel, &reader, h.cylinderCount))
        return MDL_LOAD_CYLINDERS;
    const uint8_t* points = reader.Take(24 * uint64_t(h.attachCount));
    if (!points)
        return MDL_LOAD_ATTACH_POINTS;
    skel->m_attachCount = h.attachCount;
    skel->m_attachPoints = reinterpret_cast<const MdlFileAttachPoint*>(
        MdlKeepCopy(skel, points, 24 * uint64_t(h.attachCount)));
    // Attachment points are stored ahead of the nodes, so their node numbers are compared with the
    // header's count and not with m_nodeCount.
    for (uint32_t i = 0; i < h.attachCount; ++i)
        if (skel->m_attachPoints[i].node >= h.nodeCount)
            return MDL_LOAD_ATTACH_POINTS;
    if (!MdlReadNodes(skel, &reader, h.nodeCount))
        return MDL_LOAD_NODES;
    if (!MdlReadVisTracks(skel, &reader, h.visTrackCount))
        return MDL_LOAD_VIS_TRACKS;

    const uint8_t* eventTimes = reader.Take(4 * uint64_t(h.seqEventCount));
    const uint8_t* eventCodes = reader.Take(h.seqEventCount);
    if (!eventTimes || !eventCodes)
        return MDL_LOAD_SEQ_EVENTS;
    skel->m_seqEventCount = h.seqEventCount;
    skel->m_seqEvents = static_cast<MdlSeqEvent*>(skel->Keep(sizeof(MdlSeqEvent) * uint64_t(h.seqEventCount)));
    // Event times come as ticks and are kept as seconds: 150000 becomes 1.5. Times and codes are
    // separate columns in the chunk and are joined here.
    for (uint32_t i = 0; i < h.seqEventCount; ++i)
        skel->m_seqEvents[i] = {eventCodes[i], float(MdlGet<uint32_t>(eventTimes + 4 * i)) * 0.00001f};

    if (!MdlReadSequences(skel, &reader, h.seqCount))
        return MDL_LOAD_SEQUENCES;
    // One-based node numbers follow each header; checked against the nodes below.
    auto deformerRule = [](const uint8_t* header) { return 4 * uint64_t(MdlGet<uint32_t>(header + 12)); };
    if (!MdlReadRecords(skel, &reader, h.deformerCount, 16, deformerRule, &skel->m_deformers))
        return MDL_LOAD_DEFORMERS;
    for (uint32_t i = 0; i < h.deformerCount; ++i) {
        const uint8_t* record = skel->m_deformers.records[i];
        uint32_t n = MdlGet<uint32_t>(record + 12);
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t node = MdlGet<uint32_t>(record + 16 + 4 * uint64_t(k));
            if (!node || node > h.nodeCount)
                return MDL_LOAD_DEFORMERS;
        }
    }
    if ((h.soundEventCount || h.soundBindingCount) &&
        !MdlReadSoundEvents(skel, &reader, h.soundEventCount, h.soundBindingCount))
        return MDL_LOAD_SOUND_EVENTS;
    if (!MdlReadTexTracks(skel, &reader, h.texTrackCount))
        return MDL_LOAD_TEX_TRACKS;
    // The number passed is the value size of a key, so the five lists share one reader: four bytes
    // for the first three, then one, then sixteen.
    if (!MdlReadKeyedList(skel, &reader, h.colorAnimCount, 4, &skel->m_colorAnims))
        return MDL_LOAD_COLOR_ANIMS;
    if (!MdlReadKeyedList(skel, &reader, h.keyedACount, 4, &skel->m_keyedA))
        return MDL_LOAD_KEYED_A;
    if (!MdlReadKeyedList(skel, &reader, h.keyedBCount, 4, &skel->m_keyedB))
        return MDL_LOAD_KEYED_B;
    if (!MdlReadKeyedList(skel, &reader, h.keyedCCount, 1, &skel->m_keyedC))
        return MDL_LOAD_KEYED_C;
    if (!MdlReadKeyedList(skel, &reader, h.keyedDCount, 16, &skel->m_keyedD))
        return MDL_LOAD_KEYED_D;
    if (!MdlReadSpawnEvents(skel, &reader, h.spawnEventCount))
        return MDL_LOAD_SPAWN_EVENTS;

    float dist = h.impostorDist;
    // A positive distance from the file is taken as it is; zero, negative and NaN values lead to a
    // derived one. That is the larger of the first cylinder's diameter and height times about
    // 6.79, held to 3000..16000. Radius 300 and height 500 give 600 * 6.79, about 4073, while
    // radius 50 and height 180 give about 1222 and are raised to 3000.
    if (!(dist > 0.0f)) {
        const MdlCylinder& c = skel->m_cylinders[0];
        dist = 2.0f * c.radius > c.height ? 2.0f * c.radius : c.height;
        dist = dist * 5.208333492279053f / 0.7673270106315613f;
        // Written as a negated comparison so that a NaN from the cylinder also ends at 3000.
        if (!(dist >= 3000.0f))
            dist = 3000.0f;
        else if (dist > 16000.0f)
            dist = 16000.0f;
    }
    skel->m_impostorDist = dist;
    // The run of a node opens with its three key counts, read here at bytes 0, 2 and 4. The
    // animated flag set at the start is taken back only for a skeleton with one sequence and one
    // keyless node, a nodeStack that is not negative, and no visibility, texture or colour tracks.
    const uint8_t* tracks = skel->m_nodes[0].tracks;
    if (h.seqCount == 1 && h.nodeCount == 1 && !MdlGet<uint16_t>(tracks) &&
        !MdlGet<uint16_t>(tracks + 2) && !MdlGet<uint16_t>(tracks + 4) && h.nodeStack >= 0 &&
        !h.visTrackCount && !h.texTrackCount && !h.colorAnimCount)
        skel->m_skeletonFlags &= ~MODEL_SKELETON_FLAG_ANIMATED;
    return MDL_LOAD_OK;
}
