// Older preference blobs brought up to the current version one step at a time.
// Sections of account versions 1 to 3 and character versions 2 to 4 have no length
// field, so each step walks them by their own layout; every read is bounded.
#include "Kv/Pref/PrefInt.h"

#include "Base/Rtl/Err.h"
#include "Base/Services/DataUpgrade.h"

namespace {

// A cursor over the input blob. pos stays at or below bytes, and a read that would pass the end
// returns false and leaves pos and the output as they were.
struct PrUpReader {
    const uint8_t* data;
    uint32_t bytes;
    uint32_t pos;

    // Summed in 64 bits, so a large count cannot wrap around and pass the check.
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
    bool Copy(uint32_t count, TArray<uint8_t>* out) {
        if (!Has(count))
            return false;
        out->Add(data + pos, count);
        pos += count;
        return true;
    }
};

void IPrUpPutU16(TArray<uint8_t>* out, uint32_t value) {
    out->Add(uint8_t(value));
    out->Add(uint8_t(value >> 8));
}

// Starts the output of a step: the version word of the next version; false when the
// input is too short to hold its own.
bool IPrUpBegin(uint32_t bytes, const uint8_t* data, TArray<uint8_t>* out, PrUpReader* in) {
    if (bytes < 2)
        return false;
    uint32_t version = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    // The new version goes out before the body is checked, so a step that fails later leaves a
    // partial blob in out.
    IPrUpPutU16(out, version + 1);
    *in = {data, bytes, 2};
    return true;
}

// "k" {count, count byte pairs}, copied without its tag.
bool IPrUpCopyOldKeys(PrUpReader* in, TArray<uint8_t>* out) {
    uint32_t count;
    if (!in->Byte(&count))
        return false;
    out->Add(uint8_t(count));
    return in->Copy(2 * count, out);
}

// Splits the single 'f' word into two words and copies 'k' sections as they are. A body without
// sections gives just the version word and succeeds.
bool IPrUpAcct1(uint32_t bytes, const uint8_t* data, void*, TArray<uint8_t>* out) {
    PrUpReader in;
    if (!IPrUpBegin(bytes, data, out, &in))
        return false;
    while (in.pos < in.bytes) {
        uint32_t tag = 0, word;
        in.Byte(&tag);
        out->Add(uint8_t(tag));
        if (tag == 'f') {
            if (!in.U16(&word))
                return false;
            IPrUpPutU16(out, 0x78);
            // Bit 0x40 changes its sense, 0x38 is carried over and the rest is dropped: 0x0010
            // becomes 0x0050 and 0x0048 becomes 0x0008. The 0x78 before it covers just these four
            // bits.
            IPrUpPutU16(out, (~word & 0x40) | (word & 0x38));
        } else if (tag != 'k' || !IPrUpCopyOldKeys(&in, out)) {
            // An unknown tag ends the step, since without a length there is no way to find the
            // section after it.
            return false;
        }
    }
    return true;
}

// Puts a count byte of 2 before the two 'f' words, which gives 'f' the same {count, pairs} shape
// as 'k'. IPrUpAcct3 relies on that to read both with one case.
bool IPrUpAcct2(uint32_t bytes, const uint8_t* data, void*, TArray<uint8_t>* out) {
    PrUpReader in;
    if (!IPrUpBegin(bytes, data, out, &in))
        return false;
    while (in.pos < in.bytes) {
        uint32_t tag = 0;
        in.Byte(&tag);
        out->Add(uint8_t(tag));
        if (tag == 'f') {
            out->Add(uint8_t(2));
            if (!in.Copy(4, out))
                return false;
        } else if (tag != 'k' || !IPrUpCopyOldKeys(&in, out)) {
            return false;
        }
    }
    return true;
}

// Window ids whose records are hidden by the step to version 4.
constexpr uint32_t PR_UP_HIDE_FIRST = 44;
constexpr uint32_t PR_UP_HIDE_LAST = 72;

// Section layout: n, n mask bytes, then one record for each set mask bit, low bits first (bit 10
// is bit 2 of byte 1). A record is a flag byte and two fields.
bool IPrUpAcctWindows(PrUpReader* in, TArray<uint8_t>* out) {
    uint32_t n;
    if (!in->Byte(&n))
        return false;
    out->Add(uint8_t(n));
    uint32_t maskAt = in->pos;
    if (!in->Copy(n, out))
        return false;
    for (uint32_t bit = 0; bit < 8 * n; ++bit) {
        if (!((in->data[maskAt + (bit >> 3)] >> (bit & 7)) & 1))
            continue;
        uint32_t flags;
        if (!in->Byte(&flags))
            return false;
        // The range test needs a window id, not a mask bit. A bit that has no window keeps its
        // flags.
        uint32_t id = PrConstFindWindow(PREF_LOCATION_ACCT, bit);
        if (id != ~0u && id >= PR_UP_HIDE_FIRST && id <= PR_UP_HIDE_LAST)
            flags &= ~1u;
        out->Add(uint8_t(flags));
        // Bits 0x20 and 0x40 each shrink one field from 4 bytes to 2: flags 0x20 give 6 bytes,
        // 0x60 give 4 and 0 gives 8. Clearing bit 0 above does not touch them.
        uint32_t pairBytes = ((flags & 0x20) ? 2 : 4) + ((flags & 0x40) ? 2 : 4);
        if (!in->Copy(pairBytes, out))
            return false;
    }
    return true;
}

// Gives each section a 16-bit length between tag and content. The length is known only once the
// content is copied, so a zero is written first and patched afterwards.
bool IPrUpAcct3(uint32_t bytes, const uint8_t* data, void*, TArray<uint8_t>* out) {
    PrUpReader in;
    if (!IPrUpBegin(bytes, data, out, &in))
        return false;
    while (in.pos < in.bytes) {
        uint32_t tag = 0, count;
        in.Byte(&tag);
        out->Add(uint8_t(tag));
        uint32_t lengthAt = out->Count();
        IPrUpPutU16(out, 0);
        bool ok;
        switch (tag) {
        case 'f':
        case 'k':
            ok = in.Byte(&count);
            if (ok) {
                out->Add(uint8_t(count));
                ok = in.Copy(2 * count, out);
            }
            break;
        case 's':
            ok = in.Byte(&count);
            if (ok) {
                out->Add(uint8_t(count));
                ok = in.Copy(2 * count, out);
            }
            break;
        case 'w':
            ok = IPrUpAcctWindows(&in, out);
            break;
        default:
            ok = false;
            break;
        }
        if (!ok)
            return false;
        // The length bytes do not count themselves: an 'f' section with count 2 holds 1 + 4 bytes
        // and gets 05 00. The largest 'w' section, 1 + 255 + 2040 * 9 = 18616 bytes, still fits 16
        // bits.
        uint32_t length = out->Count() - lengthAt - 2;
        (*out)[lengthAt] = uint8_t(length);
        (*out)[lengthAt + 1] = uint8_t(length >> 8);
    }
    return true;
}

bool IPrUpVersionOnly(uint32_t bytes, const uint8_t* data, void*, TArray<uint8_t>* out) {
    PrUpReader in;
    if (!IPrUpBegin(bytes, data, out, &in))
        return false;
    // IPrUpBegin has refused fewer than 2 bytes, so bytes - 2 cannot wrap and is exactly what is
    // left.
    return in.Copy(bytes - 2, out);
}

// The old body has no tags: one byte of bits, then byte pairs up to the end. It becomes an 'f'
// section and, if there are pairs, a 'k' section.
bool IPrUpChar2(uint32_t bytes, const uint8_t* data, void*, TArray<uint8_t>* out) {
    PrUpReader in;
    uint32_t bits;
    if (!IPrUpBegin(bytes, data, out, &in) || !in.Byte(&bits))
        return false;
    uint32_t pairs = (in.bytes - in.pos) / 2;
    // A leftover odd byte is refused, and so are more than 255 pairs, which the count byte could
    // not hold.
    if ((in.bytes - in.pos) % 2 || pairs > 0xFF)
        return false;
    out->Add(uint8_t('f'));
    // Bits 0 to 2 move to bits 3 to 5: 5 becomes 8 + 32 = 40.
    IPrUpPutU16(out, ((bits & 1) ? 8 : 0) | ((bits & 2) ? 16 : 0) | ((bits & 4) ? 32 : 0));
    if (pairs) {
        out->Add(uint8_t('k'));
        out->Add(uint8_t(pairs));
        in.Copy(2 * pairs, out);
    }
    return true;
}

// Writes the 'f' word twice, as the pair IPrUpChar4 reads as present and set, so only flags that
// were on count as present.
bool IPrUpChar3(uint32_t bytes, const uint8_t* data, void*, TArray<uint8_t>* out) {
    PrUpReader in;
    if (!IPrUpBegin(bytes, data, out, &in))
        return false;
    while (in.pos < in.bytes) {
        uint32_t tag = 0, word;
        in.Byte(&tag);
        out->Add(uint8_t(tag));
        if (tag == 'f') {
            if (!in.U16(&word))
                return false;
            IPrUpPutU16(out, word);
            IPrUpPutU16(out, word);
        } else if (tag != 'k' || !IPrUpCopyOldKeys(&in, out)) {
            return false;
        }
    }
    return true;
}

// Moves to sections with a length and keeps 'f' alone; 'k' and 'w' are walked but not written.
bool IPrUpChar4(uint32_t bytes, const uint8_t* data, void*, TArray<uint8_t>* out) {
    PrUpReader in;
    if (!IPrUpBegin(bytes, data, out, &in))
        return false;
    TArray<uint8_t> dropped;
    while (in.pos < in.bytes) {
        uint32_t tag = 0, present, set, n;
        in.Byte(&tag);
        if (tag == 'f') {
            if (!in.U16(&present) || !in.U16(&set))
                return false;
            out->Add(uint8_t('f'));
            IPrUpPutU16(out, 5);
            out->Add(uint8_t(2));
            IPrUpPutU16(out, present);
            IPrUpPutU16(out, set);
        } else if (tag == 'k') {
            dropped.SetCount(0);
            if (!IPrUpCopyOldKeys(&in, &dropped))
                return false;
        } else if (tag == 'w') {
            // Walked only to find the next section.
            dropped.SetCount(0);
            if (!in.Byte(&n))
                return false;
            uint32_t maskAt = in.pos;
            if (!in.Copy(n, &dropped))
                return false;
            for (uint32_t bit = 0; bit < 8 * n; ++bit) {
                if (!((in.data[maskAt + (bit >> 3)] >> (bit & 7)) & 1))
                    continue;
                uint32_t flags;
                if (!in.Byte(&flags))
                    return false;
                if (!in.Copy(((flags & 0x20) ? 2 : 4) + ((flags & 0x40) ? 2 : 4), &dropped))
                    return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

// Steps by the version they start from; versions without a step are not upgraded.
const DataUpgradeStep s_prUpAcct[] = {nullptr,    IPrUpAcct1,       IPrUpAcct2,
                                      IPrUpAcct3, IPrUpVersionOnly, IPrUpVersionOnly,
                                      IPrUpVersionOnly, IPrUpVersionOnly};
// The index is the starting version, so the null entries hold places and must stay.
const DataUpgradeStep s_prUpChar[] = {nullptr, nullptr, IPrUpChar2, IPrUpChar3, IPrUpChar4};

} // namespace

// Reads the version from the first two bytes, so data must hold at least those. Any location other
// than the account takes the character steps.
uint32_t PrDataUpgrade(uint32_t location, uint32_t bytes, const void* data,
                       TArray<uint8_t>* out) {
    ASSERT_MSG(bytes >= 2, "bytes >= 2");
    auto bytePtr = static_cast<const uint8_t*>(data);
    uint32_t version = uint32_t(bytePtr[0]) | uint32_t(bytePtr[1]) << 8;
    if (location == PREF_LOCATION_ACCT)
        return DataUpgrade(bytes, data, version, PR_DATA_VERSION_ACCT, s_prUpAcct,
                           sizeof(s_prUpAcct) / sizeof(s_prUpAcct[0]), nullptr, out);
    return DataUpgrade(bytes, data, version, PR_DATA_VERSION_CHAR, s_prUpChar,
                       sizeof(s_prUpChar) / sizeof(s_prUpChar[0]), nullptr, out);
}
