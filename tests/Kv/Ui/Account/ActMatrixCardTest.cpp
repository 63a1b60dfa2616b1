// The matrix-card challenge: the card's labels and marked cells worked by hand from
// the indices, the keypad's places, the answer's limits, and a challenge out of range
// from the server.
#include "Kv/Ui/Account/ActStepKit.h"

#include "Kv/Ui/Account/ActMatrixCard.h"
#include "Kv/Ui/Controls/UiCtlContent.h"

#include "Base/Rtl/Random.h"

#include <algorithm>
#include <set>

namespace {

class ActMatrixCardTest : public ActStepTest {
protected:
    void SetUp() override {
        ActStepTest::SetUp();
        ActStep().textNotify = ACT_MATRIX_NOTIFY_ANSWER;
    }
    FrameId Open(const uint32_t challenge[3]) {
        m_challenge[0] = challenge[0];
        m_challenge[1] = challenge[1];
        m_challenge[2] = challenge[2];
        return m_dialog = OpenDialog(ActMatrixCardProc, m_challenge, {500, 700});
    }
    FrameId Cell(uint32_t code) const {
        return CtlFrameListGetItemFrameId(At(m_dialog, {ACT_MATRIX_CHILD_GRID, 0}), int32_t(code));
    }
    uint32_t CellType(uint32_t code) const {
        uint32_t type = ~0u;
        FrameSendMessage(Cell(code), ACT_MATRIX_CELL_MSG_GET_TYPE, nullptr, &type);
        return type;
    }
    std::u16string Shown(uint32_t code) const { return Coded(FrameGetChild(Cell(code), 0)); }
    static std::u16string Literal(char16_t c) {
        const char16_t text[2] = {c, 0};
        const TextParam params[] = {TextParamText(7, text), TEXT_PARAM_END};
        return TextEncodeIdParams(8, params);
    }
    FrameId Answer() const { return FrameGetChild(m_dialog, ACT_MATRIX_CHILD_ANSWER); }
    FrameId Keypad() const { return FrameGetChild(m_dialog, ACT_MATRIX_CHILD_KEYPAD); }
    static Rect2f RectOf(FrameId frame) {
        Coord2f pos{}, size{};
        FrameGetClientGeometry(frame, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }

    uint32_t m_challenge[3] = {};
    FrameId m_dialog = 0;
};

// Indices 0, 40 and 80 are A1, E5 and I9: codes 11, 55 and 99 marked '1', '2', '3';
// row 0 and column 0 carry the labels; the rest is plain.
TEST_F(ActMatrixCardTest, TheCardShowsItsLabelsAndTheThreeCells) {
    const uint32_t challenge[3] = {0, 40, 80};
    Open(challenge);
    EXPECT_EQ(ActMatrixCellOfIndex(0), 11u);
    EXPECT_EQ(ActMatrixCellOfIndex(40), 55u);
    EXPECT_EQ(ActMatrixCellOfIndex(80), 99u);
    const struct {
        uint32_t code;
        uint32_t type;
        char16_t shown; // 0: nothing
    } cells[] = {{0, ACT_MATRIX_CELL_PLAIN, 0},      {1, ACT_MATRIX_CELL_LABEL, u'A'},
                 {9, ACT_MATRIX_CELL_LABEL, u'I'},   {10, ACT_MATRIX_CELL_LABEL, u'1'},
                 {90, ACT_MATRIX_CELL_LABEL, u'9'},  {11, ACT_MATRIX_CELL_CHALLENGE, u'1'},
                 {55, ACT_MATRIX_CELL_CHALLENGE, u'2'}, {99, ACT_MATRIX_CELL_CHALLENGE, u'3'},
                 {12, ACT_MATRIX_CELL_PLAIN, 0},     {98, ACT_MATRIX_CELL_PLAIN, 0}};
    for (const auto& c : cells) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CellType(c.code), c.type);
        EXPECT_EQ(Shown(c.code), c.shown ? Literal(c.shown) : u"");
    }
    EXPECT_FALSE(Cell(100)) << "10 x 10 cells";
    // 256 x 256: cells of 25.6, the first row at the top, codes left to right.
    const Rect2f grid = RectOf(FrameGetChild(m_dialog, ACT_MATRIX_CHILD_GRID));
    EXPECT_FLOAT_EQ(grid.x1 - grid.x0, ACT_MATRIX_GRID_SIZE);
    const Rect2f first = RectOf(Cell(0)), e5 = RectOf(Cell(55));
    EXPECT_FLOAT_EQ(first.x0, 0);
    EXPECT_FLOAT_EQ(first.y0, 256 - 25.6f);
    EXPECT_FLOAT_EQ(e5.x0, 5 * 25.6f);
    EXPECT_FLOAT_EQ(e5.y0, 256 - 6 * 25.6f);
    // Fills by type in layer 0, the shared frame art over every cell in layer 1.
    const UiCtlTestRecord challengeFill = Find(Paint(Cell(55)), UI_CTL_CONTENT_COLOR, 0);
    EXPECT_EQ(challengeFill.color, ACT_MATRIX_COLOR_CHALLENGE);
    EXPECT_EQ(Find(Paint(Cell(1)), UI_CTL_CONTENT_COLOR, 0).color, ACT_MATRIX_COLOR_LABEL);
    const std::vector<UiCtlTestRecord> plain = Paint(Cell(12));
    EXPECT_EQ(Count(plain, UI_CTL_CONTENT_COLOR), 0u);
    EXPECT_EQ(Find(plain, UI_CTL_CONTENT_ART, 1).art, ACT_MATRIX_ART_CELL);
}

// Each layout shuffles the ten digits over the ten places (three columns of pitch d,
// rows down from the top); the clear button keeps its place.
TEST_F(ActMatrixCardTest, TheKeypadsDigitsChangePlacesAndClearStays) {
    RandomSetSeed(7, 11);
    const uint32_t challenge[3] = {1, 2, 3};
    Open(challenge);
    const float d = FrameGetFontHeight(Keypad()) / 2 + 32;
    const float height = RectOf(Keypad()).y1 - RectOf(Keypad()).y0;
    auto places = [&] {
        std::vector<uint32_t> out;
        for (int32_t digit = 0; digit < 10; ++digit) {
            const Rect2f r = RectOf(FrameGetChild(Keypad(), digit));
            EXPECT_FLOAT_EQ(r.x1 - r.x0, 32);
            const uint32_t column = uint32_t(r.x0 / d + 0.5f);
            const uint32_t row = uint32_t((height - r.y0) / d + 0.5f) - 1;
            EXPECT_FLOAT_EQ(r.x0, d * float(column));
            EXPECT_FLOAT_EQ(r.y0, height - d * float(row + 1));
            out.push_back(row * 3 + column);
        }
        return out;
    };
    const std::vector<uint32_t> before = places();
    EXPECT_EQ(std::set<uint32_t>(before.begin(), before.end()).size(), 10u);
    EXPECT_EQ(*std::max_element(before.begin(), before.end()), 9u);
    const Rect2f clear = RectOf(FrameGetChild(Keypad(), ACT_MATRIX_KEY_CLEAR));
    FrameSetRect(m_dialog, {100, 100}, {520, 720});
    Turn();
    const std::vector<uint32_t> after = places();
    EXPECT_NE(before, after);
    const Rect2f clearAfter = RectOf(FrameGetChild(Keypad(), ACT_MATRIX_KEY_CLEAR));
    EXPECT_FLOAT_EQ(clearAfter.x0, d);
    EXPECT_FLOAT_EQ(clearAfter.y0, height - 4 * d);
    EXPECT_FLOAT_EQ(clearAfter.x1 - clearAfter.x0, 32 + d);
    EXPECT_FLOAT_EQ(clear.x0, clearAfter.x0);
    const float font = FrameGetFontHeight(Keypad());
    const Coord2f measured = FrameMeasure(Keypad(), {1000, 1000});
    EXPECT_FLOAT_EQ(measured.x, font + 96);
    EXPECT_FLOAT_EQ(measured.y, 1.5f * font + 128);
}

// The keypad adds digits up to 31 characters, the keyboard up to 32; OK follows the
// edit; the answer goes up whole and the edit is emptied; clear empties it.
TEST_F(ActMatrixCardTest, TheAnswersLimitsAndItsRoad) {
    const uint32_t challenge[3] = {4, 5, 6};
    Open(challenge);
    const FrameId ok = FrameGetChild(m_dialog, ACT_MATRIX_CHILD_OK);
    EXPECT_FALSE(FrameIsEnabled(ok)) << "disabled at creation";
    for (int i = 0; i < 40; ++i)
        Notify(Keypad(), ACT_MATRIX_KEYPAD_NOTIFY_DIGIT, reinterpret_cast<const void*>(uintptr_t(i % 10)));
    EXPECT_EQ(EditText(Answer()).size(), 31u);
    EXPECT_EQ(EditText(Answer()).substr(0, 12), u"012345678901");
    EXPECT_TRUE(FrameIsEnabled(ok));
    Notify(Keypad(), ACT_MATRIX_KEYPAD_NOTIFY_CLEAR);
    EXPECT_EQ(EditText(Answer()), u"");
    EXPECT_FALSE(FrameIsEnabled(ok));
    FrameSetKeyFocus(Answer());
    Type(std::u16string(40, u'7').c_str());
    EXPECT_EQ(EditText(Answer()).size(), 32u);
    EXPECT_TRUE(FrameIsEnabled(ok));
    Notify(Keypad(), ACT_MATRIX_KEYPAD_NOTIFY_DIGIT, reinterpret_cast<const void*>(uintptr_t(1)));
    EXPECT_EQ(EditText(Answer()).size(), 32u);
    Click(ok);
    ASSERT_EQ(ActStep().heard.size(), 1u);
    EXPECT_EQ(ActStep().heard[0].text, std::string(32, '7'));
    EXPECT_EQ(EditText(Answer()), u"");
    EXPECT_FALSE(FrameIsEnabled(ok));
    Click(FrameGetChild(m_dialog, ACT_MATRIX_CHILD_CANCEL));
    EXPECT_EQ(HeardIds(), std::vector<uint32_t>({ACT_MATRIX_NOTIFY_ANSWER, ACT_MATRIX_NOTIFY_CANCEL}));
}

// An index of 81 or more from the server: no assertion, no marks, an error message
// whose confirmation cancels (80 is the last good one, above).
TEST_F(ActMatrixCardTest, AChallengePastTheCardIsRefused) {
    for (uint32_t bad : {81u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(bad);
        ActStep().heard.clear();
        const uint32_t challenge[3] = {0, bad, 80};
        Open(challenge);
        EXPECT_NE(Logged().find("Error: ActMatrixCard: challenge 1 names cell"), std::string::npos);
        EXPECT_EQ(CellType(11), ACT_MATRIX_CELL_PLAIN) << "no cell is marked";
        EXPECT_EQ(CellType(99), ACT_MATRIX_CELL_PLAIN);
        const FrameId error = FrameGetChild(m_dialog, ACT_MATRIX_CHILD_ERROR);
        ASSERT_TRUE(error);
        EXPECT_FALSE(FrameIsEnabled(Answer()));
        Notify(error, 6);
        EXPECT_EQ(HeardIds(), std::vector<uint32_t>({ACT_MATRIX_NOTIFY_CANCEL}));
        FrameDestroy(m_dialog);
    }
}

// On the login screen: a login whose challenge is out of range ends with a logout and
// the login dialog back; a good one sends the answer through the client API.
TEST_F(ActMatrixCardTest, TheLoginScreenOpensTheChallengeFromTheLogin) {
    KcApiAccountTestSetTerritory(-1);
    const FrameId screen =
        FrameCreate(m_host, FRAME_STYLE_FILL_PARENT, 0, ActFrLoginFrameProc, nullptr, nullptr);
    NetLoginRecord record = {};
    record.hasExtra = 1;
    const uint32_t indices[3] = {0, 81, 3};
    std::memcpy(record.extra, indices, sizeof(indices));
    const ActDlgLoginDone done = {&record, 0};
    Notify(ActFrGetDialog(screen, DLG_LOGIN), ACT_DLG_LOGIN_NOTIFY_DONE, &done);
    const FrameId card = ActFrGetDialog(screen, DLG_MATRIX_CARD);
    ASSERT_TRUE(card);
    Notify(FrameGetChild(card, ACT_MATRIX_CHILD_ERROR), 6);
    EXPECT_FALSE(ActFrGetDialog(screen, DLG_MATRIX_CARD));
    EXPECT_EQ(Api(), std::vector<std::string>({"logout"}));
    EXPECT_TRUE(FrameIsShown(ActFrGetDialog(screen, DLG_LOGIN)));

    Api().clear();
    const uint32_t good[3] = {0, 40, 80};
    std::memcpy(record.extra, good, sizeof(good));
    Notify(ActFrGetDialog(screen, DLG_LOGIN), ACT_DLG_LOGIN_NOTIFY_DONE, &done);
    const FrameId again = ActFrGetDialog(screen, DLG_MATRIX_CARD);
    ASSERT_TRUE(again);
    FrameSetKeyFocus(FrameGetChild(again, ACT_MATRIX_CHILD_ANSWER));
    Type(u"123456789012");
    Click(FrameGetChild(again, ACT_MATRIX_CHILD_OK));
    EXPECT_EQ(Api(), std::vector<std::string>({"matrix 123456789012"}))
        << "the client API cuts it to 9";
    EXPECT_FALSE(FrameIsEnabled(again));
    FrameDestroy(screen);
    KcApiAccountTestSetTerritory(0);
}

} // namespace
