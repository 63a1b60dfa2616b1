/*
 * Keeps a row of small icons beside a text in step with a list of waiting equipment slots. The
 * start message adds a slot and the done message removes one; both then lay the row out anew,
 * which only sets start and target positions. The render message moves the icons towards those
 * targets, a little per frame. The pictures are shared by the whole class and made at class init,
 * so that has to come before the first start for an icon to have one. The list, the measured text
 * size and the positions belong to one frame.
 */
#include "Kv/Ui/Char/CrDownload.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/Text.h"

#include <algorithm>

namespace {

constexpr uint32_t CR_DOWNLOAD_TEXT_STYLE = 0x22000;
constexpr uint32_t CR_DOWNLOAD_ART = 122641;
constexpr uint32_t CR_DOWNLOAD_LIST_FORMAT = 17;
constexpr uint32_t CR_DOWNLOAD_LIST_WORD = 7;
constexpr uint32_t CR_DOWNLOAD_LIST_FLAGS = 18;
constexpr uint32_t CR_DOWNLOAD_LIST_IMAGES = 8;
constexpr uint32_t CR_DOWNLOAD_SLOTS = 9;
constexpr uint32_t CR_DOWNLOAD_MSG_TEST_GET = CR_DOWNLOAD_MSG_DONE + 1;

// The weapons never show an icon.
constexpr uint32_t s_crDownloadIcons[CR_DOWNLOAD_SLOTS] = {8, 8, 2, 3, 4, 5, 6, 2, 2};

struct CrDownloadEntry {
    // The icon's x runs from fromX to toX as progress goes from 0 to 1.
    float fromX, toX, progress;
    uint32_t slot;
};

struct CrDownload {
    // The icons' pictures, made when the class is registered.
    inline static HFrameImageList s_imageList = nullptr;

    // Zero until the first FRAME_MSG_RESIZED. The row begins at this width plus
    // CR_DOWNLOAD_TEXT_GAP.
    float measuredWidth = 0, measuredHeight = 0;
    FrameId frameId = 0;
    // The list order is also the order of the icons from left to right.
    TArray<CrDownloadEntry> entries;
};

struct CrDownloadTestView {
    uint32_t* slots;
    uint32_t capacity;
    uint32_t count;
    float textWidth;
};

FrameId ICrDownloadIcon(const CrDownload* self, uint32_t slot) {
    return FrameGetChild(self->frameId, CR_DOWNLOAD_CHILD_ICON_FIRST + int32_t(slot));
}

float ICrDownloadIconX(const CrDownloadEntry& entry) {
    return entry.fromX + (entry.toX - entry.fromX) * entry.progress;
}

void ICrDownloadPlace(const CrDownload* self, const CrDownloadEntry& entry) {
    if (FrameId icon = ICrDownloadIcon(self, entry.slot))
        FrameSetRect(icon, {ICrDownloadIconX(entry), 0},
                     {CR_DOWNLOAD_ICON_SIDE, CR_DOWNLOAD_ICON_SIDE});
}

// Starts a fresh slide for each entry from where its icon is now, so a change in mid-slide causes
// no jump. With a text 100 wide the targets are 104, 132 and 160; when the first of three icons
// goes, the second slides from 132 to 104 and the third from 160 to 132.
void ICrDownloadLayout(CrDownload* self) {
    float x = self->measuredWidth + CR_DOWNLOAD_TEXT_GAP;
    for (CrDownloadEntry& entry : self->entries) {
        // Has to come before toX and progress are overwritten, since the current position is
        // computed from them.
        entry.fromX = ICrDownloadIconX(entry);
        entry.toX = x;
        entry.progress = 0;
        x += CR_DOWNLOAD_ICON_STEP;
    }
}

CrDownloadEntry* ICrDownloadFind(CrDownload* self, uint32_t slot) {
    for (CrDownloadEntry& entry : self->entries)
        if (entry.slot == slot)
            return &entry;
    return nullptr;
}

void ICrDownloadStart(CrDownload* self, uint32_t slot) {
    // A slot without an icon gets no entry, and a repeated start for a listed slot changes
    // nothing.
    if (CrDownloadSlotIcon(slot) == CR_DOWNLOAD_ICON_NONE || ICrDownloadFind(self, slot))
        return;
    const FrameId text = FrameGetChild(self->frameId, CR_DOWNLOAD_CHILD_TEXT);
    // The text fades in only for the first entry, so this test has to precede the Add below.
    if (!self->entries.Count() && text)
        FrameFadeOpacity(text, 0, 1, CR_DOWNLOAD_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    self->entries.Add({0, 0, 0, slot});
    // An icon of the same slot may still be fading out.
    if (FrameId old = ICrDownloadIcon(self, slot))
        FrameDestroy(old);
    CtlImgSetRecord image = {};
    if (CrDownload::s_imageList)
        image.material = FrameImageListGetImage(CrDownload::s_imageList, CrDownloadSlotIcon(slot),
                                                &image.texExtent, &image.texOrigin);
    image.imageSize = {CR_DOWNLOAD_ICON_SIDE, CR_DOWNLOAD_ICON_SIDE};
    const FrameId icon = FrameCreate(self->frameId, 0, CR_DOWNLOAD_CHILD_ICON_FIRST + int32_t(slot),
                                     CtlImgProc, &image, nullptr);
    HandleCloseIfValid(image.material);
    FrameFadeOpacity(icon, 0, 1, CR_DOWNLOAD_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    // Gives the new entry its target as well, which must be known before its start can be set to
    // it.
    ICrDownloadLayout(self);
    // The new icon starts where it belongs; the others slide.
    CrDownloadEntry& added = *ICrDownloadFind(self, slot);
    added.fromX = added.toX;
    ICrDownloadPlace(self, added);
}

// Takes the slot out of the list at once while its icon fades out where it stands: without an
// entry, ICrDownloadRender no longer moves it. A slot that has no entry leaves the row as it is.
void ICrDownloadDone(CrDownload* self, uint32_t slot) {
    if (FrameId icon = ICrDownloadIcon(self, slot))
        FrameFadeOpacity(icon, FrameGetOpacity(icon), 0, CR_DOWNLOAD_FADE_SECONDS,
                         FRAME_FADE_DESTROY);
    CrDownloadEntry* entry = ICrDownloadFind(self, slot);
    if (!entry)
        return;
    // Moves the later entries down one place, which keeps the order of the row.
    for (CrDownloadEntry* next = entry + 1; next != self->entries.end(); ++next)
        next[-1] = *next;
    self->entries.Shrink(self->entries.Count() - 1);
    ICrDownloadLayout(self);
    // The text frame is only faded, not destroyed, so the next start can show it again.
    if (!self->entries.Count())
        if (FrameId text = FrameGetChild(self->frameId, CR_DOWNLOAD_CHILD_TEXT))
            FrameFadeOpacity(text, FrameGetOpacity(text), 0, CR_DOWNLOAD_FADE_SECONDS, 0);
}

void ICrDownloadRender(CrDownload* self, float seconds) {
    for (CrDownloadEntry& entry : self->entries) {
        // Progress grows by the elapsed seconds, so a slide lasts one second: after 0.25 s an icon
        // going from 132 to 104 is at 125. The cap stops it at the target.
        entry.progress = std::min(entry.progress + seconds, 1.0f);
        ICrDownloadPlace(self, entry);
    }
}

// The slot number is the pointer value itself, so it must not be dereferenced.
uint32_t ICrDownloadSlot(const void* param) {
    return uint32_t(reinterpret_cast<uintptr_t>(param));
}

} // namespace

uint32_t CrDownloadSlotIcon(uint32_t equipSlot) {
    // Slots 0 and 1 hold 8, the value of CR_DOWNLOAD_ICON_NONE; slots 2, 7 and 8 share image 2.
    return equipSlot < CR_DOWNLOAD_SLOTS ? s_crDownloadIcons[equipSlot] : CR_DOWNLOAD_ICON_NONE;
}

int CrDownloadFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto* self = hdr->param ? static_cast<CrDownload*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT_MSG(!CrDownload::s_imageList, "!s_imageList");
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(CR_DOWNLOAD_ART, path);
        CrDownload::s_imageList = FrameImageListCreateFromArt(
            CR_DOWNLOAD_LIST_FORMAT, CR_DOWNLOAD_LIST_WORD, CR_DOWNLOAD_LIST_FLAGS, {32, 32},
            {128, 64}, path, CR_DOWNLOAD_LIST_IMAGES);
        break;
    }
    case FRAME_MSG_CLASS_SHUTDOWN:
        HandleCloseIfValid(CrDownload::s_imageList);
        // Null again, so that a later class init passes its assertion.
        CrDownload::s_imageList = nullptr;
        break;
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!self, "!obj");
        self = new CrDownload;
        self->frameId = hdr->frameId;
        *hdr->param = self;
        const FrameId text = FrameCreate(hdr->frameId, CR_DOWNLOAD_TEXT_STYLE,
                                         CR_DOWNLOAD_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
        CtlTextSetCodedText(text, TextEncodeId(CR_DOWNLOAD_TEXT));
        // Invisible until the first start fades it in.
        FrameSetOpacity(text, 0);
        // The slides depend on this subscription, as progress advances only in the render message.
        FrameSubscribe(hdr->frameId, FRAME_MSG_RENDER);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete self;
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_RESIZED:
        if (self && param) {
            const auto* resized = static_cast<const FrameResizedMsg*>(param);
            if (FrameId text = FrameGetChild(hdr->frameId, CR_DOWNLOAD_CHILD_TEXT)) {
                // The width comes from the text itself, not from the new client size. The row
                // takes it up at the next layout.
                self->measuredWidth = FrameMeasure(text, {0, 0}).x;
                self->measuredHeight = resized->clientHeight;
                FrameSetRect(text, {0, 0}, {self->measuredWidth, self->measuredHeight});
            }
        }
        break;
    case FRAME_MSG_RENDER:
        if (self && param)
            ICrDownloadRender(self, static_cast<const FrameRenderMsg*>(param)->elapsed);
        break;
    case CR_DOWNLOAD_MSG_START:
        if (self)
            ICrDownloadStart(self, ICrDownloadSlot(param));
        return 0;
    case CR_DOWNLOAD_MSG_DONE:
        if (self)
            ICrDownloadDone(self, ICrDownloadSlot(param));
        return 0;
    case CR_DOWNLOAD_MSG_TEST_GET:
        if (self && result) {
            auto* view = static_cast<CrDownloadTestView*>(result);
            // This is the full count and may exceed the capacity; only the slots that fit are
            // copied.
            view->count = self->entries.Count();
            for (uint32_t i = 0; i < std::min(view->count, view->capacity); ++i)
                view->slots[i] = self->entries[i].slot;
            view->textWidth = self->measuredWidth;
        }
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

uint32_t CrDownloadTestGetSlots(FrameId frame, uint32_t* slots, uint32_t capacity) {
    CrDownloadTestView view = {slots, capacity, 0, 0};
    FrameSendMessage(frame, CR_DOWNLOAD_MSG_TEST_GET, nullptr, &view);
    return view.count;
}

float CrDownloadTestTextWidth(FrameId frame) {
    // With a capacity of 0 the null slots pointer is never written through.
    CrDownloadTestView view = {nullptr, 0, 0, 0};
    FrameSendMessage(frame, CR_DOWNLOAD_MSG_TEST_GET, nullptr, &view);
    return view.textWidth;
}
