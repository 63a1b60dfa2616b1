/*
 * Runs a control that shows pictures as cards standing along a curved path, which the user
 * scrolls, points at and selects by mouse or key. Messages and input change the cards, the springs
 * and the selection; a render turn then moves the springs, places the cards in view and writes
 * their transforms into their models, and drawing submits the models marked visible. Hit tests
 * read those same transforms, so they see the cards as last placed. A label goes from coded text
 * through the frame's decoder to text models, and is built again when size, language or enabled
 * state changes. Card bodies are clones of one shared frame model, which lives as long as some
 * control holds a card.
 */
#include "Kv/Ui/UiCardSelect.h"

#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiLang.h"
#include "Kv/Ui/UiStartTables.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Smooth.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>
#include <limits>
#include <new>

namespace {

constexpr float CARD_PI = 3.14159265f;
constexpr float CARD_PICTURE_HALF = 0.4375f; // of the card's size: 0.875 of its half
constexpr float CARD_VIEW_HEIGHTS = 1.2f;
// Half the view width times this, doubled, is the tangent of the half angle: 1 / (2 x 1.3032253),
// so it must change together with CARD_CAMERA_Z.
constexpr float CARD_FOV_SLOPE = 0.38366350f;
constexpr float CARD_FOV_DEFAULT = 1.3089970f; // 75 degrees: z = 0 shows x in -1..1
constexpr float CARD_CAMERA_Z = -1.3032253f;
constexpr float CARD_FRUSTUM_DISTANCE = 100.0f;
constexpr float CARD_FADE_SPREAD = 0.5f; // the last card rises this long after the first
constexpr float CARD_EDGE = 0.75f;
constexpr float CARD_EDGE_SPEED = 8.0f;
constexpr float CARD_SCROLL_SETTLED = 0.001f;
// Path positions above this or below CARD_IN_VIEW_LOW count as standing at an edge, and
// ScrollIntoView then moves the selection inward.
constexpr float CARD_IN_VIEW_HIGH = 0.9f;
constexpr float CARD_IN_VIEW_LOW = 0.1f;
constexpr float CARD_SCALE_SELECTED = 1.2f;
constexpr float CARD_SCALE_HIGHLIGHTED = 1.1f;
constexpr float CARD_HIGHLIGHT_SPEED = 0.5f;
constexpr float CARD_CORNER_INSET = 0.18036f;
constexpr float CARD_PICTURE_DEPTH = -0.005f;
constexpr float CARD_RING_DEPTH = -0.015f;
constexpr float CARD_RING_WIDTH = 0.0234375f;
constexpr float CARD_PICK_RADIUS = 0.01f;
// As a share of the text box, measured from its middle: 0.5 would be the very edge, so 0.03125 of
// the box stays free as a margin.
constexpr float CARD_LABEL_DROP = 0.46875f;
constexpr uint32_t CARD_LABEL_LAYOUT = 0x40;
constexpr uint32_t CARD_LABEL_COLOR = 0xFFFFFFFF;
constexpr uint32_t CARD_LABEL_COLOR_DISABLED = 0xFFA0A0A0;
constexpr uint32_t CARD_LANGUAGE_COLUMNS = 7; // labels written as a column of characters
constexpr uint32_t CARD_HOTKEY_FLAGS = 4;
constexpr uint32_t CARD_KEY_FIRST = 28; // 28, 29 back; 30, 31 on
constexpr uint32_t CARD_KEY_NEXT = 30;
constexpr uint32_t CARD_KEY_LAST = 31;

// Card flags.
constexpr uint32_t CARD_FADE_STARTED = 0x01;
constexpr uint32_t CARD_ENABLED = 0x02;
constexpr uint32_t CARD_HIGHLIGHTED = 0x04;
// Set in Select alone, after the parent has been told. m_selected can name a card without this
// flag, because the select message sets only the index.
constexpr uint32_t CARD_SELECTED = 0x08;
constexpr uint32_t CARD_VERTICAL = 0x10;
// Written by OnRender and read by OnDraw: the card is within the path and has begun to rise.
constexpr uint32_t CARD_VISIBLE = 0x20;

// Art and sounds (archive file ids).
constexpr uint32_t CARD_ART_FRAME = 0x010284D2;
constexpr uint32_t CARD_ART_HIGHLIGHT = 0x0102852C;
constexpr uint32_t CARD_SOUND_APPEAR = 0x0102AFDD;
constexpr uint32_t CARD_SOUND_HOVER = 0x0102AFDB;
constexpr uint32_t CARD_SOUND_SELECT = 0x0102AFE1;
constexpr uint32_t CARD_GLOW_SIDE = 32;

// Textured quads and rings: position and one texture set.
struct UiCardQuadVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(UiCardQuadVertex) == 20, "vertex layout 0x101");
constexpr uint32_t CARD_QUAD_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);
static_assert(CARD_QUAD_FVF == 0x101);
// Corners run lower left, upper left, lower right, upper right, the order in which
// ICardPictureModel writes its vertices.
constexpr uint16_t s_cardQuadIndices[6] = {0, 1, 2, 2, 1, 3};
// Two triangles for each of the four sides. Vertices 0 to 4 are the outer loop and 5 to 9 the
// inner one, so side i uses i, i + 1, i + 5 and i + 6.
constexpr uint16_t s_cardRingIndices[24] = {0, 1, 6, 0, 6, 5, 6, 1, 2, 6, 2, 7,
                                            8, 7, 2, 8, 2, 3, 4, 9, 8, 4, 8, 3};

// One card with the models it owns; Clear closes them. The members without an initialiser get
// their zeros from the zeroed allocation in Add.
struct CUiCard {
    HGrModel frameModel;
    uint32_t flags;
    HGrModel pictureModel;
    Rect2f pictureRect; // left, top, right, bottom
    SmoothSpring scale;
    float highlightOffset;
    HGrModel highlightModel;
    // Both texts share one array. Coded text "AB" fills three elements with its terminator,
    // decodedMark becomes 3 and the decoded text, stored without a terminator, runs from there to
    // the end.
    TArray<char16_t> text{128}; // the coded label, then its decoded text
    TArray<Rect2f> lineBoxes{16};
    TArray<HGrModel> textModels;
    uint32_t decodedMark; // UI_CARD_SELECT_NONE: not decoded
    Coord3f textOffset;
};

// Shared by the cards of all controls: made with the first card and closed with the last, as
// s_cardCount counts them.
HGrModel s_cardFrameModel;
uint32_t s_cardCount;
void (*s_cardSoundProc)(uint32_t art);

// A test's procedure takes the art id in place of playback; with none set, the id becomes an
// archive path for UiSoundPlay.
void ICardSound(uint32_t art) {
    if (s_cardSoundProc) {
        s_cardSoundProc(art);
        return;
    }
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(art, path);
    UiSoundPlay(path, false);
}

HGrTexture ICardTextureFromArt(uint32_t art, uint32_t flags) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(art, path);
    return GrTextureCreateFromFile(path, flags);
}

// A soft white spot: grey = floor(200 m^2), m falling from 1 in the middle to 0 at the
// inscribed circle.
HGrTexture ICardGlowTexture() {
    const Coord2u dims = {CARD_GLOW_SIDE, CARD_GLOW_SIDE};
    uint8_t** image = GrImageAllocate(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
    // The writes below take rows as packed, 32 pixels each, with no padding between them.
    auto* out = reinterpret_cast<uint32_t*>(image[0]);
    for (uint32_t i = 0; i < CARD_GLOW_SIDE; ++i) {
        for (uint32_t j = 0; j < CARD_GLOW_SIDE; ++j) {
            float x = (float(j) / CARD_GLOW_SIDE - 0.5f) * 2;
            float y = (float(i) / CARD_GLOW_SIDE - 0.5f) * 2;
            // At column 16, row 16 both x and y are 0, so m is 1 and grey 200. At column 24 x is
            // 0.5, m is 0.5 and grey 50. Without the clamp the corners, where the root exceeds 1,
            // would square a negative m and grow bright again.
            float m = std::fmax(0.0f, 1.0f - std::sqrt(x * x + y * y));
            uint32_t grey = uint32_t(std::floor(200.0f * m * m));
            out[i * CARD_GLOW_SIDE + j] = 0xFF000000u | grey << 16 | grey << 8 | grey;
        }
    }
    HGrTexture texture = GrTextureCreate(image, GR_FORMAT_ARGB_8888, dims, 1, 0x10);
    GrImageFree(image);
    return texture;
}

HGrModel ICardFrameModelCreate() {
    // Each corner group gets its own transform index, which lets PlaceCard move the four corners
    // apart by setting world transforms 0 to 3.
    static const uint32_t transforms[UI_CARD_FRAME_GROUPS] = {0, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreateGroups(UI_CARD_FRAME_VERTICES, UI_CARD_FRAME_FVF,
                                            UiCardFrameGetVertices(), UI_CARD_FRAME_INDICES,
                                            UiCardFrameGetIndices(), UI_CARD_FRAME_GROUPS, nullptr,
                                            UI_CARD_FRAME_GROUPS, transforms, 0);
    // Created here and closed below, after the model has been made from them, like the material
    // and the geoset.
    HGrTexture textures[2] = {ICardTextureFromArt(CARD_ART_FRAME, 0), ICardGlowTexture()};
    const uint32_t texOp[2] = {0, 3};
    const uint32_t layerFlags[2] = {100, 0xE00};
    const int32_t texArray[2] = {0, -3};
    const int32_t texTransform[2] = {-1, 0};
    HGrMaterial material =
        GrMaterialCreate(2, textures, texOp, layerFlags, texArray, texTransform, 0x180, 1);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(material);
    HandleClose(textures[0]);
    HandleClose(textures[1]);
    HandleClose(geoset);
    return model;
}

// Builds a flat band CARD_RING_WIDTH wide just inside r. The caller picks which range of v runs
// from the outer to the inner edge.
HGrGeoset ICardRingGeoset(const Rect2f& r, float vOuter, float vInner) {
    const float w = CARD_RING_WIDTH;
    // Each loop has five points for four corners: the first corner is repeated at the end because
    // it needs u = 0 where the band starts and u = 1 where it closes.
    const float us[5] = {0, 0.25f, 0.5f, 0.75f, 1};
    const Coord2f outer[5] = {{r.x0, r.y1}, {r.x1, r.y1}, {r.x1, r.y0}, {r.x0, r.y0}, {r.x0, r.y1}};
    const Coord2f inner[5] = {{r.x0 + w, r.y1 - w}, {r.x1 - w, r.y1 - w}, {r.x1 - w, r.y0 + w},
                              {r.x0 + w, r.y0 + w}, {r.x0 + w, r.y1 - w}};
    UiCardQuadVertex vertices[10];
    for (uint32_t i = 0; i < 5; ++i) {
        vertices[i] = {outer[i].x, outer[i].y, CARD_RING_DEPTH, us[i], vOuter};
        vertices[5 + i] = {inner[i].x, inner[i].y, CARD_RING_DEPTH, us[i], vInner};
    }
    return GrGeosetCreate(10, CARD_QUAD_FVF, vertices, 24, s_cardRingIndices, 0);
}

// Lays two rings on the same place, drawn with different materials: the first uses the half of the
// texture from v = 0.5 to 1, the second the half from 0 to 0.5.
HGrModel ICardHighlightModel(const Rect2f& r) {
    HGrTexture texture = ICardTextureFromArt(CARD_ART_HIGHLIGHT, 0x20);
    const uint32_t texOp = 3;
    const uint32_t wordA = 0x300, wordB = 0xB00;
    const int32_t zero = 0;
    HGrMaterial materials[2] = {
        GrMaterialCreate(1, &texture, &texOp, &wordA, nullptr, nullptr, 0x180, 15),
        GrMaterialCreate(1, &texture, &texOp, &wordB, &zero, nullptr, 0x180, 15)};
    HGrGeoset rings[2] = {ICardRingGeoset(r, 0.5f, 1), ICardRingGeoset(r, 0, 0.5f)};
    HGrModel model = GrModelCreate(2, rings, materials, nullptr, nullptr);
    for (uint32_t i = 0; i < 2; ++i) {
        HandleClose(rings[i]);
        HandleClose(materials[i]);
    }
    HandleClose(texture);
    return model;
}

HGrModel ICardPictureModel(const Rect2f& r, const UiCardSelectAdd& add) {
    // y grows upward here while v grows downward over the picture, so the lower corners at y0 take
    // vMax.
    const UiCardQuadVertex vertices[4] = {
        {r.x0, r.y0, CARD_PICTURE_DEPTH, add.uMin, add.vMax},
        {r.x0, r.y1, CARD_PICTURE_DEPTH, add.uMin, add.vMin},
        {r.x1, r.y0, CARD_PICTURE_DEPTH, add.uMax, add.vMax},
        {r.x1, r.y1, CARD_PICTURE_DEPTH, add.uMax, add.vMin}};
    HGrGeoset geoset = GrGeosetCreate(4, CARD_QUAD_FVF, vertices, 6, s_cardQuadIndices, 0);
    // Borrowed from the caller and therefore not closed here, unlike the geoset made above.
    HGrMaterial material = add.picture;
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    return model;
}

// Leaves the array empty, so calling it again for the same label is harmless.
void ICardCloseModels(TArray<HGrModel>* models) {
    for (HGrModel model : *models)
        HandleCloseIfValid(model);
    models->Clear();
}

int32_t s_cardColumnsTest = -1; // tests only: 1 or 0 instead of the language's answer

// Labels of the column-writing language stand as a column of characters.
bool ICardLabelColumns() {
    if (s_cardColumnsTest >= 0)
        return s_cardColumnsTest != 0;
    return UiLanguageGetEffective(LANGUAGE_USE_TEXT) == int32_t(CARD_LANGUAGE_COLUMNS);
}

Coord3f ICardAdd(const Coord3f& a, const Coord3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Coord3f ICardMul(const Coord3f& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
// A zero vector comes back unchanged instead of being divided by zero; the caller has to handle
// that case.
Coord3f ICardNormalize(const Coord3f& v) {
    float len = std::sqrt(MathVec3LengthSq(v));
    return len > 0 ? ICardMul(v, 1 / len) : v;
}

// The cards, their springs and the scroll state of one control. m_cards and m_fadeIn run in
// parallel: index i means the same card in both, so they must grow and clear together.
class CUiCardSelect final : public UiCtlInstance {
public:
    ~CUiCardSelect() { Clear(); }

    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnKeyDown(const void* param) override;
    void OnLanguageChanged(const void* param) override;
    void OnMouseDown(const void* param) override;
    void OnMouseMove(const void* param) override;
    void OnRender(const void* param) override;
    void OnDraw(const void* param) override;
    void OnResized(const void* param) override;
    void OnTextDecoded(const void* param) override;

    uint32_t LabelModelCount(uint32_t index) const {
        return index < m_cards.Count() ? m_cards[index]->textModels.Count() : 0;
    }

private:
    void Add(const UiCardSelectAdd& add);
    void Clear();
    void SetEnabled(uint32_t index, bool enabled);
    void RestartFadeIn();
    void SetLabel(const UiCardSelectLabel& label);
    void Layout(float width, float height, bool resized);
    void PushCamera() const;
    static void PopCamera();
    // Gives a card's place along the path, where 0 and 1 are its ends. Values outside that range
    // are normal and mean that the card is scrolled out of view.
    float Position(uint32_t index) const;
    bool InView(uint32_t index) const {
        float t = Position(index);
        return t >= 0 && t <= 1;
    }
    void Evaluate(float t, Coord3f* position, Coord3f* tangent) const;
    void PlaceCard(CUiCard* card);
    bool Hit(const CUiCard* card, const Coord3f& origin, const Coord3f& direction) const;
    uint32_t HitIndex(float x, float y) const;
    void Select(uint32_t index, uint32_t confirm);
    void SelectStep(uint32_t from, bool forward);
    void ScrollIntoView();
    void BuildLabel(CUiCard* card);

    Rect2f m_pictureRect = {};
    TArray<CUiCard*> m_cards{64};
    TArray<SmoothSpring> m_fadeIn{16};
    // In screen pixels after the first resize; until then the 1 x 1 that OnCreate lays out with.
    Coord2f m_frameSize = {};
    float m_fov = CARD_FOV_DEFAULT;
    Coord2f m_mouse = {};
    UiCardSelectParams m_params = {};
    // Holds borrowed handles for a single draw. Clear empties it too, so that no closed model
    // stays listed.
    TArray<HGrModel> m_drawList{64};
    uint32_t m_selected = UI_CARD_SELECT_NONE;
    // Offset in path units that is added to every card's position. OnRender limits both value and
    // target.
    SmoothSpring m_scroll = {0.5f, 0, 0, 0};
    TArray<Coord3f> m_path;
    // 0 after a restart, 1 in the first render turn, 2 from the second on; the clock runs from the
    // third.
    uint32_t m_fadeState = 0;
    // The size text is laid out in: the projected picture in pixels divided by the text scale. It
    // stays zero until the first resize, which keeps BuildLabel from building anything.
    Coord2f m_textBox = {};
    // Turns text box units back into card units, the inverse of the projection used for m_textBox.
    Coord3f m_textScaleXyz = {1, 1, 1};
    float m_fadeClock = 0;
    float m_viewWidth = 2;
};

bool CUiCardSelect::ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result,
                                 int* answer) {
    // Asks for normalized mouse coordinates, which the edge scroll's limits of -0.75 and 0.75
    // depend on. Returning false lets the query go on to the common handling, and no instance is
    // touched here.
    if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
        *static_cast<const FrameClassQuery*>(param)->style |= FRAME_STYLE_NORMALIZED_MOUSE;
        return false;
    }
    // The range test relies on the add message having the lowest id and the hit test the highest;
    // a new message must fall between them.
    if (hdr.msgId < UI_CARD_SELECT_MSG_ADD || hdr.msgId > UI_CARD_SELECT_MSG_HIT_TEST)
        return false;
    auto self = static_cast<CUiCardSelect*>(Ptr(hdr));
    // Meaningful only for messages that carry an index in the pointer value itself. For the others
    // param is a real address and this number goes unused.
    const uint32_t index = uint32_t(reinterpret_cast<uintptr_t>(param));
    *answer = 0;
    switch (hdr.msgId) {
    case UI_CARD_SELECT_MSG_ADD:
        self->Add(*static_cast<const UiCardSelectAdd*>(param));
        break;
    case UI_CARD_SELECT_MSG_CLEAR:
        self->Clear();
        break;
    case UI_CARD_SELECT_MSG_DISABLE:
    case UI_CARD_SELECT_MSG_ENABLE:
        ASSERT_MSG(index < self->m_cards.Count(), "index < m_cards.Count()");
        self->SetEnabled(index, hdr.msgId == UI_CARD_SELECT_MSG_ENABLE);
        break;
    case UI_CARD_SELECT_MSG_GET_SELECTED:
        *static_cast<uint32_t*>(result) = self->m_selected;
        break;
    case UI_CARD_SELECT_MSG_IS_IN_VIEW:
        ASSERT_MSG(index < self->m_cards.Count(), "index < m_cards.Count()");
        *static_cast<uint32_t*>(result) = self->InView(index) ? 1 : 0;
        break;
    case UI_CARD_SELECT_MSG_RESTART_FADE_IN:
        self->RestartFadeIn();
        break;
    case UI_CARD_SELECT_MSG_SELECT:
        ASSERT_MSG(index < self->m_cards.Count(), "index < m_cards.Count()");
        // Sets the selection quietly, without the sound, the notification and the change of
        // CARD_SELECTED that Select brings.
        self->m_selected = index;
        self->ScrollIntoView();
        break;
    case UI_CARD_SELECT_MSG_SET_PICTURE: {
        auto msg = static_cast<const UiCardSelectPicture*>(param);
        ASSERT_MSG(msg->index < self->m_cards.Count(), "msg.index < m_cards.Count()");
        GrModelSetSubmodelMaterial(self->m_cards[msg->index]->pictureModel, 0, msg->picture);
        break;
    }
    case UI_CARD_SELECT_MSG_SET_LABEL:
        self->SetLabel(*static_cast<const UiCardSelectLabel*>(param));
        break;
    case UI_CARD_SELECT_MSG_HIT_TEST:
        *static_cast<uint32_t*>(result) =
            self->HitIndex(static_cast<const Coord2f*>(param)->x,
                           static_cast<const Coord2f*>(param)->y);
        break;
    default:
        break;
    }
    return true;
}

void CUiCardSelect::OnCreate(const void* param) {
    // The message holds a pointer to the create parameter, hence the double indirection. The block
    // is copied, so later code never reads the caller's.
    auto params = *static_cast<const UiCardSelectParams* const*>(param);
    ASSERT_MSG(params, "msg.createParam");
    m_params = *params;
    // Positions and the scroll limit divide by visibleCards - 1, and the path needs at least one
    // point; both fail below two.
    ASSERT_MSG(m_params.visibleCards >= 2, "m_params.visibleCards >= 2");
    m_pictureRect = {-CARD_PICTURE_HALF * m_params.cardWidth, -CARD_PICTURE_HALF * m_params.cardHeight,
                     CARD_PICTURE_HALF * m_params.cardWidth, CARD_PICTURE_HALF * m_params.cardHeight};
    // Gives the path and the view angle valid values before a size is known. The label box is left
    // out and follows with the first resize.
    Layout(1, 1, false);
    FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
    FrameSubscribe(m_frameId, FRAME_MSG_RENDER);
    FrameSetCustomDraw(m_frameId, 1);
    for (uint32_t key = CARD_KEY_FIRST; key <= CARD_KEY_LAST; ++key)
        FrameAddHotkey(m_frameId, key, CARD_HOTKEY_FLAGS);
}

void CUiCardSelect::Add(const UiCardSelectAdd& add) {
    // The zeroed memory matters: flags is only ever changed bit by bit and highlightOffset is only
    // added to, so neither gets a first value here.
    auto card = new (MemAlloc(sizeof(CUiCard), MEM_FLAG_ZERO, __FILE__, __LINE__)) CUiCard;
    card->pictureRect = m_pictureRect;
    card->highlightModel = ICardHighlightModel(card->pictureRect);
    card->pictureModel = ICardPictureModel(card->pictureRect, add);
    card->scale = {0.1f, 1, 1, 0};
    card->decodedMark = UI_CARD_SELECT_NONE;
    // Counts before the clone is made, over all controls, so only the very first card builds the
    // shared model.
    if (!s_cardCount++) {
        ASSERT_MSG(!s_cardFrameModel, "!s_cardFrameModel");
        s_cardFrameModel = ICardFrameModelCreate();
    }
    // A clone for each card, because PlaceCard writes the card's own corner and texture transforms
    // into it.
    card->frameModel = GrModelClone(s_cardFrameModel);
    if (add.enabled)
        card->flags |= CARD_ENABLED;
    m_cards.Add(card);
    // Must follow each added card, or RestartFadeIn's assertion fails and OnRender reads past the
    // end.
    m_fadeIn.Add({0.2f, 0, 1, 0});
}

void CUiCardSelect::Clear() {
    for (CUiCard* card : m_cards) {
        HandleCloseIfValid(card->frameModel);
        HandleCloseIfValid(card->pictureModel);
        HandleCloseIfValid(card->highlightModel);
        ICardCloseModels(&card->textModels);
        // The card was built in place on MemAlloc memory, so its arrays need the destructor call
        // before the block is freed.
        card->~CUiCard();
        MemFree(card);
        ASSERT_MSG(s_cardCount, "s_cardCount");
        // When the last card of any control goes, the shared model goes too, and the next Add
        // builds it anew.
        if (!--s_cardCount) {
            HandleCloseIfValid(s_cardFrameModel);
            s_cardFrameModel = nullptr;
        }
    }
    m_cards.Clear();
    m_fadeIn.Clear();
    m_drawList.Clear();
    m_selected = UI_CARD_SELECT_NONE;
}

// Rebuilds the label because its colour is fixed when the text models are made. Disabling the
// selected card moves the selection on; the flag must be cleared first, since SelectStep comes
// back to the starting card last. If no other card is enabled, the selection stays.
void CUiCardSelect::SetEnabled(uint32_t index, bool enabled) {
    CUiCard* card = m_cards[index];
    if (enabled)
        card->flags |= CARD_ENABLED;
    else
        card->flags &= ~CARD_ENABLED;
    BuildLabel(card);
    if (!enabled && m_selected == index)
        SelectStep(index, true);
}

// Lowers all cards again and lets their appear sounds play once more. Selection and scroll stay as
// they are.
void CUiCardSelect::RestartFadeIn() {
    ASSERT_MSG(m_fadeIn.Count() == m_cards.Count(), "m_fadeIn.Count() == m_cards.Count()");
    m_fadeClock = 0;
    m_fadeState = 0;
    for (uint32_t i = 0; i < m_cards.Count(); ++i) {
        m_fadeIn[i].value = 0;
        m_fadeIn[i].target = 1;
        m_cards[i]->flags &= ~CARD_FADE_STARTED;
    }
}

void CUiCardSelect::SetLabel(const UiCardSelectLabel& label) {
    ASSERT_MSG(label.index < m_cards.Count(), "msg.index < m_cards.Count()");
    ASSERT_MSG(label.text, "msg.text");
    CUiCard* card = m_cards[label.index];
    card->text.Clear();
    // The terminator is stored as well, because FrameDecodeText receives a bare pointer and the
    // decoded text is later placed right behind it.
    card->text.Add(label.text, uint32_t(StrLen(label.text)) + 1);
    // The mark is reset and the old models closed before the decode is requested, so an answer
    // that came during the call would not be undone afterwards.
    card->decodedMark = UI_CARD_SELECT_NONE;
    ICardCloseModels(&card->textModels);
    if (label.flags & UI_CARD_SELECT_LABEL_VERTICAL)
        card->flags |= CARD_VERTICAL;
    else
        card->flags &= ~CARD_VERTICAL;
    // The card's index goes along as the user value, by which OnTextDecoded finds the card again.
    FrameDecodeText(m_frameId, card->text.Ptr(), label.index);
}

void CUiCardSelect::OnLanguageChanged(const void*) {
    for (uint32_t i = 0; i < m_cards.Count(); ++i) {
        CUiCard* card = m_cards[i];
        // Such a card has no decoded text to replace.
        if (card->decodedMark == UI_CARD_SELECT_NONE)
            continue;
        // Cuts the array back to the coded text and its terminator, the form the decoder takes.
        card->text.Shrink(card->decodedMark);
        card->decodedMark = UI_CARD_SELECT_NONE;
        ICardCloseModels(&card->textModels);
        FrameDecodeText(m_frameId, card->text.Ptr(), i);
    }
}

void CUiCardSelect::OnTextDecoded(const void* param) {
    auto msg = static_cast<const FrameTextDecodedMsg*>(param);
    // An answer may name an index that no longer exists once the cards have been cleared; it is
    // dropped.
    if (msg->userValue >= m_cards.Count())
        return;
    CUiCard* card = m_cards[msg->userValue];
    // A second answer for the same label replaces the first decoded text instead of being added
    // after it.
    if (card->decodedMark != UI_CARD_SELECT_NONE)
        card->text.Shrink(card->decodedMark);
    card->decodedMark = card->text.Count();
    // With a null text the mark is still set, so the label counts as decoded but empty and
    // BuildLabel makes no models.
    if (msg->text)
        card->text.Add(msg->text, uint32_t(StrLen(msg->text)));
    BuildLabel(card);
}

void CUiCardSelect::OnResized(const void* param) {
    auto msg = static_cast<const FrameResizedMsg*>(param);
    // The frame's size in screen pixels.
    float pixel = FrameGetPixelSize();
    // Falls back to one unit a pixel so that the division below stays defined.
    if (pixel <= 0)
        pixel = 1;
    Layout(msg->clientWidth / pixel, msg->clientHeight / pixel, true);
}

void CUiCardSelect::Layout(float width, float height, bool resized) {
    m_frameSize = {width, height};
    const float aspect = height > 0 ? width / height : 1;
    const float s = CARD_VIEW_HEIGHTS * m_params.cardHeight;
    // At z = 0 the default view is 2 wide and 2 / aspect high. If that is no higher than 1.2 card
    // heights, the view is widened to make it so: with card height 1 and aspect 2 the height would
    // be 1, so the width becomes 2.4 and the height 1.2.
    if (aspect > 0 && 2 / aspect <= s) {
        m_viewWidth = s * aspect;
        m_fov = 2 * std::atan(CARD_FOV_SLOPE * m_viewWidth);
    } else {
        m_viewWidth = 2;
        m_fov = CARD_FOV_DEFAULT;
    }
    // A half ellipse from the left edge through the front to the right edge; two visible
    // cards have only its middle point.
    const uint32_t points = m_params.visibleCards - 1;
    // Half a card more than half the view, so that the path's ends lie beyond the edges as
    // measured at z = 0.
    const float radius = (m_viewWidth + m_params.cardWidth) / 2;
    m_path.Clear();
    for (uint32_t k = 0; k < points; ++k) {
        float a = points > 1 ? CARD_PI * float(k) / float(points - 1) : CARD_PI / 2;
        m_path.Add({-radius * std::cos(a), 0,
                    m_params.nearDepth +
                        (m_params.farDepth - m_params.nearDepth) * radius * std::sin(a)});
    }
    if (!resized)
        return;
    // The label box: the picture's size at the far depth, in pixels.
    PushCamera();
    // Three corners are enough: 0 to 1 gives the width and 0 to 2 the height. The camera pushed
    // for this already uses the frame size and view angle set above.
    const Rect2f& r = m_pictureRect;
    Coord3f corners[3] = {{r.x0, r.y0, m_params.farDepth},
                          {r.x1, r.y0, m_params.farDepth},
                          {r.x0, r.y1, m_params.farDepth}};
    GrTransformPoints(GR_TRANSFORM_VIEW, 0, 3, corners);
    float projected[3][4];
    for (uint32_t i = 0; i < 3; ++i) {
        projected[i][0] = corners[i].x;
        projected[i][1] = corners[i].y;
        projected[i][2] = corners[i].z;
        projected[i][3] = 1;
    }
    GrTransformProjectPoints(3, projected);
    PopCamera();
    // Perspective division for one corner and axis; a w of zero yields 0 instead of infinity.
    auto ndc = [&](uint32_t i, uint32_t axis) {
        return projected[i][3] != 0 ? projected[i][axis] / projected[i][3] : 0.0f;
    };
    const float textScale = m_params.textScale > 0 ? m_params.textScale : 1;
    // Normalized coordinates span 2 across the frame, hence the halving. Corners at -0.25 and 0.25
    // in a frame 800 wide give 200 pixels, and a text scale of 2 makes the box 100. Scaled back up
    // to the card, the same font then appears twice as large.
    m_textBox = {std::fabs(ndc(1, 0) - ndc(0, 0)) * width / 2 / textScale,
                 std::fabs(ndc(2, 1) - ndc(0, 1)) * height / 2 / textScale};
    m_textScaleXyz = {m_textBox.x > 0 ? (r.x1 - r.x0) / m_textBox.x : 1,
                      m_textBox.y > 0 ? (r.y1 - r.y0) / m_textBox.y : 1, 1};
    // Text models depend on the box size, so labels already decoded are laid out again; the others
    // are built when their text arrives.
    for (CUiCard* card : m_cards)
        if (card->decodedMark != UI_CARD_SELECT_NONE)
            BuildLabel(card);
}

// Puts the control's camera on the view and projection stacks. It must be matched by PopCamera on
// every way out, and picking, projection and drawing all have to happen in between.
void CUiCardSelect::PushCamera() const {
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, CARD_CAMERA_Z}, {0, 0, 0}, {0, 1, 0});
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    const float aspect = m_frameSize.y > 0 && m_frameSize.x > 0 ? m_frameSize.x / m_frameSize.y : 1;
    // Half the frustum's width at distance 100: about 76.7 for the default angle. The height
    // follows from the aspect, so pictures keep their proportions.
    const float x = CARD_FRUSTUM_DISTANCE * std::tan(m_fov / 2);
    const float y = x / aspect;
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-x, -y, x, y}, CARD_FRUSTUM_DISTANCE);
}

void CUiCardSelect::PopCamera() {
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

// Neighbours stand 1 / (visibleCards - 1) apart, and with no scroll the whole row is centred on
// 0.5. Five visible places and three cards give 0.25, 0.5 and 0.75; nine cards run from -0.5 to
// 1.5, and the outer ones wait outside the path.
float CUiCardSelect::Position(uint32_t index) const {
    const float v1 = float(m_params.visibleCards - 1);
    const float n1 = float(m_cards.Count()) - 1;
    return 0.5f - n1 * 0.5f / v1 + m_scroll.value + float(index) / v1;
}

// Catmull-Rom curve through the path's points, with its derivative as the tangent. Callers must
// first make sure that t lies within 0 to 1.
void CUiCardSelect::Evaluate(float t, Coord3f* position, Coord3f* tangent) const {
    ASSERT_MSG(t >= 0.0f && t <= 1.0f, "t >= 0.0f && t <= 1.0f");
    const uint32_t count = m_path.Count();
    // With four points and t = 0.5, f is 1.5: the curve runs between points 1 and 2 at u = 0.5,
    // with 0 and 3 as outer neighbours. At the ends the missing neighbour is replaced by the end
    // point itself.
    const float f = float(count - 1) * t;
    const uint32_t i0 = uint32_t(std::floor(f)), i1 = uint32_t(std::ceil(f));
    ASSERT_MSG(i0 < count, "i0 < count");
    ASSERT_MSG(i1 < count, "i1 < count");
    const Coord3f& p0 = m_path[i0 ? i0 - 1 : 0];
    const Coord3f& p1 = m_path[i0];
    const Coord3f& p2 = m_path[i1];
    const Coord3f& p3 = m_path[i1 + 1 < count ? i1 + 1 : count - 1];
    const float u = f - float(i0);
    auto comb = [](const Coord3f& a, float wa, const Coord3f& b, float wb, const Coord3f& c, float wc,
                   const Coord3f& d, float wd) {
        return Coord3f{a.x * wa + b.x * wb + c.x * wc + d.x * wd, a.y * wa + b.y * wb + c.y * wc + d.y * wd,
                       a.z * wa + b.z * wb + c.z * wc + d.z * wd};
    };
    // A, B and C are the cubic, square and linear factors of u; the constant term is p1, so u = 0
    // gives exactly that point.
    const Coord3f A = comb(p0, -0.5f, p1, 1.5f, p2, -1.5f, p3, 0.5f);
    const Coord3f B = comb(p0, 1, p1, -2.5f, p2, 2, p3, -0.5f);
    const Coord3f C = comb(p0, -0.5f, p1, 0, p2, 0.5f, p3, 0);
    *position = ICardAdd(ICardMul(ICardAdd(ICardMul(ICardAdd(ICardMul(A, u), B), u), C), u), p1);
    *tangent = ICardAdd(ICardMul(ICardAdd(ICardMul(A, 3 * u), ICardMul(B, 2)), u), C);
}

// Under the card's matrix (the world stack's current level): the frame's corner groups at
// the picture's corners moved inward, the picture and the ring at the card, the labels
// scaled from pixels to card units.
void CUiCardSelect::PlaceCard(CUiCard* card) {
    // Takes coordinates from -1..1 to 0..1 with y turned over: (-1, 1) becomes (0, 0) and (1, -1)
    // becomes (1, 1).
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0});
    GrTransformScaleXyz(GR_TRANSFORM_TEXTURE, {0.5f, -0.5f, 1});
    GrModelSetTextureTransform(card->frameModel, 0);

    // Comes before everything that follows, so the corners, picture, ring and label all grow
    // together.
    GrTransformScale(GR_TRANSFORM_WORLD, card->scale.value);
    const Rect2f& r = card->pictureRect;
    const float in = CARD_CORNER_INSET;
    // Upper left, upper right, lower left, lower right. The order has to match the groups of the
    // frame mesh, since entry g places group g.
    const Coord3f corners[UI_CARD_FRAME_GROUPS] = {
        {r.x0 + in, r.y1 - in, 0}, {r.x1 - in, r.y1 - in, 0},
        {r.x0 + in, r.y0 + in, 0}, {r.x1 - in, r.y0 + in, 0}};
    for (uint32_t g = 0; g < UI_CARD_FRAME_GROUPS; ++g) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, corners[g]);
        GrModelSetWorldTransform(card->frameModel, g);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    GrModelSetWorldTransform(card->pictureModel, 0);
    GrModelSetWorldTransform(card->highlightModel, 0);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    // Shifts u so that the highlight runs around the ring.
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-card->highlightOffset, 0, 0});
    GrModelSetTextureTransform(card->highlightModel, 0);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);

    if (!card->textModels.Count())
        return;
    // From here on the world matrix is changed for the text alone. Nothing is popped, because the
    // caller drops this stack level after the call.
    GrTransformScaleXyz(GR_TRANSFORM_WORLD, m_textScaleXyz);
    const bool vertical = (card->flags & CARD_VERTICAL) != 0;
    // Line boxes exist only for a label laid out as a column of characters.
    if (vertical && card->lineBoxes.Count()) {
        GrTransformTranslate(GR_TRANSFORM_WORLD, card->textOffset);
        const Rect2f& first = card->lineBoxes[0];
        GrTransformTranslate(GR_TRANSFORM_WORLD, {(first.x1 - first.x0) / 2, 0, 0});
        for (uint32_t i = 0; i < card->textModels.Count(); ++i) {
            if (i) {
                const uint32_t last = card->lineBoxes.Count() - 1;
                const Rect2f& box = card->lineBoxes[i < last ? i : last];
                GrTransformTranslate(GR_TRANSFORM_WORLD, {0, -(box.y1 - box.y0), 0});
            }
            GrModelSetWorldTransform(card->textModels[i], 0);
        }
        return;
    }
    // A quarter turn clockwise makes the line read downward. It comes before the offset, which
    // BuildLabel therefore gives in the turned text's own axes.
    if (vertical)
        GrTransformRotate(GR_TRANSFORM_WORLD, -CARD_PI / 2, {0, 0, 1});
    GrTransformTranslate(GR_TRANSFORM_WORLD, card->textOffset);
    for (HGrModel model : card->textModels)
        GrModelSetWorldTransform(model, 0);
}

// Needs the control's camera pushed and relies on the picture's world transform from the latest
// PlaceCard. Only the picture can be hit, not the frame or the label.
bool CUiCardSelect::Hit(const CUiCard* card, const Coord3f& origin, const Coord3f& direction) const {
    GrModelSetFrustum(card->pictureModel);
    float distance = std::numeric_limits<float>::infinity();
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    return GrModelIntersectRay(card->pictureModel, o, d, CARD_PICK_RADIUS, &distance, 0) != 0;
}

void CUiCardSelect::OnRender(const void* param) {
    const float dt = static_cast<const FrameRenderMsg*>(param)->elapsed;
    const uint32_t n = m_cards.Count();
    // The first two turns after a restart only settle.
    if (m_fadeState == 0)
        m_fadeState = 1;
    else if (m_fadeState == 1)
        m_fadeState = 2;
    else
        m_fadeClock += dt;
    for (uint32_t i = 0; i < n; ++i) {
        // One card rises at once; more rise one after another over the spread.
        const float delay = n > 1 ? CARD_FADE_SPREAD * float(i) / float(n - 1) : 0.0f;
        if (m_fadeState != 2 || !(m_fadeClock - delay > 0))
            continue;
        SmoothSpringUpdate(&m_fadeIn[i], dt);
        if (!(m_cards[i]->flags & CARD_FADE_STARTED)) {
            m_cards[i]->flags |= CARD_FADE_STARTED;
            ICardSound(CARD_SOUND_APPEAR);
        }
    }

    PushCamera();
    Coord3f origin, direction;
    GrTransformScreenToWorld(&origin, m_mouse.x, m_mouse.y, 0);
    GrTransformScreenToRay(&direction, m_mouse.x, m_mouse.y);

    const float v = float(m_params.visibleCards);
    SmoothSpringUpdate(&m_scroll, dt);
    const bool hovered = FrameIsHovered(m_frameId);
    // Edge scrolling waits until a scroll towards a selection has come to rest, so the two do not
    // work against each other.
    if (hovered && std::fabs(m_scroll.value - m_scroll.target) < CARD_SCROLL_SETTLED) {
        const float x = m_mouse.x;
        float delta = 0;
        // Speed grows with the square of the distance past the limit. With five visible cards, x =
        // -1 gives 1.6 a unit of time and x = -0.875 only 0.4.
        if (x < -CARD_EDGE)
            delta = (CARD_EDGE_SPEED / v) * dt * ((-CARD_EDGE - x) * 4) * ((-CARD_EDGE - x) * 4);
        else if (x > CARD_EDGE)
            delta = -(CARD_EDGE_SPEED / v) * dt * ((x - CARD_EDGE) * 4) * ((x - CARD_EDGE) * 4);
        // Value and target move by the same amount; otherwise the spring would pull the row back
        // and the settled test above would stop the scroll.
        m_scroll.value += delta;
        m_scroll.target += delta;
    }
    // The furthest scroll either way. With five visible places and nine cards it is 0.875, which
    // lets the first card come in as far as 0.375 and the last as far as 0.625.
    const float m = ((float(n) - 1) * 0.5f - (v * 0.5f - 2)) / (v - 1);
    // Rows that fit, such as three cards in five places, stay centred and cannot scroll.
    if (m < 0 || float(n) <= v - 2) {
        m_scroll.value = 0;
        m_scroll.target = 0;
    } else {
        m_scroll.value = std::fmin(std::fmax(m_scroll.value, -m), m);
        m_scroll.target = std::fmin(std::fmax(m_scroll.target, -m), m);
    }

    for (uint32_t i = 0; i < n; ++i) {
        CUiCard* card = m_cards[i];
        const float t = Position(i);
        // A card off the path is not drawn and its springs rest; Evaluate could not take its
        // position.
        if (t < 0 || t > 1) {
            card->flags &= ~CARD_VISIBLE;
            continue;
        }
        const float fadeIn = m_fadeIn[i].value;
        if (fadeIn > 0)
            card->flags |= CARD_VISIBLE;
        else
            card->flags &= ~CARD_VISIBLE;
        // Selection wins over highlight. The highlight flag is still that of the previous turn,
        // because the hit test needs the card placed first.
        card->scale.target = (card->flags & CARD_SELECTED)      ? CARD_SCALE_SELECTED
                             : (card->flags & CARD_HIGHLIGHTED) ? CARD_SCALE_HIGHLIGHTED
                                                                : 1.0f;
        SmoothSpringUpdate(&card->scale, dt);
        // Wraps at 1, which is also the span of u around the ring, so a whole turn takes two units
        // of time.
        card->highlightOffset = std::fmod(card->highlightOffset + CARD_HIGHLIGHT_SPEED * dt, 1.0f);

        // The card's axes follow the path: x along it, z across it, y up.
        Coord3f p, tangent;
        Evaluate(t, &p, &tangent);
        // With a single path point the tangent is zero, and the axes built from it would collapse
        // the card; the x axis stands in.
        Coord3f T = MathVec3LengthSq(tangent) < 1e-8f ? Coord3f{1, 0, 0} : ICardNormalize(tangent);
        Coord3f S, U;
        // For T = (1, 0, 0) this gives S = (0, 0, 1) and U = (0, 1, 0), an upright card facing
        // along z. The path has no height, so T never runs parallel to the up vector.
        MathCross(&S, T, {0, 1, 0});
        S = ICardNormalize(S);
        MathCross(&U, S, T);
        const GrMatrixRows rows = {{T.x, U.x, S.x, p.x}, {T.y, U.y, S.y, p.y}, {T.z, U.z, S.z, p.z}};
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrTransformMultiply(GR_TRANSFORM_WORLD, rows);
        // Tips the card about its own x axis: lying flat at fadeIn 0, turned 45 degrees at 0.5 and
        // upright at 1.
        GrTransformRotate(GR_TRANSFORM_WORLD, (fadeIn - 1) * CARD_PI / 2, {1, 0, 0});
        PlaceCard(card);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);

        // Tested after PlaceCard so that the ray meets the card where it stands in this turn.
        const bool hit = hovered && Hit(card, origin, direction);
        const uint32_t highlighted = hit || i == m_selected ? CARD_HIGHLIGHTED : 0;
        if ((card->flags & CARD_HIGHLIGHTED) != highlighted) {
            card->flags ^= CARD_HIGHLIGHTED;
            // The flag tells whether the pointer is on the card, so a card lit only by being
            // selected reports 0, as does one that goes dark. Moving onto a card already lit sends
            // nothing.
            UiCardSelectNotify notify = {hit ? 1u : 0u, i};
            FrameNotifyParent(m_frameId, UI_CARD_SELECT_NOTIFY_HOVER, &notify, nullptr);
            // Silent in the first turn after a restart, when a card may light up only because the
            // pointer or the selection was already there.
            if (m_fadeState != 1)
                ICardSound(CARD_SOUND_HOVER);
        }
    }
    PopCamera();
}

void CUiCardSelect::OnDraw(const void*) {
    m_drawList.Clear();
    for (uint32_t i = 0; i < m_cards.Count(); ++i) {
        const CUiCard* card = m_cards[i];
        if (!(card->flags & CARD_VISIBLE))
            continue;
        // Submission order within a card: picture, label, ring if selected, frame.
        m_drawList.Add(card->pictureModel);
        m_drawList.Add(card->textModels.Ptr(), card->textModels.Count());
        if (i == m_selected)
            m_drawList.Add(card->highlightModel);
        m_drawList.Add(card->frameModel);
    }
    if (!m_drawList.Count())
        return;
    PushCamera();
    GrModelSetFrustumList(m_drawList.Count(), m_drawList.Ptr());
    const uint32_t black = 0;
    // Clears depth and leaves the colours, so the cards are sorted among themselves and not
    // against what was drawn before them.
    GrDeviceClear(nullptr, DDI_CLEAR_DEPTH, &black);
    GrDeviceRenderModels(nullptr, m_drawList.Count(), m_drawList.Ptr(), 0);
    PopCamera();
}

void CUiCardSelect::OnMouseMove(const void* param) {
    auto msg = static_cast<const FrameMouseMsg*>(param);
    m_mouse = {msg->x, msg->y};
}

// Returns the lowest index that the ray hits, not the nearest card. InView comes first because a
// card off the path keeps the transforms of the last turn it was placed in.
uint32_t CUiCardSelect::HitIndex(float x, float y) const {
    PushCamera();
    Coord3f origin, direction;
    GrTransformScreenToWorld(&origin, x, y, 0);
    GrTransformScreenToRay(&direction, x, y);
    uint32_t hit = UI_CARD_SELECT_NONE;
    for (uint32_t i = 0; i < m_cards.Count() && hit == UI_CARD_SELECT_NONE; ++i)
        if (InView(i) && Hit(m_cards[i], origin, direction))
            hit = i;
    PopCamera();
    return hit;
}

void CUiCardSelect::OnMouseDown(const void* param) {
    auto msg = static_cast<const FrameMouseMsg*>(param);
    const uint32_t hit = HitIndex(msg->x, msg->y);
    if (hit == UI_CARD_SELECT_NONE)
        return;
    // A double click on an enabled card selects and confirms in one step. A disabled card is only
    // reported to the parent, with its index carried in the pointer value.
    if (m_cards[hit]->flags & CARD_ENABLED)
        Select(hit, msg->doubleClick ? 1 : 0);
    else
        FrameNotifyParent(m_frameId, UI_CARD_SELECT_NOTIFY_DISABLED,
                          reinterpret_cast<const void*>(uintptr_t(hit)), nullptr);
}

void CUiCardSelect::OnKeyDown(const void* param) {
    const uint32_t key = static_cast<const FrameKeyMsg*>(param)->key;
    const uint32_t n = m_cards.Count();
    // The empty check also keeps n - 1 below from wrapping around.
    if (!n || key < CARD_KEY_FIRST || key > CARD_KEY_LAST)
        return;
    const bool forward = key >= CARD_KEY_NEXT;
    // Without a selection: from just before the first card, or just after the last.
    uint32_t from = m_selected;
    if (from >= n)
        from = forward ? n - 1 : 0;
    SelectStep(from, forward);
}

// The next enabled card after (or before) `from`, wrapping around and trying each card
// at most once; nothing when none is enabled.
void CUiCardSelect::SelectStep(uint32_t from, bool forward) {
    const uint32_t n = m_cards.Count();
    for (uint32_t k = 1; k <= n; ++k) {
        // With four cards, going back from card 0 tries 3, 2, 1 and at last 0 itself. Adding n
        // before the subtraction keeps the unsigned value from dropping below zero.
        const uint32_t i = forward ? (from + k) % n : (from + n - k % n) % n;
        if (m_cards[i]->flags & CARD_ENABLED) {
            Select(i, 0);
            return;
        }
    }
}

// The index is stored before the parent hears of it, so a parent asking for the selection gets the
// new card. Callers do nothing more with the control after this returns, since it may be gone.
void CUiCardSelect::Select(uint32_t index, uint32_t confirm) {
    ICardSound(CARD_SOUND_SELECT);
    m_selected = index;
    UiCardSelectNotify notify = {confirm, index};
    // Copied to a local because the members may no longer exist once the notification returns.
    const FrameId frameId = m_frameId;
    FrameNotifyParent(frameId, UI_CARD_SELECT_NOTIFY_SELECT, &notify, nullptr);
    // The parent may have closed the control while it heard the choice.
    if (notify.flag || !FrameIsValid(frameId) || FrameIsDestroying(frameId))
        return;
    for (CUiCard* card : m_cards)
        card->flags &= ~CARD_SELECTED;
    // Checked again, as the parent may have cleared the cards during the notification.
    if (index < m_cards.Count())
        m_cards[index]->flags |= CARD_SELECTED;
    ScrollIntoView();
}

// Brings the selection one place inside the view when it stands at (or beyond) an edge.
void CUiCardSelect::ScrollIntoView() {
    if (m_selected >= m_cards.Count())
        return;
    // With five visible cards a step is 0.25. A selection at position 1 moves to 0.75 and one at 0
    // to 0.25. The target is set from the scroll's present value because Position was worked out
    // from it; OnRender applies the limits.
    const float step = 1.0f / float(m_params.visibleCards - 1);
    const float p = Position(m_selected);
    if (p > CARD_IN_VIEW_HIGH)
        m_scroll.target = m_scroll.value - (p - (1 - step));
    else if (p < CARD_IN_VIEW_LOW)
        m_scroll.target = m_scroll.value + (step - p);
}

// Builds the text models in box units with an offset that sets them against the picture's edges.
// If text or sizes are still missing the label stays empty, and the decode or the resize that
// supplies them calls this again.
void CUiCardSelect::BuildLabel(CUiCard* card) {
    ICardCloseModels(&card->textModels);
    card->lineBoxes.Clear();
    if (card->decodedMark == UI_CARD_SELECT_NONE || m_frameSize.x <= 0 || m_frameSize.y <= 0 ||
        m_textBox.x <= 0 || m_textBox.y <= 0)
        return;
    const char16_t* text = card->text.Ptr() + card->decodedMark;
    const uint32_t count = card->text.Count() - card->decodedMark;
    if (!count)
        return;
    const uint32_t color = card->flags & CARD_ENABLED ? CARD_LABEL_COLOR : CARD_LABEL_COLOR_DISABLED;
    const float drop = CARD_LABEL_DROP;
    Rect2f bounds = {};
    FrameTextParams params = {};
    params.flags = FRAME_TEXT_PARAM_BOUNDS;
    params.bounds = &bounds;
    if (!(card->flags & CARD_VERTICAL)) {
        FrameBuildText(m_frameId, text, count, {0, 0, m_textBox.x, m_textBox.y}, CARD_LABEL_LAYOUT,
                       -1, 0, color, &params, &card->textModels);
        // Centres the text and puts its lower bound near the picture's lower edge: in a box 100
        // high it lies 46.875 below the middle, 3.125 above the edge.
        card->textOffset = {-(bounds.x0 + bounds.x1) / 2, -bounds.y0 - drop * m_textBox.y, 0};
        return;
    }
    // Width and height change places, because a vertical label runs along the card's height.
    const Rect2f box = {0, 0, m_textBox.y, m_textBox.x};
    if (!ICardLabelColumns()) {
        FrameBuildText(m_frameId, text, count, box, CARD_LABEL_LAYOUT, -1, 0, color, &params,
                       &card->textModels);
        // After PlaceCard's quarter turn the text's x points down, so the line starts near the
        // picture's top and its lower bound lies along the left edge.
        card->textOffset = {-bounds.x0 - drop * m_textBox.y, -bounds.y0 - drop * m_textBox.x, 0};
        return;
    }
    // One character a line, each its own model.
    float total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        bounds = {};
        FrameBuildText(m_frameId, text + i, 1, box, CARD_LABEL_LAYOUT, -1, 0, color, &params,
                       &card->textModels);
        card->lineBoxes.Add(bounds);
        total += bounds.y1 - bounds.y0;
    }
    const Rect2f& last = card->lineBoxes[card->lineBoxes.Count() - 1];
    // The column is raised by its summed line heights, since PlaceCard moves each later character
    // down by the height of its own line.
    card->textOffset = {-(last.x0 + last.x1) / 2, total - last.y0 - drop * m_textBox.y, 0};
}

} // namespace

int UiCardSelectFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CUiCardSelect>(hdr, param, result);
}

// Counts the cards of all controls together; at 0 the shared frame model is closed as well.
uint32_t UiCardSelectGetCardCount() {
    return s_cardCount;
}

void UiCardSelectTestSetSoundProc(void (*proc)(uint32_t art)) {
    s_cardSoundProc = proc;
}

// 1 or 0 forces the answer; a negative value gives the choice back to the language. Labels already
// built keep their form until their next rebuild.
void UiCardSelectTestSetColumnLabels(int32_t columns) {
    s_cardColumnsTest = columns;
}

// Expects the id of an existing frame. Gives 0 if the frame does not carry this control or the
// index is out of range.
uint32_t UiCardSelectTestGetLabelModels(FrameId frameId, uint32_t index) {
    Frame* frame = FrameFromId(frameId);
    for (const FrameClassEntry& entry : frame->msg.m_classes)
        if (entry.proc == UiCardSelectFrameProc && entry.slot)
            return static_cast<const CUiCardSelect*>(static_cast<UiCtlInstance*>(entry.slot))
                ->LabelModelCount(index);
    return 0;
}
