/*
 * Keeps one set of book materials at a time and supplies the frame procedures that draw with them
 * or give the books' controls their look. BkArtLoad fills the set for a book type from a fixed
 * table, the draw functions borrow a reference from it for each quad, and BkArtRelease empties it.
 * Drawing therefore needs an earlier BkArtLoad with a type that uses the file, or BkArtGetMaterial
 * asserts. The text, view and scroll procedures are thin layers that name a base procedure on the
 * class query and change a few messages. The curl modes and the scroll arrow images are shared per
 * class, not held per frame.
 */
#include "Kv/Ui/Game/Book/BkArt.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrTexture.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Game/Book/BkContext.h"
#include "Kv/Ui/Game/Book/BkUtil.h"

#include <new>

namespace {

struct BkArtFile {
    uint32_t width, height;
    uint32_t typeMask; // bit = 1 << book type
    uint32_t fileId;
};

// Rows are indexed by the BK_ART_ file constants, so their order must follow those. A mask of 3
// serves types 0 and 1: type 1 loads rows 0, 1, 2 and 6, type 3 loads only row 7, and no row has
// the bit of type 2.
constexpr BkArtFile s_bkArtFiles[BK_ART_FILES] = {
    {256, 512, 1u << 1, 332762}, {128, 512, 1u << 1, 329763}, {64, 64, 1u << 1, 335309},
    {256, 512, 1u << 0, 329742}, {256, 512, 1u << 0, 329744}, {128, 128, 1u << 0, 329765},
    {256, 512, 3u, 329746},      {512, 512, 1u << 3, 329768}, {128, 512, 1u << 0, 332766},
    {128, 512, 1u << 0, 332768}, {64, 64, 1u << 0, 332770},
};

constexpr uint32_t BK_ART_TEXTURE_FLAGS = 48, BK_ART_TEX_OP = 7, BK_ART_LAYER_FLAGS = 402,
                   BK_ART_MATERIAL_FLAGS = 0x3E0;

struct BkArtManager {
    HGrMaterial m_materials[BK_ART_FILES] = {};
};

// Null while no book art is loaded; BkArtHasMaterial then answers false.
BkArtManager* s_artManager;

} // namespace

void BkArtRelease() {
    if (!s_artManager)
        return;
    for (HGrMaterial& material : s_artManager->m_materials) {
        // Files that the loaded type does not use have no handle to close.
        if (material)
            HandleClose(material);
        material = nullptr;
    }
    // The manager was built by placement new in memory from MemAlloc, so it needs an explicit
    // destructor call and MemFree; a plain delete would not match.
    s_artManager->~BkArtManager();
    MemFree(s_artManager);
    s_artManager = nullptr;
}

void BkArtLoad(uint32_t bookType) {
    ASSERT_MSG(bookType < BK_BOOK_TYPES, "bookType < BK_BOOK_TYPES");
    // The old set goes first, since the pointer to it is overwritten next. Loading the same type
    // again rebuilds everything.
    BkArtRelease();
    s_artManager = new (MemAlloc(sizeof(BkArtManager), 0, __FILE__, __LINE__)) BkArtManager;
    for (uint32_t file = 0; file < BK_ART_FILES; ++file) {
        if (!(s_bkArtFiles[file].typeMask & (1u << bookType)))
            continue;
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(s_bkArtFiles[file].fileId, path);
        // A file that is missing or bad loads as the placeholder texture.
        HGrTexture texture = GrTextureCreateFromFile(path, BK_ART_TEXTURE_FLAGS);
        const uint32_t op = BK_ART_TEX_OP, flags = BK_ART_LAYER_FLAGS;
        s_artManager->m_materials[file] =
            GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, BK_ART_MATERIAL_FLAGS, 0);
        // Only the material is kept, so the local texture handle is closed on each pass.
        HandleClose(texture);
    }
}

bool BkArtHasMaterial(uint32_t file) {
    ASSERT_MSG(file < BK_ART_FILES, "file < ART_FILES");
    return s_artManager && s_artManager->m_materials[file];
}

// The duplicate lets a caller close its handle without touching the set's own one, which stays
// until BkArtRelease.
HGrMaterial BkArtGetMaterial(uint32_t file) {
    ASSERT_MSG(s_artManager, "s_artManager");
    ASSERT_MSG(file < BK_ART_FILES, "file < arrsize(m_materials)");
    ASSERT_MSG(s_artManager->m_materials[file], "m_materials[file]");
    return HandleDuplicate(s_artManager->m_materials[file]);
}

// Size and file id come from the fixed table, so they are available for files that are not loaded
// and before any load.
Coord2u BkArtGetSize(uint32_t file) {
    ASSERT_MSG(file < BK_ART_FILES, "file < ART_FILES");
    return {s_bkArtFiles[file].width, s_bkArtFiles[file].height};
}

uint32_t BkArtGetFileId(uint32_t file) {
    ASSERT_MSG(file < BK_ART_FILES, "file < ART_FILES");
    return s_bkArtFiles[file].fileId;
}

void BkArtDrawMaterial(FrameId frameId, uint32_t file, const Rect2f& rect, Coord2f texPos,
                       Coord2f texEnd, uint32_t layer) {
    // The test hook sees the call in addition to the real drawing; it does not replace it.
    if (const BkTestCalls* calls = BkTestGetCalls(); calls && calls->drawArt)
        calls->drawArt(frameId, file, rect, texPos, texEnd, layer);
    HGrMaterial material = BkArtGetMaterial(file);
    // The extent is signed. For the left page corner, texPos {1, 0} and texEnd {0, 1} give {-1,
    // 1}, so the texture runs backwards in x from 1 to 0.
    FrameContentAddMaterial(frameId, rect, material, {texEnd.x - texPos.x, texEnd.y - texPos.y},
                            texPos, layer, nullptr);
    HandleClose(material);
}

void BkArtDrawCorner(FrameId frameId, bool left, const Rect2f& rect) {
    // With rect.y0 at 0 the corner covers 2 to 66. Both corners are 64 wide, but the left one
    // starts 4 units outside the page's x0, while the right one ends exactly at x1.
    const float y0 = rect.y0 + BK_ART_CORNER_RAISE, y1 = y0 + BK_ART_CORNER_SIZE;
    if (left) {
        // Mirrored: the texture runs from the page's outer edge inwards.
        BkArtDrawMaterial(frameId, BK_ART_CORNER, {rect.x0 - 4, y0, rect.x0 + 60, y1}, {1, 0},
                          {0, 1}, 1);
    } else {
        BkArtDrawMaterial(frameId, BK_ART_CORNER, {rect.x1 - BK_ART_CORNER_SIZE, y0, rect.x1, y1},
                          {0, 0}, {1, 1}, 1);
    }
}

namespace {

// Indexed by side, 0 left and 1 right. The two sheets of a book have curl frames of the same
// procedures, so a mode sent to one sheet's frame applies to the other's as well.
uint32_t s_bkCurlMode[2];

int IBkArtCurlProc(uint32_t side, const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case BK_CURL_MSG_MODE: {
        const uint32_t mode = *static_cast<const uint32_t*>(param);
        // Only the frame that receives the change is cleared. A second frame of this side that is
        // sent the same mode finds it already stored, so its sender has to clear it.
        if (mode != s_bkCurlMode[side]) {
            s_bkCurlMode[side] = mode;
            FrameContentClear(hdr->frameId);
        }
        return 0;
    }
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // The shadow is drawn only when layer 0 is among the painted layers, the layer the quad is
        // added to.
        if (!(done->layers & 1))
            break;
        const bool mirror = s_bkCurlMode[side] == 1;
        BkArtDrawMaterial(hdr->frameId, side ? BK_ART_CURL_RIGHT : BK_ART_CURL_LEFT, done->frame,
                          {mirror ? 1.0f : 0.0f, 0}, {mirror ? 0.0f : 1.0f, 1}, 0);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int IBkArtTextProc(int32_t style, FrameProc base, const FrameMsgHdr* hdr, const void* param,
                   void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY)
        *static_cast<const FrameClassQuery*>(param)->baseProc = base;
    if (hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, param, result);
    // The base procedure handles the create first, so that the style is set on a control that
    // already exists. Its answer is passed on unchanged.
    const int answer = FrameDefProc(hdr, param, result);
    FrameSetTextStyle(hdr->frameId, style);
    return answer;
}

HFrameImageList s_btnImage;

} // namespace

int BkArtCurlLeftProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return IBkArtCurlProc(0, hdr, param, result);
}

int BkArtCurlRightProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return IBkArtCurlProc(1, hdr, param, result);
}

int BkTextProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return IBkArtTextProc(BK_TEXT_STYLE, CtlTextProc, hdr, param, result);
}

int BkTextHeadProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return IBkArtTextProc(BK_TEXT_STYLE_HEAD, CtlTextProc, hdr, param, result);
}

int BkTextSmallProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return IBkArtTextProc(BK_TEXT_STYLE_SMALL, CtlTextProc, hdr, param, result);
}

int BkTextMlProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const int answer = IBkArtTextProc(BK_TEXT_STYLE_SMALL, CtlTextMlProc, hdr, param, result);
        // Clearing the mask needs the created frame, so it follows the create handling.
        FrameSetMouseInputMask(hdr->frameId, 0, 0xFFFFFFFFu);
        return answer;
    }
    return IBkArtTextProc(BK_TEXT_STYLE_SMALL, CtlTextMlProc, hdr, param, result);
}

int BkViewProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlViewProc;
        break;
    // Answering here, without the default, is what puts BkArtScrollProc in place of the view's own
    // scroll class.
    case CTL_VIEW_MSG_GET_SCROLL_CLASS:
        *static_cast<FrameProc*>(result) = BkArtScrollProc;
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int BkArtScrollProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlScrollProc;
        break;
    case FRAME_MSG_CLASS_INIT:
        // One list serves the scroll bars of this class. It is made at class start and closed at
        // class shutdown, where it is set to null so the class can start again.
        ASSERT_MSG(!s_btnImage, "!s_btnImage");
        s_btnImage = UiCtlImageListFromArt(0, 7, 18, {16, 16}, {64, 16}, BK_ART_SCROLL_ARROWS, 4);
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        HandleCloseIfValid(s_btnImage);
        s_btnImage = nullptr;
        break;
    case CTL_SCROLL_MSG_GET_METRICS:
        *static_cast<CtlScrollMetrics*>(result) = {16, 16};
        return 0;
    case FRAME_MSG_PAINT: {
        // The scroll bar's element requests: 1 forward arrow, 2 back arrow, 3 track, 4 thumb.
        auto paint = static_cast<const FramePaintMsg*>(param);
        switch (paint->first) {
        case 1:
        case 2: {
            const uint32_t pressed = uint32_t(CtlGetMsg72(id));
            // Images 0 and 1 are the idle back and forward arrows, 2 and 3 the pressed ones. With
            // pressed at 2, element 2 takes image 2 while element 1 stays at image 1.
            const uint32_t image =
                paint->first == 1 ? (pressed == 1 ? 3 : 1) : (pressed == 2 ? 2 : 0);
            UiCtlContentAddImage(id, paint->rect, s_btnImage, BK_ART_SCROLL_ARROWS, image,
                                 paint->layer, paint->modelOut, {64, 16});
            return 0;
        }
        case 3:
            UiCtlContentAddBorder(id, paint->rect, BK_ART_SCROLL_TRACK, {16, 16}, 7, 0,
                                  paint->layer, paint->modelOut);
            return 0;
        case 4:
            UiCtlContentAddArt(id, paint->rect, BK_ART_SCROLL_THUMB, {16, 16}, 7, 0, paint->layer,
                               paint->modelOut);
            return 0;
        default:
            break;
        }
        // An element number other than 1 to 4 falls through to the default procedure.
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
