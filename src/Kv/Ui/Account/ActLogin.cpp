#include "Kv/Ui/Account/ActFrame.h"

#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/UiGame.h"
#include "Kv/Ui/UiPregame.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"

#include <cstring>

namespace {

// The auth server's answer to our login: the parent hears of an accepted one.
void IActLoginOnEvent(FrameId id, const FrameAppEventMsg& event) {
    if (event.code != NET_EVENT_LOGIN || event.bytes != sizeof(NetLoginRecord) || !event.data)
        return;
    NetLoginRecord rec;
    std::memcpy(&rec, event.data, sizeof(rec));
    if (rec.error)
        return;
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
    KcApiLogin(texts->account, texts->password, texts->character[0] ? texts->character : nullptr);
}
