// The item client's tests: a context with slot 16, a frame that records the item client's
// broadcasts, a downloader over a recording file client, the client messages caught at
// the send seam, and server messages packed as the server's bytes into the client's
// unpacker and dispatch.
#pragma once

#include "Kv/Download/DnTrack.h"
#include "Kv/Download/Download.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Item/Cli/ItCliContext.h"
#include "Kv/Item/Cli/ItCliMsg.h"
#include "Kv/Item/ItemName.h"

#include "Engine/Agent/Agent.h"
#include "support/GameMsgTest.h"

#include <string>
#include <vector>

namespace it_test {

// Passed to StartModule in SetUp as the channel for the item client's module.
constexpr uint32_t IT_TEST_CHANNEL = 0x63;
// Upper end, inclusive, of the recorded range. SetUp gives the same bound to StartModule, so a
// higher message id needs this raised before RecordProc will keep it.
constexpr uint32_t IT_TEST_UI_LAST = UI_MSG_ITEM_SET_MASK;

using gm_test::Broadcast;
using gm_test::R;

// The downloader's requests: file ids and the request word.
struct Downloads {
    std::vector<std::vector<uint32_t>> tasks;
    // Runs parallel to tasks: entry i is the request word that came with the file ids in tasks[i].
    std::vector<uint32_t> taskWords;
};

// The file client's lambdas capture nothing, so they reach the record through this function's one
// static object. SetUp assigns a fresh value to keep requests from leaking between tests.
inline Downloads& D() {
    static Downloads downloads;
    return downloads;
}

// Gives the number of 32-bit words RecordProc copies out of a broadcast's payload. A count above
// the real payload would read past its end, and an unlisted id counts as one word, so a message of
// another size needs its own case.
inline uint32_t PayloadWords(uint32_t id) {
    switch (id) {
    case UI_MSG_ITEM_WEAPON_BAR:
    case UI_MSG_ITEM_GOLD:
    case UI_MSG_ITEM_GOLD_STORAGE:
    case UI_MSG_ITEM_BOOK_OPEN:
    case UI_MSG_ITEM_VIEW_107:
        return 2;
    case UI_MSG_ITEM_VIEW_101:
    case UI_MSG_ITEM_UNEQUIP:
    case UI_MSG_ITEM_BAG_ADD:
    case UI_MSG_ITEM_BAG_RESIZE:
    case UI_MSG_ITEM_BAG_SWAP:
    case UI_MSG_ITEM_SET_MASK:
        return 3;
    case UI_MSG_ITEM_PLACE:
    case UI_MSG_ITEM_EQUIP:
    case UI_MSG_ITEM_REMOVE:
        return 4;
    case UI_MSG_ITEM_BAG_COMPACT:
    case UI_MSG_ITEM_BAG_REMOVE:
    case UI_MSG_ITEM_EQUIP_SET_SELECT:
    case UI_MSG_ITEM_EQUIP_SET_CHANGE:
        return 2;
    case UI_MSG_ITEM_VIEW_FB:
    case UI_MSG_ITEM_VIEW_106:
        return 5;
    case UI_MSG_ITEM_VIEW_FC:
    case UI_MSG_ITEM_VIEW_FD:
    case UI_MSG_ITEM_VIEW_FE:
    case UI_MSG_ITEM_VIEW_108:
    case UI_MSG_ITEM_VIEW_109:
        return 0;
    default:
        return 1;
    }
}

inline int RecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId >= 0x100000E0 && hdr->msgId <= it_test::IT_TEST_UI_LAST) {
        Broadcast broadcast = {hdr->msgId, {}};
        // With a count of zero the loop never touches param, so a message without payload may pass
        // null.
        for (uint32_t i = 0; i < PayloadWords(hdr->msgId); ++i)
            broadcast.words.push_back(static_cast<const uint32_t*>(param)[i]);
        R().broadcasts.push_back(broadcast);
    }
    // Recording only observes: messages inside and outside the range alike go on to the default
    // handler.
    return FrameDefProc(hdr, param, result);
}

inline const DnFileCliProcs& FileCli() {
    // Static because DnFileCliSet is handed its address, which has to outlive the call. The
    // entries are positional and must follow the member order of DnFileCliProcs.
    static const DnFileCliProcs procs = {
        [] { return 0u; },
        [](uint32_t* programFileId) {
            *programFileId = 0;
            return uint32_t(FILECLI_STATE_READY);
        },
        [](FileCliProgress* p) {
            *p = {};
            return uint32_t(FILECLI_STATE_READY);
        },
        [](const uint32_t* ids, uint32_t count, uint32_t word) {
            // Copies the ids, so the record does not depend on the caller's buffer after the call.
            D().tasks.emplace_back(ids, ids + count);
            D().taskWords.push_back(word);
            // The size after the push serves as the task id: the first request of a test gets 1,
            // the next 2, and 0 is never returned.
            return uint32_t(D().tasks.size());
        },
        [](uint32_t) {},
        [](uint32_t) { return 2u; },
        [](uint32_t) {},
        [] { return 0u; },
        [] {},
    };
    return procs;
}

// An unpacked server message built slot by slot, with word lists and arrays.
class Record : public gm_test::TMsgRecord<Record> {
public:
    using TMsgRecord::TMsgRecord;
    Record& Words(std::initializer_list<uint32_t> values) {
        for (uint32_t value : values)
            Word(value);
        return *this;
    }
    // A count and a buffer of `max` words, the first ones given.
    Record& Array(std::vector<uint32_t> values, uint32_t max) {
        // The count is written before the resize, so it tells the given words from the padding:
        // {7, 8} with max 4 becomes 2, 7, 8, 0, 0. Values must not exceed max, or the count would
        // be larger than the words that follow.
        Word(uint32_t(values.size()));
        values.resize(max);
        for (uint32_t value : values)
            Word(value);
        return *this;
    }
};

} // namespace it_test

class ItCliTest : public CGameMsgTest {
protected:
    void SetUp() override {
        it_test::D() = it_test::Downloads();
        AgentContextRegister(); // the item agents' definition and the assignments' clock
        StartModule({PROP_SLOT_ITEM_CLI, ItemCliContextCreate, ItemCliContextDestroy,
                     it_test::IT_TEST_CHANNEL, ItemMsgGetRecvDefs, it_test::RecordProc, 0x100000E0,
                     it_test::IT_TEST_UI_LAST});
        DnFileCliSet(&it_test::FileCli());
        DownloadEnable(true);
        ItemCliTestSetSendProc(gm_test::Sent);
        // Drops whatever the setup logged, so a test compares only its own lines.
        m_log.Take();
    }

    void TearDown() override {
        // The base teardown runs first, while the recording file client and the send hook are
        // still installed; only then are they removed.
        CGameMsgTest::TearDown();
        ItemCliTestSetSendProc(nullptr);
        DownloadSetMode(0);
        uint32_t bytes;
        DownloadGetProgress(&bytes);
        DownloadEnable(true);
        DnFileCliSet(nullptr);
    }

    // General information (0x15d, 0x15e).
    static it_test::Record General(uint32_t id, uint32_t itemId, uint32_t fileId, uint32_t type,
                                   uint32_t flags = 0, uint32_t formula = 0) {
        it_test::Record record(id);
        // The word after formula is 9 only when a formula is given, otherwise both are zero.
        record.Words({itemId, fileId, type, 3, 0x1234, formula, formula ? 9u : 0u, flags, 250});
        return record;
    }
    // General information and full detail (0x160, 0x161).
    static it_test::Record Full(uint32_t id, uint32_t itemId, uint32_t type,
                                std::vector<uint32_t> code, uint32_t flags = 0,
                                const std::u16string& name = u"\x0108\x0101\x0102") {
        // Derives a distinct file id from each item id: item 5 gives 0x80000000 | 7005, or
        // 0x80001B5D.
        it_test::Record record = General(id, itemId, 0x80000000 | (7000 + itemId), type, flags);
        record.Words({77, 5}).Text(name, 64).Array(std::move(code), ITEM_CLI_CODE_MAX);
        return record;
    }
    static uint32_t Word(uint32_t modifier, uint32_t argument, uint32_t second = 0) {
        // Nothing is masked: second must fit 8 bits and argument 12, or they spill into the field
        // above. Word(1, 5, 9) gives 0x00100509.
        return modifier << 20 | argument << 8 | second;
    }

    static ItemClient::CItem* Item(uint32_t itemId) { return IItCliItemFind(itemId); }
};
