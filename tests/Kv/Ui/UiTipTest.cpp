// The tooltip classes: widths by style, and the factory's source following messages.
#include "UiCtlTest.h"

#include "Engine/Controls/CtlStringFileTest.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Kv/Ui/UiTip.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Creates tooltip frames under the fixture's parent and checks them from outside, by measured
// width and by the coded text of their first child. In the factory test the frame obtains a source
// object from a callback, a broadcast carries new text to that object, and the frame shows it. A
// live count of sources ties the object's lifetime to the frame's.
constexpr uint32_t UI_TIP_TEST_MSG = 0x10000F01;
uint32_t g_tipSourcesAlive = 0;

// The coded text of a bare text id (one digit word).
std::u16string UiTipTestCoded(uint32_t id) {
    return std::u16string(1, char16_t(WORD_VALUE_BASE + id));
}

class UiTipTestSource : public UiTipSource {
public:
    UiTipTestSource() { ++g_tipSourcesAlive; }
    ~UiTipTestSource() override { --g_tipSourcesAlive; }
    const char16_t* GetText() override { return m_text.c_str(); }
    bool OnMessage(const FrameMsgHdr* hdr, const void* msg, void*) override {
        if (hdr->msgId != UI_TIP_TEST_MSG)
            return false;
        // The payload is the bare string pointer given to the broadcast. Copying it keeps the
        // source independent of the sender's buffer, but may invalidate a pointer GetText returned
        // earlier.
        m_text = static_cast<const char16_t*>(msg);
        return true;
    }
    void GetSubscriptions(TArray<uint32_t>* msgIds) override { msgIds->Add(UI_TIP_TEST_MSG); }

private:
    std::u16string m_text = UiTipTestCoded(2);
};

UiTipSource* UiTipTestFactory(const void*) {
    // Ownership passes to the caller; the live count returns to 0 only if the frame deletes the
    // source.
    return new UiTipTestSource;
}

std::u16string UiTipTestText(FrameId tip) {
    TArray<char16_t> text;
    CtlTextMlGetCodedText(FrameGetChild(tip, 0), &text);
    // An empty array has no terminated string to read, so it becomes an empty result.
    return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
}

} // namespace

// The markup text decodes through the text system: a string file of its own.
class UiTipTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        ASSERT_TRUE(m_file.Install("tests/Engine/Controls/data/markup.bin"));
    }
    void TearDown() override {
        m_file.EndContext();
        UiCtlTest::TearDown();
        m_file.Uninstall();
    }
    CtlStringFile m_file;
};

TEST_F(UiTipTest, WidthsByStyle) {
    auto width = [&](uint32_t style, float avail) {
        const std::u16string coded = UiTipTestCoded(1);
        FrameId tip = FrameCreate(m_parent, style, 0, UiTipTextProc, coded.c_str(), nullptr);
        float w = FrameMeasure(tip, {avail, 500}).x;
        FrameDestroy(tip);
        return w;
    };
    // With 1000 available the style's own limit decides, so the 200 steps show exactly; with 150
    // the available width decides and all three styles agree.
    const float plain = width(0, 1000);
    EXPECT_EQ(width(UI_TIP_STYLE_NARROW, 1000), plain - 200);
    EXPECT_EQ(width(UI_TIP_STYLE_WIDE, 1000), plain + 200);
    // Below every limit the given width holds.
    const float narrow = width(0, 150);
    EXPECT_EQ(width(UI_TIP_STYLE_NARROW, 150), narrow);
    EXPECT_EQ(width(UI_TIP_STYLE_WIDE, 150), narrow);
    EXPECT_LT(narrow, plain);
}

TEST_F(UiTipTest, FactorySourceFollowsItsMessages) {
    UiTipFactoryCreate create = {UiTipTestFactory, nullptr};
    FrameId tip = FrameCreate(m_parent, 0, 0, UiTipFactoryProc, &create, nullptr);
    EXPECT_EQ(g_tipSourcesAlive, 1u);
    const std::u16string first = UiTipTestCoded(2), second = UiTipTestCoded(3);
    EXPECT_EQ(UiTipTestText(tip), first);
    FrameBroadcast(UI_TIP_TEST_MSG, second.c_str(), nullptr);
    EXPECT_EQ(UiTipTestText(tip), second);
    const std::u16string third = UiTipTestCoded(4);
    // The next id up is neither subscribed to nor accepted by OnMessage, so the second text must
    // remain.
    FrameBroadcast(UI_TIP_TEST_MSG + 1, third.c_str(), nullptr);
    EXPECT_EQ(UiTipTestText(tip), second);
    FrameDestroy(tip);
    EXPECT_EQ(g_tipSourcesAlive, 0u) << "the source goes with its frame";
}

TEST_F(UiTipTest, CreateParamsAreRequired) {
    UiTipFactoryCreate none = {nullptr, nullptr};
    // The death checks run the create in a child process, so no half-made frame stays in this one.
    EXPECT_DEATH(FrameCreate(m_parent, 0, 0, UiTipFactoryProc, &none, nullptr),
                 "createParam.factory");
    EXPECT_DEATH(FrameCreate(m_parent, 0, 0, UiTipTextProc, nullptr, nullptr), "msg.createParam");
}
