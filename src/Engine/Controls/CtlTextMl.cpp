/*
 * Displays marked-up text in which plain runs are painted, while anchors and images become child
 * frames. One parser, Markup, drives the work, and CTextMlSink gives the same walk a different
 * effect in each pass: draw, create children, measure or list anchors. New or decoded text
 * invalidates layout, size and content. A resize then rebuilds the children, and a paint-done
 * message draws the plain runs. Clicks on anchor children come back as notifications and are
 * passed to the parent as the anchor's value. The bullet image and the pool for anchor data are
 * shared by all controls of this kind.
 */
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlCodedText.h"
#include "Engine/Controls/CtlTextMlParse.h"

#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexture.h"

#include <algorithm>
#include <new>

namespace CtlTextMl {

// The user data of an anchor's text button.
struct AnchorParam {
    // Identifies the anchor to the parent and is the key for the anchor text queries.
    uint32_t value;
    // The text from the anchor's tag, which can differ from the piece the button shows.
    char16_t text[TAG_TEXT_CHARS];
};
// 4 bytes of value plus 2 bytes per character make 260, so TAG_TEXT_CHARS has to be 128.
static_assert(sizeof(AnchorParam) == 260);

} // namespace CtlTextMl

using namespace CtlTextMl;

namespace {

constexpr uint32_t TEXTML_TEX_FLAGS = 48;
constexpr uint32_t TEXTML_TEX_OP = 7;
constexpr uint32_t TEXTML_IMAGE_LAYER_WORD = 410;
constexpr uint32_t TEXTML_BULLET_LAYER_WORD = 18;
constexpr uint32_t TEXTML_MATERIAL_FLAGS = 992;

struct CCtlTextMl {
    CtlCodedText text;
    // Non-zero lets the parent edit the decoded text before it is laid out, and also enables
    // CTL_TEXTML_MSG_REDECODE.
    uint32_t decodeHook = 0;
    // Kept here because the layout sink gets the control and not the message header.
    FrameId frameId = 0;
    CtlTextMlStyle baseStyle{};
    // Each entry owns a MemAlloc copy of its text, released by ITextMlFreeAnchors.
    TArray<CtlTextMlAnchor> anchors{32};
    // Pool blocks that the anchor buttons also reach through their user data. This array is what
    // returns them to the pool.
    TArray<AnchorParam*> anchorParams{64};
    // Owned materials; an image in the markup can refer to one by its position here.
    TArray<HGrMaterial> images{64};
};

// Describes the bullet picture. Without a material there is no bullet, whatever the other fields
// say.
struct TextMlBullet {
    HGrMaterial material = nullptr;
    Coord2f artSize{0, 0};
    Coord2f viewPos{0, 0};
    Coord2f viewSize{0, 0};
    Coord2f offset{0, 0};
};
TextMlBullet s_textMlBullet;
CBlockPool s_textMlAnchorPool;

// Loads a file into a one-texture material that the caller has to close. The local texture handle
// is closed as soon as the material exists, so just one handle leaves this function.
HGrMaterial ITextMlMaterial(const char16_t* fileName, uint32_t layerWord) {
    ASSERT_MSG(fileName, "filename");
    HGrTexture texture = GrTextureCreateFromFile(fileName, TEXTML_TEX_FLAGS);
    ASSERT_MSG(texture, "texture");
    uint32_t op = TEXTML_TEX_OP;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &layerWord, nullptr, nullptr, TEXTML_MATERIAL_FLAGS, 0);
    ASSERT_MSG(material, "material");
    HandleClose(texture);
    return material;
}

// What a walk over the markup is for. All passes parse the same text; the sink decides what each
// run leaves behind.
enum TextMlPass : uint32_t { PASS_DRAW, PASS_CHILDREN, PASS_MEASURE, PASS_ANCHOR_LIST };

// The control's side of a layout pass.
class CTextMlSink : public Sink {
public:
    CTextMlSink(CCtlTextMl* ctl, uint32_t frameStyle, TextMlPass pass)
        : m_ctl(ctl), m_style(frameStyle), m_pass(pass) {}

    uint32_t Snippet(const CtlTextMlStyle& style, const char16_t* text, uint32_t count,
                     const Rect2f& area, Coord2f* pen, Rect2f* box) override;
    // The anchor list needs no geometry, so images are left out of that pass.
    bool PlacesImages() const override { return m_pass != PASS_ANCHOR_LIST; }
    void PlaceImage(const Image& image) override;
    uint32_t ImageCount() const override { return m_ctl->images.Count(); }
    bool FileIdExists(uint32_t fileId) const override {
#if defined(_WIN32)
        return FileExistsId(nullptr, fileId, 0);
#else
        return fileId && false; // no data archive off Windows
#endif
    }
    bool Bullet(Image* image, Coord2f* offset) const override {
        // Tells the parser that no bullet is set; image and offset then stay untouched.
        if (!s_textMlBullet.material)
            return false;
        image->artSize = s_textMlBullet.artSize;
        image->viewPos = s_textMlBullet.viewPos;
        image->viewSize = s_textMlBullet.viewSize;
        *offset = s_textMlBullet.offset;
        return true;
    }
    float StyleHeight(int32_t textStyle) const override { return FrameGetTextStyleHeight(textStyle); }

private:
    void AnchorButtons(const CtlTextMlStyle& style, const TArray<FrameTextLine>& lines);

    CCtlTextMl* m_ctl;
    uint32_t m_style;
    TextMlPass m_pass;
};

// Handles one run of text in a single style and returns how many characters it used. pen and box
// carry the position on to the next run, so each pass that lays text out has to advance them
// alike, or painted text and child frames would drift apart.
uint32_t CTextMlSink::Snippet(const CtlTextMlStyle& style, const char16_t* text, uint32_t count,
                              const Rect2f& area, Coord2f* pen, Rect2f* box) {
    bool anchor = style.anchorActive;
    if (m_pass == PASS_ANCHOR_LIST) {
        if (anchor) {
            // Room for the run and its terminator: a run of 5 characters takes 12 bytes. The copy
            // then belongs to the anchors array.
            auto copy = static_cast<char16_t*>(MemAlloc((count + 1) * sizeof(char16_t), 0, __FILE__));
            StrCopy(copy, text, count + 1);
            m_ctl->anchors.Add(CtlTextMlAnchor{style.anchorValue, copy});
        }
        // Reports the whole run as used, since nothing is laid out in this pass and its area is 0
        // by 0.
        return count;
    }
    // Listed anchors take no room.
    if (anchor && (m_style & CTL_TEXTML_STYLE_ANCHOR_LIST))
        return count;
    FrameId frameId = m_ctl->frameId;
    uint32_t layoutFlags = m_style & CTL_TEXTML_STYLE_SINGLE_LINE ? FRAME_TEXT_SINGLE_LINE : 0;
    uint32_t consumed = 0;
    // The flag bits name the outputs wanted from the layout: the bounds in box, the character
    // count in consumed and the position in pen.
    FrameTextParams params{
        uint8_t(FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CONSUMED | FRAME_TEXT_PARAM_PEN), box,
        &consumed, nullptr, pen};
    // Anchors are skipped here because their buttons paint them. They still fall to the measuring
    // branch below, which leaves their space free.
    if (m_pass == PASS_DRAW && !anchor) {
        FrameContentAddText(frameId, text, count, area, layoutFlags, style.textStyle, style.textFlags,
                            style.textColor, &params, nullptr, CTL_TEXTML_LAYER);
    } else if (m_pass == PASS_CHILDREN && anchor) {
        // An anchor can wrap, so the lines are collected to make one button for each.
        TArray<FrameTextLine> lines;
        params.flags |= FRAME_TEXT_PARAM_LINES;
        params.lines = &lines;
        FrameMeasureText(frameId, text, count, area, layoutFlags, style.textStyle,
                         style.anchorTextFlags, style.anchorColor, &params);
        AnchorButtons(style, lines);
    } else {
        // Covers the measure pass, anchors while drawing, and plain text while creating children.
        // An anchor is measured with its own flags, as these can change its extent.
        FrameMeasureText(frameId, text, count, area, layoutFlags, style.textStyle,
                         anchor ? style.anchorTextFlags : style.textFlags, style.textColor, &params);
    }
    return consumed;
}

// Creates one button per drawn line. An anchor broken over two lines becomes two buttons with the
// same value, and either one reports the same click.
void CTextMlSink::AnchorButtons(const CtlTextMlStyle& style, const TArray<FrameTextLine>& lines) {
    FrameId frameId = m_ctl->frameId;
    for (const FrameTextLine& line : lines) {
        // A line with no drawn characters would give an empty button.
        if (!line.drawn)
            continue;
        uint32_t btnStyle = m_style & CTL_TEXTML_STYLE_CLICK_ON_PRESS ? CTL_TEXTBTN_STYLE_CLICK_ON_PRESS : 0;
        FrameId btn = FrameCreate(frameId, btnStyle, CTL_TEXTML_CHILD_ANCHOR_TEXT, CtlTextBtnProc, nullptr,
                                  nullptr);
        // The button's user data is a bare pointer to this block, while anchorParams keeps it for
        // the later release.
        auto block = static_cast<AnchorParam*>(s_textMlAnchorPool.Alloc(sizeof(AnchorParam), __FILE__));
        block->value = style.anchorValue;
        StrCopy(block->text, style.anchorText, TAG_TEXT_CHARS);
        m_ctl->anchorParams.Add(block);
        FrameSetUserData(btn, reinterpret_cast<uintptr_t>(block));
        // line.start points into the longer text and is not terminated at the line's end, so
        // line.drawn sets the limit.
        CtlTextBtnSetText(btn, line.start, line.drawn);
        // The button's setters take the address of a value, hence the local copies.
        uint32_t color = style.anchorColor, hover = style.anchorHoverColor, flags = style.anchorTextFlags;
        FrameSendMessage(btn, CTL_TEXTBTN_MSG_SET_COLOR, &color, nullptr);
        FrameSendMessage(btn, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, &hover, nullptr);
        FrameSendMessage(btn, CTL_TEXTBTN_MSG_SET_FLAGS, &flags, nullptr);
        // The piece's own box: the button lays the same characters out in it.
        FrameSetRect(btn, {line.box.x0, line.box.y0},
                     {FrameSnapValueUp(line.box.x1 - line.box.x0), line.box.y1 - line.box.y0});
    }
}

// Turns an image into a child frame. Other passes return at once; for them the parser's own layout
// is enough.
void CTextMlSink::PlaceImage(const Image& image) {
    if (m_pass != PASS_CHILDREN)
        return;
    HGrMaterial material = nullptr;
    switch (image.source) {
    case IMAGE_INDEX:
        // Duplicated so that each source yields a handle this function owns, and the one
        // HandleClose at the end fits them all. The id has to be below ImageCount().
        material = HandleDuplicate(m_ctl->images[image.id]);
        break;
    case IMAGE_FILE_ID: {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(image.id, path);
        material = ITextMlMaterial(path, TEXTML_IMAGE_LAYER_WORD);
        break;
    }
    case IMAGE_BULLET:
        material = HandleDuplicate(s_textMlBullet.material);
        break;
    }
    // A style is attached when the image sits inside an anchor; it then gets a clickable child
    // with another child code.
    bool anchor = image.style != nullptr;
    FrameId child = FrameCreate(m_ctl->frameId, 0,
                                anchor ? CTL_TEXTML_CHILD_ANCHOR_IMAGE : CTL_TEXTML_CHILD_IMAGE,
                                CtlImgProc, nullptr, nullptr);
    if (anchor) {
        FrameSetMouseInputMask(child, 0x11, 0);
        // Holds the value itself, unlike the text buttons, whose user data points at an
        // AnchorParam. ITextMlNotify tells them apart by child code.
        FrameSetUserData(child, image.style->anchorValue);
    } else {
        FrameSetMouseInputMask(child, 0, 0xFFFFFFFFu);
    }
    // The record wants the visible part as fractions of the art. With art 64 wide and a view 16
    // wide at x 32, the scale is 0.25 and the offset 0.5. artSize therefore has to be non-zero in
    // both directions.
    Coord2f size{image.rect.x1 - image.rect.x0, image.rect.y1 - image.rect.y0};
    CtlImgSetRecord record{material,
                           {image.viewSize.x / image.artSize.x, image.viewSize.y / image.artSize.y},
                           {image.viewPos.x / image.artSize.x, image.viewPos.y / image.artSize.y},
                           size};
    FrameSendMessage(child, CTL_IMG_MSG_SET_IMAGE, &record, nullptr);
    FrameSetRect(child, {image.rect.x0, image.rect.y0}, size);
    HandleClose(material);
}

CCtlTextMl* ITextMlGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CCtlTextMl*>(*hdr->param) : nullptr;
}

// Runs one pass over the shown text in an area that starts at the origin, and returns the
// rectangle Markup reports. Passes meant to agree have to be given the same size, as line breaks
// depend on it.
Rect2f ITextMlLayOut(CCtlTextMl* ctl, uint32_t frameStyle, TextMlPass pass, Coord2f size) {
    CTextMlSink sink(ctl, frameStyle, pass);
    return Markup(ctl->text.ShownText(), ctl->baseStyle, {0, 0, size.x, size.y},
                  FrameGetFontHeight(ctl->frameId), &sink);
}

// The texts are freed before the count is reset, since the entries hold the sole pointers to them.
void ITextMlFreeAnchors(CCtlTextMl* ctl) {
    for (const CtlTextMlAnchor& anchor : ctl->anchors)
        MemFree(anchor.text);
    ctl->anchors.SetCount(0);
}

// Returns the blocks to the shared pool. Button user data that still points at them must not be
// read afterwards.
void ITextMlFreeAnchorParams(CCtlTextMl* ctl) {
    for (AnchorParam* block : ctl->anchorParams)
        s_textMlAnchorPool.Free(block);
    ctl->anchorParams.SetCount(0);
}

// Drops the control's own handles; image children were given materials through separate
// duplicates.
void ITextMlCloseImages(CCtlTextMl* ctl) {
    for (HGrMaterial material : ctl->images)
        HandleClose(material);
    ctl->images.SetCount(0);
}

// All three are needed: the layout for the child frames, the size for the measured extent, and the
// content for the painted runs.
void ITextMlRelayout(FrameId frameId) {
    FrameInvalidateLayout(frameId, 1);
    FrameInvalidateSize(frameId);
    FrameContentClear(frameId);
}

// Image positions in the markup belong to one particular text, so plain coded text starts with an
// empty image list.
void ITextMlSetCoded(CCtlTextMl* ctl, CodedString coded) {
    ITextMlCloseImages(ctl);
    ctl->text.SetCoded(ctl->frameId, coded);
}

// Anchor and image children are thrown away and rebuilt for the new client size, because another
// width moves the line breaks. Without shown text the control ends up with no children.
void ITextMlChildren(const FrameMsgHdr* hdr, CCtlTextMl* ctl, const FrameResizedMsg& msg) {
    ITextMlFreeAnchorParams(ctl);
    FrameDestroyChildren(hdr->frameId);
    if (ctl->text.Shown())
        ITextMlLayOut(ctl, hdr->style, PASS_CHILDREN, {msg.clientWidth, msg.clientHeight});
}

// Takes in decoded text, lets the parent edit it if the hook is on, and then reports. The parent
// may destroy the control in its handler, so the frame is checked before ctl is used again.
void ITextMlDecoded(const FrameMsgHdr* hdr, CCtlTextMl* ctl, const FrameTextDecodedMsg& msg) {
    FrameId frameId = hdr->frameId;
    ctl->text.Decoded(msg.text);
    if (ctl->decodeHook) {
        // The parent works on a copy, so the control's buffer stays whole while foreign code runs.
        TArray<char16_t> copy(128);
        CtlCopyText(&copy, ctl->text.ShownText());
        FrameNotifyParent(frameId, CTL_TEXTML_NOTIFY_DECODED_HOOK, nullptr, &copy);
        if (!FrameIsValid(frameId))
            return;
        // The parent's text up to its first terminator, terminated.
        ctl->text.buffer.Shrink(uint32_t(ctl->text.start));
        // Shrink left just the coded prefix of start elements, which a later decode still needs.
        // The scan is bounded by Count() in case the parent dropped the terminator; from "ab", a
        // terminator and "cd" it keeps 2 characters.
        uint32_t length = 0;
        while (length < copy.Count() && copy.Ptr()[length])
            ++length;
        ctl->text.buffer.Add(copy.Ptr(), length);
        ctl->text.buffer.Add(u'\0');
    }
    // Done before the parent is told, so a size query from its handler already meets the new text.
    ITextMlRelayout(frameId);
    FrameNotifyParent(frameId, CTL_TEXTML_NOTIFY_DECODED,
                      reinterpret_cast<const void*>(uintptr_t(msg.userValue)), nullptr);
    if (!FrameIsValid(frameId))
        return;
    if (hdr->style & CTL_TEXTML_STYLE_ANCHOR_LIST) {
        // The old list is freed first, because the pass appends to anchors. A size of 0 by 0 will
        // do, as this pass does not measure text.
        ITextMlFreeAnchors(ctl);
        ITextMlLayOut(ctl, hdr->style, PASS_ANCHOR_LIST, {0, 0});
        // Points straight into the control's array, so the parent has to copy what it wants to
        // keep; the next decode frees these texts. With no anchors the pointer is null and the
        // count 0.
        CtlTextMlAnchorList list{ctl->anchors.Count() ? ctl->anchors.Ptr() : nullptr,
                                 ctl->anchors.Count()};
        FrameNotifyParent(frameId, CTL_TEXTML_NOTIFY_ANCHOR_LIST, &list, nullptr);
    }
}

// Reports a click on an anchor child as the anchor's value; notifications of other kinds end here.
// The child's result pointer goes along, so a text button's double-click word reaches the parent.
void ITextMlNotify(const FrameMsgHdr* hdr, const FrameNotifyMsg& msg) {
    uintptr_t value;
    // A text button's user data is a pointer to be followed; an image's is the value itself.
    if (msg.childCode == CTL_TEXTML_CHILD_ANCHOR_TEXT && msg.notifyId == CTL_TEXTBTN_NOTIFY_ACTIVATED)
        value = reinterpret_cast<const AnchorParam*>(FrameGetUserData(msg.frameId))->value;
    else if (msg.childCode == CTL_TEXTML_CHILD_ANCHOR_IMAGE && msg.notifyId == CTL_IMG_NOTIFY_MOUSE_DOWN)
        value = uint32_t(FrameGetUserData(msg.frameId));
    else
        return;
    FrameNotifyParent(hdr->frameId, CTL_TEXTML_NOTIFY_ANCHOR_CLICKED, reinterpret_cast<const void*>(value),
                      msg.result);
}

// The anchor's text buttons in child order.
template <class Visit> void ITextMlEachAnchorButton(FrameId frameId, uint32_t value, Visit visit) {
    // The next sibling is looked up from the current child after the visit, so visit must not
    // destroy that child. Returning false from visit ends the walk.
    for (FrameId child = FrameGetRelative(frameId, FRAME_RELATION_FIRST, 0); child;
         child = FrameGetRelative(frameId, FRAME_RELATION_NEXT, child)) {
        if (FrameGetChildCode(child) != CTL_TEXTML_CHILD_ANCHOR_TEXT)
            continue;
        auto block = reinterpret_cast<const AnchorParam*>(FrameGetUserData(child));
        // A button without user data is passed over; it may exist before its block is attached.
        if (block && block->value == value && !visit(child, block))
            return;
    }
}

// Stores a colour and tells whether it differed, which lets the caller skip a relayout when
// nothing changed.
bool ITextMlSetColor(uint32_t* field, const void* param) {
    uint32_t value = *static_cast<const uint32_t*>(param);
    if (*field == value)
        return false;
    *field = value;
    return true;
}

// Getters and the decode hook return early. Setters record in changed whether the relayout at the
// end is needed. False means the message is unknown.
bool ITextMlOwnMessage(const FrameMsgHdr* hdr, CCtlTextMl* ctl, const void* param, void* result) {
    uintptr_t word = reinterpret_cast<uintptr_t>(param);
    CtlTextMlStyle& base = ctl->baseStyle;
    bool changed = false;
    switch (hdr->msgId) {
    case CTL_TEXTML_MSG_REDECODE:
        // Decoding again pays off only if the hook can alter the result and a coded prefix exists
        // to decode from.
        if (ctl->decodeHook && !ctl->text.Empty() && ctl->text.start > 0)
            ctl->text.Redecode(hdr->frameId, 0);
        return true;
    case CTL_TEXTML_MSG_GET_ANCHOR_TEXT: {
        auto query = static_cast<const CtlTextMlAnchorQuery*>(param);
        auto buffer = static_cast<char16_t*>(result);
        ASSERT_MSG(buffer, "decodedText");
        // With no room even for a terminator the buffer is left untouched.
        if (!query->size)
            return true;
        buffer[0] = 0;
        // Joins the pieces of a wrapped anchor. With size 8 and a first piece of 5 characters, the
        // second call gets the remaining 3 elements, so 2 characters and a terminator. At 7 used,
        // 7 + 1 reaches 8 and the walk stops.
        ITextMlEachAnchorButton(hdr->frameId, query->value, [&](FrameId btn, const AnchorParam*) {
            uint32_t used = StrLen(buffer);
            if (used + 1 >= query->size)
                return false;
            CtlTextBtnGetText(btn, buffer + used, query->size - used);
            return true;
        });
        return true;
    }
    case CTL_TEXTML_MSG_GET_ANCHOR_PARAM_TEXT: {
        auto query = static_cast<const CtlTextMlAnchorQuery*>(param);
        auto buffer = static_cast<char16_t*>(result);
        ASSERT_MSG(buffer, "decodedText");
        if (!query->size)
            return true;
        buffer[0] = 0;
        // All buttons made from an anchor carry the same tag text, so the first match is enough.
        ITextMlEachAnchorButton(hdr->frameId, query->value, [&](FrameId, const AnchorParam* block) {
            StrCopy(buffer, block->text, query->size);
            return false;
        });
        return true;
    }
    case CTL_TEXTML_MSG_GET_TEXT:
        ASSERT_MSG(result, "decodedText");
        CtlCopyText(static_cast<TArray<char16_t>*>(result), ctl->text.ShownText());
        return true;
    case CTL_TEXTML_MSG_GET_CODED_TEXT: {
        ASSERT_MSG(result, "codedText");
        auto out = static_cast<TArray<char16_t>*>(result);
        out->SetCount(0);
        if (!ctl->text.Empty()) {
            const TArray<char16_t>& buffer = ctl->text.buffer;
            // The coded text is the part before start: with start at 12 it is the first 12
            // elements. When start is not positive the whole buffer is copied.
            uint32_t end = ctl->text.start > 0 ? uint32_t(ctl->text.start) : buffer.Count();
            out->Add(buffer.Ptr(), end);
        }
        return true;
    }
    case CTL_TEXTML_MSG_SET_ANCHOR_COLOR:
        changed = ITextMlSetColor(&base.anchorColor, param);
        break;
    case CTL_TEXTML_MSG_SET_ANCHOR_FLAGS:
        // Compared before the store; afterwards the two would be equal. Flags travel in the
        // pointer itself, while the colour messages pass an address.
        changed = base.anchorTextFlags != uint32_t(word);
        base.anchorTextFlags = uint32_t(word);
        break;
    case CTL_TEXTML_MSG_SET_ANCHOR_HOVER_COLOR:
        changed = ITextMlSetColor(&base.anchorHoverColor, param);
        break;
    case CTL_TEXTML_MSG_SET_TEXT_COLOR:
        changed = ITextMlSetColor(&base.textColor, param);
        break;
    case CTL_TEXTML_MSG_SET_DECODE_HOOK:
        // Takes effect at the next decode, so the present layout stays as it is.
        ctl->decodeHook = uint32_t(word);
        return true;
    case CTL_TEXTML_MSG_SET_TEXT_FLAGS:
        changed = base.textFlags != uint32_t(word);
        base.textFlags = uint32_t(word);
        break;
    case CTL_TEXTML_MSG_SET_CODED_TEXT:
        ASSERT_MSG(param, "codedText");
        ITextMlSetCoded(ctl, static_cast<CodedString>(param));
        changed = true;
        break;
    case CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES: {
        auto msg = static_cast<const CtlTextMlSetImagesMsg*>(param);
        ASSERT_MSG(msg && msg->codedText, "msg.codedText");
        // A count without a file name array is refused; no images at all is fine.
        ASSERT_MSG(!(msg->imageCount && !msg->imageFilenames), "!(msg.imageCount && !msg.imageFilenames)");
        // ITextMlSetCoded is not used here because it would close the images just loaded. They are
        // in place before SetCoded, and file i becomes image i of the new text.
        ITextMlCloseImages(ctl);
        for (uint32_t i = 0; i < msg->imageCount; ++i)
            ctl->images.Add(ITextMlMaterial(msg->imageFilenames[i], TEXTML_IMAGE_LAYER_WORD));
        ctl->text.SetCoded(ctl->frameId, msg->codedText);
        changed = true;
        break;
    }
    default:
        return false;
    }
    if (changed)
        ITextMlRelayout(hdr->frameId);
    return true;
}

void ITextMlCreate(const FrameMsgHdr* hdr, const void* param) {
    void* block = MemAlloc(sizeof(CCtlTextMl), MEM_FLAG_ZERO, __FILE__);
    auto ctl = new (block) CCtlTextMl;
    *hdr->param = ctl;
    // Has to be set before ITextMlSetCoded below, which hands this id to the decoder.
    ctl->frameId = hdr->frameId;
    ctl->baseStyle.anchorValue = 0;
    ctl->baseStyle.anchorColor = 0xff64beeb;
    ctl->baseStyle.anchorTextFlags = 0x100;
    ctl->baseStyle.anchorHoverColor = 0xff78d2ff;
    // The same value that the other two text controls pass as text style.
    ctl->baseStyle.textStyle = -1;
    FrameSubscribe(hdr->frameId, FRAME_MSG_LANGUAGE_CHANGED);
    auto record = param ? *static_cast<const void* const*>(param) : nullptr;
    if (CodedString coded = record ? *static_cast<const CodedString*>(record) : nullptr)
        ITextMlSetCoded(ctl, coded);
}

void ITextMlDestroy(const FrameMsgHdr* hdr) {
    CCtlTextMl* ctl = ITextMlGet(hdr);
    if (!ctl)
        return;
    // The lists are emptied before the destructor, as the struct has none of its own to release
    // what they own.
    ITextMlFreeAnchorParams(ctl);
    ITextMlCloseImages(ctl);
    ITextMlFreeAnchors(ctl);
    ctl->~CCtlTextMl();
    MemFree(ctl);
    *hdr->param = nullptr;
}

} // namespace

// Answers each message itself with 0 and does not call FrameDefProc, unlike the other two text
// controls.
int CtlTextMlProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ITextMlCreate(hdr, param);
        return 0;
    case FRAME_MSG_DESTROY:
        ITextMlDestroy(hdr);
        return 0;
    default:
        break;
    }
    CCtlTextMl* ctl = ITextMlGet(hdr);
    if (!ctl)
        return 0;
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // Draws the plain runs; the anchors among them are just measured to keep their space.
        if (ctl->text.Shown() && (done->layers & (1u << CTL_TEXTML_LAYER)))
            ITextMlLayOut(ctl, hdr->style, PASS_DRAW, {done->width, done->height});
        break;
    }
    case FRAME_MSG_NOTIFY:
        ITextMlNotify(hdr, *static_cast<const FrameNotifyMsg*>(param));
        break;
    case FRAME_MSG_RESIZED:
        ITextMlChildren(hdr, ctl, *static_cast<const FrameResizedMsg*>(param));
        break;
    case FRAME_MSG_MEASURE: {
        auto msg = static_cast<const FrameMeasureMsg*>(param);
        Coord2f size{0, 0};
        if (ctl->text.Shown()) {
            Rect2f rect = ITextMlLayOut(ctl, hdr->style, PASS_MEASURE, {msg->availWidth, msg->availHeight});
            // A layout that placed nothing may give no valid rectangle; the size then stays 0 by
            // 0. A rectangle from (0, 0) to (120, 36) gives 120 by 36.
            if (MathRectIsValid(rect))
                size = {rect.x1 - rect.x0, rect.y1 - rect.y0};
        }
        *msg->desired = size;
        break;
    }
    case FRAME_MSG_TEXT_STYLE:
        FrameContentClear(hdr->frameId);
        FrameInvalidateSize(hdr->frameId);
        break;
    case FRAME_MSG_TEXT_DECODED:
        ITextMlDecoded(hdr, ctl, *static_cast<const FrameTextDecodedMsg*>(param));
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        // A start of 0 means there is no coded part in front of the shown text, so there is
        // nothing to decode again.
        if (ctl->text.start != 0)
            ctl->text.Redecode(hdr->frameId, static_cast<const FrameLanguageMsg*>(param)->flag);
        break;
    default:
        ITextMlOwnMessage(hdr, ctl, param, result);
        break;
    }
    return 0;
}

void CtlTextMlGetAnchorText(FrameId frameId, uint32_t value, char16_t* buffer, uint32_t size) {
    ASSERT_MSG(buffer, "decodedText");
    // The query carries the anchor's value and the buffer size, while the buffer itself travels as
    // the result pointer.
    CtlTextMlAnchorQuery query{value, size};
    FrameSendMessage(frameId, CTL_TEXTML_MSG_GET_ANCHOR_TEXT, &query, buffer);
}

void CtlTextMlGetAnchorParamText(FrameId frameId, uint32_t value, char16_t* buffer, uint32_t size) {
    ASSERT_MSG(buffer, "decodedText");
    CtlTextMlAnchorQuery query{value, size};
    FrameSendMessage(frameId, CTL_TEXTML_MSG_GET_ANCHOR_PARAM_TEXT, &query, buffer);
}

void CtlTextMlGetText(FrameId frameId, TArray<char16_t>* text) {
    ASSERT_MSG(text, "decodedText");
    CtlCopyText(text, u"");
    FrameSendMessage(frameId, CTL_TEXTML_MSG_GET_TEXT, nullptr, text);
}

void CtlTextMlGetCodedText(FrameId frameId, TArray<char16_t>* text) {
    ASSERT_MSG(text, "codedText");
    // Cleared first, so a frame that does not answer leaves no old text behind.
    text->SetCount(0);
    FrameSendMessage(frameId, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, text);
}

void CtlTextMlSetCodedText(FrameId frameId, CodedString codedText) {
    ASSERT_MSG(codedText, "codedText");
    FrameSendMessage(frameId, CTL_TEXTML_MSG_SET_CODED_TEXT, codedText, nullptr);
}

// Replaces the bullet for all controls of this kind. It starts no relayout, so bullets already
// shown stay until their control rebuilds its children. A null file name removes the bullet.
void CtlTextMlSetBulletImage(const char16_t* fileName, Coord2f artSize, Coord2f viewPos,
                             Coord2f viewSize, Coord2f offset) {
    if (s_textMlBullet.material)
        HandleClose(s_textMlBullet.material);
    // Clears the closed handle as well, so that without a new file the material is null and
    // Bullet() reports none.
    s_textMlBullet = {};
    if (fileName)
        s_textMlBullet.material = ITextMlMaterial(fileName, TEXTML_BULLET_LAYER_WORD);
    s_textMlBullet.artSize = artSize;
    s_textMlBullet.viewPos = viewPos;
    s_textMlBullet.viewSize = viewSize;
    s_textMlBullet.offset = offset;
}
