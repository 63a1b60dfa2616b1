/*
 * Builds the panel where a new account's address and password are typed twice, and judges the four
 * texts on every edit. A change notification leads to a fresh read of all four edits, the plain
 * rule check, one icon per rule and a single notification to the parent. Nothing typed is kept in
 * the object: the edits hold the only lasting copy, and temporary copies are wiped. The parent
 * pulls the address and password through a class message and may then have the password edits
 * emptied. The icon list is shared by the whole class, from its init message to its shutdown.
 */
#include "Kv/Ui/Account/ActCrEmail.h"

#include "Kv/Ui/Account/ActFrLogin.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/GmName.h"

namespace {

constexpr uint32_t ACT_CR_EMAIL_TEXT_STYLE = 8;
constexpr uint32_t ACT_CR_EMAIL_RULE_STYLE = 0x2000;
constexpr uint32_t ACT_CR_EMAIL_ICON_STYLE = 0x300;
constexpr uint32_t ACT_CR_EMAIL_BORDER_FLAGS = 16;
constexpr uint32_t ACT_CR_EMAIL_PANEL_BORDER = 4;
constexpr uint32_t ACT_CR_EMAIL_ICON_FORMAT = 17;
constexpr uint32_t ACT_CR_EMAIL_ICON_WORD = 7;
constexpr uint32_t ACT_CR_EMAIL_ICON_FLAGS = 26;
constexpr uint32_t ACT_CR_EMAIL_ICONS = 4;

// Shared by every panel of the class. OnCreate and Evaluate pass it on without a check, so it has
// to exist before the first panel and outlive the last one.
HFrameImageList s_actCrEmailIcons;

// One rule's row: its text, the names of its text and icon frames, and the child code of the edit
// that gets the focus when the text is clicked.
struct ActCrEmailRule {
    uint32_t text;
    const char16_t* name;
    const char16_t* iconName;
    int32_t edit;
};
// The row index is also the rule's bit number and the offset of its icon and text children, so the
// order must follow the ACT_CR_EMAIL_RULE_ bits. Row 2, for example, is bit 0x4, icon child 14 and
// text child 19.
const ActCrEmailRule s_actCrEmailRules[ACT_CR_EMAIL_RULES] = {
    {ACT_CR_EMAIL_TEXT_RULE_ADDRESS, u"ErrorEmail", u"ErrorEmailImg", ACT_CR_EMAIL_CHILD_EMAIL},
    {ACT_CR_EMAIL_TEXT_RULE_ADDRESS_VERIFY, u"ErrorEmailVerify", u"ErrorEmailVerifyImg",
     ACT_CR_EMAIL_CHILD_EMAIL_VERIFY},
    {ACT_CR_EMAIL_TEXT_RULE_PASSWORD, u"ErrorPassword", u"ErrorPasswordImg",
     ACT_CR_EMAIL_CHILD_PASSWORD},
    {ACT_CR_EMAIL_TEXT_RULE_PASSWORD_VERIFY, u"ErrorPasswordVerify", u"ErrorPasswordVerifyImg",
     ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY},
};

// The four fields as typed; the passwords are wiped when the copy goes.
struct ActCrEmailFields {
    char16_t address[ACT_CR_EMAIL_ADDRESS_CHARS];
    char16_t addressVerify[ACT_CR_EMAIL_ADDRESS_CHARS];
    char16_t password[ACT_CR_EMAIL_PASSWORD_CHARS];
    char16_t passwordVerify[ACT_CR_EMAIL_PASSWORD_CHARS];
    // Clears the object as raw bytes, which works only while it holds nothing but character
    // arrays; a member with its own constructor would be overwritten.
    ActCrEmailFields() { MemZero(this, sizeof(*this)); }
    ~ActCrEmailFields() { MemWipe(this, sizeof(*this)); }
    // Copying is barred so that no second set of passwords can arise beside the one being read.
    ActCrEmailFields(const ActCrEmailFields&) = delete;
    ActCrEmailFields& operator=(const ActCrEmailFields&) = delete;
};

class CActCrEmail final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // The buffer is emptied before the child is looked up, so a missing edit reads as an empty
    // text and not as leftover memory.
    void Read(int32_t code, uint32_t chars, char16_t* out) const {
        out[0] = 0;
        if (const FrameId edit = Child(code))
            CtlEditGetText(edit, chars, out);
    }
    void ReadFields(ActCrEmailFields* fields) const;
    void Evaluate();
    void Fill(ActCrEmailRecord* record) const;
    void ClearPasswords();
    FrameId Label(int32_t code, uint32_t text, const char16_t* name, uint32_t style = 0);
    void Edit(int32_t code, const char16_t* name, uint32_t style, uint32_t chars);
};

// Handles the class's own messages. The icon list follows the class's life, while messages 71 and
// 72 need a live panel and are forwarded to it.
bool CActCrEmail::ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT_MSG(!s_actCrEmailIcons, "!sm_imageList");
        s_actCrEmailIcons = ActCrStatusIconsCreate();
        return false;
    }
    case FRAME_MSG_CLASS_SHUTDOWN:
        ASSERT_MSG(s_actCrEmailIcons, "sm_imageList");
        HandleCloseIfValid(s_actCrEmailIcons);
        s_actCrEmailIcons = nullptr;
        return false;
    case ACT_CR_EMAIL_MSG_READ:
    case ACT_CR_EMAIL_MSG_CLEAR_PASSWORDS:
        // Without an object behind the frame there is nothing to cast and call, so the message is
        // left unanswered.
        if (!hdr.param || !*hdr.param)
            return false;
        if (hdr.msgId == ACT_CR_EMAIL_MSG_CLEAR_PASSWORDS)
            static_cast<CActCrEmail*>(Ptr(hdr))->ClearPasswords();
        else if (param)
            static_cast<CActCrEmail*>(Ptr(hdr))->Fill(
                static_cast<ActCrEmailRecord*>(const_cast<void*>(param)));
        *answer = 0;
        return true;
    // Message 71 with a null record still counts as answered, but fills nothing.
    default:
        return false;
    }
}

// Creates a static text child. The create parameter is the address of a local pointer, so it is
// good only for the duration of the FrameCreate call.
FrameId CActCrEmail::Label(int32_t code, uint32_t text, const char16_t* name, uint32_t style) {
    const char16_t* coded = TextEncodeId(text);
    return FrameCreate(m_frameId, style, code, CtlTextProc, &coded, name);
}

// The size passed here is the same constant that sizes the buffers in ActCrEmailFields and
// ActCrEmailRecord; change them together.
void CActCrEmail::Edit(int32_t code, const char16_t* name, uint32_t style, uint32_t chars) {
    const FrameId edit = FrameCreate(m_frameId, style, code, UiCtlEditFrameProc, nullptr, name);
    if (FrameIsValid(edit))
        CtlSetMsg75(edit, chars);
}

void CActCrEmail::OnCreate(const void*) {
    Label(ACT_CR_EMAIL_CHILD_EXPLAIN, ACT_CR_EMAIL_TEXT_EXPLAIN, u"EmailExplain");
    FrameSetTextStyle(
        Label(ACT_CR_EMAIL_CHILD_POLICY, ACT_CR_EMAIL_TEXT_POLICY, u"EmailPolicyText"),
        ACT_CR_EMAIL_TEXT_STYLE);
    FrameSetTextStyle(Label(ACT_CR_EMAIL_CHILD_AGE, ACT_CR_EMAIL_TEXT_AGE, u"EmailAgeText"),
                      ACT_CR_EMAIL_TEXT_STYLE);
    Label(ACT_CR_EMAIL_CHILD_EMAIL_TEXT, ACT_CR_EMAIL_TEXT_EMAIL, u"EmailText");
    Edit(ACT_CR_EMAIL_CHILD_EMAIL, u"EmailEdit", 0, ACT_CR_EMAIL_ADDRESS_CHARS);
    Label(ACT_CR_EMAIL_CHILD_EMAIL_VERIFY_TEXT, ACT_CR_EMAIL_TEXT_EMAIL_VERIFY, u"EmailVerifyText");
    Edit(ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, u"EmailVerifyEdit", 0, ACT_CR_EMAIL_ADDRESS_CHARS);
    Label(ACT_CR_EMAIL_CHILD_PASSWORD_TEXT, ACT_CR_EMAIL_TEXT_PASSWORD, u"PasswordText");
    Edit(ACT_CR_EMAIL_CHILD_PASSWORD, u"PasswordEdit", CTL_EDIT_STYLE_PASSWORD,
         ACT_CR_EMAIL_PASSWORD_CHARS);
    Label(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY_TEXT, ACT_CR_EMAIL_TEXT_PASSWORD_VERIFY,
          u"PasswordVerifyText");
    Edit(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, u"PasswordVerifyEdit", CTL_EDIT_STYLE_PASSWORD,
         ACT_CR_EMAIL_PASSWORD_CHARS);
    const FrameId border =
        FrameCreate(m_frameId, 0, ACT_CR_EMAIL_CHILD_BORDER, UiCtlPanelProc, nullptr, u"Border");
    if (FrameIsValid(border)) {
        // The border is decoration: it gives up all mouse input and goes to layer -1, so that it
        // does not take clicks meant for the edits.
        FrameSetMouseInputMask(border, 0, ~0u);
        FrameSetLayer(border, -1);
        FrameSetClassFlags(border, UiCtlPanelProc, ACT_CR_EMAIL_BORDER_FLAGS, 0);
    }
    // Each rule gets an icon and a text at the same offset from their base codes. The icons start
    // as invalid, and stay so until the first change of an edit calls Evaluate.
    for (uint32_t i = 0; i < ACT_CR_EMAIL_RULES; ++i) {
        const ActCrEmailRule& rule = s_actCrEmailRules[i];
        const CtlImageListImage icon = {s_actCrEmailIcons, ACT_CR_EMAIL_ICON_INVALID};
        FrameCreate(m_frameId, ACT_CR_EMAIL_ICON_STYLE, ACT_CR_EMAIL_CHILD_ICON + int32_t(i),
                    CtlImageListProc, &icon, rule.iconName);
        const char16_t* coded;
        // Only the password rule's text carries a number. It comes from ACT_CR_EMAIL_PASSWORD_MIN,
        // whereas the check itself is made by GmPasswordIsLongEnough, so the two have to agree.
        if (rule.text == ACT_CR_EMAIL_TEXT_RULE_PASSWORD) {
            const TextParam params[] = {TextParamNumber(1, ACT_CR_EMAIL_PASSWORD_MIN),
                                        TEXT_PARAM_END};
            coded = TextEncodeIdParams(rule.text, params);
        } else {
            coded = TextEncodeId(rule.text);
        }
        const FrameId text =
            FrameCreate(m_frameId, ACT_CR_EMAIL_RULE_STYLE, ACT_CR_EMAIL_CHILD_RULE + int32_t(i),
                        CtlTextProc, &coded, rule.name);
        // A static text lets the mouse through: a rule's text is clicked to reach its edit.
        if (FrameIsValid(text))
            FrameSetMouseInputMask(text, FRAME_MOUSE_MASK_LEFT, 0);
    }
    FrameApplyForm(m_frameId, u"ActCrEmail");
    FrameAddClass(m_frameId, CtlDefDlgProc, 0u);
    FrameAddClass(m_frameId, ActFrBorderProc, ACT_CR_EMAIL_PANEL_BORDER);
}

// Each edit is read with the size of the array it goes to; the address pair and the password pair
// differ in length.
void CActCrEmail::ReadFields(ActCrEmailFields* fields) const {
    Read(ACT_CR_EMAIL_CHILD_EMAIL, ACT_CR_EMAIL_ADDRESS_CHARS, fields->address);
    Read(ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, ACT_CR_EMAIL_ADDRESS_CHARS, fields->addressVerify);
    Read(ACT_CR_EMAIL_CHILD_PASSWORD, ACT_CR_EMAIL_PASSWORD_CHARS, fields->password);
    Read(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, ACT_CR_EMAIL_PASSWORD_CHARS, fields->passwordVerify);
}

// Reads everything anew instead of tracking which edit changed, because one edit can decide two
// rules: altering the first password affects its own rule and that of its copy.
void CActCrEmail::Evaluate() {
    // Only the rule bits leave the inner block. The typed texts are wiped at its end, before any
    // icon or the parent is told.
    uint32_t passed;
    {
        ActCrEmailFields fields;
        ReadFields(&fields);
        passed = ActCrEmailCheckRules(fields.address, fields.addressVerify, fields.password,
                                      fields.passwordVerify);
    }
    // Bit i drives icon 12 + i. With a good address and password but no copies yet, the bits are
    // 0x5: icons 12 and 14 show valid, 13 and 15 invalid, and the parent hears invalid since 0x5
    // is not 0xF.
    for (uint32_t i = 0; i < ACT_CR_EMAIL_RULES; ++i) {
        const CtlImageListImage icon = {s_actCrEmailIcons, (passed >> i) & 1
                                                               ? ACT_CR_EMAIL_ICON_VALID
                                                               : ACT_CR_EMAIL_ICON_INVALID};
        if (const FrameId view = Child(ACT_CR_EMAIL_CHILD_ICON + int32_t(i)))
            FrameSendMessage(view, CTL_IMAGELIST_MSG_SET_IMAGE, &icon, nullptr);
    }
    FrameNotifyParent(m_frameId,
                      passed == ACT_CR_EMAIL_RULES_ALL ? ACT_CR_EMAIL_NOTIFY_VALID
                                                       : ACT_CR_EMAIL_NOTIFY_INVALID,
                      nullptr, nullptr);
}

// Returns the first copies only and checks no rule: the caller must have heard that the panel is
// valid. Zeroing first leaves no old bytes behind the terminators.
void CActCrEmail::Fill(ActCrEmailRecord* record) const {
    MemZero(record, sizeof(*record));
    Read(ACT_CR_EMAIL_CHILD_EMAIL, ACT_CR_EMAIL_ADDRESS_CHARS, record->address);
    Read(ACT_CR_EMAIL_CHILD_PASSWORD, ACT_CR_EMAIL_PASSWORD_CHARS, record->password);
}

// Evaluates once more after emptying, so the icons and the parent follow the cleared fields.
void CActCrEmail::ClearPasswords() {
    for (int32_t code : {ACT_CR_EMAIL_CHILD_PASSWORD, ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY})
        if (const FrameId edit = Child(code))
            CtlEditSetText(edit, u"");
    Evaluate();
}

void CActCrEmail::OnNotify(const void* param) {
    auto note = static_cast<const FrameNotifyMsg*>(param);
    if (!note)
        return;
    // The class is tested as well as the number, because notification ids are small values that
    // another kind of child may use for something else.
    if (note->notifyId == CTL_EDIT_NOTIFY_CHANGED && FrameHasClass(note->frameId, CtlEditProc)) {
        Evaluate();
        return;
    }
    // Maps a rule text to its row. Code 19 gives 2, the password edit; a code below 17 gives a
    // negative number, which the range test rejects.
    const int32_t rule = note->childCode - ACT_CR_EMAIL_CHILD_RULE;
    if (note->notifyId == FRAME_NOTIFY_MOUSE_DOWN && rule >= 0 &&
        rule < int32_t(ACT_CR_EMAIL_RULES))
        if (const FrameId edit = Child(s_actCrEmailRules[rule].edit))
            FrameSetKeyFocus(edit);
}

} // namespace

// Judges the texts without touching any frame. The bits build on each other: a copy can pass only
// after its original has, so two empty fields never count as a matching pair.
uint32_t ActCrEmailCheckRules(const char16_t* address, const char16_t* addressVerify,
                              const char16_t* password, const char16_t* passwordVerify) {
    address = address ? address : u"";
    addressVerify = addressVerify ? addressVerify : u"";
    password = password ? password : u"";
    passwordVerify = passwordVerify ? passwordVerify : u"";
    uint32_t passed = 0;
    // The address field's characters only: what the field cannot hold never counts.
    char16_t first[ACT_CR_EMAIL_ADDRESS_CHARS];
    // A 70-character address is cut to 63 here, so the comparison below fails it even if the
    // shortened text would read as an address.
    StrCopy(first, address, ACT_CR_EMAIL_ADDRESS_CHARS);
    char16_t marked[ACT_CR_EMAIL_ADDRESS_CHARS];
    // Only the result code of the validation is used; the text it writes to the marked buffer is
    // dropped.
    if (GmNameValidateEmail(marked, first, ACT_CR_EMAIL_ADDRESS_CHARS, 0) == GM_TEXT_SUCCESS &&
        !StrCmp(first, address))
        passed |= ACT_CR_EMAIL_RULE_ADDRESS;
    if ((passed & ACT_CR_EMAIL_RULE_ADDRESS) && !StrCmp(addressVerify, address))
        passed |= ACT_CR_EMAIL_RULE_ADDRESS_VERIFY;
    // The upper bound leaves room for the terminator: 100 characters can pass, 101 cannot.
    if (GmPasswordIsLongEnough(password) && StrLen(password) < ACT_CR_EMAIL_PASSWORD_CHARS)
        passed |= ACT_CR_EMAIL_RULE_PASSWORD;
    if ((passed & ACT_CR_EMAIL_RULE_PASSWORD) && !StrCmp(passwordVerify, password))
        passed |= ACT_CR_EMAIL_RULE_PASSWORD_VERIFY;
    return passed;
}

int ActCrEmailFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CActCrEmail>(hdr, param, result);
}

// Makes a new list on each call and hands it to the caller, who has to close it, as the shutdown
// message above does.
HFrameImageList ActCrStatusIconsCreate() {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(ACT_CR_EMAIL_ART_ICONS, path);
    return FrameImageListCreateFromArt(ACT_CR_EMAIL_ICON_FORMAT, ACT_CR_EMAIL_ICON_WORD,
                                       ACT_CR_EMAIL_ICON_FLAGS, {32, 32}, {64, 64}, path,
                                       ACT_CR_EMAIL_ICONS);
}

// Lends the handle only: the class still closes it at shutdown.
HFrameImageList ActCrEmailTestGetImageList() {
    return s_actCrEmailIcons;
}
