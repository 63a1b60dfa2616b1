// Floaters and speech balloons as frames over the game feeder: the rows and lifetime of
// a floating text, the numbers' size, icon and caption, the model floaters' animation
// and end, the zero-rectangle rule, the model text's layout, and a balloon's cleaning,
// display timer, fade and refilter.
#include "../GameFeeder.h"
#include "AtTestSupport.h"
#include "Engine/Gr/GrDdiRecorder.h"

#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/Chat/CtFilter.h"
#include "Kv/Ui/Game/AgentText/AtFloat.h"
#include "Kv/Ui/Game/AgentText/AtModelNumber.h"
#include "Kv/Ui/Game/AgentText/AtMonolog.h"
#include "Kv/Ui/Game/GmApi.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/Game/GmViewMsg.h"
#include "Kv/Ui/Options/DlgOptGeneral.h"
#include "Kv/Ui/UiIcon.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContent.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Frame/FrameTimer.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr AgentId AT_FLOAT_OWN = 1, AT_FLOAT_FOE = 2, AT_FLOAT_MATE = 3, AT_FLOAT_NOBODY = 77;

std::u16string Shown(const AtMonolog& balloon) {
    return balloon.m_text.Count() ? std::u16string(balloon.m_text.Ptr()) : std::u16string();
}

} // namespace

class AtFloatFrameTest : public CGameFeedTest {
protected:
    void SetUp() override {
        m_archive.Begin();
        CGameFeedTest::SetUp();
        // Texts are laid out into models on a device of the recording back end.
        m_recorder = std::make_unique<CGrDdiRecorder>();
        ImgStartup();
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        m_prefs.Begin();
        EnterMap(gm_feed::GAME_FEED_EXPLORABLE);
        OwnCharacter(AT_FLOAT_OWN, {1000, 1000});
        Npc(AT_FLOAT_FOE, {1200, 1000}, 0x300);
        Npc(AT_FLOAT_MATE, {1100, 1000}, gm_feed::GAME_FEED_OWN_TEAM);
        Turn(100);
        AtInitialize();
        AtFloatTestResetDirection();
        m_parent = FrameCreate(0, 0, 0, FrameDefProc, nullptr, nullptr);
        m_coded = AtTestCodedName(u"Ouch");
        Logged();
    }
    void TearDown() override {
        FrameDestroy(m_parent);
        EXPECT_EQ(AtFloatCount(), 0u) << "every floater left the list with its frame";
        AtDestroy();
        m_prefs.End();
        HandleClose(m_device);
        m_recorder.reset();
        CGameFeedTest::TearDown();
        m_archive.End();
    }
    FrameId Create(AgentId agent, FrameProc proc, const void* record) {
        return FrameCreate(m_parent, 0, 0x1000000 + int32_t(agent), proc, record, nullptr);
    }
    FrameId Text(uint32_t speedFlag) {
        const UiMsgAgentFloatText msg = {AT_FLOAT_FOE, 3, m_coded.c_str(),
                                         0xFF00FF00,   0, speedFlag};
        return Create(AT_FLOAT_FOE, AtFloatFrameProc, &msg);
    }
    FrameId Number(int32_t value, AgentId source = 0, uint32_t skill = 0, uint32_t mode = 0,
                   uint32_t kind = 0) {
        const UiMsgAgentFloatNumber msg = {AT_FLOAT_FOE, kind, m_coded.c_str(), 0,    0, 0,
                                           skill,        mode, source,          value};
        return Create(AT_FLOAT_FOE, AtModelNumberFrameProc, &msg);
    }
    FrameId ModelText() {
        const UiMsgAgentFloatModelText msg = {AT_FLOAT_FOE, 0, m_coded.c_str(), 0xFFFFFFFF, 0, {},
                                              AT_FLOAT_MATE};
        return Create(AT_FLOAT_FOE, AtModelTextFrameProc, &msg);
    }
    // The rendered frame's step as the frame system sends it to the subscribers.
    static void Render(FrameId frame, float seconds) {
        const FrameRenderBeginMsg msg = {seconds, seconds, nullptr};
        FrameMsgSendToClasses(FrameFromId(frame), FRAME_MSG_RENDER_BEGIN, &msg, nullptr);
    }
    static void Decoded(FrameId frame, const char16_t* text) {
        const FrameTextDecodedMsg msg = {0, text};
        FrameMsgSendToClasses(FrameFromId(frame), FRAME_MSG_TEXT_DECODED, &msg, nullptr);
    }
    // A balloon whose text control decoded `text`.
    FrameId Balloon(const char16_t* text, uint32_t ms = 0, uint32_t shorten = 0,
                    AgentId agent = AT_FLOAT_FOE) {
        const UiMsgAgentMonolog msg = {agent, m_coded.c_str(), ms, shorten};
        const FrameId balloon =
            FrameCreate(m_parent, 0, 0x2000000 + int32_t(agent), AtMonologFrameProc, &msg, nullptr);
        const FrameId child = FrameGetChild(balloon, AT_MONOLOG_CHILD_TEXT);
        CtlTextSetText(child, text);
        FrameNotifyParent(child, CTL_TEXT_NOTIFY_DECODED, nullptr, nullptr);
        return balloon;
    }

    AtTestArchive m_archive;
    std::unique_ptr<CGrDdiRecorder> m_recorder;
    HGrDevice m_device = nullptr;
    AtTestPrefs m_prefs;
    FrameId m_parent = 0;
    std::u16string m_coded;
};

TEST_F(AtFloatFrameTest, FloatingTextRisesFadesAndEndsByItsRow) {
    const struct { uint32_t speedFlag, row, quarters; } rows[] = {{1, 0, 5}, {0, 1, 8}, {7, 0, 5}};
    for (const auto& r : rows) {
        const FrameId frame = Text(r.speedFlag);
        const AtFloat* text = AtTestObject<AtFloat>(frame);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->m_row, r.row);
        EXPECT_EQ(text->m_offset.y, -15.0f);
        EXPECT_EQ(text->m_kind, 3);
        EXPECT_TRUE(text->m_flags & AT_FLAG_ABOVE_HEAD);
        EXPECT_TRUE(text->m_flags & AT_FLAG_HIDDEN);
        EXPECT_TRUE(FrameGetChild(frame, AT_FLOAT_CHILD_TEXT));
        EXPECT_EQ(AtFloatCount(), 1u);
        // A first short step is still fading in (steps of 1/64 s add up exactly).
        Render(frame, 0.015625f);
        EXPECT_EQ(text->m_color >> 24, r.row == 0 ? 64u : 8u);
        EXPECT_EQ(text->m_color & 0xFFFFFF, 0x00FF00u);
        Render(frame, 0.234375f);
        for (uint32_t q = 1; q < r.quarters; ++q) {
            ASSERT_TRUE(FrameIsValid(frame)) << "row " << r.row << " quarter " << q;
            Render(frame, 0.25f);
        }
        // Exactly at its distance it is still there (clear); past it, gone.
        ASSERT_TRUE(FrameIsValid(frame)) << "row " << r.row;
        EXPECT_NEAR(text->m_offset.y, 35.0f, 1e-4f);
        Render(frame, 0.01f);
        EXPECT_FALSE(FrameIsValid(frame)) << "row " << r.row;
        EXPECT_EQ(AtFloatCount(), 0u);
    }
}

TEST_F(AtFloatFrameTest, NumbersSizeIconAndCaption) {
    UiIconCreateSkillOverlays();
    const FrameId minus = Number(-5, AT_FLOAT_FOE);
    const AtModelNumber* n = AtTestObject<AtModelNumber>(minus);
    ASSERT_TRUE(n);
    EXPECT_TRUE(n->m_model);
    EXPECT_EQ(n->m_spline, 1u) << "zero or below";
    EXPECT_EQ(n->m_width, 32.0f);
    EXPECT_EQ(n->m_height, 52.0f);
    EXPECT_EQ(n->m_offset.y - n->m_base.y, 0.0f);
    EXPECT_EQ(n->m_skillImage, ~0u);
    EXPECT_TRUE(n->m_flags & AT_FLAG_ABOVE_CHEST);

    const AtModelNumber* big = AtTestObject<AtModelNumber>(Number(123456));
    EXPECT_EQ(big->m_spline, 0u);
    EXPECT_EQ(big->m_width, 96.0f) << "a sign and five digits";
    EXPECT_EQ(big->m_value, 123456);

    const AtModelNumber* icon =
        AtTestObject<AtModelNumber>(Number(12, AT_FLOAT_FOE, 1, AT_NUMBER_SKILL_ICON, 7));
    EXPECT_EQ(icon->m_width, 48.0f + 42.0f);
    EXPECT_NE(icon->m_skillImage, ~0u);
    EXPECT_TRUE(icon->m_model);

    // Captions: yellow for a valid non-hostile source, else red.
    const struct {
        AgentId source;
        uint32_t color;
    } captions[] = {{AT_FLOAT_MATE, AT_NUMBER_CAPTION_FRIEND},
                    {AT_FLOAT_OWN, AT_NUMBER_CAPTION_FRIEND},
                    {AT_FLOAT_FOE, AT_NUMBER_CAPTION_FOE},
                    {AT_FLOAT_NOBODY, AT_NUMBER_CAPTION_FOE},
                    {0, AT_NUMBER_CAPTION_FOE}};
    for (const auto& c : captions) {
        const FrameId frame = Number(-30, c.source, 1, AT_NUMBER_SKILL_CAPTION, 7);
        const AtModelNumber* named = AtTestObject<AtModelNumber>(frame);
        const FrameId caption = FrameGetChild(frame, AT_NUMBER_CHILD_CAPTION);
        ASSERT_TRUE(caption) << c.source;
        uint32_t color = 0;
        FrameSendMessage(caption, CTL_TEXT_MSG_GET_COLOR, nullptr, &color);
        EXPECT_EQ(color, c.color) << c.source;
        const Coord2f size = FrameMeasure(caption, {0.0f, 0.0f});
        EXPECT_EQ(named->m_height, 52.0f + size.y) << c.source;
        EXPECT_EQ(named->m_width, std::max(48.0f, size.x));
        EXPECT_EQ(named->m_skillImage, ~0u) << "a caption, no icon";
    }
    EXPECT_FALSE(FrameGetChild(minus, AT_NUMBER_CHILD_CAPTION)) << "no skill, no caption";
    FrameDestroyChildren(m_parent);
    UiIconReleaseAll();
}

TEST_F(AtFloatFrameTest, ModelFloaterFollowsItsSplineAndEndsAtItsDuration) {
    for (int32_t value : {12, -12}) {
        const FrameId frame = Number(value);
        AtModelNumber* n = AtTestObject<AtModelNumber>(frame);
        ASSERT_TRUE(n && n->m_model);
        const AtSpline& spline = AtFloatSpline(n->m_spline);
        auto curve = [&spline](uint32_t c, float t) {
            return AtSplineEvaluate(spline.curves[c].keys, spline.curves[c].count, t,
                                    spline.curves[c].cubic);
        };
        for (uint32_t q = 1; q <= 4; ++q) {
            Render(frame, 0.25f);
            ASSERT_TRUE(FrameIsValid(frame)) << value << " at " << q * 0.25f;
            const float t = 0.25f * float(q);
            EXPECT_EQ(n->m_time, t);
            EXPECT_FLOAT_EQ(FrameGetOpacity(frame), std::min(curve(AT_SPLINE_ALPHA, t), 1.0f));
            EXPECT_FLOAT_EQ(n->m_scale, curve(AT_SPLINE_SCALE, t) * n->m_factor);
            EXPECT_FLOAT_EQ(n->m_offset.y - n->m_base.y, curve(AT_SPLINE_RISE, t) * n->m_factor);
        }
        Render(frame, 0.25f);
        EXPECT_FALSE(FrameIsValid(frame)) << value << ": clear at exactly 1.25 s";
    }
    // Past the duration in one step.
    const FrameId late = Number(3);
    Render(late, 1.3f);
    EXPECT_FALSE(FrameIsValid(late));
}

TEST_F(AtFloatFrameTest, SecondFloaterBesideAnUnplacedOneThirdNotMoved) {
    // Unplaced floaters keep an all-zero rectangle.
    const AtModelNumber* first = AtTestObject<AtModelNumber>(Number(5));
    EXPECT_EQ(first->m_offset.x, 0.0f) << "none live: not spaced";
    const AtModelNumber* second = AtTestObject<AtModelNumber>(Number(5));
    EXPECT_FLOAT_EQ(second->m_offset.x, 32.0f * second->m_factor + 10.0f);
    EXPECT_EQ(second->m_base.x, second->m_offset.x);
    const AtModelNumber* third = AtTestObject<AtModelNumber>(Number(5));
    EXPECT_EQ(third->m_offset.x, 0.0f) << "two live: spaced by overlap, and nothing overlaps";
    EXPECT_EQ(AtFloatCount(), 3u);
    EXPECT_EQ(AtFloatAt(2), third);
}

TEST_F(AtFloatFrameTest, FloaterScalePreferenceSetsTheSize) {
    PrefSetValue(PREF_VALUE_FLOATER_SCALE, 0);
    const float small = AtTestObject<AtModelNumber>(Number(1))->m_factor;
    PrefSetValue(PREF_VALUE_FLOATER_SCALE, 100);
    const float large = AtTestObject<AtModelNumber>(Number(1))->m_factor;
    EXPECT_GE(small, 0.5f);
    EXPECT_LE(small, 0.7f * 1.1f);
    EXPECT_LE(large, 1.5f * 1.1f);
    if (small > 0.5f) {
        EXPECT_FLOAT_EQ(large / small, 1.5f / 0.7f);
    }
}

TEST_F(AtFloatFrameTest, ModelTextLaysOutOnceDecodedAndKeepsItsRise) {
    const FrameId frame = ModelText();
    AtModelText* text = AtTestObject<AtModelText>(frame);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->m_spline, 2u);
    // The text's own decoding may have come already; this piece lays out again.
    Decoded(frame, u"Evaded");
    ASSERT_TRUE(text->m_model);
    EXPECT_GT(text->m_width, 0.0f);
    EXPECT_GT(text->m_height, 0.0f);
    EXPECT_EQ(AtFloatCount(), 1u);
    for (float t : {0.25f, 0.5f, 0.25f}) {
        Render(frame, t);
        EXPECT_FLOAT_EQ(text->m_offset.y - text->m_base.y, 22.102146f * text->m_factor);
    }
    Render(frame, 0.5f);
    EXPECT_FALSE(FrameIsValid(frame)) << "1.5 s: past its duration";

    // A text that lays out into nothing floats nothing.
    const FrameId empty = ModelText();
    Logged();
    Decoded(empty, u"");
    EXPECT_FALSE(FrameIsShown(empty));
    Render(empty, 0.01f);
    EXPECT_FALSE(FrameIsValid(empty));
    EXPECT_NE(Logged().find("AtModelText::SetText (agent 2): the text laid out into no model"),
              std::string::npos);
}

TEST_F(AtFloatFrameTest, BalloonCleansItsTextAndShowsItForItsTime) {
    const FrameId balloon = Balloon(u"<p>Take the [Sword;12345]<p>");
    const AtMonolog* b = AtTestObject<AtMonolog>(balloon);
    ASSERT_TRUE(b);
    EXPECT_EQ(Shown(*b), u"Take the [Sword]");
    EXPECT_TRUE(FrameIsShown(balloon));
    EXPECT_TRUE(b->m_flags & AT_FLAG_ABOVE_HEAD);
    EXPECT_FALSE(b->m_flags & AT_FLAG_KIND) << "timed from the text";
    // 1 s and 0.075 s per character shown.
    const float seconds = GmTextGetDisplaySeconds(u"Take the [Sword]");
    EXPECT_FLOAT_EQ(seconds, 1.0f + 0.075f * 16.0f);
    FrameTimerAdvance(seconds - 0.05f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(balloon), 1.0f);
    FrameTimerAdvance(0.1f);
    FrameContentOnUpdate(0.5f);
    ASSERT_TRUE(FrameIsValid(balloon));
    EXPECT_NEAR(FrameGetOpacity(balloon), 0.5f, 0.01f) << "fading out over a second";
    FrameContentOnUpdate(0.6f);
    FrameContentOnUpdate(0.01f); // an ended fade destroys at the next update
    EXPECT_FALSE(FrameIsValid(balloon));

    // A payload's time runs from the creation; player speech is not markup.
    const FrameId timed = Balloon(u"<a=1>", 500);
    EXPECT_TRUE(AtTestObject<AtMonolog>(timed)->m_flags & AT_FLAG_KIND);
    EXPECT_EQ(Shown(*AtTestObject<AtMonolog>(timed)), u"<a=1>");
    EXPECT_GT(FrameMeasure(timed, {0.0f, 0.0f}).x, 2.0f);
    FrameTimerAdvance(0.55f);
    FrameContentOnUpdate(1.1f);
    FrameContentOnUpdate(0.01f);
    EXPECT_FALSE(FrameIsValid(timed));
}

TEST_F(AtFloatFrameTest, BalloonShortensAndRefiltersFromTheUnfilteredText) {
    const std::u16string c31(31, u'x'), c32 = c31 + u"y";
    EXPECT_EQ(Shown(*AtTestObject<AtMonolog>(Balloon(c31.c_str(), 0, 1, AT_FLOAT_FOE))), c31);
    EXPECT_EQ(Shown(*AtTestObject<AtMonolog>(Balloon(c32.c_str(), 0, 1, AT_FLOAT_MATE))),
              std::u16string(28, u'x') + u"...");
    EXPECT_EQ(Shown(*AtTestObject<AtMonolog>(Balloon(c32.c_str(), 0, 0, AT_FLOAT_OWN))), c32);

    ChatFilterTestReset(u"\uFEFF[ChatFilter]\nmeow = Censor\n");
    const FrameId balloon = Balloon(u"a meow", 0, 0, AT_FLOAT_NOBODY);
    const AtMonolog* b = AtTestObject<AtMonolog>(balloon);
    EXPECT_EQ(Shown(*b), u"a ----");
    ChatFilterTestReset(nullptr);
    FrameBroadcast(UI_MSG_CHAT_FILTER_CHANGED, reinterpret_cast<const void*>(uintptr_t(0)),
                   nullptr);
    EXPECT_EQ(Shown(*b), u"a meow") << "cleaned again from the words as said";
    ChatFilterTestReset(u"\uFEFF[ChatFilter]\nmeow = Suppress\n");
    FrameBroadcast(UI_MSG_CHAT_FILTER_CHANGED, reinterpret_cast<const void*>(uintptr_t(0)),
                   nullptr);
    EXPECT_EQ(Shown(*b), u"");
    ChatFilterTestReset(nullptr);
    FrameBroadcast(UI_MSG_CHAT_FILTER_CHANGED, reinterpret_cast<const void*>(uintptr_t(0)),
                   nullptr);
    EXPECT_EQ(Shown(*b), u"") << "an emptied text stays empty";
    const Coord2f none = AtTestObject<AtMonolog>(balloon)->Measure({100.0f, 100.0f});
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
}

// A repaint of the frame's content as the frame system runs it, laid out at a size.
TEST_F(AtFloatFrameTest, RepaintAddsTheBubbleTheTextAndTheFloatersModel) {
    // A screen to be seen on, at the unit pixel size every test assumes (as the book
    // pages do).
    FrameComputeScale(1024, 768);
    FrameSetRect(m_parent, {0, 0}, {800, 600});
    const FrameId balloon = Balloon(u"Hello there");
    const FrameId number = Number(42);
    FrameShow(number, 1);
    FrameSetRect(balloon, {100, 100}, {120, 40});
    FrameSetRect(number, {300, 100}, {40, 40});
    FrameLayoutRun();
    FrameContentClear(balloon);
    FrameContentClear(number);
    FrameContentOnUpdate(0.0f);
    const CFrameContent& content = FrameFromId(balloon)->content;
    EXPECT_EQ(content.m_layers[0].Count(), 1u) << "the bubble";
    EXPECT_GE(content.m_layers[6].Count(), 1u) << "the text";
    const CFrameContent& numberContent = FrameFromId(number)->content;
    EXPECT_EQ(numberContent.m_layers[8].Count(), 1u);
    // The balloon paints with its bubble's layer only (its own repaints clear every
    // layer): a repaint of the text's layer alone adds nothing.
    FrameContentClearLayers(balloon, 1u << 6);
    FrameContentOnUpdate(0.0f);
    EXPECT_EQ(content.m_layers[0].Count(), 1u);
    EXPECT_EQ(content.m_layers[6].Count(), 0u);
}

namespace {

// The agent views' float broadcasts reach the game view's handling, which makes the floater.
int AtFloatViewProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case AV_UI_MSG_FLOAT_TEXT:
    case AV_UI_MSG_FLOAT_NUMBER:
    case AV_UI_MSG_FLOAT_MESSAGE:
        return GmViewOnUiMessage(hdr->frameId, hdr->msgId, param, result) ? 1 : 0;
    default:
        return FrameDefProc(hdr, param, result);
    }
}

} // namespace

TEST_F(AtFloatFrameTest, AgentViewBroadcastsBecomeFloatersOverTheirAgent) {
    const FrameId view = FrameCreate(0, 0, 0x5CE, AtFloatViewProc, nullptr, nullptr);
    for (uint32_t msg : {uint32_t(AV_UI_MSG_FLOAT_TEXT), uint32_t(AV_UI_MSG_FLOAT_NUMBER),
                         uint32_t(AV_UI_MSG_FLOAT_MESSAGE)})
        FrameSubscribe(view, msg);
    Coord3f at;
    AvGetPosition(AT_FLOAT_FOE, &at);
    GmCamSnapView({at.x - 300.0f, at.y, at.z - 200.0f}, at, 1.0f);
    IAgentView::CChar* foe = AvCharFind(AT_FLOAT_FOE);
    ASSERT_TRUE(foe);
    foe->FloatNumber(0, uint32_t(-7), AT_FLOAT_OWN);
    const FrameId number = FrameGetChild(view, 0x1000000 + int32_t(AT_FLOAT_FOE));
    ASSERT_TRUE(number) << "the number over the foe";
    const AtModelNumber* n = AtTestObject<AtModelNumber>(number);
    EXPECT_EQ(n->m_value, -7);
    EXPECT_EQ(n->m_agent, AT_FLOAT_FOE);
    EXPECT_EQ(n->m_source, AT_FLOAT_OWN);
    EXPECT_EQ(n->m_spline, 1u);
    EXPECT_EQ(FrameGetLayer(number), -7);
    FrameDestroy(number);
    foe->FloatText(1, m_coded.c_str(), 0xFFFF0000, 0, 0);
    const FrameId text = FrameGetChild(view, 0x1000000 + int32_t(AT_FLOAT_FOE));
    ASSERT_TRUE(text);
    EXPECT_EQ(AtTestObject<AtFloat>(text)->m_row, 1u) << "speed flag 0: the slow row";
    EXPECT_EQ(AtTestObject<AtFloat>(text)->m_color, 0xFFFF0000u);
    FrameDestroy(view);
}
