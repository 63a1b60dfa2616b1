// The credits window and its blocks. A block decodes its lines and table texts itself and
// refills its children whenever the language changes.
#include "Kv/Ui/Game/Credits/Credits.h"

#include "Kv/Const/ConstCredits.h"
#include "Kv/Const/ConstWorld.h"
#include "Kv/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"

#include <algorithm>

namespace {

// Shows one chapter of credits as a list of text blocks, either in a browser with a chapter
// selector or as a roll that moves by itself and destroys its window at the end. Showing a chapter
// empties the list and adds one block per matching table row. A block creates its headings at once
// and asks for its lines and table to be decoded. The decoded text comes back as a message and is
// cut at semicolons into child frames, after which the block's size and layout are invalidated.
// The child code ranges steer filling, clearing and placing alike.
constexpr uint32_t CREDITS_VIEW_STYLE = 0x20000, CREDITS_DROP_STYLE = 0x100;
constexpr uint32_t CREDITS_LIST_STYLE = 0x100;
constexpr uint32_t CREDITS_TEXT_FORMAT = 64;
constexpr uint32_t CREDITS_DECODE_LINES = CREDITS_BLOCK_CHILD_LINE_FIRST;
constexpr uint32_t CREDITS_DECODE_TABLE = CREDITS_BLOCK_CHILD_CELL_FIRST;
constexpr uint32_t CREDITS_STACK_FLAGS = FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_TOP | FRAME_MARGINS_CENTER;
// The left column leans on the middle, the right one starts there.
constexpr uint32_t CREDITS_LEFT_FLAGS = FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT;
constexpr uint32_t CREDITS_RIGHT_FLAGS = FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;

// Packs a number into the pointer-sized message parameter; the receiver reads the value and must
// not dereference it.
const void* ICreditsWord(uint32_t value) {
    return reinterpret_cast<const void*>(uintptr_t(value));
}

// ----- Texts of a block

int ICreditsText(const FrameMsgHdr* hdr, const void* param, void* result, int32_t style,
                 const FrameInsets& insets) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlTextProc;
        break;
    case FRAME_MSG_CREATE: {
        // The base text control has to handle its own creation before it can take the style and
        // the flags message, so its answer is kept and returned afterwards.
        const int answer = FrameDefProc(hdr, param, result);
        FrameSetTextStyle(hdr->frameId, style);
        FrameSendMessage(hdr->frameId, CTL_TEXT_MSG_SET_FLAGS, ICreditsWord(CREDITS_TEXT_FORMAT), nullptr);
        return answer;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = insets;
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// ----- A block

class CCreditsCategory final : public CtlInstance<CCreditsCategory> {
public:
    // The texts' ids are copied from the row because Decode needs them again after every language
    // change. Title and subtitle go to their text controls as coded text and are not decoded here.
    void OnCreate(const void* createParam) {
        ASSERT_MSG(createParam, "msg.createParam");
        const auto& row = *static_cast<const ConstCredit*>(createParam);
        m_lines = row.value[CONST_CREDIT_LINES];
        m_table = row.value[CONST_CREDIT_TABLE];
        const struct {
            int32_t code;
            FrameProc proc;
            uint32_t text;
        } heads[] = {{CREDITS_BLOCK_CHILD_TITLE, CreditsTitleProc, row.value[CONST_CREDIT_TITLE]},
                     {CREDITS_BLOCK_CHILD_SUBTITLE, CreditsSubtitleProc, row.value[CONST_CREDIT_SUBTITLE]}};
        for (const auto& head : heads)
            if (head.text != CONST_CREDIT_TEXT_NONE)
                if (FrameId text = FrameCreate(m_frameId, 0, head.code, head.proc, nullptr, nullptr))
                    CtlTextSetCodedText(text, TextEncodeId(head.text));
        FrameSetMouseInputMask(m_frameId, 0, ~0u);
        Decode();
        FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
    }

    void OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
        if (hdr->msgId == FRAME_MSG_LANGUAGE_CHANGED) {
            Decode();
        } else if (hdr->msgId == FRAME_MSG_TEXT_DECODED) {
            const auto& decoded = *static_cast<const FrameTextDecodedMsg*>(param);
            // A null text is passed on as an empty one, since Pieces and Fill hand it straight to
            // the tokenizer.
            OnDecoded(decoded.userValue, decoded.text ? decoded.text : u"");
        }
    }

    // Measuring and placing share Place, so the size reported and the real layout follow the same
    // rules.
    void OnResize(const FrameResizedMsg& msg) { Place(msg.clientWidth, msg.clientHeight, true); }
    void OnMeasure(const FrameMeasureMsg& msg) {
        if (msg.desired)
            *msg.desired = Place(msg.availWidth, msg.availHeight, false);
    }

private:
    uint32_t m_lines = 0, m_table = 0;

    // Each request carries its own user value, which comes back with the decoded text, so
    // OnDecoded need not rely on the order of the answers.
    void Decode() {
        if (m_lines != CONST_CREDIT_TEXT_NONE)
            FrameDecodeText(m_frameId, TextEncodeId(m_lines), CREDITS_DECODE_LINES);
        if (m_table != CONST_CREDIT_TEXT_NONE)
            FrameDecodeText(m_frameId, TextEncodeId(m_table), CREDITS_DECODE_TABLE);
    }

    void OnDecoded(uint32_t userValue, const char16_t* text) {
        switch (userValue) {
        case CREDITS_DECODE_LINES:
            Fill(text, CREDITS_BLOCK_CHILD_LINE_FIRST, CREDITS_BLOCK_CHILD_LINE_END);
            break;
        case CREDITS_DECODE_TABLE:
            // The test for missing lines matters: with lines present, a one-piece table would
            // overwrite them in the line codes. "A" alone becomes a centred line, while "A;B"
            // becomes two cells.
            if (m_lines == CONST_CREDIT_TEXT_NONE && Pieces(text) == 1) {
                // A table of one name stands as the block's only line.
                Fill(text, CREDITS_BLOCK_CHILD_LINE_FIRST, CREDITS_BLOCK_CHILD_LINE_END);
                // An earlier decode with more pieces may have left cells, which Place would still
                // lay out under the line.
                Fill(u"", CREDITS_BLOCK_CHILD_CELL_FIRST, CREDITS_BLOCK_CHILD_CELL_END);
            } else {
                Fill(text, CREDITS_BLOCK_CHILD_CELL_FIRST, CREDITS_BLOCK_CHILD_CELL_END);
            }
            break;
        default:
            ErrFatal("No valid case for switch variable '(int)msg.userParam'");
        }
        FrameInvalidateSize(m_frameId);
        FrameInvalidateLayout(m_frameId, 1);
    }

    // Counts with the same tokenizer and separator as Fill, so the result matches the pieces Fill
    // will see. The tokenizer advances only this function's copy of the pointer.
    static uint32_t Pieces(const char16_t* text) {
        uint32_t count = 0;
        TArray<char16_t> piece;
        while (StrTokenize(&text, &piece, u";")) {
            ++count;
            piece.SetCount(0);
        }
        return count;
    }

    // Puts one piece into each code from first up to, but not including, end. Children that exist
    // are kept and get new text; missing ones are created.
    void Fill(const char16_t* text, int32_t first, int32_t end) {
        ASSERT_MSG(first < end, "childCodeFirst < childCodeTerm");
        int32_t code = first;
        TArray<char16_t> piece;
        while (StrTokenize(&text, &piece, u";")) {
            if (code >= end) {
                // The archive's text has more pieces than the block has codes.
                LogMsg(LOG_ERROR, "Credits: text past %d pieces; the rest is left out", end - first);
                break;
            }
            FrameId child = FrameGetChild(m_frameId, code);
            if (!child)
                child = FrameCreate(m_frameId, 0, code, CreditsLineProc, nullptr, nullptr);
            if (child)
                CtlTextSetText(child, piece.Ptr());
            piece.SetCount(0);
            ++code;
        }
        // Removes what a longer earlier text left behind. After five pieces, a text of three
        // reuses the first three codes and destroys the next two; the first code without a child
        // ends the run.
        for (; code < end; ++code) {
            const FrameId old = FrameGetChild(m_frameId, code);
            if (!old)
                break;
            FrameDestroy(old);
        }
    }

    // Title, subtitle and lines stacked; under them the table's two columns, each half the
    // width left. The size taken.
    Coord2f Place(float w, float h, bool apply) const {
        // margins is the area still free; each placed child takes its height from it. With apply
        // false the same walk only adds up sizes.
        Rect2f margins = {0, 0, w, h};
        Coord2f stacked = {0, 0};
        const auto stack = [&](FrameId child, uint32_t flags, Rect2f* area, Coord2f* taken) {
            FrameMarginsParams placed = {};
            FramePlaceInMargins(child, flags, area, &placed, apply);
            taken->x = std::max(taken->x, placed.width);
            taken->y += placed.height;
        };
        for (int32_t code = CREDITS_BLOCK_CHILD_TITLE; code < CREDITS_BLOCK_CHILD_LINE_END; ++code) {
            const FrameId child = FrameGetChild(m_frameId, code);
            if (!child) {
                // A missing title or subtitle is normal and is skipped, but lines are filled
                // without gaps, so the first missing line ends the walk.
                if (code >= CREDITS_BLOCK_CHILD_LINE_FIRST)
                    break;
                continue;
            }
            stack(child, CREDITS_STACK_FLAGS, &margins, &stacked);
        }
        // The columns start where the stack ended. With a free width of 400, left spans 0 to 200
        // and right 200 to 400.
        const float half = (margins.x1 - margins.x0) / 2;
        Rect2f left = {margins.x0, margins.y0, margins.x0 + half, margins.y1};
        Rect2f right = {margins.x0 + half, margins.y0, margins.x1, margins.y1};
        Coord2f leftTaken = {0, 0}, rightTaken = {0, 0};
        for (int32_t code = CREDITS_BLOCK_CHILD_CELL_FIRST; code < CREDITS_BLOCK_CHILD_CELL_END; ++code) {
            const FrameId child = FrameGetChild(m_frameId, code);
            if (!child)
                break;
            // Odd is counted from one: index 0 is the first cell and goes left, index 1 goes
            // right, index 2 left again. Each column consumes its own area, so a tall cell pushes
            // down only its own side.
            const bool odd = (code - CREDITS_BLOCK_CHILD_CELL_FIRST) % 2 == 0;
            stack(child, odd ? CREDITS_LEFT_FLAGS : CREDITS_RIGHT_FLAGS, odd ? &left : &right,
                  odd ? &leftTaken : &rightTaken);
        }
        // A stack of 300 by 80 over columns of 120 by 60 and 150 by 40 takes 300 by 140: the wider
        // of 300 and 270, and 80 plus the taller column.
        return {std::max(stacked.x, leftTaken.x + rightTaken.x),
                stacked.y + std::max(leftTaken.y, rightTaken.y)};
    }
};

// ----- The window

class CCredits final : public CtlInstance<CCredits> {
public:
    void OnCreate(const void*) {
        const FrameId id = m_frameId;
        m_browser = (FrameGetStyle(id) & CREDITS_STYLE_BROWSER) != 0;
        if (m_browser) {
            // In the browser the list is a page inside the view, so the child under this code is
            // the view itself; CreditsGetList resolves the difference.
            if (FrameId view = FrameCreate(id, CREDITS_VIEW_STYLE, CREDITS_CHILD_LIST, UiCtlViewProc,
                                           nullptr, nullptr))
                CtlViewCreatePage(view, 0, CtlFrameListProc, nullptr);
            if (FrameId drop = FrameCreate(id, CREDITS_DROP_STYLE, CREDITS_CHILD_CHAPTER,
                                           UiCtlDropListProc, nullptr, nullptr)) {
                // Chapters are added in order from 1, so chapter 3 sits at index 2. Show relies on
                // this when it selects chapter - 1.
                for (uint32_t chapter = 1; chapter <= CREDITS_CHAPTERS; ++chapter) {
                    const CtlDropListAddMsg entry = {TextEncodeId(ConstChapterGetName(chapter)), chapter};
                    FrameSendMessage(drop, CTL_DROPLIST_MSG_ADD_ITEM, &entry, nullptr);
                }
            }
            return;
        }
        if (FrameId list = FrameCreate(id, CREDITS_LIST_STYLE, CREDITS_CHILD_LIST, CtlFrameListProc,
                                       nullptr, nullptr))
            FrameSetMouseInputMask(list, 0, ~0u);
        FrameSetMouseInputMask(id, 0, ~0u);
        // The clock starts here so that the first Roll measures from creation rather than from
        // zero, which would make the roll jump.
        m_last = TimeGetMs();
        FrameSubscribe(id, FRAME_MSG_UPDATE);
    }

    void OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
        switch (hdr->msgId) {
        case CREDITS_MSG_SHOW:
            Show(uint32_t(uintptr_t(param)));
            break;
        case FRAME_MSG_NOTIFY: {
            const auto& note = *static_cast<const FrameNotifyMsg*>(param);
            if (m_browser && note.childCode == CREDITS_CHILD_CHAPTER &&
                note.notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
                const uint32_t index = uint32_t(uintptr_t(note.data));
                if (index < CREDITS_CHAPTERS) {
                    const uint32_t chapter =
                        CtlDropListGetItemValue(FrameGetChild(m_frameId, CREDITS_CHILD_CHAPTER), index);
                    // Show selects the entry in the drop list too. It stores m_chapter before
                    // doing so, so a notification caused by that selection finds the chapter
                    // unchanged and stops here.
                    if (chapter != m_chapter)
                        Show(chapter);
                }
            }
            break;
        }
        case FRAME_MSG_UPDATE:
            if (!m_browser)
                Roll();
            break;
        default:
            break;
        }
    }

    void OnResize(const FrameResizedMsg& msg) {
        const float w = msg.clientWidth, h = msg.clientHeight;
        const FrameId list = FrameGetChild(m_frameId, CREDITS_CHILD_LIST);
        if (m_browser) {
            // The selector is placed first and takes its height from margins; the list then fills
            // the rest.
            Rect2f margins = {0, 0, w, h};
            if (FrameId drop = FrameGetChild(m_frameId, CREDITS_CHILD_CHAPTER))
                FrameMarginsPlace(drop, FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH,
                                  &margins, nullptr);
            if (list)
                FrameMarginsPlace(list, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &margins,
                                  nullptr);
            return;
        }
        if (!list)
            return;
        // The list is measured at the window's width and parked just outside the edge at y = 0.
        // With a height of 600 and content of 2000 it starts at -2000, and m_end is 2600, the
        // offset at which it has crossed the whole window.
        const Coord2f content = FrameMeasure(list, {w, 0});
        FrameSetRect(list, {0, -content.y}, content);
        m_end = h + content.y;
    }

private:
    bool m_browser = false;
    uint32_t m_chapter = 0;
    uint32_t m_last = 0;
    float m_offset = 0, m_end = 0;

    void Show(uint32_t chapter) {
        m_chapter = chapter;
        if (m_browser) {
            // A chapter outside the selector's range is logged, but the list is still cleared and
            // filled with whatever rows the table has for it.
            if (chapter >= 1 && chapter <= CREDITS_CHAPTERS)
                CtlDropListSelect(FrameGetChild(m_frameId, CREDITS_CHILD_CHAPTER), chapter - 1);
            else
                LogMsg(LOG_ERROR, "Credits: chapter %u is not one of the selector's", chapter);
        }
        const FrameId list = CreditsGetList(m_frameId);
        if (!list)
            return;
        FrameSendMessage(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        uint32_t cursor = 0;
        // cursor carries the search position from one call to the next, and its value after each
        // find becomes the item's code. The row reaches CCreditsCategory::OnCreate as its create
        // parameter.
        while (const ConstCredit* row = ConstCreditsFind(chapter, &cursor)) {
            const CtlFrameListItemCreate item = {0, int32_t(cursor), CreditsCategoryProc, row};
            FrameSendMessage(list, CTL_FRAMELIST_MSG_ADD_ITEM, &item, nullptr);
        }
        // m_end is computed in OnResize, so the new rows count toward the roll's end once the
        // layout has run.
        FrameInvalidateLayout(m_frameId, 1);
    }

    void Roll() {
        const uint32_t now = TimeGetMs();
        // Movement follows elapsed time, not the number of updates: 50 ms at a speed of 20 adds 1.
        // The unsigned difference stays right when the millisecond counter wraps.
        m_offset += float(now - m_last) * CREDITS_ROLL_SPEED / 1000;
        m_last = now;
        if (m_offset > m_end) {
            // The frame is gone after this call, so the return must come before the child offset
            // is set.
            FrameDestroy(m_frameId);
            return;
        }
        FrameSetChildOffset(m_frameId, {0, m_offset});
    }
};

} // namespace

int CreditsFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CCredits::Proc(hdr, param, result);
}

int CreditsCategoryProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CCreditsCategory::Proc(hdr, param, result);
}

int CreditsTitleProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return ICreditsText(hdr, param, result, 9, {0, 16, 0, 64});
}

int CreditsSubtitleProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return ICreditsText(hdr, param, result, 8, {0, 8, 0, 32});
}

int CreditsLineProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return ICreditsText(hdr, param, result, 0, {4, 4, 4, 4});
}

// Gives 0 for a null frame, for a frame of another class and when the list child does not exist.
// Show fills whatever list this returns, so both window styles share one path.
FrameId CreditsGetList(FrameId credits) {
    if (!credits || !FrameHasClass(credits, CreditsFrameProc))
        return 0;
    const FrameId child = FrameGetChild(credits, CREDITS_CHILD_LIST);
    return (FrameGetStyle(credits) & CREDITS_STYLE_BROWSER) && child ? CtlViewGetPageFrame(child) : child;
}
