// The friend list's one program-wide table: entries by friend id (slot 0 unused, freed ids
// reused last-freed first), counted by category and found by character name, friend name
// and user key (names compared exactly). Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"

#include <cstdint>
#include <cstring>

constexpr uint32_t FRIEND_CATEGORIES = 5;
constexpr uint32_t FRIEND_STATUSES = 4;
constexpr uint32_t FRIEND_STATUS_UNKNOWN = 4;
constexpr uint32_t FRIEND_NAME_CHARS = 20;
constexpr uint32_t FRIEND_KEY_BYTES = 16;

struct FriendEntry;

namespace FriendIndex {

// A name index's key, compared exactly; the entry keeps the text.
class NameKey {
public:
    NameKey() = default;
    explicit NameKey(const char16_t* name) : m_name(name) {}
    uint32_t GetHash() const { return StrHash(m_name); }
    bool operator==(const NameKey& other) const { return !StrCmp(m_name, other.m_name); }

protected:
    const char16_t* m_name = u"";
};

struct UserKey {
    uint8_t bytes[FRIEND_KEY_BYTES];
    bool operator==(const UserKey& other) const {
        return !std::memcmp(bytes, other.bytes, sizeof(bytes));
    }
};
using UserKeyKey = THashKeyVal<UserKey>;

struct NameNode : NameKey {
    THashLink<NameNode> link;
    FriendEntry* entry = nullptr;
    void Set(const char16_t* name) { m_name = name; }
};

struct KeyNode : UserKeyKey {
    THashLink<KeyNode> link;
    FriendEntry* entry = nullptr;
};

} // namespace FriendIndex

struct FriendEntry {
    uint32_t category;                 // 0..4; 1 and 2 held by the auth server, 2 the ignore list
    uint32_t status;                   // 0..3 as reported, FRIEND_STATUS_UNKNOWN when unknown
    uint8_t userKey[FRIEND_KEY_BYTES]; // zero for client-only entries
    char16_t friendName[FRIEND_NAME_CHARS];
    char16_t characterName[FRIEND_NAME_CHARS];
    uint32_t friendId;
    uint32_t value;
    FriendIndex::NameNode byCharacter;
    FriendIndex::NameNode byFriend;
    FriendIndex::KeyNode byKey;
};

class FriendTable {
public:
    FriendTable();
    ~FriendTable();
    FriendTable(const FriendTable&) = delete;
    FriendTable& operator=(const FriendTable&) = delete;

    // An entry with the same friend name goes first, silently. The key may be null (zero).
    FriendEntry* Add(uint32_t category, uint32_t status, const uint8_t* userKey,
                     const char16_t* friendName, const char16_t* characterName);
    void Remove(FriendEntry* entry);
    // Every entry, without UI messages; the own status becomes unknown.
    void Clear();

    // Keep the counts and indices with the entry.
    void SetCategory(FriendEntry* entry, uint32_t category);
    void SetCharacterName(FriendEntry* entry, const char16_t* name);
    void SetFriendName(FriendEntry* entry, const char16_t* name);
    void SetUserKey(FriendEntry* entry, const uint8_t* userKey);

    FriendEntry* Get(uint32_t friendId) const;
    // The next entry from *position (ids in order), null at the end.
    FriendEntry* Enum(uint32_t* position) const;
    FriendEntry* FindByCharacter(const char16_t* name) const;
    FriendEntry* FindByFriend(const char16_t* name) const;
    FriendEntry* FindByKey(const uint8_t* userKey) const;
    uint32_t CategoryCount(uint32_t category) const;

    uint32_t m_myStatus = FRIEND_STATUS_UNKNOWN;

private:
    TArray<FriendEntry*> m_array{64};
    TArray<uint32_t> m_freeId{64};
    uint32_t m_categoryCount[FRIEND_CATEGORIES] = {};
    THash<FriendIndex::NameNode, FriendIndex::NameKey> m_characterTable;
    THash<FriendIndex::NameNode, FriendIndex::NameKey> m_friendTable;
    THash<FriendIndex::KeyNode, FriendIndex::UserKeyKey> m_friendUserGuidTable;
};

// The one table of the run.
FriendTable& FriendGetTable();
// Whether the key is all zero (a client-only entry's).
bool FriendKeyIsZero(const uint8_t* userKey);
