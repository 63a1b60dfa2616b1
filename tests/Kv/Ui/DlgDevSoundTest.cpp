// The developer dialogs: the sound distance model's texts and the call it makes, the
// category rows, and the text styles' descriptions.
#include "UiCtlTest.h"
#include "UiCtlTestText.h"

#include "Base/Rtl/Array.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstFont.h"
#include "Kv/Ui/Dialog/DlgDevSound.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One entry per call to the device, holding its arguments in order: rolloff, smallest scale,
// largest scale, distance.
std::vector<std::vector<float>> s_dlgDevSoundTestCalls;

class DlgDevSoundTest : public UiCtlTest {
protected:
    // The device and its choice have to be in place before SndInit, which starts the device. What
    // that start recorded is then thrown away, so a test's list begins with the dialog's own
    // calls.
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        s_dlgDevSoundTestCalls.clear();
        // A copy of the null device with two entries replaced. It is static because the sound
        // system keeps using it after SetUp returns; the lambdas capture nothing, so they can be
        // stored as plain function pointers.
        static SndDevice device = *NullDevGetDevice();
        device.Init = [] { return true; };
        device.Set3dSettings = [](float rolloff, float minScale, float maxScale, float distance) {
            s_dlgDevSoundTestCalls.push_back({rolloff, minScale, maxScale, distance});
        };
        SndTestReset();
        SndTestSetDevice(SND_DEVICE_SILENT, &device);
        SndDecodeTestSetManual(true);
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(1);
        s_dlgDevSoundTestCalls.clear(); // the start's own settings
        // The dialog's values outlast the dialog, so a test would otherwise start with those set
        // by the one before it.
        DlgDevSoundTestReset();
    }
    // The sound system is reset before its device is taken away, so that it does not go on using
    // it.
    void TearDown() override {
        SndTestReset();
        SndTestSetDevice(SND_DEVICE_SILENT, nullptr);
        SndDecodeTestSetManual(false);
        DlgDevSoundTestReset();
        m_text.reset();
        UiCtlTest::TearDown();
    }
    static std::u16string Text(FrameId dialog, int32_t code) {
        TArray<char16_t> text;
        CtlTextGetText(FrameGetChild(dialog, code), &text);
        // An array with no elements may have no pointer to read from, so it is turned into an
        // empty string here.
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    // Acts as a slider that has just moved. The value travels in the pointer itself, and going
    // through intptr_t keeps the sign of values such as -1234.
    static void Move(FrameId dialog, int32_t code, int32_t value) {
        FrameNotifyParent(FrameGetChild(dialog, code), CTL_SLIDER_NOTIFY_CHANGED,
                          reinterpret_cast<const void*>(intptr_t(value)), nullptr);
    }
    std::unique_ptr<UiCtlTestTextContext> m_text;
};

TEST_F(DlgDevSoundTest, TheModelShowsItsValuesAndSetsTheSoundSystem) {
    FrameId dialog = FrameCreate(m_parent, 0, 3, DlgDevSoundFrameProc, nullptr, nullptr);
    EXPECT_TRUE(FrameHasClass(dialog, UiCtlTipProc));
    EXPECT_EQ(Text(dialog, 0), u"FallOff");
    // The first three sliders count in hundredths: the fall-off of 1.50 is 150, and the
    // percentages stand for factors of 0.3 and 4.
    EXPECT_EQ(Text(dialog, 2), u"1.50");
    EXPECT_EQ(Text(dialog, 5), u"30%");
    EXPECT_EQ(Text(dialog, 8), u"400%");
    EXPECT_EQ(Text(dialog, 11), u"40'");
    // Both distances come from the default distance and the two scales: 40 * 0.30 = 12 and 40 *
    // 4.00 = 160.
    EXPECT_EQ(Text(dialog, 12), u"DefMinDist: 12.00'");
    EXPECT_EQ(Text(dialog, 13), u"DefMaxDist: 160.00'");
    EXPECT_TRUE(s_dlgDevSoundTestCalls.empty()) << "opening changes nothing";

    Move(dialog, DLG_DEV_SOUND_FALLOFF, 300);
    EXPECT_EQ(Text(dialog, 2), u"3.00");
    Move(dialog, DLG_DEV_SOUND_DEFAULT, 50);
    EXPECT_EQ(Text(dialog, 11), u"50'");
    // A new default distance updates both derived texts: 50 * 0.30 = 15 and 50 * 4.00 = 200.
    EXPECT_EQ(Text(dialog, 12), u"DefMinDist: 15.00'");
    EXPECT_EQ(Text(dialog, 13), u"DefMaxDist: 200.00'");
    Move(dialog, DLG_DEV_SOUND_MIN, 100);
    Move(dialog, DLG_DEV_SOUND_MAX, 1000);
    // Each move makes one call with all four values, not just the changed one. The distance is
    // passed times 12: the first call still has 40 * 12 = 480, the later ones 50 * 12 = 600. The
    // scales are passed as factors, so 100 becomes 1.0 and 1000 becomes 10.0.
    const std::vector<std::vector<float>> want = {
        {3.0f, 0.3f, 4.0f, 480.0f}, {3.0f, 0.3f, 4.0f, 600.0f}, {3.0f, 1.0f, 4.0f, 600.0f},
        {3.0f, 1.0f, 10.0f, 600.0f}};
    EXPECT_EQ(s_dlgDevSoundTestCalls, want);

    // Category rows: a name, a slider of -4000..0 and its value.
    EXPECT_EQ(Text(dialog, DLG_DEV_SOUND_FIRST_ROW), u"default");
    // A row takes three codes, so row 22 starts 66 after the first: its name at +0, its slider at
    // +1 and its value at +2.
    EXPECT_EQ(Text(dialog, DLG_DEV_SOUND_FIRST_ROW + 3 * 22), u"speech");
    EXPECT_EQ(Text(dialog, DLG_DEV_SOUND_FIRST_ROW + 3 * 22 + 2), u"0");
    Move(dialog, DLG_DEV_SOUND_FIRST_ROW + 3 * 22 + 1, -1234);
    EXPECT_EQ(Text(dialog, DLG_DEV_SOUND_FIRST_ROW + 3 * 22 + 2), u"-1234");
    // Moving a category slider does not touch the distance model, so no fifth call is made.
    EXPECT_EQ(s_dlgDevSoundTestCalls.size(), 4u);
    // The values stay for the run.
    FrameDestroy(dialog);
    // A second dialog, made after the first is gone, must show the values set before.
    dialog = FrameCreate(m_parent, 0, 3, DlgDevSoundFrameProc, nullptr, nullptr);
    EXPECT_EQ(Text(dialog, 2), u"3.00");
    EXPECT_EQ(Text(dialog, DLG_DEV_SOUND_FIRST_ROW + 3 * 22 + 2), u"-1234");
}

TEST_F(DlgDevSoundTest, StyleDescriptionsNameKindsEffectsAndColour) {
    char16_t text[512];
    const ConstTextStyle body = {0, 0, 0, 240, 240, 240, u"Body"};
    // Effects of 0 are printed without the 0x prefix and without a list of names.
    DlgDevTextDescribeStyle(&body, 20.0f, text, 512);
    EXPECT_EQ(std::u16string(text), u"    * Style: BODY (0)\n    * Font: BODY (0)\n"
                                    u"    * Effects: 0\n"
                                    u"    * Color (RGB): 0xF0F0F0 (240, 240, 240)\n"
                                    u"    * Height: 20.0\n\n");
    // The expected text up to the height line, which is the same for all cases and is added in the
    // loop.
    struct Case {
        ConstTextStyle style;
        const char16_t* effects;
    };
    // 0x11 names two effects. 0x211 has one more bit that has no name and shows as a question
    // mark, as do style 12 and font 8. The colour keeps its leading zeros: (0, 10, 32) gives
    // 0x000A20.
    const Case cases[] = {
        {{11, 7, 0x11, 0, 10, 32, u""}, u"    * Style: CINECAPTION (11)\n    * Font: BANNER (7)\n"
                                        u"    * Effects: 0x11 (Bold, Shadow)\n"
                                        u"    * Color (RGB): 0x000A20 (0, 10, 32)\n"},
        {{12, 8, 0x211, 1, 2, 3, u""}, u"    * Style: ? (12)\n    * Font: ? (8)\n"
                                       u"    * Effects: 0x211 (Bold, Shadow, ?)\n"
                                       u"    * Color (RGB): 0x010203 (1, 2, 3)\n"},
        {{3, 0, 0x100, 1, 2, 3, u""}, u"    * Style: CONTROL (3)\n    * Font: BODY (0)\n"
                                      u"    * Effects: 0x100 (Underline)\n"
                                      u"    * Color (RGB): 0x010203 (1, 2, 3)\n"},
    };
    for (const Case& c : cases) {
        DlgDevTextDescribeStyle(&c.style, 12.25f, text, 512);
        // 12.25 is exact in binary and lies halfway between two tenths; it goes to the even one,
        // hence 12.2 and not 12.3.
        EXPECT_EQ(std::u16string(text), std::u16string(c.effects) + u"    * Height: 12.2\n\n");
    }
    // A short buffer is cut, never overrun.
    char16_t small[16];
    // The size counts the terminator: 15 characters fit in a buffer of 16.
    DlgDevTextDescribeStyle(&body, 20.0f, small, 16);
    EXPECT_EQ(std::u16string(small), u"    * Style: BO");
}

TEST_F(DlgDevSoundTest, TheTextDialogListsEveryStyleAndColour) {
    // Style 5 with a taller font than the others, so that each height is its own style's.
    const char16_t* none = nullptr;
    FrameFontRegister(0, 0, 1, 0, {9, 31}, 0, &none, nullptr);
    FrameTextStyleRegister(5, 1, 0, 0xFF102030, nullptr);
    // With equal heights, a dialog that used one style's height for all of them would pass
    // unnoticed.
    ASSERT_NE(FrameGetTextStyleHeight(5), FrameGetTextStyleHeight(4));
    FrameId dialog = FrameCreate(m_parent, 0, 3, DlgDevTextFrameProc, nullptr, nullptr);
    EXPECT_TRUE(FrameHasClass(dialog, UiCtlDlgProc));
    FrameId view = FrameGetChild(dialog, 0);
    ASSERT_TRUE(FrameHasClass(view, UiCtlViewProc));
    FrameId list = CtlViewGetPageFrame(view);
    // The codes run without a gap: two for each style, then one for each colour. The check after
    // the loop shows that the list ends there.
    for (int32_t code = 0; code < int32_t(2 * CONST_TEXT_STYLES + DLG_DEV_TEXT_COLORS); ++code)
        EXPECT_TRUE(CtlFrameListGetItemFrameId(list, code)) << code;
    EXPECT_FALSE(CtlFrameListGetItemFrameId(list, int32_t(2 * CONST_TEXT_STYLES + DLG_DEV_TEXT_COLORS)));
    // Per style: the sample in the style itself, then its description in place.
    for (uint32_t style = 0; style < CONST_TEXT_STYLES; ++style) {
        SCOPED_TRACE(style);
        // Style n has its sample at 2n and its description at 2n + 1, so style 3 uses items 6 and
        // 7.
        FrameId sample = CtlFrameListGetItemFrameId(list, int32_t(2 * style));
        FrameId description = CtlFrameListGetItemFrameId(list, int32_t(2 * style + 1));
        EXPECT_EQ(F(sample)->text.m_style, int32_t(style));
        TArray<char16_t> text;
        FrameSendMessage(sample, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &text);
        ASSERT_TRUE(text.Count());
        // The samples share one text id, so they differ in style alone.
        EXPECT_EQ(std::u16string(text.Ptr()), std::u16string(TextEncodeId(41)));
        char16_t want[512];
        // The wording itself is checked against literals in the test above; here the same function
        // shows that the right style and height were passed to it.
        DlgDevTextDescribeStyle(ConstTxtStyleGetData(style), FrameGetTextStyleHeight(int32_t(style)),
                                want, 512);
        TArray<char16_t> shown;
        CtlTextGetText(description, &shown);
        ASSERT_TRUE(shown.Count());
        EXPECT_EQ(std::u16string(shown.Ptr()), std::u16string(want));
        // Guards against two texts that match just because both are empty.
        EXPECT_EQ(std::u16string(want).find(u"    * Style: "), 0u);
        uint32_t color = 0;
        FrameSendMessage(description, CTL_TEXT_MSG_GET_COLOR, nullptr, &color);
        // The description has one fixed colour, whatever colour its style has.
        EXPECT_EQ(color, 0xFFC7F0FEu);
    }
    // The colours, each in its own colour, in text style 9.
    const char16_t* const colors[DLG_DEV_TEXT_COLORS] = {
        u"@CinName",    u"@ItemCommon", u"@ItemEnhance",  u"@ItemUncommon", u"@ItemRare",
        u"@ItemUnique", u"@ItemDull",   u"@ItemBasic",    u"@ItemBonus",    u"@ItemAssign",
        u"@ItemCustom", u"@ItemRestrict", u"@Label",      u"@Quest",        u"@Warning"};
    for (uint32_t i = 0; i < DLG_DEV_TEXT_COLORS; ++i) {
        // The table above is in list order, since a colour's index gives its item code.
        FrameId item = CtlFrameListGetItemFrameId(list, int32_t(2 * CONST_TEXT_STYLES + i));
        EXPECT_EQ(F(item)->text.m_style, 9);
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(item, &coded);
        ASSERT_TRUE(coded.Count());
        // The name serves twice: as the colour to use and as the text shown in that colour.
        const std::u16string markup = u"<c=" + std::u16string(colors[i]) + u">" + colors[i] + u"</c>";
        // The parameters point into the markup string, which therefore has to stay alive until the
        // text is encoded. The end marker closes the list.
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, markup.c_str()),
                                    TEXT_PARAM_END};
        EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextEncodeIdParams(8, params))) << i;
    }
}

} // namespace
