#include "Engine/Event/Gr/EvtGr.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Event/EvtTestUtil.h"
#include "Engine/Gr/GrDdiRecorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace evt_test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const auto kEvtGrExits = ::testing::ExitedWithCode(1);

// The device the start turn made, and what the test does with it there.
HGrDevice s_evtGrDevice;
void (*s_evtGrInStart)();

class EvtGrTest : public EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        s_evtGrDevice = nullptr;
        s_evtGrInStart = nullptr;
        Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
            EventHandlerAdd(EVENT_APP, &Handler, 0);
            if (!(EventTestGetFlags(EventContextGetActive()) & EVENT_CONTEXT_INTERACTIVE))
                return;
            s_evtGrDevice = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
            if (s_evtGrInStart)
                s_evtGrInStart();
        };
        Hooks()[EVENT_APP] = [](const EventInfo*, const void*) { EventContextClose(); };
    }

    // Devices are made on the game thread: in the start turn of the interactive
    // context, as the frame system makes its own.
    EventContext* StartWithDevice(void (*inStart)()) {
        s_evtGrInStart = inStart;
        EventContext* context = Create();
        Run();
        return context;
    }

    void Close(EventContext* context) {
        ASSERT_NE(EventPost(context, 0, 1, nullptr, 0), 0u);
        uint32_t count = EventTestGetContextCount();
        for (int pass = 0; pass < 10 && EventTestGetContextCount() == count; ++pass) {
            F().ms += 1;
            F().us += 1000000; // past any pacing period
            Run();
        }
    }
};

CGrDdiRecorder* s_evtGrRecorder;
std::vector<uint32_t> s_evtGrSentByBinding;

TEST_F(EvtGrTest, TheInteractiveContextHoldsTheDeviceUntilItEnds) {
    CGrDdiRecorder rec;
    s_evtGrRecorder = &rec;
    s_evtGrSentByBinding.clear();
    uint32_t before = IGrDeviceGetCount();
    EventContext* other = CreateOther();
    EventContext* interactive = StartWithDevice([] {
        s_evtGrRecorder->Clear();
        EvtGrSetDevice(s_evtGrDevice);
        s_evtGrSentByBinding = s_evtGrRecorder->Types();
        // The creator lets go at once: the binding's own reference keeps the device.
        HandleClose(s_evtGrDevice);
    });
    ASSERT_NE(s_evtGrDevice, nullptr);
    // Its settings reach the back end at once.
    EXPECT_THAT(s_evtGrSentByBinding, ElementsAre(DDI_APPLY_SETTINGS));
    EXPECT_EQ(IGrDeviceGetCount(), before + 1);

    // The end of a context of another kind leaves the binding alone.
    rec.Clear();
    Close(other);
    ASSERT_EQ(EventTestGetContextCount(), 1u);
    EXPECT_EQ(IGrDeviceGetCount(), before + 1);
    EXPECT_THAT(rec.Types(), Not(Contains(DDI_DESTROY_DEVICE)));

    Close(interactive);
    ASSERT_EQ(EventTestGetContextCount(), 0u);
    EXPECT_EQ(IGrDeviceGetCount(), before);
    EXPECT_THAT(rec.Types(), Contains(DDI_DESTROY_DEVICE));

    // The loop forgot the release once it ran: an interactive context that ends later
    // (here at once, after the quit) does not release again, which would be fatal.
    EXPECT_EQ(Create(), nullptr);
    EXPECT_EQ(IGrDeviceGetCount(), before);
}

TEST_F(EvtGrTest, AnotherDeviceMayBeBoundOnceTheFirstIsReleased) {
    CGrDdiRecorder rec;
    uint32_t before = IGrDeviceGetCount();
    StartWithDevice([] { EvtGrSetDevice(s_evtGrDevice); });
    HGrDevice second = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    ASSERT_NE(second, nullptr);
    EvtGrShutdown();
    EvtGrSetDevice(second);
    HandleClose(second);
    HandleClose(s_evtGrDevice);
    EXPECT_EQ(IGrDeviceGetCount(), before + 1);
    EventQuit();
    Run();
    EXPECT_EQ(IGrDeviceGetCount(), before);
}

struct EvtGrFatalCase {
    const char* name;
    void (*call)(); // after the start turn made s_evtGrDevice
    const char* text;
};

const EvtGrFatalCase s_evtGrFatalCases[] = {
    {"null device", [] { EvtGrSetDevice(nullptr); }, "device"},
    {"second binding",
     [] {
         EvtGrSetDevice(s_evtGrDevice);
         EvtGrSetDevice(s_evtGrDevice);
     },
     "!s_grDevice"},
    {"release with nothing bound", [] { EvtGrShutdown(); }, "s_grDevice"},
};

TEST_F(EvtGrTest, MisuseIsFatal) {
    CGrDdiRecorder rec;
    StartWithDevice(nullptr);
    ASSERT_NE(s_evtGrDevice, nullptr);
    for (const EvtGrFatalCase& c : s_evtGrFatalCases)
        EXPECT_EXIT(c.call(), kEvtGrExits, HasSubstr(c.text)) << c.name;
    // Refused settings end the process too.
    rec.SetAnswer(DDI_APPLY_SETTINGS, DDI_RESULT_SETTINGS_FAILED);
    EXPECT_EXIT(EvtGrSetDevice(s_evtGrDevice), kEvtGrExits,
                HasSubstr("Failed to validate Gr device"));
    HandleClose(s_evtGrDevice);
}

} // namespace
