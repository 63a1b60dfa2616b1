// The account and character preference blobs: a version word, then tagged sections
// of bit masks keyed by each preference's data key, a bit stream of numbers and
// packed window records. Blobs come from servers: every read is bounded and a short
// or foreign blob changes nothing beyond what was read before the fault.
#include "Kv/Pref/PrefInt.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/BitIo.h"
#include "Kv/Char/CharCli.h"
#include "Kv/Const/ConstKey.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiAcct.h"

namespace {

// Record flag bits of a packed window.
constexpr uint8_t PR_WINDOW_SHORT_X = 0x20;
constexpr uint8_t PR_WINDOW_SHORT_Y = 0x40;
constexpr uint32_t PR_MASK_WORDS = 8; // keys below 256 (a byte of mask bytes)

void IPrPutByte(TArray<uint8_t>* out, uint32_t value) {
    out->Add(uint8_t(value));
}

// Low byte first, the order in which PrReader::U16 reads it back.
void IPrPutU16(TArray<uint8_t>* out, uint32_t value) {
    out->Add(uint8_t(value));
    out->Add(uint8_t(value >> 8));
}

// Writes the tag and a zero length as a placeholder, and returns the payload's start, which
// IPrEndSection needs to fill the length in.
uint32_t IPrBeginSection(TArray<uint8_t>* out, char tag) {
    IPrPutByte(out, uint8_t(tag));
    IPrPutU16(out, 0);
    return out->Count();
}

// The two length bytes sit directly before the payload, and the length counts the payload alone. A
// payload of 300 bytes stores 0x2C, then 0x01. Between begin and end, code may only append to the
// blob.
void IPrEndSection(TArray<uint8_t>* out, uint32_t start) {
    uint32_t length = out->Count() - start;
    ASSERT_MSG(length <= 0xFFFF, "length <= 0xFFFF");
    (*out)[start - 2] = uint8_t(length);
    (*out)[start - 1] = uint8_t(length >> 8);
}

// A mask of 32-bit words as little-endian bytes; `words` words are written.
struct PrMask {
    // Starts zeroed, so Put may write more words than are in use and the extra ones come out as
    // empty masks.
    uint32_t words[PR_MASK_WORDS] = {};
    uint32_t count = 0; // words in use

    // Key 40 sets bit 8 of word 1 and raises the count to 2. Written low byte first, that bit is
    // bit 0 of mask byte 5, where IPrMaskBit looks for it (40 >> 3 = 5, 40 & 7 = 0).
    void Set(uint32_t key) {
        ASSERT_MSG(key < PR_MASK_WORDS * 32, "key < PR_MASK_WORDS * 32");
        words[key / 32] |= 1u << (key % 32);
        if (key / 32 + 1 > count)
            count = key / 32 + 1;
    }
    void Put(TArray<uint8_t>* out, uint32_t wordCount) const {
        for (uint32_t w = 0; w < wordCount; ++w) {
            IPrPutU16(out, words[w] & 0xFFFF);
            IPrPutU16(out, words[w] >> 16);
        }
    }
};

// Picks the 2-bit code for a field of 4 << code bits: 4, 8, 16 or 32. The limits are one bit below
// the field size, so 5 (3 bits) gets a 4-bit field, while 8 (4 bits) already gets an 8-bit one.
uint32_t IPrWidthCode(uint32_t number) {
    uint32_t bits = 0;
    // The test against 32 comes first because shifting a 32-bit number by 32 is undefined.
    while (bits < 32 && (number >> bits))
        ++bits;
    return bits <= 3 ? 0 : bits <= 7 ? 1 : bits <= 15 ? 2 : 3;
}

// A rounded offset as the 16 bits the record keeps.
int32_t IPrOffset(float value) {
    // Only the low 16 bits survive, read as signed: 40000 comes back as -25536.
    return int16_t(uint16_t(MathFloatToInt(value)));
}

// Two bytes in the short form, four in the long one. The form is not marked here; the reader
// learns it from the record's flag byte.
void IPrPutPair(TArray<uint8_t>* out, int32_t start, int32_t extent, bool isShort) {
    if (isShort) {
        IPrPutByte(out, uint8_t(int8_t(start)));
        IPrPutByte(out, uint8_t(extent));
    } else {
        IPrPutU16(out, uint16_t(start));
        IPrPutU16(out, uint16_t(extent));
    }
}

// Start and extent of one axis (low edge left or bottom).
void IPrMakePair(uint32_t flags, uint32_t lowAnchor, uint32_t highAnchor, float lowEdge,
                 float highEdge, int32_t* start, int32_t* extent) {
    int32_t lo = IPrOffset(lowEdge), hi = IPrOffset(highEdge);
    // The start is the anchored edge and the extent the distance to the other one: low-anchored
    // edges 10 and 210 give (10, 200). Without either anchor the extent is the sum of the edges,
    // so 10 and 30 give (10, 40). If both anchors are set, the low one wins, and IPrSplitPair must
    // test them in the same order.
    if (flags & lowAnchor) {
        *start = lo;
        *extent = hi - lo;
    } else if (flags & highAnchor) {
        *start = hi;
        *extent = lo - hi;
    } else {
        *start = lo;
        *extent = lo + hi;
    }
    *extent = int16_t(uint16_t(*extent));
    // The extent is read back as unsigned, so a negative one cannot be stored. An anchored window
    // with crossed edges therefore comes back with both edges at its start.
    if (*extent < 0)
        *extent = 0;
}

// The start must fit a signed byte and the extent an unsigned one. No lower limit is tested for
// the extent because IPrMakePair has already raised it to at least 0.
bool IPrPairIsShort(int32_t start, int32_t extent) {
    return extent <= 254 && start >= -126 && start <= 126;
}

void IPrPutWindow(TArray<uint8_t>* out, const PrefWindow& window) {
    int32_t xStart, xExtent, yStart, yExtent;
    IPrMakePair(window.flags, PREF_WINDOW_LEFT, PREF_WINDOW_RIGHT, window.left, window.right,
                &xStart, &xExtent);
    IPrMakePair(window.flags, PREF_WINDOW_BOTTOM, PREF_WINDOW_TOP, window.bottom, window.top,
                &yStart, &yExtent);
    // Each axis chooses its form on its own, so a record takes 5, 7 or 9 bytes with its flag byte.
    bool xShort = IPrPairIsShort(xStart, xExtent);
    bool yShort = IPrPairIsShort(yStart, yExtent);
    // Window flag bits 2 to 5 move down to bits 1 to 4, which leaves room for the two size bits;
    // bit 1 is not stored. Flags 0x25 pack to 0x13, and IPrReadWindows turns that back into 0x25.
    uint8_t flags = uint8_t((window.flags & PREF_WINDOW_VISIBLE) | ((window.flags >> 1) & 0x1E));
    flags |= (xShort ? PR_WINDOW_SHORT_X : 0) | (yShort ? PR_WINDOW_SHORT_Y : 0);
    IPrPutByte(out, flags);
    IPrPutPair(out, xStart, xExtent, xShort);
    IPrPutPair(out, yStart, yExtent, yShort);
}

// Bounded reads over the blob.
struct PrReader {
    const uint8_t* data;
    uint32_t bytes;
    uint32_t pos;

    // The sum is made in 64 bits so that a large count cannot wrap round and pass the test.
    bool Has(uint32_t count) const { return uint64_t(pos) + count <= bytes; }
    bool Byte(uint32_t* value) {
        if (!Has(1))
            return false;
        *value = data[pos++];
        return true;
    }
    bool U16(uint32_t* value) {
        if (!Has(2))
            return false;
        *value = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8;
        pos += 2;
        return true;
    }
    // Returns a pointer into the blob itself, valid only as long as the blob's memory.
    bool Take(uint32_t count, const uint8_t** at) {
        if (!Has(count))
            return false;
        *at = data + pos;
        pos += count;
        return true;
    }
};

bool IPrMaskBit(const uint8_t* mask, uint32_t bit) {
    return (mask[bit >> 3] >> (bit & 7)) & 1;
}

bool IPrReadFlags(PrReader* in, uint32_t location) {
    uint32_t n;
    const uint8_t *present, *set;
    if (!in->Byte(&n))
        return false;
    if (!n)
        return true;
    // Both masks are taken before a flag is set, so a section cut short here changes no flag.
    if (!in->Take(n, &present) || !in->Take(n, &set))
        return false;
    for (uint32_t bit = 0; bit < 8 * n; ++bit) {
        if (!IPrMaskBit(present, bit))
            continue;
        // A key that no preference at this location uses is skipped, and the rest of the mask
        // still applies.
        uint32_t pref = PrConstFindFlag(location, bit);
        if (pref != ~0u)
            IPrefSetFlag(pref, IPrMaskBit(set, bit), false);
    }
    return true;
}

// The wide form uses 16-bit fields for the count, slot and binding, the narrow one single bytes.
// Reading starts from a copy of the current bindings, so slots the section does not name keep
// theirs.
bool IPrReadKeys(PrReader* in, uint32_t location, bool wide) {
    uint32_t keys[PREF_KEYS];
    MemCopy(keys, PrefGetKeys(), sizeof(keys));
    uint32_t count;
    bool whole = wide ? in->U16(&count) : in->Byte(&count);
    for (uint32_t i = 0; whole && i < count; ++i) {
        uint32_t slot, binding;
        whole = wide ? in->U16(&slot) && in->U16(&binding) : in->Byte(&slot) && in->Byte(&binding);
        if (whole && slot >= PREF_KEYS)
            whole = false;
        else if (whole)
            keys[slot] = binding;
    }
    // Done even after a failed read, so entries before the fault take effect. For another location
    // the section is read, to move past it, but not applied.
    if (location == PREF_LOCATION_ACCT)
        IPrefSetKeys(PREF_KEYS, keys, false);
    return whole;
}

bool IPrReadStrings(PrReader* in, uint32_t location) {
    // The strings carry no key. They are matched by position alone, so this walk must use the same
    // order and location filter as the writer in PrDataBuild.
    for (uint32_t pref = 0; pref < PREF_STRINGS; ++pref) {
        if (g_prefStringInfo[pref].location != location)
            continue;
        uint32_t units;
        const uint8_t* at;
        if (!in->Byte(&units))
            return false;
        // A zero count leaves the preference as it is. PrDataBuild does not write one: its count
        // includes the terminator, so an empty string is stored as 1.
        if (!units)
            continue;
        if (!in->Take(units * 2, &at))
            return false;
        // The sender's terminator is not trusted: the copy is always terminated.
        char16_t text[PREF_STRING_CHARS];
        for (uint32_t i = 0; i < units; ++i)
            text[i] = char16_t(at[2 * i] | at[2 * i + 1] << 8);
        text[units < PREF_STRING_CHARS ? units : PREF_STRING_CHARS - 1] = 0;
        IPrefSetString(pref, text, false);
    }
    return true;
}

bool IPrReadValues(PrReader* in, uint32_t location) {
    uint32_t n;
    const uint8_t* mask;
    if (!in->Byte(&n))
        return false;
    if (!n)
        return true;
    if (!in->Take(n, &mask))
        return false;
    // The stream carries no size of its own, so the bit reader gets the rest of the blob, and the
    // bytes it used are added to the position afterwards.
    CBitReader bits(in->data + in->pos, in->bytes - in->pos);
    for (uint32_t bit = 0; bit < 8 * n; ++bit) {
        if (!IPrMaskBit(mask, bit))
            continue;
        // The number is read before its key is looked up: an unknown key must still use up its
        // bits, or later values would be read from the wrong place.
        uint32_t code = bits.Read(2);
        uint32_t number = bits.Read(4u << code);
        if (bits.HasError())
            return false;
        uint32_t pref = PrConstFindValue(location, bit);
        if (pref != ~0u)
            IPrefSetValueStored(pref, number, false);
    }
    in->pos += bits.GetBytesRead();
    return true;
}

// A short start is a signed byte and a long one a signed 16-bit number; the extent is unsigned in
// both forms.
bool IPrReadPair(PrReader* in, bool isShort, int32_t* start, int32_t* extent) {
    uint32_t a, b;
    if (isShort) {
        if (!in->Byte(&a) || !in->Byte(&b))
            return false;
        *start = int8_t(uint8_t(a));
    } else {
        if (!in->U16(&a) || !in->U16(&b))
            return false;
        *start = int16_t(uint16_t(a));
    }
    *extent = int32_t(b);
    return true;
}

// Edges of one axis from its pair, as the writer built it.
void IPrSplitPair(uint32_t flags, uint32_t lowAnchor, uint32_t highAnchor, int32_t start,
                  int32_t extent, float* lowEdge, float* highEdge) {
    // Undoes IPrMakePair. Without an anchor the extent is the sum of the edges, so (10, 40) gives
    // a low edge of 10 and a high edge of 40 - 10 = 30.
    if (flags & lowAnchor) {
        *lowEdge = float(start);
        *highEdge = float(start + extent);
    } else if (flags & highAnchor) {
        *highEdge = float(start);
        *lowEdge = float(start + extent);
    } else {
        *lowEdge = float(start);
        *highEdge = float(extent - start);
    }
}

bool IPrReadWindows(PrReader* in, uint32_t location) {
    uint32_t n;
    const uint8_t* mask;
    if (!in->Byte(&n))
        return false;
    if (!n)
        return true;
    if (!in->Take(n, &mask))
        return false;
    for (uint32_t bit = 0; bit < 8 * n; ++bit) {
        if (!IPrMaskBit(mask, bit))
            continue;
        uint32_t packed;
        int32_t xStart, xExtent, yStart, yExtent;
        // The whole record is read before the key is looked up, because its size depends on the
        // flag byte and an unknown window must still be stepped over.
        if (!in->Byte(&packed) ||
            !IPrReadPair(in, (packed & PR_WINDOW_SHORT_X) != 0, &xStart, &xExtent) ||
            !IPrReadPair(in, (packed & PR_WINDOW_SHORT_Y) != 0, &yStart, &yExtent))
            return false;
        PrefWindow window = {};
        window.flags = (packed & 1) | ((packed & 0x1E) << 1);
        IPrSplitPair(window.flags, PREF_WINDOW_LEFT, PREF_WINDOW_RIGHT, xStart, xExtent,
                     &window.left, &window.right);
        IPrSplitPair(window.flags, PREF_WINDOW_BOTTOM, PREF_WINDOW_TOP, yStart, yExtent,
                     &window.bottom, &window.top);
        uint32_t pref = PrConstFindWindow(location, bit);
        if (pref != ~0u)
            IPrefSetWindow(pref, &window, false);
    }
    return true;
}

uint32_t IPrCurrentVersion(uint32_t location) {
    return location == PREF_LOCATION_ACCT ? PR_DATA_VERSION_ACCT : PR_DATA_VERSION_CHAR;
}

} // namespace

// Replaces the contents of the output with the version word and the sections for one location. The
// layout must match what PrDataDecode's readers consume, since they find the end of a known
// section from its contents and not from its length.
void PrDataBuild(uint32_t location, TArray<uint8_t>* out) {
    ASSERT_MSG(location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR,
               "location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR");
    out->SetCount(0);
    IPrPutU16(out, IPrCurrentVersion(location));

    // Flags: present and set masks of the same size.
    uint32_t start = IPrBeginSection(out, 'f');
    PrMask present, set;
    for (uint32_t pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo& info = g_prefFlagInfo[pref];
        if (info.location != location)
            continue;
        present.Set(info.key);
        if (PrefGetFlag(pref))
            set.Set(info.key);
    }
    // Both masks are written at the size of the present mask, because the reader takes one size
    // for both. With keys 3 and 70 present and only 3 set, each mask takes 3 words, or 12 bytes.
    IPrPutByte(out, present.count * 4);
    present.Put(out, present.count);
    set.Put(out, present.count);
    IPrEndSection(out, start);

    if (location == PREF_LOCATION_ACCT) {
        start = IPrBeginSection(out, 'K');
        const uint32_t* keys = PrefGetKeys();
        const uint32_t* defaults = ConstKeyGetDefaultBindings();
        uint32_t count = 0;
        // The count precedes the entries, hence two passes with the same test. Only bindings that
        // differ from the defaults are stored.
        for (uint32_t slot = 0; slot < PREF_KEYS; ++slot)
            count += keys[slot] != defaults[slot];
        IPrPutU16(out, count);
        for (uint32_t slot = 0; slot < PREF_KEYS; ++slot) {
            if (keys[slot] == defaults[slot])
                continue;
            ASSERT_MSG(keys[slot] <= 0xFFFF, "*keyPtr <= (word)-1");
            IPrPutU16(out, slot);
            IPrPutU16(out, keys[slot]);
        }
        IPrEndSection(out, start);
    }

    // A length byte holds at most 255 units with the terminator, so 254 characters.
    start = IPrBeginSection(out, 's');
    for (uint32_t pref = 0; pref < PREF_STRINGS; ++pref) {
        if (g_prefStringInfo[pref].location != location)
            continue;
        const char16_t* text = PrefGetString(pref);
        uint32_t length = StrLen(text);
        if (length > 254)
            length = 254;
        IPrPutByte(out, length + 1);
        for (uint32_t i = 0; i < length; ++i)
            IPrPutU16(out, text[i]);
        IPrPutU16(out, 0);
    }
    IPrEndSection(out, start);

    start = IPrBeginSection(out, 'v');
    PrMask valueMask;
    for (uint32_t pref = 0; pref < PREF_VALUES; ++pref) {
        if (g_prefValueInfo[pref].location == location)
            valueMask.Set(g_prefValueInfo[pref].key);
    }
    IPrPutByte(out, valueMask.count * 4);
    valueMask.Put(out, valueMask.count);
    TArray<uint8_t> stream;
    CBitWriter writer(&stream);
    // Numbers go out in key order, not preference order, because the reader meets them while
    // walking the mask upwards.
    for (uint32_t key = 0; key < valueMask.count * 32; ++key) {
        if (!(valueMask.words[key / 32] >> (key % 32) & 1))
            continue;
        uint32_t number = IPrefGetValueStored(PrConstFindValue(location, key));
        uint32_t code = IPrWidthCode(number);
        writer.Write(2, code);
        writer.Write(4u << code, number);
    }
    // The writer is flushed before the stream is copied so that the last, partly filled bits are
    // included.
    writer.Flush();
    out->Add(stream.Ptr(), stream.Count());
    IPrEndSection(out, start);

    // Windows: those both visible and positioned stay out.
    start = IPrBeginSection(out, 'w');
    PrMask windowMask;
    for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref) {
        PrefWindow window;
        PrefGetWindow(pref, &window);
        // A window left out has no bit in the mask, so IPrReadWindows does not touch it.
        uint32_t both = PREF_WINDOW_VISIBLE | PREF_WINDOW_POSITION;
        if (g_prefWindowInfo[pref].location == location && (window.flags & both) != both)
            windowMask.Set(g_prefWindowInfo[pref].key);
    }
    IPrPutByte(out, windowMask.count * 4);
    windowMask.Put(out, windowMask.count);
    for (uint32_t key = 0; key < windowMask.count * 32; ++key) {
        if (!(windowMask.words[key / 32] >> (key % 32) & 1))
            continue;
        PrefWindow window;
        PrefGetWindow(PrConstFindWindow(location, key), &window);
        IPrPutWindow(out, window);
    }
    IPrEndSection(out, start);
}

// Each location has its own size limit and its own way to the server: account data goes through
// KcApiSaveAuthData, character data through CharCliSendPrefs.
void PrDataEncode(uint32_t location) {
    TArray<uint8_t> blob;
    PrDataBuild(location, &blob);
    if (location == PREF_LOCATION_ACCT) {
        ASSERT_MSG(blob.Count() <= PR_DATA_MAX_ACCT, "bytes <= sizeof(trans->m_authData)");
        KcApiSaveAuthData(blob.Count(), blob.Ptr());
    } else {
        ASSERT_MSG(blob.Count() <= PR_DATA_MAX_CHAR, "bytes <= sizeof(message.data)");
        CharCliSendPrefs(blob.Count(), blob.Ptr());
    }
}

void PrDataDecode(uint32_t location, uint32_t bytes, const void* data) {
    ASSERT_MSG(location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR,
               "location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR");
    if (!data || bytes < 2)
        return;
    auto bytePtr = static_cast<const uint8_t*>(data);
    uint32_t storedVersion = uint32_t(bytePtr[0]) | uint32_t(bytePtr[1]) << 8;
    uint32_t version = IPrCurrentVersion(location);
    // A blob from a newer version is ignored as a whole, since its layout is not known here.
    if (storedVersion > version)
        return;
    // Declared outside the branch because the reader below may point into its memory until
    // decoding ends.
    TArray<uint8_t> upgraded;
    if (storedVersion < version) {
        if (PrDataUpgrade(location, bytes, data, &upgraded) != version)
            return;
        ASSERT_MSG(upgraded.Count() >= 2, "filteredVersionPtr");
        ASSERT_MSG(uint32_t(upgraded[0] | upgraded[1] << 8) == version,
                   "*filteredVersionPtr == version");
        bytePtr = upgraded.Ptr();
        bytes = upgraded.Count();
    }

    // Starts behind the 2-byte version word.
    PrReader in = {bytePtr, bytes, 2};
    while (in.pos < in.bytes) {
        uint32_t tag, length;
        // The length serves only to step over sections with an unknown tag. Each known section's
        // reader must itself stop exactly at the next tag.
        if (!in.Byte(&tag) || !in.U16(&length))
            return;
        bool ok;
        switch (tag) {
        case 'f':
            ok = IPrReadFlags(&in, location);
            break;
        case 'K':
            ok = IPrReadKeys(&in, location, true);
            break;
        case 'k':
            ok = IPrReadKeys(&in, location, false);
            break;
        case 's':
            ok = IPrReadStrings(&in, location);
            break;
        case 'v':
            ok = IPrReadValues(&in, location);
            break;
        case 'w':
            ok = IPrReadWindows(&in, location);
            break;
        default: {
            const uint8_t* skipped;
            ok = in.Take(length, &skipped);
            break;
        }
        }
        if (!ok)
            return;
    }

    // Windows whose meaning changed with a version start again from their defaults.
    if (location != PREF_LOCATION_ACCT)
        return;
    // Uses the version the blob arrived with, because an upgraded blob already carries the current
    // one. It runs after the sections so that a window just read cannot overwrite the reset, and
    // it is not reached if a section failed.
    switch (storedVersion) {
    case 4:
        IPrefResetWindow(18);
        IPrefResetWindow(56);
        break;
    case 5:
        IPrefResetWindow(7);
        break;
    case 6:
        IPrefResetWindow(73);
        break;
    case 7:
        IPrefResetWindow(55);
        break;
    default:
        break;
    }
}
