/*
 * Lets the player pick a district from a drop list, and reports the pick to the parent or starts
 * travel to it. The table functions at the top map territories, regions and languages, and
 * UiDistrictBuildEntries turns the current and shown districts into rows. UiCtlDistrict fills the
 * list from those rows, with each district packed into the item value. Opening the list, the
 * confirm box, the selection dialog and travel each set a wait bit that disables the list until an
 * answer clears it. The frame procedure owns the object and routes messages and notifications to
 * it.
 */
#include "Kv/Ui/Controls/UiCtlDistrict.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Lang/LangApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/UiContext.h"
#include "Kv/Ui/UiLang.h"
#include "Net/GameLib/GmTerritory.h"

#include <new>

namespace {

constexpr uint32_t DISTRICT_TEXT_ENTRY = 68159;
constexpr uint32_t DISTRICT_TEXT_ANY = 68155;
constexpr uint32_t DISTRICT_TEXT_NUMBERED = 68157;
constexpr uint32_t DISTRICT_TEXT_NAME = 68160;
constexpr uint32_t DISTRICT_TEXT_OTHER = 68165;
constexpr uint32_t DISTRICT_TEXT_CONFIRM = 1144;
constexpr uint32_t DISTRICT_TEXT_STAY = 26;
constexpr uint32_t DISTRICT_TEXT_GO = 25;
// The district languages the counts hold, and the home language's bound.
constexpr uint32_t DISTRICT_LANGUAGE_LIMIT = 11;
// Keeps the instance within the 12 low bits that an encoded entry gives it.
constexpr uint32_t DISTRICT_INSTANCE_MASK = 0xFFF;
constexpr uint32_t DISTRICT_MISSION_TYPE_INTERNATIONAL = 19;
constexpr uint32_t DISTRICT_LIST_STYLE = 0x300;
constexpr float DISTRICT_LIST_WIDTH = 150;
constexpr uint32_t DISTRICT_CONFIRM_STYLE = 0x254000;
// Size of the stack array in Rebuild. Rows past it are dropped from the list.
constexpr uint32_t DISTRICT_ENTRIES_MAX = 64;
// The walk for anything else that is reachable.
constexpr int32_t s_districtWalk[] = {0, 2, 1, 4, 3, 6, 5, TERRITORY_INTERNATIONAL};

bool IDistrictHasLanguage(int32_t territory, uint32_t language) {
    uint32_t count = 0;
    const uint32_t* languages = GmDistrictGetLanguages(territory, &count);
    for (uint32_t i = 0; i < count; ++i) {
        if (languages[i] == language)
            return true;
    }
    return false;
}

// Whether the territory offers a district other than (territory, language).
bool IDistrictOffersOther(int32_t territory, const UiDistrict& current) {
    // Another territory counts as a different district straight away, without a look at its
    // languages.
    if (territory != current.territory)
        return true;
    uint32_t count = 0;
    const uint32_t* languages = GmDistrictGetLanguages(territory, &count);
    for (uint32_t i = 0; i < count; ++i) {
        if (languages[i] != current.language)
            return true;
    }
    return false;
}

// Counts rows even when they no longer fit, so count can exceed capacity. A reader of entries must
// stop at the smaller of the two.
struct IDistrictList {
    UiDistrictEntry* entries;
    uint32_t capacity;
    uint32_t count;
    void Add(int32_t territory, uint32_t language, uint32_t type, uint32_t instance) {
        if (count < capacity)
            entries[count] = {territory, int32_t(language), type, instance};
        ++count;
    }
};

} // namespace

// ---- Tables ----

uint32_t UiDistrictRegionOf(int32_t territory) {
    // Territories 1, 3 and 4 share region 3, so the way back in UiDistrictRegionTerritory also
    // needs a language. An unknown territory gives DISTRICT_REGIONS, one that the callers can test
    // as out of range.
    switch (territory) {
    case 0:
        return 0;
    case 6:
        return 1;
    case 5:
        return 2;
    case 1:
    case 3:
    case 4:
        return 3;
    case 2:
        return 4;
    case TERRITORY_INTERNATIONAL:
        return 5;
    default:
        return DISTRICT_REGIONS;
    }
}

int32_t UiDistrictRegionTerritory(uint32_t region, uint32_t language) {
    switch (region) {
    case 0:
        return 0;
    case 1:
        return 6;
    case 2:
        return 5;
    case 3:
        // Region 3 is split by language: 1 gives territory 1, 6 gives territory 3 and 8 gives
        // territory 4. Any other language gives TERRITORIES, meaning no match.
        return language == 1 ? 1 : language == 6 ? 3 : language == 8 ? 4 : TERRITORIES;
    case 4:
        return 2;
    case 5:
        return TERRITORY_INTERNATIONAL;
    default:
        return TERRITORIES;
    }
}

uint32_t UiDistrictRegionName(uint32_t region) {
    switch (region) {
    case 0:
        return 68161;
    case 1:
    case 2:
    case 3:
        return 68162;
    case 4:
        return 68163;
    case 5:
        return 68164;
    default:
        ASSERT_NO_VALID_CASE(region);
    }
}

uint32_t UiGetRegionTextId(uint32_t region) {
    // The range test comes first, so an out-of-range region gives text 3 instead of reaching the
    // assertion in UiDistrictRegionName.
    return region < DISTRICT_REGIONS ? UiDistrictRegionName(region) : 3;
}

uint32_t UiDistrictShownLanguage(int32_t territory, uint32_t districtLanguage) {
    // These territories have one fixed language whatever the district says. For 1, 3 and 4 it
    // mirrors UiDistrictRegionTerritory: territory 3 shows language 6, and region 3 with language
    // 6 leads back to territory 3.
    switch (territory) {
    case 1:
        return 1;
    case 3:
        return 6;
    case 4:
        return 8;
    case 5:
    case 6:
        return 7;
    default:
        return districtLanguage;
    }
}

uint32_t UiDistrictEntryEncode(const UiDistrictEntry& entry) {
    // Packs territory in bits 24 to 31, language in 16 to 23, type in 12 to 15 and instance in 0
    // to 11. Territory 2, language 3, type value 1 and instance 5 give 0x02031005. The uint8_t
    // casts stop a negative territory from spilling over the other fields. UiDistrictEntryDecode
    // must change together with this layout.
    return uint32_t(uint8_t(entry.territory)) << 24 | uint32_t(uint8_t(entry.language)) << 16 |
           (entry.type & 0xF) << 12 | (entry.instance & DISTRICT_INSTANCE_MASK);
}

UiDistrictEntry UiDistrictEntryDecode(uint32_t value) {
    // The int8_t casts restore the sign: a territory of -1 is stored as 0xFF and comes back as -1.
    return {int32_t(int8_t(value >> 24)), int32_t(int8_t(value >> 16)), (value >> 12) & 0xF,
            value & DISTRICT_INSTANCE_MASK};
}

uint32_t UiDistrictInstanceCount(const UiDistrictEntryInputs& in, int32_t territory,
                                 uint32_t language) {
    uint32_t count = 0;
    // An absent callback, an unknown count and a count of 0 all give 1, so the list offers at
    // least instance 1.
    if (!in.count || !in.count(in.current.mission, territory, language, &count))
        return 1;
    return count ? count : 1;
}

// Writes the rows in display order: the current district as "any", its numbered instances, the
// shown district if it has no row yet, further languages, one row for another territory, and last
// the "other" row. It may return more than capacity, in which case the surplus rows were counted
// but not stored.
uint32_t UiDistrictBuildEntries(const UiDistrictEntryInputs& in, UiDistrictEntry* entries,
                                uint32_t capacity) {
    const UiDistrict& cur = in.current;
    IDistrictList list{entries, capacity, 0};
    list.Add(cur.territory, cur.language, UI_DISTRICT_ENTRY_ANY, 0);
    uint32_t n = UiDistrictInstanceCount(in, cur.territory, cur.language);
    for (uint32_t i = 1; i <= n; ++i)
        list.Add(cur.territory, cur.language, UI_DISTRICT_ENTRY_NUMBERED, i);
    // The current instance may lie beyond the known count and still needs a row. With a count of 3
    // and current instance 5, the rows are any, 1, 2, 3 and 5.
    if (cur.instance != DISTRICT_INSTANCE_NONE && cur.instance > n)
        list.Add(cur.territory, cur.language, UI_DISTRICT_ENTRY_NUMBERED, cur.instance);

    const UiDistrict& shown = in.shown;
    // The shown district must have a row, or Show could not select it. One is added when its
    // territory or language differs, or when its instance is above the count and is not the
    // current one, which was added just above.
    bool elsewhere = shown.territory != cur.territory || shown.language != cur.language;
    bool otherInstance = shown.instance > n && shown.instance != cur.instance &&
                         shown.instance != DISTRICT_INSTANCE_NONE;
    // MISSIONS marks a shown district that has not been set, which gets no row.
    if ((elsewhere || otherInstance) && shown.mission != MISSIONS)
        list.Add(shown.territory, shown.language,
                 shown.instance ? UI_DISTRICT_ENTRY_NUMBERED : UI_DISTRICT_ENTRY_ANY,
                 shown.instance);

    uint32_t languageCount = 0;
    const uint32_t* languages = GmDistrictGetLanguages(cur.territory, &languageCount);
    for (uint32_t i = 0; i < languageCount; ++i) {
        uint32_t language = languages[i];
        // Within the current territory, further languages are limited to language 0 and the
        // interface language. The current language is skipped because its rows are already there.
        if (language != cur.language && (language == 0 || language == in.uiLanguage))
            list.Add(cur.territory, language, UI_DISTRICT_ENTRY_ANY, 0);
    }

    bool internationalReachable = GmTerritoryCanJoin(in.accountTerritory, TERRITORY_INTERNATIONAL);
    // Such a mission ends the list here, without a row for another territory and without the
    // "other" row.
    if (in.outpostOfInternational && internationalReachable)
        return list.count;
    bool found = false;
    // One reachable alternative is enough. The loop's result is just found, so the territory it
    // stopped at is not used afterwards.
    for (int32_t territory : s_districtWalk) {
        if (GmTerritoryCanJoin(in.accountTerritory, territory) &&
            IDistrictOffersOther(territory, cur)) {
            found = true;
            break;
        }
    }
    if (!found)
        return list.count;
    if (cur.territory == TERRITORY_INTERNATIONAL) {
        int32_t home = in.homeTerritory;
        uint32_t language = in.homeLanguage;
        // The range tests run before the lookups, so a stored home value out of range does not
        // reach them.
        bool usable = home >= 0 && home < TERRITORIES && language < DISTRICT_LANGUAGE_LIMIT &&
                      GmTerritoryCanJoin(in.accountTerritory, home) &&
                      IDistrictHasLanguage(home, language);
        // An unusable home falls back to the account's own territory, with a language picked for
        // it from the interface language.
        if (!usable) {
            home = in.accountTerritory;
            language = GmDistrictGetLanguage(home, in.uiLanguage);
        }
        list.Add(home, language, UI_DISTRICT_ENTRY_ANY, 0);
    } else if (internationalReachable) {
        // The first listed international language is offered, or 0 if the list is empty.
        uint32_t count = 0;
        const uint32_t* intl = GmDistrictGetLanguages(TERRITORY_INTERNATIONAL, &count);
        list.Add(TERRITORY_INTERNATIONAL, count ? intl[0] : 0, UI_DISTRICT_ENTRY_ANY, 0);
    }
    // TERRITORIES and 18 are placeholders, not a destination. OnListNotify recognises this row by
    // its type and substitutes the current district.
    list.Add(TERRITORIES, 18, UI_DISTRICT_ENTRY_OTHER, 0);
    return list.count;
}

// ---- The selector ----

namespace {

CodedString IDistrictName(int32_t territory, uint32_t language) {
    uint32_t region = UiDistrictRegionOf(territory);
    // Region 5 is named alone, while the other regions are joined with the name of a language.
    if (region == 5)
        return TextEncodeId(UiDistrictRegionName(region));
    const TextParam params[] = {
        TextParamText(10, TextEncodeId(UiDistrictRegionName(region))),
        TextParamText(11, TextEncodeId(LangGetName(UiDistrictShownLanguage(territory, language)))),
        TEXT_PARAM_END};
    return TextEncodeIdParams(DISTRICT_TEXT_NAME, params);
}

CodedString IDistrictEntryLabel(const UiDistrictEntry& e) {
    if (e.type == UI_DISTRICT_ENTRY_OTHER)
        return TextEncodeId(DISTRICT_TEXT_OTHER);
    CodedString instance;
    if (e.type == UI_DISTRICT_ENTRY_NUMBERED) {
        const TextParam number[] = {TextParamNumber(1, e.instance), TEXT_PARAM_END};
        instance = TextEncodeIdParams(DISTRICT_TEXT_NUMBERED, number);
    } else {
        instance = TextEncodeId(DISTRICT_TEXT_ANY);
    }
    const TextParam params[] = {TextParamText(10, IDistrictName(e.territory, uint32_t(e.language))),
                                TextParamText(11, instance), TEXT_PARAM_END};
    return TextEncodeIdParams(DISTRICT_TEXT_ENTRY, params);
}

// Returning false means the count is not known, which differs from true with a count of 0:
// Reported drops the instance number just in the second case. The mission is checked first so that
// an unset one is not looked up.
bool IDistrictCount(uint32_t mission, int32_t territory, uint32_t language, uint32_t* count) {
    if (mission >= MISSIONS ||
        DistrictCountsGetState(mission, uint32_t(territory)) == DISTRICT_COUNTS_NONE)
        return false;
    *count = language < DISTRICT_COUNT_LANGUAGES
                 ? DistrictCountsGet(mission, uint32_t(territory), language)
                 : 0;
    return true;
}

using UiDistrictCountProc = bool (*)(uint32_t mission, int32_t territory, uint32_t language,
                                     uint32_t* count);
// Replaceable through UiCtlDistrictTestSetCountProc, which puts IDistrictCount back for null.
// Callers can therefore use it without a null test.
UiDistrictCountProc s_districtCountProc = IDistrictCount;

// Holds the state of one selector. m_current is the district set from outside and the one to fall
// back to, while m_shown is the one the list displays, perhaps a choice not yet confirmed.
// m_waitFlags has one bit per pending answer, and the list is usable when it is 0.
class UiCtlDistrict {
public:
    explicit UiCtlDistrict(FrameId frameId) : m_frameId(frameId) {}

    FrameId List() const { return FrameGetChild(m_frameId, UI_CTL_DISTRICT_CHILD_LIST); }
    void UpdateEnabled();
    void SetWait(uint32_t waitType, bool set);
    void Rebuild();
    void Show(const UiDistrict& district);
    UiDistrict Reported(UiDistrict district) const;
    void Choose(const UiDistrict& target);
    void Travel(const UiDistrict& target);
    void OnListNotify(const FrameNotifyMsg& note);
    void OnNotify(const FrameNotifyMsg& note);
    UiDistrictEntryInputs Inputs() const;

    FrameId m_frameId;
    UiDistrict m_current = UI_DISTRICT_NONE;
    UiDistrict m_shown = UI_DISTRICT_NONE;
    uint32_t m_waitFlags = 0;
    uint32_t m_style = 0;
};

void UiCtlDistrict::UpdateEnabled() {
    // The list is enabled when its parent frame is enabled and no wait is pending. The list may
    // not exist, so it is tested first.
    if (FrameId list = List())
        FrameEnable(list, FrameIsEnabled(m_frameId) && !m_waitFlags);
}

void UiCtlDistrict::SetWait(uint32_t waitType, bool set) {
    ASSERT_MSG(waitType < WAIT_TYPES, "waitType < WAIT_TYPES");
    uint32_t before = m_waitFlags;
    m_waitFlags = set ? (before | 1u << waitType) : (before & ~(1u << waitType));
    // The list is updated just when the flags change between none and some. If two waits are set,
    // clearing one leaves the list disabled and clearing the second enables it.
    if (!before != !m_waitFlags)
        UpdateEnabled();
}

UiDistrictEntryInputs UiCtlDistrict::Inputs() const {
    UiDistrictEntryInputs in{};
    in.current = m_current;
    in.shown = m_shown;
    in.uiLanguage = uint32_t(UiLanguageGet(0));
    in.accountTerritory = KcApiGetAccountTerritory();
    in.count = s_districtCountProc;
    // An unset mission is out of range and yields no data, which makes outpostOfInternational
    // false.
    const ConstMissionData* data =
        m_current.mission < MISSIONS ? ConstMissionGetClientData(m_current.mission) : nullptr;
    in.outpostOfInternational =
        data && data->word[MISSION_WORD_TYPE] == DISTRICT_MISSION_TYPE_INTERNATIONAL;
    in.homeTerritory = int32_t(PrefGetValue(PREF_VALUE_DISTRICT_NON_INTL_LANGUAGE_2));
    in.homeLanguage = PrefGetValue(PREF_VALUE_DISTRICT_NON_INTL_LANGUAGE);
    return in;
}

// Scanning from the last entry; "other" matches any other entry, "any" ignores the instance.
bool IDistrictSelect(FrameId list, const UiDistrictEntry& want) {
    for (uint32_t i = CtlDropListGetCount(list); i--;) {
        UiDistrictEntry e = UiDistrictEntryDecode(CtlDropListGetItemValue(list, i));
        if (e.type != want.type)
            continue;
        if (want.type == UI_DISTRICT_ENTRY_OTHER ||
            (e.territory == want.territory && e.language == want.language &&
             (want.type == UI_DISTRICT_ENTRY_ANY || e.instance == want.instance))) {
            CtlDropListSelect(list, i);
            return true;
        }
    }
    return false;
}

// Instance 0 stands for "any". The instance is masked as in UiDistrictEntryEncode, so that it
// compares equal with a value decoded from the list.
UiDistrictEntry IDistrictEntryOf(const UiDistrict& d) {
    return {d.territory, int32_t(d.language),
            d.instance ? UI_DISTRICT_ENTRY_NUMBERED : UI_DISTRICT_ENTRY_ANY,
            d.instance & DISTRICT_INSTANCE_MASK};
}

void UiCtlDistrict::Rebuild() {
    FrameId list = List();
    if (!list)
        return;
    // The selected row must be read before the clear below, which removes the items that hold it.
    uint32_t selection = CtlDropListGetSelection(list);
    UiDistrictEntry remembered{0, 0, UI_DISTRICT_ENTRY_NONE, 0};
    if (selection != CTL_DROPLIST_INDEX_NULL)
        remembered = UiDistrictEntryDecode(CtlDropListGetItemValue(list, selection));
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    UiDistrictEntry entries[DISTRICT_ENTRIES_MAX];
    uint32_t count = UiDistrictBuildEntries(Inputs(), entries, DISTRICT_ENTRIES_MAX);
    // The second bound is needed because the returned count also includes rows that did not fit in
    // the array.
    for (uint32_t i = 0; i < count && i < DISTRICT_ENTRIES_MAX; ++i)
        CtlDropListAddItem(list, IDistrictEntryLabel(entries[i]),
                           UiDistrictEntryEncode(entries[i]));
    // The former selection is tried first, and the shown district if that row is gone. Show relies
    // on this and selects its own row afterwards.
    bool entryWasFound =
        (remembered.type != UI_DISTRICT_ENTRY_NONE && IDistrictSelect(list, remembered)) ||
        IDistrictSelect(list, IDistrictEntryOf(m_shown));
    // Before anything was shown (a current district set while the list is disabled)
    // there is nothing to find yet.
    ASSERT_MSG(entryWasFound || m_shown.mission == MISSIONS, "entryWasFound");
}

void UiCtlDistrict::Show(const UiDistrict& district) {
    // Showing the same district again does nothing. A caller that needs a rebuild has to reset
    // m_shown first, as UI_CTL_DISTRICT_MSG_SET_CURRENT does.
    if (district == m_shown)
        return;
    // Must be set before Rebuild, which passes it to UiDistrictBuildEntries so that the new
    // district gets a row.
    m_shown = district;
    Rebuild();
    // Rebuild may have restored the previous selection, so the new district is selected here
    // explicitly.
    bool entryWasFound = IDistrictSelect(List(), IDistrictEntryOf(district));
    ASSERT_MSG(entryWasFound, "entryWasFound");
}

// A numbered district of a language whose count is known to be 0 becomes "any".
UiDistrict UiCtlDistrict::Reported(UiDistrict district) const {
    // The sentinel values for an unset district must not leave the control, since receivers take
    // the result as a real destination.
    ASSERT_MSG(district.mission != MISSIONS, "MISSIONS != district.mission");
    ASSERT_MSG(district.territory != TERRITORIES, "TERRITORIES != district.territory");
    ASSERT_MSG(district.language != 18, "LANGUAGES != district.language");
    ASSERT_MSG(district.instance != DISTRICT_INSTANCE_NONE, "(unsigned)-1 != district.instance");
    uint32_t count = 0;
    // Both conditions count: an unknown count keeps the instance number, and a known 0 turns it
    // into 0, meaning "any".
    if (s_districtCountProc(district.mission, district.territory, district.language, &count) &&
        !count)
        district.instance = 0;
    return district;
}

void UiCtlDistrict::Travel(const UiDistrict& target) {
    UiDistrict travel = Reported(target);
    // The wait is set before the broadcast, so an answer given during the broadcast can clear it.
    // Set afterwards, it would stay on with no answer left to come. The list stays disabled until
    // a party or pregame message ends the wait.
    SetWait(UI_CTL_DISTRICT_WAIT_TRAVEL, true);
    FrameBroadcast(UI_MSG_DISTRICT_TRAVEL, &travel, nullptr);
}

void UiCtlDistrict::Choose(const UiDistrict& target) {
    FrameId id = m_frameId;
    // Without the travel style the control just picks: the parent is told and nothing else
    // happens.
    if (!(m_style & UI_CTL_DISTRICT_STYLE_TRAVEL)) {
        UiDistrict chosen = Reported(target);
        FrameNotifyParent(id, UI_CTL_DISTRICT_NOTIFY_CHOSEN, &chosen, nullptr);
        return;
    }
    // Choosing the district the player is already in needs no confirmation and no travel.
    UiDistrict here{MissionCliGetMission(), KcApiGetTerritory(), MissionCliGetDistrictLanguage(),
                    uint32_t(MissionCliGetDistrict())};
    if (target == here)
        return;
    CodedString text = TextEncodeId(DISTRICT_TEXT_CONFIRM);
    FrameId box = FrameCreate(id, DISTRICT_CONFIRM_STYLE, UI_CTL_DISTRICT_CHILD_CONFIRM,
                              UiCtlDlgFrameProc, &text, nullptr);
    // The wait is set after this test, so a box that could not be created does not leave the list
    // disabled.
    if (!FrameIsValid(box))
        return;
    FrameAddClass(box, UiCtlDlgProc, uint32_t(0));
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN4_TEXT, TextEncodeId(DISTRICT_TEXT_STAY), nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN6_TEXT, TextEncodeId(DISTRICT_TEXT_GO), nullptr);
    SetWait(UI_CTL_DISTRICT_WAIT_CONFIRM, true);
}

void UiCtlDistrict::OnListNotify(const FrameNotifyMsg& note) {
    FrameId list = List();
    if (note.notifyId == CTL_DROPLIST_NOTIFY_OPENED) {
        uint32_t state = DistrictCountsGetState(m_current.mission, uint32_t(m_current.territory));
        // The list is closed at once and reopened when its rows are up to date. With fresh counts
        // that happens right here; otherwise the counts are requested and UI_MSG_DISTRICT_COUNTS
        // opens it later.
        FrameSendMessage(list, CTL_DROPLIST_MSG_CLOSE, nullptr, nullptr);
        if (state == DISTRICT_COUNTS_FRESH) {
            Rebuild();
            FrameSendMessage(list, CTL_DROPLIST_MSG_OPEN, nullptr, nullptr);
        } else {
            DistrictCountsRequest(m_current.mission, uint32_t(m_current.territory));
            SetWait(UI_CTL_DISTRICT_WAIT_COUNTS, true);
        }
        return;
    }
    if (note.notifyId != CTL_DROPLIST_NOTIFY_SELECT)
        return;
    UiDistrictEntry e =
        UiDistrictEntryDecode(CtlDropListGetItemValue(list, CtlDropListGetSelection(list)));
    UiDistrict target;
    switch (e.type) {
    case UI_DISTRICT_ENTRY_ANY:
        target = {m_current.mission, e.territory, uint32_t(e.language), 0};
        break;
    case UI_DISTRICT_ENTRY_NUMBERED:
        target = {m_current.mission, e.territory, uint32_t(e.language), e.instance};
        break;
    case UI_DISTRICT_ENTRY_OTHER:
        // The "other" row has no district of its own, so the dialog starts from the current one
        // with any instance.
        target = {m_current.mission, m_current.territory, m_current.language, 0};
        break;
    default:
        ASSERT_NO_VALID_CASE(e.type);
    }
    // This has to come before Choose, because the confirm box later travels to m_shown.
    Show(target);
    if (e.type != UI_DISTRICT_ENTRY_OTHER) {
        Choose(target);
        return;
    }
    ASSERT_MSG(!FrameGetChild(m_frameId, CHILD_SELECTION_DIALOG),
               "!FrameGetChild(m_frameId, CHILD_SELECTION_DIALOG)");
    uint32_t style = 0x10 | ((m_style & UI_CTL_DISTRICT_STYLE_TRAVEL) ? 0x1000 : 0);
    FrameId dialog = FrameCreate(m_frameId, style, CHILD_SELECTION_DIALOG, UiCtlDistrictSelectProc,
                                 nullptr, nullptr);
    if (!FrameIsValid(dialog))
        return;
    // The dialog starts without a district and is given its starting one here.
    FrameSendMessage(dialog, UI_CTL_DISTRICT_SELECT_MSG_SET, &target, nullptr);
    SetWait(UI_CTL_DISTRICT_WAIT_DIALOG, true);
}

void UiCtlDistrict::OnNotify(const FrameNotifyMsg& note) {
    switch (note.childCode) {
    case UI_CTL_DISTRICT_CHILD_LIST:
        OnListNotify(note);
        return;
    case CHILD_SELECTION_DIALOG:
        if (note.notifyId == UI_CTL_DISTRICT_SELECT_NOTIFY_OK && note.data) {
            // Copies the district out of the notification before the calls below act on it.
            UiDistrict chosen = *static_cast<const UiDistrict*>(note.data);
            SetWait(UI_CTL_DISTRICT_WAIT_DIALOG, false);
            // A choice made in the dialog travels directly, without the confirm box that Choose
            // would open.
            if (m_style & UI_CTL_DISTRICT_STYLE_TRAVEL) {
                Travel(chosen);
            } else {
                UiDistrict reported = Reported(chosen);
                FrameNotifyParent(m_frameId, UI_CTL_DISTRICT_NOTIFY_CHOSEN, &reported, nullptr);
            }
        } else if (note.notifyId == UI_CTL_DISTRICT_SELECT_NOTIFY_CANCEL) {
            // Cancelling drops whatever the dialog had shown meanwhile and returns to the current
            // district.
            SetWait(UI_CTL_DISTRICT_WAIT_DIALOG, false);
            Show(m_current);
        } else if (note.notifyId == UI_CTL_DISTRICT_SELECT_NOTIFY_CHANGED && note.data) {
            // The list follows the dialog while it is open. The wait bit stays set, so the list
            // itself remains disabled.
            Show(*static_cast<const UiDistrict*>(note.data));
        }
        return;
    case UI_CTL_DISTRICT_CHILD_CONFIRM:
        // Button 4 carries the "stay" text set in Choose and button 6 the "go" text. Staying
        // restores the current district, and going travels to the one shown.
        if (note.notifyId == DLG_MSG_NOTIFY_BTN4) {
            SetWait(UI_CTL_DISTRICT_WAIT_CONFIRM, false);
            Show(m_current);
        } else if (note.notifyId == DLG_MSG_NOTIFY_BTN6) {
            SetWait(UI_CTL_DISTRICT_WAIT_CONFIRM, false);
            Travel(m_shown);
        }
        return;
    default:
        return;
    }
}

UiCtlDistrict* IDistrictGet(const FrameMsgHdr* hdr) {
    auto district = hdr->param ? static_cast<UiCtlDistrict*>(*hdr->param) : nullptr;
    ASSERT_MSG(district, "ptr");
    return district;
}

} // namespace

void UiCtlDistrictTestSetCountProc(bool (*count)(uint32_t mission, int32_t territory,
                                                 uint32_t language, uint32_t* count)) {
    s_districtCountProc = count ? count : IDistrictCount;
}

int UiCtlDistrictFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    // Handled ahead of the switch because the object does not exist yet. The frame's param slot
    // holds it from here until FRAME_MSG_DESTROY.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERT_MSG(!*hdr->param, "!*hdr.param");
        auto district =
            new (MemAlloc(sizeof(UiCtlDistrict), 0, __FILE__, __LINE__)) UiCtlDistrict(id);
        *hdr->param = district;
        district->m_style = hdr->style;
        FrameSetMouseInputMask(id, 0, 0xFFFFFFFFu);
        FrameId list = FrameCreate(id, DISTRICT_LIST_STYLE, UI_CTL_DISTRICT_CHILD_LIST,
                                   UiCtlDropListProc, nullptr, nullptr);
        if (FrameIsValid(list))
            CtlDropListSetFloat(list, DISTRICT_LIST_WIDTH);
        // Applies the parent's enabled state to the list just created.
        district->UpdateEnabled();
        for (uint32_t msg : {uint32_t(UI_MSG_PARTY_RESULT), uint32_t(UI_MSG_PARTY_WAITING),
                             UI_MSG_DISTRICT_COUNTS, UI_MSG_PREGAME_LEAVE})
            FrameSubscribe(id, msg);
        return 0;
    }
    // Messages that arrive before creation or after destruction find no object and get the default
    // handling.
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, param, result);
    UiCtlDistrict* district = IDistrictGet(hdr);
    // Refreshed on each message, so Choose and the dialog handling see a style changed after
    // creation.
    district->m_style = hdr->style;
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        // The object was built with placement new in memory from MemAlloc, so it is destroyed
        // explicitly and freed with MemFree. Clearing the slot sends later messages to
        // FrameDefProc.
        district->~UiCtlDistrict();
        MemFree(district);
        *hdr->param = nullptr;
        return 0;
    case UI_CTL_DISTRICT_MSG_SET_CURRENT: {
        auto current = static_cast<const UiDistrict*>(param);
        if (!current || *current == district->m_current)
            return 0;
        district->m_current = *current;
        FrameId list = district->List();
        FrameSendMessage(list, CTL_DROPLIST_MSG_CLOSE, nullptr, nullptr);
        if (FrameIsEnabled(list)) {
            // Resetting the shown district keeps Show from returning early, so the rows are
            // rebuilt even if the new current district was already shown.
            district->m_shown = UI_DISTRICT_NONE;
            district->Show(*current);
        } else {
            // While the list is disabled, for example during travel, the shown district is kept
            // and just the rows are renewed.
            district->Rebuild();
        }
        return 0;
    }
    case FRAME_MSG_ENABLE:
        district->UpdateEnabled();
        break;
    case FRAME_MSG_RESIZED: {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        FrameId list = district->List();
        Coord2f size = FrameMeasure(list, {resized->clientWidth, 0});
        // The stretch style overrides the measured width, while the height stays as measured.
        if (hdr->style & UI_CTL_DISTRICT_STYLE_STRETCH)
            size.x = resized->clientWidth;
        FrameSetRect(list, {0, 0}, size);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        *measure->desired = FrameMeasure(district->List(), {measure->availWidth, 0});
        return 0;
    }
    case FRAME_MSG_NOTIFY:
        district->OnNotify(*static_cast<const FrameNotifyMsg*>(param));
        return 0;
    case UI_MSG_DISTRICT_COUNTS: {
        auto counts = static_cast<const UiMsgDistrictCounts*>(param);
        // A reply counts only if the control is waiting and both mission and territory match the
        // current district. Others leave the wait in place.
        if (counts && (district->m_waitFlags & 1u << UI_CTL_DISTRICT_WAIT_COUNTS) &&
            counts->mission == district->m_current.mission &&
            counts->key == uint32_t(district->m_current.territory)) {
            // Clearing the wait comes first so that the list can be enabled again, then the rows
            // are rebuilt from the new counts, and then the list opens.
            district->SetWait(UI_CTL_DISTRICT_WAIT_COUNTS, false);
            district->Rebuild();
            FrameSendMessage(district->List(), CTL_DROPLIST_MSG_OPEN, nullptr, nullptr);
        }
        return 0;
    }
    case UI_MSG_PARTY_WAITING:
        // A nonzero value means the party is still waiting, so the travel wait goes on. Zero or a
        // null param is treated like a result.
        if (param && *static_cast<const uint32_t*>(param))
            return 0;
        [[fallthrough]];
    case UI_MSG_PARTY_RESULT:
    case UI_MSG_PREGAME_LEAVE:
        // Travel has ended one way or another: the list is released and returns to the current
        // district, dropping a target that was not reached.
        district->SetWait(UI_CTL_DISTRICT_WAIT_TRAVEL, false);
        district->Show(district->m_current);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
