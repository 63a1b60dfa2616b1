/*
 * Fills the two lists of the account content panel from record groups, unlock records and a server
 * reply. OnCreate runs ActEdContentEnum over the groups with IActContentAddRow as callback, adds
 * the named unlocks, then puts a fallback text into a list that stayed empty. For an account with
 * the timed bit it also subscribes to application events and asks for the play time; OnEvent takes
 * one reply, unsubscribes and turns it into rows through ActEdContentTimedItems. The group table
 * is shared state that ActEdContentTestSetGroup can replace.
 */
#include "Kv/Ui/Account/ActEdContent.h"

#include "Kv/Const/ConstTime.h"
#include "Kv/Const/ConstUnlock.h"
#include "Kv/Const/ConstWorld.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Account/ActFrLogin.h"
#include "Kv/Ui/Char/UiChSelect.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/UiApi.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr uint32_t ACT_CONTENT_NO_TEXT = 100298;

// Group 1, the major list: the chapters and the timed access.
const ActContentRecord s_actContentMajor[] = {
    {0, 0, {0x1, 0}, {0, 0}, {0, 0}, 1, 91, ACT_CONTENT_NO_TEXT, 0},
    {0, 0, {0x2, 0}, {0, 0}, {0, 0}, 2, 92, ACT_CONTENT_NO_TEXT, 0},
    {0, 0, {0x4, 0}, {0, 0}, {0, 0}, 3, 51763, ACT_CONTENT_NO_TEXT, 0},
    {0, 0, {0, 0}, {0x20000, 0}, {0, 0}, 4, 57877, ACT_CONTENT_NO_TEXT, 0},
    {0, 0, {0, 0x40000000}, {0, 0}, {0, 0}, 0, 86, ACT_CONTENT_NO_TEXT, 0},
};
static_assert(std::size(s_actContentMajor) == ACT_CONTENT_GROUP_ROWS[ACT_CONTENT_GROUP_MAJOR]);

// The rows of groups 0, 2 and 3 (features, further access, unlocked items) are not
// known in this build: they hold none, and the minor list shows what the unlock names
// give.
struct ActContentGroup {
    const ActContentRecord* records;
    uint32_t count;
};
// Not const, because ActEdContentTestSetGroup swaps entries. An entry only points at its records,
// so an array put here must outlive its use.
ActContentGroup s_actContentGroups[ACT_CONTENT_GROUPS] = {
    {nullptr, 0},
    {s_actContentMajor, uint32_t(std::size(s_actContentMajor))},
    {nullptr, 0},
    {nullptr, 0},
};

// The low word comes first: {0, 0x40000000} gives 0x4000000000000000, the same value as
// ACT_CONTENT_TIMED_BIT.
uint64_t IActContentWide(const uint32_t words[2]) {
    return uint64_t(words[1]) << 32 | words[0];
}

// The four conditions must all hold, and a zero mask passes its condition. The range checks stand
// before the shifts because shifting a 32-bit value by a negative count or by 32 and more is
// undefined. Example: the row for chapter 4 has only accessEx 0x20000, so it shows when bit 17 of
// the second set is on, whatever the territory, kind and first set are.
bool IActContentShown(const ActContentRecord& r, int32_t territory, uint64_t access,
                      uint64_t accessEx, uint32_t kind) {
    if (r.territoryMask && (territory < 0 || territory >= 32 || !(r.territoryMask >> territory & 1)))
        return false;
    if (r.kindMask && (kind >= 32 || !(r.kindMask >> kind & 1)))
        return false;
    const uint64_t need = IActContentWide(r.access), needEx = IActContentWide(r.accessEx);
    if (need && !(need & access))
        return false;
    return !needEx || (needEx & accessEx);
}

bool IActContentTimed() {
    return (KcApiGetAccessFlags(0) & ACT_CONTENT_TIMED_BIT) != 0;
}

// ---- The lists: static texts with insets on all sides in a frame-list page ----

int IActContentItemProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // A thin class over CtlTextProc: the class query names the text control as base, the insets
    // query is answered here, and everything else goes to FrameDefProc.
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlTextProc;
        return 0;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {ACT_CONTENT_ITEM_INSET, ACT_CONTENT_ITEM_INSET,
                                              ACT_CONTENT_ITEM_INSET, ACT_CONTENT_ITEM_INSET};
        return 0;
    default:
        return FrameDefProc(hdr, param, result);
    }
}

FrameId IActContentCreateList(FrameId panel, int32_t code, const char16_t* name) {
    const CtlViewFrameCreate page = {0, CtlFrameListProc, nullptr};
    const FrameId list =
        FrameCreate(panel, ACT_CONTENT_LIST_STYLE, code, UiCtlViewProc, &page, name);
    // The view takes CtlFrameListProc as its page, so rows belong to the page that
    // ActEdContentGetListPage returns and not to this frame.
    if (FrameIsValid(list))
        FrameAddClass(list, UiCtlPanelProc, ACT_CONTENT_LIST_PANEL);
    return list;
}

// Probes the item codes from 0 up to the first one without a frame. That equals the row count
// because IActContentAdd gives a new item the current count as its code, which leaves no gaps:
// with items 0, 1 and 2 the probe stops at 3. A null page counts as 0.
uint32_t IActContentCount(FrameId page) {
    uint32_t count = 0;
    while (page && CtlFrameListGetItemFrameId(page, int32_t(count)))
        ++count;
    return count;
}

// The text is kept before the item is made: making a frame may reuse the encoder's
// temporary buffers.
void IActContentAdd(FrameId page, const char16_t* coded) {
    // Without a page the text is dropped, so callers need no check of their own.
    if (!page)
        return;
    TArray<char16_t> text;
    // The + 1 copies the terminator too, since the text is later handed over as a plain pointer.
    text.Add(coded, StrLen(coded) + 1);
    const FrameId item = CtlFrameListAddItem(page, 0, int32_t(IActContentCount(page)),
                                             IActContentItemProc, nullptr);
    if (FrameIsValid(item))
        CtlTextSetCodedText(item, text.Ptr());
}

// The unlocks the account holds that have a name, counted ones with their count.
void IActContentAddUnlocks(FrameId page) {
    // The record indices start at 1, so the last valid one is CONST_UNLOCK_RECORDS itself.
    for (uint32_t index = 1; index <= CONST_UNLOCK_RECORDS; ++index) {
        const ConstUnlockRecord* record = ConstUnlockGetRecord(index);
        const uint32_t count = KcApiGetUnlockCount(record->type);
        if (!count || !record->textId)
            continue;
        if (!record->counted) {
            IActContentAdd(page, TextEncodeId(record->textId));
            continue;
        }
        // Holds the encoded name that the second parameter points to, so it has to live until the
        // outer text is encoded.
        TextWordArray name;
        const TextParam params[] = {
            TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, count),
            TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, TextEncodeIdTo(&name, record->textId)),
            TEXT_PARAM_END};
        IActContentAdd(page, TextEncodeIdParams(ACT_CONTENT_TEXT_COUNTED, params));
    }
}

struct ActContentAddContext {
    FrameId list;
    uint64_t accessEx;
};

// A row: skipped for the timed access (its time comes from the server); owned ones show
// their owned text; true for a row the account does not own.
bool IActContentAddRow(const ActContentRecord& r, void* user) {
    const auto* context = static_cast<const ActContentAddContext*>(user);
    // Matches the timed row by its exact access words. Returning false keeps that row from
    // counting as something the account lacks.
    if (!r.access[0] && r.access[1] == 0x40000000)
        return false;
    // A record whose owned words are zero can't match and so reads as not owned. The built-in
    // major rows are like that: when shown they use textNotOwned and return true.
    const bool owned = (IActContentWide(r.owned) & context->accessEx) != 0;
    TextWordArray nested;
    const TextParam params[] = {
        TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST,
                      TextEncodeIdTo(&nested, r.chapter ? ConstChapterGetName(r.chapter) : 0)),
        TEXT_PARAM_END};
    IActContentAdd(context->list,
                   TextEncodeIdParams(owned ? r.textOwned : r.textNotOwned, params));
    return !owned;
}

class CActEdContent final : public UiCtlInstance {
public:
    void OnCreate(const void* param) override;
    void OnEvent(const void* param) override;
    void OnNotify(const void* param) override;

private:
    FrameId Page(int32_t code) const { return ActEdContentGetListPage(m_frameId, code); }
};

void CActEdContent::OnCreate(const void*) {
    static const struct {
        int32_t code;
        const char16_t* name;
        uint32_t text;
    } s_texts[] = {{ACT_CONTENT_CHILD_TEXT_MAJOR, u"TextMajor", ACT_CONTENT_TEXT_MAJOR},
                   {ACT_CONTENT_CHILD_TEXT_MINOR, u"TextMinor", ACT_CONTENT_TEXT_MINOR}};
    for (const auto& t : s_texts) {
        FrameId text = FrameCreate(m_frameId, 0, t.code, CtlTextProc, nullptr, t.name);
        CtlTextSetCodedText(text, TextEncodeId(t.text));
        FrameSetTextStyle(text, 8);
    }
    IActContentCreateList(m_frameId, ACT_CONTENT_CHILD_LIST_MAJOR, u"ListMajor");
    IActContentCreateList(m_frameId, ACT_CONTENT_CHILD_LIST_MINOR, u"ListMinor");
    const FrameId major = Page(ACT_CONTENT_CHILD_LIST_MAJOR);
    const FrameId minor = Page(ACT_CONTENT_CHILD_LIST_MINOR);
    const int32_t territory = KcApiGetAccountTerritory();
    const uint64_t access = KcApiGetAccessFlags(0), accessEx = KcApiGetAccessFlagsEx(0);
    const uint32_t kind = KcApiGetAccountKind();
    ActContentAddContext toMajor = {major, accessEx}, toMinor = {minor, accessEx};
    // m tells whether the major list got a row the account does not own. IActContentAddRow does
    // the adding on the way, so the order of these calls is the order of the rows.
    const bool m =
        ActEdContentEnum(1, territory, access, accessEx, kind, IActContentAddRow, &toMajor);
    ActEdContentEnum(0, territory, access, accessEx, kind, IActContentAddRow, &toMinor);
    // Group 0 and group 3 share the minor list, but only group 3's answer is kept, for the extra
    // line below.
    const bool n =
        ActEdContentEnum(3, territory, access, accessEx, kind, IActContentAddRow, &toMinor);
    IActContentAddUnlocks(minor);
    // The extra major line appears when group 3 gave a row that is not owned while group 1 gave
    // none.
    if (n && !m)
        IActContentAdd(major, TextEncodeId(ACT_CONTENT_TEXT_MORE));
    const bool timed = IActContentTimed();
    // For timed access the empty text has to wait: the server's reply may still bring rows, and
    // OnEvent repeats this check once it is there.
    if (!IActContentCount(major) && !timed)
        IActContentAdd(major, TextEncodeId(ActEdContentGetEmptyText()));
    if (!IActContentCount(minor))
        IActContentAdd(minor, TextEncodeId(ACT_CONTENT_TEXT_EMPTY_MINOR));
    // These two account kinds get the billing link. Its child code differs from the store link's,
    // and OnNotify tells the two apart by that code.
    const bool billing = kind == 10 || kind == 12;
    const char16_t* link =
        TextEncodeId(billing ? ACT_CONTENT_TEXT_BILLING : ACT_CONTENT_TEXT_STORE);
    FrameCreate(m_frameId, 0, billing ? ACT_CONTENT_CHILD_BILLING : ACT_CONTENT_CHILD_TEXT_STORE,
                CtlTextMlProc, &link, billing ? u"ChinaBilling" : u"TextStore");
    FrameApplyForm(m_frameId, u"ActEdContent");
    if (timed) {
        // Subscribed before the request goes out, so that the reply can't come while nobody
        // listens.
        FrameSubscribe(m_frameId, FRAME_MSG_APP_EVENT);
        UiChSelectGetApi().requestTimedAccess();
    }
    FrameAddClass(m_frameId, ActFrBorderProc, ACT_CONTENT_BORDER);
}

void CActEdContent::OnEvent(const void* param) {
    const auto& event = *static_cast<const FrameAppEventMsg*>(param);
    if (event.code != NET_EVENT_ACCOUNT_CONTENT)
        return;
    // One reply is enough. After this a further content event no longer reaches the panel and
    // can't add the rows twice.
    FrameUnsubscribe(m_frameId, FRAME_MSG_APP_EVENT);
    // One slot for the remaining time and one for each possible entry. The items point into these
    // arrays, so they must stay alive until the loop has added the rows.
    TArray<char16_t> storage[1 + KC_ACCOUNT_CONTENT_MAX];
    ActContentTimedItems items = {};
    const FrameId major = Page(ACT_CONTENT_CHILD_LIST_MAJOR);
    if (ActEdContentTimedItems(event.data, event.bytes, storage, &items))
        for (uint32_t i = 0; i < items.count; ++i)
            IActContentAdd(major, items.items[i]);
    // Also reached after a failed or empty reply, so the list does not stay blank.
    if (!IActContentCount(major))
        IActContentAdd(major, TextEncodeId(ActEdContentGetEmptyText()));
}

void CActEdContent::OnNotify(const void* param) {
    const auto& note = *static_cast<const FrameNotifyMsg*>(param);
    if (note.notifyId != 7)
        return;
    // The store link is passed up, and the account editor forwards it to its own parent; the
    // billing page is opened right here.
    if (note.childCode == ACT_CONTENT_CHILD_TEXT_STORE)
        FrameNotifyParent(m_frameId, ACT_CONTENT_NOTIFY_STORE, nullptr, nullptr);
    else if (note.childCode == ACT_CONTENT_CHILD_BILLING)
        UiUrlOpen(ACT_CONTENT_URL_BILLING);
}

} // namespace

const ActContentRecord* ActEdContentGetGroup(uint32_t group, uint32_t* count) {
    // The count is set for a bad group as well, so the loop in ActEdContentEnum simply runs zero
    // times.
    if (group >= ACT_CONTENT_GROUPS) {
        *count = 0;
        return nullptr;
    }
    *count = s_actContentGroups[group].count;
    return s_actContentGroups[group].records;
}

void ActEdContentTestSetGroup(uint32_t group, const ActContentRecord* records, uint32_t count) {
    // The records are not copied, so the caller's array must stay valid until the group is set
    // again.
    ASSERT_MSG(group < ACT_CONTENT_GROUPS, "group < ACT_CONTENT_GROUPS");
    ASSERT_MSG(count <= ACT_CONTENT_GROUP_ROWS[group], "count <= rows");
    if (records)
        s_actContentGroups[group] = {records, count};
    else if (group == ACT_CONTENT_GROUP_MAJOR)
        s_actContentGroups[group] = {s_actContentMajor, uint32_t(std::size(s_actContentMajor))};
    else
        s_actContentGroups[group] = {nullptr, 0};
}

FrameId ActEdContentGetListPage(FrameId panel, int32_t code) {
    const FrameId list = FrameGetChild(panel, code);
    return list ? CtlViewGetPageFrame(list) : 0;
}

bool ActEdContentEnum(uint32_t group, int32_t territory, uint64_t access, uint64_t accessEx,
                      uint32_t kind, ActContentCallback callback, void* user) {
    uint32_t count = 0;
    const ActContentRecord* records = ActEdContentGetGroup(group, &count);
    bool any = false;
    // The callback stands before "|| any" on purpose. The other way round, the first true result
    // would short-circuit and the remaining rows would not be added.
    for (uint32_t i = 0; i < count; ++i)
        if (IActContentShown(records[i], territory, access, accessEx, kind))
            any = callback(records[i], user) || any;
    return any;
}

uint32_t ActEdContentGetEmptyText() {
    // The order decides when several cases fit: the account kind comes first, then unlock 68, then
    // 70. An account holding both unlocks gets the text for 68.
    const uint32_t kind = KcApiGetAccountKind();
    if (kind == 10 || kind == 12)
        return ACT_CONTENT_TEXT_EMPTY_BILLING;
    if (KcApiGetUnlockCount(68))
        return ACT_CONTENT_TEXT_EMPTY_68;
    if (KcApiGetUnlockCount(70))
        return ACT_CONTENT_TEXT_EMPTY_70;
    return ACT_CONTENT_TEXT_EMPTY;
}

bool ActEdContentTimedItems(const void* data, uint32_t bytes, TArray<char16_t> storage[],
                            ActContentTimedItems* out) {
    // The count is cleared before any check, so a false return leaves no items. The caller must
    // pass at least 1 + KC_ACCOUNT_CONTENT_MAX storage arrays and keep them as long as it uses
    // out.
    out->count = 0;
    if (!data || bytes < sizeof(KcAccountContentRecord)) {
        LogMsg(LOG_ERROR, "ActEdContent: timed access of %u bytes", bytes);
        return false;
    }
    KcAccountContentRecord record;
    // Copied out after the size check, so the event's data need not be aligned for the record.
    std::memcpy(&record, data, sizeof(record));
    if (record.error)
        return false;
    uint32_t entries = record.count;
    // The clamp bounds the reads from record.entries as well as the writes to storage and
    // out->items.
    if (entries > KC_ACCOUNT_CONTENT_MAX) {
        LogMsg(LOG_ERROR, "ActEdContent: %u timed-access entries; showing %u", entries,
               KC_ACCOUNT_CONTENT_MAX);
        entries = KC_ACCOUNT_CONTENT_MAX;
    }
    // A zero word gives no line, and the first entry then takes slot 0. The product is formed in
    // 64 bits and capped: 90 becomes 5400, and from 71582789 on the result is UINT32_MAX instead
    // of a wrapped small number.
    if (record.word) {
        const TextParam params[] = {
            TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST,
                          ConstTimeEncodeHoursMinutes(uint32_t(
                              std::min<uint64_t>(uint64_t(record.word) * 60, UINT32_MAX)))),
            TEXT_PARAM_END};
        TextEncodeIdParamsTo(&storage[out->count], ACT_CONTENT_TEXT_REMAINING, params);
        out->items[out->count] = storage[out->count].Ptr();
        ++out->count;
    }
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t hours = record.entries[i][0], count = record.entries[i][1];
        // The elapsed text gets an array of its own because the parameter keeps only a pointer to
        // it until the encoding below. The hours are capped like the word above: 2 gives 7200, and
        // from 1193047 on it is UINT32_MAX.
        TextWordArray elapsed;
        TextAppendCoded(&elapsed, ConstTimeFormatSimpleElapsed(
                                      uint32_t(std::min<uint64_t>(uint64_t(hours) * 3600, UINT32_MAX))));
        const TextParam params[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, count),
                                    TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, elapsed.Ptr()),
                                    TEXT_PARAM_END};
        // out->count is the running slot for both kinds of line, so text and pointer share an
        // index. A count of exactly 1 takes the singular text; 0 takes the plural.
        TextEncodeIdParamsTo(&storage[out->count],
                             count == 1 ? ACT_CONTENT_TEXT_ENTRY : ACT_CONTENT_TEXT_ENTRIES, params);
        out->items[out->count] = storage[out->count].Ptr();
        ++out->count;
    }
    return true;
}

int ActEdContentFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CActEdContent>(hdr, param, result);
}
