// Screenshots: the file number, the one frame at raised quality and what is put back
// after it, the read-back frame saved as JPEG or BMP (Windows; the host build has no
// file layer) and the chat's notices.
#include "UiCtlTest.h"

#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Ui/UiScreen.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/Text.h"

#if defined(_WIN32)
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgJpegReader.h"
#endif

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// The rule in order: one past the highest number while that stays within 999, otherwise the first
// gap, otherwise 0. With 1 and 3 taken the answer is 4; with 1 and 999 it is 2.
TEST(UiScreenNameTest, TheNextNumberFollowsTheHighestElseTheFirstFree) {
    const char16_t* afterHighest[] = {u"kv001.jpg", u"kv003.jpg"};
    EXPECT_EQ(UiScreenPickNumber(afterHighest, 2), 4u);
    const char16_t* full[] = {u"kv001.jpg", u"kv999.jpg"};
    EXPECT_EQ(UiScreenPickNumber(full, 2), 2u);
    // A BMP occupies its number just like a JPEG, so 998 leads to 999.
    const char16_t* bmp[] = {u"kv998.bmp"};
    EXPECT_EQ(UiScreenPickNumber(bmp, 1), 999u) << "the highest below 1,000 + 1";

    std::vector<std::u16string> all;
    for (uint32_t n = 1; n <= 999; ++n) {
        char16_t name[16];
        UiScreenFormatName(n, name);
        all.push_back(name);
    }
    // The pointers are collected in a second pass, once the list is complete. Growing the vector
    // moves its strings, and pointers taken earlier could dangle.
    std::vector<const char16_t*> names;
    for (const auto& name : all)
        names.push_back(name.c_str());
    EXPECT_EQ(UiScreenPickNumber(names.data(), uint32_t(names.size())), 0u) << "none left";
    // Leaves out the first name. 999 is still taken, so the search for a gap runs and finds 1.
    EXPECT_EQ(UiScreenPickNumber(names.data() + 1, uint32_t(names.size() - 1)), 1u);
    EXPECT_EQ(all[3], u"kv004.jpg");
}

namespace {

// Small enough that the gradient's steps of 10 and 15 stay within a byte: the largest values are
// 23 * 10 = 230 and 15 * 15 = 225.
constexpr Coord2u SCREEN_TEST_DIMS = {24, 16};

// The back buffer the recording back end hands over: a gradient, so that a swapped row,
// column or channel shows.
std::vector<uint32_t>& ScreenTestFrame() {
    static std::vector<uint32_t> frame;
    return frame;
}

} // namespace

// Fixture with a recording device that answers a read-back with a known picture. It keeps the
// quality settings from before the test and puts them back afterwards.
class UiScreenTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        TextStartup();
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        CommCliTestReset();
        GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
        GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, SCREEN_TEST_DIMS.x);
        GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY, SCREEN_TEST_DIMS.y);
        std::vector<uint32_t>& frame = ScreenTestFrame();
        frame.resize(SCREEN_TEST_DIMS.x * SCREEN_TEST_DIMS.y);
        // Red grows with the column and green with the row, while blue stays at 0x40 and alpha is
        // full. Pixel (2, 3) is therefore 0xFF142D40.
        for (uint32_t y = 0; y < SCREEN_TEST_DIMS.y; ++y)
            for (uint32_t x = 0; x < SCREEN_TEST_DIMS.x; ++x)
                frame[y * SCREEN_TEST_DIMS.x + x] = 0xFF000000 | (x * 10) << 16 | (y * 15) << 8 | 0x40;
        // Answers read-back packets and ignores other types. The packet brings its own copy
        // routine, which gets the target's format and size and the source with a row length of 24
        // * 4 = 96 bytes.
        m_recorder->onPacket = [](const GrDdiRecordedPacket& recorded, void* packet) {
            if (recorded.type != DDI_READ_BACK)
                return;
            auto* back = static_cast<DdiReadBack*>(packet);
            back->copy(back->bits, back->format, back->width, back->height, ScreenTestFrame().data(),
                       GR_FORMAT_ARGB_8888, SCREEN_TEST_DIMS.x, SCREEN_TEST_DIMS.y,
                       SCREEN_TEST_DIMS.x * 4);
        };
        m_saved = Settings();
#if defined(_WIN32)
        UiScreenTestSetFolder(m_folder.Dir().c_str());
#endif
    }
    void TearDown() override {
        // A test that stopped early may leave a capture waiting. Writing it ends the capture and
        // takes back its counter changes, which Restore cannot do.
        if (UiScreenIsWaiting())
            UiScreenWrite();
#if defined(_WIN32)
        // File writes finish in the background, so they are waited for before the test folder is
        // given up.
        EXPECT_TRUE(IoTestWaitFor([] { return ExeFileGetPendingBytes() == 0; }));
#endif
        UiScreenTestSetFolder(nullptr);
        ParamSetFlag(PARAM_FLAG_BMP, 0);
        Restore(m_saved);
        CommCliTestReset();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        UiCtlTest::TearDown();
    }

    // Reflections, terrain texture quality, shadow detail, texture reduction (windowed,
    // full screen); then the UI, agent-hide, cursor and impostor counters.
    static std::vector<int32_t> Settings() {
        // Restore and the expected lists address these values by position, so a new one belongs at
        // the end.
        return {int32_t(MapGetPref(MAP_PREF_REFLECTIONS)),
                int32_t(MapGetPref(MAP_PREF_TEX_QUALITY)),
                int32_t(AvGetPref(AV_PREF_SHADOW_DETAIL)),
                int32_t(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_REDUCTION)),
                int32_t(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_REDUCTION)),
                FrameIsUiShown() ? 1 : 0,
                AvManagerGetHideCount(),
                FrameCursorGetShowCount(),
                ModelGetImpostorsDisabledCount()};
    }
    // Sets the first five values only, so a list of five is enough. The remaining four are
    // counters or follow from one, and the capture itself must bring them back.
    static void Restore(const std::vector<int32_t>& s) {
        MapSetPref(MAP_PREF_REFLECTIONS, uint32_t(s[0]));
        MapSetPref(MAP_PREF_TEX_QUALITY, uint32_t(s[1]));
        AvSetPref(AV_PREF_SHADOW_DETAIL, uint32_t(s[2]));
        GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_REDUCTION, uint32_t(s[3]));
        GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_REDUCTION, uint32_t(s[4]));
    }
    // The notices shown since the last call, as {channel, coded text}.
    static std::vector<std::pair<uint32_t, std::u16string>> Shown() {
        std::vector<std::pair<uint32_t, std::u16string>> out;
        for (uint32_t i = 0; i < CommCliTestShownCount(); ++i)
            out.emplace_back(CommCliTestShownChannel(i), CommCliTestShownText(i));
        CommCliTestReset();
        return out;
    }
    static std::u16string Written(const std::u16string& path) {
        const TextParam params[] = {TextParamText(7, path.c_str()), TEXT_PARAM_END};
        return TextEncodeIdParams(UI_SCREEN_TEXT_WRITTEN, params);
    }

    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    std::vector<int32_t> m_saved;
};

TEST_F(UiScreenTest, OneFrameAtTopQualityThenEverythingAsBefore) {
    struct Case {
        uint32_t shadow;
        bool keepUi;
    };
    // Shadow detail is raised to 3 but not lowered: 1 becomes 3 and 4 stays 4. The second case
    // also hides the UI and changes the agent-hide count.
    for (const Case& c : {Case{1, true}, Case{4, false}}) {
        // None of these start values equals its raised value, except the shadow detail of 4 which
        // is kept, so a setting that was not touched would show.
        Restore({2, 1, int32_t(c.shadow), 2, 1});
        const std::vector<int32_t> before = Settings();
        UiScreenBegin(c.keepUi);
        ASSERT_TRUE(UiScreenIsWaiting());
        const int32_t shadow = c.shadow > 3 ? int32_t(c.shadow) : 3;
        // Relative to before: other tests of the program may leave the UI hidden.
        const std::vector<int32_t> raised = {3, 3, shadow, 0, 0, c.keepUi ? before[5] : 0,
                                             before[6] - (c.keepUi ? 0 : 1), before[7] - 1,
                                             before[8] + 1};
        EXPECT_EQ(Settings(), raised) << c.shadow;
        // If this call took effect, the counters would move a second time and the single write
        // below would not bring them back.
        UiScreenBegin(true);
        EXPECT_EQ(Settings(), raised) << "a command while a capture waits is ignored";
        UiScreenWrite();
        EXPECT_FALSE(UiScreenIsWaiting());
        EXPECT_EQ(Settings(), before) << c.shadow;
    }
}

#if !defined(_WIN32)

TEST_F(UiScreenTest, WithoutAFolderTheChatSaysNoFileWasWritten) {
    UiScreenBegin(true);
    UiScreenWrite();
    EXPECT_EQ(Shown(), (std::vector<std::pair<uint32_t, std::u16string>>{
                           {UI_SCREEN_CHAT_CHANNEL, TextEncodeId(UI_SCREEN_TEXT_FAILED)}}));
}

#else

TEST_F(UiScreenTest, AFolderThatCannotBeMadeGivesTheFailureNotice) {
    IoTestWriteFile(m_folder.Path(u"file"), "x");
    // The parent is an ordinary file, so no folder can be created beneath it.
    const std::u16string below = m_folder.Path(u"file") + u"\\Screens";
    UiScreenTestSetFolder(below.c_str());
    UiScreenBegin(true);
    UiScreenWrite();
    EXPECT_EQ(Shown(), (std::vector<std::pair<uint32_t, std::u16string>>{
                           {UI_SCREEN_CHAT_CHANNEL, TextEncodeId(UI_SCREEN_TEXT_FAILED)}}));
}

TEST_F(UiScreenTest, TheFrameIsSavedAsJpegUnderTheNextName) {
    // The content does not matter, only the names: 1 and 3 are taken, so the next file is number
    // 4.
    IoTestWriteFile(m_folder.Path(u"kv001.jpg"), "x");
    IoTestWriteFile(m_folder.Path(u"kv003.jpg"), "x");
    UiScreenBegin(true);
    UiScreenWrite();
    // The notice is shown by the write call, but the file is complete only when no bytes are
    // pending. Reading it earlier could find a part of it.
    ASSERT_TRUE(IoTestWaitFor([] { return ExeFileGetPendingBytes() == 0; }));
    const std::u16string path = m_folder.Path(u"kv004.jpg");
    EXPECT_EQ(Shown(), (std::vector<std::pair<uint32_t, std::u16string>>{
                           {UI_SCREEN_CHAT_CHANNEL, Written(path)}}));
    Coord2u dims = {};
    JpegReader reader;
    // On Windows both character types are 16 bits wide, so the path can be passed on as it is.
    const std::vector<uint32_t> decoded =
        reader.Read(reinterpret_cast<const wchar_t*>(path.c_str()), &dims);
    ASSERT_EQ(dims.x, SCREEN_TEST_DIMS.x);
    ASSERT_EQ(dims.y, SCREEN_TEST_DIMS.y);
    // JPEG loses detail, so the picture is held to a signal-to-noise limit and not to equal
    // pixels.
    EXPECT_GE(JpegReaderPsnr(decoded, ScreenTestFrame().data()), 30.0);
}

// The BMP: by option, or when the JPEG cannot be written (here a folder holds its name).
TEST_F(UiScreenTest, TheBmpFormKeepsThePixelsExactly) {
    // In the first pass the option asks for a BMP, which takes number 1. In the second a folder
    // blocks kv002.jpg; the folder does not use up the number, so the fallback is kv002.bmp.
    for (bool option : {true, false}) {
        ParamSetFlag(PARAM_FLAG_BMP, option);
        const std::u16string jpg = m_folder.Path(option ? u"kv001.jpg" : u"kv002.jpg");
        if (!option) {
            ASSERT_TRUE(OsCreateDirectory(jpg.c_str(), nullptr));
        }
        UiScreenBegin(true);
        UiScreenWrite();
        ASSERT_TRUE(IoTestWaitFor([] { return ExeFileGetPendingBytes() == 0; }));
        const std::u16string bmp = m_folder.Path(option ? u"kv001.bmp" : u"kv002.bmp");
        EXPECT_EQ(Shown(), (std::vector<std::pair<uint32_t, std::u16string>>{
                               {UI_SCREEN_CHAT_CHANNEL, Written(bmp)}}))
            << option;
        uint8_t** bits = nullptr;
        uint32_t format = 0, levels = 0;
        Coord2u dims = {};
        ASSERT_TRUE(GrImageLoadFromFile(bmp.c_str(), &bits, nullptr, &format, &dims, &levels));
        EXPECT_EQ(format, uint32_t(GR_FORMAT_RGB_888));
        ASSERT_EQ(dims.x, SCREEN_TEST_DIMS.x);
        ASSERT_EQ(dims.y, SCREEN_TEST_DIMS.y);
        std::vector<uint32_t> pixels(SCREEN_TEST_DIMS.x * SCREEN_TEST_DIMS.y);
        uint8_t* out[] = {reinterpret_cast<uint8_t*>(pixels.data())};
        // The file holds 24-bit pixels, so they are converted to the frame's format first.
        // Equality then covers row order, channel order and a full alpha.
        GrImageBlt(out, nullptr, GR_FORMAT_ARGB_8888, nullptr, bits, nullptr, format, nullptr, dims,
                   1, 0, nullptr);
        GrImageFree(bits);
        EXPECT_EQ(pixels, ScreenTestFrame()) << option;
    }
}

// Folders hold both names, so the JPEG and its fallback fail. Unlike a folder that cannot be made,
// this gives no notice, yet the capture must still end.
TEST_F(UiScreenTest, WhenNeitherFileCanBeWrittenNothingIsShown) {
    for (const char16_t* name : {u"kv001.jpg", u"kv001.bmp"})
        ASSERT_TRUE(OsCreateDirectory(m_folder.Path(name).c_str(), nullptr));
    UiScreenBegin(true);
    UiScreenWrite();
    EXPECT_TRUE(Shown().empty());
    EXPECT_FALSE(UiScreenIsWaiting());
}

#endif
