/*
 * Holds the single UI context and a cache of district counts, and maps unlock types to account
 * features. A counts request finds or adds a record by mission and key, sends the query and marks
 * the record pending. The answer comes later through the application event handler, which fills
 * the record and broadcasts a message so that listeners can read the counts. UiContextCreate sets
 * up both the context and the cache, and a change of account empties the cache.
 */
#include "Kv/Ui/UiContext.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/Frame.h"
#include "Kv/Account/Cli/AcctCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiChar.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Game/AutoTourn/AtnContext.h"
#include "Kv/Ui/Game/GmContext.h"
#include "Kv/Ui/Game/GmHelpGuide.h"
#include "Kv/Ui/Game/Guild/GuildContext.h"
#include "Kv/Ui/Game/Observe/ObContext.h"
#include "Kv/Ui/Game/Person/PersonContext.h"

#include <cstring>
#include <iterator>

// The answer handler copies sizeof(districtCounts) bytes out of the network record, so a longer
// array here would read past the counts received.
static_assert(DISTRICT_COUNT_LANGUAGES == NET_DISTRICT_COUNTS);

namespace {

UiContext* s_uiContext;

void IUiContextStartClocks(UiContext* context) {
    context->loginMinutes = context->playNoticeMinutes = TimeGetMinutes();
}

} // namespace

void UiContextCreate() {
    ASSERT_MSG(!s_uiContext, "!s_context");
    s_uiContext = new UiContext{};
    IUiContextStartClocks(s_uiContext);
    DistrictCountsContextCreate();
    GmContextCreate();
    AtnContextCreate();
    GuildContextCreate();
    HelpGuideContextCreate();
    ObContextCreate();
    PersonContextCreate();
}

void UiContextDestroy() {
    if (!s_uiContext)
        return;
    DistrictCountsContextDestroy();
    // The game windows' contexts go with the game-UI context.
    GmContextDestroy();
    delete s_uiContext;
    // Cleared so that a second destroy returns early and a later create passes its assertion.
    s_uiContext = nullptr;
}

void UiContextSetAccount(const uint8_t key[UI_ACCOUNT_KEY_BYTES]) {
    ASSERT_MSG(s_uiContext, "s_context");
    // The same key returns early and keeps the counts and both clocks, so setting one account
    // twice does not restart its play time.
    if (!std::memcmp(s_uiContext->accountKey, key, UI_ACCOUNT_KEY_BYTES))
        return;
    DistrictCountsContextReset();
    // The game windows' contexts are reset with the game-UI context.
    GmContextReset();
    std::memcpy(s_uiContext->accountKey, key, UI_ACCOUNT_KEY_BYTES);
    IUiContextStartClocks(s_uiContext);
}

UiContext* UiContextGet() {
    ASSERT_MSG(s_uiContext, "s_context");
    return s_uiContext;
}

namespace DistrictCounts {

using QueryList = TList<QueryRecord>;
QueryList* s_context;

} // namespace DistrictCounts

namespace {

using DistrictCounts::QueryRecord;

// A pair has at most one record, because DistrictCountsRequest adds one only after this search has
// failed.
QueryRecord* IDistrictCountsFind(uint32_t mission, uint32_t key) {
    for (QueryRecord* record = DistrictCounts::s_context->Head(); record;
         record = DistrictCounts::s_context->Next(record)) {
        if (record->mission == mission && record->key == key)
            return record;
    }
    return nullptr;
}

// A new record has answerMs 0, which could pass for recent while the clock is still low, hence the
// test of received. An answer taken at 100000 ms is fresh up to 130999 and no longer at 131000.
bool IDistrictCountsIsFresh(const QueryRecord* record) {
    return record->received && TimeGetMs() - record->answerMs < DISTRICT_COUNTS_FRESH_MS;
}

void IDistrictCountsDrop(bool (*drop)(const QueryRecord*)) {
    QueryRecord* record = DistrictCounts::s_context->Head();
    while (record) {
        // The link lies inside the record, so the next one is read before the delete.
        QueryRecord* next = DistrictCounts::s_context->Next(record);
        if (drop(record)) {
            DistrictCounts::s_context->Unlink(record);
            delete record;
        }
        record = next;
    }
}

void IDistrictCountsOnApp(const EventInfo* info, const void* payload) {
    EventAppHdr hdr;
    if (info->bytes < sizeof(hdr))
        return;
    std::memcpy(&hdr, payload, sizeof(hdr));
    if (hdr.code != NET_EVENT_DISTRICT_COUNTS)
        return;
    NetDistrictCountsRecord answer;
    // The earlier size check keeps this subtraction from wrapping below zero. Both the length in
    // the header and the length of the event must fit a whole answer.
    if (hdr.bytes != sizeof(answer) || info->bytes - sizeof(hdr) < sizeof(answer)) {
        LogMsg(LOG_ERROR, "IDistrictCountsOnApp (%u bytes): not a district-count answer",
               hdr.bytes);
        return;
    }
    std::memcpy(&answer, static_cast<const uint8_t*>(payload) + sizeof(hdr), sizeof(answer));
    // The answer is matched by the mission and key in words 1 and 2. If the record was dropped
    // meanwhile, as after an account change, the answer is ignored.
    QueryRecord* record = IDistrictCountsFind(answer.words[1], answer.words[2]);
    if (!record)
        return;
    // A failed request may be asked again; its old counts stay what they were.
    record->pending = 0;
    if (answer.error)
        return;
    std::memcpy(record->districtCounts, answer.counts, sizeof(record->districtCounts));
    record->received = 1;
    record->answerMs = TimeGetMs();
    UiMsgDistrictCounts msg{record->mission, record->key};
    // Sent after the record is filled, so a listener that calls DistrictCountsGet reads the new
    // counts.
    FrameBroadcast(UI_MSG_DISTRICT_COUNTS, &msg, nullptr);
}

} // namespace

void DistrictCountsContextCreate() {
    ASSERT_MSG(!DistrictCounts::s_context, "!DistrictCounts::s_context");
    DistrictCounts::s_context = new DistrictCounts::QueryList(LinkOffset<QueryRecord>(&QueryRecord::link));
    // Added last, because the handler searches the list.
    EventHandlerAdd(EVENT_APP, IDistrictCountsOnApp, 0);
}

void DistrictCountsContextDestroy() {
    ASSERT_MSG(DistrictCounts::s_context, "DistrictCounts::s_context");
    // The handler goes first, so that no answer is looked up in a list that is being taken down.
    EventHandlerRemove(EVENT_APP, IDistrictCountsOnApp);
    DistrictCountsContextReset();
    delete DistrictCounts::s_context;
    DistrictCounts::s_context = nullptr;
}

void DistrictCountsRequest(uint32_t mission, uint32_t key) {
    ASSERT_MSG(DistrictCounts::s_context, "DistrictCounts::s_context");
    QueryRecord* record = IDistrictCountsFind(mission, key);
    if (!record) {
        record = new QueryRecord{};
        record->mission = mission;
        record->key = key;
        DistrictCounts::s_context->LinkTail(record);
    }
    // A pending or fresh record sends nothing, so screens may call this repeatedly without a
    // request each time.
    if (record->pending || IDistrictCountsIsFresh(record))
        return;
    if (!KcApiIsLoggedIn())
        KcApiLogin(nullptr, nullptr, nullptr);
    KcApiRequestDistrictCounts(MissionCliGetGameType(mission, 0), mission, key);
    record->pending = 1;
}

// Adds no record. A first request still under way already counts as fresh, and DistrictCountsGet
// then returns zeros.
uint32_t DistrictCountsGetState(uint32_t mission, uint32_t key) {
    ASSERT_MSG(DistrictCounts::s_context, "DistrictCounts::s_context");
    const QueryRecord* record = IDistrictCountsFind(mission, key);
    if (!record)
        return DISTRICT_COUNTS_NONE;
    return record->pending || IDistrictCountsIsFresh(record) ? DISTRICT_COUNTS_FRESH
                                                             : DISTRICT_COUNTS_STALE;
}

uint32_t DistrictCountsGet(uint32_t mission, uint32_t key, uint32_t language) {
    ASSERT_MSG(DistrictCounts::s_context, "DistrictCounts::s_context");
    const QueryRecord* queryRecord = IDistrictCountsFind(mission, key);
    // The record must exist: any state but DISTRICT_COUNTS_NONE shows that it does. The language
    // index runs from 0 to 10.
    ASSERT_MSG(queryRecord, "queryRecord");
    ASSERT_MSG(language < std::size(queryRecord->districtCounts),
               "language < marrsize(DistrictCounts::QueryRecord, districtCounts)");
    return queryRecord->districtCounts[language];
}

void DistrictCountsForgetOld() {
    ASSERT_MSG(DistrictCounts::s_context, "DistrictCounts::s_context");
    IDistrictCountsDrop([](const QueryRecord* record) {
        // Records that never had an answer stay, so a first reply still on its way finds its
        // place.
        return record->received && TimeGetMs() - record->answerMs > DISTRICT_COUNTS_FORGET_MS;
    });
}

// Deletes the records but keeps the list and the handler, so new requests work at once.
void DistrictCountsContextReset() {
    ASSERT_MSG(DistrictCounts::s_context, "DistrictCounts::s_context");
    IDistrictCountsDrop([](const QueryRecord*) { return true; });
}

namespace {

// Unlock type -> its feature and, for types 3 and 4, the feature that adds to it.
struct UiAccountUnlock {
    uint32_t feature;
    uint32_t extra;
};
constexpr uint32_t UI_ACCOUNT_FEATURE_NONE = ~0u;
// The row index is the unlock type, so the order of the rows must not change.
constexpr UiAccountUnlock s_uiAccountUnlocks[UI_UNLOCK_TYPES] = {
    {5, UI_ACCOUNT_FEATURE_NONE}, {36, UI_ACCOUNT_FEATURE_NONE}, {4, UI_ACCOUNT_FEATURE_NONE},
    {2, 44}, {3, 45},
};

} // namespace

// Type 3 adds features 2 and 44: with 3 and 2 available the result is 5. Types 0 to 2 read one
// feature.
uint32_t UiAccountFeatureGetUnlockCount(uint32_t unlockType) {
    ASSERT_MSG(unlockType < UI_UNLOCK_TYPES, "No valid case for switch variable");
    const UiAccountUnlock& unlock = s_uiAccountUnlocks[unlockType];
    uint32_t count = AccountCliGetFeatureAvailable(unlock.feature);
    if (unlock.extra != UI_ACCOUNT_FEATURE_NONE)
        count += AccountCliGetFeatureAvailable(unlock.extra);
    return count;
}

// The reverse lookup accepts either column, so features 3 and 45 both give type 4.
uint32_t UiAccountFeatureGetUnlockType(uint32_t feature) {
    for (uint32_t type = 0; type < UI_UNLOCK_TYPES; ++type) {
        if (s_uiAccountUnlocks[type].feature == feature || s_uiAccountUnlocks[type].extra == feature)
            return type;
    }
    ASSERT_MSG(false, "No valid case for switch variable");
    return 0;
}
