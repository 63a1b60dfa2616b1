// The store's background scene: the critically damped step it glides by, the presets an
// item or a wizard state picks, the quad's top offset, the colours and alphas drawn, and
// the store frame choosing presets and music as items are shown and states change.
#include "StoreTestSeams.h"

#include "Base/Rtl/Smooth.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Store/Store.h"
#include "Kv/Ui/Store/StoreScene.h"
#include "Kv/Ui/UiCtlTest.h"
#include "Kv/Ui/UiCtlTestText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Each case worked from omega = 2 / smooth time, x = omega dt,
// e = 1 / (1 + x + x^2/2 + x^3/6), temp = (velocity + omega (value - target)) dt.
TEST(StoreSceneSpring, StepTable) {
    struct Case {
        float smoothTime, value, target, velocity, dt;
        float wantValue, wantVelocity;
    };
    // The step then gives value = target + (value - target + temp) e and velocity = (velocity -
    // omega temp) e. First row: omega = 2, x = 0.2, e = 0.818777, temp = 0.2, so value = 1.2 e =
    // 0.982533 and velocity = -0.4 e = -0.327511. The sixth row starts on its target and still
    // moves, carried by its velocity of -2.
    const Case cases[] = {
        {1.0f, 1, 0, 0, 0.1f, 0.982533f, -0.327511f},
        {1.0f, 0, 97, 0, 0.5f, 24.25f, 72.75f}, // x = 1: e = 0.375 exactly
        {1.0f, 4, 16, 3, 0.016f, 4.052502f, 3.556356f},
        {0.25f, 0, 1, 0, 0.1f, 0.183797f, 2.902056f},
        {0.25f, 1, 0, 0, 0.25f, 0.473684f, -2.526316f},
        {0.25f, 0.5f, 0.5f, -2, 0.05f, 0.432916f, -0.805009f},
        {1.0f, 255, 0, 0, 0, 255, 0}, // no time: nothing moves
    };
    for (const Case& c : cases) {
        // Three axes: the case on one, the others at rest or mirrored, never mixed in.
        SmoothSpring3 s3 = {c.smoothTime, {c.value, 7, -c.value}, {c.target, 7, -c.target},
                            {c.velocity, 0, -c.velocity}};
        SmoothSpring3Update(&s3, c.dt);
        // The tolerance grows with the expected number: about 0.0004 around 1, but 0.005 for
        // 24.25.
        EXPECT_NEAR(s3.value.x, c.wantValue, 2e-4f * (1 + std::abs(c.wantValue))) << c.dt;
        EXPECT_NEAR(s3.velocity.x, c.wantVelocity, 2e-4f * (1 + std::abs(c.wantVelocity))) << c.dt;
        // The y axis starts on its target without velocity, so it must stay there exactly; a
        // tolerance would hide a leak from the other axes.
        EXPECT_EQ(s3.value.y, 7.0f);
        EXPECT_EQ(s3.velocity.y, 0.0f);
        EXPECT_NEAR(s3.value.z, -c.wantValue, 2e-4f * (1 + std::abs(c.wantValue)));
        SmoothSpring s1 = {c.smoothTime, c.value, c.target, c.velocity};
        SmoothSpringUpdate(&s1, c.dt);
        // Compared exactly: the single spring and one axis of the triple one must come to the same
        // floats, not just close ones.
        EXPECT_EQ(s1.value, s3.value.x);
        EXPECT_EQ(s1.velocity, s3.velocity.x);
    }
}

TEST(StoreScenePresets, ItemsAndStates) {
    struct ItemCase {
        uint32_t item;
        int32_t model; // -1: no item preset
    };
    // Picked at the edges of the item ranges, where an off-by-one would show: 6 and 7, 13 and 14,
    // 15 and 16, 17 and 18, 36 and 37. STORE_SCENE_NO_ITEM and the largest number must find no
    // preset either.
    const ItemCase items[] = {
        {0, 0},  {6, 0},  {7, 1},   {13, 1},  {14, 3},  {15, 3},  {16, 2},  {17, 2},
        {18, -1}, {26, -1}, {27, 0}, {28, 1}, {29, 3},  {30, -1}, {31, 0},  {36, 0},
        {37, -1}, {42, -1}, {43, 0}, {48, 0}, {49, -1}, {99, -1}, {STORE_SCENE_NO_ITEM, -1},
        {0xFFFFFFFF, -1},
    };
    const Coord3f colours[4] = {{4, 16, 97}, {95, 66, 22}, {60, 25, 39}, {113, 63, 106}};
    const uint32_t themes[4] = {0xA916DEDA, 0x41BDBC26, 0xF1145736, 0x6838B489};
    for (const ItemCase& c : items) {
        StoreScenePreset preset{};
        ASSERT_EQ(StoreSceneItemPreset(c.item, &preset), c.model >= 0) << c.item;
        // The model is the index into the colour and theme tables below, so -1 must not get past
        // this point.
        if (c.model < 0)
            continue;
        EXPECT_EQ(preset.model, uint32_t(c.model)) << c.item;
        EXPECT_EQ(preset.colour.x, colours[c.model].x) << c.item;
        EXPECT_EQ(preset.colour.y, colours[c.model].y) << c.item;
        EXPECT_EQ(preset.colour.z, colours[c.model].z) << c.item;
        EXPECT_EQ(preset.theme, themes[c.model]) << c.item;
    }
    // Indexed by state. A state's preset picks a model but has a black colour and leaves the theme
    // alone, unlike an item's, which sets all three.
    const uint32_t stateModels[STORE_STATES] = {0, 4, 0, 0, 0, 0, 0, 2, 0, 1, 4};
    for (uint32_t state = 0; state < STORE_STATES; ++state) {
        StoreScenePreset preset = StoreSceneStatePreset(state);
        EXPECT_EQ(preset.model, stateModels[state]) << state;
        EXPECT_EQ(preset.colour.x + preset.colour.y + preset.colour.z, 0.0f) << state;
        EXPECT_EQ(preset.theme, STORE_SCENE_THEME_UNCHANGED) << state;
    }
    // Here -1 stands for any negative result: the loop folds those into -1, so the sign is checked
    // for states 7 and 8 but not the number. The other states are compared exactly.
    const float tops[STORE_STATES] = {0, 0, 0, 0, 0, 0, 0, -1, -1, 105, 105};
    for (uint32_t state = 0; state < STORE_STATES; ++state)
        EXPECT_EQ(StoreSceneQuadTop(state) < 0 ? -1.0f : StoreSceneQuadTop(state), tops[state]) << state;
}

TEST(StoreSceneState, InitApplyAndGlide) {
    StoreScene scene;
    StoreSceneInit(&scene);
    EXPECT_EQ(scene.item, STORE_SCENE_NO_ITEM);
    EXPECT_EQ(scene.colour.smoothTime, 1.0f);
    EXPECT_EQ(scene.colour.value.x, 1.0f);
    EXPECT_EQ(scene.colour.target.x, 1.0f);
    // The weights have a quarter of the colour's smooth time, so the models change over faster
    // than the background.
    for (const SmoothSpring& w : scene.weights) {
        EXPECT_EQ(w.smoothTime, 0.25f);
        EXPECT_EQ(w.value + w.target + w.velocity, 0.0f);
    }
    // An item with a preset on a catalogue page: its model, colour and theme.
    scene.item = 16;
    // Apply returns the theme to play and sets the targets that StoreSceneUpdate later moves the
    // values to. Item 16 has model 2, hence the colour (60, 25, 39) and a target of 1 for weight 2
    // alone.
    EXPECT_EQ(StoreSceneApply(&scene, STORE_STATE_STORE_START), 0xF1145736u);
    EXPECT_EQ(scene.colour.target.x, 60.0f);
    EXPECT_EQ(scene.colour.target.z, 39.0f);
    for (uint32_t i = 0; i < STORE_SCENE_MODELS; ++i)
        EXPECT_EQ(scene.weights[i].target, i == 2 ? 1.0f : 0.0f) << i;
    // The start page's own preset wins over the item.
    EXPECT_EQ(StoreSceneApply(&scene, STORE_STATE_START), STORE_SCENE_THEME_UNCHANGED);
    EXPECT_EQ(scene.weights[0].target, 1.0f);
    EXPECT_EQ(scene.weights[2].target, 0.0f);
    EXPECT_EQ(scene.colour.target.x + scene.colour.target.y + scene.colour.target.z, 0.0f);
    // A second of glide: the chosen weight near 1, the colour most of the way.
    scene.item = 7;
    StoreSceneApply(&scene, STORE_STATE_CONFIRM);
    // For the weights omega is 8, and a spring from 0 to 1 is at about 1 - 9 exp(-8) = 0.997 after
    // a second. For the colour omega is 2, so x goes from 1 to about 95 - 94 * 3 exp(-2) = 57,
    // between the bounds of 47.5 and 95.
    for (int i = 0; i < 60; ++i)
        StoreSceneUpdate(&scene, 1.0f / 60);
    EXPECT_GT(scene.weights[1].value, 0.95f);
    EXPECT_LT(scene.weights[1].value, 1.0f);
    // Weight 0 was the target on the start page, but no update ran before the target moved to
    // weight 1. Its value is therefore still exactly 0.
    EXPECT_EQ(scene.weights[0].value, 0.0f);
    EXPECT_GT(scene.colour.value.x, 0.5f * 95);
    EXPECT_LT(scene.colour.value.x, 95.0f);
}

TEST(StoreSceneState, ClearColourAndAlpha) {
    StoreScene scene;
    StoreSceneInit(&scene);
    EXPECT_EQ(StoreSceneClearColour(scene), 0xFF000001u); // value (1, 0, 0): blue 1
    scene.colour.value = {10.7f, 20.2f, 97.9f};
    // Fractions are cut off and x goes to the lowest byte: 10 is 0A, 20 is 14, 97 is 61, under an
    // alpha of FF.
    EXPECT_EQ(StoreSceneClearColour(scene), 0xFF61140Au);
    scene.colour.value = {-3, 255.5f, 300};
    // Each channel is clamped to 0..255 before packing: -3 becomes 00, 255.5 and 300 become FF.
    // Without that a spring value out of range would spill into the neighbouring channel.
    EXPECT_EQ(StoreSceneClearColour(scene), 0xFFFFFF00u);
    // The alpha is 102 times the weight, clamped to a byte: 0.5 gives 51, 3.0 would give 306 and
    // stops at 255, and a weight slightly below zero gives 0 instead of wrapping round.
    EXPECT_EQ(StoreSceneModelAlpha(1.0f), 102u);
    EXPECT_EQ(StoreSceneModelAlpha(0.5f), 51u);
    EXPECT_EQ(StoreSceneModelAlpha(0.0f), 0u);
    EXPECT_EQ(StoreSceneModelAlpha(-0.1f), 0u);
    EXPECT_EQ(StoreSceneModelAlpha(3.0f), 255u);
}

namespace {

// The music calls as text, "music mode theme", filled by the frame procs below and emptied by
// Calls().
std::vector<std::string> s_sceneCalls;

// The entries are matched by position, so their order must follow the members of StoreFrameProcs.
// Most do nothing; the two that create a child make a plain frame with the requested code, so that
// FrameGetChild finds it, and one records the music.
const StoreFrameProcs s_sceneFrameProcs = {
    [](uint32_t) {},
    []() {},
    []() {},
    [](const StoreNewAccountRecord*) {},
    [](const StoreLinkRecord*) {},
    [](const StorePurchaseRecord*) {},
    []() {},
    [](FrameId store, int32_t code, uint32_t, uint32_t) { FrameCreate(store, 0, code, FrameDefProc, nullptr, nullptr); },
    [](FrameId store, int32_t code, uint32_t style) { FrameCreate(store, style, code, FrameDefProc, nullptr, nullptr); },
    [](FrameId, const char16_t*) {},
    [](uint32_t mode, uint32_t theme) {
        s_sceneCalls.push_back("music " + std::to_string(mode) + " " + std::to_string(theme));
    },
    []() {},
    []() {},
    []() {},
    [](uint32_t) {},
    []() {},
    []() {},
};

} // namespace

class StoreSceneFrameTest : public UiCtlTest {
protected:
    // The account, the shop procs and the frame procs are set before the store frame is created,
    // because its proc may use them from its first message on. A result with error 0 and then a
    // catalogue follow, which leave the store on its start page. The calls made on the way are
    // dropped, so a test sees only its own.
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        s_sceneCalls.clear();
        g_storeTestAccount = &m_account;
        StoreShopSetProcs(&g_storeTestProcs);
        StoreFrameSetProcs(&s_sceneFrameProcs);
        m_fileScope = std::make_unique<StoreTestFileScope>(&m_files);
        m_game = FrameCreate(0, 0, 0, FrameDefProc, nullptr, nullptr);
        const StoreCreateParam param = {77, 0, 0};
        m_store = FrameCreate(m_game, 64, 4, StoreFrameProc, &param, nullptr);
        uint32_t error = 0;
        Event(NET_EVENT_STORE_RESULT, &error, 4);
        auto record = std::make_unique<KcStoreCatalogRecord>();
        *record = {};
        record->a = 1;
        record->count = 3;
        Event(NET_EVENT_STORE_CATALOG, record.get(), sizeof(*record));
        s_sceneCalls.clear();
    }
    // Destroying the game frame takes the store with it. The global procs and the account are
    // reset only afterwards, since the frames could still call them while they go.
    void TearDown() override {
        FrameDestroy(m_game);
        m_fileScope.reset();
        m_text.reset();
        UiCtlTest::TearDown();
        StoreFrameSetProcs(nullptr);
        StoreShopSetProcs(nullptr);
        g_storeTestAccount = nullptr;
    }
    // The message points at the caller's data and both live on the stack or in a local record, so
    // they are good only while the broadcast runs.
    void Event(uint32_t code, const void* data, uint32_t bytes) {
        FrameAppEventMsg msg{0, code, bytes, data};
        FrameMsgBroadcast(FRAME_MSG_APP_EVENT, &msg, nullptr);
    }
    void Show(uint32_t item) { FrameBroadcast(STORE_MSG_SHOW_ITEM, &item, nullptr); }
    void Category(uint32_t category) { FrameBroadcast(STORE_MSG_SHOW_CATEGORY, &category, nullptr); }
    // Swaps the log out, so each check covers just the calls since the previous one.
    std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        calls.swap(s_sceneCalls);
        return calls;
    }
    // Goes by the weight targets, which change as soon as a preset is applied, so no time has to
    // pass before the check. The answer 99 means that no weight is aimed at 1.
    uint32_t ChosenModel() {
        const StoreScene* scene = StoreFrameGetScene(m_store);
        uint32_t chosen = 99;
        for (uint32_t i = 0; i < STORE_SCENE_MODELS; ++i)
            if (scene->weights[i].target == 1.0f)
                chosen = i;
        return chosen;
    }
    Coord3f Target() { return StoreFrameGetScene(m_store)->colour.target; }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    StoreTestAccount m_account;
    StoreTestFiles m_files;
    std::unique_ptr<StoreTestFileScope> m_fileScope;
    FrameId m_game = 0;
    FrameId m_store = 0;
};

TEST_F(StoreSceneFrameTest, ItemsSwitchModelAndMusicTheStartPageWins) {
    ASSERT_TRUE(StoreFrameGetScene(m_store));
    // A frame that is not a store has no scene to give.
    EXPECT_EQ(StoreFrameGetScene(m_game), nullptr);
    for (uint32_t i = 0; i < STORE_SCENE_MODELS; ++i)
        EXPECT_TRUE(StoreFrameGetScene(m_store)->models[i]) << i;
    EXPECT_EQ(ChosenModel(), 0u); // the start page
    // Category 0 leads to a page whose own model is 1 and category 1, further down, to one with
    // model 4. That tells the state's choice apart from the item's: 16 switches to model 2.
    Category(0);
    EXPECT_EQ(ChosenModel(), 1u);
    Show(16);
    EXPECT_EQ(ChosenModel(), 2u);
    EXPECT_EQ(Target().x, 60.0f);
    EXPECT_EQ(Calls(), std::vector<std::string>{"music 4 " + std::to_string(0xF1145736u)});
    // Item 20 has no preset: the theme stays, the state's model with a black target.
    Show(20);
    EXPECT_EQ(ChosenModel(), 1u);
    EXPECT_EQ(Target().x + Target().y + Target().z, 0.0f);
    EXPECT_TRUE(Calls().empty());
    Category(1);
    EXPECT_EQ(ChosenModel(), 4u);
    Show(7);
    EXPECT_EQ(ChosenModel(), 1u);
    // Item 7 brings its own model and theme again, so the music changes although the item before
    // it had left the theme alone.
    EXPECT_EQ(Calls(), std::vector<std::string>{"music 4 " + std::to_string(0x41BDBC26u)});
    // Back on the start page the item's preset gives way to the state's, with no theme.
    uint32_t press = 0;
    // The button is a plain frame here and cannot be pressed, so its notification is sent to the
    // store by hand.
    FrameNotifyParent(FrameGetChild(m_store, STORE_CHILD_BTN_SHOP_PREV), 6, &press, nullptr);
    EXPECT_EQ(ChosenModel(), 0u);
    EXPECT_EQ(Target().x + Target().y + Target().z, 0.0f);
    EXPECT_TRUE(Calls().empty());
}
