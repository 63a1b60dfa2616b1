// The animated selection outline, the URL button and the tooltip-framed button on the
// recording back end: the outline's model, band and moving texture; the URL table's
// labels and pages; the framed button's child, insets, input and forwarding.
#include "UiCtlTest.h"
#include "UiCtlTestText.h"

#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameTimer.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Kv/Ui/Controls/UiCtlAnimSelection.h"
#include "Kv/Ui/UiApi.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The frame procs below are plain functions without a pointer to the fixture, so what they see
// goes into file-level vectors. SetUp clears them, which keeps one test's records out of the next.
std::vector<std::string> s_selUrls;
std::vector<std::u16string> s_selLabels;
// The data pointer is kept as an integer, so a note can be compared after its sender's data is
// gone. The defaulted comparison lets a test check a whole list of notes, and so their number and
// order, in one expectation.
struct UiSelTestNote {
    int32_t code;
    uint32_t notifyId;
    uintptr_t data;
    bool operator==(const UiSelTestNote&) const = default;
};
std::vector<UiSelTestNote> s_selNotes;

// Records on the way through and still hands each message to FrameDefProc, so listening doesn't
// replace the default handling. The URL is copied into a string, not kept as a pointer.
int UiSelTestListener(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_OPEN_URL)
        s_selUrls.emplace_back(static_cast<const char*>(param));
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        // Lower ids are left out, so the expected lists hold only notifications from
        // FRAME_NOTIFY_EX upwards.
        if (note->notifyId >= FRAME_NOTIFY_EX)
            s_selNotes.push_back(
                {note->childCode, note->notifyId, reinterpret_cast<uintptr_t>(note->data)});
    }
    return FrameDefProc(hdr, param, result);
}

// Pushed on a URL button: the coded labels it is given.
int UiSelTestLabelSpy(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == CTL_TEXTBTN_MSG_SET_CODED_TEXT)
        s_selLabels.emplace_back(*static_cast<const CodedString*>(param));
    return FrameDefProc(hdr, param, result);
}

// Looks the expected page up by id, so the tests check which URL entry a row uses and not the text
// of the address.
std::string UiSelTestUrl(uint32_t urlId) {
    char url[256];
    UrlGet(urlId, sizeof(url), url);
    return url;
}

} // namespace

class UiCtlAnimSelectionTest : public UiCtlTest {
protected:
    // The base runs first because the owner is created under its m_parent. The text context exists
    // before any frame of the test, and TearDown takes things down in the reverse order.
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        s_selUrls.clear();
        s_selLabels.clear();
        s_selNotes.clear();
        m_owner = FrameCreate(m_parent, 0, 0, UiSelTestListener, nullptr, nullptr);
        FrameSetRect(m_owner, {0, 0}, {600, 600});
        FrameSubscribe(m_owner, UI_MSG_OPEN_URL);
    }
    void TearDown() override {
        FrameDestroy(m_owner);
        m_text.reset();
        UiCtlTest::TearDown();
    }
    FrameId Selection(uint32_t style, Coord2f size) {
        FrameId id = FrameCreate(m_owner, style, 1, UiCtlAnimSelectionProc, nullptr, nullptr);
        FrameSetRect(id, {10, 10}, size);
        return id;
    }
    // Paints before reading the layer. Anything other than exactly one model gives null, so
    // callers assert the result before they use it.
    static CIGrModel* Model(FrameId id) {
        Paint(id);
        if (ModelCount(id, UI_CTL_ANIM_SELECTION_LAYER) != 1)
            return nullptr;
        return IGrModelFromHandle(F(id)->content.m_layers[UI_CTL_ANIM_SELECTION_LAYER][0]);
    }
    // The matrix holds the movement with its sign reversed: a translation of -0.5 is returned as
    // 0.5. Without a texture transform the result is -1, which no offset wrapped to one length can
    // equal.
    static float Offset(CIGrModel* model) {
        uint32_t count = 0;
        const GrMatrix* texture = IGrModelGetTextureTransforms(model, &count);
        return count ? -texture[0].m[0][3] : -1.0f;
    }
    // The band's inner edge: x of the bottom side's inner corners, y of the left side's.
    struct Vertex {
        // Mirrors the vertex memory that Vertices casts to: five floats without gaps, position
        // first. A change to the geoset's vertex format must be made here too, or the cast reads
        // the wrong fields.
        float x, y, z, u, v;
    };
    static std::vector<Vertex> Vertices(CIGrModel* model, uint32_t submodel) {
        const CIGrGeosetData* data = model->m_submodel[submodel].geoset->m_data;
        auto first = reinterpret_cast<const Vertex*>(data->m_vertices);
        return std::vector<Vertex>(first, first + data->m_vertexCount);
    }
    // Hands the timer message straight to the frame's classes with a chosen duration, so a test
    // sets the elapsed time without advancing the frame timers.
    static void Tick(FrameId id, float seconds) {
        FrameTimerMsg timer{UI_CTL_ANIM_SELECTION_TIMER, seconds};
        FrameMsgSendToClasses(F(id), FRAME_MSG_TIMER, &timer, nullptr);
    }
    // The row number itself travels in the pointer-sized create parameter; nothing is pointed to.
    // Child code 2 comes back in the notes the owner records.
    FrameId Url(uintptr_t row) {
        return FrameCreate(m_owner, 0, 2, UiCtlUrlProc, reinterpret_cast<const void*>(row),
                           nullptr);
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    FrameId m_owner = 0;
};

TEST_F(UiCtlAnimSelectionTest, TheOutlineIsTwoBandsScaledToTheFrame) {
    FrameId id = Selection(0, {200, 50});
    CIGrModel* model = Model(id);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->m_submodel.Count(), 2u);
    // Only the second band's material follows the texture transform.
    EXPECT_NE(model->m_submodel[0].material, model->m_submodel[1].material);
    EXPECT_EQ(model->m_submodel[0].sortOrder, 15u);
    // The geometry spans 0 to 1 and the world matrix gives it its size, so the band stretches with
    // the frame: 10/77 is about 26 units across the width of 200 but about 6.5 up the height of
    // 50.
    const GrMatrix* world = IGrModelGetWorldTransform(model, 0);
    EXPECT_FLOAT_EQ(world->m[0][0], 200.0f);
    EXPECT_FLOAT_EQ(world->m[1][1], 50.0f);
    EXPECT_FLOAT_EQ(world->m[2][2], 1.0f);

    for (uint32_t submodel = 0; submodel < 2; ++submodel) {
        std::vector<Vertex> v = Vertices(model, submodel);
        // Four sides with four vertices each, the two outer corners before the two inner ones.
        // Sides don't share vertices, so a corner can carry a different u on each side that meets
        // there.
        ASSERT_EQ(v.size(), 16u);
        // Bottom side: outer corners (0, 0) and (1, 0), inner ones inset by 10/77 on both axes.
        EXPECT_FLOAT_EQ(v[0].x, 0.0f);
        EXPECT_FLOAT_EQ(v[1].x, 1.0f);
        EXPECT_FLOAT_EQ(v[2].x, 10.0f / 77.0f);
        EXPECT_FLOAT_EQ(v[2].y, 10.0f / 77.0f);
        EXPECT_FLOAT_EQ(v[3].x, 1.0f - 10.0f / 77.0f);
        // u runs 0, 0.25, 0.5, 0.75, 1 around the corners.
        std::vector<float> u;
        for (uint32_t side = 0; side < 4; ++side)
            u.push_back(v[side * 4].u);
        // Vertex 13 ends the last side at the corner where vertex 0 starts. It needs u = 1, not 0,
        // or the texture would run backwards from 0.75 along that side.
        u.push_back(v[13].u);
        EXPECT_EQ(u, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
        // v: 0.5..1 in the first band, 0..0.5 in the second.
        EXPECT_FLOAT_EQ(v[0].v, submodel ? 0.5f : 1.0f);
        EXPECT_FLOAT_EQ(v[2].v, submodel ? 0.0f : 0.5f);
    }
    // The thin variant's band is 4/77.
    FrameId thin = Selection(UI_CTL_ANIM_SELECTION_STYLE_THIN, {77, 77});
    CIGrModel* thinModel = Model(thin);
    ASSERT_TRUE(thinModel);
    // At a frame size of 77 this band is 4 units wide.
    EXPECT_FLOAT_EQ(Vertices(thinModel, 0)[2].x, 4.0f / 77.0f);
}

// The offset moves by the speed times the timer's seconds, wrapped to one length.
TEST_F(UiCtlAnimSelectionTest, TheTextureMovesHalfOrAFifthOfALengthPerSecond) {
    const struct {
        uint32_t style;
        std::vector<float> offsets; // after each of four 1-second ticks
    } cases[] = {
        {0, {0.5f, 0.0f, 0.5f, 0.0f}},                                // 2 lengths in 4 s
        {UI_CTL_ANIM_SELECTION_STYLE_THIN, {0.2f, 0.4f, 0.6f, 0.8f}}, // 0.8 in 4 s
    };
    for (const auto& c : cases) {
        FrameId id = Selection(c.style, {40, 40});
        CIGrModel* model = Model(id);
        ASSERT_TRUE(model);
        EXPECT_FLOAT_EQ(Offset(model), 0.0f);
        std::vector<float> offsets;
        for (int i = 0; i < 4; ++i) {
            Tick(id, 1.0f);
            // The model pointer taken before the first tick is read without another paint, so each
            // tick has to move the transform of the existing model.
            offsets.push_back(Offset(model));
        }
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(offsets[i], c.offsets[i], 1e-5f) << c.style << " tick " << i;
        FrameDestroy(id);
    }
}

// The frame's own timer drives it: started on create and again on each tick.
TEST_F(UiCtlAnimSelectionTest, TheTimerKeepsRunning) {
    FrameId id = Selection(0, {40, 40});
    CIGrModel* model = Model(id);
    ASSERT_TRUE(model);
    for (int i = 0; i < 3; ++i)
        FrameTimerAdvance(0.1f);
    // Three steps of 0.1 s at half a length per second make 0.15. A timer that ran once and wasn't
    // started again would stop at 0.05.
    EXPECT_NEAR(Offset(model), 0.15f, 1e-4f);
    EXPECT_GT(Invalid(id), 0u) << "the content is rebuilt";
}

// ---- URL button ----

TEST_F(UiCtlAnimSelectionTest, EachRowHasItsLabelAndOpensItsPage) {
    // Indexed by row. Labels repeat, so a label alone doesn't identify a row: rows 0 and 5 both
    // show 40153 but open pages 26 and 31. A row missing here would be filled with zeros, while
    // one too many wouldn't compile.
    const struct {
        uint32_t urlId, labelId;
    } rows[UI_CTL_URL_ROWS] = {
        {26, 40153}, {27, 13},    {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},
        {33, 89069}, {34, 16},    {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044},
        {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518}, {44, 87519}, {45, 87520}, {46, 87521},
        {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
    };
    for (uintptr_t row = 0; row < UI_CTL_URL_ROWS; ++row) {
        FrameId id = Url(row);
        ASSERT_TRUE(FrameIsValid(id));
        ASSERT_TRUE(FrameHasClass(id, CtlTextBtnProc));
        // Cleared for each row, so the one-element lists below also prove that one activation
        // opens one page and sends one note.
        s_selUrls.clear();
        s_selNotes.clear();
        FrameSendMessage(id, CTL_TEXTBTN_MSG_ACTIVATE, nullptr, nullptr);
        EXPECT_EQ(s_selUrls, std::vector<std::string>{UiSelTestUrl(rows[row].urlId)}) << row;
        EXPECT_EQ(s_selNotes, (std::vector<UiSelTestNote>{{2, 6, 0}})) << "the click goes on";
        // Message 82 gives the row's label again.
        FrameAddClass(id, UiSelTestLabelSpy, uint32_t(0));
        // The spy joined after creation and can't have seen a label given then, so the same row is
        // sent once more to make the button repeat it.
        s_selLabels.clear();
        FrameSendMessage(id, UI_CTL_URL_MSG_SET_ROW, reinterpret_cast<const void*>(row), nullptr);
        EXPECT_EQ(s_selLabels, std::vector<std::u16string>{TextEncodeId(rows[row].labelId)}) << row;
        FrameDestroy(id);
    }
}

// Message 82 moves the button to another row: label and page.
TEST_F(UiCtlAnimSelectionTest, ARowChangeMovesLabelAndPage) {
    // Row 11 has label 12 and page 4, row 13 has label 59044 and page 17, so both values must
    // change.
    FrameId id = Url(11);
    FrameAddClass(id, UiSelTestLabelSpy, uint32_t(0));
    FrameSendMessage(id, UI_CTL_URL_MSG_SET_ROW, reinterpret_cast<const void*>(13), nullptr);
    EXPECT_EQ(s_selLabels, std::vector<std::u16string>{TextEncodeId(59044)});
    FrameSendMessage(id, CTL_TEXTBTN_MSG_ACTIVATE, nullptr, nullptr);
    EXPECT_EQ(s_selUrls, std::vector<std::string>{UiSelTestUrl(17)});
}

using UiCtlAnimSelectionDeathTest = UiCtlAnimSelectionTest;

// The DeathTest suffix makes googletest run this suite ahead of the ordinary ones.
TEST_F(UiCtlAnimSelectionDeathTest, ARowPastTheTableIsAsserted) {
    // The row count is the first invalid index. The statement runs in a child process, so the
    // failed creation leaves no frame behind in this one.
    EXPECT_DEATH(Url(UI_CTL_URL_ROWS), "url < arrsize\\(s_urlInfo\\)");
    // The last valid row must still be accepted, which pins the limit from both sides.
    FrameId id = Url(UI_CTL_URL_ROWS - 1);
    EXPECT_DEATH(FrameSendMessage(id, UI_CTL_URL_MSG_SET_ROW,
                                  reinterpret_cast<const void*>(UI_CTL_URL_ROWS), nullptr),
                 "url < arrsize\\(s_urlInfo\\)");
}

// ---- Tooltip-framed button ----

TEST_F(UiCtlAnimSelectionTest, TheFramedButtonIsACompactButtonInATipFrame) {
    CodedString label = TextEncodeId(23);
    // The style bit 0x800000 lies above the low 12 bits and has to survive in the button: with
    // 0x280 put in the low part, the result is 0x800280.
    FrameId id = FrameCreate(m_owner, 0x800000, 3, UiCtlTipButtonProc, &label, nullptr);
    FrameSetRect(id, {0, 0}, {120, 40});
    EXPECT_TRUE(FrameHasClass(id, UiCtlTipProc));
    FrameId button = FrameGetChild(id, UI_CTL_TIP_BUTTON_CHILD);
    ASSERT_TRUE(button);
    EXPECT_TRUE(FrameHasClass(button, UiCtlBtnProc));
    // The frame's style with its low 12 bits replaced.
    EXPECT_EQ(FrameGetStyle(button) & 0x800FFFu, 0x800280u);
    // The compact flag belongs to the class entry and not to the frame style, so it is looked up
    // in the button's class list.
    uint32_t buttonFlags = 0;
    for (const FrameClassEntry& entry : F(button)->msg.m_classes) {
        if (entry.proc == UiCtlBtnProc)
            buttonFlags = entry.flags;
    }
    EXPECT_EQ(buttonFlags & UI_CTL_BTN_FLAG_COMPACT, UI_CTL_BTN_FLAG_COMPACT);

    // The tip frame's insets, each 2 less.
    FrameInsets insets{-1, -1, -1, -1};
    // The fields start at -1, so a side the handler doesn't fill in fails the comparison.
    FrameMsgSendToClasses(F(id), FRAME_MSG_GET_INSETS, nullptr, &insets);
    EXPECT_EQ((std::vector<float>{insets.left, insets.bottom, insets.right, insets.top}),
              (std::vector<float>{5, 7, 5, 7}));
    Coord2f measured{0, 0};
    FrameMeasureMsg measure{300, 300, &measured};
    FrameMsgSendToClasses(F(id), FRAME_MSG_MEASURE, &measure, nullptr);
    // The answer is the button's own measure for the same limits, with no insets added.
    EXPECT_EQ(measured, FrameMeasure(button, {300, 300}));

    // Disabled: no mouse input on either; enabled: left button, move and hover.
    FrameEnable(id, 0);
    EXPECT_FALSE(FrameIsEnabled(button));
    EXPECT_EQ(F(id)->mouse.m_mask, 0u);
    EXPECT_EQ(F(button)->mouse.m_mask, 0u);
    FrameEnable(id, 1);
    EXPECT_TRUE(FrameIsEnabled(button));
    // Only these bits are required when enabled, and others may be set as well; when disabled the
    // whole mask must be 0.
    EXPECT_EQ(F(id)->mouse.m_mask & 0x11u, 0x11u);
    EXPECT_EQ(F(button)->mouse.m_mask & 0x11u, 0x11u);

    // The button's notifications come from the frame; class messages reach the button.
    FrameNotifyParent(button, CTL_BTN_NOTIFY_CLICKED, reinterpret_cast<const void*>(5), nullptr);
    // The note carries the frame's code 3 instead of the button's own child code, with the data 5
    // unchanged, and it arrives once.
    EXPECT_EQ(s_selNotes, (std::vector<UiSelTestNote>{{3, 6, 5}}));
    CtlSetMsg72(id, 1);
    // The value was set on the frame and is read from the button, so it must have been passed
    // down.
    EXPECT_EQ(CtlGetMsg73Raw(button), 1u);
}
