// The new account's login page: its three rules as tables, and the page telling the store
// and its markers what holds as the player types; the record it fills.
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Kv/Ui/Store/Store.h"
#include "Kv/Ui/Store/StoreCreate.h"
#include "Kv/Ui/UiCtlTest.h"
#include "Kv/Ui/UiCtlTestText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

TEST(StoreCreateRules, LoginNamePasswordAndFields) {
    const struct {
        const char16_t* name;
        bool ok;
    } names[] = {{u"abcde", true}, {u"Zed12", true}, {u"abcd", false}, {u"1abcd", false},
                 {u"_abcde", false}, {u"", false}, {nullptr, false}};
    for (const auto& c : names)
        EXPECT_EQ(StoreCreateLoginNameOk(c.name), c.ok) << (c.name ? c.name[0] : 0);
    const struct {
        const char16_t* password;
        const char16_t* again;
        bool ok;
    } passwords[] = {
        {u"abcdefg1", u"ABCDEFG1", true},   // eight, a digit last, case aside
        {u"abcdefg1", u"abcdefg2", false},  // a different repetition
        {u"abcdefg1", u"abcdefg", false},   // a shorter one
        {u"abcdefgh", u"abcdefgh", false},  // letters only
        {u"1bcdefgh", u"1bcdefgh", false},  // a digit first
        {u"abcdef1", u"abcdef1", false},    // seven
        {u"a-cdefgh", u"A-CDEFGH", true},   // any non-letter will do
        {u"abcdefghijklmnopq1", u"abcdefghijklmnopq1", false}, // the non-letter past 16
        {u"abcdefghijklmno1x", u"abcdefghijklmno1y", true},    // only 16 compared
    };
    for (const auto& c : passwords) {
        const std::u16string p(c.password);
        EXPECT_EQ(StoreCreatePasswordOk(c.password, c.again), c.ok) << std::string(p.begin(), p.end());
    }
    EXPECT_TRUE(StoreCreateFieldsOk(u"abc", u"x"));
    EXPECT_FALSE(StoreCreateFieldsOk(u"ab", u"x"));
    EXPECT_FALSE(StoreCreateFieldsOk(u"abc", u""));
}

namespace {

std::vector<uint32_t> s_storeCreateNotes; // the values of notification 6

int StoreCreateTestStoreProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && static_cast<const FrameNotifyMsg*>(param)->notifyId == 6) {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        s_storeCreateNotes.push_back(notify->data ? *static_cast<const uint32_t*>(notify->data) : 99u);
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

class StoreCreateTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        s_storeCreateNotes.clear();
        m_store = FrameCreate(m_parent, 0, 0, StoreCreateTestStoreProc, nullptr, nullptr);
        FrameSetRect(m_store, {0, 0}, {1024, 768});
    }
    void TearDown() override {
        FrameDestroy(m_store);
        m_text.reset();
        UiCtlTest::TearDown();
    }
    void Type(int32_t code, const char16_t* text) {
        FrameId field = FrameGetChild(m_page, code);
        FrameSendMessage(field, CTL_EDIT_MSG_SET_TEXT, text, nullptr);
        FrameNotifyParent(field, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    FrameId m_store = 0;
    FrameId m_page = 0;
};

TEST_F(StoreCreateTest, TheLoginPageTellsTheStoreWhenItIsComplete) {
    // Made disabled, as the store's hidden pages are: nothing is told until it is in use.
    m_page = FrameCreate(m_store, FRAME_STYLE_DISABLED, STORE_CHILD_CREATE_LOGIN, StoreCreateLoginProc, nullptr, nullptr);
    FrameSetRect(m_page, {100, 100}, {500, 500});
    ASSERT_TRUE(m_page);
    EXPECT_TRUE(s_storeCreateNotes.empty());
    Type(STORE_CREATE_LOGIN_CHILD_NAME, u"annlee");
    EXPECT_TRUE(s_storeCreateNotes.empty());
    FrameEnable(m_page, 1);
    Type(STORE_CREATE_LOGIN_CHILD_PASSWORD, u"secret12");
    Type(STORE_CREATE_LOGIN_CHILD_AGAIN, u"SECRET12");
    Type(STORE_CREATE_LOGIN_CHILD_FIELD5, u"abc");
    EXPECT_EQ(s_storeCreateNotes, (std::vector<uint32_t>{0, 0, 0}));
    Type(STORE_CREATE_LOGIN_CHILD_FIELD6, u"x");
    EXPECT_EQ(s_storeCreateNotes.back(), 1u);
    Type(STORE_CREATE_LOGIN_CHILD_AGAIN, u"SECRET13");
    EXPECT_EQ(s_storeCreateNotes.back(), 0u);
    Type(STORE_CREATE_LOGIN_CHILD_AGAIN, u"secret12");
    EXPECT_EQ(s_storeCreateNotes.back(), 1u);
    Type(STORE_CREATE_LOGIN_CHILD_NAME, u"4nn");
    EXPECT_EQ(s_storeCreateNotes.back(), 0u);
    Type(STORE_CREATE_LOGIN_CHILD_NAME, u"annlee");

    FrameSendMessage(FrameGetChild(m_page, STORE_CREATE_LOGIN_CHILD_CHECK), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    auto record = std::make_unique<StoreNewAccountRecord>();
    *record = {};
    FrameSendMessage(m_page, STORE_CREATE_MSG_FILL, record.get(), nullptr);
    EXPECT_EQ(std::u16string(record->login), u"annlee");
    EXPECT_EQ(std::u16string(record->password), u"secret12");
    EXPECT_EQ(std::u16string(record->field5), u"abc");
    EXPECT_EQ(std::u16string(record->field6), u"x");
    EXPECT_EQ(record->loginCheck, 1u);
    EXPECT_EQ(record->newCheck, 0u) << "the personal page's";
}
