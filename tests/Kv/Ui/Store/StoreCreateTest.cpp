// The new account's login page: its three rules as tables, and the page telling the store
// and its markers what holds as the player types; the record it fills.
#include "Engine/Controls/Ctl.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameApi.h"
#include "Kv/Const/ConstRegion.h"
#include "Kv/Ui/Store/StoreCtl.h"
#include "Kv/Ui/Store/Store.h"
#include "Kv/Ui/Store/StoreCreate.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/UiCtlTest.h"
#include "Kv/Ui/UiCtlTestText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

TEST(StoreCreateRules, LoginNamePasswordAndFields) {
    const struct {
        // The table fixes two conditions: at least five characters, and a letter first. "abcde"
        // passes and "abcd" is one short, while "1abcd" and "_abcde" are long enough but begin
        // wrongly. A null name is refused like an empty one.
        const char16_t* name;
        bool ok;
    } names[] = {{u"abcde", true}, {u"Zed12", true}, {u"abcd", false}, {u"1abcd", false},
                 {u"_abcde", false}, {u"", false}, {nullptr, false}};
    for (const auto& c : names)
        EXPECT_EQ(StoreCreateLoginNameOk(c.name), c.ok) << (c.name ? c.name[0] : 0);
    const struct {
        // Only the first 16 characters count. In "abcdefghijklmnopq1" the digit is the 18th, so
        // the part that counts is letters only and fails. In the last row the digit is the 16th
        // and the two texts differ at the 17th, so they still match.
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
        // The password is narrowed only for the failure message; the table's characters are plain
        // ASCII, so each fits in a char.
        const std::u16string p(c.password);
        EXPECT_EQ(StoreCreatePasswordOk(c.password, c.again), c.ok) << std::string(p.begin(), p.end());
    }
    // The first text needs three characters and the second needs one; the next two lines each
    // break one of these.
    EXPECT_TRUE(StoreCreateFieldsOk(u"abc", u"x"));
    EXPECT_FALSE(StoreCreateFieldsOk(u"ab", u"x"));
    EXPECT_FALSE(StoreCreateFieldsOk(u"abc", u""));
}

namespace {

// Kept global because the store's frame procedure has no access to the fixture; SetUp empties it.
std::vector<uint32_t> s_storeCreateNotes; // the values of notification 6

// This plays the store for the page under test. The message id is checked first, since param is a
// FrameNotifyMsg only for FRAME_MSG_NOTIFY.
int StoreCreateTestStoreProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && static_cast<const FrameNotifyMsg*>(param)->notifyId == 6) {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        // A notification without data is kept as 99, which is neither 0 nor 1 and so fails any
        // comparison in these tests.
        s_storeCreateNotes.push_back(notify->data ? *static_cast<const uint32_t*>(notify->data) : 99u);
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

// The page under test is a child of m_store, and its notification 6 lands in s_storeCreateNotes: 1
// when the page is complete, 0 when it isn't. Tests change fields through Type and read the last
// note.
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
    // Setting the text and announcing it are two steps, and the page checks its fields on the
    // second. Each call gives one note on a page in use, which is why three calls in the login
    // test leave exactly three zeros. m_page must be made first.
    void Type(int32_t code, const char16_t* text) {
        FrameId field = FrameGetChild(m_page, code);
        FrameSendMessage(field, CTL_EDIT_MSG_SET_TEXT, text, nullptr);
        FrameNotifyParent(field, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    FrameId m_store = 0;
    // Stays 0 until a test makes its page; Type looks up its fields under this frame.
    FrameId m_page = 0;
};

TEST_F(StoreCreateTest, TheLoginPageTellsTheStoreWhenItIsComplete) {
    // Made disabled, as the store's hidden pages are: nothing is told until it is in use.
    m_page = FrameCreate(m_store, FRAME_STYLE_DISABLED, STORE_CHILD_CREATE_LOGIN, StoreCreateLoginProc, nullptr, nullptr);
    FrameSetRect(m_page, {100, 100}, {500, 500});
    ASSERT_TRUE(m_page);
    EXPECT_TRUE(s_storeCreateNotes.empty());
    // The name typed while the page is disabled still counts later: the page becomes complete
    // below without the name being typed again.
    Type(STORE_CREATE_LOGIN_CHILD_NAME, u"annlee");
    EXPECT_TRUE(s_storeCreateNotes.empty());
    FrameEnable(m_page, 1);
    Type(STORE_CREATE_LOGIN_CHILD_PASSWORD, u"secret12");
    Type(STORE_CREATE_LOGIN_CHILD_AGAIN, u"SECRET12");
    Type(STORE_CREATE_LOGIN_CHILD_FIELD5, u"abc");
    // The whole vector is compared, so enabling the page must not have told the store anything by
    // itself. The three zeros are the password, its repetition and the first of the two other
    // fields.
    EXPECT_EQ(s_storeCreateNotes, (std::vector<uint32_t>{0, 0, 0}));
    Type(STORE_CREATE_LOGIN_CHILD_FIELD6, u"x");
    // The last missing field is filled, so the same kind of note now carries 1.
    EXPECT_EQ(s_storeCreateNotes.back(), 1u);
    // From here one field at a time is broken and mended, to show that the page also takes its
    // completeness back. "SECRET13" differs from the password by more than case.
    Type(STORE_CREATE_LOGIN_CHILD_AGAIN, u"SECRET13");
    EXPECT_EQ(s_storeCreateNotes.back(), 0u);
    Type(STORE_CREATE_LOGIN_CHILD_AGAIN, u"secret12");
    EXPECT_EQ(s_storeCreateNotes.back(), 1u);
    // "4nn" breaks both name conditions at once: a digit first and only three characters.
    Type(STORE_CREATE_LOGIN_CHILD_NAME, u"4nn");
    EXPECT_EQ(s_storeCreateNotes.back(), 0u);
    Type(STORE_CREATE_LOGIN_CHILD_NAME, u"annlee");

    // The click turns the check on, and the filled record must show it as loginCheck 1.
    FrameSendMessage(FrameGetChild(m_page, STORE_CREATE_LOGIN_CHILD_CHECK), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    auto record = std::make_unique<StoreNewAccountRecord>();
    *record = {};
    // The record is passed as the message's parameter and filled in place. It was cleared
    // beforehand, so newCheck still being 0 shows that this page leaves the other page's member
    // alone.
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
        // The last two rows guard the unsigned arithmetic. 2026 - 2030 would wrap to a huge age
        // and pass, and 0xFFFFFFFF + 13 would wrap to 12, which looks long past.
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
        // The count takes in digits only, while the cleaned text also keeps the writing
        // characters. Upper and lower case x both stay, but Y goes: "1a2b3Y4" comes out as "1234"
        // with 4 digits.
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
        // The text is cleaned in place, so each case needs its own writable copy of the literal.
        std::u16string text(c.text);
        // Starting from the opposite of the expected value shows that the function writes the flag
        // in both cases, not only when it removed something.
        bool changed = !c.changed;
        EXPECT_EQ(StoreCreatePhoneClean(text.data(), &changed), c.digits);
        // Going through c_str() stops at the new terminator. The string object still has its old
        // length: "555.123.456" keeps 11 units although only 9 belong to the cleaned number.
        EXPECT_EQ(std::u16string(text.c_str()), std::u16string(c.cleaned));
        EXPECT_EQ(changed, c.changed);
    }
    EXPECT_EQ(StoreCreatePhoneClean(nullptr, nullptr), 0u);
    std::u16string eight(u"12345678");
    // The flag may be null when the caller only wants the count. Eight digits must fall below the
    // constant that sets the minimum.
    EXPECT_LT(StoreCreatePhoneClean(eight.data(), nullptr), STORE_CREATE_PHONE_DIGITS);
}

TEST(StoreCreateRules, AddressComplete) {
    const struct {
        const char16_t *street, *postal, *city;
        // The region counts only when it is shown: rows one and three both leave it empty, and
        // only the row that shows it is refused.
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
        // The row's index is the failure label, as a row has too many texts to print.
        EXPECT_EQ(StoreCreateAddressOk(c.street, c.postal, c.city, c.regionShown, c.region, c.country), c.ok) << i;
    }
}

TEST(StoreCreateRules, EmailUpTo64Characters) {
    EXPECT_TRUE(StoreCreateEmailOk(u"ann@lee.example"));
    // The first of these lacks the @ and the next has nothing in front of it; empty and null texts
    // are refused as well.
    EXPECT_FALSE(StoreCreateEmailOk(u"ann.lee.example"));
    EXPECT_FALSE(StoreCreateEmailOk(u"@lee.example"));
    EXPECT_FALSE(StoreCreateEmailOk(u""));
    EXPECT_FALSE(StoreCreateEmailOk(nullptr));
    // 64 characters in all, then 65.
    std::u16string at64 = std::u16string(64 - 12, u'a') + u"@lee.example";
    // The domain part with its @ is 12 characters, so 52 letters go in front. Were this sum off,
    // the two checks at the limit would test the wrong lengths.
    ASSERT_EQ(at64.size(), 64u);
    EXPECT_TRUE(StoreCreateEmailOk(at64.c_str()));
    std::u16string at65 = u"a" + at64;
    EXPECT_FALSE(StoreCreateEmailOk(at65.c_str()));
}

namespace {

std::vector<std::pair<int32_t, uintptr_t>> s_storeCreateMarks; // {marker, shown}

// This is added to the markers as an extra class to listen in. The icon message carries its value
// in the pointer itself, so it is converted and not dereferenced; the child code tells the five
// markers apart.
int StoreCreateTestMarkerProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == STORE_ERROR_MSG_ICON)
        s_storeCreateMarks.push_back({FrameGetChildCode(hdr->frameId), reinterpret_cast<uintptr_t>(param)});
    return FrameDefProc(hdr, param, result);
}

} // namespace

// The personal page over the context's calendar (2014-11-14): each condition with its
// marker, the store told at 31, and the record it fills.
class StoreCreateNewTest : public StoreCreateTest {
protected:
    void SetUp() override {
        // The clock is switched before anything else is set up, so the page made later works out
        // its year list and ages from the fixed date.
        TimeUseContextClock();
        StoreCreateTest::SetUp();
        s_storeCreateMarks.clear();
    }
    void TearDown() override {
        StoreCreateTest::TearDown();
        // The system clock comes back only after the frames are gone, and must come back so that
        // later tests don't run on the fixed date.
        TimeUseSystemClock();
    }
    void Open() {
        // Made enabled, unlike the login page in its test, so the store is told right away at
        // creation.
        m_page = FrameCreate(m_store, 0, STORE_CHILD_CREATE_NEW, StoreCreateNewProc, nullptr, nullptr);
        ASSERT_TRUE(m_page);
        FrameSetRect(m_page, {100, 50}, {600, 700});
        // The listener joins the markers after the page exists, so what they were sent during
        // creation is not in s_storeCreateMarks. A marker has no entry until the page next checks
        // its condition.
        for (int32_t i = 0; i < 5; ++i)
            FrameAddClass(FrameGetChild(m_page, STORE_CREATE_NEW_CHILD_MARKER + i), StoreCreateTestMarkerProc,
                          uint32_t{0});
    }
    // Entries are found by value, so the tests don't depend on their row. Like Type, this makes
    // the change and then notifies the page itself. A value that isn't listed fails the test but
    // doesn't stop it.
    void Choose(int32_t code, uint32_t value) {
        FrameId list = FrameGetChild(m_page, code);
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i) {
            if (CtlDropListGetItemValue(list, i) == value) {
                CtlDropListSelect(list, i);
                FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECT, &i, nullptr);
                return;
            }
        }
        ADD_FAILURE() << "no entry " << value << " in list " << code;
    }
    uintptr_t Mark(int32_t marker) const {
        // Searching from the back finds the newest state; a marker may have been told several
        // times on the way.
        for (auto it = s_storeCreateMarks.rbegin(); it != s_storeCreateMarks.rend(); ++it) {
            if (it->first == STORE_CREATE_NEW_CHILD_MARKER + marker)
                return it->second;
        }
        // No message yet is neither shown (1) nor hidden (0), so a test can't mistake it for
        // either.
        return 99;
    }
    // The page hears three separate changes and checks a half-changed date after the first two.
    // Mark reads the last message, so only the finished date matters to the tests.
    void Born(uint32_t year, uint32_t month, uint32_t day) {
        Choose(STORE_CREATE_NEW_CHILD_YEAR, year);
        Choose(STORE_CREATE_NEW_CHILD_MONTH, month);
        Choose(STORE_CREATE_NEW_CHILD_DAY, day);
    }
    std::u16string Field(int32_t code) const {
        char16_t text[80] = {};
        CtlEditGetText(FrameGetChild(m_page, code), 80, text);
        return text;
    }
};

TEST_F(StoreCreateNewTest, FiveConditionsMarkersAndRecord) {
    Open();
    EXPECT_EQ(s_storeCreateNotes, std::vector<uint32_t>{0}) << "all unmet at creation";
    // The year list ends 13 years before today.
    const FrameId years = FrameGetChild(m_page, STORE_CREATE_NEW_CHILD_YEAR);
    // Today is 2014-11-14, so the last year is 2001 and the list has 102 entries, with both ends
    // counted.
    ASSERT_EQ(CtlDropListGetCount(years), 2001u - 1900u + 1u);
    EXPECT_EQ(CtlDropListGetItemValue(years, 0), 1900u);

    Type(STORE_CREATE_NEW_CHILD_FIRST_NAME, u"Ann");
    // Both names share marker 0, so with only the first one filled it is still shown.
    EXPECT_EQ(Mark(0), 1u);
    Type(STORE_CREATE_NEW_CHILD_LAST_NAME, u"Lee");
    EXPECT_EQ(Mark(0), 0u);
    Born(2001, 11, 15); // one day short of 13
    EXPECT_EQ(Mark(1), 1u);
    Born(2001, 11, 14); // 13 today
    EXPECT_EQ(Mark(1), 0u);
    Type(STORE_CREATE_NEW_CHILD_STREET, u"1 Main St");
    Type(STORE_CREATE_NEW_CHILD_CITY, u"Town");
    Type(STORE_CREATE_NEW_CHILD_POSTAL, u"10001");
    EXPECT_EQ(Mark(2), 1u) << "no country yet";
    Choose(STORE_CREATE_NEW_CHILD_COUNTRIES, 1 + 84); // US
    EXPECT_TRUE(FrameIsShown(FrameGetChild(m_page, STORE_CREATE_NEW_CHILD_STATES)));
    // The address is complete before any state has been chosen; it is the choice of "Ot" below
    // that asks for more.
    EXPECT_EQ(Mark(2), 0u);
    Choose(STORE_CREATE_NEW_CHILD_STATES, 0x10000 | CONST_STATES); // Ot: the region is asked
    EXPECT_TRUE(FrameIsShown(FrameGetChild(m_page, STORE_CREATE_NEW_CHILD_REGION)));
    // Showing the region field makes it required at once, so an address that was complete a moment
    // ago isn't any more.
    EXPECT_EQ(Mark(2), 1u);
    Type(STORE_CREATE_NEW_CHILD_REGION, u"Far");
    EXPECT_EQ(Mark(2), 0u);
    // The page writes the cleaned number back into its field. The digits are 1, 555 and 1234,
    // eight in all, one too few.
    Type(STORE_CREATE_NEW_CHILD_PHONE, u"+1 (555) 12.34");
    EXPECT_EQ(Field(STORE_CREATE_NEW_CHILD_PHONE), u"+1 (555) 1234") << "the full stop removed";
    EXPECT_EQ(Mark(3), 1u) << "eight digits";
    Type(STORE_CREATE_NEW_CHILD_PHONE, u"+1 (555) 123-45");
    EXPECT_EQ(Mark(3), 0u) << "nine";
    // Four of the five conditions hold by now, and the missing email alone keeps the store at 0.
    EXPECT_EQ(s_storeCreateNotes.back(), 0u);
    Type(STORE_CREATE_NEW_CHILD_EMAIL, u"ann@lee.example");
    EXPECT_EQ(Mark(4), 0u);
    EXPECT_EQ(s_storeCreateNotes.back(), 1u);

    auto record = std::make_unique<StoreNewAccountRecord>();
    *record = {};
    FrameSendMessage(m_page, STORE_CREATE_MSG_FILL, record.get(), nullptr);
    EXPECT_EQ(record->birthYear, 2001u);
    EXPECT_EQ(record->birthMonth, 11u);
    EXPECT_EQ(record->birthDay, 14u);
    EXPECT_EQ(std::u16string(record->firstName), u"Ann");
    EXPECT_EQ(std::u16string(record->countryCode), u"US");
    EXPECT_EQ(std::u16string(record->stateCode), u"Ot");
    EXPECT_EQ(std::u16string(record->region), u"Far");
    EXPECT_EQ(std::u16string(record->phone), u"+1 (555) 123-45");
    EXPECT_EQ(std::u16string(record->email), u"ann@lee.example");

    // Another country: no state list, no region, and the state code "Ot".
    Choose(STORE_CREATE_NEW_CHILD_COUNTRIES, 1 + 27); // FR
    EXPECT_FALSE(FrameIsShown(FrameGetChild(m_page, STORE_CREATE_NEW_CHILD_STATES)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(m_page, STORE_CREATE_NEW_CHILD_REGION)));
    // Leaving the state and region behind doesn't make the page incomplete, as another country
    // needs neither.
    EXPECT_EQ(s_storeCreateNotes.back(), 1u);
    *record = {};
    // The record was cleared again, so the values checked below come from this fill and not from
    // the one for the US.
    FrameSendMessage(m_page, STORE_CREATE_MSG_FILL, record.get(), nullptr);
    EXPECT_EQ(std::u16string(record->countryCode), u"FR");
    EXPECT_EQ(std::u16string(record->stateCode), u"Ot");
    // "Far" was typed earlier, but a region that is no longer shown is not sent.
    EXPECT_EQ(std::u16string(record->region), u"");
    Type(STORE_CREATE_NEW_CHILD_LAST_NAME, u"");
    EXPECT_EQ(s_storeCreateNotes.back(), 0u);
}

// Each text field takes no more than the record sends: what the player sees is what the
// account is made with, never cut at the record's end.
TEST_F(StoreCreateNewTest, TextFieldsHoldWhatTheRecordSends) {
    Open();
    Choose(STORE_CREATE_NEW_CHILD_COUNTRIES, 1 + 84);                // US
    // The region has to be shown before it is tested, because a hidden one is sent as an empty
    // text.
    Choose(STORE_CREATE_NEW_CHILD_STATES, 0x10000 | CONST_STATES); // Ot: the region shown
    // At 80 characters this is longer than the largest limit in the table, 31, so every field
    // listed there has to cut it.
    const std::u16string longText(80, u'a');
    for (int32_t code : {STORE_CREATE_NEW_CHILD_FIRST_NAME, STORE_CREATE_NEW_CHILD_LAST_NAME,
                         STORE_CREATE_NEW_CHILD_STREET, STORE_CREATE_NEW_CHILD_STREET2,
                         STORE_CREATE_NEW_CHILD_CITY, STORE_CREATE_NEW_CHILD_POSTAL,
                         STORE_CREATE_NEW_CHILD_REGION})
        Type(code, longText.c_str());
    auto record = std::make_unique<StoreNewAccountRecord>();
    *record = {};
    FrameSendMessage(m_page, STORE_CREATE_MSG_FILL, record.get(), nullptr);
    const struct {
        int32_t code;
        const char16_t* sent;
        size_t chars;
    } fields[] = {
        {STORE_CREATE_NEW_CHILD_FIRST_NAME, record->firstName, 27},
        {STORE_CREATE_NEW_CHILD_LAST_NAME, record->lastName, 27},
        {STORE_CREATE_NEW_CHILD_STREET, record->street1, 31},
        {STORE_CREATE_NEW_CHILD_STREET2, record->street2, 31},
        {STORE_CREATE_NEW_CHILD_CITY, record->city, 27},
        {STORE_CREATE_NEW_CHILD_POSTAL, record->postalCode, 11},
        {STORE_CREATE_NEW_CHILD_REGION, record->region, 31},
    };
    for (const auto& f : fields) {
        // Two checks work together: the field stops at its limit, and the record holds the same
        // text. For the postal code 80 characters are typed, 11 stay in the field and the same 11
        // are sent.
        EXPECT_EQ(Field(f.code).size(), f.chars) << f.code;
        EXPECT_EQ(std::u16string(f.sent), Field(f.code)) << f.code;
    }
}

// Both pages wear the game's panel border as child 0, over the whole page.
TEST_F(StoreCreateNewTest, BothPagesWearThePanelBorder) {
    Open();
    const FrameId login =
        FrameCreate(m_store, 0, STORE_CHILD_CREATE_LOGIN, StoreCreateLoginProc, nullptr, nullptr);
    FrameSetRect(login, {50, 60}, {400, 500});
    // The clip rectangles compared below are read only after a layout pass has placed the new page
    // and both borders.
    FrameLayoutRun();
    for (FrameId page : {m_page, login}) {
        const FrameId border = FrameGetChild(page, STORE_CHILD_BORDER);
        ASSERT_TRUE(border);
        EXPECT_TRUE(FrameHasClass(border, UiCtlPanelProc));
        // Both rectangles are in the same space, so they compare directly, without taking off the
        // page's offset. The pages lie within the store's 1024 by 768, so its edge cuts nothing
        // off.
        const Rect2f whole = FrameGetClipRect(page), drawn = FrameGetClipRect(border);
        EXPECT_EQ(drawn.x0, whole.x0);
        EXPECT_EQ(drawn.y0, whole.y0);
        EXPECT_EQ(drawn.x1, whole.x1);
        EXPECT_EQ(drawn.y1, whole.y1);
    }
}
