// Error texts by code, block duration, store sub-code and message kind; the error frames'
// styles, boxes and answers.
#include "UiCtlTest.h"

#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Ui/Account/ActDlgAuth.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiError.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"

namespace {

// Copies the coded text up to its terminator, so that expectations compare contents; two raw
// pointers would be compared by address.
std::u16string UiErrTestCoded(const char16_t* coded) {
    std::u16string out;
    while (*coded)
        out += *coded++;
    return out;
}

// Builds an expected text. The encoder finds the end of the parameters by TEXT_PARAM_END, which is
// appended here, so callers list just the real ones, or none.
std::u16string UiErrTestId(uint32_t id, std::initializer_list<TextParam> params = {}) {
    std::vector<TextParam> list(params);
    list.push_back(TEXT_PARAM_END);
    return UiErrTestCoded(TextEncodeIdParams(id, list.data()));
}

// The inner text is held in a named string so that its pointer stays valid while the outer text is
// encoded. In these tests parameter 10 carries a coded text, 7 a plain string such as a name or
// address, and 1 a number.
std::u16string UiErrTestNested(uint32_t id, uint32_t inner) {
    std::u16string nested = UiErrTestId(inner);
    return UiErrTestId(id, {TextParamText(10, nested.c_str())});
}

} // namespace

// A text context is enough for these tests, as they compare coded texts and create no frames.
class UiErrorTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        TextStartup();
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        // The previous context is put back before this one is destroyed, so the thread is never
        // left on a destroyed context.
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};

// The first rows cover codes with a text of their own, some of them sharing one: 3, 241 and 127
// all give 1262. The last row holds codes that fall back to 1272. Codes 128 and 167 are checked
// apart because their text wraps a second one.
TEST_F(UiErrorTextTest, CodesNameTheirTexts) {
    const uint32_t rows[][2] = {
        {3, 1262},  {241, 1262}, {127, 1262}, {5, 1258},   {7, 1257},    {45, 1271},
        {58, 1253}, {104, 1246}, {133, 1245}, {165, 1260}, {180, 61773}, {247, 99707},
        {0, 1272},  {1, 1272},   {2, 1272},   {8, 1272},   {242, 1272},  {248, 1272},
    };
    for (const auto& row : rows)
        EXPECT_EQ(UiErrTestCoded(UiErrorGetCodeText(row[0])), UiErrTestId(row[1])) << row[0];
    EXPECT_EQ(UiErrTestCoded(UiErrorGetCodeText(128)), UiErrTestNested(81872, 81862));
    EXPECT_EQ(UiErrTestCoded(UiErrorGetCodeText(167)), UiErrTestNested(31413, 31412));
}

// Minutes are rounded up to whole hours: 1 and 60 give 1, 61 gives 2. At 8759 * 60 minutes the
// text still carries 8759 hours; one minute more would round to 8760, which is 365 days, and the
// type's text without hours is used instead. Zero minutes gives 1271 whatever hours text the type
// has.
TEST_F(UiErrorTextTest, BlocksPastAYearShowTheirTypesTextWithoutHours) {
    struct Case {
        uint32_t minutes, type;
        std::u16string text;
    };
    const uint32_t year = 8759 * 60; // the last minute count that still shows hours
    // The 0xFFFFFFFF row guards the rounding: adding 59 to it in 32 bits wraps to 58, which would
    // turn the longest block into one of no hours. Type 25 differs from the others in passing a
    // nested text along with its hours.
    const Case cases[] = {
        {0, 1, UiErrTestId(1271)},
        {1, 1, UiErrTestId(1319, {TextParamNumber(1, 1)})},
        {60, 2, UiErrTestId(1321, {TextParamNumber(1, 1)})},
        {61, 22, UiErrTestId(1334, {TextParamNumber(1, 2)})},
        {61, 3, UiErrTestId(1323, {TextParamNumber(1, 2)})},
        {year, 4, UiErrTestId(1322, {TextParamNumber(1, 8759)})},
        {year + 1, 4, UiErrTestId(1315)},
        {year + 1, 20, UiErrTestId(81870)},
        {year + 1, 30, UiErrTestId(88053)},
        {year + 1, 3, UiErrTestId(1310)},
        {0xFFFFFFFF, 7, UiErrTestId(1307)},
        {120, 25,
         UiErrTestId(79423,
                     {TextParamText(10, UiErrTestId(81877).c_str()), TextParamNumber(1, 2)})},
        {120, 29, UiErrTestId(88053, {TextParamNumber(1, 2)})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UiErrTestCoded(UiErrorGetBlockText(c.minutes, c.type)), c.text)
            << c.minutes << " " << c.type;
}

// A known sub-code is reported as code * 10000 + subCode, so 175 with 1001 gives 1751001. Without
// a text for the sub-code, as with 1000, 1050 or 1347, the result is 1272 and the plain code.
// Codes 173, 174 and 176 are reported plain whatever their sub-code.
TEST_F(UiErrorTextTest, StoreSubCodesReportTheCombinedCode) {
    struct Case {
        uint32_t code, subCode, text, reported;
    };
    const Case cases[] = {
        {175, 1001, 39379, 1751001}, {175, 1008, 39386, 1751008}, {179, 1009, 39388, 1791009},
        {175, 1131, 38529, 1751131}, {175, 1022, 38529, 1751022}, {175, 1346, 81472, 1751346},
        {175, 1090, 39377, 1751090}, {175, 1241, 81374, 1751241}, {175, 1050, 1272, 175},
        {175, 1000, 1272, 175},      {175, 1347, 1272, 175},      {173, 1001, 40825, 173},
        {174, 0, 41252, 174},        {176, 1001, 1272, 176},
    };
    // All three kinds must give the same answers for the same rows.
    for (uint32_t kind : {55u, 59u, 60u}) {
        for (const Case& c : cases) {
            UiErrorRecord record = {};
            record.code = c.code;
            record.subCode = c.subCode;
            // Zeroed for every call, so a value from the row before can't satisfy the check.
            uint32_t reported = 0;
            EXPECT_EQ(UiErrTestCoded(UiErrorGetText(kind, &record, &reported)), UiErrTestId(c.text))
                << kind << " " << c.code << " " << c.subCode;
            EXPECT_EQ(reported, c.reported) << c.subCode;
        }
    }
}

// One record is reused and its fields pile up, so later calls also show that a kind ignores what
// it doesn't need: kinds 37 and 31 give the plain 1272 although name, flag and text are all set.
// The order of the steps therefore matters when a case is added.
TEST_F(UiErrorTextTest, KindsReadTheirRecordsFieldsAndAddresses) {
    UiErrorRecord record = {};
    uint32_t code = 0;
    record.code = 22;
    record.name = u"Ann";
    EXPECT_EQ(UiErrTestCoded(UiErrorGetText(16, &record, &code)),
              UiErrTestId(1270, {TextParamText(7, u"Ann")}));
    EXPECT_EQ(code, 22u);
    record.code = 19;
    record.flag = 1;
    EXPECT_EQ(UiErrTestCoded(UiErrorGetText(29, &record, &code)), UiErrTestId(1290));
    record.code = 235;
    record.text = u"why";
    EXPECT_EQ(UiErrTestCoded(UiErrorGetText(203, &record, &code)),
              UiErrTestId(87738, {TextParamText(7, u"why")}));
    EXPECT_EQ(UiErrTestCoded(UiErrorGetText(37, &record, &code)), UiErrTestId(1272));
    EXPECT_EQ(UiErrTestCoded(UiErrorGetText(31, &record, &code)), UiErrTestId(1272));

    // An address makes the message 1241 {message, address}; code 7 adds the game
    // server's when it differs.
    IoAddrFromString(&record.address, u"10.0.0.1:6112", 0);
    record.code = 9;
    EXPECT_EQ(UiErrTestCoded(UiErrorGetText(22, &record, &code)),
              UiErrTestId(1241, {TextParamText(10, UiErrTestId(1283).c_str()),
                                 TextParamText(7, u"10.0.0.1")}));
    record.code = 7;
    IoAddrFromString(&IMsCliGet()->target.addr, u"10.0.0.2:6112", 0);
    EXPECT_EQ(UiErrTestCoded(UiErrorGetText(30, &record, &code)),
              UiErrTestId(38864, {TextParamText(10, UiErrTestId(1257).c_str()),
                                  TextParamText(7, u"10.0.0.1"), TextParamText(7, u"10.0.0.2")}));
    // Copying the whole address, port included, makes the two equal, so the text drops back to
    // 1241 with a single address.
    IMsCliGet()->target.addr = record.address;
    EXPECT_EQ(UiErrTestCoded(UiErrorGetText(30, &record, &code)),
              UiErrTestId(1241, {TextParamText(10, UiErrTestId(1257).c_str()),
                                 TextParamText(7, u"10.0.0.1")}));
    // The target belongs to the mission client and not to this fixture, so it is cleared by hand
    // to keep it from reaching later tests.
    IMsCliGet()->target.addr = {};

    // Kind 14: the district with the address, and the detail numbers as a literal run.
    record.code = 8;
    record.territory = 2;
    const std::u16string district = UiErrTestId(
        1296, {TextParamText(10, UiErrTestId(UiTerritoryGetNameId(2)).c_str()),
               TextParamText(7, u"10.0.0.1"), TextParamText(10, UiErrTestId(17).c_str())});
    // The detail numbers are still all zero here, and nothing is appended to the district text.
    EXPECT_EQ(UiErrTestCoded(UiErrorGetText(14, &record, &code)), district);
    // Stored unsigned but shown signed, so the expected run begins with -3 and not 4294967293.
    record.detail[0] = uint32_t(-3);
    record.detail[1] = 4;
    record.detail[2] = 5;
    record.detail[3] = 6;
    const char16_t* withDetail = UiErrorGetText(14, &record, &code);
    // The literal run is joined on after the finished district text, so the result is checked to
    // be well-formed as a whole before its characters are compared.
    EXPECT_TRUE(TextValidateCoded(withDetail));
    std::u16string expected = district;
    expected += CONCAT_LITERAL;
    expected += u"\n\n[-3:4:5:6]";
    expected += TERM_INTERMEDIATE;
    EXPECT_EQ(UiErrTestCoded(withDetail), expected);

    // Clearing the record also drops the address, which would otherwise become part of the text.
    // Code 45 then takes the block text: 90 minutes round up to 2 hours, and type 1 gives 1319.
    record = {};
    record.code = 45;
    record.minutes = 90;
    record.blockType = 1;
    EXPECT_EQ(UiErrTestCoded(UiErrorGetText(14, &record, &code)),
              UiErrTestId(1319, {TextParamNumber(1, 2)}));
}

// ---- Frames ----

namespace {

// Globals, because the parent's frame proc is a plain function with no access to the fixture.
// SetUp empties both lists for each test.
std::vector<uint32_t> g_uiErrNotifies;
std::vector<std::string> g_uiErrUrls;

// Stands in for the owner of the error frames. It records notifications from FRAME_NOTIFY_EX up,
// leaving out the lower ones, and the links to open; each message still goes on to FrameDefProc,
// so recording changes nothing in how the frame behaves.
int UiErrTestParentProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY &&
        static_cast<const FrameNotifyMsg*>(param)->notifyId >= FRAME_NOTIFY_EX)
        g_uiErrNotifies.push_back(static_cast<const FrameNotifyMsg*>(param)->notifyId);
    if (hdr->msgId == UI_MSG_OPEN_URL)
        g_uiErrUrls.push_back(static_cast<const char*>(param));
    return FrameDefProc(hdr, param, result);
}

} // namespace

// Adds a text context and a recording owner frame to the control fixture, so that error frames can
// be built from coded texts and their answers observed.
class UiErrorFrameTest : public UiCtlTest {
protected:
    void SetUp() override {
        // The base comes first, because Make needs its parent frame.
        UiCtlTest::SetUp();
        TextStartup();
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeSetRealTime(0x12345678, 0x01d00000, 1000);
        g_uiErrNotifies.clear();
        g_uiErrUrls.clear();
        m_owner = Make(UiErrTestParentProc, 0, {400, 300});
        // The owner subscribes to the link message so that its proc can record the pages asked
        // for.
        FrameSubscribe(m_owner, UI_MSG_OPEN_URL);
    }
    void TearDown() override {
        // The owner goes while its text context is still current, and before the base destroys the
        // parent it hangs from.
        FrameDestroy(m_owner);
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        UiCtlTest::TearDown();
    }
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    // The box's button as the box reports it.
    static void Press(FrameId frame, uint32_t notifyId, uintptr_t data = 0) {
        // Child 0 of an error frame is its box. Sending the notification from there exercises the
        // frame's answer handling without a layout or mouse input.
        FrameNotifyParent(FrameGetChild(frame, 0), notifyId, reinterpret_cast<const void*>(data),
                          nullptr);
    }
    FrameId m_owner = 0;
};

// Code 7 gives the plain frame, 227 the plain frame with 0x2000 added, 104 the confirm frame and
// 14 the custom one. The masks leave out the low style bits, 4 for the frame and 12 for the box,
// so changes there don't fail the test.
TEST_F(UiErrorFrameTest, TheCodeChoosesTheFrameClassAndStyle) {
    const std::u16string text = UiErrTestId(1257);
    FrameId plain = UiErrorCreateForCode(m_owner, 3, text.c_str(), 7);
    EXPECT_EQ(FrameGetChild(m_owner, 3), plain);
    EXPECT_EQ(FrameGetStyle(plain) & 0xFFFFF0, 0xA0u);
    EXPECT_TRUE(FrameHasClass(FrameGetChild(plain, 0), UiCtlDlgFrameProc));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(plain, 0), UiCtlDlgProc)) << "the box's border";
    EXPECT_EQ(FrameGetStyle(FrameGetChild(plain, 0)) & 0xFFF000, 0x188000u);
    FrameId checked = UiErrorCreateForCode(m_owner, 4, text.c_str(), 227);
    EXPECT_EQ(FrameGetStyle(checked) & 0xFFFFF0, 0x20A0u);
    EXPECT_EQ(FrameGetStyle(FrameGetChild(checked, 0)) & 0xFFF000, 0x588000u);
    FrameId confirm = UiErrorCreateForCode(m_owner, 5, text.c_str(), 104);
    EXPECT_TRUE(FrameHasClass(confirm, UiErrorConfirmProc));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(confirm, 0), UiCtlDlgProc));
    EXPECT_EQ(FrameGetStyle(FrameGetChild(confirm, 0)) & 0xFFF000, 0x49000u);
    FrameId custom = UiErrorCreateForCode(m_owner, 6, text.c_str(), 14);
    EXPECT_TRUE(FrameHasClass(custom, UiErrorCustomProc));
    EXPECT_EQ(FrameGetStyle(custom) & 0xFFFFF0, 0x80u);
    EXPECT_TRUE(FrameHasClass(FrameGetChild(custom, 0), UiCtlDlgProc));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(custom, 0), ActDlgAuthProc)) << "the re-login form";
    EXPECT_EQ(FrameGetStyle(FrameGetChild(custom, 0)) & 0x30u, 0x30u);
    EXPECT_EQ(FrameGetStyle(UiErrorCreateFrame(m_owner, 7, text.c_str(), true, true)) & 0xFFFFF0,
              0x30A0u);
    // Each of the two frame bits changes one thing in the box: 0x1000 takes 0x80000 away, and
    // 0x2000 adds 0x400000. Together they turn 0x188000 into 0x508000.
    const uint32_t boxStyles[][2] = {
        {0, 0x188000}, {0x1000, 0x108000}, {0x2000, 0x588000}, {0x3000, 0x508000}};
    for (const auto& row : boxStyles)
        EXPECT_EQ(UiErrorBoxStyle(0xA0 | row[0]), row[1]) << row[0];
}

// Links and buttons are told apart: a link asks for a page and leaves the frame open without
// notifying the owner, while a button notifies the owner and ends the frame.
TEST_F(UiErrorFrameTest, AnswersReachTheParentAndTheFrameGoes) {
    const std::u16string text = UiErrTestId(1257);
    FrameId plain = UiErrorShowCode(m_owner, 1, 7);
    Press(plain, DLG_MSG_NOTIFY_LINK, 3);
    Press(plain, DLG_MSG_NOTIFY_LINK, 10); // no such page
    // Only link 3 has a page, so two presses leave one address.
    EXPECT_EQ(g_uiErrUrls.size(), 1u);
    EXPECT_TRUE(g_uiErrNotifies.empty());
    Press(plain, DLG_MSG_NOTIFY_BTN5);
    EXPECT_FALSE(FrameIsValid(plain));
    FrameId confirm = UiErrorCreateForCode(m_owner, 2, text.c_str(), 104);
    Press(confirm, DLG_MSG_NOTIFY_BTN2);
    EXPECT_FALSE(FrameIsValid(confirm));
    // The first confirm frame is gone, so child id 2 can be used again for the second answer.
    confirm = UiErrorCreateForCode(m_owner, 2, text.c_str(), 104);
    Press(confirm, DLG_MSG_NOTIFY_BTN5);
    FrameId custom = UiErrorCreateCustom(m_owner, 3);
    Press(custom, 6);
    EXPECT_FALSE(FrameIsValid(custom));
    // Matched one to one in order, the plain frame's BTN5 and the confirm frame's BTN2 arrive as
    // 6, and the confirm frame's BTN5 and the custom form's 6 arrive as 7. The owner sees the
    // frame's own answer, not the id the box sent.
    EXPECT_EQ(g_uiErrNotifies, (std::vector<uint32_t>{6, 6, 7, 7}));
}
