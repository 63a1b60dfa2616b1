// The offer of concise skill descriptions: what it shows, the choice it stores, its
// measure and the order and gaps of its layout.
#include "Kv/Ui/Account/ActStepKit.h"

#include "Kv/Const/ConstSkill.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Account/ActDlgConciseSkillTextOffer.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/GmApi.h"
#include "Kv/Ui/Game/GmSkHelpers.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

#if defined(_WIN32)
// The samples name the skill's texts, its type label and its numbers' texts: every
// English string file the text service asks for is written as the fixture's, so each
// text reads "#N(...)".
HArchive g_offerArchive;
void ActOfferServeStrings(uint32_t fileId) {
    const ConstTextFiles* english = ConstTextGetFiles(LANGUAGE_ENGLISH);
    for (uint32_t index = 0; index < CONST_TEXT_FILES_PER_LANGUAGE; ++index) {
        uint8_t stream = 0;
        if (!english->file[index] || ExtractArchiveFileId(english->file[index], &stream) != fileId)
            continue;
        const std::vector<uint8_t> bytes = uifix::StringFile(index);
        uint32_t error = 0;
        if (HFile out =
                FileOpenArchiveId(g_offerArchive, fileId, stream, FILE_OPEN_WRITE, &error)) {
            FileWrite(out, bytes.data(), uint32_t(bytes.size()));
            HandleClose(out);
        }
    }
}
#endif

// A parent that closes the dialog itself when it hears the choice.
bool g_closeOnHear;
int ActOfferParentProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && g_closeOnHear) {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        if (note->notifyId >= FRAME_NOTIFY_EX)
            FrameDestroy(note->frameId);
    }
    return ActStepParentProc(hdr, param, result);
}

class ActOfferTest : public ActStepTest {
protected:
    void SetUp() override {
        ActStepTest::SetUp();
        g_closeOnHear = false;
#if defined(_WIN32)
        g_offerArchive = m_archive;
        TextSetDownloadProc(ActOfferServeStrings, uifix::STRINGS_PER_FILE);
#endif
        FrameDestroy(m_host);
        m_host =
            FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 0, ActOfferParentProc, nullptr, nullptr);
    }
    FrameId Open(Coord2f size = {500, 700}) {
        m_dialog = OpenDialog(ActDlgConciseSkillTextOfferProc, nullptr, size);
        Settle();
        return m_dialog;
    }
    // Turns until the texts are decoded (Windows: the host build reads no string files)
    // and laid out.
    void Settle() const {
        Decode();
        for (int i = 0; i < 500 && UI_KIT_DECODES && !Shown(); ++i) {
            TextUpdate(1);
            Turn();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Turn();
    }
    bool Shown() const {
        for (int32_t code :
             {ACT_OFFER_CHILD_INTRO, ACT_OFFER_CHILD_CONCISE_TEXT, ACT_OFFER_CHILD_FULL_TEXT})
            if (FrameMeasure(Child(code), {400, 100000}).y <= 0)
                return false;
        return true;
    }
    FrameId Child(int32_t code) const {
        return FrameGetChild(m_dialog, code);
    }
    static Rect2f RectOf(FrameId frame) {
        return F(frame)->rect.m_frame;
    }
    // The dialog's own measure: its answer without the dialog class's insets.
    Coord2f Measured() const {
        const Coord2f outer = FrameMeasure(m_dialog, {1024, 768});
        const FrameInsets insets = FrameGetInsets(m_dialog);
        return {outer.x - insets.left - insets.right, outer.y - insets.top - insets.bottom};
    }
    // Laid out at its measured size, the last button ends at the bottom.
    void ExpectFits(Coord2f size) const {
        const FrameInsets insets = FrameGetInsets(m_dialog);
        FrameSetRect(m_dialog, {100, 10},
                     {size.x + insets.left + insets.right, size.y + insets.top + insets.bottom});
        Turn();
        EXPECT_NEAR(RectOf(Child(ACT_OFFER_CHILD_CONCISE)).y0, F(m_dialog)->rect.m_client.y0, 0.5f);
    }
    static bool Contains(const std::u16string& text, const char16_t* coded) {
        std::u16string part(coded);
        while (!part.empty() && !part.back())
            part.pop_back();
        return text.find(part) != std::u16string::npos;
    }

    FrameId m_dialog = 0;
};

// A modal popup on the game's dialog frame: two buttons, the introduction, and skill
// 345's name with its concise description over the concise button, its full one over the
// full button.
TEST_F(ActOfferTest, ItShowsTheSkillBothWays) {
    Open();
    EXPECT_TRUE(FrameTestStyles(m_dialog, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP));
    EXPECT_TRUE(FrameHasClass(m_dialog, UiCtlDlgProc));
    for (int32_t code : {ACT_OFFER_CHILD_CONCISE, ACT_OFFER_CHILD_FULL})
        EXPECT_EQ(FrameGetStyle(Child(code)) & 0xFFFF00u, 0x20300u) << code;
    for (int32_t code :
         {ACT_OFFER_CHILD_INTRO, ACT_OFFER_CHILD_CONCISE_TEXT, ACT_OFFER_CHILD_FULL_TEXT})
        EXPECT_EQ(FrameGetStyle(Child(code)) & 0xFFFF00u, 0x300u) << code;
    EXPECT_EQ(MarkupCoded(Child(ACT_OFFER_CHILD_INTRO)), Id(ACT_OFFER_TEXT_INTRO));

    const std::u16string name = TextEncodeId(ConstSkillGetData(345)->name);
    const std::u16string concise = GmSkillGetTopRankDescription(345, true);
    const std::u16string full = GmSkillGetTopRankDescription(345, false);
    ASSERT_NE(concise, full);
    const std::u16string conciseText = MarkupCoded(Child(ACT_OFFER_CHILD_CONCISE_TEXT));
    const std::u16string fullText = MarkupCoded(Child(ACT_OFFER_CHILD_FULL_TEXT));
    EXPECT_TRUE(Contains(conciseText, name.c_str()));
    EXPECT_TRUE(Contains(conciseText, concise.c_str()));
    EXPECT_FALSE(Contains(conciseText, full.c_str()));
    EXPECT_TRUE(Contains(fullText, name.c_str()));
    EXPECT_TRUE(Contains(fullText, full.c_str()));
    EXPECT_FALSE(Contains(fullText, concise.c_str()));
    if (UI_KIT_DECODES) {
        EXPECT_EQ(Decoded(Id(ACT_OFFER_TEXT_CONCISE)), u"#81865()");
        EXPECT_EQ(Decoded(Id(ACT_OFFER_TEXT_FULL)), u"#81866()");
        EXPECT_EQ(Decoded(Id(ACT_OFFER_TEXT_INTRO)), u"#81867()");
    }
}

// Either button stores the choice in flag 50, clears flag 37 so that the offer is not
// shown again, tells the parent and closes the dialog, also when the parent closed it
// first. Other notifications choose nothing.
TEST_F(ActOfferTest, EitherChoiceIsStoredAndEndsTheOffer) {
    const struct {
        int32_t button;
        uint32_t concise, notify;
        bool parentCloses;
    } cases[] = {
        {ACT_OFFER_CHILD_CONCISE, 1, ACT_OFFER_NOTIFY_CONCISE, false},
        {ACT_OFFER_CHILD_FULL, 0, ACT_OFFER_NOTIFY_FULL, false},
        {ACT_OFFER_CHILD_CONCISE, 1, ACT_OFFER_NOTIFY_CONCISE, true},
        {ACT_OFFER_CHILD_FULL, 0, ACT_OFFER_NOTIFY_FULL, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button * 10 + c.parentCloses);
        ActStep().heard.clear();
        g_closeOnHear = c.parentCloses;
        PrefSetFlag(ACT_OFFER_PREF_PENDING, 1);
        PrefSetFlag(GM_SK_PREF_CONCISE, !c.concise);
        Open();
        Notify(Child(c.button), CTL_BTN_NOTIFY_CLICKED + 1);
        Notify(Child(ACT_OFFER_CHILD_CONCISE_TEXT), CTL_BTN_NOTIFY_CLICKED);
        Notify(Child(ACT_OFFER_CHILD_INTRO), CTL_BTN_NOTIFY_CLICKED);
        EXPECT_TRUE(ActStep().heard.empty());
        EXPECT_EQ(PrefGetFlag(ACT_OFFER_PREF_PENDING), 1u);
        EXPECT_EQ(PrefGetFlag(GM_SK_PREF_CONCISE), uint32_t(!c.concise));

        Click(Child(c.button));
        EXPECT_EQ(PrefGetFlag(GM_SK_PREF_CONCISE), c.concise);
        EXPECT_EQ(PrefGetFlag(ACT_OFFER_PREF_PENDING), 0u);
        EXPECT_EQ(HeardIds(), std::vector<uint32_t>{c.notify});
        EXPECT_TRUE(!FrameIsValid(m_dialog) || FrameIsDestroying(m_dialog));
        Turn();
        EXPECT_FALSE(FrameGetChild(m_host, 0));
    }
}

// Short button texts: 400 wide, the texts wrapped at 400; a button wider than that sets
// the width. The height is the children's and six lines; laid out at that size, the last
// button ends at the bottom.
TEST_F(ActOfferTest, TheMeasureIsAtLeast400WideAndHoldsTheChildren) {
    Open();
    const float line = FrameGetFontHeight(m_dialog);
    ASSERT_GT(line, 0);
    auto height = [&](float width) {
        float sum = 6 * line;
        for (int32_t code : {ACT_OFFER_CHILD_CONCISE, ACT_OFFER_CHILD_FULL})
            sum += FrameGetNaturalSize(Child(code)).y;
        for (int32_t code :
             {ACT_OFFER_CHILD_INTRO, ACT_OFFER_CHILD_CONCISE_TEXT, ACT_OFFER_CHILD_FULL_TEXT})
            sum += FrameMeasure(Child(code), {width, 100000}).y;
        return sum;
    };
    ASSERT_LT(FrameGetNaturalSize(Child(ACT_OFFER_CHILD_FULL)).x, 400);
    Coord2f size = Measured();
    EXPECT_FLOAT_EQ(size.x, 400);
    EXPECT_FLOAT_EQ(size.y, height(400));
    ExpectFits(size);
    // Decoded labels and texts come from the Windows build's string files.
    if (!UI_KIT_DECODES)
        return;
    // A sample longer than a line wraps at 400.
    std::u16string words;
    for (int i = 0; i < 30; ++i)
        words += u"word ";
    const TextParam literal[] = {TextParamText(7, words.c_str()), TEXT_PARAM_END};
    CtlTextMlSetCodedText(Child(ACT_OFFER_CHILD_FULL_TEXT), TextEncodeIdParams(8, literal));
    Settle();
    ASSERT_GT(FrameMeasure(Child(ACT_OFFER_CHILD_FULL_TEXT), {100000, 100000}).x, 400);
    EXPECT_GT(height(400), height(800)) << "wraps at 400";
    EXPECT_FLOAT_EQ(Measured().y, height(400));

    // A long label on the full button.
    std::u16string label(80, u'W');
    const TextParam params[] = {TextParamText(7, label.c_str()), TEXT_PARAM_END};
    FrameSendMessage(Child(ACT_OFFER_CHILD_FULL), CTL_BTN_MSG_SET_CODED_TEXT,
                     TextEncodeIdParams(8, params), nullptr);
    Settle();
    const float wide = FrameGetNaturalSize(Child(ACT_OFFER_CHILD_FULL)).x;
    ASSERT_GT(wide, 400);
    size = Measured();
    EXPECT_FLOAT_EQ(size.x, wide);
    EXPECT_FLOAT_EQ(size.y, height(wide));
    ExpectFits(size);
}

// From the top: introduction, gap 2L, full sample, gap L, full button, gap 2L, concise
// sample, gap L, concise button. Texts span the width, buttons are centred.
TEST_F(ActOfferTest, TheLayoutRunsDownWithItsGaps) {
    Open({520, 700});
    const float line = FrameGetFontHeight(m_dialog);
    const Rect2f client = F(m_dialog)->rect.m_client;
    const struct {
        int32_t code;
        float gapLines;
        bool text;
    } rows[] = {
        {ACT_OFFER_CHILD_INTRO, 0, true},    {ACT_OFFER_CHILD_FULL_TEXT, 2, true},
        {ACT_OFFER_CHILD_FULL, 1, false},    {ACT_OFFER_CHILD_CONCISE_TEXT, 2, true},
        {ACT_OFFER_CHILD_CONCISE, 1, false},
    };
    float top = client.y1; // y grows upwards
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        const Rect2f r = RectOf(Child(row.code));
        EXPECT_NEAR(r.y1, top - row.gapLines * line, 0.01f);
        EXPECT_TRUE(r.y1 - r.y0 > 0 || (row.text && !UI_KIT_DECODES));
        if (row.text) {
            EXPECT_NEAR(r.x0, client.x0, 0.01f);
            EXPECT_NEAR(r.x1, client.x1, 0.01f);
        } else {
            EXPECT_NEAR(r.x0 + r.x1, client.x0 + client.x1, 0.01f);
            EXPECT_LT(r.x1 - r.x0, client.x1 - client.x0);
        }
        top = r.y0;
    }
}

} // namespace
