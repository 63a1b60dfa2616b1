/*
 * Keeps friend entries in an array indexed by friend id and links them into hash tables through
 * nodes embedded in the entry itself. The name nodes point at the entry's own text buffers, so the
 * setters that change a name also add its node again. Adding fills the entry first, then counts
 * and links it; removing undoes both before the memory is freed. A removed entry leaves a null
 * slot and its id goes on a stack, so the other entries keep their ids.
 */
#include "Kv/Friend/FriendTable.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <new>

using FriendIndex::KeyNode;
using FriendIndex::NameNode;

namespace {

// A delta of -1 becomes 0xFFFFFFFF and the sum wraps: a count of 3 ends at 2.
void IFriendCount(uint32_t* counts, uint32_t category, int delta) {
    // An entry outside the categories (an update's unknown state) is kept out of the counts.
    if (category < FRIEND_CATEGORIES)
        counts[category] += uint32_t(delta);
}

FriendIndex::UserKeyKey IFriendKey(const uint8_t* userKey) {
    FriendIndex::UserKey key = {};
    if (userKey)
        std::memcpy(key.bytes, userKey, sizeof(key.bytes));
    return FriendIndex::UserKeyKey(key);
}

} // namespace

// A null key counts as zero, so FindByKey turns both away with one test.
bool FriendKeyIsZero(const uint8_t* userKey) {
    if (!userKey)
        return true;
    for (uint32_t i = 0; i < FRIEND_KEY_BYTES; ++i)
        if (userKey[i])
            return false;
    return true;
}

FriendTable::FriendTable()
    : m_characterTable(LinkOffset<NameNode>(&NameNode::link)),
      m_friendTable(LinkOffset<NameNode>(&NameNode::link)),
      m_friendUserGuidTable(LinkOffset<KeyNode>(&KeyNode::link)) {
    // Fills slot 0, so the first entry gets id 1.
    m_array.Add(nullptr);
}

FriendTable::~FriendTable() {
    Clear();
}

FriendEntry* FriendTable::Add(uint32_t category, uint32_t status, const uint8_t* userKey,
                              const char16_t* friendName, const char16_t* characterName) {
    // The removed entry's id lands on top of m_freeId, so its replacement takes over the same id.
    if (FriendEntry* same = FindByFriend(friendName))
        Remove(same);
    auto* entry = new (MemAlloc(sizeof(FriendEntry))) FriendEntry{};
    entry->category = category;
    entry->status = status;
    if (userKey)
        std::memcpy(entry->userKey, userKey, FRIEND_KEY_BYTES);
    StrCopy(entry->friendName, friendName, FRIEND_NAME_CHARS);
    StrCopy(entry->characterName, characterName && *characterName ? characterName : friendName,
            FRIEND_NAME_CHARS);
    if (m_freeId.Count()) {
        // With 2 and then 3 freed, the next entry gets 3, the one after it 2, and only then does
        // the array grow.
        entry->friendId = m_freeId[m_freeId.Count() - 1];
        m_freeId.Shrink(m_freeId.Count() - 1);
        m_array[entry->friendId] = entry;
    } else {
        entry->friendId = m_array.Add(entry);
    }
    IFriendCount(m_categoryCount, category, 1);
    entry->byFriend.entry = entry;
    entry->byCharacter.entry = entry;
    entry->byKey.entry = entry;
    entry->byFriend.Set(entry->friendName);
    m_friendTable.Add(&entry->byFriend);
    entry->byCharacter.Set(entry->characterName);
    m_characterTable.Add(&entry->byCharacter);
    SetUserKey(entry, entry->userKey);
    return entry;
}

// The nodes live inside the entry, so they must leave the tables before it is destroyed. byKey is
// passed on even when a zero key kept it unlinked.
void FriendTable::Remove(FriendEntry* entry) {
    m_freeId.Add(entry->friendId);
    m_array[entry->friendId] = nullptr;
    IFriendCount(m_categoryCount, entry->category, -1);
    m_friendTable.Remove(&entry->byFriend);
    m_characterTable.Remove(&entry->byCharacter);
    m_friendUserGuidTable.Remove(&entry->byKey);
    entry->~FriendEntry();
    MemFree(entry);
}

void FriendTable::Clear() {
    // Remove nulls slots but does not resize m_array, so this loop can run over it.
    for (FriendEntry* entry : m_array)
        if (entry)
            Remove(entry);
    m_array.Clear();
    m_array.Add(nullptr);
    // Remove has pushed the freed ids here; kept, they would index past the restarted one-slot
    // array.
    m_freeId.Clear();
    m_myStatus = FRIEND_STATUS_UNKNOWN;
}

void FriendTable::SetCategory(FriendEntry* entry, uint32_t category) {
    IFriendCount(m_categoryCount, entry->category, -1);
    entry->category = category;
    IFriendCount(m_categoryCount, category, 1);
}

void FriendTable::SetCharacterName(FriendEntry* entry, const char16_t* name) {
    StrCopy(entry->characterName, name, FRIEND_NAME_CHARS);
    m_characterTable.Add(&entry->byCharacter);
}

void FriendTable::SetFriendName(FriendEntry* entry, const char16_t* name) {
    StrCopy(entry->friendName, name, FRIEND_NAME_CHARS);
    m_friendTable.Add(&entry->byFriend);
}

void FriendTable::SetUserKey(FriendEntry* entry, const uint8_t* userKey) {
    // Add passes the entry's own buffer, which needs no copy. The pointer must not be null here,
    // unlike in Add.
    if (userKey != entry->userKey)
        std::memcpy(entry->userKey, userKey, FRIEND_KEY_BYTES);
    // Entries with a zero key stay out of the index, as they would all share one key.
    if (FriendKeyIsZero(entry->userKey)) {
        m_friendUserGuidTable.Remove(&entry->byKey);
        return;
    }
    entry->byKey.SetValue(IFriendKey(entry->userKey).GetValue());
    m_friendUserGuidTable.Add(&entry->byKey);
}

FriendEntry* FriendTable::Get(uint32_t friendId) const {
    ASSERT_MSG(friendId < m_array.Count(), "friendId < m_array.Count()");
    FriendEntry* entry = m_array[friendId];
    ASSERT_MSG(entry, "data");
    return entry;
}

// Start with *position at 0. It is left one past the returned entry, so removing that entry does
// not disturb the walk.
FriendEntry* FriendTable::Enum(uint32_t* position) const {
    while (*position < m_array.Count()) {
        if (FriendEntry* entry = m_array[(*position)++])
            return entry;
    }
    return nullptr;
}

FriendEntry* FriendTable::FindByCharacter(const char16_t* name) const {
    const NameNode* node = name ? m_characterTable.Find(FriendIndex::NameKey(name)) : nullptr;
    return node ? node->entry : nullptr;
}

FriendEntry* FriendTable::FindByFriend(const char16_t* name) const {
    const NameNode* node = name ? m_friendTable.Find(FriendIndex::NameKey(name)) : nullptr;
    return node ? node->entry : nullptr;
}

FriendEntry* FriendTable::FindByKey(const uint8_t* userKey) const {
    if (FriendKeyIsZero(userKey))
        return nullptr;
    const KeyNode* node = m_friendUserGuidTable.Find(IFriendKey(userKey));
    return node ? node->entry : nullptr;
}

uint32_t FriendTable::CategoryCount(uint32_t category) const {
    ASSERT_MSG(category < FRIEND_CATEGORIES, "category < FRIEND_CATEGORIES");
    return m_categoryCount[category];
}

FriendTable& FriendGetTable() {
    static FriendTable table;
    return table;
}
