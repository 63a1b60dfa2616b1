/*
 * Validates a DX9S chunk and turns one technique and pass of it into the values and state words
 * used at draw time. Dx9sCheck walks the tables through a reader that tests each range before
 * reading it. Dx9sChooseTechnique, Dx9sGetPassCount and Dx9sBuildPass follow the same offsets
 * without range tests, so the check has to succeed first. Dx9sBuildPass appends its render and
 * sampler blocks to a shared word array and stores their start indices in Dx9sPass, from which
 * Dx9sSamplerBlock later finds a sampler's words.
 */
#include "Engine/Gr/Dx9/Dx9Dx9s.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <bit>
#include <cstring>

namespace {

constexpr uint32_t DX9S_TAG_TECH = 'T' | 'E' << 8 | 'C' << 16 | uint32_t('H') << 24;
constexpr uint32_t DX9S_TAG_PASS = 'P' | 'A' << 8 | 'S' << 16 | uint32_t('S') << 24;
constexpr uint32_t DX9S_TECH_BYTES = 28;
constexpr uint32_t DX9S_PASS_BYTES = 52;
constexpr uint32_t DX9S_SAMPLER_BYTES = 12;
constexpr uint32_t DX9S_SHADER_BYTES = 28;
// The end token is compared as a whole word, while a comment is recognised by its low 16 bits
// alone, because its high half carries a length.
constexpr uint32_t DX9S_END_TOKEN = 0x0000FFFF;
constexpr uint32_t DX9S_COMMENT = 0xFFFE;

// Sampler states and values the anisotropy merge looks at.
constexpr uint32_t DX9S_SAMP_MINFILTER = 6;
constexpr uint32_t DX9S_SAMP_MIPFILTER = 7;
constexpr uint32_t DX9S_SAMP_MAXANISOTROPY = 10;
// Bits 6, 7 and 10, so 0x4C0: a state's number is its bit position in a block's mask.
constexpr uint32_t DX9S_ANISO_MASK =
    1u << DX9S_SAMP_MINFILTER | 1u << DX9S_SAMP_MIPFILTER | 1u << DX9S_SAMP_MAXANISOTROPY;
constexpr uint32_t DX9S_TEXF_NONE = 0;
constexpr uint32_t DX9S_TEXF_POINT = 1;
constexpr uint32_t DX9S_TEXF_LINEAR = 2;
constexpr uint32_t DX9S_TEXF_ANISOTROPIC = 3;

// Checked access to one chunk; positions count from the tag.
struct Dx9sReader {
    // Borrowed, not owned: the chunk must outlive the reader.
    const uint8_t* chunk;
    uint64_t size;

    // Subtracting from size instead of adding to the position keeps huge values from wrapping.
    // With size 100, four bytes fit at 96 but not at 97, where only 3 remain.
    bool Has(uint64_t at, uint64_t bytes) const { return at <= size && bytes <= size - at; }
    uint32_t Word(uint64_t at) const { return MemRead32(chunk + at); }
    // Where the offset field at `field` points, with `bytes` there inside [lo, hi).
    bool Target(uint64_t field, uint64_t bytes, uint64_t* at, uint64_t lo = 0,
                uint64_t hi = UINT64_MAX) const {
        // The offset field itself must lie inside the chunk before it can be read.
        if (!Has(field, 4))
            return false;
        // Signed 64-bit arithmetic lets an offset point backwards without wrapping: a field at 12
        // holding 20 leads to 32, one holding -20 gives -8 and is refused by the lower limit
        // before the cast to unsigned.
        int64_t target = int64_t(field) + int32_t(Word(field));
        if (target < int64_t(lo) || !Has(uint64_t(target), bytes))
            return false;
        *at = uint64_t(target);
        // The position is written before this upper limit is tested, so callers may use it only
        // when the result is true.
        return hi == UINT64_MAX || (*at <= hi && bytes <= hi - *at);
    }
    // A zero-terminated text starting at `at` and ending before `hi`.
    bool Text(uint64_t at, uint64_t hi) const {
        return at < hi && memchr(chunk + at, 0, size_t(hi - at));
    }
    // A state block of `count` words (`masks` masks, then one value per set bit).
    bool Block(uint64_t at, uint32_t count, uint32_t masks) const {
        // Precondition: the caller has already checked that all count words are readable. This
        // test then keeps the mask loop within them.
        if (count < masks)
            return false;
        uint32_t bits = 0;
        for (uint32_t i = 0; i < masks; ++i)
            bits += std::popcount(Word(at + 4 * uint64_t(i)));
        // An exact match is required, since readers find values by counting mask bits. Two masks
        // with three bits set between them need a count of 5.
        return count == masks + bits;
    }
    // Where a checked offset field points.
    uint64_t At(uint64_t field) const { return uint64_t(int64_t(field) + int32_t(Word(field))); }
    // Item i of the table whose offset field is at `field`.
    uint64_t Entry(uint64_t field, uint32_t i) const { return At(At(field) + 4 * uint64_t(i)); }
};

// The tokens of a shader: a version token, instructions that stay inside (from version
// 2 on, where each carries its length) and the end token last.
bool Dx9sTokensValid(const Dx9sReader& c, uint64_t at, uint32_t count) {
    // The count test comes first because a count of 0 would make the last-token position wrap.
    if (count < 2 || c.Word(at + 4 * (uint64_t(count) - 1)) != DX9S_END_TOKEN)
        return false;
    uint32_t version = c.Word(at);
    if (version >> 16 != 0xFFFF && version >> 16 != 0xFFFE)
        return false;
    // Below major version 2 the tokens carry no length to step by, so only the version and the
    // final token are checked. 0xFFFF0104 stops here, 0xFFFF0200 goes on to the walk.
    if ((version >> 8 & 0xFF) < 2)
        return true;
    uint64_t i = 1;
    while (i < count) {
        uint32_t token = c.Word(at + 4 * i);
        // An end token before the last position is refused, so the stated count and the real end
        // of the code agree.
        if (token == DX9S_END_TOKEN)
            return i == uint64_t(count) - 1;
        // A comment keeps its length in bits 16 to 30, an instruction in bits 24 to 27. Neither
        // counts the token itself, hence the extra 1 in the step: 0x02000001 has length 2 and
        // advances by 3. A length that jumps past the end leaves the loop and fails.
        uint64_t length =
            (token & 0xFFFF) == DX9S_COMMENT ? (token >> 16 & 0x7FFF) : (token >> 24 & 0xF);
        i += 1 + length;
    }
    return false;
}

// A shader record with every item inside its own extent (the shader cache keeps a copy
// of the record alone); `kind` is the version token's high half it must have.
bool Dx9sShaderValid(const Dx9sReader& c, uint64_t r, uint32_t kind) {
    // The cache reads records as words in place before copying them.
    if (!c.Has(r, 8) || reinterpret_cast<uintptr_t>(c.chunk + r) % 4)
        return false;
    // The size word excludes the record's first 8 bytes. The sum is made in 64 bits so that a
    // large size cannot wrap to a small extent.
    uint64_t end = r + 8 + uint64_t(c.Word(r + 4));
    if (end < r + DX9S_SHADER_BYTES || end > c.size)
        return false;
    uint32_t tokenCount = c.Word(r + 8);
    uint64_t tokens;
    // Passing the record's own range as limits refuses tokens that lie elsewhere in the chunk,
    // even though they would be readable.
    if (!c.Target(r + 12, 4 * uint64_t(tokenCount), &tokens, r, end) ||
        !Dx9sTokensValid(c, tokens, tokenCount) || c.Word(tokens) >> 16 != kind)
        return false;
    uint32_t constCount = c.Word(r + 16);
    if (!constCount)
        return true;
    uint64_t regs, names;
    if (!c.Target(r + 20, 4 * uint64_t(constCount), &regs, r, end) ||
        !c.Target(r + 24, 4 * uint64_t(constCount), &names, r, end))
        return false;
    for (uint32_t i = 0; i < constCount; ++i) {
        uint32_t reg = c.Word(regs + 4 * uint64_t(i));
        // The high half is the register count, the low half the first register. First 252 with
        // count 4 ends exactly at 256 and passes; first 253 with count 4 fails, as does a count of
        // 0.
        if (!(reg >> 16) || (reg & 0xFFFF) + (reg >> 16) > DX9S_MAX_CONST_REGISTER)
            return false;
        uint64_t name;
        if (!c.Target(names + 4 * uint64_t(i), 1, &name, r, end) || !c.Text(name, end))
            return false;
    }
    return true;
}

// Relies on Dx9sCheck having validated the sampler and shader tables already, since it follows
// shader entries with the unchecked Entry. shaderTable is the position of the table's offset
// field, not of the table.
bool Dx9sPassValid(const Dx9sReader& c, uint64_t p, uint32_t samplerCount, uint32_t shaderCount,
                   uint64_t shaderTable) {
    if (!c.Has(p, DX9S_PASS_BYTES) || c.Word(p) != DX9S_TAG_PASS)
        return false;
    uint64_t at;
    uint32_t renderCount = c.Word(p + 8);
    if (renderCount &&
        (!c.Target(p + 12, 4 * uint64_t(renderCount), &at) || !c.Block(at, renderCount, 2)))
        return false;
    uint32_t samplers = c.Word(p + 16);
    if (samplers > DX9S_MAX_SAMPLERS)
        return false;
    if (samplers) {
        if (!c.Target(p + 20, 4 * uint64_t(samplers), &at))
            return false;
        for (uint32_t i = 0; i < samplers; ++i) {
            if (c.Word(at + 4 * uint64_t(i)) >= samplerCount)
                return false;
        }
    }
    uint32_t pixel = c.Word(p + 24);
    // A pixel shader is mandatory, so a chunk without shaders cannot hold a valid pass. The index
    // test must precede Entry, which would otherwise read past the table.
    if (pixel >= shaderCount || !Dx9sShaderValid(c, c.Entry(shaderTable, pixel), 0xFFFF))
        return false;
    uint32_t vertex = c.Word(p + 28);
    // An index outside the table is legal here and means the pass has no vertex shader record;
    // Dx9sBuildPass turns it into 0.
    if (vertex < shaderCount && !Dx9sShaderValid(c, c.Entry(shaderTable, vertex), 0xFFFE))
        return false;
    uint32_t texGenCount = c.Word(p + 32);
    if (texGenCount > DX9S_MAX_TEXGEN)
        return false;
    if (texGenCount) {
        // Both arrays are tested through the same variable, which then holds the second one's
        // position. The zero-byte Target below points it back at the first array for the loop.
        if (!c.Target(p + 36, 4 * uint64_t(texGenCount), &at) ||
            !c.Target(p + 40, 4 * uint64_t(texGenCount), &at))
            return false;
        // Vectors 14 and 15 name nothing the generator can write.
        c.Target(p + 36, 0, &at);
        for (uint32_t i = 0; i < texGenCount; ++i) {
            uint32_t word = c.Word(at + 4 * uint64_t(i));
            if (word != 0xFFFFFFFF && (word & 0xF) > 13)
                return false;
        }
    }
    return true;
}

} // namespace

// The highest capability bit wins, so 0x6 gives 8, not 4.
uint32_t Dx9sAnisotropy(uint32_t metricAnisotropic, uint32_t capabilities) {
    if (metricAnisotropic != 1)
        return 0;
    if (capabilities & 0x8)
        return 16;
    if (capabilities & 0x4)
        return 8;
    if (capabilities & 0x2)
        return 4;
    return 0;
}

bool Dx9sCheck(const uint8_t* chunk, uint32_t chunkBytes) {
    const Dx9sReader c = {chunk, 8 + uint64_t(chunkBytes)};
    // The fixed header is 32 bytes: tag and size, then count and offset pairs for samplers at 8,
    // shaders at 16 and techniques at 24.
    if (!chunk || !c.Has(0, 32))
        return false;
    uint32_t samplerCount = c.Word(8);
    uint32_t shaderCount = c.Word(16);
    uint32_t techniqueCount = c.Word(24);
    uint64_t table, at;
    if (samplerCount) {
        if (!c.Target(12, 4 * uint64_t(samplerCount), &table))
            return false;
        for (uint32_t i = 0; i < samplerCount; ++i) {
            uint64_t s;
            if (!c.Target(table + 4 * uint64_t(i), DX9S_SAMPLER_BYTES, &s))
                return false;
            // A sampler record holds its layer, a word count and a block offset. A count of 0
            // means no block, and its offset is then left unread.
            uint32_t count = c.Word(s + 4);
            if (count && (!c.Target(s + 8, 4 * uint64_t(count), &at) || !c.Block(at, count, 1)))
                return false;
        }
    }
    // Shader records are checked where a pass names them, as pixel or vertex shaders.
    if (shaderCount) {
        if (!c.Target(20, 4 * uint64_t(shaderCount), &table))
            return false;
        for (uint32_t i = 0; i < shaderCount; ++i) {
            // Eight bytes cover just the record's first two words, including the size from which
            // Dx9sShaderValid works out the rest.
            if (!c.Target(table + 4 * uint64_t(i), 8, &at))
                return false;
        }
    }
    if (techniqueCount) {
        if (!c.Target(28, 4 * uint64_t(techniqueCount), &table))
            return false;
        for (uint32_t i = 0; i < techniqueCount; ++i) {
            uint64_t t, name;
            if (!c.Target(table + 4 * uint64_t(i), DX9S_TECH_BYTES, &t) ||
                c.Word(t) != DX9S_TAG_TECH || !c.Target(t + 8, 1, &name) || !c.Text(name, c.size))
                return false;
            uint32_t passCount = c.Word(t + 16);
            // A technique without passes is accepted, so callers must use Dx9sGetPassCount before
            // asking for a pass.
            if (!passCount)
                continue;
            uint64_t passes;
            if (!c.Target(t + 20, 4 * uint64_t(passCount), &passes))
                return false;
            for (uint32_t k = 0; k < passCount; ++k) {
                uint64_t p;
                if (!c.Target(passes + 4 * uint64_t(k), DX9S_PASS_BYTES, &p) ||
                    !Dx9sPassValid(c, p, samplerCount, shaderCount, 20))
                    return false;
            }
        }
    }
    return true;
}

uint32_t Dx9sChooseTechnique(const uint8_t* chunk, const Dx9sDevice& device, uint32_t shaderId) {
    if (!device.quality)
        return 0xFFFFFFFF;
    // The unlimited size is a placeholder, as At, Entry and Word never consult it.
    const Dx9sReader c = {chunk, UINT64_MAX};
    uint32_t count = c.Word(24);
    uint32_t chosen = 0xFFFFFFFF;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t t = c.Entry(28, i);
        uint32_t versions = c.Word(t + 24);
        // The low half is the pixel shader version needed, the high half the vertex one. For
        // 0x02000200 a device whose pixel version is 0x0104 skips the technique. Masking the
        // device words drops anything above major and minor.
        if ((versions & 0xFFFF) > (device.psVersion & 0xFFFF) ||
            versions >> 16 > (device.vsVersion & 0xFFFF))
            continue;
        // Stored before the quality test so that a supported but disallowed technique remains as
        // the fallback. At quality 1 with supported names starting h and m, neither is allowed and
        // the second, index 1, is returned.
        chosen = i;
        char letter = char(chunk[c.At(t + 8)]);
        bool allowed;
        if (letter == 'h')
            allowed = device.quality > 2;
        else if (letter == 'm')
            allowed = device.quality > 1;
        else if (letter == 'l')
            allowed = device.quality > 0;
        else {
            LogMsg(LOG_ERROR, "Invalid shader technique name for %u.", shaderId);
            allowed = true;
        }
        if (allowed)
            break;
    }
    return chosen;
}

uint32_t Dx9sGetPassCount(const uint8_t* chunk, uint32_t technique) {
    const Dx9sReader c = {chunk, UINT64_MAX};
    uint64_t t = c.Entry(28, technique);
    ASSERT_MSG(c.Word(t) == DX9S_TAG_TECH, "technique->id == AMAT_DATA_CHUNK_TECHNIQUE");
    return c.Word(t + 16);
}

void Dx9sBuildPass(const uint8_t* chunk, uint32_t technique, uint32_t pass, uint32_t materialFlags,
                   uint32_t transformCount, const uint32_t* transformMap, uint32_t maxAnisotropy,
                   Dx9sPass* out, TArray<uint32_t>* words) {
    const Dx9sReader c = {chunk, UINT64_MAX};
    uint64_t t = c.Entry(28, technique);
    ASSERT_MSG(c.Word(t) == DX9S_TAG_TECH, "technique->id == AMAT_DATA_CHUNK_TECHNIQUE");
    ASSERT(pass < c.Word(t + 16));
    uint64_t p = c.Entry(t + 20, pass);
    ASSERT_MSG(c.Word(p) == DX9S_TAG_PASS, "passData->id == AMAT_DATA_CHUNK_PASS");
    // Clearing first leaves the unused slots of the fixed arrays at 0.
    memset(out, 0, sizeof(*out));

    // The material's culling wins over the pass's.
    uint32_t passFlags = c.Word(p + 48);
    if (materialFlags & 0x4)
        out->cullMode = DX9S_CULL_CCW;
    else if (materialFlags & 0x8)
        out->cullMode = DX9S_CULL_CW;
    else if (materialFlags & 0x10)
        out->cullMode = DX9S_CULL_NONE;
    else if (passFlags & 0x1)
        out->cullMode = DX9S_CULL_CCW;
    else if (passFlags & 0x2)
        out->cullMode = DX9S_CULL_CW;
    else
        out->cullMode = DX9S_CULL_NONE;
    out->passFlags = passFlags;

    uint32_t shaderCount = c.Word(16);
    uint32_t pixel = c.Word(p + 24);
    ASSERT_MSG(pixel < shaderCount, "passData->pixelShader < m_data->shaderCount");
    out->pixelShader = uint32_t(c.Entry(20, pixel));
    uint32_t vertex = c.Word(p + 28);
    out->vertexShader = vertex < shaderCount ? uint32_t(c.Entry(20, vertex)) : 0;
    // The material can only add bit 0x10; a pass that already has it keeps it.
    out->keyFlags = c.Word(p + 44) | ((materialFlags & 0x1000) ? 0x10 : 0);

    out->texGenCount = c.Word(p + 32);
    ASSERT(out->texGenCount <= DX9S_MAX_TEXGEN);
    for (uint32_t i = 0; i < out->texGenCount; ++i) {
        out->texGen[i] = c.Word(c.At(p + 36) + 4 * uint64_t(i));
        uint32_t word = c.Word(c.At(p + 40) + 4 * uint64_t(i));
        uint32_t index = word & 0xFF;
        // The low byte indexes the material's transform map and bit 0x100 is carried over. With
        // transformMap[2] equal to 5, word 0x102 becomes 0x105. The all-ones word is tested
        // separately because its low byte, 255, would be a valid index in a large enough map.
        if (word == 0xFFFFFFFF || index >= transformCount)
            out->texTransform[i] = 0xFFFFFFFF;
        else
            out->texTransform[i] = transformMap[index] | (word & 0x100);
    }

    // Render states: an empty block still names its two (empty) masks.
    uint32_t renderCount = c.Word(p + 8);
    // An index rather than a pointer, so it stays meaningful while more words are added.
    out->renderWords = words->Count();
    if (renderCount) {
        uint64_t block = c.At(p + 12);
        for (uint32_t i = 0; i < renderCount; ++i)
            words->Add(c.Word(block + 4 * uint64_t(i)));
        out->renderCount = renderCount;
    } else {
        words->Add(0);
        words->Add(0);
        out->renderCount = 2;
    }

    // Sampler blocks, each widened by the anisotropy where its own states allow it.
    uint32_t samplers = c.Word(p + 16);
    ASSERT(samplers <= DX9S_MAX_SAMPLERS);
    out->samplerCount = samplers;
    out->samplerWords = words->Count();
    // Block positions are relative to this word. Zeros reserve the index slots until each block's
    // start is known: with two samplers the first block begins at 3, and if it takes 4 words the
    // second begins at 7.
    uint32_t head = words->Count();
    words->Add(samplers);
    for (uint32_t i = 0; i < samplers; ++i)
        words->Add(0);
    uint64_t indices = samplers ? c.At(p + 20) : 0;
    for (uint32_t i = 0; i < samplers; ++i) {
        uint64_t record = c.Entry(12, c.Word(indices + 4 * uint64_t(i)));
        out->texLayer[i] = c.Word(record);
        uint32_t count = c.Word(record + 4);
        uint64_t block = count ? c.At(record + 8) : 0;
        uint32_t mask = count ? c.Word(block) : 0;
        uint32_t values[32] = {};
        // Spreads the packed values out by state number. v starts at 1 to skip the mask and
        // advances only on set bits, so mask 0x60 puts word 1 in values[5] and word 2 in
        // values[6].
        for (uint32_t bit = 0, v = 1; bit < 32; ++bit) {
            if (mask & (1u << bit))
                values[bit] = c.Word(block + 4 * uint64_t(v++));
        }
        // Only states the block sets can veto; an absent state leaves the anisotropy on. A block's
        // own limit of 16 against a maximum of 8 is kept as it is, while a limit of 4 is raised to
        // 8.
        bool aniso = maxAnisotropy != 0;
        if ((mask & (1u << DX9S_SAMP_MINFILTER)) && values[DX9S_SAMP_MINFILTER] == DX9S_TEXF_POINT)
            aniso = false;
        if ((mask & (1u << DX9S_SAMP_MIPFILTER)) &&
            (values[DX9S_SAMP_MIPFILTER] == DX9S_TEXF_NONE ||
             values[DX9S_SAMP_MIPFILTER] == DX9S_TEXF_POINT))
            aniso = false;
        if ((mask & (1u << DX9S_SAMP_MAXANISOTROPY)) &&
            values[DX9S_SAMP_MAXANISOTROPY] > maxAnisotropy)
            aniso = false;
        if (aniso) {
            // States the block already sets are overridden, not added twice.
            mask |= DX9S_ANISO_MASK;
            values[DX9S_SAMP_MINFILTER] = DX9S_TEXF_ANISOTROPIC;
            values[DX9S_SAMP_MIPFILTER] = DX9S_TEXF_LINEAR;
            values[DX9S_SAMP_MAXANISOTROPY] = maxAnisotropy;
        }
        (*words)[head + 1 + i] = words->Count() - head;
        words->Add(mask);
        // Values go out in ascending bit order, directly after the mask, which is the packing the
        // blocks had in the chunk.
        for (uint32_t bit = 0; bit < 32; ++bit) {
            if (mask & (1u << bit))
                words->Add(values[bit]);
        }
    }
}

const uint32_t* Dx9sSamplerBlock(const TArray<uint32_t>& words, const Dx9sPass& pass,
                                 uint32_t sampler, uint32_t* count) {
    ASSERT(sampler < pass.samplerCount);
    // The stored index counts from the sampler head, not from the start of the array. No length is
    // stored: a mask with three bits gives 4 words, an empty mask 1. The result points into words,
    // not to a copy.
    const uint32_t* head = words.Ptr() + pass.samplerWords;
    const uint32_t* block = head + head[1 + sampler];
    *count = 1 + std::popcount(block[0]);
    return block;
}

// The flags are tested in order, so 0x80 wins over 0x100 and that over 0x200; haze colour applies
// when none is set.
uint32_t Dx9sFogColor(uint32_t passFlags, uint32_t hazeColor) {
    if (passFlags & 0x80)
        return 0;
    if (passFlags & 0x100)
        return 0xFF7F7F7F;
    if (passFlags & 0x200)
        return 0xFFFFFFFF;
    return hazeColor;
}
