// A row of a feat page: the place (a medal for the first three), the value and the name;
// even rows get a faint band, and rows with details carry the detail tooltip.
#include "Kv/Ui/Game/Feat/FeatBoard.h"

#include "Kv/Mission/Cli/MsCliFeat.h"
#include "Kv/Ui/Controls/UiCtlContent.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameTipApi.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Text/Text.h"

namespace {

// Turns one mission client entry into a row of up to three columns. OnCreate reads the record once
// and keeps only the position, which later decides the text style and the band. Measuring and
// resizing look the children up by code and skip those that were not made, so medal rows and
// numbered rows share one layout. The tooltip is only registered here, with the keys to find the
// entry again; its placement is set anew whenever the row moves.
constexpr uint32_t FEAT_ENTRY_ICON_ART = 0x0104A1E0;
constexpr uint32_t FEAT_ENTRY_ICONS = 3;
constexpr float FEAT_ENTRY_ICON_SIZE = 32;
constexpr uint32_t FEAT_ENTRY_TEXT_STYLE = 0x84300;
constexpr uint32_t FEAT_ENTRY_TEXT_COLOR = 0xFFF0F0F0;
constexpr uint32_t FEAT_ENTRY_TEXT_PLACE = 27505;
constexpr uint32_t FEAT_ENTRY_TEXT_VALUE = 4;
constexpr uint32_t FEAT_ENTRY_BAND_COLOR = 0x20FFFFFF;
constexpr uint32_t FEAT_ENTRY_BAND_MATERIAL_FLAGS = 992;
constexpr uint32_t FEAT_ENTRY_BAND_TEXTURE_FLAGS = 18;
constexpr float FEAT_ENTRY_VALUE_LEFT = 48, FEAT_ENTRY_NAME_LEFT = 160;
constexpr FrameInsets FEAT_ENTRY_INSETS = {20, 4, 20, 4};

HFrameImageList s_iconImageList;

// The position counts from 0: the first row gets style 8, the next two style 7 and the rest style
// 0.
int32_t IFeatEntryTextStyle(uint32_t position) {
    return position == 0 ? 8 : position <= 2 ? 7 : 0;
}

struct FeatEntry final : CtlInstance<FeatEntry> {
    // The entry's index, counted from 0; the place shown to the player is one higher.
    uint32_t m_position;

    static void OnClassInit() {
        ASSERT_MSG(!s_iconImageList, "!s_iconImageList");
        s_iconImageList = UiCtlImageListFromArt(17, 7, 18, {32, 32}, {128, 32},
                                                FEAT_ENTRY_ICON_ART, FEAT_ENTRY_ICONS);
    }
    static void OnClassShutdown() {
        HandleCloseIfValid(s_iconImageList);
        // Cleared so that a later OnClassInit passes its assert.
        s_iconImageList = nullptr;
    }

    FrameId Text(int32_t code, CodedString coded) {
        const FrameId text =
            FrameCreate(m_frameId, FEAT_ENTRY_TEXT_STYLE, code, CtlTextProc, nullptr, nullptr);
        if (!text)
            return 0;
        FrameSendMessage(text, CTL_TEXT_MSG_SET_COLOR,
                         reinterpret_cast<const void*>(uintptr_t(FEAT_ENTRY_TEXT_COLOR)), nullptr);
        FrameSetTextStyle(text, IFeatEntryTextStyle(m_position));
        // A null text still leaves a frame behind, so a row with a bad name keeps its place and
        // value and an empty name column.
        if (coded)
            CtlTextSetCodedText(text, coded);
        return text;
    }

    void OnCreate(const void* createParam) {
        ASSERT_MSG(createParam, "msg.createParam");
        const auto& entry = *static_cast<const MissionCliFeatEntry*>(createParam);
        m_position = entry.index;
        // A row has either a medal or a place text, never both. Position 2 gets the last medal;
        // position 3 is the first with a text and shows place 4.
        if (m_position < FEAT_ENTRY_ICONS) {
            const CtlImageListImage medal = {s_iconImageList, m_position};
            FrameCreate(m_frameId, 0, FEAT_ENTRY_CHILD_MEDAL, CtlImageListProc, &medal, nullptr);
        } else {
            const TextParam place[] = {TextParamNumber(1, m_position + 1), TEXT_PARAM_END};
            Text(FEAT_ENTRY_CHILD_PLACE, TextEncodeIdParams(FEAT_ENTRY_TEXT_PLACE, place));
        }
        const TextParam value[] = {TextParamNumber(1, entry.value32), TEXT_PARAM_END};
        Text(FEAT_ENTRY_CHILD_VALUE, TextEncodeIdParams(FEAT_ENTRY_TEXT_VALUE, value));
        // The name comes from the entry as coded text and is checked before a text frame gets it.
        // A missing or invalid one is logged with its keys and the row is built without it.
        const bool valid = entry.text && TextValidateCoded(entry.text);
        if (!valid)
            LogMsg(LOG_ERROR, "FeatEntry (board %u, page %u, position %u): the name is no valid coded text",
                   entry.featId, entry.category, entry.index);
        Text(FEAT_ENTRY_CHILD_NAME, valid ? entry.text : nullptr);
        if (entry.value) {
            // Holds board, page and position, not the record's address, so FeatDetail looks the
            // entry up afresh when the tooltip is created. The size is passed along because the
            // structure is a local.
            const FeatDetailCreate tip = {entry.featId, entry.category, entry.index};
            FrameSetTip(m_frameId, 0, FeatDetailFrameProc, &tip, sizeof(tip));
        }
    }

    float Height(float w) const {
        // The medal's size is the least height, so rows with and without one match; a taller text
        // makes its row grow.
        float h = FEAT_ENTRY_ICON_SIZE;
        for (int32_t code : {FEAT_ENTRY_CHILD_PLACE, FEAT_ENTRY_CHILD_VALUE, FEAT_ENTRY_CHILD_NAME})
            if (FrameId text = FrameGetChild(m_frameId, code)) {
                const float th = FrameMeasure(text, {w, 0}).y;
                h = th > h ? th : h;
            }
        return h;
    }
    void OnMeasure(const FrameMeasureMsg& msg) {
        *msg.desired = {msg.availWidth, Height(msg.availWidth)};
    }
    void OnResize(const FrameResizedMsg& msg) {
        const float w = msg.clientWidth, h = msg.clientHeight;
        if (FrameId medal = FrameGetChild(m_frameId, FEAT_ENTRY_CHILD_MEDAL))
            FrameSetRect(medal, {0, (h - FEAT_ENTRY_ICON_SIZE) / 2},
                         {FEAT_ENTRY_ICON_SIZE, FEAT_ENTRY_ICON_SIZE});
        // The place takes 0 to 48, the value 48 to 160 and the name the rest, 140 for a row 300
        // wide. On medal rows the place child is missing and the medal stands in that column.
        const struct {
            int32_t code;
            float left, right;
        } columns[] = {{FEAT_ENTRY_CHILD_PLACE, 0, FEAT_ENTRY_VALUE_LEFT},
                       {FEAT_ENTRY_CHILD_VALUE, FEAT_ENTRY_VALUE_LEFT, FEAT_ENTRY_NAME_LEFT},
                       {FEAT_ENTRY_CHILD_NAME, FEAT_ENTRY_NAME_LEFT, w}};
        for (const auto& column : columns)
            if (FrameId text = FrameGetChild(m_frameId, column.code)) {
                // A row narrower than 160 would give the name a negative width; it gets 0 instead.
                const float cw = column.right > column.left ? column.right - column.left : 0;
                // Measured at the column's own width, then centred: a text 16 high in a row of 32
                // starts at 8.
                const float th = FrameMeasure(text, {cw, 0}).y;
                FrameSetRect(text, {column.left, (h - th) / 2}, {cw, th});
            }
    }

    void Paint(const FramePaintDoneMsg& done) {
        // Bands fall on even positions counted from 0, so the rows showing places 1, 3 and 5 have
        // one.
        if (!(done.layers & 1) || (m_position & 1))
            return;
        const HGrMaterial band = GrMaterialCreateColorEx(
            FEAT_ENTRY_BAND_COLOR, FEAT_ENTRY_BAND_MATERIAL_FLAGS, FEAT_ENTRY_BAND_TEXTURE_FLAGS);
        if (!band)
            return;
        FrameContentAddMaterial(m_frameId, {0, 0, done.width, done.height}, band, {1, 1}, {0, 0}, 0,
                                nullptr);
        // The material is made anew on each paint and this handle is ours to close; a return added
        // between creation and here would leak it.
        HandleClose(band);
    }

    // The tooltip opens towards the middle of the screen.
    void Place() {
        Coord2f size = {}, root = {};
        FrameGetClientGeometry(m_frameId, nullptr, &size, nullptr, nullptr);
        FrameGetClientGeometry(0, nullptr, &root, nullptr, nullptr);
        // The row's middle is mapped to the root frame, the space in which the root's width is
        // measured. With a root 1000 wide, a row centred at 700 counts as right and one at exactly
        // 500 as left.
        const Coord2f centre = FrameMapPoint(m_frameId, {size.x / 2, size.y / 2}, 0);
        const bool right = centre.x > root.x / 2;
        const float offset[2] = {right ? 4.0f : 2.0f, right ? 4.0f : 2.0f};
        FrameSetTipPlacement(m_frameId, 0, right ? 2 : 4, offset);
    }

    void OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
        switch (hdr->msgId) {
        case FRAME_MSG_PAINT_DONE:
            Paint(*static_cast<const FramePaintDoneMsg*>(param));
            break;
        case FRAME_MSG_MOVED:
            // Moving can carry the row across the middle of the screen, so the side is chosen
            // again each time. Rows without details have no tooltip to place.
            if (FrameHasTip(m_frameId))
                Place();
            break;
        default:
            break;
        }
    }
};

} // namespace

int FeatEntryProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // The insets are the same for every row, so they are answered here and the message never
    // reaches FeatEntry.
    if (hdr->msgId == FRAME_MSG_GET_INSETS) {
        *static_cast<FrameInsets*>(result) = FEAT_ENTRY_INSETS;
        return 0;
    }
    return FeatEntry::Proc(hdr, param, result);
}

HandleRec* FeatEntryTestGetImageList() {
    return s_iconImageList;
}
