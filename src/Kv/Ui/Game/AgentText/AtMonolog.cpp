/*
 * Turns an agent's coded text into a speech balloon that fades away after its display time. The
 * frame starts hidden; AtMonolog::Create hands the text to a child control, and the child's
 * decoded notification leads to TextArrived, which cleans the text, sets the timer if none runs
 * yet and shows the balloon. Measure and Paint then work from the cleaned m_text, while
 * m_unfiltered keeps the decoded words so that a new filter level can start again from them. When
 * the timer fires, the frame fades out and is destroyed with the fade.
 */
#include "Kv/Ui/Game/AgentText/AtMonolog.h"

#include "Kv/Chat/CtFilter.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/GmApi.h"
#include "Kv/Ui/Options/DlgOptGeneral.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr uint32_t AT_MONOLOG_TEXT_STYLE = 0x100001;
constexpr uint32_t AT_MONOLOG_TEXT_COLOR = 0xFFFFFFFF;
constexpr uint32_t AT_MONOLOG_TIMER = 0;
constexpr float AT_MONOLOG_FADE_SECONDS = 1.0f;
constexpr uint32_t AT_MONOLOG_TEXTURE_FLAGS = 0x30;
constexpr uint32_t AT_MONOLOG_TEX_OP = 7;
constexpr uint32_t AT_MONOLOG_LAYER_FLAGS = 0x192;
constexpr uint32_t AT_MONOLOG_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t AT_MONOLOG_SORT = 0;
constexpr uint32_t AT_MONOLOG_BUBBLE_LAYER = 0;
constexpr uint32_t AT_MONOLOG_TEXT_LAYER = 6;
constexpr float AT_MONOLOG_MEASURE_MARGIN = 2.0f;
// The tail keeps this far from the bubble's left and right edges.
constexpr float AT_MONOLOG_TAIL_LEFT = 4.0f;
// The tail column is 8 units wide and the right edge column 4, so a tail at width - 12 just
// touches the edge column.
constexpr float AT_MONOLOG_TAIL_RIGHT = 12.0f;
constexpr FrameInsets AT_MONOLOG_INSETS = {4.0f, 4.0f, 4.0f, 10.0f};

constexpr char16_t AT_MONOLOG_ELLIPSIS[] = u"...";

// The characters before the first 0 (or all of them).
uint32_t IAtMonologLength(const TArray<char16_t>& text) {
    uint32_t length = 0;
    while (length < text.Count() && text.Ptr()[length])
        ++length;
    return length;
}

// The first length characters of text, terminated.
void IAtMonologKeep(TArray<char16_t>* text, uint32_t length) {
    // When a 0 or a surplus character follows the kept part, its place is reused for the
    // terminator; when the text fills the whole array, the terminator has to be appended. The
    // append may move the storage, so pointers taken before this call must not be used after it.
    if (length < text->Count()) {
        text->Shrink(length + 1);
        text->Ptr()[length] = 0;
    } else {
        text->Add(u'\0');
    }
}

uint32_t IAtMonologFind(const char16_t* text, uint32_t from, uint32_t length, char16_t ch) {
    while (from < length && text[from] != ch)
        ++from;
    return from;
}

// Class messages before the create have no instance slot.
AtMonolog* IAtMonologGet(const FrameMsgHdr* hdr) {
    if (!hdr->param)
        return nullptr;
    // The slot holds an AtBase pointer, so it has to be read back as AtBase before the step down
    // to AtMonolog; a direct cast from the untyped slot could give a wrong address.
    return static_cast<AtMonolog*>(static_cast<AtBase*>(*hdr->param));
}

// Builds a new material on each call. The caller owns the returned handle; the texture handle is
// given up here because the rest of the drawing needs the material alone.
HGrMaterial IAtMonologMaterial() {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(AT_MONOLOG_BUBBLE_FILE, path);
    HGrTexture texture = GrTextureCreateFromFile(path, AT_MONOLOG_TEXTURE_FLAGS);
    const uint32_t op = AT_MONOLOG_TEX_OP, layerFlags = AT_MONOLOG_LAYER_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr,
                                            AT_MONOLOG_MATERIAL_FLAGS, AT_MONOLOG_SORT);
    HandleCloseIfValid(texture);
    return material;
}

} // namespace

void AtMonologCleanLinks(TArray<char16_t>* text) {
    const uint32_t length = IAtMonologLength(*text);
    char16_t* chars = text->Ptr();
    // Written behind the reading position: the text only shrinks.
    uint32_t out = 0, at = 0;
    while (at < length) {
        const uint32_t open = IAtMonologFind(chars, at, length, u'[');
        // Each search starts one past the previous hit. The added comparison is 0 when nothing was
        // found, so the start never passes length and a failed search carries through to the later
        // ones.
        const uint32_t semi = IAtMonologFind(chars, open + (open < length), length, u';');
        const uint32_t close = IAtMonologFind(chars, semi + (semi < length), length, u']');
        // An empty caption "[;x]" or empty data "[x;]" is no link either, and it ends the
        // rewriting just as a missing character does.
        if (open == length || semi == length || semi == open + 1 || close == length ||
            close == semi + 1)
            break;
        while (at < semi)
            chars[out++] = chars[at++];
        // Reading resumes on the closing bracket, so the next copy writes it out. "[Sword;12] ok"
        // has open 0, semi 6 and close 9: "[Sword" is copied, then "] ok", giving "[Sword] ok".
        at = close;
    }
    while (at < length)
        chars[out++] = chars[at++];
    ASSERT_MSG(out <= length, "text->Count() >= newText.Count()");
    IAtMonologKeep(text, out);
}

void AtMonologStripParagraphs(TArray<char16_t>* text) {
    const uint32_t length = IAtMonologLength(*text);
    char16_t* chars = text->Ptr();
    uint32_t out = 0, at = 0;
    while (at < length) {
        if (chars[at] == u'<') {
            // The remaining length is tested first, so a "<" among the last two characters is not
            // compared past the end. "a<p>b<i>c<p>" becomes "ab<i>c<p>": the first other tag stops
            // the stripping, and later paragraph tags stay.
            if (length - at < 3 || chars[at + 1] != u'p' || chars[at + 2] != u'>')
                break;
            at += 3;
            continue;
        }
        chars[out++] = chars[at++];
    }
    while (at < length)
        chars[out++] = chars[at++];
    IAtMonologKeep(text, out);
}

void AtMonologShorten(TArray<char16_t>* text) {
    const uint32_t length = IAtMonologLength(*text);
    if (length <= AT_MONOLOG_SHORT_CHARS) {
        IAtMonologKeep(text, length);
        return;
    }
    text->Shrink(AT_MONOLOG_SHORT_KEEP);
    // The array size counts the terminator, so four elements are added: a text of 32 characters
    // becomes 28 + 3 = 31 characters and a 0.
    text->Add(AT_MONOLOG_ELLIPSIS, uint32_t(std::size(AT_MONOLOG_ELLIPSIS)));
}

// The order matters. The filter gets a bare pointer and relies on the terminator the first two
// steps leave, and it runs after link data and tags are gone, so it sees the words as they will be
// shown. Shortening comes last so that no word is cut before it has been filtered.
void AtMonologCleanText(TArray<char16_t>* text, uint32_t filterLevel, bool shorten) {
    AtMonologCleanLinks(text);
    AtMonologStripParagraphs(text);
    ChatFilterApply(text->Ptr(), filterLevel);
    if (shorten)
        AtMonologShorten(text);
}

float AtMonologTail(float anchorFromLeft, float frameWidth, float rectWidth) {
    const float a = std::clamp(anchorFromLeft, 0.0f, std::max(frameWidth, 0.0f));
    // With both widths 100, an anchor at 50 gives min(46, 88) = 46, and one at 98 gives min(94,
    // 88) = 88. A bubble narrower than 16 units has no room between the limits and gets the left
    // one. A NaN anchor passes through clamp and min, and the comparison below then fails for it.
    const float t = std::min(a - AT_MONOLOG_TAIL_LEFT, rectWidth - AT_MONOLOG_TAIL_RIGHT);
    // A broken anchor sits the tail at its leftmost place.
    return t >= AT_MONOLOG_TAIL_LEFT ? t : AT_MONOLOG_TAIL_LEFT;
}

void AtMonologMesh(const Rect2f& rect, float tail, AtMonologVertex vertices[AT_MONOLOG_VERTICES],
                   uint16_t indices[AT_MONOLOG_INDICES]) {
    // The outer columns stay 4 units wide and the tail column 8, whatever the bubble's size; the
    // two columns beside the tail take up the rest. The x values ascend as long as the tail comes
    // from AtMonologTail and the rectangle is at least 16 wide.
    const float x[6] = {rect.x0,        rect.x0 + 4.0f, rect.x0 + tail, rect.x0 + tail + 8.0f,
                        rect.x1 - 4.0f, rect.x1};
    static const float s_u[6] = {0.0f, 0.0625f, 0.4375f, 0.5625f, 0.9375f, 1.0f};
    const float y[4] = {rect.y1, rect.y1 - 4.0f, rect.y0 + 10.0f, rect.y0};
    static const float s_v[4] = {0.0f, 0.0625f, 0.84375f, 1.0f};
    for (uint32_t c = 0; c < 6; ++c)
        for (uint32_t r = 0; r < 4; ++r)
            vertices[4 * c + r] = {x[c], y[r], 0.0f, s_u[c], s_v[r]};
    uint32_t n = 0;
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 5; ++c) {
            const uint16_t i = uint16_t(4 * c + r);
            // Both triangles share the diagonal from i to i + 5, the next column's vertex one row
            // on. The first cell gives 0, 4, 5 and 0, 5, 1; 15 cells of 6 fill the 90 indices
            // exactly.
            const uint16_t cell[6] = {i, uint16_t(i + 4), uint16_t(i + 5),
                                      i, uint16_t(i + 5), uint16_t(i + 1)};
            for (uint16_t index : cell)
                indices[n++] = index;
        }
    }
}

void AtMonolog::Create(const UiMsgAgentMonolog& msg) {
    m_agent = msg.agentId;
    if (msg.shorten)
        m_flags |= AT_FLAG_SHORTEN;
    // AT_FLAG_KIND here marks a display time given by the sender, which keeps TextArrived from
    // replacing it. Both flags are set before the text is handed over, so they hold even if
    // decoding finishes at once.
    if (msg.displayMs) {
        FrameSetTimer(m_frame, AT_MONOLOG_TIMER, float(msg.displayMs) / 1000.0f);
        m_flags |= AT_FLAG_KIND;
    }
    const FrameId text = FrameCreate(m_frame, AT_MONOLOG_TEXT_STYLE, AT_MONOLOG_CHILD_TEXT,
                                     CtlTextProc, nullptr, nullptr);
    if (msg.text)
        CtlTextSetCodedText(text, msg.text);
    else
        LogMsg(LOG_ERROR, "AtMonolog (agent %u): no text", m_agent);
    FrameSendMessage(text, CTL_TEXT_MSG_SET_MODEL_COLOR,
                     reinterpret_cast<const void*>(uintptr_t(AT_MONOLOG_TEXT_COLOR)), nullptr);
    // UI_MSG_CHAT_FILTER_LEVEL: the options page announces the new level as the value word.
    FrameSubscribe(m_frame, UI_MSG_CHAT_FILTER_CHANGED);
    FrameEnable(m_frame, 0);
    m_flags |= AT_FLAG_ABOVE_HEAD;
}

void AtMonolog::TextArrived() {
    m_text.Clear();
    CtlTextGetText(FrameGetChild(m_frame, AT_MONOLOG_CHILD_TEXT), &m_text);
    IAtMonologKeep(&m_text, IAtMonologLength(m_text));
    // The copy is taken after termination but before cleaning, because the filter overwrites
    // characters in place and could not be undone for a lower level.
    m_unfiltered.Clear();
    m_unfiltered.Add(m_text.Ptr(), m_text.Count());
    AtMonologCleanText(&m_text, PrefGetChatFilterLevel(), (m_flags & AT_FLAG_SHORTEN) != 0);
    // The time comes from the cleaned text, so a shortened balloon is timed by what it shows.
    if (!(m_flags & AT_FLAG_KIND))
        FrameSetTimer(m_frame, AT_MONOLOG_TIMER, GmTextGetDisplaySeconds(m_text.Ptr()));
    Show();
    FrameContentClearLayers(m_frame, ~0u);
}

// Starts over from the decoded words and repeats the whole cleaning, so a milder level brings back
// what a stricter one had masked. Before the text has arrived there is nothing to redo:
// TextArrived reads the current level itself. The display timer is left running.
void AtMonolog::Refilter(uint32_t level) {
    if (!IAtMonologLength(m_text) || !IAtMonologLength(m_unfiltered))
        return;
    m_text.Clear();
    m_text.Add(m_unfiltered.Ptr(), m_unfiltered.Count());
    AtMonologCleanText(&m_text, level, (m_flags & AT_FLAG_SHORTEN) != 0);
    FrameContentClear(m_frame);
}

Coord2f AtMonolog::Measure(Coord2f available) {
    if (!IAtMonologLength(m_text))
        return {0.0f, 0.0f};
    // No limit (0) is the cap as well.
    const float width =
        available.x > 0.0f ? std::min(available.x, AT_MONOLOG_MAX_WIDTH) : AT_MONOLOG_MAX_WIDTH;
    const Coord2f size = FrameMeasureText(m_frame, m_text.Ptr(), FRAME_TEXT_ALL,
                                          {0.0f, 0.0f, width, available.y}, 0, -1, 0, 0, nullptr);
    return {size.x + AT_MONOLOG_MEASURE_MARGIN, size.y + AT_MONOLOG_MEASURE_MARGIN};
}

void AtMonolog::Paint(const FramePaintDoneMsg& paint) {
    // This one bit governs both the bubble and the text, although the text is added to a layer of
    // its own.
    if (!(paint.layers & 1))
        return;
    const Rect2f& r = paint.client;
    const float tail =
        AtMonologTail(m_anchor.x - m_position.x, m_rect.right - m_rect.left, r.x1 - r.x0);
    AtMonologVertex vertices[AT_MONOLOG_VERTICES];
    uint16_t indices[AT_MONOLOG_INDICES];
    AtMonologMesh(r, tail, vertices, indices);
    HHandle geoset = GrGeosetCreate(AT_MONOLOG_VERTICES, GR_FVF_POSITION | GR_FVF_TEXCOORD0,
                                    vertices, AT_MONOLOG_INDICES, indices, 0);
    HGrMaterial material = IAtMonologMaterial();
    HGrModel model = nullptr;
    if (geoset && material)
        model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // The model has been made or has failed by now; in both cases this function gives up its own
    // handles here, which keeps repeated paints from piling them up.
    HandleCloseIfValid(geoset);
    HandleCloseIfValid(material);
    if (model) {
        // The model takes its opacity through the colour's top byte, with the texture's own
        // colours left alone: an opacity of 0.5 gives 127, hence 0x7FFFFFFF.
        const uint32_t alpha = uint32_t(std::clamp(FrameGetOpacity(m_frame), 0.0f, 1.0f) * 255.0f);
        GrModelSetColor(model, (alpha << 24) | 0x00FFFFFFu);
        // The identity is pushed so that the model's world transform does not pick up whatever is
        // current, and popped to leave the stack as it was.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        FrameContentAddModels(m_frame, 1, &model, AT_MONOLOG_BUBBLE_LAYER);
        HandleClose(model);
    }
    if (IAtMonologLength(m_text))
        FrameContentAddText(m_frame, m_text.Ptr(), FRAME_TEXT_ALL,
                            {0.0f, 0.0f, paint.width, paint.height}, 0, -1, 0, 0xFFFFFFFFu, nullptr,
                            nullptr, AT_MONOLOG_TEXT_LAYER);
}

int AtMonologFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY: {
        const auto* query = static_cast<const FrameClassQuery*>(param);
        // Hidden from the start, so no empty bubble appears while the text is still being decoded.
        if (query->style)
            *query->style |= FRAME_STYLE_HIDDEN;
        return 1;
    }
    case FRAME_MSG_CREATE: {
        auto* monolog = new AtMonolog(hdr->frameId);
        *hdr->param = static_cast<AtBase*>(monolog);
        // The create parameter is a pointer to the payload pointer, hence the double indirection.
        const auto* msg = *static_cast<const UiMsgAgentMonolog* const*>(param);
        ASSERT_MSG(msg, "msg.createParam");
        if (msg)
            monolog->Create(*msg);
        return 1;
    }
    case FRAME_MSG_DESTROY:
        delete IAtMonologGet(hdr);
        *hdr->param = nullptr;
        return 1;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = AT_MONOLOG_INSETS;
        return 1;
    default:
        break;
    }
    AtMonolog* monolog = IAtMonologGet(hdr);
    if (!monolog)
        return 0;
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_DONE:
        monolog->Paint(*static_cast<const FramePaintDoneMsg*>(param));
        return 1;
    case FRAME_MSG_NOTIFY: {
        const auto& note = *static_cast<const FrameNotifyMsg*>(param);
        if (note.childCode == AT_MONOLOG_CHILD_TEXT && note.notifyId == CTL_TEXT_NOTIFY_DECODED)
            monolog->TextArrived();
        return 1;
    }
    case FRAME_MSG_MEASURE: {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        *measure.desired = monolog->Measure({measure.availWidth, measure.availHeight});
        return 1;
    }
    case FRAME_MSG_TIMER:
        // The timer does not remove the balloon directly: it starts the fade, and
        // FRAME_FADE_DESTROY ends the frame with it.
        if (static_cast<const FrameTimerMsg*>(param)->code == AT_MONOLOG_TIMER)
            FrameFadeOpacity(hdr->frameId, 1.0f, 0.0f, AT_MONOLOG_FADE_SECONDS, FRAME_FADE_DESTROY);
        return 1;
    case UI_MSG_CHAT_FILTER_CHANGED:
        // The level travels in the parameter word itself; it must not be dereferenced.
        monolog->Refilter(uint32_t(reinterpret_cast<uintptr_t>(param)));
        return 1;
    default:
        return AtBaseDefProc(hdr, param, result);
    }
}
