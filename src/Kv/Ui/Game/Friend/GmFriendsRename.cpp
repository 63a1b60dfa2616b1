// The rename dialog of a friends list row: the current friend name, a box for the new
// one checked as it is typed (characters the territory's chat rules or the word filter
// change are marked and block the rename), and the auth server's answer.
#include "Kv/Ui/Game/Friend/GmFriends.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Text/Text.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Friend/FriendApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Net/Const/ConstFilterChat.h"
#include "Net/GameLib/GmChatText.h"

#include <cstring>

namespace {

using Ui::CLayout;

constexpr uint32_t RENAME_BTN_RENAME_STYLE = 0x224000;
constexpr uint32_t RENAME_BTN_CANCEL_STYLE = 0x222000;
constexpr uint32_t RENAME_CURRENT_STYLE = 0x200000;
constexpr uint32_t RENAME_NEW_STYLE = 0x220000;
constexpr uint32_t RENAME_ERROR_STYLE = 0x300;
constexpr uint32_t RENAME_ERROR_COLOR = 0xFFFC423B;

constexpr uint32_t RENAME_TEXT_RENAME = 445;
constexpr uint32_t RENAME_TEXT_CANCEL = 444;
constexpr uint32_t RENAME_TEXT_CURRENT = 87531;
constexpr uint32_t RENAME_TEXT_NEW = 87532;
constexpr uint32_t RENAME_TEXT_INVALID_CHAR = 715;
constexpr uint32_t RENAME_TEXT_FILTERED = 1275;

constexpr float RENAME_MIN_WIDTH = 250;
constexpr float RENAME_MIN_HEIGHT = 125;
constexpr float RENAME_BUTTON_MIN_WIDTH = 110;

// The word filter's level for names.
constexpr int RENAME_FILTER_LEVEL = 1;

// Packs an integer into a message's pointer parameter. The result is a number, not an address, and
// must not be dereferenced.
const void* IRenameWord(uintptr_t word) {
    return reinterpret_cast<const void*>(word);
}

// Encodes a text with the name as its literal parameter. The caller owns the word array and must
// keep it in scope until the text has been handed to a control, as both callers here do.
CodedString IRenameText(TextWordArray* words, uint32_t textId, const char16_t* name) {
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, name), TEXT_PARAM_END};
    return TextEncodeIdParamsTo(words, textId, params);
}

// Typing runs Check, which alone enables the rename button. A click runs Rename, which locks the
// controls and sends the request, and the result message runs OnResult, which closes the dialog or
// reports the error. The dialog copies the name and key instead of holding the FriendEntry
// pointer, so it does not rely on the entry staying in place while it is open.
struct CFriendsRename final : CtlInstance<CFriendsRename> {
    char16_t m_friendName[FRIEND_NAME_CHARS + 1];
    // Rename finds the entry again by this key and only then reads its friend id.
    uint8_t m_userKey[FRIEND_KEY_BYTES];
    // The error shown is the invalid-character one (not the word filter's).
    bool m_invalidCharShown;

    static void OnClassQuery(const FrameClassQuery* query) { *query->baseProc = UiCtlDlgProc; }

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(const void* createParam) {
        auto entry = static_cast<const FriendEntry*>(createParam);
        ASSERT_MSG(entry, "msg.createParam");
        // The entry's name may fill its field without a terminator.
        uint32_t length = 0;
        // The bound is tested before the character, so a name that fills the whole field ends the
        // loop without a read past it.
        while (length < FRIEND_NAME_CHARS && entry->friendName[length])
            ++length;
        memcpy(m_friendName, entry->friendName, length * sizeof(char16_t));
        m_friendName[length] = 0;
        memcpy(m_userKey, entry->userKey, sizeof(m_userKey));

        const FrameId id = m_frameId;
        const FrameId rename = FrameCreate(id, RENAME_BTN_RENAME_STYLE, GM_FRIENDS_RENAME_OK,
                                           UiCtlBtnProc, nullptr, nullptr);
        CtlBtnSetCodedText(rename, TextEncodeId(RENAME_TEXT_RENAME));
        // The new-name box starts empty, so there is nothing to send until Check has accepted a
        // text.
        FrameEnable(rename, 0);
        const FrameId cancel = FrameCreate(id, RENAME_BTN_CANCEL_STYLE, GM_FRIENDS_RENAME_CANCEL,
                                           UiCtlBtnProc, nullptr, nullptr);
        CtlBtnSetCodedText(cancel, TextEncodeId(RENAME_TEXT_CANCEL));
        const FrameId current =
            FrameCreate(id, 0, GM_FRIENDS_RENAME_CURRENT_LABEL, CtlTextProc, nullptr, nullptr);
        CtlTextSetCodedText(current, TextEncodeId(RENAME_TEXT_CURRENT));
        const FrameId currentBox = FrameCreate(id, RENAME_CURRENT_STYLE, GM_FRIENDS_RENAME_CURRENT,
                                               UiCtlEditFrameProc, nullptr, nullptr);
        CtlEditSetText(currentBox, m_friendName);
        const FrameId label =
            FrameCreate(id, 0, GM_FRIENDS_RENAME_NEW_LABEL, CtlTextProc, nullptr, nullptr);
        CtlTextSetCodedText(label, TextEncodeId(RENAME_TEXT_NEW));
        const FrameId box = FrameCreate(id, RENAME_NEW_STYLE, GM_FRIENDS_RENAME_NEW,
                                        UiCtlEditFrameProc, nullptr, nullptr);
        // The same size as the buffers that Check and Rename read the box into.
        FrameSendMessage(box, CTL_EDIT_MSG_SET_MAX_CHARS, IRenameWord(FRIEND_NAME_CHARS + 1),
                         nullptr);
        FrameSetKeyFocus(box);
        const FrameId error = FrameCreate(id, RENAME_ERROR_STYLE, GM_FRIENDS_RENAME_ERROR,
                                          CtlTextMlProc, nullptr, nullptr);
        FrameSendMessage(error, CTL_TEXTML_MSG_SET_TEXT_COLOR, &RENAME_ERROR_COLOR, nullptr);
        // BuildLayout takes this child's shown state as the sign that an error row is needed, so
        // it must stay hidden until ShowError.
        FrameShow(error, 0);
        FrameSubscribe(id, UI_MSG_FRIEND_RENAME_RESULT);
    }

    void OnLayoutCreated(CLayout*) override { BuildLayout(); }

    // Rebuilds the whole column from the current state. It has to run again after each change of
    // the error text's visibility, and that change must come first because the shown flag is read
    // here.
    void BuildLayout() {
        const bool withError = FrameIsShown(Child(GM_FRIENDS_RENAME_ERROR));
        m_layout.Clear();
        m_layout.BeginColumn(3, 0, 1)->SetDims({RENAME_MIN_WIDTH, RENAME_MIN_HEIGHT},
                                               CLayout::DIMS_MIN);
        m_layout.AddFrame(GM_FRIENDS_RENAME_CURRENT_LABEL, 0, 0, 1);
        m_layout.AddSpace(1, 1, 0);
        m_layout.AddFrame(GM_FRIENDS_RENAME_CURRENT, 0, 0, 1)
            ->SetDims({RENAME_MIN_WIDTH, 0}, CLayout::DIMS_MIN);
        m_layout.AddSpace(10, 1, 0);
        m_layout.AddFrame(GM_FRIENDS_RENAME_NEW_LABEL, 0, 0, 1);
        m_layout.AddSpace(1, 1, 0);
        m_layout.AddFrame(GM_FRIENDS_RENAME_NEW, 0, 0, 1)
            ->SetDims({RENAME_MIN_WIDTH, 0}, CLayout::DIMS_MIN);
        if (withError) {
            m_layout.AddSpace(4, 1, 0);
            // Here the width is a maximum where the boxes have it as a minimum, so a long error
            // cannot stretch the dialog.
            m_layout.AddFrame(GM_FRIENDS_RENAME_ERROR, 0, 0, 1)
                ->SetDims({RENAME_MIN_WIDTH, 0}, CLayout::DIMS_MAX);
        }
        // Without an error the gap between the new-name box and the buttons is 15. With one it is
        // 4 above the error text and 4 below it.
        m_layout.AddSpace(withError ? 4 : 15, 1, 0);
        m_layout.BeginRow(1, 0, 1);
        m_layout.AddFrame(GM_FRIENDS_RENAME_OK, 0, 0, 1)
            ->SetDims({RENAME_BUTTON_MIN_WIDTH, 0}, CLayout::DIMS_MIN);
        m_layout.AddSpace(5, 0, 1);
        m_layout.AddFrame(GM_FRIENDS_RENAME_CANCEL, 0, 0, 1)
            ->SetDims({RENAME_BUTTON_MIN_WIDTH, 0}, CLayout::DIMS_MIN);
        // The first End closes the button row, the second the column.
        m_layout.End();
        m_layout.End();
        // The error row changes the height of the dialog, so its size is invalidated along with
        // the arrangement of its children.
        FrameInvalidateSize(m_frameId);
        FrameInvalidateLayout(m_frameId, 1);
    }

    // The text is shown before the layout is rebuilt, since BuildLayout leaves out a hidden error.
    // The rebuild also runs when an error was already visible, because the new text may need a
    // different height.
    void ShowError(CodedString text) {
        const FrameId error = Child(GM_FRIENDS_RENAME_ERROR);
        CtlTextMlSetCodedText(error, text);
        FrameShow(error, 1);
        BuildLayout();
    }

    // Marks what the territory's chat rules or the word filter would change.
    void Check() {
        const FrameId box = Child(GM_FRIENDS_RENAME_NEW);
        char16_t typed[FRIEND_NAME_CHARS + 1] = {};
        CtlEditGetText(box, FRIEND_NAME_CHARS + 1, typed);
        char16_t cleaned[FRIEND_NAME_CHARS + 1] = {};
        uint32_t failures = 0;
        // Both passes work on the same buffer: the chat rules fill it from the typed text and
        // report through failures, then the word filter edits it in place. A change by the filter
        // therefore leaves failures alone, which is how the two error texts are told apart below.
        GmChatTextValidate(cleaned, typed, FRIEND_NAME_CHARS + 1, uint32_t(KcApiGetTerritory()),
                           true, &failures);
        ConstFilterChat(cleaned, RENAME_FILTER_LEVEL);

        const uint32_t typedLength = StrLen(typed);
        const uint32_t cleanedLength = StrLen(cleaned);
        uint32_t marks[FRIEND_NAME_CHARS] = {};
        bool marked = false;
        for (uint32_t i = 0; i < typedLength; ++i) {
            // The comparison goes by position, and typed characters past the end of the cleaned
            // text count as changed. Typed "abcd" against cleaned "abxd" marks only the third
            // character; against "acd" it marks the last three.
            marks[i] = i >= cleanedLength || typed[i] != cleaned[i];
            marked = marked || marks[i];
        }
        const FrameId error = Child(GM_FRIENDS_RENAME_ERROR);
        const FrameId rename = Child(GM_FRIENDS_RENAME_OK);
        if (!marked) {
            // An empty pair removes the marks left by an earlier check.
            const CtlPairMsg none = {0, 0};
            FrameSendMessage(box, CTL_EDIT_MSG_SET_CLASSES, &none, nullptr);
            // The layout is rebuilt only when an error really disappears, not on each accepted
            // keystroke.
            if (FrameIsShown(error)) {
                FrameShow(error, 0);
                BuildLayout();
            }
            // An empty box has nothing to mark but is still no name to send.
            FrameEnable(rename, typedLength != 0);
            return;
        }
        // The message carries the address of a local array, which is valid only during the send.
        const CtlPairMsg classes = {typedLength, reinterpret_cast<uintptr_t>(marks)};
        FrameSendMessage(box, CTL_EDIT_MSG_SET_CLASSES, &classes, nullptr);
        // The same invalid-character error stays as it is.
        if (!(FrameIsShown(error) && m_invalidCharShown && failures)) {
            // When both passes object, the invalid-character text wins, because failures is what
            // selects the text.
            m_invalidCharShown = failures != 0;
            TextWordArray words;
            ShowError(IRenameText(
                &words, failures ? RENAME_TEXT_INVALID_CHAR : RENAME_TEXT_FILTERED, typed));
        }
        FrameEnable(rename, 0);
    }

    // If the friend is no longer in the table, nothing is sent and the dialog stays as it is.
    void Rename() {
        FriendEntry* entry = FriendFindByGuid(m_userKey);
        if (!entry)
            return;
        char16_t name[FRIEND_NAME_CHARS + 1] = {};
        CtlEditGetText(Child(GM_FRIENDS_RENAME_NEW), FRIEND_NAME_CHARS + 1, name);
        // The controls are locked until the answer arrives, so a second click cannot send another
        // request meanwhile.
        for (int32_t code : {GM_FRIENDS_RENAME_NEW, GM_FRIENDS_RENAME_CANCEL, GM_FRIENDS_RENAME_OK})
            FrameEnable(Child(code), 0);
        FriendRename(entry->friendId, name);
    }

    // Error 0 means success and closes the dialog. On failure the box and the cancel button come
    // back, but the rename button stays disabled until the next edit passes Check.
    void OnResult(const FriendCliRenameMsg& result) {
        if (!result.error) {
            FrameDestroy(m_frameId);
            return;
        }
        FrameEnable(Child(GM_FRIENDS_RENAME_NEW), 1);
        FrameEnable(Child(GM_FRIENDS_RENAME_CANCEL), 1);
        // Stays empty when the answer carries no name, so the error text always gets a valid
        // string.
        char16_t name[FRIEND_NAME_CHARS + 1] = {};
        if (result.name)
            StrCopy(name, result.name, FRIEND_NAME_CHARS + 1);
        TextWordArray words;
        ShowError(IRenameText(&words, CommCliResultText(result.error), name));
    }

    // Both the child code and the notification id must match before anything runs. Cancel and a
    // successful result destroy the frame from in here, so no member may be touched after those
    // calls.
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
        switch (hdr->msgId) {
        case FRAME_MSG_NOTIFY: {
            auto note = static_cast<const FrameNotifyMsg*>(param);
            if (note->childCode == GM_FRIENDS_RENAME_NEW &&
                note->notifyId == CTL_EDIT_NOTIFY_CHANGED)
                Check();
            else if (note->childCode == GM_FRIENDS_RENAME_OK &&
                     note->notifyId == CTL_BTN_NOTIFY_CLICKED)
                Rename();
            else if (note->childCode == GM_FRIENDS_RENAME_CANCEL &&
                     note->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameDestroy(m_frameId);
            break;
        }
        case UI_MSG_FRIEND_RENAME_RESULT:
            if (param)
                OnResult(*static_cast<const FriendCliRenameMsg*>(param));
            break;
        default:
            break;
        }
    }
};

} // namespace

int GmFriendsRenameDlgProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CFriendsRename::Proc(hdr, param, result);
}
