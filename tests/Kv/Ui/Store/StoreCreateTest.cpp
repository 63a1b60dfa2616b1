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

// Today is 2026-06-15 in every case; worked by hand from the age rule.
TEST(StoreCreateRules, AgeFromBirthDate) {
    const struct {
        uint32_t year, month, day;
        bool ok;
    } cases[] = {
        {2013, 6, 15, true},   // exactly 13 years ago today
        {2013, 6, 16, false},  // one day later
        {2013, 5, 31, true},   // an earlier month
        {2013, 7, 1, false},   // a later month
        {2012, 12, 31, true},  // an earlier year, any date
        {2014, 1, 1, false},   // twelve and a half
        {1900, 1, 1, true},    // the list's first year
        {2030, 1, 1, false},   // a year past today must not wrap
        {0xFFFFFFFFu, 1, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoreCreateAgeOk(c.year, c.month, c.day, 2026, 6, 15), c.ok) << c.year << "-" << c.month << "-" << c.day;
}

TEST(StoreCreateRules, PhoneCleanedAndDigitsCounted) {
    const struct {
        const char16_t* text;
        const char16_t* cleaned;
        uint32_t digits;
        bool changed;
    } cases[] = {
        {u"+1 (555) 123-45/67", u"+1 (555) 123-45/67", 11, false}, // every writing character kept
        {u"555 123 4567 x12", u"555 123 4567 x12", 12, false},
        {u"555\\123X4", u"555\\123X4", 7, false},
        {u"555.123.456", u"555123456", 9, true},    // full stops removed
        {u"12345678", u"12345678", 8, false},       // eight digits: too few
        {u"123456789", u"123456789", 9, false},     // nine: enough
        {u"1a2b3Y4", u"1234", 4, true},             // other letters removed
        {u"", u"", 0, false},
    };
    for (const auto& c : cases) {
        std::u16string text(c.text);
        bool changed = !c.changed;
        EXPECT_EQ(StoreCreatePhoneClean(text.data(), &changed), c.digits);
        EXPECT_EQ(std::u16string(text.c_str()), std::u16string(c.cleaned));
        EXPECT_EQ(changed, c.changed);
    }
    EXPECT_EQ(StoreCreatePhoneClean(nullptr, nullptr), 0u);
    std::u16string eight(u"12345678");
    EXPECT_LT(StoreCreatePhoneClean(eight.data(), nullptr), STORE_CREATE_PHONE_DIGITS);
}

TEST(StoreCreateRules, AddressComplete) {
    const struct {
        const char16_t *street, *postal, *city;
        bool regionShown;
        const char16_t *region, *country;
        bool ok;
    } cases[] = {
        {u"Main 1", u"12345", u"Town", false, u"", u"FR", true},
        {u"Main 1", u"12345", u"Town", true, u"Far", u"US", true},
        {u"Main 1", u"12345", u"Town", true, u"", u"US", false},  // region asked, empty
        {u"Main 1", u"12345", u"Town", false, u"", u"__", false}, // no country chosen
        {u"Main 1", u"12345", u"Town", false, u"", nullptr, false},
        {u"", u"12345", u"Town", false, u"", u"FR", false},
        {u"Main 1", u"", u"Town", false, u"", u"FR", false},
        {u"Main 1", u"12345", u"", false, u"", u"FR", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(StoreCreateAddressOk(c.street, c.postal, c.city, c.regionShown, c.region, c.country), c.ok) << i;
    }
}
