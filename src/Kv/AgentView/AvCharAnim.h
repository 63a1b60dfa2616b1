// Character animation data: which sequence of a model plays a numbered character
// animation in a stance variant, with fallbacks when the model lacks the exact one. One
// lookup object per model file, shared by every character view using a model of it and
// kept for a while after the last user let go.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Model/Model.h"

#include <atomic>
#include <cstdint>

constexpr uint32_t CHAR_ANIM_VARIANTS = 12;
constexpr uint32_t CHAR_ANIMATIONS = 63;
constexpr uint32_t CHAR_ANIM_NONE = 63;
constexpr uint32_t CHAR_ANIM_KEY_NONE = 0xFFFFFFFF;
constexpr uint32_t CHAR_ANIM_FALLBACK_VARIANTS = 8;
constexpr uint32_t CHAR_ANIM_RANDOM_IDLE_COUNT = 6;
// The letter position that marks random-idle sequences.
constexpr uint32_t CHAR_ANIM_RANDOM_IDLE_LETTER = 4;
// The letter position of the unarmed variant (u).
constexpr uint32_t CHAR_ANIM_UNARMED_LETTER = 19;
// Resolution cache entries: not resolved yet, nothing found; else a group number.
constexpr uint16_t CHAR_ANIM_UNRESOLVED = 0;
constexpr uint16_t CHAR_ANIM_NOT_FOUND = 0xFFFF;
// A retired object is destroyed this long after its last user let go, at a purge; purges
// run at most this often.
constexpr uint32_t CHAR_ANIM_RETIRE_MS = 60000;
constexpr uint32_t CHAR_ANIM_PURGE_MS = 15000;
// Keys only ever started with an explicit sequence.
constexpr uint32_t CHAR_ANIM_KEY_EXPLICIT = 0xFFFFFFFE;
constexpr uint32_t CHAR_ANIM_KEY_EMOTE = 0xFFFFFFFD;
constexpr uint32_t CHAR_ANIM_KEY_SKILL = 0xFFFFFFFC;
// The animation flag that survives a switch only into an animation that keeps it.
constexpr uint32_t CHAR_ANIM_FLAG_KEEPABLE = 0x20;

struct CharAnimVariant {
    uint32_t letter; // one byte, padded
    uint8_t variants[CHAR_ANIM_FALLBACK_VARIANTS];
};

struct CharAnimInfo {
    uint32_t key;
    uint32_t altKey;
    uint32_t priority;
    uint32_t exact; // bit 0: the first attempt tries only the view's own variant
    uint32_t setFlags;
    uint32_t extraFlags;
    uint32_t keepFlags;
    uint32_t playFlags;
};

extern const CharAnimVariant s_charAnimVariants[CHAR_ANIM_VARIANTS];
extern const CharAnimInfo s_charAnimInfo[CHAR_ANIMATIONS];
extern const uint32_t CHAR_ANIM_RANDOM_IDLES[CHAR_ANIM_RANDOM_IDLE_COUNT];

// The position of a lower-case letter in the 23-letter sequence alphabet.
uint32_t CharAnimLetterIndex(char letter);

struct CharAnimGroup {
    uint32_t id;
    uint32_t first;
    uint32_t count;
};

class CCharAnim : public CHashKeyStrI {
public:
    explicit CCharAnim(const char16_t* fileName);
    ~CCharAnim(); // asserts that no reference is left
    CCharAnim(const CCharAnim&) = delete;
    CCharAnim& operator=(const CCharAnim&) = delete;

    int32_t GetRefCount() const { return m_refCount.load(); }
    void AddRef() { m_refCount.fetch_add(1); }
    // The last reference destroys the object; the count left.
    int32_t Release();

    THashLink<CCharAnim> m_hashLink;
    char16_t* m_fileName;
    uint16_t* m_cache; // CHAR_ANIMATIONS x CHAR_ANIM_VARIANTS, by variant + 12 x animation
    TArray<CharAnimGroup> m_dataArray; // by id; element 0 is the placeholder
    TArray<uint32_t> m_randomIdles{64};
    TArray<uint32_t> m_linkKeys{64}; // ascending
    TLink<CCharAnim> m_retiredLink;
    uint32_t m_retiredMs = 0;

private:
    std::atomic<int32_t> m_refCount{0};
};

// buildRandomIdles: the class record's flag 0x200. One reference for the caller.
CCharAnim* CharAnimGet(HModel model, bool buildRandomIdles);
void CharAnimRelease(CCharAnim* animData);
void CharAnimShutdown();
bool CharAnimResolve(CCharAnim* animData, uint32_t variant, uint32_t animation,
                     uint32_t* sequenceId, uint32_t* sequenceIndex);
// The first sequence index of the key in the variant, its first two fallbacks or unarmed.
bool CharAnimFindKey(const CCharAnim* animData, uint32_t variant, uint32_t key,
                     uint32_t* sequenceIndex);
bool CharAnimHasLinkKey(const CCharAnim* animData, uint32_t key);
// A sequence id, or -1 without random idles.
uint32_t CharAnimRandomIdle(const CCharAnim* animData);
void CharAnimSwitchFlags(uint32_t oldAnimation, uint32_t newAnimation, uint32_t* setBits,
                         uint32_t* clearBits);
// Objects in the cache, and those of them waiting in the retired list.
uint32_t CharAnimCachedCount();
uint32_t CharAnimRetiredCount();
