/*
 * Keeps the local friend table in step with the friend service and tells the interface about each
 * change. Requests go out through a replaceable set of calls and mostly leave the table alone; the
 * answers arrive as application events, which FriendCliOnEvent checks, copies and hands to one
 * handler per kind, and the handler edits the table and broadcasts. Entries of categories 3 and 4
 * live only on this client, so they are added and removed directly. FriendCliInitialize must run
 * before events are expected, and FriendCliShutdown undoes it.
 */
#include "Kv/Friend/FriendApi.h"

#include "Kv/Comm/CommCli.h"
#include "Kv/Net/Cli/KcApiAcct.h"
#include "Kv/Net/Cli/KcApiEvent.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t FRIEND_CHAT_CHANNEL = 7;
// The state an update gives a new entry beyond 1 and 2: no category, so no count.
constexpr uint32_t FRIEND_CATEGORY_NONE = FRIEND_CATEGORIES;
// Event 40's named fields: the friend name and the value.
constexpr uint32_t FRIEND_VALUE_RECORD_BYTES = 2 * FRIEND_NAME_CHARS + 4;

// Filled by position, so the order must follow the fields of FriendCliAuthCalls. The third entry
// is what FriendRename calls.
const FriendCliAuthCalls s_friendApiCalls = {
    KcApiFriendAddByName, KcApiFriendUpdate, KcApiRequestFriendInfo,
    KcApiSetFriendStatus, EventHandlerAdd,   EventHandlerRemove,
};
// Never null, as the test setter falls back to the real calls; users need not check it.
const FriendCliAuthCalls* s_friendAuth = &s_friendApiCalls;

// Categories up to ignored go out unchanged, and all higher ones collapse into a single code.
uint32_t IFriendCategoryCode(uint32_t category) {
    return category <= FRIEND_CATEGORY_IGNORED ? category : FRIEND_CATEGORY_CLIENT_FIRST;
}

// These entries have no counterpart at the service, so changing one sends no update or removal for
// it, and no event would confirm one.
bool IFriendIsClientSide(const FriendEntry* entry) {
    return entry->category == 3 || entry->category == 4;
}

void IFriendAnnounceAdded(const FriendEntry* entry) {
    const FriendCliEntryMsg payload = {entry};
    FrameBroadcast(UI_MSG_FRIEND_ADDED, &payload, nullptr);
}

void IFriendAnnounceRemoved(FriendEntry* entry) {
    // The id is copied first because the entry must not be read after Remove. Listeners get just
    // the id, and by then a lookup no longer finds the friend.
    const uint32_t friendId = entry->friendId;
    FriendGetTable().Remove(entry);
    FrameBroadcast(UI_MSG_FRIEND_REMOVED, &friendId, nullptr);
}

// The category and status passed are those from before the change, while the entry already holds
// the new ones, so a listener can compare them. Handlers that change neither pass the current
// values.
void IFriendAnnounceChanged(const FriendEntry* entry, uint32_t category, uint32_t status) {
    const FriendCliChangedMsg payload = {entry, category, status};
    FrameBroadcast(UI_MSG_FRIEND_CHANGED, &payload, nullptr);
}

// A name field of an event record, terminated within its 20 characters.
struct FriendName {
    char16_t text[FRIEND_NAME_CHARS];
    // The size includes the terminator, so a field filled to its end without one keeps 19
    // characters.
    explicit FriendName(const char16_t* field) { StrCopy(text, field, FRIEND_NAME_CHARS); }
};

// Handles the answer to add, change and remove requests. An error leaves the table untouched.
// Otherwise a new state of 0 removes the friend, and any other state adds it or updates it, found
// by friend name.
void IFriendOnUpdate(const KcFriendUpdateRecord& record) {
    const FriendName friendName(record.friendName);
    const FriendName characterName(record.characterName);
    Guid guid;
    std::memcpy(&guid, record.friendId, sizeof(guid));
    // The text form of a GUID is 36 characters, plus the terminator.
    char16_t guidText[37];
    StrFromGuid(guid, 37, guidText);
    LogMsg(LOG_DEBUG,
           u"OnEventPostGameCliFriendUpdate user you; friend guid %s; friend char name %s; "
           u"friend name %s; new state %u; error %u",
           guidText, characterName.text, friendName.text, record.newState, record.error);
    if (record.error) {
        // The name becomes a literal of the chat line's coded text.
        if (const char16_t word = TextFindControlWord(friendName.text)) {
            LogMsg(LOG_ERROR, "FriendCliOnUpdate: name holds the control word %u", uint32_t(word));
            return;
        }
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, friendName.text),
                                    TEXT_PARAM_END};
        CommCliShowTextChecked("FriendCliOnUpdate", FRIEND_CHAT_CHANNEL,
                               TextEncodeIdParams(CommCliResultText(record.error), params));
        FrameBroadcast(UI_MSG_FRIEND_ERROR, nullptr, nullptr);
        return;
    }
    FriendTable& table = FriendGetTable();
    FriendEntry* entry = table.FindByFriend(friendName.text);
    if (!entry) {
        // A removal for a friend not in the table has nothing to do, and must not create an entry.
        if (!record.newState)
            return;
        // States 1 and 2 are categories as they stand. Any higher one, such as 5, still adds the
        // friend but under no category. The status stays unknown until a status event arrives.
        const uint32_t category =
            record.newState <= FRIEND_CATEGORY_IGNORED ? record.newState : FRIEND_CATEGORY_NONE;
        IFriendAnnounceAdded(table.Add(category, FRIEND_STATUS_UNKNOWN, record.friendId,
                                       friendName.text, characterName.text));
        return;
    }
    // Taken before the setters below overwrite them, for the change broadcast at the end.
    const uint32_t category = entry->category, status = entry->status;
    // An empty name means the event carries none, so the known one is kept.
    if (characterName.text[0] && StrCmp(characterName.text, entry->characterName))
        table.SetCharacterName(entry, characterName.text);
    // In the same way, an all-zero key does not replace a key already held.
    if (!FriendKeyIsZero(record.friendId) &&
        std::memcmp(record.friendId, entry->userKey, FRIEND_KEY_BYTES))
        table.SetUserKey(entry, record.friendId);
    if (!record.newState) {
        // The entry is gone after this, so the function must return before the lines below use it.
        IFriendAnnounceRemoved(entry);
        return;
    }
    // Unlike for a new entry, a higher state leaves the existing category as it is; the change is
    // still broadcast.
    if (record.newState <= FRIEND_CATEGORY_IGNORED)
        table.SetCategory(entry, record.newState);
    IFriendAnnounceChanged(entry, category, status);
}

void IFriendOnRename(const KcFriendInfoRecord& record) {
    const FriendName name(record.name);
    FriendTable& table = FriendGetTable();
    if (!record.error) {
        // Found by key, since the name is the very thing that changed.
        if (FriendEntry* entry = table.FindByKey(record.friendId)) {
            table.SetFriendName(entry, name.text);
            IFriendAnnounceChanged(entry, entry->category, entry->status);
        }
    }
    // Sent on failure and for an unknown friend too, so whoever asked for the rename gets a
    // result.
    const FriendCliRenameMsg payload = {name.text, record.error};
    FrameBroadcast(UI_MSG_FRIEND_RENAME_RESULT, &payload, nullptr);
}

void IFriendOnValue(const KcFriendNoticeRecord& record) {
    const FriendName name(record.name);
    if (FriendEntry* entry = FriendGetTable().FindByFriend(name.text)) {
        entry->value = record.word;
        IFriendAnnounceChanged(entry, entry->category, entry->status);
    }
}

void IFriendOnStatus(const KcFriendStatusRecord& record) {
    const FriendName friendName(record.first);
    const FriendName characterName(record.second);
    FriendTable& table = FriendGetTable();
    FriendEntry* entry = table.FindByFriend(friendName.text);
    if (!entry)
        return;
    const uint32_t category = entry->category, status = entry->status;
    // A status outside the known range is stored as unknown, so that stored values stay below
    // FRIEND_STATUSES.
    entry->status = record.word < FRIEND_STATUSES ? record.word : FRIEND_STATUS_UNKNOWN;
    // Without a character name the friend name stands in, so the entry does not keep the previous
    // character's name.
    table.SetCharacterName(entry, characterName.text[0] ? characterName.text : entry->friendName);
    if (!FriendKeyIsZero(record.id))
        table.SetUserKey(entry, record.id);
    IFriendAnnounceChanged(entry, category, status);
}

// The event's record, copied out of the payload when it holds at least `need` bytes.
template <class Record>
bool IFriendRecord(const uint8_t* data, uint32_t bytes, uint32_t code, uint32_t need,
                   Record* record) {
    // Shorter data is logged and refused as a whole, so the handlers never see a partly filled
    // required field.
    if (bytes < need) {
        LogMsg(LOG_ERROR, "FriendCliOnEvent (%u, %u bytes): shorter than its record", code, bytes);
        return false;
    }
    *record = {};
    // The record was zeroed just before, so fields past the end of a shorter payload read as 0.
    // Data beyond the record is ignored.
    std::memcpy(record, data, bytes < sizeof(Record) ? bytes : sizeof(Record));
    return true;
}

} // namespace

void FriendCliOnEvent(const EventInfo* info, const void* payload) {
    // Must come first: the header is read next, and the subtraction below would wrap if the
    // payload were smaller than it.
    if (info->bytes < sizeof(EventAppHdr))
        return;
    const auto* hdr = static_cast<const EventAppHdr*>(payload);
    const uint8_t* data = static_cast<const uint8_t*>(payload) + sizeof(EventAppHdr);
    uint32_t bytes = hdr->bytes;
    // The header's own length is believed only up to what arrived. If it says 100 but 60 bytes
    // follow the header, 60 is used.
    if (bytes > info->bytes - sizeof(EventAppHdr))
        bytes = info->bytes - sizeof(EventAppHdr);
    switch (hdr->code) {
    case NET_EVENT_FRIEND_UPDATE: {
        KcFriendUpdateRecord record;
        if (IFriendRecord(data, bytes, hdr->code, sizeof(record), &record))
            IFriendOnUpdate(record);
        break;
    }
    case NET_EVENT_FRIEND_INFO: {
        KcFriendInfoRecord record;
        if (IFriendRecord(data, bytes, hdr->code, sizeof(record), &record))
            IFriendOnRename(record);
        break;
    }
    case NET_EVENT_FRIEND_NOTICE_A: {
        KcFriendNoticeRecord record;
        // Asks for less than the whole record: 2 * 20 + 4 = 44 bytes, enough for the name and
        // value that the handler reads.
        if (IFriendRecord(data, bytes, hdr->code, FRIEND_VALUE_RECORD_BYTES, &record))
            IFriendOnValue(record);
        break;
    }
    case NET_EVENT_FRIEND_STATUS: {
        KcFriendStatusRecord record;
        if (IFriendRecord(data, bytes, hdr->code, sizeof(record), &record))
            IFriendOnStatus(record);
        break;
    }
    default:
        break;
    }
}

// The table is emptied before the handler is added, so nothing an event brings in is wiped.
void FriendCliInitialize() {
    FriendClear();
    s_friendAuth->handlerAdd(EVENT_APP, FriendCliOnEvent, 0);
}

void FriendCliShutdown() {
    // Sends status 0 directly instead of through FriendSetMyStatus. The handler is removed before
    // the table is cleared, so that no late event can fill it again.
    s_friendAuth->setStatus(0);
    s_friendAuth->handlerRemove(EVENT_APP, FriendCliOnEvent);
    FriendClear();
}

void FriendClear() {
    FriendGetTable().Clear();
}

// For categories other than 3 and 4 this only sends the request and returns null, which is not a
// failure: the entry appears with the update event. For 3 and 4 the entry is made at once with
// status 1 and no key. A friend name already present returns that entry unchanged, whatever its
// category.
FriendEntry* FriendAdd(const char16_t* characterName, const char16_t* friendName,
                       uint32_t category) {
    ASSERT_MSG(characterName && *characterName, "characterName && *characterName");
    ASSERT_MSG(friendName && *friendName, "friendName && *friendName");
    if (category != 3 && category != 4) {
        s_friendAuth->add(characterName, friendName, IFriendCategoryCode(category));
        return nullptr;
    }
    FriendTable& table = FriendGetTable();
    if (FriendEntry* entry = table.FindByFriend(friendName))
        return entry;
    FriendEntry* entry = table.Add(category, 1, nullptr, friendName, characterName);
    IFriendAnnounceAdded(entry);
    return entry;
}

// The id must belong to a live entry. For a friend held by the service, category 0 asks for
// removal, and the entry stays until the event with new state 0 arrives.
void FriendRemove(uint32_t friendId) {
    FriendEntry* entry = FriendGet(friendId);
    if (IFriendIsClientSide(entry))
        IFriendAnnounceRemoved(entry);
    else
        s_friendAuth->change(entry->userKey, entry->friendName, 0);
}

void FriendSetCategory(uint32_t friendId, uint32_t category) {
    FriendEntry* entry = FriendGet(friendId);
    // Cleared at once, ahead of the answer to the request and without a broadcast.
    if (category == FRIEND_CATEGORY_IGNORED)
        entry->value = 0;
    if (IFriendIsClientSide(entry)) {
        // The service does not know this friend yet, so the move is an add request. It comes
        // before the removal because it reads the names from the entry. The update event later
        // finds no entry and makes a new one.
        s_friendAuth->add(entry->characterName, entry->friendName, IFriendCategoryCode(category));
        IFriendAnnounceRemoved(entry);
    } else {
        s_friendAuth->change(entry->userKey, entry->friendName, IFriendCategoryCode(category));
    }
}

void FriendRename(uint32_t friendId, const char16_t* friendName) {
    const FriendEntry* entry = FriendGet(friendId);
    // Other categories are passed over silently, with no result broadcast. The new name reaches
    // the table through IFriendOnRename, not here.
    if (entry->category == FRIEND_CATEGORY_FRIEND || entry->category == FRIEND_CATEGORY_IGNORED)
        s_friendAuth->rename(entry->userKey, friendName);
}

void FriendSetMyStatus(uint32_t status) {
    ASSERT_MSG(status < FRIEND_STATUSES, "status < FRIEND_STATUSES");
    FriendGetTable().m_myStatus = status;
    s_friendAuth->setStatus(status);
}

uint32_t FriendGetMyStatus() {
    return FriendGetTable().m_myStatus;
}

FriendEntry* FriendGet(uint32_t friendId) {
    return FriendGetTable().Get(friendId);
}

FriendEntry* FriendEnum(uint32_t* position) {
    return FriendGetTable().Enum(position);
}

// Searches by character name; FriendFindByFriendName searches by the friend name. The two can
// differ for one entry, so they are not interchangeable.
FriendEntry* FriendFindByName(const char16_t* characterName) {
    return FriendGetTable().FindByCharacter(characterName);
}

FriendEntry* FriendFindByFriendName(const char16_t* friendName) {
    return FriendGetTable().FindByFriend(friendName);
}

FriendEntry* FriendFindByGuid(const uint8_t* userKey) {
    return FriendGetTable().FindByKey(userKey);
}

uint32_t FriendGetCategoryCount(uint32_t category) {
    return FriendGetTable().CategoryCount(category);
}

bool FriendIsIgnored(const char16_t* characterName) {
    const FriendEntry* entry = FriendFindByName(characterName);
    return entry && entry->category == FRIEND_CATEGORY_IGNORED;
}

// When there is no such entry, `status` is left untouched, so the caller must test the result
// before reading it.
bool FriendFindByName(const char16_t* characterName, uint32_t* status) {
    const FriendEntry* entry = FriendFindByName(characterName);
    if (entry)
        *status = entry->status;
    return entry != nullptr;
}

// Keeps the pointer, not a copy, so the calls must outlive their use.
void FriendCliTestSetAuthCalls(const FriendCliAuthCalls* calls) {
    s_friendAuth = calls ? calls : &s_friendApiCalls;
}

void FriendTestReset() {
    FriendClear();
}

// Edits the table directly, with no request and no broadcast. The one name serves as both friend
// and character name, so either lookup finds a new entry.
void FriendTestSet(const char16_t* name, uint32_t category) {
    FriendTable& table = FriendGetTable();
    if (FriendEntry* entry = table.FindByFriend(name))
        table.SetCategory(entry, category);
    else
        table.Add(category, FRIEND_STATUS_UNKNOWN, nullptr, name, name);
}

void FriendTestSetStatus(const char16_t* name, uint32_t status) {
    FriendTable& table = FriendGetTable();
    FriendEntry* entry = table.FindByFriend(name);
    // A missing friend is created in the friend category, so tests need not add it first.
    if (!entry)
        entry = table.Add(FRIEND_CATEGORY_FRIEND, status, nullptr, name, name);
    entry->status = status;
}
