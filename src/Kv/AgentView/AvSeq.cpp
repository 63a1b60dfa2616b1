/*
 * Supplies replacements for model sequences and looks sequences up in a model. A fixed table names
 * up to two fallback keys per sequence key. SeqGetFallbackKey reads it through a hash table built
 * on first use, while SeqRegisterFallbacks expands its rows into variant pairs and hands them to
 * the model code. SeqFindIndex turns an id into an index, which SeqGetLength and SeqGetEventTime
 * take, including the value for no sequence.
 */
#include "Kv/AgentView/AvUtil.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Random.h"
#include "Engine/Model/MdlFile.h"
#include "Kv/AgentView/AvModel.h"

#include <limits>

namespace {

// Stands for no key and no index, and also marks an empty hash slot, so no table row may have it
// as its key.
constexpr uint32_t SEQ_NONE = 0xFFFFFFFF;
// Variant letters in order: "bhwsutpd".
// The letters' positions in the sequence alphabet (no j and no v).
constexpr uint32_t SEQ_VARIANT_INDEX[SEQ_VARIANT_LETTERS] = {1, 7, 20, 17, 19, 18, 14, 3};

// {key, fallback 1, fallback 2, whether its variants fall back to the common sequence}
struct SeqFallbackRow {
    uint32_t key, fallback[2], variants;
};

// clang-format off
const SeqFallbackRow SEQ_FALLBACK_TABLE[SEQ_FALLBACK_ROWS] = {
    {0x337C96C1, {0x3712868A, 0xFFFFFFFF}, 1},
    {0x34D2901F, {0x337C96C1, 0x3712868A}, 1},
    {0x30213BC4, {0x3001EFF5, 0xFFFFFFFF}, 1},
    {0x3001DCFE, {0x337C96C1, 0x3712868A}, 1},
    {0x33E47BF0, {0xFFFFFFFF, 0xFFFFFFFF}, 0},
    {0x3001EFF5, {0x338019B5, 0xFFFFFFFF}, 1},
    {0x37128598, {0x3712868A, 0x33E46F23}, 0},
    {0x33E46E31, {0x33E46F23, 0xFFFFFFFF}, 0},
    {0x370D234D, {0x33E48D3C, 0xFFFFFFFF}, 0},
    {0x372F7BDC, {0x33E48DF5, 0xFFFFFFFF}, 0},
    {0x30022D0D, {0x3001CE8E, 0xFFFFFFFF}, 0},
    {0x3001CE8E, {0x3001EFF5, 0xFFFFFFFF}, 1},
    {0x3011E7B1, {0x337C96C1, 0xFFFFFFFF}, 1},
    {0x35B1C59C, {0x33E46F23, 0xFFFFFFFF}, 0},
    {0x365BD0E4, {0x365BEA51, 0x365BE353}, 1},
    {0x37136D6F, {0x371386DC, 0x365BEA51}, 1},
    {0x372D0C35, {0x372D25A2, 0x365BEA51}, 1},
    {0x35A3BF31, {0x365BE353, 0x365BEA51}, 1},
    {0x365BEA51, {0x37316AC3, 0x365BE353}, 1},
    {0x371386DC, {0x365BEA51, 0x365BE353}, 1},
    {0x372D25A2, {0x365BEA51, 0x365BE353}, 1},
    {0x304ED229, {0x365BEA51, 0x365BE353}, 1},
    {0x304FEF53, {0x365BEA51, 0x365BE353}, 1},
    {0x37316AC3, {0x365BEA51, 0x365BE353}, 1},
    {0x300025FB, {0x33E46F23, 0xFFFFFFFF}, 0},
    {0x33E48D3C, {0x33E46F23, 0xFFFFFFFF}, 0},
    {0x305EA15B, {0x30321B82, 0x3158BD67}, 1},
    {0x34249693, {0x35731EB7, 0x305009BE}, 1},
    {0x30398267, {0x305009BE, 0x337C96C1}, 1},
    {0x3160244C, {0x30398267, 0x305009BE}, 1},
    {0x305009BE, {0x3176ABA3, 0x337C96C1}, 1},
    {0x3176ABA3, {0x305009BE, 0x337C96C1}, 1},
    {0x3869A0D8, {0x3712868A, 0xFFFFFFFF}, 0},
    {0x37306E37, {0x305009BE, 0x337C96C1}, 1},
    {0x30500FF1, {0x37306E37, 0x337C96C1}, 1},
    {0x35621277, {0x35731EB7, 0x305009BE}, 1},
    {0x30321B82, {0x3158BD67, 0x3712868A}, 1},
    {0x3158BD67, {0x30321B82, 0x3712868A}, 1},
    {0x36557AF2, {0x30321B82, 0x3158BD67}, 1},
    {0x3719E6E0, {0x30321B82, 0x33E46F23}, 1},
    {0x300F0B66, {0x3712868A, 0xFFFFFFFF}, 0},
    {0x3712868A, {0x33E46F23, 0xFFFFFFFF}, 0},
    {0x33D7112B, {0x300F0B66, 0x3712868A}, 0},
    {0x33E46F23, {0x3712868A, 0xFFFFFFFF}, 0},
    {0x370D243F, {0x33D7112B, 0xFFFFFFFF}, 0},
    {0x372F7CCE, {0x370D243F, 0xFFFFFFFF}, 0},
    {0x338019B5, {0xFFFFFFFF, 0xFFFFFFFF}, 0},
    {0x36FF1A97, {0x304FEF10, 0x33E46F23}, 1},
    {0x304FEF10, {0x36FF1A97, 0x33E46F23}, 1},
    {0x33E48DF5, {0x33E48D3C, 0x33E46F23}, 0},
    {0x36738A6D, {0x338019B5, 0xFFFFFFFF}, 0},
    {0x31B7057B, {0x300025FB, 0x33E46F23}, 0},
    {0x33BBD495, {0x300F0B66, 0x305009BE}, 1},
    {0x337428C9, {0x365BE353, 0xFFFFFFFF}, 1},
    {0x3712C1C2, {0x365BE353, 0xFFFFFFFF}, 1},
    {0x372C6088, {0x365BE353, 0xFFFFFFFF}, 1},
    {0x365BE353, {0x365BEA51, 0x337428C9}, 1},
};
// clang-format on

struct SeqFallbackSlots {
    // Open addressing with linear probing. SEQ_FALLBACK_SLOTS must be a power of two, because the
    // mask replaces a modulo, and must hold all rows, or the search for an empty slot would not
    // end.
    SeqFallbackRow slot[SEQ_FALLBACK_SLOTS];
    SeqFallbackSlots() {
        for (SeqFallbackRow& s : slot)
            s = {SEQ_NONE, {SEQ_NONE, SEQ_NONE}, 0};
        for (const SeqFallbackRow& row : SEQ_FALLBACK_TABLE) {
            uint32_t i = THashKeyVal<uint32_t>(row.key).GetHash() & (SEQ_FALLBACK_SLOTS - 1);
            while (slot[i].key != SEQ_NONE)
                i = (i + 1) & (SEQ_FALLBACK_SLOTS - 1);
            slot[i] = row;
        }
    }
    // An empty slot ends the search, which works because rows are never removed. Looking up
    // SEQ_NONE can match an empty slot, whose fallbacks are SEQ_NONE as well.
    const SeqFallbackRow* Find(uint32_t key) const {
        uint32_t i = THashKeyVal<uint32_t>(key).GetHash() & (SEQ_FALLBACK_SLOTS - 1);
        for (uint32_t probes = 0; probes < SEQ_FALLBACK_SLOTS; ++probes) {
            if (slot[i].key == key)
                return &slot[i];
            if (slot[i].key == SEQ_NONE)
                return nullptr;
            i = (i + 1) & (SEQ_FALLBACK_SLOTS - 1);
        }
        return nullptr;
    }
};

const SeqFallbackSlots& SeqSlots() {
    static const SeqFallbackSlots slots;
    return slots;
}

} // namespace

// Attempt 0 is the key itself, later ones are the fallbacks of its row: 0x34D2901F gives
// 0x337C96C1, then 0x3712868A. Keep the original key and raise the attempt. Feeding results back
// in could go round without end, as 0x3712868A and 0x33E46F23 name each other.
uint32_t SeqGetFallbackKey(uint32_t key, uint32_t attempt) {
    ASSERT_MSG(attempt <= SEQ_FALLBACKS, "attempt <= SEQ_FALLBACKS");
    if (!attempt)
        return key;
    const SeqFallbackRow* row = SeqSlots().Find(key);
    return row ? row->fallback[attempt - 1] : SEQ_NONE;
}

// Appends the letter's alphabet position like a base 23 digit, wrapping at 32 bits: 0x3712868A
// with letter position 1 gives 0xD2AA1667.
uint32_t SeqVariantId(uint32_t key, uint32_t letterIndex) {
    return key * 23u + letterIndex - 0x20000000u;
}

// Appends one pair per variant letter for each row that has the flag, without emptying the list
// first.
void SeqBuildFallbacks(TArray<ModelSequenceFallback>* pairs) {
    for (const SeqFallbackRow& row : SEQ_FALLBACK_TABLE) {
        if (!row.variants)
            continue;
        for (uint32_t i = 0; i < SEQ_VARIANT_LETTERS; ++i)
            pairs->Add({SeqVariantId(row.key, SEQ_VARIANT_INDEX[i]), SEQ_COMMON_FALLBACK});
    }
}

void SeqRegisterFallbacks() {
    TArray<ModelSequenceFallback> pairs;
    SeqBuildFallbacks(&pairs);
    AvModel().setSequenceFallbacks(pairs.Count(), pairs.Ptr());
}

// No sequence counts as one second, so a caller gets a usable length without a check of its own.
float SeqGetLength(HModel model, uint32_t index) {
    if (index == SEQ_NONE)
        return 1;
    ModelSequenceInfo info = {};
    AvModel().querySequence(model, index, &info);
    return info.seconds;
}

// The matches are a run of count indices from first. A nonzero n makes a repeatable choice that
// wraps: with first = 10 and count = 3, n = 1 gives 10, n = 3 gives 12 and n = 4 gives 10 again.
// With n = 0 the choice is random.
uint32_t SeqFindIndex(HModel model, uint32_t id, uint32_t n) {
    uint32_t count = 0, first = 0;
    AvModel().findSequences(model, id, &count, &first);
    if (!count)
        return SEQ_NONE;
    // Returns before the random draw, so a single match does not advance the generator.
    if (count == 1)
        return first;
    if (n)
        return first + (n - 1) % count;
    return first + RandomGet() % count;
}

// Gives the time of the first event with this code. Infinity for no sequence or no such event
// means that a test for the time being reached stays false.
float SeqGetEventTime(HModel model, uint32_t index, uint32_t eventId) {
    if (index != SEQ_NONE) {
        uint32_t count = 0;
        const MdlSeqEvent* events = AvModel().getSequenceEvents(model, index, &count);
        for (uint32_t i = 0; events && i < count; ++i)
            if (events[i].code == eventId)
                return events[i].seconds;
    }
    return std::numeric_limits<float>::infinity();
}
