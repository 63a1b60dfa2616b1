// Blit converters that write DXT blocks: compression of pixels, blending into blocks,
// and replacing only a block's alpha or only its colour. A block that changes is
// decoded, modified and compressed again with the block codec.
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgBltDxt.h"
#include "Engine/Gr/Img/ImgBltPix.h"

#include "Base/Os/CritSect.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgReg.h"

namespace {

// The codec's parameters of each block format, and its block bytes.
struct WrPair {
    uint32_t alphaEnc, mode, bytes;
};

WrPair IWrPair(uint32_t format) {
    switch (format) {
    case GR_FORMAT_DXT1:
        return {1, 0, 8};
    case GR_FORMAT_DXT2:
        return {2, 1, 16};
    case GR_FORMAT_DXT3:
        return {2, 0, 16};
    case GR_FORMAT_DXT4:
        return {3, 1, 16};
    case GR_FORMAT_DXT5:
    case GR_FORMAT_DXTN:
        return {3, 0, 16};
    case GR_FORMAT_DXTA:
        return {3, 3, 8};
    case GR_FORMAT_DXTL:
        return {3, 2, 16};
    default:
        ASSERT_NO_VALID_CASE(format);
        return {};
    }
}

inline uint32_t IWrLoad32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Compresses and writes the block; wordsWanted (2 or 4) must come back.
void IWrEncode(CImgDxtBlockEncoder& encoder, uint8_t* dest, uint32_t pixels[16],
               uint32_t alphaEnc, uint32_t mode, uint32_t wordsWanted, uint32_t wordsWritten) {
    uint32_t words[4], resultCount = 0;
    encoder.Encode(words, &resultCount, pixels, alphaEnc, mode);
    if (wordsWanted == 2)
        ASSERT_MSG(resultCount == 2, "resultCount == 2");
    else
        ASSERT_MSG(resultCount == 4, "resultCount == 4");
    std::memcpy(dest, words, size_t(wordsWritten) * 4);
}

inline uint32_t IWrMaxAlpha(uint32_t s, uint32_t d) {
    return (s >> 24 > d >> 24 ? s : d) & 0xFF000000;
}
// Colour of s over d by the 4-bit alpha a (alpha byte 0).
inline uint32_t IWrOver(uint32_t a, uint32_t s, uint32_t d) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 24; shift += 8)
        out |= ImgAlphaBlend(a, (s >> shift) & 0xFF, (d >> shift) & 0xFF) << shift;
    return out;
}
// A premultiplied source added to what shows through of d, each channel clamped.
inline uint32_t IWrAddPremul(uint32_t a, uint32_t s, uint32_t d) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        uint32_t v = g_alphaBlendTable[15 - a][(d >> shift) & 0xFF] + ((s >> shift) & 0xFF);
        out |= (v < 255 ? v : 255) << shift;
    }
    return out;
}

// ---- The memo shared across calls -----------------------------------------------

// Everything a block's result depends on. kind: destination format, source format (0
// for pixels), flags, the rectangle's columns and rows (blends from pixels), whether the
// source is pixels and whether the destination is read at all; unused bytes stay zero.
struct WrShareKey {
    uint32_t kind;
    uint8_t dest[16];
    uint32_t source[16];
};
struct WrShareEntry {
    WrShareKey key;
    uint32_t hash;
    uint8_t out[16];
};
// Where an entry of a hash lies in the ring (pos + 1; 0: free).
struct WrShareSlot {
    uint32_t hash, pos;
};
constexpr uint32_t WR_SHARE_WAYS = 4;
constexpr uint32_t WR_SHARE_PIXELS = 1u << 30;
constexpr uint32_t WR_SHARE_PLAIN = 1u << 29; // written from pixels, no destination read

// Entries are kept in a ring in the order they were made, the oldest given up first. A
// repainting meets its blocks in the order the first painting made them, so the entry
// after the last one found is tried first: a run of hits walks the ring in order
// instead of jumping about the index (each jump a cache miss).
struct WrShare {
    WrShareEntry* ring;
    WrShareSlot* index; // sets of WR_SHARE_WAYS slots
    uint32_t capacity, filled, head, next;
    uint32_t setMask, turn;
    uint64_t hits, misses;
};
WrShare* s_share;

CCritSect& IWrShareLock() {
    static CCritSect& lock = CritSectLasting();
    return lock;
}

uint32_t IWrShareHash(const WrShareKey& key) {
    uint32_t words[sizeof(WrShareKey) / 4];
    std::memcpy(words, &key, sizeof(words));
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (uint32_t w : words)
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    return uint32_t(h >> 32); // the high half depends on every bit
}

// The memo for the length of one blit call, when it is on and no other thread has it.
class CWrShareHold {
public:
    CWrShareHold() {
        if (IWrShareLock().TryEnter()) {
            m_locked = true;
            m_share = s_share;
        }
    }
    ~CWrShareHold() {
        if (m_locked)
            IWrShareLock().Leave();
    }
    CWrShareHold(const CWrShareHold&) = delete;
    CWrShareHold& operator=(const CWrShareHold&) = delete;

    bool On() const { return m_share != nullptr; }
    // The block stored for the key, or null.
    const uint8_t* Find(const WrShareKey& key) {
        WrShare& share = *m_share;
        if (share.next < share.filled && Is(share.ring[share.next], key))
            return Hit(share.next);
        m_hash = IWrShareHash(key);
        const WrShareSlot* set = Set(m_hash);
        for (uint32_t way = 0; way < WR_SHARE_WAYS; ++way) {
            if (set[way].pos && set[way].hash == m_hash) {
                const uint32_t pos = set[way].pos - 1;
                if (share.ring[pos].hash == m_hash && Is(share.ring[pos], key))
                    return Hit(pos);
            }
        }
        ++share.misses;
        m_hashed = true;
        return nullptr;
    }
    // After a miss of the same key.
    void Add(const WrShareKey& key, const uint8_t* out, uint32_t bytes) {
        WrShare& share = *m_share;
        if (!m_hashed)
            m_hash = IWrShareHash(key);
        m_hashed = false;
        const uint32_t pos = share.head;
        WrShareEntry& entry = share.ring[pos];
        entry.key = key;
        entry.hash = m_hash;
        ImgDxtCopyBlock(entry.out, out, bytes);
        share.head = pos + 1 == share.capacity ? 0 : pos + 1;
        share.next = share.head;
        if (share.filled < share.capacity)
            ++share.filled;
        // A slot whose entry has been given up since is as good as free.
        WrShareSlot* set = Set(m_hash);
        uint32_t way = 0;
        while (way < WR_SHARE_WAYS && set[way].pos && share.ring[set[way].pos - 1].hash == set[way].hash)
            ++way;
        if (way == WR_SHARE_WAYS)
            way = share.turn++ % WR_SHARE_WAYS;
        set[way] = {m_hash, pos + 1};
    }

private:
    static bool Is(const WrShareEntry& entry, const WrShareKey& key) {
        return ImgDxtSameBytes(&entry.key, &key, sizeof(key));
    }
    const uint8_t* Hit(uint32_t pos) {
        WrShare& share = *m_share;
        ++share.hits;
        share.next = pos + 1 == share.capacity ? 0 : pos + 1;
        return share.ring[pos].out;
    }
    WrShareSlot* Set(uint32_t hash) const {
        return m_share->index + size_t(hash & m_share->setMask) * WR_SHARE_WAYS;
    }

    WrShare* m_share = nullptr;
    bool m_locked = false;
    bool m_hashed = false;
    uint32_t m_hash = 0;
};

// What one blit call remembers of its last block, so that a run of equal blocks (a part
// of one colour, blank space) is worked out once; each result is a pure function of
// what is compared.
struct WrMemo {
    CImgDxtBlockEncoder encoder;
    bool alphaValid = false;
    uint32_t alphaPixels[16] = {};
    uint32_t alphaWords[2] = {};
    // The last plain write's pixels and bytes.
    bool plainValid = false;
    uint32_t plainPixels[16] = {};
    uint8_t plainOut[16] = {};
    // The blend of the source pixels inside the rectangle into the destination block.
    bool mixValid = false;
    uint32_t mixCols = 0, mixRows = 0;
    uint32_t mixSource[16] = {};
    uint8_t mixDest[16] = {};
    uint8_t mixOut[16] = {};
};

// Destination block format <- ARGB 8888 (or ARGB 4444 into DXT5): compression,
// blends, and the alpha-only or colour-only replacements.
class CImgBltDxtFromPixels final : public CImgBlitter {
public:
    CImgBltDxtFromPixels(uint32_t destFormat, uint32_t sourceFormat, uint32_t bltFlags)
        : CImgBlitter(destFormat, sourceFormat, bltFlags) {}
    void Blit(uint8_t* destBits, const uint32_t*, const uint8_t*, uint32_t destPitch,
              const uint8_t* sourceBits, const uint32_t*, uint32_t sourcePitch,
              const Coord2u& dims) const override {
        if (sourceFormat == GR_FORMAT_ARGB_4444)
            Rows<GR_FORMAT_ARGB_4444>(destBits, destPitch, sourceBits, sourcePitch, dims);
        else
            Rows<GR_FORMAT_ARGB_8888>(destBits, destPitch, sourceBits, sourcePitch, dims);
    }

private:
    template <uint32_t F>
    void Rows(uint8_t* destBits, uint32_t destPitch, const uint8_t* sourceBits,
              uint32_t sourcePitch, const Coord2u& dims) const {
        constexpr uint32_t sourceBytes = F == GR_FORMAT_ARGB_4444 ? 2 : 4;
        WrPair pair = IWrPair(destFormat);
        WrMemo memo;
        CWrShareHold share;
        for (uint32_t by = 0; by * 4 < dims.y; ++by) {
            uint8_t* block = destBits + size_t(by) * destPitch;
            uint32_t rows = dims.y - by * 4 < 4 ? dims.y - by * 4 : 4;
            for (uint32_t bx = 0; bx * 4 < dims.x; ++bx, block += pair.bytes) {
                uint32_t cols = dims.x - bx * 4 < 4 ? dims.x - bx * 4 : 4;
                const uint8_t* origin = sourceBits + size_t(by) * 4 * sourcePitch +
                                        size_t(bx) * 4 * sourceBytes;
                auto read = [&](uint32_t c, uint32_t r) {
                    const uint8_t* p = origin + size_t(r) * sourcePitch + size_t(c) * sourceBytes;
                    return IConvExpand<F>(p, nullptr);
                };
                Block(memo, share, block, pair, read, cols, rows);
            }
        }
    }

    template <class Read>
    void Block(WrMemo& memo, CWrShareHold& share, uint8_t* block, const WrPair& pair, Read& read,
               uint32_t cols, uint32_t rows) const {
        uint32_t pixels[16];
        if (bltFlags == 0 || (bltFlags == GR_BLT_PRESERVE_DEST_RGB && destFormat != GR_FORMAT_DXT1)) {
            // Positions outside the rectangle repeat the pixel read last.
            uint32_t last = 0;
            for (uint32_t i = 0; i < 16; ++i) {
                if (i % 4 < cols && i / 4 < rows)
                    last = read(i % 4, i / 4);
                pixels[i] = last;
            }
            if (destFormat == GR_FORMAT_DXTN) {
                for (uint32_t& p : pixels)
                    p = (p >> 16 & 0xFF) << 24 | 0x800000 | (p & 0xFFFF);
            }
            // A plain write depends on the pixels alone (the colour-keeping one writes
            // only the alpha half).
            const uint32_t written = bltFlags ? 8 : pair.bytes;
            if (memo.plainValid && ImgDxtSameBytes(memo.plainPixels, pixels, sizeof(pixels))) {
                ImgDxtCopyBlock(block, memo.plainOut, written);
                return;
            }
            memo.plainValid = true;
            std::memcpy(memo.plainPixels, pixels, sizeof(pixels));
            WrShareKey key;
            if (share.On()) {
                std::memset(&key, 0, sizeof(key));
                key.kind = destFormat | bltFlags << 16 | WR_SHARE_PIXELS | WR_SHARE_PLAIN;
                std::memcpy(key.source, pixels, sizeof(pixels));
                if (const uint8_t* out = share.Find(key)) {
                    ImgDxtCopyBlock(block, out, written);
                    ImgDxtCopyBlock(memo.plainOut, out, written);
                    return;
                }
            }
            Plain(memo, block, pair, pixels);
            ImgDxtCopyBlock(memo.plainOut, block, written);
            if (share.On())
                share.Add(key, block, written);
            return;
        }
        uint32_t source[16] = {};
        for (uint32_t i = 0; i < 16; ++i) {
            if (i % 4 < cols && i / 4 < rows)
                source[i] = read(i % 4, i / 4);
        }
        if (memo.mixValid && memo.mixCols == cols && memo.mixRows == rows &&
            ImgDxtSameBytes(memo.mixDest, block, pair.bytes) &&
            ImgDxtSameBytes(memo.mixSource, source, sizeof(source))) {
            ImgDxtCopyBlock(block, memo.mixOut, pair.bytes);
            return;
        }
        memo.mixValid = true;
        memo.mixCols = cols;
        memo.mixRows = rows;
        ImgDxtCopyBlock(memo.mixDest, block, pair.bytes);
        std::memcpy(memo.mixSource, source, sizeof(source));
        WrShareKey key;
        if (share.On()) {
            std::memset(&key, 0, sizeof(key));
            key.kind = destFormat | bltFlags << 16 | cols << 20 | rows << 24 | WR_SHARE_PIXELS;
            std::memcpy(key.dest, block, pair.bytes);
            std::memcpy(key.source, source, sizeof(source));
            if (const uint8_t* out = share.Find(key)) {
                ImgDxtCopyBlock(block, out, pair.bytes);
                ImgDxtCopyBlock(memo.mixOut, block, pair.bytes);
                return;
            }
        }
        Mix(memo, block, pair, source, cols, rows);
        ImgDxtCopyBlock(memo.mixOut, block, pair.bytes);
        if (share.On())
            share.Add(key, block, pair.bytes);
    }
    void Plain(WrMemo& memo, uint8_t* block, const WrPair& pair, uint32_t pixels[16]) const {
        const uint32_t words = pair.bytes / 4;
        // Only the alpha half is written when the colour is kept; with colour stored
        // as it is (mode 0) that half depends on the alpha alone.
        if (bltFlags && pair.mode == 0) {
            if (!memo.alphaValid || !ImgDxtSameBytes(pixels, memo.alphaPixels, 16 * 4)) {
                if (pair.alphaEnc == 2)
                    ImgDxtEncodeAlpha4(memo.alphaWords, pixels);
                else
                    ImgDxtEncodeAlpha8(memo.alphaWords, pixels);
                std::memcpy(memo.alphaPixels, pixels, 16 * 4);
                memo.alphaValid = true;
            }
            std::memcpy(block, memo.alphaWords, 8);
            return;
        }
        IWrEncode(memo.encoder, block, pixels, pair.alphaEnc, pair.mode, words, bltFlags ? 2 : words);
    }
    void Mix(WrMemo& memo, uint8_t* block, const WrPair& pair, const uint32_t source[16],
             uint32_t cols, uint32_t rows) const {
        uint32_t pixels[16];
        uint32_t words = pair.bytes / 4;
        ImgDxtDecodeBlock(pixels, block, pair.alphaEnc, pair.mode);
        if (bltFlags & GR_BLT_BLEND) {
            bool keepAlpha = bltFlags & GR_BLT_PRESERVE_DEST_ALPHA;
            bool keepColor = bltFlags & GR_BLT_PRESERVE_DEST_RGB;
            for (uint32_t i = 0; i < 16; ++i) {
                if (i % 4 >= cols || i / 4 >= rows)
                    continue; // outside: the decoded pixel stays
                uint32_t s = source[i], d = pixels[i];
                uint32_t a = ImgAlphaQuantise(s >> 24);
                uint32_t color = keepColor ? d & 0xFFFFFF : IWrOver(a, s, d);
                pixels[i] = color | (keepAlpha ? d & 0xFF000000 : IWrMaxAlpha(s, d));
            }
        } else {
            // DXT1 keeping the colour (alpha from the source) or the alpha (colour from
            // the source); outside positions repeat the value computed last.
            uint32_t keep = bltFlags == GR_BLT_PRESERVE_DEST_RGB ? 0xFFFFFF : 0xFF000000;
            uint32_t last = 0;
            for (uint32_t i = 0; i < 16; ++i) {
                if (i % 4 < cols && i / 4 < rows)
                    last = (pixels[i] & keep) | (source[i] & ~keep);
                pixels[i] = last;
            }
        }
        IWrEncode(memo.encoder, block, pixels, pair.alphaEnc, pair.mode, words, words);
    }
};

// What a block blend does with a fully opaque source block.
enum : uint32_t {
    WR_OPAQUE_NONE,
    WR_OPAQUE_COPY,         // the whole block
    WR_OPAQUE_COLOR,        // the colour half
    WR_OPAQUE_ALPHA,        // the alpha half
    WR_OPAQUE_AS_DXT1,      // the source's colour half as the DXT1 block
    WR_OPAQUE_AS_DXT1_FOUR, // the same, only over a four colour destination
};
// How one pixel is blended.
enum : uint32_t {
    WR_PIXEL_DXT1_OVER,   // the source unless transparent
    WR_PIXEL_DXT1_COLOR,  // the source's colour unless transparent, the destination's alpha
    WR_PIXEL_OVER,        // straight blend
    WR_PIXEL_PREMUL,      // premultiplied source added, clamped
    WR_PIXEL_ALPHA,       // the destination's colour, the larger alpha
    WR_PIXEL_DXT1_PREMUL, // premultiplied into DXT1: alpha 255 over opaque, else a x 17
    WR_PIXEL_DXT1_ALPHA,  // straight into DXT1, alpha as above
};

struct WrBlendRule {
    uint32_t dest, source, flags, opaque, pixel;
};

constexpr WrBlendRule WR_BLEND_RULES[] = {
    {GR_FORMAT_DXT1, GR_FORMAT_DXT1, 1, WR_OPAQUE_COPY, WR_PIXEL_DXT1_OVER},
    {GR_FORMAT_DXT1, GR_FORMAT_DXT1, 3, WR_OPAQUE_NONE, WR_PIXEL_DXT1_COLOR},
    {GR_FORMAT_DXT2, GR_FORMAT_DXT2, 1, WR_OPAQUE_COPY, WR_PIXEL_PREMUL},
    {GR_FORMAT_DXT2, GR_FORMAT_DXT2, 3, WR_OPAQUE_COLOR, WR_PIXEL_PREMUL},
    {GR_FORMAT_DXT3, GR_FORMAT_DXT3, 1, WR_OPAQUE_COPY, WR_PIXEL_OVER},
    {GR_FORMAT_DXT3, GR_FORMAT_DXT3, 3, WR_OPAQUE_COLOR, WR_PIXEL_OVER},
    {GR_FORMAT_DXT4, GR_FORMAT_DXT4, 1, WR_OPAQUE_COPY, WR_PIXEL_PREMUL},
    {GR_FORMAT_DXT4, GR_FORMAT_DXT4, 3, WR_OPAQUE_COLOR, WR_PIXEL_PREMUL},
    {GR_FORMAT_DXT5, GR_FORMAT_DXT5, 1, WR_OPAQUE_COPY, WR_PIXEL_OVER},
    {GR_FORMAT_DXT5, GR_FORMAT_DXT5, 3, WR_OPAQUE_COLOR, WR_PIXEL_OVER},
    {GR_FORMAT_DXT5, GR_FORMAT_DXT5, 5, WR_OPAQUE_ALPHA, WR_PIXEL_ALPHA},
    {GR_FORMAT_DXT3, GR_FORMAT_DXT2, 1, WR_OPAQUE_COPY, WR_PIXEL_PREMUL},
    {GR_FORMAT_DXT3, GR_FORMAT_DXT2, 3, WR_OPAQUE_COLOR, WR_PIXEL_PREMUL},
    {GR_FORMAT_DXT1, GR_FORMAT_DXT2, 1, WR_OPAQUE_AS_DXT1, WR_PIXEL_DXT1_PREMUL},
    {GR_FORMAT_DXT1, GR_FORMAT_DXT3, 1, WR_OPAQUE_AS_DXT1, WR_PIXEL_DXT1_ALPHA},
    {GR_FORMAT_DXT1, GR_FORMAT_DXT5, 3, WR_OPAQUE_AS_DXT1_FOUR, WR_PIXEL_OVER},
};

// A DXT3/DXT5 colour half read as a DXT1 block shows the same colours unless it is a
// three colour block that uses index 3, which DXT1 reads as transparent.
bool IWrColorHalfFitsDxt1(const uint8_t* half) {
    uint32_t pair = IWrLoad32(half), indices = IWrLoad32(half + 4);
    return (pair & 0xFFFF) > (pair >> 16) || !(indices & (indices >> 1) & 0x55555555);
}

// A block blended into a block of the same or a related format.
class CImgBltDxtBlend final : public CImgBlitter {
public:
    explicit CImgBltDxtBlend(const WrBlendRule& rule)
        : CImgBlitter(rule.dest, rule.source, rule.flags), m_rule(rule) {}
    void Blit(uint8_t* destBits, const uint32_t*, const uint8_t*, uint32_t destPitch,
              const uint8_t* sourceBits, const uint32_t*, uint32_t sourcePitch,
              const Coord2u& dims) const override {
        WrPair dp = IWrPair(destFormat), sp = IWrPair(sourceFormat);
        CImgDxtBlockEncoder encoder;
        CWrShareHold share;
        for (uint32_t by = 0; by * 4 < dims.y; ++by) {
            uint8_t* d = destBits + size_t(by) * destPitch;
            const uint8_t* s = sourceBits + size_t(by) * sourcePitch;
            for (uint32_t bx = 0; bx * 4 < dims.x; ++bx, d += dp.bytes, s += sp.bytes)
                Block(encoder, share, d, s, dp, sp);
        }
    }

private:
    void Block(CImgDxtBlockEncoder& encoder, CWrShareHold& share, uint8_t* d, const uint8_t* s,
               const WrPair& dp, const WrPair& sp) const {
        if (Quick(d, s, dp, sp))
            return;
        WrShareKey key;
        if (share.On()) {
            std::memset(&key, 0, sizeof(key));
            key.kind = destFormat | sourceFormat << 8 | bltFlags << 16;
            std::memcpy(key.dest, d, dp.bytes);
            std::memcpy(key.source, s, sp.bytes);
            if (const uint8_t* out = share.Find(key)) {
                std::memcpy(d, out, dp.bytes);
                return;
            }
        }
        Mix(encoder, d, s, dp, sp);
        if (share.On())
            share.Add(key, d, dp.bytes);
    }
    // A clear source, or an opaque one whose rule copies a half or the whole block:
    // done without blending.
    bool Quick(uint8_t* d, const uint8_t* s, const WrPair& dp, const WrPair& sp) const {
        bool opaque, clear;
        if (sourceFormat == GR_FORMAT_DXT1) {
            uint32_t pair = IWrLoad32(s);
            opaque = (pair & 0xFFFF) > (pair >> 16);
            clear = !opaque && IWrLoad32(s + 4) == 0xFFFFFFFF;
        } else if (sp.alphaEnc == 2) {
            opaque = ImgBltDxtAlpha4Opaque(s);
            clear = ImgBltDxtAlpha4Clear(s);
        } else {
            opaque = ImgBltDxtAlpha8Opaque(s);
            clear = ImgBltDxtAlpha8Clear(s);
        }
        if (clear)
            return true;
        if (opaque) {
            switch (m_rule.opaque) {
            case WR_OPAQUE_COPY:
                std::memcpy(d, s, dp.bytes);
                return true;
            case WR_OPAQUE_COLOR:
                std::memcpy(d + 8, s + 8, 8);
                return true;
            case WR_OPAQUE_ALPHA:
                std::memcpy(d, s, 8);
                return true;
            case WR_OPAQUE_AS_DXT1:
                if (IWrColorHalfFitsDxt1(s + 8)) {
                    std::memcpy(d, s + 8, 8);
                    return true;
                }
                break;
            case WR_OPAQUE_AS_DXT1_FOUR: {
                uint32_t pair = IWrLoad32(d);
                if ((pair >> 16) < (pair & 0xFFFF) && IWrColorHalfFitsDxt1(s + 8)) {
                    std::memcpy(d, s + 8, 8);
                    return true;
                }
                break;
            }
            default:
                break;
            }
        }
        return false;
    }
    void Mix(CImgDxtBlockEncoder& encoder, uint8_t* d, const uint8_t* s, const WrPair& dp,
             const WrPair& sp) const {
        // The source as stored (premultiplied colour not divided), the destination as
        // it shows.
        uint32_t source[16], pixels[16];
        ImgDxtDecodeBlock(source, s, sp.alphaEnc, 0);
        ImgDxtDecodeBlock(pixels, d, dp.alphaEnc, dp.mode);
        bool keepAlpha = bltFlags & GR_BLT_PRESERVE_DEST_ALPHA;
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t sc = source[i], dc = pixels[i];
            uint32_t a = ImgAlphaQuantise(sc >> 24);
            uint32_t alpha = keepAlpha ? dc & 0xFF000000 : IWrMaxAlpha(sc, dc);
            uint32_t dxt1Alpha = dc >> 24 == 255 ? 0xFF000000 : a * 17 << 24;
            switch (m_rule.pixel) {
            case WR_PIXEL_DXT1_OVER:
                pixels[i] = sc >> 24 ? sc : dc;
                break;
            case WR_PIXEL_DXT1_COLOR:
                pixels[i] = sc >> 24 ? (sc & 0xFFFFFF) | (dc & 0xFF000000) : dc;
                break;
            case WR_PIXEL_OVER:
                pixels[i] = IWrOver(a, sc, dc) | alpha;
                break;
            case WR_PIXEL_PREMUL:
                pixels[i] = IWrAddPremul(a, sc, dc) | alpha;
                break;
            case WR_PIXEL_ALPHA:
                pixels[i] = (dc & 0xFFFFFF) | alpha;
                break;
            case WR_PIXEL_DXT1_PREMUL:
                pixels[i] = IWrAddPremul(a, sc, dc) | dxt1Alpha;
                break;
            case WR_PIXEL_DXT1_ALPHA:
                pixels[i] = IWrOver(a, sc, dc) | dxt1Alpha;
                break;
            default:
                ASSERT_NO_VALID_CASE(m_rule.pixel);
            }
        }
        IWrEncode(encoder, d, pixels, dp.alphaEnc, dp.mode, dp.bytes / 4, dp.bytes / 4);
    }

    WrBlendRule m_rule;
};

template <class T, class... A> void IWrAdd(A... args) {
    ImgBltRegister(ImgRegMake<T>(args...));
}

} // namespace

void ImgBltDxtWriteRegister() {
    const uint32_t A = GR_FORMAT_ARGB_8888;
    for (uint32_t format = GR_FORMAT_DXT1; format <= GR_FORMAT_DXTN; ++format)
        IWrAdd<CImgBltDxtFromPixels>(format, A, 0u);
    IWrAdd<CImgBltDxtFromPixels>(GR_FORMAT_DXT5, GR_FORMAT_ARGB_4444, 0u);
    for (uint32_t format = GR_FORMAT_DXT1; format <= GR_FORMAT_DXTL; ++format) {
        IWrAdd<CImgBltDxtFromPixels>(format, A, GR_BLT_BLEND);
        IWrAdd<CImgBltDxtFromPixels>(format, A, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
    }
    IWrAdd<CImgBltDxtFromPixels>(GR_FORMAT_DXT5, GR_FORMAT_ARGB_4444, GR_BLT_BLEND);
    for (uint32_t format : {GR_FORMAT_DXT1, GR_FORMAT_DXT3, GR_FORMAT_DXT5})
        IWrAdd<CImgBltDxtFromPixels>(format, A, GR_BLT_PRESERVE_DEST_RGB);
    IWrAdd<CImgBltDxtFromPixels>(GR_FORMAT_DXT1, A, GR_BLT_PRESERVE_DEST_ALPHA);
    for (uint32_t format : {GR_FORMAT_DXT3, GR_FORMAT_DXT5})
        IWrAdd<CImgBltDxtFromPixels>(format, A, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB);
    for (const WrBlendRule& rule : WR_BLEND_RULES)
        IWrAdd<CImgBltDxtBlend>(rule);
}

void ImgBltDxtMemoStart(size_t bytes) {
    CCritSectLock lock(IWrShareLock());
    if (s_share)
        return;
    // Two index slots per entry.
    constexpr size_t perEntry = sizeof(WrShareEntry) + 2 * sizeof(WrShareSlot);
    uint32_t sets = 1;
    while (sets < 0x10000000 && size_t(sets) * 2 * WR_SHARE_WAYS / 2 * perEntry <= bytes)
        sets *= 2;
    auto* share = static_cast<WrShare*>(MemAlloc(sizeof(WrShare), MEM_FLAG_ZERO));
    share->capacity = sets * WR_SHARE_WAYS / 2;
    share->ring = static_cast<WrShareEntry*>(MemAlloc(size_t(share->capacity) * sizeof(WrShareEntry)));
    share->index = static_cast<WrShareSlot*>(
        MemAlloc(size_t(sets) * WR_SHARE_WAYS * sizeof(WrShareSlot), MEM_FLAG_ZERO));
    share->setMask = sets - 1;
    s_share = share;
}

void ImgBltDxtMemoStop() {
    CCritSectLock lock(IWrShareLock());
    if (!s_share)
        return;
    MemFree(s_share->ring);
    MemFree(s_share->index);
    MemFree(s_share);
    s_share = nullptr;
}

void ImgBltDxtMemoGetCounts(ImgBltDxtMemoCounts* counts) {
    CCritSectLock lock(IWrShareLock());
    *counts = {};
    if (s_share)
        *counts = {s_share->hits, s_share->misses, s_share->capacity};
}
