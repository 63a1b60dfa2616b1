#include "Kv/Ui/Account/ActCrAddress.h"

#include "Kv/Const/ConstRegion.h"
#include "Kv/Ui/Account/ActCrEmail.h"
#include "Kv/Ui/Account/ActFrLogin.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/Text.h"

#include <iterator>

namespace {

// The codes listed first, in their order.
const char* const s_actAddressFirstCodes[] = {"__", "CA", "FR", "DE", "IT", "ES", "GB", "US"};
constexpr uint32_t ACT_ADDRESS_NOT_FIRST = uint32_t(std::size(s_actAddressFirstCodes));

uint32_t IActAddressRank(const char* code) {
    for (uint32_t i = 0; code && i < ACT_ADDRESS_NOT_FIRST; ++i)
        if (StrCmp(code, s_actAddressFirstCodes[i]) == 0)
            return i;
    return ACT_ADDRESS_NOT_FIRST;
}

char16_t IActAddressUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

} // namespace

bool ActAddressIsComplete(const ActAddressRecord& r) {
    return r.firstName[0] && r.lastName[0] && r.city[0] && r.postal[0] &&
           (r.address1[0] || r.address2[0]);
}

bool ActAddressCountryChosen(const char* code) {
    return code && StrCmp(code, ACT_ADDRESS_COUNTRY_NONE, 2) != 0;
}

bool ActAddressIsValid(const ActAddressRecord& r) {
    char code[3] = {};
    for (uint32_t i = 0; i < 2; ++i)
        code[i] = r.country[i] < 0x80 ? char(r.country[i]) : '?';
    return ActAddressIsComplete(r) && ActAddressCountryChosen(code);
}

void ActAddressCopyField(char16_t* out, const char16_t* field, uint32_t fieldChars) {
    uint32_t n = 0;
    for (; n < fieldChars && field[n]; ++n)
        out[n] = field[n];
    out[n] = 0;
}

bool ActAddressCodeEquals(const char16_t* field, uint32_t fieldChars, const char* code) {
    uint32_t i = 0;
    for (; code[i]; ++i) {
        if (i >= fieldChars ||
            IActAddressUpper(field[i]) != IActAddressUpper(char16_t(uint8_t(code[i]))))
            return false;
    }
    return i >= fieldChars || !field[i];
}

int ActAddressCountryCompare(const char* codeA, const char16_t* nameA, const char* codeB,
                             const char16_t* nameB) {
    const uint32_t rankA = IActAddressRank(codeA), rankB = IActAddressRank(codeB);
    if (rankA != rankB)
        return rankA < rankB ? -1 : 1;
    return StrCmpI(nameA ? nameA : u"", nameB ? nameB : u"");
}

const char* ActAddressCountryCode(uint32_t value) {
    const char* code = value ? ConstCountryGetCode(value - 1) : nullptr;
    return code ? code : ACT_ADDRESS_COUNTRY_NONE;
}

namespace {

constexpr uint32_t ACT_ADDRESS_BORDER = 5;
constexpr uint32_t ACT_ADDRESS_BORDER_FLAGS = 16;
constexpr uint32_t ACT_ADDRESS_LIST_STYLE = 0x1000;
constexpr uint32_t ACT_ADDRESS_RULE_STYLE = 0x2000;
constexpr uint32_t ACT_ADDRESS_ICON_STYLE = 0x300;
constexpr int32_t ACT_ADDRESS_EXPLAIN_STYLE = 8;
constexpr float ACT_ADDRESS_LIST_HEIGHT = 160.0f;
constexpr uint32_t ACT_ADDRESS_TEXT_EXPLAIN = 44;
constexpr uint32_t ACT_ADDRESS_TEXT_RULE = 43;
// A click on the rule text.
constexpr uint32_t ACT_ADDRESS_NOTIFY_CLICKED = 5;

HFrameImageList sm_imageList;

// The edits in the record's order: label and edit, their names, the label's text, the
// field's place and size.
struct ActAddressField {
    int32_t label;
    int32_t edit;
    const char16_t* labelName;
    const char16_t* editName;
    uint32_t textId;
    size_t offset;
    uint32_t chars;
};
const ActAddressField s_actAddressFields[] = {
    {ACT_ADDRESS_CHILD_NAME_FIRST_TEXT, ACT_ADDRESS_CHILD_NAME_FIRST, u"NameFirstText",
     u"NameFirstEdit", 45, offsetof(ActAddressRecord, firstName), ACT_ADDRESS_NAME_CHARS},
    {ACT_ADDRESS_CHILD_NAME_LAST_TEXT, ACT_ADDRESS_CHILD_NAME_LAST, u"NameLastText",
     u"NameLastEdit", 46, offsetof(ActAddressRecord, lastName), ACT_ADDRESS_NAME_CHARS},
    {ACT_ADDRESS_CHILD_ADDRESS1_TEXT, ACT_ADDRESS_CHILD_ADDRESS1, u"Address1Text", u"Address1Edit",
     47, offsetof(ActAddressRecord, address1), ACT_ADDRESS_LINE_CHARS},
    {ACT_ADDRESS_CHILD_ADDRESS2_TEXT, ACT_ADDRESS_CHILD_ADDRESS2, u"Address2Text", u"Address2Edit",
     48, offsetof(ActAddressRecord, address2), ACT_ADDRESS_LINE_CHARS},
    {ACT_ADDRESS_CHILD_CITY_TEXT, ACT_ADDRESS_CHILD_CITY, u"CityText", u"CityEdit", 49,
     offsetof(ActAddressRecord, city), ACT_ADDRESS_CITY_CHARS},
    {ACT_ADDRESS_CHILD_POSTAL_TEXT, ACT_ADDRESS_CHILD_POSTAL, u"PostalText", u"PostalEdit", 50,
     offsetof(ActAddressRecord, postal), ACT_ADDRESS_POSTAL_CHARS},
};

char16_t* IActAddressField(ActAddressRecord* record, const ActAddressField& f) {
    return reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(record) + f.offset);
}
const char16_t* IActAddressField(const ActAddressRecord* record, const ActAddressField& f) {
    return reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(record) + f.offset);
}

int IActAddressSort(const char16_t* textA, uint32_t valueA, const char16_t* textB,
                    uint32_t valueB) {
    return ActAddressCountryCompare(ActAddressCountryCode(valueA), textA,
                                    ActAddressCountryCode(valueB), textB) > 0;
}

FrameId IActAddressCreateText(FrameId parent, uint32_t style, int32_t code, uint32_t textId,
                              const char16_t* name) {
    CodedString text = TextEncodeId(textId);
    return FrameCreate(parent, style, code, CtlTextProc, &text, name);
}

class CActCrAddress final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    const char* SelectedCode() const;
    void Read(ActAddressRecord* record) const;
    void Load(const ActAddressRecord& record);
    void Validate();

    uint32_t m_changed = 0;
};

bool CActCrAddress::ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT_MSG(!sm_imageList, "!sm_imageList");
        sm_imageList = ActCrStatusIconsCreate();
        return false;
    case FRAME_MSG_CLASS_SHUTDOWN:
        ASSERT_MSG(sm_imageList, "sm_imageList");
        HandleClose(sm_imageList);
        sm_imageList = nullptr;
        return false;
    case ACT_ADDRESS_MSG_READ:
    case ACT_ADDRESS_MSG_LOAD: {
        if (!hdr.param || !*hdr.param)
            return false;
        ASSERT_MSG(param, "record");
        auto self = static_cast<CActCrAddress*>(Ptr(hdr));
        if (hdr.msgId == ACT_ADDRESS_MSG_READ)
            self->Read(static_cast<ActAddressRecord*>(const_cast<void*>(param)));
        else
            self->Load(*static_cast<const ActAddressRecord*>(param));
        *answer = 0;
        return true;
    }
    default:
        return false;
    }
}

void CActCrAddress::OnCreate(const void*) {
    const FrameId explain = IActAddressCreateText(m_frameId, 0, ACT_ADDRESS_CHILD_EXPLAIN,
                                                  ACT_ADDRESS_TEXT_EXPLAIN, u"AddressExplainText");
    FrameSetTextStyle(explain, ACT_ADDRESS_EXPLAIN_STYLE);
    if (const FrameId border =
            FrameCreate(m_frameId, 0, ACT_ADDRESS_CHILD_BORDER, FrameDefProc, nullptr, u"Border")) {
        FrameAddClass(border, UiCtlPanelProc, ACT_ADDRESS_BORDER_FLAGS);
        FrameSetMouseInputMask(border, 0, 0xFFFFFFFFu);
        FrameSetLayer(border, -1);
    }
    for (const ActAddressField& f : s_actAddressFields) {
        IActAddressCreateText(m_frameId, 0, f.label, f.textId, f.labelName);
        const FrameId edit =
            FrameCreate(m_frameId, 0, f.edit, UiCtlEditFrameProc, nullptr, f.editName);
        FrameSendMessage(edit, CTL_EDIT_MSG_SET_MAX_CHARS,
                         reinterpret_cast<const void*>(uintptr_t(f.chars)), nullptr);
    }
    IActAddressCreateText(m_frameId, 0, ACT_ADDRESS_CHILD_COUNTRY_TEXT, 51, u"CountryText");
    const FrameId list = FrameCreate(m_frameId, ACT_ADDRESS_LIST_STYLE, ACT_ADDRESS_CHILD_COUNTRY,
                                     UiCtlDropListProc, nullptr, u"CountryDroplist");
    CtlDropListSetParam(list, IActAddressSort);
    CtlDropListAddItem(list, TextEncodeId(ACT_ADDRESS_TEXT_NONE), 0);
    for (uint32_t i = 0; i < CONST_COUNTRIES; ++i)
        if (ConstCountryGetCode(i))
            CtlDropListAddItem(list, TextEncodeId(ConstCountryGetName(i)), i + 1);
    CtlDropListSetFloat(list, ACT_ADDRESS_LIST_HEIGHT);
    CtlDropListSelect(list, 0);
    IActAddressCreateText(m_frameId, ACT_ADDRESS_RULE_STYLE, ACT_ADDRESS_CHILD_RULE,
                          ACT_ADDRESS_TEXT_RULE, u"ErrorAddress");
    const CtlImageListImage icon = {sm_imageList, ACT_ADDRESS_ICON_INVALID};
    FrameCreate(m_frameId, ACT_ADDRESS_ICON_STYLE, ACT_ADDRESS_CHILD_ICON, CtlImageListProc, &icon,
                u"ErrorAddressImg");
    FrameApplyForm(m_frameId, u"ActCrAddress");
    FrameAddClass(m_frameId, CtlDefDlgProc, 0u);
    FrameAddClass(m_frameId, ActFrBorderProc, ACT_ADDRESS_BORDER);
}

// The code of the selected entry; "__" when none is selected.
const char* CActCrAddress::SelectedCode() const {
    const FrameId list = Child(ACT_ADDRESS_CHILD_COUNTRY);
    const uint32_t selected = list ? CtlDropListGetSelection(list) : CTL_DROPLIST_INDEX_NULL;
    if (selected == CTL_DROPLIST_INDEX_NULL || selected >= CtlDropListGetCount(list))
        return ACT_ADDRESS_COUNTRY_NONE;
    return ActAddressCountryCode(CtlDropListGetItemValue(list, selected));
}

void CActCrAddress::Read(ActAddressRecord* record) const {
    for (const ActAddressField& f : s_actAddressFields) {
        char16_t* field = IActAddressField(record, f);
        MemZero(field, f.chars * sizeof(char16_t));
        CtlEditGetText(Child(f.edit), f.chars, field);
    }
    const FrameId list = Child(ACT_ADDRESS_CHILD_COUNTRY);
    ASSERT_MSG(list, "dropList");
    const uint32_t selected = CtlDropListGetSelection(list);
    ASSERT_MSG(selected != CTL_DROPLIST_INDEX_NULL, "selected != CTL_DROPLIST_INDEX_NULL");
    const char* code = ActAddressCountryCode(CtlDropListGetItemValue(list, selected));
    MemZero(record->country, sizeof(record->country));
    for (uint32_t i = 0; code[i] && i + 1 < ACT_ADDRESS_COUNTRY_CHARS; ++i)
        record->country[i] = char16_t(uint8_t(code[i]));
}

void CActCrAddress::Load(const ActAddressRecord& record) {
    // A field may fill its room with no terminator: it ends at the field's end.
    char16_t text[ACT_ADDRESS_COUNTRY_CHARS + ACT_ADDRESS_LINE_CHARS];
    for (const ActAddressField& f : s_actAddressFields) {
        ActAddressCopyField(text, IActAddressField(&record, f), f.chars);
        CtlEditSetText(Child(f.edit), text);
    }
    const FrameId list = Child(ACT_ADDRESS_CHILD_COUNTRY);
    const uint32_t count = list ? CtlDropListGetCount(list) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (ActAddressCodeEquals(record.country, ACT_ADDRESS_COUNTRY_CHARS,
                                 ActAddressCountryCode(CtlDropListGetItemValue(list, i)))) {
            CtlDropListSelect(list, i);
            break;
        }
    }
    MemWipe(text, sizeof(text));
    m_changed = 0;
    Validate();
}

void CActCrAddress::Validate() {
    ActAddressRecord record;
    MemZero(&record, sizeof(record));
    for (const ActAddressField& f : s_actAddressFields)
        CtlEditGetText(Child(f.edit), f.chars, IActAddressField(&record, f));
    const bool valid = ActAddressIsComplete(record) && ActAddressCountryChosen(SelectedCode());
    MemWipe(&record, sizeof(record));
    FrameSendMessage(Child(ACT_ADDRESS_CHILD_ICON), CTL_IMAGELIST_MSG_SET_INDEX,
                     reinterpret_cast<const void*>(
                         uintptr_t(valid ? ACT_ADDRESS_ICON_VALID : ACT_ADDRESS_ICON_INVALID)),
                     nullptr);
    FrameNotifyParent(m_frameId,
                      valid && m_changed ? ACT_ADDRESS_NOTIFY_VALID : ACT_ADDRESS_NOTIFY_INVALID,
                      nullptr, nullptr);
}

void CActCrAddress::OnNotify(const void* param) {
    const auto& note = *static_cast<const FrameNotifyMsg*>(param);
    if (note.childCode == ACT_ADDRESS_CHILD_RULE && note.notifyId == ACT_ADDRESS_NOTIFY_CLICKED) {
        FrameSetKeyFocus(Child(ACT_ADDRESS_CHILD_NAME_FIRST));
        return;
    }
    const bool edit = note.notifyId == CTL_EDIT_NOTIFY_CHANGED && note.frameId &&
                      FrameHasClass(note.frameId, CtlEditProc);
    const bool country =
        note.notifyId == CTL_DROPLIST_NOTIFY_SELECT && note.childCode == ACT_ADDRESS_CHILD_COUNTRY;
    if (edit || country) {
        m_changed = 1;
        Validate();
    } else {
        m_changed = 0;
    }
}

} // namespace

int ActCrAddressFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CActCrAddress>(hdr, param, result);
}
