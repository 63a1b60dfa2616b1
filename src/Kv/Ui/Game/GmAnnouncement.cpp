/*
 * Creates a scrolling view with a text page when the window is created and fills it with the coded
 * text from the create parameter; afterwards each message, handled or not, goes on to the default
 * procedure.
 */
#include "Kv/Ui/Game/GmAnnouncement.h"

#include "Kv/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"

int GmAnnouncementFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefDlgProc;
        break;
    case FRAME_MSG_CREATE: {
        // The text is the server's: without one the window opens empty.
        const auto* coded = *static_cast<const char16_t* const*>(param);
        // Only logged: the view is still created below, and just the filling is skipped.
        if (!coded)
            LogMsg(LOG_ERROR, "GmAnnouncementFrameProc: an announcement without text");
        const CtlViewFrameCreate page = {0, CtlTextMlProc, nullptr};
        const FrameId view = FrameCreate(hdr->frameId, GM_ANNOUNCEMENT_VIEW_STYLE,
                                         GM_ANNOUNCEMENT_CHILD_VIEW, UiCtlViewProc, &page, nullptr);
        if (!view || !coded)
            break;
        // The view creates its page itself, so the text frame has to be fetched from it.
        if (FrameId text = CtlViewGetPageFrame(view))
            CtlTextMlSetCodedText(text, coded);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
