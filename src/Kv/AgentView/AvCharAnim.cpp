/*
 * Builds and shares per-model lookup data that turns an animation number plus a letter variant
 * into a sequence id and index. CharAnimGet returns a reference-counted object from a table keyed
 * by model file name, building it from the model's sequence ids on a miss. CharAnimResolve then
 * fills that object's 16-bit cache lazily, walking fallback keys and variants the first time a
 * pair is asked for. The table holds one reference of its own, so an object whose last user calls
 * CharAnimRelease moves to a retired list and can be picked up again until a timed purge drops it.
 * CharAnimShutdown expects all users to have released their objects first.
 */
#include "Kv/AgentView/AvCharAnim.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Kv/AgentView/AvModel.h"
#include "Kv/AgentView/AvUtil.h"

#include <new>

namespace {

// Excludes the terminator; CharAnimGet adds one for it when sizing its buffer.
constexpr uint32_t CHAR_ANIM_NAME_CHARS = 260;
// Group numbers share the 16-bit cache entries with the two reserved values.
constexpr uint32_t CHAR_ANIM_GROUP_LIMIT = 1u << 16;
constexpr uint32_t CHAR_ANIM_CACHE_COUNT = CHAR_ANIMATIONS * CHAR_ANIM_VARIANTS;
constexpr uint32_t CHAR_ANIM_SEQ_NONE = 0xFFFFFFFF;

// The table and the retired list use separate links in CCharAnim, so a retired object stays in the
// table and can still be found by name.
struct CharAnimCacheState {
    THash<CCharAnim, CHashKeyStrI> table{LinkOffset<CCharAnim>(&CCharAnim::m_hashLink), 8};
    TList<CCharAnim> retired{LinkOffset<CCharAnim>(&CCharAnim::m_retiredLink)};
    uint32_t lastPurgeMs = 0;
};

// Function-local static, so the state is constructed on first use.
CharAnimCacheState& ICache() {
    static CharAnimCacheState state;
    return state;
}

// Signed wrap-around difference of two millisecond stamps.
int32_t IElapsed(uint32_t now, uint32_t then) {
    // Stays correct when the counter wraps: now = 5 and then = 0xFFFFFFFB give 10. The stamps must
    // lie less than 2^31 ms apart, or the sign flips.
    return int32_t(now - then);
}

// Drops the table's reference on objects that have been retired for longer than
// CHAR_ANIM_RETIRE_MS. It runs from CharAnimGet and CharAnimRelease, not from a timer, so expired
// objects linger until one of those is called.
void IPurge() {
    CharAnimCacheState& c = ICache();
    const uint32_t now = TimeGetMs();
    // An empty list returns without stamping lastPurgeMs, so idle calls do not push back the next
    // real purge.
    if (c.retired.IsEmpty() || IElapsed(now, c.lastPurgeMs) < int32_t(CHAR_ANIM_PURGE_MS))
        return;
    c.lastPurgeMs = now;
    CCharAnim* next;
    for (CCharAnim* anim = c.retired.Head(); anim; anim = next) {
        // Fetched before Release, which may destroy anim and its list link.
        next = c.retired.Next(anim);
        if (IElapsed(now, anim->m_retiredMs) > int32_t(CHAR_ANIM_RETIRE_MS))
            anim->Release();
    }
}

// The group number of the id, 0 when the model has none.
uint32_t IFindGroup(const CCharAnim* anim, uint32_t id) {
    // Binary search over groups in ascending id order. Slot 0 is a placeholder, so the search
    // starts at 1 and 0 is free to mean "not found"; a model without sequences has just the
    // placeholder and also yields 0.
    const TArray<CharAnimGroup>& groups = anim->m_dataArray;
    uint32_t lo = 1, hi = groups.Count();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (groups[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < groups.Count() && groups[lo].id == id ? lo : 0;
}

uint32_t IVariantId(uint32_t key, uint32_t variant) {
    return SeqVariantId(key, CharAnimLetterIndex(char(s_charAnimVariants[variant].letter)));
}

// Binary search, so CHAR_ANIM_RANDOM_IDLES must stay in ascending order.
bool IIsRandomIdle(uint32_t id) {
    uint32_t lo = 0, hi = CHAR_ANIM_RANDOM_IDLE_COUNT;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (CHAR_ANIM_RANDOM_IDLES[mid] < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < CHAR_ANIM_RANDOM_IDLE_COUNT && CHAR_ANIM_RANDOM_IDLES[lo] == id;
}

// Fills a new object: sorted link keys, one group per run of equal sequence ids, the random idles
// if requested, and an unresolved cache. Ids {A, A, B} become groups {A, 0, 2} and {B, 2, 1} in
// slots 1 and 2. The ids are not sorted here, yet IFindGroup needs them ascending, so
// getSequenceIds has to deliver them in that order.
void IBuild(CCharAnim* anim, HModel model, bool buildRandomIdles) {
    TArray<uint32_t> ids(256);
    AvModel().getSequenceIds(model, &ids);
    AvModel().getLinkPointKeys(model, &anim->m_linkKeys);
    TArray<uint32_t>& keys = anim->m_linkKeys;
    // Insertion sort; CharAnimHasLinkKey depends on the ascending order.
    for (uint32_t i = 1; i < keys.Count(); ++i)
        for (uint32_t j = i; j && keys[j - 1] > keys[j]; --j) {
            const uint32_t t = keys[j];
            keys[j] = keys[j - 1];
            keys[j - 1] = t;
        }

    // Placeholder that keeps 0 from being a real group number.
    anim->m_dataArray.Add({0, 0, 0});
    for (uint32_t i = 0; i < ids.Count();) {
        uint32_t n = 1;
        while (i + n < ids.Count() && ids[i + n] == ids[i])
            ++n;
        // A file with more groups than the cache entries can number is served its first
        // ones rather than refused.
        if (anim->m_dataArray.Count() >= CHAR_ANIM_NOT_FOUND) {
            AvLog(2, "Too many sequence groups in model");
            break;
        }
        anim->m_dataArray.Add({ids[i], i, n});
        // The cheap remainder test runs first, so the table search is reached just for ids with
        // the matching letter.
        if (buildRandomIdles && (ids[i] - 0x30000000u) % 23 == CHAR_ANIM_RANDOM_IDLE_LETTER &&
            IIsRandomIdle(ids[i]))
            anim->m_randomIdles.Add(ids[i]);
        i += n;
    }
    anim->m_dataArray.SetAlloc(anim->m_dataArray.Count(), anim->m_dataArray.Count());
    anim->m_randomIdles.SetAlloc(anim->m_randomIdles.Count(), anim->m_randomIdles.Count());
    keys.SetAlloc(keys.Count(), keys.Count());
    ASSERT_MSG(anim->m_dataArray.Count() < CHAR_ANIM_GROUP_LIMIT,
               "m_dataArray.Count() < (1 << 16)");
    anim->m_cache = static_cast<uint16_t*>(MemAlloc(CHAR_ANIM_CACHE_COUNT * sizeof(uint16_t)));
    for (uint32_t i = 0; i < CHAR_ANIM_CACHE_COUNT; ++i)
        anim->m_cache[i] = CHAR_ANIM_UNRESOLVED;
}

// Picks the group for one cache entry. The main key goes through all its fallback keys before
// altKey gets a turn. For each key the variants in the row are tried in order of preference, then
// the remaining ones by ascending index, and the first group found wins.
uint16_t IResolveEntry(const CCharAnim* anim, uint32_t variant, uint32_t animation) {
    const CharAnimInfo& info = s_charAnimInfo[animation];
    const uint8_t* row = s_charAnimVariants[variant].variants;
    for (uint32_t key : {info.key, info.altKey}) {
        if (key == CHAR_ANIM_KEY_NONE)
            continue;
        for (uint32_t attempt = 0; attempt <= SEQ_FALLBACKS; ++attempt) {
            const uint32_t k = SeqGetFallbackKey(key, attempt);
            if (k == CHAR_ANIM_SEQ_NONE)
                continue;
            // An exact animation accepts just the variant's own letter for the unmodified key,
            // since row[0] is the variant itself. Later attempts use the wider search again.
            const uint32_t count = !attempt && (info.exact & 1) ? 1 : CHAR_ANIM_FALLBACK_VARIANTS;
            bool tried[CHAR_ANIM_VARIANTS] = {};
            for (uint32_t i = 0; i < count; ++i) {
                tried[row[i]] = true;
                if (const uint32_t group = IFindGroup(anim, IVariantId(k, row[i])))
                    return uint16_t(group);
            }
            // Skipped for the exact attempt, which must not drift to another letter.
            if (count > 1)
                for (uint32_t v = 0; v < CHAR_ANIM_VARIANTS; ++v)
                    if (!tried[v])
                        if (const uint32_t group = IFindGroup(anim, IVariantId(k, v)))
                            return uint16_t(group);
        }
    }
    return CHAR_ANIM_NOT_FOUND;
}

} // namespace

// Each row starts with its own index, followed by substitutes in falling preference. Row 's' is
// {1, 9, 5, 0, ...}: s itself, then d, t and u. Reordering the rows means renumbering the entries
// in all of them.
const CharAnimVariant s_charAnimVariants[CHAR_ANIM_VARIANTS] = {
    {'u', {0, 1, 9, 5, 3, 4, 8, 7}},  {'s', {1, 9, 5, 0, 3, 4, 8, 7}},
    {'w', {2, 1, 9, 5, 0, 3, 4, 7}},  {'h', {3, 4, 2, 1, 9, 0, 8, 7}},
    {'b', {4, 1, 2, 9, 0, 3, 8, 7}},  {'t', {5, 1, 7, 8, 0, 4, 3, 9}},
    {'p', {6, 3, 4, 0, 1, 8, 7, 9}},  {'r', {7, 1, 2, 8, 9, 0, 4, 3}},
    {'c', {8, 7, 1, 2, 9, 0, 3, 4}},  {'d', {9, 1, 2, 5, 0, 3, 8, 4}},
    {'y', {10, 3, 8, 2, 1, 0, 7, 9}}, {'a', {11, 5, 1, 8, 2, 7, 3, 9}},
};

// Shorthand for an absent altKey, limited to this table.
#define N CHAR_ANIM_KEY_NONE
// Indexed by animation number, so the row order is part of the interface. A key does not identify
// a row: 0x3712868A appears twice with different flags.
const CharAnimInfo s_charAnimInfo[CHAR_ANIMATIONS] = {
    {0x33E48DF5, N, 0, 0, 0x0, 0x0, 0x0, 0},
    {0x33E48D3C, N, 0, 0, 0x0, 0x0, 0x0, 0},
    {0x33E46F23, N, 0, 0, 0x0, 0x0, 0x0, 0},
    {0x3712868A, N, 1, 0, 0x0, 0x0, 0x20, 0},
    {0x372F7BDC, N, 16, 0, 0x0, 0x0, 0x0, 4},
    {0x370D234D, 0x33E3FEA7, 16, 0, 0x0, 0x0, 0x0, 4},
    {0x33E46E31, N, 16, 0, 0x0, 0x0, 0x0, 4},
    {0x37128598, N, 17, 0, 0x0, 0x0, 0x20, 4},
    {0x31B7057B, N, 24, 0, 0x0, 0x0, 0x0, 4},
    {0x372F7CCE, N, 24, 0, 0x0, 0x0, 0x0, 4},
    {0x300025FB, N, 24, 0, 0x0, 0x0, 0x0, 4},
    {0x370D243F, N, 24, 0, 0x0, 0x0, 0x0, 4},
    {CHAR_ANIM_KEY_EMOTE, N, 32, 0, 0x2, 0x0, 0x0, 4},
    {CHAR_ANIM_KEY_EMOTE, N, 32, 0, 0x2, 0x0, 0x0, 0},
    {0x3001CE8E, N, 48, 0, 0x0, 0x0, 0x0, 4},
    {0x30022D0D, N, 48, 0, 0x0, 0x0, 0x0, 4},
    {0x33BBD495, N, 48, 0, 0x0, 0x0, 0x0, 4},
    {0x365BE353, N, 64, 0, 0x8, 0x0, 0x0, 0},
    {0x337428C9, N, 64, 0, 0x8, 0x0, 0x0, 0},
    {0x3712C1C2, N, 64, 0, 0x8, 0x0, 0x0, 0},
    {0x372C6088, N, 64, 0, 0x8, 0x0, 0x0, 0},
    {0x365BD0E4, N, 64, 0, 0x8, 0x0, 0x0, 0},
    {0x37136D6F, N, 64, 0, 0x8, 0x0, 0x0, 0},
    {0x372D0C35, N, 64, 0, 0x8, 0x0, 0x0, 0},
    {0x365BEA51, N, 64, 0, 0x8, 0x0, 0x0, 0},
    {0x304ED229, N, 64, 0, 0x8, 0x0, 0x0, 0},
    {0x304FEF53, N, 64, 0, 0x8, 0x0, 0x0, 0},
    {0x371386DC, N, 64, 0, 0x8, 0x0, 0x0, 0},
    {0x372D25A2, N, 64, 0, 0x8, 0x0, 0x0, 0},
    {0x35A3BF31, 0x00000000, 64, 0, 0x8, 0x0, 0x0, 0},
    {0x365BF223, 0x37316AC3, 64, 0, 0x8, 0x0, 0x0, 0},
    {0x36FF1A97, N, 64, 0, 0x8, 0x0, 0x0, 0},
    {0x304FEF10, N, 64, 0, 0x8, 0x0, 0x0, 0},
    {0x35B1C59C, N, 80, 0, 0x0, 0x0, 0x0, 4},
    {0x33D7112B, 0x300F0B66, 80, 0, 0x400, 0x0, 0x0, 4},
    {0x3712868A, N, 272, 0, 0x0, 0x20, 0x0, 0},
    {0x30321B82, N, 272, 0, 0x1, 0x0, 0x0, 0},
    {0x3158BD67, N, 272, 0, 0x1, 0x0, 0x0, 0},
    {0x36557AF2, N, 272, 0, 0x1, 0x0, 0x0, 0},
    {0x3719E6E0, N, 272, 0, 0x1, 0x0, 0x0, 0},
    {0x305EA15B, N, 272, 0, 0x0, 0x0, 0x0, 0},
    {0x337C96C1, N, 288, 0, 0x0, 0x20, 0x0, 4},
    {0x3001DCFE, N, 288, 0, 0x0, 0x20, 0x0, 4},
    {0x3011E7B1, N, 288, 0, 0x0, 0x20, 0x0, 4},
    {0x34D2901F, N, 288, 1, 0x0, 0x20, 0x0, 4},
    {CHAR_ANIM_KEY_SKILL, N, 288, 0, 0x0, 0x0, 0x0, 4},
    {0x34249693, N, 288, 0, 0x1, 0x0, 0x0, 4},
    {0x35621277, N, 288, 0, 0x1, 0x0, 0x0, 4},
    {0x30398267, N, 288, 0, 0x1, 0x0, 0x0, 4},
    {0x3160244C, N, 288, 0, 0x1, 0x0, 0x0, 4},
    {0x305009BE, N, 288, 0, 0x1, 0x0, 0x0, 4},
    {0x3176ABA3, N, 288, 0, 0x1, 0x0, 0x0, 4},
    {0x37306E37, 0x30500FF1, 288, 0, 0x1, 0x0, 0x0, 4},
    {0x338019B5, N, 384, 0, 0x0, 0x0, 0x0, 4},
    {0x36738A6D, N, 384, 0, 0x0, 0x0, 0x0, 4},
    {0x338019B5, 0x36D2D133, 512, 0, 0x410, 0x0, 0x0, 4},
    {0x3001EFF5, N, 513, 0, 0x410, 0x0, 0x0, 4},
    {0x33E47BF0, N, 512, 0, 0x410, 0x0, 0x0, 0},
    {0x33D7112B, 0x300F0B66, 513, 0, 0x410, 0x0, 0x0, 4},
    {CHAR_ANIM_KEY_EXPLICIT, N, 768, 0, 0x0, 0x0, 0x0, 4},
    {CHAR_ANIM_KEY_EXPLICIT, N, 768, 0, 0x0, 0x0, 0x0, 0},
    {0x30213BC4, N, 1280, 0, 0x0, 0x0, 0x0, 7},
    {0x30213BC4, N, 1280, 0, 0x400, 0x0, 0x0, 4},
};
#undef N

// Keep ascending for the binary search in IIsRandomIdle.
const uint32_t CHAR_ANIM_RANDOM_IDLES[CHAR_ANIM_RANDOM_IDLE_COUNT] = {
    0x3036F616, 0x313AC9D1, 0x358F8A7B, 0x48A1B171, 0x5E4178FF, 0xBEC590C6,
};

// Maps 'a' to 'z' onto 0 to 22, with three letters sharing a value: 'k' gives 9 like 'j', 'v'
// gives 21 - 1 - 1 - 4 = 15 like 'q', and 'z' gives 25 - 4 = 21 like 'x'. The letter must be lower
// case.
uint32_t CharAnimLetterIndex(char letter) {
    const int c = letter;
    return uint32_t((c - 'a') - (c >= 'k') - (c >= 'v') - 4 * (c == 'v') - (c >= 'z') - (c == 'z'));
}

CCharAnim::CCharAnim(const char16_t* fileName) : m_fileName(StrDup(fileName)), m_cache(nullptr) {
    // The key is set from the object's own copy, because the argument is a stack buffer in
    // CharAnimGet.
    SetString(m_fileName);
}

CCharAnim::~CCharAnim() {
    ASSERT_MSG(!m_refCount.load(), "!GetRefCount()");
    CharAnimCacheState& c = ICache();
    // Taken out of both containers before the name and the memory go away.
    c.table.Remove(this);
    c.retired.Unlink(this);
    MemFree(m_cache);
    MemFree(m_fileName);
}

// Returns the references left. Destruction is split into a destructor call and MemFree because
// CharAnimGet places the object in MemAlloc memory; after a result of 0 the pointer is dead.
int32_t CCharAnim::Release() {
    const int32_t left = m_refCount.fetch_sub(1) - 1;
    if (!left) {
        this->~CCharAnim();
        MemFree(this);
    }
    return left;
}

CCharAnim* CharAnimGet(HModel model, bool buildRandomIdles) {
    // Purging before the lookup means a found object cannot be freed before its reference is
    // taken.
    IPurge();
    char16_t name[CHAR_ANIM_NAME_CHARS + 1];
    AvModel().getFileName(model, CHAR_ANIM_NAME_CHARS + 1, name);
    CharAnimCacheState& c = ICache();
    if (CCharAnim* found = c.table.Find(CHashKeyStrI(name))) {
        // Back in use, so a later purge must not drop the table's reference.
        c.retired.Unlink(found);
        found->AddRef();
        return found;
    }
    CCharAnim* anim = new (MemAlloc(sizeof(CCharAnim))) CCharAnim(name);
    // buildRandomIdles matters just on this path; a hit returns the object as it was first built.
    IBuild(anim, model, buildRandomIdles);
    c.table.Add(anim);
    // One reference for the table and one for the caller.
    anim->AddRef();
    anim->AddRef();
    return anim;
}

void CharAnimRelease(CCharAnim* animData) {
    IPurge();
    // A count of 1 means the table's reference alone remains. Get gives 2, this brings it to 1 and
    // retires the object, and the purge takes it to 0.
    if (animData->Release() == 1) {
        CharAnimCacheState& c = ICache();
        c.retired.LinkTail(animData);
        animData->m_retiredMs = TimeGetMs();
    }
}

void CharAnimShutdown() {
    CharAnimCacheState& c = ICache();
    // Retired objects are in the table too, so this covers them. The loop advances because the
    // last Release runs the destructor, which removes the object from the table.
    while (CCharAnim* anim = c.table.Head()) {
        ASSERT_MSG(anim->GetRefCount() == 1, "ptr->GetRefCount() == 1");
        anim->Release();
    }
    c.lastPurgeMs = 0;
}

// Returns false with id 0xFFFFFFFF and index 0 when nothing fits. Failures are cached as well, so
// the long search runs once per pair.
bool CharAnimResolve(CCharAnim* animData, uint32_t variant, uint32_t animation,
                     uint32_t* sequenceId, uint32_t* sequenceIndex) {
    ASSERT_MSG(variant < CHAR_ANIM_VARIANTS, "variant < CHAR_ANIM_VARIANTS");
    ASSERT_MSG(animation < CHAR_ANIMATIONS, "animation < CHAR_ANIMATIONS");
    uint16_t& entry = animData->m_cache[variant + CHAR_ANIM_VARIANTS * animation];
    if (entry == CHAR_ANIM_UNRESOLVED)
        entry = IResolveEntry(animData, variant, animation);
    if (entry == CHAR_ANIM_NOT_FOUND) {
        *sequenceId = CHAR_ANIM_SEQ_NONE;
        *sequenceIndex = 0;
        return false;
    }
    // The cache stores the group rather than a sequence, so each call draws afresh: first 4 and
    // count 3 give 4, 5 or 6.
    const CharAnimGroup& group = animData->m_dataArray[entry];
    *sequenceId = group.id;
    *sequenceIndex = group.count < 2 ? group.first : group.first + RandomGet() % group.count;
    return true;
}

// Narrower than CharAnimResolve: it tries the variant's three preferred letters, then the unarmed
// one, with no fallback keys, cache or random pick. Index 0 is also a valid result, so check the
// return value.
bool CharAnimFindKey(const CCharAnim* animData, uint32_t variant, uint32_t key,
                     uint32_t* sequenceIndex) {
    ASSERT_MSG(variant < CHAR_ANIM_VARIANTS, "variant < CHAR_ANIM_VARIANTS");
    const uint8_t* row = s_charAnimVariants[variant].variants;
    const uint32_t ids[4] = {IVariantId(key, row[0]), IVariantId(key, row[1]),
                             IVariantId(key, row[2]), SeqVariantId(key, CHAR_ANIM_UNARMED_LETTER)};
    for (uint32_t id : ids)
        if (const uint32_t group = IFindGroup(animData, id)) {
            *sequenceIndex = animData->m_dataArray[group].first;
            return true;
        }
    *sequenceIndex = 0;
    return false;
}

bool CharAnimHasLinkKey(const CCharAnim* animData, uint32_t key) {
    const TArray<uint32_t>& keys = animData->m_linkKeys;
    uint32_t lo = 0, hi = keys.Count();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (keys[mid] < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < keys.Count() && keys[lo] == key;
}

// Returns a sequence id, not an index; 0xFFFFFFFF if the object was built without random idles or
// none matched.
uint32_t CharAnimRandomIdle(const CCharAnim* animData) {
    const TArray<uint32_t>& idles = animData->m_randomIdles;
    return idles.Count() ? idles[RandomGet() % idles.Count()] : CHAR_ANIM_SEQ_NONE;
}

// Computes the flag changes for a switch; oldAnimation may be CHAR_ANIM_NONE. The keepable flags
// are cleared unless the new animation keeps at least one of them. A bit can land in both masks
// when old and new animation set the same flag, so the order in which the caller applies them
// decides the outcome.
void CharAnimSwitchFlags(uint32_t oldAnimation, uint32_t newAnimation, uint32_t* setBits,
                         uint32_t* clearBits) {
    ASSERT_MSG(newAnimation < CHAR_ANIMATIONS, "newAnimation < CHAR_ANIMATIONS");
    const CharAnimInfo& next = s_charAnimInfo[newAnimation];
    *setBits = next.setFlags | next.extraFlags;
    *clearBits = next.keepFlags & CHAR_ANIM_FLAG_KEEPABLE ? 0 : CHAR_ANIM_FLAG_KEEPABLE;
    if (oldAnimation != CHAR_ANIM_NONE) {
        ASSERT_MSG(oldAnimation < CHAR_ANIMATIONS, "oldAnimation < CHAR_ANIMATIONS");
        *clearBits |= s_charAnimInfo[oldAnimation].setFlags;
    }
}

// Counts retired objects too, since they remain in the table.
uint32_t CharAnimCachedCount() {
    uint32_t n = 0;
    for (CCharAnim* a = ICache().table.Head(); a; a = ICache().table.Next(a))
        ++n;
    return n;
}

uint32_t CharAnimRetiredCount() {
    uint32_t n = 0;
    for (CCharAnim* a = ICache().retired.Head(); a; a = ICache().retired.Next(a))
        ++n;
    return n;
}
