/*
 * Runs the character requests, the district counts and the map changes as transactions on the auth
 * connection. Each entry function builds a transaction and runs the queue; Send writes the message
 * and Complete posts the outcome as an event. Where a request changes the account state, such as
 * the current character, the summary list or the territory, the transaction updates it through the
 * account functions. Replies are matched by transaction id: the two message handlers fill the
 * record and mark it done, while KcApiCharOnSelectReply only stores the character id.
 */
#include "Kv/Net/Cli/KcApiChar.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Net/Cli/KcAuthCmd.h"
#include "Kv/Net/Cli/KcAuthRecv.h"
#include "Kv/Net/Cli/KcConn.h"

#include <cstring>

namespace {

class KcCharSelectTrans : public CTransaction {
public:
    explicit KcCharSelectTrans(const char16_t* name)
        : CTransaction(TRANS_TYPE_SELECT_CHARACTER, KC_PROTOCOL_AUTH) {
        StrCopy(m_rec.name, name ? name : u"", NET_CHARACTER_NAME_CHARS);
    }
    void Send() override {
        KcAuthCmdSendSelectCharacter(m_transId, m_rec.name);
        // From the moment the request is out there is no current character, so a failed select
        // does not leave the old one in place.
        KcApiAccountSetCurrent(nullptr, nullptr);
        m_type |= TRANS_FLAG_STATUS;
    }
    void OnAddress(const IoAddr* addr, uint32_t value) override {
        m_rec.gameAddr = *addr;
        m_rec.value = value;
    }
    void Complete() override {
        m_rec.error = m_error;
        if (!m_error) {
            char16_t name[NET_CHARACTER_NAME_CHARS];
            // KcApiAccountSetCurrent takes name and id together, so the present name is read back
            // and passed in again with the id from the reply.
            KcApiGetCurrentCharacter(name, nullptr);
            KcApiAccountSetCurrent(name, m_rec.characterId);
        }
        KcApiPost(NET_EVENT_CHARACTER_SELECT, &m_rec, sizeof(m_rec));
    }
    NetCharacterSelectRecord m_rec = {};
};

class KcCharCreateTrans : public CTransaction {
public:
    KcCharCreateTrans(const char16_t* name, const uint8_t id[16], uint32_t bytes,
                      const uint8_t* summary)
        : CTransaction(TRANS_TYPE_CREATE_CHARACTER, KC_PROTOCOL_AUTH) {
        StrCopy(m_rec.name, name ? name : u"", NET_CHARACTER_NAME_CHARS);
        // A null id leaves m_id zero. The summary may be null only when bytes is 0, and bytes must
        // not exceed NET_CHARACTER_SUMMARY_MAX (64).
        if (id)
            std::memcpy(m_id, id, sizeof(m_id));
        m_rec.summaryBytes = bytes;
        if (bytes)
            std::memcpy(m_rec.summary, summary, bytes);
    }
    void Send() override {
        KcAuthCmdSendCreateCharacter(m_transId, m_rec.name, m_rec.summaryBytes, m_rec.summary);
    }
    void Complete() override {
        m_rec.error = m_error;
        KcApiPost(NET_EVENT_CHARACTER_CREATE, &m_rec, sizeof(m_rec));
        // A failed create leaves the summary list as it was.
        if (m_error)
            return;
        // An entry that already has this name is reused, so the deletion mark of an earlier
        // character must be cleared.
        NetCharacterSummary* summary = KcApiAccountFindOrAddSummary(m_rec.name);
        summary->deletion = 0;
        summary->summaryBytes = m_rec.summaryBytes;
        std::memcpy(summary->id, m_id, sizeof(m_id));
        // Copies the whole 64-byte field and not just summaryBytes: the unused rest of the record
        // is zero and overwrites what a reused entry held there.
        std::memcpy(summary->summary, m_rec.summary, sizeof(summary->summary));
    }
    NetCharacterCreateRecord m_rec = {};
    // Not part of the create message; it is kept to fill the summary entry on success.
    uint8_t m_id[16] = {};
};

class KcCharDeleteTrans : public CTransaction {
public:
    explicit KcCharDeleteTrans(const char16_t* name)
        : CTransaction(TRANS_TYPE_DELETE_CHARACTER, KC_PROTOCOL_AUTH) {
        StrCopy(m_rec.name, name ? name : u"", NET_CHARACTER_NAME_CHARS);
    }
    void Send() override {
        KcAuthCmdSendDeleteCharacter(m_transId, m_rec.name);
        char16_t current[NET_CHARACTER_NAME_CHARS];
        KcApiGetCurrentCharacter(current, nullptr);
        // Deleting the current character unsets it when the request is sent, and Complete does not
        // bring it back if the delete fails.
        if (!StrCmp(current, m_rec.name, NET_CHARACTER_NAME_CHARS)) {
            KcApiAccountSetCurrent(nullptr, nullptr);
            m_type |= TRANS_FLAG_STATUS;
        }
    }
    void Complete() override {
        m_rec.error = m_error;
        KcApiPost(NET_EVENT_CHARACTER_DELETE, &m_rec, sizeof(m_rec));
        // The entry stays in the list and is only marked, so the character count does not drop.
        if (!m_error)
            KcApiAccountFindOrAddSummary(m_rec.name)->deletion = NET_CHARACTER_DELETION_WORD;
    }
    NetCharacterDeleteRecord m_rec = {};
};

class KcCharRenameTrans : public CTransaction {
public:
    // Serves both rename forms: paid goes into the message and also selects the event that
    // Complete posts.
    KcCharRenameTrans(const char16_t* oldName, const char16_t* newName, bool paid)
        : CTransaction(TRANS_TYPE_RENAME_CHARACTER, KC_PROTOCOL_AUTH), m_paid(paid) {
        StrCopy(m_rec.oldCharacterName, oldName ? oldName : u"", NET_CHARACTER_NAME_CHARS);
        StrCopy(m_rec.newCharacterName, newName ? newName : u"", NET_CHARACTER_NAME_CHARS);
    }
    void Send() override {
        KcAuthCmdSendRenameCharacter(m_transId, m_rec.oldCharacterName, m_rec.newCharacterName,
                                     m_paid);
    }
    void Complete() override {
        m_rec.error = m_error;
        KcApiPost(m_paid ? NET_EVENT_CHARACTER_RENAME_PAID : NET_EVENT_CHARACTER_RENAME, &m_rec,
                  sizeof(m_rec));
        if (m_error)
            return;
        // Looked up by the old name and renamed in place, so the entry keeps its id and summary.
        // If the old name is not listed, a new empty entry receives the new name.
        NetCharacterSummary* summary = KcApiAccountFindOrAddSummary(m_rec.oldCharacterName);
        StrCopy(summary->name, m_rec.newCharacterName, NET_CHARACTER_NAME_CHARS);
        summary->word = 0;
    }
    NetCharacterRenameRecord m_rec = {};
    bool m_paid;
};

class KcCharDistrictTrans : public CTransaction {
public:
    KcCharDistrictTrans(uint32_t word1, uint32_t word2, uint32_t word3)
        : CTransaction(TRANS_TYPE_DISTRICT_COUNTS, KC_PROTOCOL_AUTH) {
        // The record keeps the caller's order and only the message swaps: words 1, 2, 3 are sent
        // as 1, 3, 2, and the event shows 1, 2, 3.
        m_rec.words[0] = word1;
        m_rec.words[1] = word2;
        m_rec.words[2] = word3;
    }
    void Send() override {
        // The server takes the second and third words the other way round.
        KcAuthCmdSendDistrictCounts(m_transId, m_rec.words[0], m_rec.words[2], m_rec.words[1]);
    }
    void Complete() override {
        m_rec.error = m_error;
        KcApiPost(NET_EVENT_DISTRICT_COUNTS, &m_rec, sizeof(m_rec));
    }
    NetDistrictCountsRecord m_rec = {};
};

class KcCharMapTrans : public CTransaction {
public:
    KcCharMapTrans() : CTransaction(TRANS_TYPE_CHANGE_MAP, KC_PROTOCOL_AUTH) {}
    void Send() override {
        KcAuthCmdSendMapChange(m_transId, m_rec.gameType, m_rec.mapId, m_rec.word3, m_rec.territory,
                               m_rec.key, m_rec.word5);
    }
    // The value is a territory here: it replaces the requested one, and Complete makes it the
    // current territory on success.
    void OnAddress(const IoAddr* addr, uint32_t value) override {
        m_rec.gameAddr = *addr;
        m_rec.territory = int32_t(value);
    }
    void Complete() override {
        m_rec.error = m_error;
        if (!m_error)
            KcApiSetTerritory(m_rec.territory);
        KcApiPost(NET_EVENT_MAP_CHANGE, &m_rec, sizeof(m_rec));
        m_type |= TRANS_FLAG_STATUS;
    }
    NetMapChangeRecord m_rec = {};
};

struct KcCharMsgMap {
    uint32_t id;
    uint32_t transId;
    uint32_t gameType;
    uint32_t mapId;
    // Raw bytes until the handler copies them into an IoAddr, whose size must therefore not exceed
    // 24.
    uint8_t addr[24];
    uint32_t value;
};
static_assert(sizeof(KcCharMsgMap) == 44);

struct KcCharMsgDistricts {
    uint32_t id;
    uint32_t transId;
    uint32_t count; // at most NET_DISTRICT_COUNTS, the message layer checks
    struct {
        uint32_t index;
        uint32_t count;
    } items[NET_DISTRICT_COUNTS];
};

} // namespace

uint32_t KcAuthRecvMapChange(const void* msg, void*) {
    KcCharMsgMap m;
    // Works on a copy, so the message memory needs no particular alignment.
    std::memcpy(&m, msg, sizeof(m));
    CTransaction* trans = KcApiTransFind(m.transId);
    // The type is checked before the cast, with the flag bits masked off. A reply to a transaction
    // that is gone, of another type or already done is ignored.
    if (!trans || (trans->m_type & TRANS_TYPE_MASK) != TRANS_TYPE_CHANGE_MAP ||
        trans->m_state == TRANS_STATE_DONE)
        return 1;
    NetMapChangeRecord& rec = static_cast<KcCharMapTrans*>(trans)->m_rec;
    std::memcpy(&rec.gameAddr, m.addr, sizeof(rec.gameAddr));
    rec.gameType = int32_t(m.gameType);
    rec.mapId = m.mapId;
    // The territory is not set from this message; it stays as requested unless OnAddress replaced
    // it.
    rec.value = m.value;
    trans->m_state = TRANS_STATE_DONE;
    return 1;
}

uint32_t KcAuthRecvDistrictCounts(const void* msg, void*) {
    KcCharMsgDistricts m;
    std::memcpy(&m, msg, sizeof(m));
    CTransaction* trans = KcApiTransFind(m.transId);
    if (!trans || (trans->m_type & TRANS_TYPE_MASK) != TRANS_TYPE_DISTRICT_COUNTS ||
        trans->m_state == TRANS_STATE_DONE)
        return 1;
    NetDistrictCountsRecord& rec = static_cast<KcCharDistrictTrans*>(trans)->m_rec;
    uint32_t count = m.count < NET_DISTRICT_COUNTS ? m.count : NET_DISTRICT_COUNTS;
    for (uint32_t i = 0; i < count; ++i) {
        // An entry with an index out of range is skipped and does not count towards the total
        // either. Two valid entries with counts 10 and 7 raise the total by 17.
        if (m.items[i].index < NET_DISTRICT_COUNTS) {
            rec.counts[m.items[i].index] = m.items[i].count;
            rec.total += m.items[i].count;
        }
    }
    trans->m_state = TRANS_STATE_DONE;
    return 1;
}

// Stores the id for Complete to use, so it must run before the select completes. Without a waiting
// select it does nothing.
void KcApiCharOnSelectReply(uint32_t transId, const uint8_t characterId[16]) {
    auto* select = static_cast<KcCharSelectTrans*>(
        KcApiTransFindWaiting(transId, TRANS_TYPE_SELECT_CHARACTER));
    if (select)
        std::memcpy(select->m_rec.characterId, characterId, 16);
}

void KcApiSelectCharacter(const char16_t* name) {
    new KcCharSelectTrans(name);
    KcApiRunQueue();
}

void KcApiCreateCharacter(const char16_t* name, const uint8_t characterId[16],
                          uint32_t summaryBytes, const uint8_t* summary) {
    ASSERT_MSG(summaryBytes <= NET_CHARACTER_SUMMARY_MAX,
               "charSummaryBytes <= sizeof(trans->m_event.inCharacterData)");
    new KcCharCreateTrans(name, characterId, summaryBytes, summary);
    KcApiRunQueue();
}

void KcApiDeleteCharacter(const char16_t* name) {
    new KcCharDeleteTrans(name);
    KcApiRunQueue();
}

void KcApiRenameCharacter(const char16_t* oldName, const char16_t* newName) {
    new KcCharRenameTrans(oldName, newName, false);
    KcApiRunQueue();
}

void KcApiRenameCharacterPaid(const char16_t* oldName, const char16_t* newName) {
    new KcCharRenameTrans(oldName, newName, true);
    KcApiRunQueue();
}

void KcApiRequestDistrictCounts(uint32_t word1, uint32_t word2, uint32_t word3) {
    new KcCharDistrictTrans(word1, word2, word3);
    KcApiRunQueue();
}

void KcApiChangeMap(int32_t gameType, uint32_t mapId, uint32_t word3, int32_t territory,
                    const char16_t* characterName, const uint8_t characterId[16],
                    const uint8_t key[16], uint32_t word5) {
    // Replaced before the record is filled, so the message and the event carry a real territory
    // and not the -3 marker.
    if (territory == NET_TERRITORY_CURRENT)
        territory = KcApiGetTerritory();
    // Cancels before the new transaction exists, so the new one cannot be caught by its own
    // cancel.
    KcApiCancelMatching(TRANS_CANCEL_MAP_CHANGE);
    // The character becomes current at once, without waiting for the server's answer.
    KcApiAccountSetCurrent(characterName ? characterName : u"", characterId);
    auto* trans = new KcCharMapTrans;
    NetMapChangeRecord& rec = trans->m_rec;
    rec.gameType = gameType;
    rec.mapId = mapId;
    rec.word3 = word3;
    rec.territory = territory;
    rec.word5 = word5;
    // The character id is only for the event; of the two 16-byte values, Send passes on just the
    // key.
    if (characterId)
        std::memcpy(rec.characterId, characterId, 16);
    if (key)
        std::memcpy(rec.key, key, 16);
    KcApiRunQueue();
}

// Uses the current territory and leaves the map id and the other request fields zero. The current
// character is not changed.
void KcApiChangeMapDefault() {
    KcApiCancelMatching(TRANS_CANCEL_MAP_CHANGE);
    auto* trans = new KcCharMapTrans;
    trans->m_rec.gameType = NET_GAME_TYPE_DEFAULT;
    trans->m_rec.territory = KcApiGetTerritory();
    KcApiRunQueue();
}
