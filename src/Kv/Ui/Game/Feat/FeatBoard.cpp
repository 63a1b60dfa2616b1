// The feat board and its page lists. The board asks the mission client for the open page
// when it opens, when the player picks another page and every 30 seconds; the mission
// client answers from its cache while the page is younger than a minute, so the server
// sees at most one request a minute a page. Each answer refills the page's list.
#include "Kv/Ui/Game/Feat/FeatBoard.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Const/ConstFeat.h"
#include "Kv/Mission/Cli/MsCliFeat.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlDropMenu.h"
#include "Kv/Ui/Game/GmViewMsg.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"

namespace {

// Shows one ranking board at a time as three page lists and asks only for the page that is open.
// An open message sets the board, Request joins it with the selected page and asks the mission
// client, and the answer comes back as UI_MSG_FEATS. Fill then hands the entries one by one to
// that page's list, which makes a row of each. Board and lists share no fields: they talk through
// frame messages, with page numbers carried in pointer-sized values. A request must follow the
// storing of the board, since Fill compares answers with it.
constexpr uint32_t FEAT_BOARD_DESCRIPTION_STYLE = 0x300;
constexpr uint32_t FEAT_BOARD_PAGES_STYLE = 0x300;
constexpr uint32_t FEAT_BOARD_PAGE_STYLE = 0x20000;
constexpr uint32_t FEAT_LIST_HEADING_STYLE = 0x24300;
constexpr uint32_t FEAT_LIST_ROWS_STYLE = 0x4300;
constexpr uint32_t FEAT_TEXT_NONE = 100298;
constexpr float FEAT_BOARD_GAP = 4;

// Both tables are indexed by page, in the same order as the categories of the mission client's
// answers. An initializer shorter than FEAT_BOARD_PAGES still compiles and leaves id 0 for the
// page it misses.
constexpr uint32_t s_featPageTexts[FEAT_BOARD_PAGES] = {31715, 31843, 58890};
constexpr uint32_t s_featPageHeadings[FEAT_BOARD_PAGES] = {32232, 32233, 58891};

// The tab's create record: its first word is the coded label.
struct FeatBoardTab {
    CodedString label;
};

struct FeatBoard final : CtlInstance<FeatBoard> {
    // FEAT_BOARD_NONE until the first accepted open message, then an index Open has checked
    // against CONST_FEATS.
    uint32_t m_board;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(const void*) {
        // Set before any child exists: a selection notice from the pages leads to Request, which
        // must find no board then and send nothing.
        m_board = FEAT_BOARD_NONE;
        const FrameId id = m_frameId;
        FrameCreate(id, FEAT_BOARD_DESCRIPTION_STYLE, FEAT_BOARD_CHILD_DESCRIPTION, CtlTextMlProc,
                    nullptr, nullptr);
        const FrameId pages = FrameCreate(id, FEAT_BOARD_PAGES_STYLE, FEAT_BOARD_CHILD_PAGES,
                                          UiCtlPageFrameProc, nullptr, nullptr);
        if (FrameIsValid(pages)) {
            for (uint32_t page = 0; page < FEAT_BOARD_PAGES; ++page) {
                const FeatBoardTab tab = {TextEncodeId(FeatPageGetTextId(page))};
                // Each page is a view around a FeatListProc frame, so Fill has to go through the
                // view to reach the list. The create parameter is the page number itself, not an
                // address; FeatList::OnCreate casts it back, and page 0 arrives as a null pointer.
                const CtlViewFrameCreate list = {0, FeatListProc,
                                                 reinterpret_cast<const void*>(uintptr_t(page))};
                CtlPageAddPage(pages, &tab, FEAT_BOARD_PAGE_STYLE, int32_t(page), UiCtlViewProc,
                               &list);
            }
            FrameSendMessage(pages, CTL_PAGE_MSG_SELECT, nullptr, nullptr);
        }
        FrameSubscribe(id, GM_VIEW_MSG_FEAT_BOARD);
        FrameSubscribe(id, UI_MSG_FEATS);
    }
    void OnDestroy() { FrameKillTimer(m_frameId, FEAT_BOARD_TIMER); }

    // y grows upwards, so the description takes the top edge and the pages get what is left below
    // the gap. With h 400 and a description 60 high, the description starts at 340 and the pages
    // fill 0 to 336. Both subtractions stop at 0, so a small window never yields a negative size.
    void OnResize(const FrameResizedMsg& msg) {
        const float w = msg.clientWidth, h = msg.clientHeight;
        float top = h;
        if (FrameId description = Child(FEAT_BOARD_CHILD_DESCRIPTION)) {
            const float dh = FrameMeasure(description, {w, 0}).y;
            top = h - dh > 0 ? h - dh : 0;
            FrameSetRect(description, {0, top}, {w, h - top});
            top = top > FEAT_BOARD_GAP ? top - FEAT_BOARD_GAP : 0;
        }
        if (FrameId pages = Child(FEAT_BOARD_CHILD_PAGES))
            FrameSetRect(pages, {0, 0}, {w, top});
    }

    uint32_t CurrentPage() const {
        // Starts as a value no page has. If the pages frame gives no answer, the result is
        // 0xFFFFFFFF and Request asks for nothing.
        uintptr_t page = ~uintptr_t(0);
        FrameSendMessage(Child(FEAT_BOARD_CHILD_PAGES), CTL_PAGE_MSG_GET_CURRENT, nullptr, &page);
        return uint32_t(page);
    }

    void Request(uint32_t page) {
        // Stopping the timer first gives every request a full interval: picking a page 20 seconds
        // into the wait starts the 30 seconds anew. The timer is set again even when the check
        // below rejects the board or page, so a later tick can try again.
        FrameKillTimer(m_frameId, FEAT_BOARD_TIMER);
        if (m_board < CONST_FEATS && page < FEAT_BOARD_PAGES)
            MissionCliFeatRequest(m_board, page);
        FrameSetTimer(m_frameId, FEAT_BOARD_TIMER, FEAT_BOARD_REFRESH_SECONDS);
    }

    void Open(const FeatBoardOpenMsg& msg) {
        if (msg.board >= CONST_FEATS) {
            // The server's index: a board the table lacks shows nothing.
            LogMsg(LOG_ERROR, "FeatBoard (agent %u, board %u): no such board", msg.agent,
                   msg.board);
            return;
        }
        // Stored before the request goes out, because Fill drops answers for other boards. A
        // rejected message has returned above and leaves the earlier board in place.
        m_board = msg.board;
        // The title changes only for a valid agent with a known name; otherwise the dialog keeps
        // the title it had.
        if (msg.agent && AgentIsValid(msg.agent))
            if (const char16_t* name = CharCliAgentGetName(msg.agent))
                FrameSetTitle(m_frameId, name);
        CtlTextMlSetCodedText(Child(FEAT_BOARD_CHILD_DESCRIPTION),
                              TextEncodeId(ConstFeatGetData(m_board)->textId));
        Request(CurrentPage());
    }

    void Fill(const MissionCliFeatMsg& msg) {
        // Drops an answer for a board shown earlier. The category need not be the open page: an
        // answer that arrives after the player has moved on still fills its own list.
        if (msg.featId != m_board || msg.category >= FEAT_BOARD_PAGES)
            return;
        uintptr_t view = 0;
        FrameSendMessage(Child(FEAT_BOARD_CHILD_PAGES), CTL_PAGE_MSG_GET_PAGE_FRAME,
                         reinterpret_cast<const void*>(uintptr_t(msg.category)), &view);
        const FrameId list = view ? CtlViewGetPageFrame(FrameId(view)) : 0;
        ASSERT_MSG(list, "cycleListFrame");
        // An answer replaces the whole list; without the clear, each refresh would add the same
        // rows again.
        FrameSendMessage(list, FEAT_LIST_MSG_CLEAR, nullptr, nullptr);
        // The count is not known here, so the loop runs until the client returns null for a
        // position.
        for (uint32_t n = 0;; ++n) {
            const MissionCliFeatEntry* entry = MissionCliFeatGet(m_board, msg.category, n);
            if (!entry)
                break;
            FrameSendMessage(list, FEAT_LIST_MSG_ADD, entry, nullptr);
        }
    }

    void OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
        switch (hdr->msgId) {
        case GM_VIEW_MSG_FEAT_BOARD:
            if (param)
                Open(*static_cast<const FeatBoardOpenMsg*>(param));
            break;
        case UI_MSG_FEATS:
            if (param)
                Fill(*static_cast<const MissionCliFeatMsg*>(param));
            break;
        case FRAME_MSG_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(param);
            if (notify.childCode == FEAT_BOARD_CHILD_PAGES &&
                notify.notifyId == CTL_PAGE_NOTIFY_SELECTED)
                Request(uint32_t(reinterpret_cast<uintptr_t>(notify.data)));
            break;
        }
        case FRAME_MSG_TIMER:
            if (static_cast<const FrameTimerMsg*>(param)->code == FEAT_BOARD_TIMER)
                Request(CurrentPage());
            break;
        default:
            break;
        }
    }
};

struct FeatList final : CtlInstance<FeatList> {
    void OnCreate(const void* createParam) {
        const uint32_t page = uint32_t(reinterpret_cast<uintptr_t>(createParam));
        const FrameId heading = FrameCreate(m_frameId, FEAT_LIST_HEADING_STYLE,
                                            FEAT_LIST_CHILD_HEADING, UiCtlCaptionFrameProc,
                                            nullptr, nullptr);
        CtlTextSetCodedText(heading, TextEncodeId(FeatPageGetHeadingTextId(page)));
        FrameCreate(m_frameId, FEAT_LIST_ROWS_STYLE, FEAT_LIST_CHILD_ROWS, CtlFrameListProc,
                    nullptr, nullptr);
    }

    // The heading on top, the rows below it.
    Coord2f Heights(float w) const {
        // The result is a pair of heights, not a point: x is the heading's and y the rows'. A
        // missing child counts as 0.
        const FrameId heading = FrameGetChild(m_frameId, FEAT_LIST_CHILD_HEADING);
        const FrameId rows = FrameGetChild(m_frameId, FEAT_LIST_CHILD_ROWS);
        return {heading ? FrameMeasure(heading, {w, 0}).y : 0,
                rows ? FrameMeasure(rows, {w, 0}).y : 0};
    }
    void OnMeasure(const FrameMeasureMsg& msg) {
        const Coord2f heights = Heights(msg.availWidth);
        *msg.desired = {msg.availWidth, heights.x + heights.y};
    }
    void OnResize(const FrameResizedMsg& msg) {
        const float w = msg.clientWidth, h = msg.clientHeight;
        const Coord2f heights = Heights(w);
        // With h 300 and a heading 24 high, the rows fill 0 to 276 and the heading sits at 276. If
        // the heading is taller than the client area, the rows get height 0.
        const float below = h - heights.x > 0 ? h - heights.x : 0;
        if (FrameId heading = FrameGetChild(m_frameId, FEAT_LIST_CHILD_HEADING))
            FrameSetRect(heading, {0, below}, {w, heights.x});
        if (FrameId rows = FrameGetChild(m_frameId, FEAT_LIST_CHILD_ROWS))
            FrameSetRect(rows, {0, 0}, {w, below});
    }

    void OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
        const FrameId rows = FrameGetChild(m_frameId, FEAT_LIST_CHILD_ROWS);
        switch (hdr->msgId) {
        case FEAT_LIST_MSG_ADD: {
            const auto* entry = static_cast<const MissionCliFeatEntry*>(param);
            // The entry goes on as the row's create parameter, which FeatEntry requires to be
            // non-null.
            if (entry && rows)
                CtlFrameListAddItem(rows, 0, int32_t(entry->index), FeatEntryProc, entry);
            break;
        }
        case FEAT_LIST_MSG_CLEAR:
            if (rows)
                FrameSendMessage(rows, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
            break;
        default:
            break;
        }
    }
};

} // namespace

// Also called by the tooltip for its subtitle, with the page from its create parameter, hence the
// fallback instead of an assert.
uint32_t FeatPageGetTextId(uint32_t page) {
    return page < FEAT_BOARD_PAGES ? s_featPageTexts[page] : FEAT_TEXT_NONE;
}

uint32_t FeatPageGetHeadingTextId(uint32_t page) {
    return page < FEAT_BOARD_PAGES ? s_featPageHeadings[page] : FEAT_TEXT_NONE;
}

int FeatBoardFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return FeatBoard::Proc(hdr, param, result);
}

int FeatListProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return FeatList::Proc(hdr, param, result);
}
