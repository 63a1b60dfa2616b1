/*
 * Lets the player compose a district from three dependent drop-down lists: region, language and
 * instance. Region and language together give the territory, and the territory gives the
 * instances, so the lists are filled in that order and a change in one rebuilds those after it.
 * The selection is not stored apart: it is read back from the lists' item values whenever it is
 * needed. The lists are empty until UI_CTL_DISTRICT_SELECT_MSG_SET arrives, and reading a
 * selection before that asserts. Opening the instance list without fresh population counts
 * requests them and disables the lists until the counts broadcast comes in.
 */
#include "Kv/Ui/Controls/UiCtlDistrict.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"
#include "Kv/Lang/LangApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/UiContext.h"
#include "Net/GameLib/GmTerritory.h"

#include <algorithm>
#include <new>

namespace {

// These codes address the children in Child() and come back as childCode in the notifications that
// OnNotify handles.
enum : int32_t {
    SELECT_CHILD_OK,
    SELECT_CHILD_CANCEL,
    SELECT_CHILD_INSTANCES,
    SELECT_CHILD_LANGUAGES,
    SELECT_CHILD_REGIONS,
};
constexpr uint32_t SELECT_OK_STYLE = 0x24300;
// The selector's travel style reaches the dialog as this frame style.
constexpr uint32_t SELECT_STYLE_TRAVEL = 0x1000;
constexpr uint32_t SELECT_CANCEL_STYLE = 0x22300;
constexpr uint32_t SELECT_LIST_STYLE = 0x300;
constexpr uint32_t SELECT_TEXT_OK = 35;
constexpr uint32_t SELECT_TEXT_TRAVEL = 687;
constexpr uint32_t SELECT_TEXT_CANCEL = 24;
constexpr uint32_t SELECT_TEXT_NONE = 3;
constexpr uint32_t SELECT_TEXT_ANY = 68155;
constexpr uint32_t SELECT_TEXT_NUMBERED = 68157;
constexpr uint32_t SELECT_REGION_INTERNATIONAL = 5;
// The order in which the regions are listed. A list position is therefore not a region number
// (region 4 stands second if 0 and 4 are both offered), so code must go by the item value, which
// holds the region.
constexpr uint32_t s_selectRegionOrder[] = {0, 4, 3, 1, 2, 5};

// Created in FRAME_MSG_CREATE and freed in FRAME_MSG_DESTROY; the frame's param word owns it in
// between.
class UiCtlDistrictSelect {
public:
    explicit UiCtlDistrictSelect(FrameId frameId) : m_frameId(frameId) {}

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void Set(const UiDistrict& district);
    void BuildRegions(uint32_t select);
    void BuildLanguages(uint32_t select);
    void BuildInstances(uint32_t keep);
    void UpdateEnabled();
    uint32_t SelectedRegion() const;
    int32_t SelectedTerritory() const;
    uint32_t SelectedLanguage() const;
    UiDistrict Selection() const;
    void ShowLanguages();
    void OnNotify(const FrameNotifyMsg& note);
    void Layout(float width, float height);
    Coord2f Measure(float width, float height);

    FrameId m_frameId;
    float m_widths[3] = {0, 0, 0}; // instances, languages, regions: only grow
    // MISSIONS means that no district has been set; BuildInstances then asks for no counts.
    uint32_t m_mission = MISSIONS;
    // Is 1 from a request for counts until the matching broadcast. UpdateEnabled keeps the lists
    // disabled meanwhile, so the player can't change the territory that the reply is compared
    // with.
    uint32_t m_countsPending = 0;
};

// Gives ~0u if nothing is selected. That equals DISTRICT_INSTANCE_NONE, so BuildInstances can take
// the result as it is, and it is out of range for a region or a language.
uint32_t ISelectValue(FrameId list) {
    uint32_t selection = CtlDropListGetSelection(list);
    return selection == CTL_DROPLIST_INDEX_NULL ? ~0u : CtlDropListGetItemValue(list, selection);
}

// The value must be in the list: a missing one asserts and leaves the selection alone. Callers
// either add the value first or check for it.
void ISelectPick(FrameId list, uint32_t value) {
    for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i) {
        if (CtlDropListGetItemValue(list, i) == value) {
            CtlDropListSelect(list, i);
            return;
        }
    }
    ASSERT_MSG(false, "entryWasFound");
}

// A list with fewer than two items offers no choice and is disabled, which also covers the empty
// lists before the first Set.
void UiCtlDistrictSelect::UpdateEnabled() {
    for (int32_t code : {SELECT_CHILD_INSTANCES, SELECT_CHILD_LANGUAGES, SELECT_CHILD_REGIONS}) {
        FrameId list = Child(code);
        FrameEnable(list, !m_countsPending && CtlDropListGetCount(list) >= 2);
    }
}

uint32_t UiCtlDistrictSelect::SelectedRegion() const {
    uint32_t selectedRegion = ISelectValue(Child(SELECT_CHILD_REGIONS));
    // This also catches an empty region list, as ISelectValue then gives ~0u.
    ASSERT_MSG(selectedRegion < DISTRICT_REGIONS, "DISTRICT_REGIONS != selectedRegion");
    return selectedRegion;
}

uint32_t UiCtlDistrictSelect::SelectedLanguage() const {
    return ISelectValue(Child(SELECT_CHILD_LANGUAGES));
}

// A region can span several territories, so the region alone is not enough; the shown language
// decides between them. Both lists must have been filled.
int32_t UiCtlDistrictSelect::SelectedTerritory() const {
    int32_t selectedTerritory = UiDistrictRegionTerritory(SelectedRegion(), SelectedLanguage());
    ASSERT_MSG(selectedTerritory != TERRITORIES, "TERRITORIES != selectedTerritory");
    return selectedTerritory;
}

// The language list holds languages as shown to the player, while a UiDistrict carries the
// district's own language, so the value is mapped through the territory first. A result of 18
// would mean no language.
UiDistrict UiCtlDistrictSelect::Selection() const {
    int32_t territory = SelectedTerritory();
    uint32_t selectedDistrictLanguage = GmDistrictGetLanguage(territory, SelectedLanguage());
    ASSERT_MSG(selectedDistrictLanguage < 18, "LANGUAGES != selectedDistrictLanguage");
    return {m_mission, territory, selectedDistrictLanguage,
            ISelectValue(Child(SELECT_CHILD_INSTANCES))};
}

// Offers the regions that the account's territory may join. Several territories can map to one
// region, so they are collected as flags first and the region is listed once.
void UiCtlDistrictSelect::BuildRegions(uint32_t select) {
    FrameId list = Child(SELECT_CHILD_REGIONS);
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    int32_t account = KcApiGetAccountTerritory();
    bool offered[DISTRICT_REGIONS] = {};
    for (int32_t territory = 0; territory < TERRITORIES; ++territory) {
        if (GmTerritoryCanJoin(account, territory))
            offered[UiDistrictRegionOf(territory)] = true;
    }
    // The international territory is -2, outside the loop's range of 0 to 6, so it has to be asked
    // for separately. The result replaces whatever the loop left for region 5.
    offered[SELECT_REGION_INTERNATIONAL] = GmTerritoryCanJoin(account, TERRITORY_INTERNATIONAL);
    for (uint32_t region : s_selectRegionOrder) {
        if (offered[region])
            CtlDropListAddItem(list, TextEncodeId(UiDistrictRegionName(region)), region);
    }
    // A district without a known region falls back to the region of the current territory. The
    // region picked must be among those offered, or ISelectPick asserts.
    if (select >= DISTRICT_REGIONS)
        select = UiDistrictRegionOf(KcApiGetTerritory());
    ISelectPick(list, select);
}

// Needs a selected region. A `select` that is not listed is allowed here, unlike in BuildRegions:
// the first entry is taken, and callers pass ~0u to ask for just that.
void UiCtlDistrictSelect::BuildLanguages(uint32_t select) {
    FrameId list = Child(SELECT_CHILD_LANGUAGES);
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    uint32_t region = SelectedRegion();
    if (region == SELECT_REGION_INTERNATIONAL) {
        uint32_t outpostLanguageCount = 0;
        const uint32_t* languages =
            GmDistrictGetLanguages(TERRITORY_INTERNATIONAL, &outpostLanguageCount);
        ASSERT_MSG(outpostLanguageCount, "outpostLanguageCount");
        // The list is hidden for this region, but it still needs one selected entry, because
        // SelectedTerritory and Selection read their language from it.
        CtlDropListAddItem(list, TextEncodeId(SELECT_TEXT_NONE), languages[0]);
    } else {
        int32_t account = KcApiGetAccountTerritory();
        // Merges the languages of the region's joinable territories, so that one shared by two
        // territories is listed once, in order of language number.
        bool shown[18] = {};
        for (int32_t territory = 0; territory < TERRITORIES; ++territory) {
            if (UiDistrictRegionOf(territory) != region || !GmTerritoryCanJoin(account, territory))
                continue;
            uint32_t count = 0;
            const uint32_t* languages = GmDistrictGetLanguages(territory, &count);
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t language = UiDistrictShownLanguage(territory, languages[i]);
                if (language < 18)
                    shown[language] = true;
            }
        }
        for (uint32_t language = 0; language < 18; ++language) {
            if (shown[language])
                CtlDropListAddItem(list, TextEncodeId(LangGetName(language)), language);
        }
    }
    uint32_t count = CtlDropListGetCount(list);
    // Looked up beforehand because ISelectPick asserts on a value that is not in the list.
    bool listed = false;
    for (uint32_t i = 0; i < count && !listed; ++i)
        listed = CtlDropListGetItemValue(list, i) == select;
    if (listed)
        ISelectPick(list, select);
    else if (count)
        CtlDropListSelect(list, 0);
}

// Lists "any" (value 0) and then the numbered instances, and selects `keep`. Needs the region and
// language selections. With a count of 3 and `keep` 5 the list is any, 1, 2, 3, 5, with 5
// selected; with `keep` 0 it is any, 1, 2, 3, with "any" selected.
void UiCtlDistrictSelect::BuildInstances(uint32_t keep) {
    FrameId list = Child(SELECT_CHILD_INSTANCES);
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    int32_t territory = SelectedTerritory();
    uint32_t language = GmDistrictGetLanguage(territory, SelectedLanguage());
    CtlDropListAddItem(list, TextEncodeId(SELECT_TEXT_ANY), 0);
    // Instance 1 is offered even if no counts are known or the count is 0. Counts that are known
    // but no longer fresh are still used here; OnNotify refreshes them when the list is opened.
    uint32_t n = 1;
    if (m_mission < MISSIONS &&
        DistrictCountsGetState(m_mission, uint32_t(territory)) != DISTRICT_COUNTS_NONE &&
        language < DISTRICT_COUNT_LANGUAGES)
        n = std::max(DistrictCountsGet(m_mission, uint32_t(territory), language), 1u);
    auto add = [&](uint32_t instance) {
        ASSERT_MSG(instance > 0, "instance > 0");
        const TextParam params[] = {TextParamNumber(1, instance), TEXT_PARAM_END};
        CtlDropListAddItem(list, TextEncodeIdParams(SELECT_TEXT_NUMBERED, params), instance);
    };
    for (uint32_t i = 1; i <= n; ++i)
        add(i);
    // The instance to keep can lie above the known count. Without its own entry the pick below
    // would assert.
    if (keep != DISTRICT_INSTANCE_NONE && keep > n)
        add(keep);
    ISelectPick(list, keep != DISTRICT_INSTANCE_NONE ? keep : 0);
}

// Layout and Measure skip a hidden list, so the places and the desired size of the dialog both
// change with it and both are invalidated.
void UiCtlDistrictSelect::ShowLanguages() {
    FrameShow(Child(SELECT_CHILD_LANGUAGES), SelectedRegion() != SELECT_REGION_INTERNATIONAL);
    FrameInvalidateLayout(m_frameId, 0);
    FrameInvalidateSize(m_frameId);
}

// The order matters: BuildLanguages reads the selected region, and BuildInstances reads region and
// language. The enabling comes last because it depends on the item counts.
void UiCtlDistrictSelect::Set(const UiDistrict& district) {
    m_mission = district.mission;
    BuildRegions(UiDistrictRegionOf(district.territory));
    BuildLanguages(UiDistrictShownLanguage(district.territory, district.language));
    BuildInstances(district.instance);
    ShowLanguages();
    UpdateEnabled();
}

void UiCtlDistrictSelect::OnNotify(const FrameNotifyMsg& note) {
    // Kept in a local because the parent may destroy the frame while handling a notification, and
    // this object goes with it.
    FrameId id = m_frameId;
    switch (note.childCode) {
    case SELECT_CHILD_OK:
    case SELECT_CHILD_CANCEL: {
        if (note.notifyId != CTL_BTN_NOTIFY_CLICKED)
            return;
        if (note.childCode == SELECT_CHILD_OK) {
            // The parent gets a pointer to this local, so it must copy the district if it needs it
            // after the call.
            UiDistrict chosen = Selection();
            FrameNotifyParent(id, UI_CTL_DISTRICT_SELECT_NOTIFY_OK, &chosen, nullptr);
        } else {
            FrameNotifyParent(id, UI_CTL_DISTRICT_SELECT_NOTIFY_CANCEL, nullptr, nullptr);
        }
        // The parent may already have destroyed the dialog in its handler.
        if (FrameIsValid(id))
            FrameDestroy(id);
        return;
    }
    case SELECT_CHILD_INSTANCES:
        if (note.notifyId == CTL_DROPLIST_NOTIFY_OPENED) {
            uint32_t state = DistrictCountsGetState(m_mission, uint32_t(SelectedTerritory()));
            // The list is closed again rather than shown with old numbers. When the counts arrive,
            // UI_MSG_DISTRICT_COUNTS rebuilds the list and reopens it.
            if (state != DISTRICT_COUNTS_FRESH) {
                FrameSendMessage(Child(SELECT_CHILD_INSTANCES), CTL_DROPLIST_MSG_CLOSE, nullptr,
                                 nullptr);
                DistrictCountsRequest(m_mission, uint32_t(SelectedTerritory()));
                m_countsPending = 1;
                UpdateEnabled();
            }
            return;
        }
        break;
    case SELECT_CHILD_LANGUAGES:
        if (note.notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
            // Another language has its own instances, so a number chosen before is dropped and
            // "any" is selected.
            BuildInstances(0);
            UpdateEnabled();
        }
        break;
    case SELECT_CHILD_REGIONS:
        if (note.notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
            // ~0u matches no language, so the first one of the new region is selected. The
            // instances follow, since they read that language.
            BuildLanguages(~0u);
            BuildInstances(0);
            ShowLanguages();
            UpdateEnabled();
        }
        break;
    default:
        return;
    }
    // Reached after the dependent lists are rebuilt, so that the parent receives a consistent
    // district. Notifications other than a selection end here without a report.
    if (note.notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
        UiDistrict selection = Selection();
        FrameNotifyParent(id, UI_CTL_DISTRICT_SELECT_NOTIFY_CHANGED, &selection, nullptr);
    }
}

// The buttons at the bottom right; above them from the right the instance list and the
// language list at their widest so far, and the region list in the rest.
Coord2f UiCtlDistrictSelect::Measure(float width, float height) {
    Coord2f ok = FrameMeasure(Child(SELECT_CHILD_OK), {width, height});
    Coord2f cancel = FrameMeasure(Child(SELECT_CHILD_CANCEL), {width, height});
    float lists = 0, tallest = 0;
    const int32_t codes[3] = {SELECT_CHILD_INSTANCES, SELECT_CHILD_LANGUAGES, SELECT_CHILD_REGIONS};
    for (uint32_t i = 0; i < 3; ++i) {
        FrameId list = Child(codes[i]);
        if (!FrameIsShown(list))
            continue;
        Coord2f size = FrameMeasure(list, {width, height});
        // A list keeps its widest measure: after 120, a refill that needs 90 still takes 120.
        // Hidden lists are skipped above and keep their stored width for when they return.
        m_widths[i] = std::max(m_widths[i], size.x);
        lists += m_widths[i];
        tallest = std::max(tallest, size.y);
    }
    // Buttons 100 and 100 wide under lists of 150, 80 and 120 give a width of 350, the larger of
    // 200 and 350.
    return {std::max(ok.x + cancel.x, lists), tallest + std::max(ok.y, cancel.y)};
}

void UiCtlDistrictSelect::Layout(float width, float height) {
    // Called for its effect on m_widths, which the placing below relies on; the size it returns is
    // not needed.
    Measure(width, height);
    Coord2f ok = FrameMeasure(Child(SELECT_CHILD_OK), {width, height});
    Coord2f cancel = FrameMeasure(Child(SELECT_CHILD_CANCEL), {width, height});
    FrameSetRect(Child(SELECT_CHILD_CANCEL), {width - cancel.x, 0}, cancel);
    FrameSetRect(Child(SELECT_CHILD_OK), {width - cancel.x - ok.x, 0}, ok);
    // `right` moves left as lists are placed. With a width of 400 and lists of 150 and 100, the
    // instances start at 250, the languages at 150, and the regions get 0 to 150. y counts upward,
    // so height - size.y puts a list at the top.
    float right = width;
    const int32_t codes[2] = {SELECT_CHILD_INSTANCES, SELECT_CHILD_LANGUAGES};
    for (uint32_t i = 0; i < 2; ++i) {
        FrameId list = Child(codes[i]);
        if (!FrameIsShown(list))
            continue;
        Coord2f size = FrameMeasure(list, {width, height});
        right -= m_widths[i];
        FrameSetRect(list, {right, height - size.y}, {m_widths[i], size.y});
    }
    FrameId regions = Child(SELECT_CHILD_REGIONS);
    Coord2f size = FrameMeasure(regions, {right, height});
    // In a frame too narrow for the other lists `right` falls below 0; the region list then gets
    // width 0, not a negative one.
    FrameSetRect(regions, {0, height - size.y}, {std::max(right, 0.0f), size.y});
}

// Asserts for a message that needs the object before FRAME_MSG_CREATE has stored it or after
// FRAME_MSG_DESTROY has cleared it.
UiCtlDistrictSelect* ISelectGet(const FrameMsgHdr* hdr) {
    auto select = hdr->param ? static_cast<UiCtlDistrictSelect*>(*hdr->param) : nullptr;
    ASSERT_MSG(select, "ptr");
    return select;
}

} // namespace

int UiCtlDistrictSelectProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY: {
        // With UiCtlDlgProc as its base, the dialog takes its border, insets and hit testing from
        // there.
        auto query = static_cast<const FrameClassQuery*>(param);
        *query->style |= FRAME_STYLE_POPUP;
        *query->baseProc = UiCtlDlgProc;
        *query->baseFlags = 0;
        break;
    }
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!*hdr->param, "!*hdr.param");
        *hdr->param = new (MemAlloc(sizeof(UiCtlDistrictSelect), 0, __FILE__, __LINE__))
            UiCtlDistrictSelect(id);
        FrameId ok =
            FrameCreate(id, SELECT_OK_STYLE, SELECT_CHILD_OK, UiCtlBtnProc, nullptr, nullptr);
        FrameSetClassFlags(ok, UiCtlBtnProc, UI_CTL_BTN_FLAG_MIN_WIDTH_100, 0);
        CtlBtnSetCodedText(ok, TextEncodeId((hdr->style & SELECT_STYLE_TRAVEL) ? SELECT_TEXT_TRAVEL
                                                                               : SELECT_TEXT_OK));
        FrameId cancel = FrameCreate(id, SELECT_CANCEL_STYLE, SELECT_CHILD_CANCEL, UiCtlBtnProc,
                                     nullptr, nullptr);
        FrameSetClassFlags(cancel, UiCtlBtnProc, UI_CTL_BTN_FLAG_MIN_WIDTH_100, 0);
        CtlBtnSetCodedText(cancel, TextEncodeId(SELECT_TEXT_CANCEL));
        FrameId instances = FrameCreate(id, SELECT_LIST_STYLE, SELECT_CHILD_INSTANCES,
                                        UiCtlDropListProc, nullptr, nullptr);
        CtlDropListSetFloat(instances, 150);
        FrameCreate(id, SELECT_LIST_STYLE, SELECT_CHILD_LANGUAGES, UiCtlDropListProc, nullptr,
                    nullptr);
        FrameCreate(id, SELECT_LIST_STYLE, SELECT_CHILD_REGIONS, UiCtlDropListProc, nullptr,
                    nullptr);
        // The lists are still empty, so this disables them until Set fills them.
        ISelectGet(hdr)->UpdateEnabled();
        FrameSubscribe(id, UI_MSG_DISTRICT_COUNTS);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (hdr->param && *hdr->param) {
            auto select = static_cast<UiCtlDistrictSelect*>(*hdr->param);
            // The object was built by placement new in MemAlloc memory, so it is destroyed and
            // freed in two steps, not with delete.
            select->~UiCtlDistrictSelect();
            MemFree(select);
            *hdr->param = nullptr;
        }
        break;
    case UI_CTL_DISTRICT_SELECT_MSG_SET:
        ASSERT_MSG(param, "district");
        ISelectGet(hdr)->Set(*static_cast<const UiDistrict*>(param));
        return 0;
    case FRAME_MSG_NOTIFY:
        ISelectGet(hdr)->OnNotify(*static_cast<const FrameNotifyMsg*>(param));
        return 0;
    case FRAME_MSG_RESIZED: {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        ISelectGet(hdr)->Layout(resized->clientWidth, resized->clientHeight);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        *measure->desired = ISelectGet(hdr)->Measure(measure->availWidth, measure->availHeight);
        return 0;
    }
    case UI_MSG_DISTRICT_COUNTS: {
        UiCtlDistrictSelect* select = ISelectGet(hdr);
        auto counts = static_cast<const UiMsgDistrictCounts*>(param);
        // The broadcast may concern another mission or territory. The pending flag is tested first
        // because SelectedTerritory asserts while the lists are empty. The key is the territory
        // cast to unsigned, the same form in which OnNotify requested it.
        if (!select->m_countsPending || !counts || counts->mission != select->m_mission ||
            counts->key != uint32_t(select->SelectedTerritory()))
            return 0;
        // Cleared before UpdateEnabled, which would otherwise keep the lists disabled when the
        // instance list is reopened.
        select->m_countsPending = 0;
        // The chosen instance is read before BuildInstances clears the list, so it survives the
        // refresh even if it exceeds the new count.
        select->BuildInstances(ISelectValue(select->Child(SELECT_CHILD_INSTANCES)));
        select->UpdateEnabled();
        FrameSendMessage(select->Child(SELECT_CHILD_INSTANCES), CTL_DROPLIST_MSG_OPEN, nullptr,
                         nullptr);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
