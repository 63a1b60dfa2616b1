/*
 * Translates frame message ids into virtual calls, passing param or result on untyped, and then
 * hands every message to FrameDefProc. A window's own operation therefore runs before the classes
 * below it see the message. The operations return nothing, so they can influence the answer only
 * through the data they are given.
 */
#include "Kv/Ui/Controls/UiCtlInstance.h"

int UiCtlInstance::Dispatch(const FrameMsgHdr& hdr, const void* param, void* result) {
    switch (hdr.msgId) {
    case FRAME_MSG_RENDER_BEGIN:
        OnRenderBegin(param);
        break;
    case FRAME_MSG_UPDATE:
        OnUpdate(param);
        break;
    case FRAME_MSG_PAINT:
        OnPaint(param);
        break;
    case FRAME_MSG_CHAR:
        OnChar(param);
        break;
    case FRAME_MSG_CLOSE_QUERY:
        OnCloseQuery(result);
        break;
    case FRAME_MSG_PAINT_DONE:
        OnPaintDone(param);
        break;
    // FrameProc stores the object and its frame id before dispatching, so OnCreate can already use
    // ThisFrame().
    case FRAME_MSG_CREATE:
        OnCreate(param);
        break;
    // The object is still whole here and while the classes below handle the message; FrameProc
    // destroys and frees it only after Dispatch returns.
    case FRAME_MSG_DESTROY:
        OnDestroy();
        break;
    case FRAME_MSG_ENABLE:
        OnEnable(param);
        break;
    case FRAME_MSG_GET_INSETS:
        OnGetInsets(result);
        break;
    case FRAME_MSG_KEY_DOWN:
        OnKeyDown(param);
        break;
    case FRAME_MSG_KEY_MAP_CHANGED:
        OnKeyMapChanged();
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        OnLanguageChanged(param);
        break;
    case FRAME_MSG_MOUSE_DOWN:
        OnMouseDown(param);
        break;
    case FRAME_MSG_HOVER:
        OnHover(param);
        break;
    case FRAME_MSG_MOUSE_MOVE:
        OnMouseMove(param);
        break;
    case FRAME_MSG_MOUSE_UP:
        OnMouseUp(param);
        break;
    // 66: the broadcast of event-loop records.
    case FRAME_MSG_APP_EVENT:
        OnEvent(param);
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(param);
        break;
    case FRAME_MSG_NOTIFY_SELF:
        OnNotifySelf(param, result);
        break;
    case FRAME_MSG_MOVED:
        OnMoved(param);
        break;
    case FRAME_MSG_RENDER:
        OnRender(param);
        break;
    case FRAME_MSG_DRAW:
        OnDraw(param);
        break;
    case FRAME_MSG_SHOW:
        OnShow(param);
        break;
    case FRAME_MSG_RESIZED:
        OnResized(param);
        break;
    case FRAME_MSG_MEASURE:
        OnMeasure(param);
        break;
    case FRAME_MSG_TEXT_DECODED:
        OnTextDecoded(param);
        break;
    case FRAME_MSG_TIMER:
        OnTimer(param);
        break;
    default:
        break;
    }
    return FrameDefProc(&hdr, param, result);
}
