// The default procedures: focus on a click, Tab order inside dialogs, the dialog's
// first tab stop, enabling a dialog's children, and the plain look of element requests.
#include "Engine/Frame/FrameDrawTest.h"

#include "Base/Os/OsInput.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

// The class query hands over a place for a base procedure; writing CtlDefProc there puts it among
// the frame's classes. The query still goes on to FrameDefProc, as nothing here returns early.
int CtlDefTestControl(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY)
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefProc;
    return FrameDefProc(hdr, param, result);
}

int CtlDefTestDialog(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY)
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefDlgProc;
    return FrameDefProc(hdr, param, result);
}

// A frame of neither default procedure.
int CtlDefTestPlain(const FrameMsgHdr* hdr, const void* param, void* result) {
    return FrameDefProc(hdr, param, result);
}

// Asks for an element of kind 1 over its client in every layer being rebuilt.
int CtlDefTestElements(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY)
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefProc;
    // This procedure gets the element message it sends as well, since it goes to the frame's own
    // classes, but it acts on the done message alone, so one request does not set off another.
    if (hdr->msgId == FRAME_MSG_PAINT_DONE) {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer) {
            // The mask has one bit per layer: bit 3 set means that layer 3 is being rebuilt.
            // Asking once for each set bit is what gives one model per layer in the test below.
            if (done->layers & (1u << layer)) {
                FramePaintMsg element{1, 0, {0, 0, 8, 8}, layer, nullptr};
                FrameMsgSendToClasses(FrameFromId(hdr->frameId), FRAME_MSG_PAINT, &element,
                                      nullptr);
            }
        }
    }
    return FrameDefProc(hdr, param, result);
}

constexpr uint32_t TAB = CTL_STYLE_TABSTOP;

} // namespace

// A dialog D in child order: A, P (a container with p1 and p2), B, X (a tab stop that is
// no control), C. Every control but p2 is a tab stop.
class CtlDefTest : public FrameDrawTest {
protected:
    void SetUp() override {
        FrameDrawTest::SetUp();
        Build(true);
    }
    // Only the maps are emptied here, not the frames of an earlier tree, so a test that builds a
    // second time destroys the old D first. Without the flag D is an ordinary control.
    void Build(bool dialog) {
        m_ids.clear();
        m_names.clear();
        Add("D", 0, 0, dialog ? CtlDefTestDialog : CtlDefTestControl);
        Add("A", "D", TAB);
        Add("P", "D", TAB);
        Add("p1", "P", TAB);
        Add("p2", "P", 0);
        Add("B", "D", TAB);
        Add("X", "D", TAB, CtlDefTestPlain);
        Add("C", "D", TAB);
        Update();
    }
    // A parent has to be added before its children: an unknown name would make the map insert id
    // 0, and the child would land at the top level. A null parent asks for the top level on
    // purpose.
    FrameId Add(const char* name, const char* parent, uint32_t style,
                FrameProc proc = CtlDefTestControl) {
        FrameId id = FrameCreate(parent ? m_ids[parent] : 0, style, 0, proc, nullptr, nullptr);
        FrameSetRect(id, {10, 10}, {parent ? 50.0f : 500.0f, 50});
        m_ids[name] = id;
        m_names[id] = name;
        return id;
    }
    std::string Focus() {
        FrameId focus = FrameGetKeyFocus();
        return focus ? m_names[focus] : "-";
    }
    // A key down as the focus receives it.
    void Key(uint32_t key, uint32_t modifiers) {
        // The modifier bits follow the cases below: 1 is Alt, 2 is Ctrl, 4 is Shift, and 6 is Ctrl
        // with Shift.
        FrameKeyMsg msg{key, 0, modifiers};
        FrameMsgSendToClasses(F(FrameGetKeyFocus()), FRAME_MSG_KEY_DOWN, &msg, nullptr);
    }
    void Click(const char* name, int32_t button) {
        // The button number also gives the bit in the mask of pressed buttons, so button 2 sets
        // the value 4.
        FrameMouseMsg msg{button, 0, 1, 1, 1, 1u << button, 0};
        FrameMsgSendToClasses(F(m_ids[name]), FRAME_MSG_MOUSE_DOWN, &msg, nullptr);
    }
    std::map<std::string, FrameId> m_ids;
    std::map<FrameId, std::string> m_names;
};

TEST_F(CtlDefTest, TabMovesTheFocusInsideTheNearestDialog) {
    // The expected ring is A, p1, B, C. P has the tab-stop style but is not stopped at, p2 lacks
    // the style and X is no control. Backwards from B the walk enters P at its end, passes p2 and
    // stops at p1.
    const struct {
        const char* name;
        const char* start;
        uint32_t modifiers;
        const char* disable;
        const char* hide;
        const char* expected;
    } cases[] = {
        {"children before their container", "A", 0, nullptr, nullptr, "p1"},
        {"up past the container, not a tab stop", "p1", 0, nullptr, nullptr, "B"},
        {"a tab stop that is no control", "B", 0, nullptr, nullptr, "C"},
        {"wraps to the first", "C", 0, nullptr, nullptr, "A"},
        {"shift: wraps to the last", "A", 4, nullptr, nullptr, "C"},
        {"shift: into the container from its end", "B", 4, nullptr, nullptr, "p1"},
        {"ctrl does nothing", "A", 2, nullptr, nullptr, "A"},
        {"alt does nothing", "A", 1, nullptr, nullptr, "A"},
        {"ctrl+shift does nothing", "A", 6, nullptr, nullptr, "A"},
        {"disabled skipped", "p1", 0, "B", nullptr, "C"},
        {"hidden skipped", "p1", 0, nullptr, "B", "C"},
        {"inside a disabled parent", "A", 0, "P", nullptr, "B"},
        {"inside a hidden parent", "A", 0, nullptr, "P", "B"},
        {"shift: inside a disabled parent", "B", 4, "P", nullptr, "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The focus is set before other frames are disabled or hidden. The assertion further down
        // makes sure that this alone has not moved it, so a later change comes from the key.
        FrameSetKeyFocus(m_ids[c.start]);
        if (c.disable)
            FrameEnable(m_ids[c.disable], 0);
        if (c.hide)
            FrameShow(m_ids[c.hide], 0);
        Update();
        ASSERT_EQ(Focus(), c.start);
        Key(KEY_TAB, c.modifiers);
        EXPECT_EQ(Focus(), c.expected);
        // Each row puts the tree back as it was, because the rows share one dialog and the next
        // one expects the frames enabled and shown.
        if (c.disable)
            FrameEnable(m_ids[c.disable], 1);
        if (c.hide)
            FrameShow(m_ids[c.hide], 1);
        Update();
    }
    // Other keys move nothing.
    FrameSetKeyFocus(m_ids["A"]);
    Key(KEY_TAB + 1, 0);
    EXPECT_EQ(Focus(), "A");
}

TEST_F(CtlDefTest, TabWithOneStopLeftOrWithoutADialogStays) {
    for (const char* name : {"P", "B", "C"})
        FrameEnable(m_ids[name], 0);
    // Disabling P takes p1 out with it, so A is the one stop left and both directions lead back to
    // it.
    FrameSetKeyFocus(m_ids["A"]);
    Key(KEY_TAB, 0);
    EXPECT_EQ(Focus(), "A");
    Key(KEY_TAB, 4);
    EXPECT_EQ(Focus(), "A");

    for (auto& [name, id] : m_ids) {
        if (name == "D")
            FrameDestroy(id);
    }
    // Now D is no dialog, so A has none above it and Tab finds nothing to walk.
    Build(false);
    FrameSetKeyFocus(m_ids["A"]);
    Key(KEY_TAB, 0);
    EXPECT_EQ(Focus(), "A");
    EXPECT_EQ(CtlDefWalkTabOrder(0, 0, CtlDefFocusIfTabStop, 0), 0u);
}

TEST_F(CtlDefTest, ALeftPressFocusesATabStopOnly) {
    const struct {
        const char* name;
        int32_t button;
        const char* expected;
    } cases[] = {
        {"B", 0, "B"},
        {"C", 1, "A"},
        {"C", 2, "A"},
        {"p2", 0, "A"},
    };
    for (const auto& c : cases) {
        FrameSetKeyFocus(m_ids["A"]);
        Click(c.name, c.button);
        EXPECT_EQ(Focus(), c.expected) << c.name << " " << c.button;
    }
}

TEST_F(CtlDefTest, TheDialogGivesTheFocusToItsFirstTabStopWhenItHasNoneInside) {
    FrameId outside = Add("O", nullptr, TAB);
    FrameId d = m_ids["D"];
    // The activation flag travels in the parameter pointer itself, 1 for activated and 0 for
    // deactivated; it is not an address to read.
    const void* active = reinterpret_cast<const void*>(uintptr_t(1));
    const void* inactive = reinterpret_cast<const void*>(uintptr_t(0));
    // Button 2 with mask 4, the same pair Click would build. A control does not take the focus on
    // such a press, but the dialog reacts to it.
    FrameMouseMsg rightPress{2, 0, 1, 1, 1, 4, 0};
    const struct {
        const char* name;
        uint32_t msgId;
        const void* param;
        const char* from;
        const char* expected;
    } cases[] = {
        {"activated", FRAME_MSG_ACTIVATE, active, "O", "A"},
        {"deactivated", FRAME_MSG_ACTIVATE, inactive, "O", "O"},
        {"activated with the focus inside", FRAME_MSG_ACTIVATE, active, "B", "B"},
        {"any press", FRAME_MSG_MOUSE_DOWN, &rightPress, "O", "A"},
        {"press with the focus inside", FRAME_MSG_MOUSE_DOWN, &rightPress, "p1", "p1"},
        {"activated with no focus", FRAME_MSG_ACTIVATE, active, nullptr, "A"},
    };
    for (const auto& c : cases) {
        FrameSetKeyFocus(c.from ? m_ids[c.from] : 0);
        FrameMsgSendToClasses(F(d), c.msgId, c.param, nullptr);
        EXPECT_EQ(Focus(), c.expected) << c.name;
    }
    // Given the focus itself, the dialog hands it on.
    FrameSetKeyFocus(d);
    EXPECT_EQ(Focus(), "A");
    // With A disabled the first stop is p1, inside P. The focus goes back to O first, so that p1
    // can only come from the dialog passing it on.
    FrameEnable(m_ids["A"], 0);
    FrameSetKeyFocus(outside);
    FrameSetKeyFocus(d);
    EXPECT_EQ(Focus(), "p1");

    // Without an enabled, visible tab stop the focus stays where it was, and a dialog
    // given the focus itself drops it.
    for (const char* name : {"P", "B", "C"})
        FrameEnable(m_ids[name], 0);
    // A is still disabled from the step above and p1 goes out with P, so D now has no stop left.
    FrameSetKeyFocus(outside);
    FrameMsgSendToClasses(F(d), FRAME_MSG_ACTIVATE, active, nullptr);
    EXPECT_EQ(Focus(), "O");
    FrameMsgSendToClasses(F(d), FRAME_MSG_MOUSE_DOWN, &rightPress, nullptr);
    EXPECT_EQ(Focus(), "O");
    FrameSetKeyFocus(d);
    EXPECT_EQ(FrameGetKeyFocus(), 0u);
}

TEST_F(CtlDefTest, DisablingADialogLeavesPopupsAndTheirContentsAlone) {
    FrameId q = Add("Q", "D", FRAME_STYLE_POPUP);
    FrameId q1 = Add("q1", "Q", TAB);
    FrameId q2 = Add("q2", "Q", 0);
    // Disabled before D is touched: if enabling D again reached into the popup, q2 would come back
    // enabled and the last check would fail.
    FrameEnable(q2, 0);
    FrameId d = m_ids["D"];
    FrameEnable(d, 0);
    for (const char* name : {"A", "P", "p1", "p2", "B", "X", "C"})
        EXPECT_FALSE(FrameIsEnabled(m_ids[name])) << name;
    EXPECT_TRUE(FrameIsEnabled(q));
    EXPECT_TRUE(FrameIsEnabled(q1));
    EXPECT_FALSE(FrameIsEnabled(q2));
    FrameEnable(d, 1);
    for (const char* name : {"A", "P", "p1", "p2", "B", "X", "C"})
        EXPECT_TRUE(FrameIsEnabled(m_ids[name])) << name;
    EXPECT_FALSE(FrameIsEnabled(q2)) << "a popup's contents keep their own state";
}

TEST_F(CtlDefTest, ElementRequestsGetTheLayerColourAndARebuildDrawsNothing) {
    const uint32_t colours[FRAME_CONTENT_LAYERS] = {0xFF000000, 0xFF202020, 0xFF808080, 0xFFFFFFFF,
                                                    0xFF808080, 0xFF808080, 0xFFFFFFFF, 0xFFFFFFFF,
                                                    0x20000000, 0x20000000};
    ImgStartup(); // the decoding blits
    FrameId elements = Add("E", nullptr, 0, CtlDefTestElements);
    // F has the same default procedure but asks for no element, so a rebuild must leave it without
    // models.
    FrameId plain = Add("F", nullptr, 0, CtlDefTestControl);
    Update();
    EXPECT_TRUE(FrameHasClass(elements, FrameLayerColorProc));
    for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer) {
        ASSERT_EQ(ModelCount(elements, layer), 1u) << layer;
        // The material's colour texture, decoded (DXT keeps 5 or 6 bits a channel).
        CIGrMaterial* material = Submodel(F(elements)->content.m_layers[layer][0]).material;
        ASSERT_EQ(material->m_collage->m_texture.Count(), 1u);
        uint32_t pixels[16];
        ASSERT_TRUE(DdiTextureBlt(IGrTextureGetId(material->m_collage->m_texture[0]), 0, pixels, 16,
                                  GR_FORMAT_ARGB_8888));
        for (uint32_t shift : {0u, 8u, 16u, 24u}) {
            int seen = int(pixels[0] >> shift & 0xFF), wanted = int(colours[layer] >> shift & 0xFF);
            // The tolerance is what five bits can lose: 0x80 is 128, kept as 16 of 31, which
            // expands to 132, exactly 4 away.
            EXPECT_LE(std::abs(seen - wanted), 4) << layer << " shift " << shift;
        }
        EXPECT_EQ(ModelCount(plain, layer), 0u) << layer;
    }
}

using CtlDefDeathTest = CtlDefTest;

// Both procedures are called by hand on frames whose classes do not include them: A is a control
// but no dialog, and X has neither. The DeathTest ending of the suite name makes GoogleTest run it
// before ordinary suites.
TEST_F(CtlDefDeathTest, TheDefaultProceduresMustBeOnTheirFrames) {
    FrameId a = m_ids["A"];
    const void* word = nullptr;
    FrameMsgHdr create{a, FRAME_MSG_CREATE, nullptr, 0, 0, 0};
    EXPECT_DEATH(CtlDefDlgProc(&create, &word, nullptr),
                 "FrameHasClass\\(frameId, CtlDefDlgProc\\)");
    create.frameId = m_ids["X"];
    EXPECT_DEATH(CtlDefProc(&create, &word, nullptr), "FrameHasClass\\(frameId, CtlDefProc\\)");
}
