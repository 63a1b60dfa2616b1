// The mission image view: its children by style, the picture of mission 0 and of a
// mission's map file (asked of the downloader), the magenta square of a mission without
// one, and its square measure.
#include "UiCtlTest.h"
#include "UiCtlTestText.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrShape.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Download/Download.h"
#include "Kv/Ui/UiMissionImage.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The file client under the downloader: what was asked for, with the request word.
struct UiMissionImageRequest {
    std::vector<uint32_t> fileIds;
    uint32_t word;
};
// Filled by the fake client's request callback and emptied in SetUp, so each test counts its own
// requests from zero.
std::vector<UiMissionImageRequest> g_uiMissionImageRequests;

// The lambdas capture nothing, so they convert to plain function pointers; that is why the
// requests are kept in a global rather than in the fixture.
const DnFileCliProcs s_uiMissionImageCli = {
    [] { return 0u; },
    [](uint32_t* programFileId) {
        *programFileId = 0;
        // Always ready, with zeroed progress below, so no test has to wait for a real transfer.
        return uint32_t(FILECLI_STATE_READY);
    },
    [](FileCliProgress* p) {
        *p = {};
        return uint32_t(FILECLI_STATE_READY);
    },
    [](const uint32_t* ids, uint32_t count, uint32_t word) {
        // The ids are copied because the test reads them long after this call has returned.
        g_uiMissionImageRequests.push_back({std::vector<uint32_t>(ids, ids + count), word});
        // The new size serves as the request's number: 1 for the first, 2 for the second, so it is
        // not 0 for a recorded request.
        return uint32_t(g_uiMissionImageRequests.size());
    },
    [](uint32_t) {},
    [](uint32_t) { return 3u; },
    [](uint32_t) {},
    [] { return 0u; },
    [] {},
};

class UiMissionImageTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        g_uiMissionImageRequests.clear();
        DnFileCliSet(&s_uiMissionImageCli);
        DownloadEnable(true);
    }
    // Undoes SetUp from the inside out: the map file override goes first, the views are destroyed
    // while the fake client and the text context still exist, and the base fixture comes last.
    void TearDown() override {
        UiMissionImageTestSetMapFile(nullptr);
        for (FrameId view : m_views)
            FrameDestroy(view);
        // Everything asked for has arrived: nothing stays pending for the next test.
        uint32_t bytes;
        // Called for its effect, with the byte count ignored; it has to come before the client is
        // taken away on the next line.
        DownloadGetProgress(&bytes);
        DnFileCliSet(nullptr);
        m_text.reset();
        UiCtlTest::TearDown();
    }
    // The mission number travels in the create parameter's pointer value, not behind an address.
    // Child codes follow the number of views made so far (1, 2, 3), so views of one test do not
    // collide under the shared parent.
    FrameId View(uint32_t mission, uint32_t style = 0) {
        FrameId id = FrameCreate(m_parent, style, int32_t(m_views.size() + 1),
                                 UiMissionImageFrameProc,
                                 reinterpret_cast<const void*>(uintptr_t(mission)), nullptr);
        FrameSetRect(id, {0, 0}, {200, 200});
        m_views.push_back(id);
        return id;
    }
    static FrameId Picture(FrameId view) {
        return FrameGetChild(view, UI_MISSION_IMAGE_CHILD_PICTURE);
    }
    // The material the picture draws, or null.
    static CIGrMaterial* Shown(FrameId view) {
        const FrameId picture = Picture(view);
        Paint(picture);
        // Anything but exactly one model counts as no picture, which also guards the index 0
        // below.
        if (ModelCount(picture, CTL_IMG_LAYER) != 1)
            return nullptr;
        return IGrModelFromHandle(F(picture)->content.m_layers[CTL_IMG_LAYER][0])
            ->m_submodel[0]
            .material;
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    std::vector<FrameId> m_views;
    // Missions of the table, with their map files; mission 2 loses its own in the
    // test that needs a mission without one.
    static constexpr uint32_t m_withMap = 5;
    static constexpr uint32_t m_withoutMap = 2;
};

TEST_F(UiMissionImageTest, StylesLeaveOutThePanelAndTheCaption) {
    const struct {
        uint32_t style;
        bool panel, caption;
    } cases[] = {
        {0, true, true},
        {UI_MISSION_IMAGE_STYLE_NO_PANEL, false, true},
        {UI_MISSION_IMAGE_STYLE_NO_CAPTION, true, false},
        {UI_MISSION_IMAGE_STYLE_NO_PANEL | UI_MISSION_IMAGE_STYLE_NO_CAPTION, false, false},
    };
    for (const auto& c : cases) {
        const FrameId view = View(CONST_MISSIONS, c.style);
        const FrameId picture = Picture(view);
        ASSERT_TRUE(FrameHasClass(picture, CtlImgProc)) << c.style;
        // The mask drops the low four and the top eight bits, so only the style bits between them
        // must equal 0x80.
        EXPECT_EQ(FrameGetStyle(picture) & 0xFFFFF0, 0x80u) << c.style;
        EXPECT_EQ(FrameGetLayer(picture), 1) << c.style;
        // The panel is a further class on the picture frame itself, not a child of its own.
        EXPECT_EQ(FrameHasClass(picture, UiCtlPanelProc), c.panel) << c.style;
        const FrameId caption = FrameGetChild(view, UI_MISSION_IMAGE_CHILD_CAPTION);
        EXPECT_EQ(FrameIsValid(caption), c.caption) << c.style;
        if (!c.caption)
            continue;
        EXPECT_TRUE(FrameHasClass(caption, CtlTextProc));
        EXPECT_EQ(FrameGetStyle(caption) & 0xFFFFF0, 0xA4080u);
        TArray<char16_t> coded;
        FrameSendMessage(caption, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        // Stops here when no text came back, since the next line reads the array's pointer.
        ASSERT_TRUE(coded.Count());
        EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextEncodeId(691)));
        uint32_t color = 0;
        FrameSendMessage(caption, CTL_TEXT_MSG_GET_COLOR, nullptr, &color);
        EXPECT_EQ(color, 0xFFE6E6E6u);
    }
}

// 877 is no mission: no picture and no download until message 71 names one.
TEST_F(UiMissionImageTest, PicturesComeFromTheMissionsMapFile) {
    const FrameId view = View(CONST_MISSIONS, UI_MISSION_IMAGE_STYLE_NO_PANEL);
    EXPECT_EQ(Shown(view), nullptr);
    EXPECT_TRUE(g_uiMissionImageRequests.empty());

    // Mission 0 arrives as a null pointer, so a null parameter has to be taken as a mission and
    // not as "none".
    FrameSendMessage(view, UI_MISSION_IMAGE_MSG_SET, reinterpret_cast<const void*>(uintptr_t(0)),
                     nullptr);
    ASSERT_EQ(g_uiMissionImageRequests.size(), 1u);
    EXPECT_EQ(g_uiMissionImageRequests[0].fileIds, std::vector<uint32_t>{164483});
    EXPECT_EQ(g_uiMissionImageRequests[0].word & 3, 2u) << "high priority";
    CIGrMaterial* first = Shown(view);
    EXPECT_NE(first, nullptr);
    // The offered 1000 by 1000 is larger than the picture, so the result is its own size and not
    // the limit.
    const Coord2f natural = FrameMeasure(Picture(view), {1000, 1000});
    EXPECT_FLOAT_EQ(natural.x, 256);
    EXPECT_FLOAT_EQ(natural.y, 256);

    FrameSendMessage(view, UI_MISSION_IMAGE_MSG_SET,
                     reinterpret_cast<const void*>(uintptr_t(m_withMap)), nullptr);
    ASSERT_EQ(g_uiMissionImageRequests.size(), 2u);
    EXPECT_EQ(g_uiMissionImageRequests[1].fileIds,
              std::vector<uint32_t>{ConstMissionGetClientData(m_withMap)->word[MISSION_WORD_MAP_FILE]});
    EXPECT_NE(Shown(view), nullptr);
    EXPECT_NE(Shown(view), first);

    // The create parameter shows its mission at once.
    EXPECT_NE(Shown(View(0)), nullptr);
    // Mission 0's file was already asked for by the first view, yet the new view raises the count
    // from 2 to 3.
    EXPECT_EQ(g_uiMissionImageRequests.size(), 3u);
}

TEST_F(UiMissionImageTest, AMissionWithoutAMapFileIsMagenta) {
    // Has to be in place before the view is created, because creation already looks up the
    // mission. Only mission 2 gets file 0; the others keep their table entry, which the last check
    // needs.
    UiMissionImageTestSetMapFile([](uint32_t mission) {
        return mission == m_withoutMap ? 0
                                       : ConstMissionGetClientData(mission)->word[MISSION_WORD_MAP_FILE];
    });
    // A solid-colour material (its colour is read back on the device): the shader of
    // one, not the picture's; nothing is downloaded.
    const FrameId view = View(m_withoutMap);
    HGrMaterial magenta = GrMaterialCreateColorEx(0xFFFF00FF, 0x3E0, 0);
    CIGrMaterial* shown = Shown(view);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->m_shader, IGrMaterialFromHandle(magenta)->m_shader);
    EXPECT_EQ(shown->m_flags, IGrMaterialFromHandle(magenta)->m_flags);
    // Closed only after the comparisons above, which read through this handle.
    HandleClose(magenta);
    // Must precede the next line, whose view has a map file and so asks for a download.
    EXPECT_TRUE(g_uiMissionImageRequests.empty());
    EXPECT_NE(Shown(View(m_withMap))->m_shader, shown->m_shader);
}

TEST_F(UiMissionImageTest, ItMeasuresASquare) {
    const FrameId view = View(CONST_MISSIONS);
    // Each pair is the offered size and the expected one: the smaller side wins, so 300 by 200
    // gives 200 and 120 by 500 gives 120, whatever the view's own 200 by 200 rectangle.
    const Coord2f cases[][2] = {{{300, 200}, {200, 200}}, {{120, 500}, {120, 120}}};
    for (const auto& c : cases) {
        const Coord2f got = FrameMeasure(view, c[0]);
        EXPECT_FLOAT_EQ(got.x, c[1].x);
        EXPECT_FLOAT_EQ(got.y, c[1].y);
    }
}

} // namespace
