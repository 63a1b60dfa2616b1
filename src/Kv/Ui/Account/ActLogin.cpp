#include "Kv/Ui/Account/ActFrame.h"

#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiGame.h"
#include "Kv/Ui/UiPregame.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"

#include <cstring>

namespace {

// The panel whose login waits for the auth server's answer (one login panel at a time).
FrameId s_actLoginWaiting;
// The character the last automatic login named, for the character list that follows it.
char16_t s_actLoginCharacter[NET_CHARACTER_NAME_CHARS + 1];

// The answer to the panel's own login (another's, the shell's, is not its to report):
// the parent hears of an accepted one.
void IActLoginOnEvent(FrameId id, const FrameAppEventMsg& event) {
    if (event.code != NET_EVENT_LOGIN || event.bytes != sizeof(NetLoginRecord) || !event.data ||
        s_actLoginWaiting != id)
        return;
    s_actLoginWaiting = 0;
    NetLoginRecord rec;
    std::memcpy(&rec, event.data, sizeof(rec));
    if (rec.error) {
        s_actLoginCharacter[0] = 0;
        return;
    }
    rec.accountName[NET_ACCOUNT_NAME_CHARS - 1] = 0;
    UiPregameAccount account = {};
    std::memcpy(account.accountKey, rec.accountId, sizeof(account.accountKey));
    account.name = rec.accountName;
    std::memcpy(account.charId, rec.characterId, sizeof(account.charId));
    std::memcpy(account.extension, &rec.extraWords, sizeof(rec.extraWords));
    FrameNotifyParent(id, ACT_LOGIN_NOTIFY_DONE, &account, nullptr);
}

} // namespace

int ActLoginFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameSubscribe(hdr->frameId, FRAME_MSG_APP_EVENT);
        break;
    case FRAME_MSG_DESTROY:
        if (s_actLoginWaiting == hdr->frameId)
            s_actLoginWaiting = 0;
        break;
    case FRAME_MSG_APP_EVENT:
        if (param)
            IActLoginOnEvent(hdr->frameId, *static_cast<const FrameAppEventMsg*>(param));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

void ActLoginAutoLogin(FrameId panel, const UiPregameAutoLogin* texts) {
    ASSERT_MSG(texts, "texts");
    if (!panel)
        return;
    s_actLoginWaiting = panel;
    StrCopy(s_actLoginCharacter, texts->character ? texts->character : u"",
            NET_CHARACTER_NAME_CHARS + 1);
    KcApiLogin(texts->account, texts->password,
               texts->character && texts->character[0] ? texts->character : nullptr);
    // The login client has the password now; the UI's copy of the login record goes.
    UiWipeLoginPassword();
}

bool ActLoginTakeCharacter(char16_t name[NET_CHARACTER_NAME_CHARS + 1]) {
    StrCopy(name, s_actLoginCharacter, NET_CHARACTER_NAME_CHARS + 1);
    s_actLoginCharacter[0] = 0;
    return name[0] != 0;
}
