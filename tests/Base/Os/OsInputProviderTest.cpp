// Input providers: polling order by priority and registration, removal, and the
// on-screen keyboard request.
#include "Base/Os/OsInput.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reports its name as the message value, so the order of delivered messages spells out the polling
// order. The keyboard answers are fixed at construction, which lets a provider claim it can show a
// keyboard and then fail.
class ProviderFake : public IOsInputProvider {
public:
    ProviderFake(char name, bool canShow, bool shows)
        : m_name(name), m_canShow(canShow), m_shows(shows) {}
    void Poll(OsInputMsgProc callback, void* context) override {
        OsMsg msg = {};
        msg.type = OS_MSG_OSK_CLOSED;
        msg.value = uint32_t(m_name);
        callback(&msg, context);
        // Leaves from inside its own poll, after delivering, so the polling loop must get past a
        // node that is removed while it is being visited.
        if (m_leaveOnPoll)
            OsInputUnregisterProvider(this);
    }
    bool CanShowKeyboard() override { return m_canShow; }
    bool ShowKeyboard(const float rect[4]) override {
        // Kept even when the request is refused; it lets a test see that the caller's rectangle
        // arrived.
        m_shownAt = rect[2];
        return m_shows;
    }

    char m_name;
    bool m_canShow;
    bool m_shows;
    bool m_leaveOnPoll = false;
    float m_shownAt = 0;
};

std::string ProviderPollOrder() {
    std::string order;
    // The lambda captures nothing so that it can convert to a plain callback; the string travels
    // through the context pointer.
    OsInputPollProviders(
        [](const OsMsg* msg, void* context) {
            static_cast<std::string*>(context)->push_back(char(msg->value));
        },
        &order);
    return order;
}

TEST(OsInputProviderTest, PolledByPriorityThenRegistration) {
    ProviderFake a('a', false, false), b('b', false, false), c('c', false, false),
        d('d', false, false);
    OsInputRegisterProvider(&a, 10);
    OsInputRegisterProvider(&b, 10);
    OsInputRegisterProvider(&c, 1000);
    OsInputRegisterProvider(&d, 0);
    EXPECT_EQ(ProviderPollOrder(), "cabd");

    // Only the first node of a provider registered twice goes; an absent one is ignored.
    OsInputRegisterProvider(&a, 5);
    // The second node of "a", at priority 5, falls between b at 10 and d at 0. Unregistering then
    // takes the one at 10, so "a" moves behind b.
    EXPECT_EQ(ProviderPollOrder(), "cabad");
    OsInputUnregisterProvider(&a);
    EXPECT_EQ(ProviderPollOrder(), "cbad");
    ProviderFake absent('x', false, false);
    OsInputUnregisterProvider(&absent);
    EXPECT_EQ(ProviderPollOrder(), "cbad");

    // A provider may leave while it delivers.
    b.m_leaveOnPoll = true;
    // The leaving provider is still heard in this pass, and those after it are not skipped; it is
    // gone from the next one.
    EXPECT_EQ(ProviderPollOrder(), "cbad");
    EXPECT_EQ(ProviderPollOrder(), "cad");
    // The providers are locals registered by pointer, so they have to be removed before they go
    // out of scope.
    for (ProviderFake* p : {&a, &c, &d})
        OsInputUnregisterProvider(p);
    EXPECT_EQ(ProviderPollOrder(), "");
}

TEST(OsInputProviderTest, KeyboardFromFirstAbleProvider) {
    const float rect[4] = {1, 2, 3, 4};
    EXPECT_FALSE(OsInputOskShow(rect));
    // "unable" would succeed if asked, so the failure below shows that CanShowKeyboard is honoured
    // first.
    ProviderFake unable('u', false, true), refuses('r', true, false), shows('s', true, true);
    OsInputRegisterProvider(&unable, 30);
    EXPECT_FALSE(OsInputOskShow(rect));
    OsInputRegisterProvider(&shows, 10);
    EXPECT_TRUE(OsInputOskShow(rect));
    EXPECT_EQ(shows.m_shownAt, 3.0f);
    // The first able provider answers, even when it fails to show one.
    OsInputRegisterProvider(&refuses, 20);
    EXPECT_FALSE(OsInputOskShow(rect));
    for (ProviderFake* p : {&unable, &refuses, &shows})
        OsInputUnregisterProvider(p);
}

} // namespace
