#include "Kv/Ui/Store/StoreCreate.h"

#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Store/Store.h"
#include "Kv/Ui/Store/StoreCtl.h"

#include <algorithm>
#include <string>

namespace {

constexpr uint32_t STORE_CREATE_PASSWORD_CHARS = 16;
constexpr uint32_t STORE_CREATE_FIELD_STYLE = 0x300;

bool IStoreCreateIsLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

uint32_t IStoreCreateLength(const char16_t* text) {
    uint32_t n = 0;
    while (text && text[n])
        ++n;
    return n;
}

char16_t IStoreCreateFold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

struct StoreCreateField {
    int32_t code;
    uint32_t caption;
    uint32_t editStyle;
    uint32_t chars;
};
const StoreCreateField s_storeCreateLoginFields[] = {
    {STORE_CREATE_LOGIN_CHILD_NAME, 34877, 0x802000, 12},
    {STORE_CREATE_LOGIN_CHILD_PASSWORD, 34878, 0x1400000, 13},
    {STORE_CREATE_LOGIN_CHILD_AGAIN, 36098, 0x1400000, 13},
    {STORE_CREATE_LOGIN_CHILD_FIELD5, 34869, 0x20000, 256},
    {STORE_CREATE_LOGIN_CHILD_FIELD6, 34870, 0x20000, 32},
};
// Labels 7 to 10 {text, style}, markers 11 to 13 {text}.
const uint32_t s_storeCreateLoginLabels[4][2] = {{40396, 0x8000}, {34873, 0}, {40395, 0}, {40394, 0}};
const uint32_t s_storeCreateLoginMarkers[3] = {36300, 36301, 36302};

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

bool CStoreCreateLogin::ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
    if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefDlgProc;
        return false;
    }
    if (hdr.msgId != STORE_CREATE_MSG_FILL || !hdr.param || !*hdr.param)
        return false;
    if (param)
        static_cast<CStoreCreateLogin*>(Ptr(hdr))->Fill(static_cast<StoreNewAccountRecord*>(const_cast<void*>(param)));
    *answer = 0;
    return true;
}

void CStoreCreateLogin::OnCreate(const void*) {
    CodedString check = TextEncodeId(40397);
    FrameCreate(m_frameId, 0x8300, STORE_CREATE_LOGIN_CHILD_CHECK, UiCtlBtnProc, &check, nullptr);
    for (const StoreCreateField& f : s_storeCreateLoginFields)
        StoreFieldCreate(m_frameId, STORE_CREATE_FIELD_STYLE, f.code, f.editStyle, f.caption, f.chars);
    for (int32_t i = 0; i < 4; ++i) {
        CodedString text = TextEncodeId(s_storeCreateLoginLabels[i][0]);
        FrameCreate(m_frameId, s_storeCreateLoginLabels[i][1] | 0x300, 7 + i, CtlTextProc, &text, nullptr);
    }
    for (int32_t i = 0; i < 3; ++i)
        FrameCreate(m_frameId, 0x300, STORE_CREATE_LOGIN_CHILD_MARKER + i, StoreErrorProc, &s_storeCreateLoginMarkers[i],
                    nullptr);
    UpdateMarkers();
}

void CStoreCreateLogin::Evaluate(int32_t code) {
    char16_t a[STORE_CREATE_PASSWORD_CHARS + 2] = {}, b[STORE_CREATE_PASSWORD_CHARS + 2] = {};
    switch (code) {
    case STORE_CREATE_LOGIN_CHILD_NAME:
        Text(code, uint32_t(std::size(a)), a);
        Set(STORE_CREATE_LOGIN_NAME_OK, StoreCreateLoginNameOk(a));
        break;
    case STORE_CREATE_LOGIN_CHILD_PASSWORD:
    case STORE_CREATE_LOGIN_CHILD_AGAIN:
        Text(STORE_CREATE_LOGIN_CHILD_PASSWORD, uint32_t(std::size(a)), a);
        Text(STORE_CREATE_LOGIN_CHILD_AGAIN, uint32_t(std::size(b)), b);
        Set(STORE_CREATE_LOGIN_PASSWORD_OK, StoreCreatePasswordOk(a, b));
        break;
    case STORE_CREATE_LOGIN_CHILD_FIELD5:
    case STORE_CREATE_LOGIN_CHILD_FIELD6:
        Text(STORE_CREATE_LOGIN_CHILD_FIELD5, 4, a);
        Text(STORE_CREATE_LOGIN_CHILD_FIELD6, 2, b);
        Set(STORE_CREATE_LOGIN_FIELDS_OK, StoreCreateFieldsOk(a, b));
        break;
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
        FrameSendMessage(Child(STORE_CREATE_LOGIN_CHILD_MARKER + i), STORE_ERROR_MSG_ICON,
                         reinterpret_cast<const void*>(uintptr_t(unmet)), nullptr);
    }
    const uint32_t complete = m_flags == STORE_CREATE_LOGIN_COMPLETE ? 1 : 0;
    FrameNotifyParent(m_frameId, STORE_CREATE_NOTIFY_COMPLETE, &complete, nullptr);
}

void CStoreCreateLogin::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    if (notify->notifyId == CTL_EDIT_NOTIFY_CHANGED)
        Evaluate(notify->childCode);
}

void CStoreCreateLogin::Fill(StoreNewAccountRecord* record) const {
    Text(STORE_CREATE_LOGIN_CHILD_NAME, 36, record->login);
    Text(STORE_CREATE_LOGIN_CHILD_PASSWORD, 16, record->password);
    Text(STORE_CREATE_LOGIN_CHILD_FIELD5, 256, record->field5);
    Text(STORE_CREATE_LOGIN_CHILD_FIELD6, 32, record->field6);
    uintptr_t checked = 0;
    FrameSendMessage(Child(STORE_CREATE_LOGIN_CHILD_CHECK), CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
    record->loginCheck = checked ? 1 : 0;
}

// One column from the top, half a line apart; each marker beside its field.
void CStoreCreateLogin::OnResized(const void* param) {
    auto msg = static_cast<const FrameResizedMsg*>(param);
    const float half = FrameGetFontHeight(m_frameId) * 0.5f;
    const float w = msg->clientWidth;
    const float markerWidth = 4.0f * half;
    const float fieldWidth = std::max(w - markerWidth - half, 1.0f);
    float top = msg->clientHeight;
    static const int32_t s_rows[] = {7, STORE_CREATE_LOGIN_CHILD_NAME, 8, STORE_CREATE_LOGIN_CHILD_PASSWORD,
                                     STORE_CREATE_LOGIN_CHILD_AGAIN, 9, STORE_CREATE_LOGIN_CHILD_FIELD5,
                                     10, STORE_CREATE_LOGIN_CHILD_FIELD6, STORE_CREATE_LOGIN_CHILD_CHECK};
    for (int32_t code : s_rows) {
        const Coord2f size = FrameMeasure(Child(code), {fieldWidth, 0});
        FrameSetRect(Child(code), {0, top - size.y}, {fieldWidth, size.y});
        int32_t marker = code == STORE_CREATE_LOGIN_CHILD_NAME       ? STORE_CREATE_LOGIN_CHILD_MARKER
                         : code == STORE_CREATE_LOGIN_CHILD_PASSWORD ? STORE_CREATE_LOGIN_CHILD_MARKER + 1
                         : code == STORE_CREATE_LOGIN_CHILD_FIELD5   ? STORE_CREATE_LOGIN_CHILD_MARKER + 2
                                                                     : -1;
        if (marker >= 0)
            FrameSetRect(Child(marker), {fieldWidth + half, top - size.y}, {markerWidth, size.y});
        top -= size.y + half;
    }
}

} // namespace

bool StoreCreateLoginNameOk(const char16_t* name) {
    return IStoreCreateLength(name) >= 5 && IStoreCreateIsLetter(name[0]);
}

bool StoreCreatePasswordOk(const char16_t* password, const char16_t* again) {
    const uint32_t length = IStoreCreateLength(password);
    if (length < 8 || !IStoreCreateIsLetter(password[0]))
        return false;
    bool other = false;
    for (uint32_t i = 0; i < std::min(length, STORE_CREATE_PASSWORD_CHARS); ++i)
        other = other || !IStoreCreateIsLetter(password[i]);
    if (!other || !again)
        return false;
    for (uint32_t i = 0; i < STORE_CREATE_PASSWORD_CHARS; ++i) {
        if (IStoreCreateFold(password[i]) != IStoreCreateFold(again[i]))
            return false;
        if (!password[i])
            break;
    }
    return true;
}

bool StoreCreateFieldsOk(const char16_t* field5, const char16_t* field6) {
    return IStoreCreateLength(field5) >= 3 && IStoreCreateLength(field6) > 0;
}

bool StoreCreateAgeOk(uint32_t birthYear, uint32_t birthMonth, uint32_t birthDay, uint32_t year, uint32_t month,
                      uint32_t day) {
    // 64 bits: a birth year past today must not wrap into a large age.
    int64_t age = int64_t(year) - int64_t(birthYear) - 1;
    if (birthMonth < month || (birthMonth == month && birthDay <= day))
        ++age;
    return age >= 13;
}

uint32_t StoreCreatePhoneClean(char16_t* phone, bool* changed) {
    static constexpr char16_t s_kept[] = u" ()+-/X\\x";
    uint32_t digits = 0, out = 0;
    bool dropped = false;
    for (uint32_t in = 0; phone && phone[in]; ++in) {
        const char16_t c = phone[in];
        const bool digit = c >= u'0' && c <= u'9';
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
    const bool country = countryCode && countryCode[0] && !(countryCode[0] == u'_' && countryCode[1] == u'_');
    return IStoreCreateLength(street) && IStoreCreateLength(postalCode) && IStoreCreateLength(city) &&
           (!regionShown || IStoreCreateLength(region)) && country;
}

int StoreCreateLoginProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreCreateLogin>(hdr, param, result);
}
