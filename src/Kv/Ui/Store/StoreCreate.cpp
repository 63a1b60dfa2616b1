/*
 * Runs the two pages on which a player enters a new account: login data on one, personal details
 * on the other. An edit or a list choice arrives as a notification, Evaluate reads the fields
 * concerned again, asks one of the rule functions at the end and keeps the answer as a bit in the
 * page's flags. UpdateMarkers then switches the marker of each condition and tells the parent
 * whether the page is complete. On STORE_CREATE_MSG_FILL a page copies its fields into its own
 * members of a StoreNewAccountRecord. The text itself stays in the controls until then, while the
 * details page also remembers the chosen country and state codes.
 */
#include "Kv/Ui/Store/StoreCreate.h"

#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstTime.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Store/Store.h"
#include "Kv/Ui/Store/StoreCheckout.h"
#include "Kv/Ui/Store/StoreCtl.h"
#include "Net/GameLib/GmName.h"

#include <algorithm>
#include <string>

namespace {

// The password rule looks at no more than this many characters; Evaluate's buffers are two larger,
// so they hold all of them and a terminator.
constexpr uint32_t STORE_CREATE_PASSWORD_CHARS = 16;
constexpr uint32_t STORE_CREATE_FIELD_STYLE = 0x300;

bool IStoreCreateIsLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Counts UTF-16 units, and a null text has length 0. The rules below test the length first and so
// may be given null.
uint32_t IStoreCreateLength(const char16_t* text) {
    uint32_t n = 0;
    while (text && text[n])
        ++n;
    return n;
}

// Folds A to Z only; any other character, accented letters included, has to match exactly.
char16_t IStoreCreateFold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

// One edit field: its child code, the text id of its caption, the edit control's style and the
// most characters it takes.
struct StoreCreateField {
    int32_t code;
    uint32_t caption;
    uint32_t editStyle;
    uint32_t chars;
};
// The name and password limits of 12 and 13 stay below the 36 and 16 characters Fill asks for, so
// neither is cut there.
const StoreCreateField s_storeCreateLoginFields[] = {
    {STORE_CREATE_LOGIN_CHILD_NAME, 34877, 0x802000, 12},
    {STORE_CREATE_LOGIN_CHILD_PASSWORD, 34878, 0x1400000, 13},
    {STORE_CREATE_LOGIN_CHILD_AGAIN, 36098, 0x1400000, 13},
    {STORE_CREATE_LOGIN_CHILD_FIELD5, 34869, 0x20000, 256},
    {STORE_CREATE_LOGIN_CHILD_FIELD6, 34870, 0x20000, 32},
};
// Labels 7 to 10 {text, style}, markers 11 to 13 {text}.
const uint32_t s_storeCreateLoginLabels[4][2] = {{40396, 0x8000}, {34873, 0}, {40395, 0}, {40394, 0}};
// Entry i belongs to flag bit i, because UpdateMarkers drives marker i from that bit; keep the
// order in step with the flags.
const uint32_t s_storeCreateLoginMarkers[3] = {36300, 36301, 36302};

// The login page. Its only state is m_flags, with one bit for each condition that held when its
// fields were last evaluated.
class CStoreCreateLogin : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;
    void OnResized(const void* param) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void Text(int32_t code, uint32_t chars, char16_t* out) const { CtlEditGetText(Child(code), chars, out); }
    void Set(uint32_t bit, bool on) { m_flags = on ? m_flags | bit : m_flags & ~bit; }
    void Evaluate(int32_t code);
    void UpdateMarkers();
    void Fill(StoreNewAccountRecord* record) const;

    uint32_t m_flags = 0;
};

// The class query names CtlDefDlgProc as the base procedure and still returns false, so normal
// handling goes on. The fill message is answered here and returns true with an answer of 0.
bool CStoreCreateLogin::ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
    if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefDlgProc;
        return false;
    }
    // Ptr needs an existing instance, so both the slot and the pointer in it are tested first; a
    // fill message without an instance is left unhandled.
    if (hdr.msgId != STORE_CREATE_MSG_FILL || !hdr.param || !*hdr.param)
        return false;
    // The message parameter is const, yet here it is the output: the sender has to pass a record
    // that may be written.
    if (param)
        static_cast<CStoreCreateLogin*>(Ptr(hdr))->Fill(static_cast<StoreNewAccountRecord*>(const_cast<void*>(param)));
    *answer = 0;
    return true;
}

// Creates the children in code and then reports the starting state. UpdateMarkers comes last
// because it sends messages to the markers made just before it.
void CStoreCreateLogin::OnCreate(const void*) {
    StoreBorderCreate(m_frameId);
    CodedString check = TextEncodeId(40397);
    FrameCreate(m_frameId, 0x8300, STORE_CREATE_LOGIN_CHILD_CHECK, UiCtlBtnProc, &check, nullptr);
    for (const StoreCreateField& f : s_storeCreateLoginFields)
        StoreFieldCreate(m_frameId, STORE_CREATE_FIELD_STYLE, f.code, f.editStyle, f.caption, f.chars);
    // Label codes are 7 + i, the same numbers OnResized lists as rows, so a new label needs a
    // change in both places.
    for (int32_t i = 0; i < 4; ++i) {
        CodedString text = TextEncodeId(s_storeCreateLoginLabels[i][0]);
        FrameCreate(m_frameId, s_storeCreateLoginLabels[i][1] | 0x300, 7 + i, CtlTextProc, &text, nullptr);
    }
    for (int32_t i = 0; i < 3; ++i)
        FrameCreate(m_frameId, 0x300, STORE_CREATE_LOGIN_CHILD_MARKER + i, StoreErrorProc, &s_storeCreateLoginMarkers[i],
                    nullptr);
    UpdateMarkers();
}

// Checks again only the condition the changed child belongs to; the other bits keep their last
// result.
void CStoreCreateLogin::Evaluate(int32_t code) {
    char16_t a[STORE_CREATE_PASSWORD_CHARS + 2] = {}, b[STORE_CREATE_PASSWORD_CHARS + 2] = {};
    switch (code) {
    case STORE_CREATE_LOGIN_CHILD_NAME:
        Text(code, uint32_t(std::size(a)), a);
        Set(STORE_CREATE_LOGIN_NAME_OK, StoreCreateLoginNameOk(a));
        break;
    case STORE_CREATE_LOGIN_CHILD_PASSWORD:
    // A change in either password field reads both, since editing the first can break a match with
    // the second.
    case STORE_CREATE_LOGIN_CHILD_AGAIN:
        Text(STORE_CREATE_LOGIN_CHILD_PASSWORD, uint32_t(std::size(a)), a);
        Text(STORE_CREATE_LOGIN_CHILD_AGAIN, uint32_t(std::size(b)), b);
        Set(STORE_CREATE_LOGIN_PASSWORD_OK, StoreCreatePasswordOk(a, b));
        break;
    case STORE_CREATE_LOGIN_CHILD_FIELD5:
    case STORE_CREATE_LOGIN_CHILD_FIELD6:
        // Only as much is read as the rule needs: three characters and a terminator here, one and
        // a terminator for the other field.
        Text(STORE_CREATE_LOGIN_CHILD_FIELD5, 4, a);
        Text(STORE_CREATE_LOGIN_CHILD_FIELD6, 2, b);
        Set(STORE_CREATE_LOGIN_FIELDS_OK, StoreCreateFieldsOk(a, b));
        break;
    // Children without a condition, such as the check box, leave the flags alone and cause no
    // report to the parent.
    default: return;
    }
    UpdateMarkers();
}

// Markers and the store hear of the conditions only while the page is in use.
void CStoreCreateLogin::UpdateMarkers() {
    if (!FrameIsEnabled(m_frameId))
        return;
    for (int32_t i = 0; i < 3; ++i) {
        const bool unmet = (m_flags & (1u << i)) == 0;
        // The parameter is the value 0 or 1 itself carried in the pointer, not the address of
        // anything.
        FrameSendMessage(Child(STORE_CREATE_LOGIN_CHILD_MARKER + i), STORE_ERROR_MSG_ICON,
                         reinterpret_cast<const void*>(uintptr_t(unmet)), nullptr);
    }
    // The parent gets the address of a local variable, so the value has to be read during the
    // notification and not kept by address.
    const uint32_t complete = m_flags == STORE_CREATE_LOGIN_COMPLETE ? 1 : 0;
    FrameNotifyParent(m_frameId, STORE_CREATE_NOTIFY_COMPLETE, &complete, nullptr);
}

void CStoreCreateLogin::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    if (notify->notifyId == CTL_EDIT_NOTIFY_CHANGED)
        Evaluate(notify->childCode);
}

// Copies whatever the controls hold without applying the rules again; whether the page is complete
// is known only from the earlier notification.
void CStoreCreateLogin::Fill(StoreNewAccountRecord* record) const {
    Text(STORE_CREATE_LOGIN_CHILD_NAME, 36, record->login);
    Text(STORE_CREATE_LOGIN_CHILD_PASSWORD, 16, record->password);
    Text(STORE_CREATE_LOGIN_CHILD_FIELD5, 256, record->field5);
    Text(STORE_CREATE_LOGIN_CHILD_FIELD6, 32, record->field6);
    // Starting at 0 makes the box count as unchecked if the message gets no answer.
    uintptr_t checked = 0;
    FrameSendMessage(Child(STORE_CREATE_LOGIN_CHILD_CHECK), CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
    record->loginCheck = checked ? 1 : 0;
}

// One column from the top, half a line apart; each marker beside its field.
void CStoreCreateLogin::OnResized(const void* param) {
    auto msg = static_cast<const FrameResizedMsg*>(param);
    StoreBorderFit(m_frameId, {msg->clientWidth, msg->clientHeight});
    const float half = FrameGetFontHeight(m_frameId) * 0.5f;
    const float w = msg->clientWidth;
    const float markerWidth = 4.0f * half;
    // At least 1, so a very narrow page gives no zero or negative width. With a line height of 16
    // and a width of 300, half is 8, the marker 32 wide and the field 260; the marker then runs
    // from 268 to 300.
    const float fieldWidth = std::max(w - markerWidth - half, 1.0f);
    float top = msg->clientHeight;
    static const int32_t s_rows[] = {7, STORE_CREATE_LOGIN_CHILD_NAME, 8, STORE_CREATE_LOGIN_CHILD_PASSWORD,
                                     STORE_CREATE_LOGIN_CHILD_AGAIN, 9, STORE_CREATE_LOGIN_CHILD_FIELD5,
                                     10, STORE_CREATE_LOGIN_CHILD_FIELD6, STORE_CREATE_LOGIN_CHILD_CHECK};
    // The y axis points up, so each row is set at top minus its height, and top moves down by that
    // height and half a line.
    for (int32_t code : s_rows) {
        const Coord2f size = FrameMeasure(Child(code), {fieldWidth, 0});
        FrameSetRect(Child(code), {0, top - size.y}, {fieldWidth, size.y});
        // The repeated password and the second of the two paired fields get no marker of their
        // own: their condition shows beside the first field of the pair. -1 means none.
        int32_t marker = code == STORE_CREATE_LOGIN_CHILD_NAME       ? STORE_CREATE_LOGIN_CHILD_MARKER
                         : code == STORE_CREATE_LOGIN_CHILD_PASSWORD ? STORE_CREATE_LOGIN_CHILD_MARKER + 1
                         : code == STORE_CREATE_LOGIN_CHILD_FIELD5   ? STORE_CREATE_LOGIN_CHILD_MARKER + 2
                                                                     : -1;
        if (marker >= 0)
            FrameSetRect(Child(marker), {fieldWidth + half, top - size.y}, {markerWidth, size.y});
        top -= size.y + half;
    }
}

// ---- Personal details page ----

// A field takes no more than its record holds before the terminator, so nothing the
// player typed is cut when the record is filled.
#define STORE_CREATE_NEW_CHARS(member) uint32_t(std::size(StoreNewAccountRecord{}.member) - 1)
// The limits taken from the record follow its array sizes by themselves; phone and e-mail have
// fixed ones, and the phone's 18 has to stay below the 24 characters Evaluate reads into.
const StoreCreateField s_storeCreateNewFields[] = {
    {STORE_CREATE_NEW_CHILD_FIRST_NAME, 34867, CTL_EDIT_STYLE_ENABLE_IME, STORE_CREATE_NEW_CHARS(firstName)},
    {STORE_CREATE_NEW_CHILD_LAST_NAME, 34868, CTL_EDIT_STYLE_ENABLE_IME, STORE_CREATE_NEW_CHARS(lastName)},
    {STORE_CREATE_NEW_CHILD_STREET, 34872, CTL_EDIT_STYLE_ENABLE_IME, STORE_CREATE_NEW_CHARS(street1)},
    {STORE_CREATE_NEW_CHILD_STREET2, 1, CTL_EDIT_STYLE_ENABLE_IME, STORE_CREATE_NEW_CHARS(street2)},
    {STORE_CREATE_NEW_CHILD_CITY, 36095, CTL_EDIT_STYLE_ENABLE_IME, STORE_CREATE_NEW_CHARS(city)},
    {STORE_CREATE_NEW_CHILD_POSTAL, 34887, 0, STORE_CREATE_NEW_CHARS(postalCode)},
    {STORE_CREATE_NEW_CHILD_REGION, 40399, CTL_EDIT_STYLE_ENABLE_IME, STORE_CREATE_NEW_CHARS(region)},
    {STORE_CREATE_NEW_CHILD_PHONE, 34874, 0, 18},
    {STORE_CREATE_NEW_CHILD_EMAIL, 34876, 0, 50},
};
#undef STORE_CREATE_NEW_CHARS
// Labels 17 to 22 {text, style}, markers 23 to 27 {text}.
const uint32_t s_storeCreateNewLabels[6][2] = {{36097, 0x8000}, {34871, 0x8000}, {40398, 0},
                                               {34873, 0},      {34875, 0x8000}, {36096, 0x8001}};
// In flag bit order: name, birth date, address, phone, e-mail. OnResized uses the same indexes to
// put each marker beside its row.
const uint32_t s_storeCreateNewMarkers[5] = {41043, 44248, 41046, 41045, 41044};
constexpr uint32_t STORE_CREATE_TEXT_DAY = 4;
constexpr uint32_t STORE_CREATE_TEXT_YEAR = 8;
constexpr uint32_t STORE_CREATE_CHECK_STYLE = 0x40300;

// The personal details page. Besides the flags it keeps the country and state codes, so a choice
// can be found again after the lists are refilled.
class CStoreCreateNew : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnEnable(const void* param) override;
    void OnLanguageChanged(const void* param) override;
    void OnNotify(const void* param) override;
    void OnResized(const void* param) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void Text(int32_t code, uint32_t chars, char16_t* out) const { CtlEditGetText(Child(code), chars, out); }
    void Set(uint32_t bit, bool on) { m_flags = on ? m_flags | bit : m_flags & ~bit; }
    // The chosen entry's value, 0 without a choice.
    uint32_t ListValue(int32_t code) const;
    bool Checked(int32_t code) const;
    void FillLists();
    void ApplyVisibility();
    void AddressComplete();
    void Evaluate(int32_t code);
    void UpdateMarkers();
    void Fill(StoreNewAccountRecord* record) const;

    // Both codes point to strings obtained from StoreRegionListGetCode and are not freed here.
    // They are null until the first FillLists.
    const char* m_country = nullptr;
    const char* m_state = nullptr;
    uint32_t m_flags = 0;
};

// Works like the login page's handler: the query sets the base procedure and goes on, and a fill
// needs an instance and a writable record.
bool CStoreCreateNew::ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
    if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefDlgProc;
        return false;
    }
    if (hdr.msgId != STORE_CREATE_MSG_FILL || !hdr.param || !*hdr.param)
        return false;
    if (param)
        static_cast<CStoreCreateNew*>(Ptr(hdr))->Fill(static_cast<StoreNewAccountRecord*>(const_cast<void*>(param)));
    *answer = 0;
    return true;
}

// The order matters: the region lists must exist before FillLists, the region field and state
// label before ApplyVisibility, and the markers before UpdateMarkers.
void CStoreCreateNew::OnCreate(const void*) {
    StoreBorderCreate(m_frameId);
    for (int32_t code : {STORE_CREATE_NEW_CHILD_COUNTRIES, STORE_CREATE_NEW_CHILD_MONTH, STORE_CREATE_NEW_CHILD_DAY,
                         STORE_CREATE_NEW_CHILD_YEAR}) {
        // This is only a starting size; OnResized sets the final rectangles.
        if (FrameId list = FrameCreate(m_frameId, STORE_CREATE_FIELD_STYLE, code, UiCtlDropListProc, nullptr, nullptr))
            FrameSetRect(list, {0, 0}, {STORE_CARD_LIST_WIDTH, FrameGetFontHeight(list)});
    }
    if (FrameId states = FrameCreate(m_frameId, 0x1301, STORE_CREATE_NEW_CHILD_STATES, UiCtlDropListProc, nullptr,
                                     nullptr))
        FrameSetRect(states, {0, 0}, {STORE_CARD_LIST_WIDTH, FrameGetFontHeight(states)});
    FillLists();
    // Month and day entries carry values from 1 up, which leaves 0 free to mean no choice in
    // ListValue.
    for (uint32_t month = 1; month <= 12; ++month)
        CtlDropListAddItem(Child(STORE_CREATE_NEW_CHILD_MONTH), TextEncodeId(ConstTimeGetMonthName(month)), month);
    for (uint32_t day = 1; day <= 31; ++day) {
        const TextParam params[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, day), TEXT_PARAM_END};
        CtlDropListAddItem(Child(STORE_CREATE_NEW_CHILD_DAY), TextEncodeIdParams(STORE_CREATE_TEXT_DAY, params), day);
    }
    uint32_t year = 0;
    StoreDateFromFileTime(TimeGetFileTime(), &year, nullptr, nullptr);
    // The age is added on the left because year - STORE_CREATE_NEW_AGE is unsigned and would wrap
    // for a small year; this way a year of 0 adds no entries.
    for (uint32_t y = STORE_CREATE_NEW_FIRST_YEAR; y + STORE_CREATE_NEW_AGE <= year; ++y) {
        char16_t digits[8] = {};
        // Writes the digits from the right: 1987 puts 7 at index 3, then 8, 9 and 1 at index 0.
        // The zeroed rest of the array ends the string.
        for (uint32_t i = 0, v = y; i < 4; ++i, v /= 10)
            digits[3 - i] = char16_t(u'0' + v % 10);
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, digits), TEXT_PARAM_END};
        CtlDropListAddItem(Child(STORE_CREATE_NEW_CHILD_YEAR), TextEncodeIdParams(STORE_CREATE_TEXT_YEAR, params), y);
    }
    for (int32_t code : {STORE_CREATE_NEW_CHILD_CHECK, STORE_CREATE_NEW_CHILD_CHECK2}) {
        CodedString text = TextEncodeId(code == STORE_CREATE_NEW_CHILD_CHECK ? 420 : 421);
        FrameCreate(m_frameId, STORE_CREATE_CHECK_STYLE, code, UiCtlBtnProc, &text, nullptr);
    }
    for (const StoreCreateField& f : s_storeCreateNewFields) {
        const uint32_t style = f.code == STORE_CREATE_NEW_CHILD_REGION ? 0x301 : STORE_CREATE_FIELD_STYLE;
        StoreFieldCreate(m_frameId, style, f.code, f.editStyle, f.caption, f.chars);
    }
    for (int32_t i = 0; i < 6; ++i) {
        CodedString text = TextEncodeId(s_storeCreateNewLabels[i][0]);
        FrameCreate(m_frameId, s_storeCreateNewLabels[i][1] | 0x300, STORE_CREATE_NEW_CHILD_LABEL + i, CtlTextProc,
                    &text, nullptr);
    }
    for (int32_t i = 0; i < 5; ++i)
        FrameCreate(m_frameId, 0x300, STORE_CREATE_NEW_CHILD_MARKER + i, StoreErrorProc, &s_storeCreateNewMarkers[i],
                    nullptr);
    // Brings in OnLanguageChanged, where the region lists are filled again.
    FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
    ApplyVisibility();
    UpdateMarkers();
}

// Fills both region lists and restores the choices by code, because an entry's position can change
// with the language of the names. With no country yet the first entry is chosen; a country code
// that is not found falls back to index 1, and so does a state that is missing or not found.
void CStoreCreateNew::FillLists() {
    const FrameId countries = Child(STORE_CREATE_NEW_CHILD_COUNTRIES);
    const FrameId states = Child(STORE_CREATE_NEW_CHILD_STATES);
    StoreRegionListFill(countries, false);
    StoreRegionListFill(states, true);
    if (!m_country)
        CtlDropListSelect(countries, 0);
    else if (!StoreRegionListSelect(countries, m_country))
        CtlDropListSelect(countries, 1);
    if (!m_state || !StoreRegionListSelect(states, m_state))
        CtlDropListSelect(states, 1);
    // Read back from the lists, so that the members match the entries really selected, fallbacks
    // included.
    m_country = StoreRegionListGetCode(countries);
    m_state = StoreRegionListGetCode(states);
}

// An index at or past the item count is treated as no choice, which also covers an empty list.
uint32_t CStoreCreateNew::ListValue(int32_t code) const {
    const FrameId list = Child(code);
    const uint32_t index = CtlDropListGetSelection(list);
    return index < CtlDropListGetCount(list) ? CtlDropListGetItemValue(list, index) : 0;
}

bool CStoreCreateNew::Checked(int32_t code) const {
    uintptr_t checked = 0;
    FrameSendMessage(Child(code), CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
    return checked != 0;
}

// The state list and its label appear for the US only, and the free region field only when the
// state there is "Ot"; for France all three are hidden. Run it before AddressComplete, which asks
// whether the region field is shown.
void CStoreCreateNew::ApplyVisibility() {
    const bool us = StoreRegionIs(m_country, "US");
    FrameShow(Child(STORE_CREATE_NEW_CHILD_STATES), us);
    FrameShow(Child(STORE_CREATE_NEW_CHILD_LABEL_STATE), us);
    FrameShow(Child(STORE_CREATE_NEW_CHILD_REGION), us && StoreRegionIs(m_state, "Ot"));
}

// The rule only asks whether the texts are empty, so a few characters of each are enough. The
// country code is widened to char16_t for it, with zeros when there is none.
void CStoreCreateNew::AddressComplete() {
    char16_t street[4] = {}, postal[4] = {}, city[4] = {}, region[4] = {};
    Text(STORE_CREATE_NEW_CHILD_STREET, 4, street);
    Text(STORE_CREATE_NEW_CHILD_POSTAL, 4, postal);
    Text(STORE_CREATE_NEW_CHILD_CITY, 4, city);
    Text(STORE_CREATE_NEW_CHILD_REGION, 4, region);
    const char16_t country[3] = {char16_t(m_country ? m_country[0] : 0), char16_t(m_country ? m_country[1] : 0), 0};
    Set(STORE_CREATE_NEW_ADDRESS_OK, StoreCreateAddressOk(street, postal, city,
                                                          FrameIsShown(Child(STORE_CREATE_NEW_CHILD_REGION)), region,
                                                          country));
}

// Maps a changed child to its condition and refreshes the bit, then reports the whole page. Codes
// not listed return without a report.
void CStoreCreateNew::Evaluate(int32_t code) {
    switch (code) {
    case STORE_CREATE_NEW_CHILD_FIRST_NAME:
    case STORE_CREATE_NEW_CHILD_LAST_NAME: {
        char16_t first[2] = {}, last[2] = {};
        // Room for one character and a terminator, as a name only has to be present.
        Text(STORE_CREATE_NEW_CHILD_FIRST_NAME, 2, first);
        Text(STORE_CREATE_NEW_CHILD_LAST_NAME, 2, last);
        Set(STORE_CREATE_NEW_NAME_OK, first[0] && last[0]);
        break;
    }
    case STORE_CREATE_NEW_CHILD_MONTH:
    case STORE_CREATE_NEW_CHILD_DAY:
    case STORE_CREATE_NEW_CHILD_YEAR: {
        const uint32_t month = ListValue(STORE_CREATE_NEW_CHILD_MONTH);
        const uint32_t day = ListValue(STORE_CREATE_NEW_CHILD_DAY);
        const uint32_t birthYear = ListValue(STORE_CREATE_NEW_CHILD_YEAR);
        uint32_t year = 0, todayMonth = 0, today = 0;
        StoreDateFromFileTime(TimeGetFileTime(), &year, &todayMonth, &today);
        // A list without a choice gives 0 and keeps the bit off, so StoreCreateAgeOk is asked only
        // about a date with all three parts. Today's date is taken afresh on each change.
        Set(STORE_CREATE_NEW_AGE_OK,
            month && day && birthYear && StoreCreateAgeOk(birthYear, month, day, year, todayMonth, today));
        AddressComplete();
        break;
    }
    case STORE_CREATE_NEW_CHILD_COUNTRIES:
        // The code is stored first, since visibility depends on it, and the address check in turn
        // depends on visibility.
        m_country = StoreRegionListGetCode(Child(code));
        ApplyVisibility();
        AddressComplete();
        break;
    case STORE_CREATE_NEW_CHILD_STATES:
        m_state = StoreRegionListGetCode(Child(code));
        ApplyVisibility();
        AddressComplete();
        break;
    case STORE_CREATE_NEW_CHILD_STREET:
    case STORE_CREATE_NEW_CHILD_STREET2:
    case STORE_CREATE_NEW_CHILD_CITY:
    case STORE_CREATE_NEW_CHILD_POSTAL:
    case STORE_CREATE_NEW_CHILD_REGION: AddressComplete(); break;
    case STORE_CREATE_NEW_CHILD_PHONE: {
        char16_t phone[24] = {};
        Text(code, uint32_t(std::size(phone)), phone);
        bool changed = false;
        const uint32_t digits = StoreCreatePhoneClean(phone, &changed);
        // Written back only when something was dropped, so accepted typing is left alone. Cleaning
        // the cleaned text drops nothing, so a change notification caused by this call could not
        // go round endlessly.
        if (changed)
            CtlEditSetText(Child(code), phone);
        Set(STORE_CREATE_NEW_PHONE_OK, digits >= STORE_CREATE_PHONE_DIGITS);
        break;
    }
    case STORE_CREATE_NEW_CHILD_EMAIL: {
        // One character more than allowed, plus the terminator: an address that is too long is
        // then seen as such and not cut to an acceptable length.
        char16_t email[STORE_CREATE_EMAIL_CHARS + 2] = {};
        Text(code, uint32_t(std::size(email)), email);
        Set(STORE_CREATE_NEW_EMAIL_OK, StoreCreateEmailOk(email));
        break;
    }
    default: return;
    }
    UpdateMarkers();
}

// Unlike the login page, this one updates its markers and notifies the parent whether or not it is
// enabled.
void CStoreCreateNew::UpdateMarkers() {
    for (int32_t i = 0; i < 5; ++i) {
        const bool unmet = (m_flags & (1u << i)) == 0;
        FrameSendMessage(Child(STORE_CREATE_NEW_CHILD_MARKER + i), STORE_ERROR_MSG_ICON,
                         reinterpret_cast<const void*>(uintptr_t(unmet)), nullptr);
    }
    const uint32_t complete = m_flags == STORE_CREATE_NEW_COMPLETE ? 1 : 0;
    FrameNotifyParent(m_frameId, STORE_CREATE_NOTIFY_COMPLETE, &complete, nullptr);
}

void CStoreCreateNew::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    if (notify->notifyId == CTL_EDIT_NOTIFY_CHANGED || notify->notifyId == CTL_DROPLIST_NOTIFY_SELECT)
        Evaluate(notify->childCode);
}

// The parameter points to a 32-bit flag; only a non-zero one brings the visibility rules back into
// force.
void CStoreCreateNew::OnEnable(const void* param) {
    if (param && *static_cast<const uint32_t*>(param))
        ApplyVisibility();
}

void CStoreCreateNew::OnLanguageChanged(const void*) {
    FillLists();
}

// Reads the controls as they stand, without checking the rules again. Each size comes from the
// destination array, so a resized record member needs no change here.
void CStoreCreateNew::Fill(StoreNewAccountRecord* record) const {
    record->birthYear = ListValue(STORE_CREATE_NEW_CHILD_YEAR);
    record->birthMonth = ListValue(STORE_CREATE_NEW_CHILD_MONTH);
    record->birthDay = ListValue(STORE_CREATE_NEW_CHILD_DAY);
    record->newCheck = Checked(STORE_CREATE_NEW_CHILD_CHECK) ? 1 : 0;
    Text(STORE_CREATE_NEW_CHILD_FIRST_NAME, uint32_t(std::size(record->firstName)), record->firstName);
    Text(STORE_CREATE_NEW_CHILD_LAST_NAME, uint32_t(std::size(record->lastName)), record->lastName);
    Text(STORE_CREATE_NEW_CHILD_STREET, uint32_t(std::size(record->street1)), record->street1);
    Text(STORE_CREATE_NEW_CHILD_STREET2, uint32_t(std::size(record->street2)), record->street2);
    Text(STORE_CREATE_NEW_CHILD_CITY, uint32_t(std::size(record->city)), record->city);
    auto code = [](const char* from, char16_t* to) {
        to[0] = from ? char16_t(from[0]) : 0;
        // The second letter is read only after a non-zero first one, so an empty code is not read
        // past its terminator. "US" becomes U, S, 0, and null becomes three zeros.
        to[1] = from && from[0] ? char16_t(from[1]) : 0;
        to[2] = 0;
    };
    code(m_country, record->countryCode);
    record->empty[0] = 0;
    // Countries other than the US are recorded with state "Ot", whatever the hidden state list
    // still has selected.
    code(StoreRegionIs(m_country, "US") ? m_state : "Ot", record->stateCode);
    // A hidden region field may still hold text typed earlier, so the record gets an empty region
    // and not that text.
    if (FrameIsShown(Child(STORE_CREATE_NEW_CHILD_REGION)))
        Text(STORE_CREATE_NEW_CHILD_REGION, uint32_t(std::size(record->region)), record->region);
    else
        record->region[0] = 0;
    Text(STORE_CREATE_NEW_CHILD_POSTAL, uint32_t(std::size(record->postalCode)), record->postalCode);
    Text(STORE_CREATE_NEW_CHILD_PHONE, uint32_t(std::size(record->phone)), record->phone);
    Text(STORE_CREATE_NEW_CHILD_EMAIL, uint32_t(std::size(record->email)), record->email);
}

// One column from the top, half a line apart; the date lists on one row; each marker
// beside its first row.
void CStoreCreateNew::OnResized(const void* param) {
    auto msg = static_cast<const FrameResizedMsg*>(param);
    StoreBorderFit(m_frameId, {msg->clientWidth, msg->clientHeight});
    const float half = FrameGetFontHeight(m_frameId) * 0.5f;
    const float markerWidth = 4.0f * half;
    const float fieldWidth = std::max(msg->clientWidth - markerWidth - half, 1.0f);
    float top = msg->clientHeight;
    // Only the month stands for the date lists here; day and year are placed together with it
    // below.
    static const int32_t s_rows[] = {
        STORE_CREATE_NEW_CHILD_LABEL,      STORE_CREATE_NEW_CHILD_FIRST_NAME, STORE_CREATE_NEW_CHILD_LAST_NAME,
        STORE_CREATE_NEW_CHILD_LABEL + 1,  STORE_CREATE_NEW_CHILD_MONTH,      STORE_CREATE_NEW_CHILD_LABEL + 2,
        STORE_CREATE_NEW_CHILD_STREET,     STORE_CREATE_NEW_CHILD_STREET2,    STORE_CREATE_NEW_CHILD_CITY,
        STORE_CREATE_NEW_CHILD_COUNTRIES,  STORE_CREATE_NEW_CHILD_LABEL_STATE, STORE_CREATE_NEW_CHILD_STATES,
        STORE_CREATE_NEW_CHILD_REGION,     STORE_CREATE_NEW_CHILD_POSTAL,     STORE_CREATE_NEW_CHILD_LABEL + 3,
        STORE_CREATE_NEW_CHILD_PHONE,      STORE_CREATE_NEW_CHILD_LABEL + 4,  STORE_CREATE_NEW_CHILD_EMAIL,
        STORE_CREATE_NEW_CHILD_CHECK,      STORE_CREATE_NEW_CHILD_CHECK2,
    };
    for (int32_t code : s_rows) {
        const FrameId child = Child(code);
        // A hidden row takes no height, so the rows after it move up and close the gap.
        if (!child || !FrameIsShown(child))
            continue;
        Coord2f size = FrameMeasure(child, {fieldWidth, 0});
        if (code == STORE_CREATE_NEW_CHILD_MONTH) {
            // Month, day and year side by side.
            const float third = (fieldWidth - 2 * half) / 3;
            // Needs the day and year codes to follow the month's directly. With a field width of
            // 260 and half 8, each list is about 81.3 wide and they start at 0, 89.3 and 178.7, so
            // the last ends at 260.
            for (int32_t i = 0; i < 3; ++i)
                FrameSetRect(Child(code + i), {i * (third + half), top - size.y}, {third, size.y});
        } else {
            FrameSetRect(child, {0, top - size.y}, {fieldWidth, size.y});
        }
        // The number is both the offset from the first marker's code and the flag bit that marker
        // shows; -1 means the row has none.
        const int32_t marker = code == STORE_CREATE_NEW_CHILD_FIRST_NAME ? 0
                               : code == STORE_CREATE_NEW_CHILD_MONTH    ? 1
                               : code == STORE_CREATE_NEW_CHILD_STREET   ? 2
                               : code == STORE_CREATE_NEW_CHILD_PHONE    ? 3
                               : code == STORE_CREATE_NEW_CHILD_EMAIL    ? 4
                                                                         : -1;
        if (marker >= 0)
            FrameSetRect(Child(STORE_CREATE_NEW_CHILD_MARKER + marker), {fieldWidth + half, top - size.y},
                         {markerWidth, size.y});
        top -= size.y + half;
    }
}

} // namespace

// The length is tested first, so a null or empty name is never indexed. "Ab123" passes, while
// "1abcd" fails on its first character.
bool StoreCreateLoginNameOk(const char16_t* name) {
    return IStoreCreateLength(name) >= 5 && IStoreCreateIsLetter(name[0]);
}

// Wants eight or more characters, a letter first, and something other than a letter A to Z within
// the first 16, then the same text again without regard to case. "Secret12" with "secret12"
// passes; "Passwords" fails because it holds letters only.
bool StoreCreatePasswordOk(const char16_t* password, const char16_t* again) {
    const uint32_t length = IStoreCreateLength(password);
    if (length < 8 || !IStoreCreateIsLetter(password[0]))
        return false;
    bool other = false;
    for (uint32_t i = 0; i < std::min(length, STORE_CREATE_PASSWORD_CHARS); ++i)
        other = other || !IStoreCreateIsLetter(password[i]);
    if (!other || !again)
        return false;
    // A difference in length shows up as a mismatch at the shorter text's terminator, and equal
    // texts stop at their common one, so neither is read past its end. Characters after the 16th
    // are not compared.
    for (uint32_t i = 0; i < STORE_CREATE_PASSWORD_CHARS; ++i) {
        if (IStoreCreateFold(password[i]) != IStoreCreateFold(again[i]))
            return false;
        if (!password[i])
            break;
    }
    return true;
}

// Three characters are needed in the first text and one in the second; null counts as empty.
bool StoreCreateFieldsOk(const char16_t* field5, const char16_t* field6) {
    return IStoreCreateLength(field5) >= 3 && IStoreCreateLength(field6) > 0;
}

// Takes the difference of the years less one and adds the year back once the birthday is reached,
// the day itself included. Born 15 June 2000, a player is 12 on 14 June 2013 and 13, the least
// accepted, a day later. For 29 February in a common year the birthday counts from 1 March.
bool StoreCreateAgeOk(uint32_t birthYear, uint32_t birthMonth, uint32_t birthDay, uint32_t year, uint32_t month,
                      uint32_t day) {
    // 64 bits: a birth year past today must not wrap into a large age.
    int64_t age = int64_t(year) - int64_t(birthYear) - 1;
    if (birthMonth < month || (birthMonth == month && birthDay <= day))
        ++age;
    return age >= 13;
}

// Removes in place what is neither a digit nor one of the kept characters, and returns the number
// of digits left. "+1 555#0100" becomes "+1 5550100" with 8 digits and changed set. The write
// position never passes the read position, so no unread character is overwritten.
uint32_t StoreCreatePhoneClean(char16_t* phone, bool* changed) {
    static constexpr char16_t s_kept[] = u" ()+-/X\\x";
    uint32_t digits = 0, out = 0;
    bool dropped = false;
    for (uint32_t in = 0; phone && phone[in]; ++in) {
        const char16_t c = phone[in];
        const bool digit = c >= u'0' && c <= u'9';
        // The size less one leaves the literal's terminator out of the search.
        if (!digit && !std::char_traits<char16_t>::find(s_kept, std::size(s_kept) - 1, c)) {
            dropped = true;
            continue;
        }
        digits += digit ? 1 : 0;
        phone[out++] = c;
    }
    if (phone)
        phone[out] = 0;
    if (changed)
        *changed = dropped;
    return digits;
}

bool StoreCreateAddressOk(const char16_t* street, const char16_t* postalCode, const char16_t* city, bool regionShown,
                          const char16_t* region, const char16_t* countryCode) {
    // "__" is the code of the lists' "none" entry and counts as no country, like an empty or null
    // code.
    const bool country = countryCode && countryCode[0] && !(countryCode[0] == u'_' && countryCode[1] == u'_');
    return IStoreCreateLength(street) && IStoreCreateLength(postalCode) && IStoreCreateLength(city) &&
           (!regionShown || IStoreCreateLength(region)) && country;
}

int StoreCreateLoginProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreCreateLogin>(hdr, param, result);
}

bool StoreCreateEmailOk(const char16_t* email) {
    const uint32_t length = IStoreCreateLength(email);
    if (!length || length > STORE_CREATE_EMAIL_CHARS)
        return false;
    // The length test above ensures that the address and its terminator fit. The text written here
    // is dropped; only the validator's verdict is used.
    char16_t checked[STORE_CREATE_EMAIL_CHARS + 1];
    return GmNameValidateEmail(checked, email, STORE_CREATE_EMAIL_CHARS + 1, 0) == GM_TEXT_SUCCESS;
}

int StoreCreateNewProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreCreateNew>(hdr, param, result);
}
