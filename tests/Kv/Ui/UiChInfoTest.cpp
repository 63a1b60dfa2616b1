// The character-select screen's info panel over the account's character records: which
// lines show which texts for valid, PvP, guild-hall and undecodable summaries, the
// answers to the screen's questions, the layout and the art behind it.
#include "UiCtlTest.h"
#include "UiCtlTestText.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Const/ConstWorld.h"
#include "Kv/Mission/Cli/MsCliSummary.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Ui/Char/UiChInfo.h"
#include "Kv/Ui/Controls/UiCtlContent.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Drives the character-select info panel through account records made by hand. A test fills an
// InfoSummary, Store encodes it into the record of a name, and Open creates the panel on that
// name; UI_CH_INFO_MSG_SHOW later turns the same panel to another name. The results are read back
// through Line, Shown and Ask: the coded text of a child, its visibility and the panel's answer to
// a question message. A record has to be stored before the panel is opened on it or sent to it,
// and a record stored again needs a new show message.
struct InfoSummary {
    uint32_t appearance = 0;
    uint32_t chapter = 1, level = 0, pvp = 0, secondary = 0, visibility = 0;
    uint32_t mission = 0;
    // Four words in a row; the guild-hall case sets only key[2], to 0x100, and leaves the others
    // 0.
    uint32_t key[4] = {};
    // Goes into the first byte of the encoded blob. The tests count 6 as usable and 7 and 3 as
    // unusable.
    uint32_t version = 6;
};

// The two encoded fields are joined with OR, which works because each encoder call fills only its
// own bits. Nothing is checked against the profession table, so a test can pass 15 to get a
// primary past its end.
uint32_t Appearance(uint32_t profession, uint32_t sex) {
    return CharCliAppearanceEncode(CHAR_APPEARANCE_PROFESSION, profession) |
           CharCliAppearanceEncode(CHAR_APPEARANCE_SEX, sex);
}

// Encodes the summary and puts it in the account record for the name. Storing a second time under
// one name rewrites that record, which is how the case loops reuse "Borin".
void Store(const char16_t* name, const InfoSummary& s) {
    uint32_t words[MISSION_SUMMARY_WORDS] = {};
    words[MISSION_SUMMARY_APPEARANCE0] = s.appearance;
    // Copies 16 bytes, so it fills APPEARANCE1 and the three words after it, not one word only.
    std::memcpy(&words[MISSION_SUMMARY_APPEARANCE1], s.key, sizeof(s.key));
    words[MISSION_SUMMARY_HEADER_VALUE] = s.mission;
    words[MISSION_SUMMARY_FIELD0] = s.chapter;
    words[MISSION_SUMMARY_FIELD1] = s.level;
    words[MISSION_SUMMARY_FIELD2] = s.pvp;
    words[MISSION_SUMMARY_FIELD3] = s.secondary;
    words[MISSION_SUMMARY_FIELD4] = s.visibility;
    TArray<uint8_t> blob;
    MissionCliSummaryEncode(words, &blob);
    // Has to come after the encoding, which produces the whole blob; a version set earlier would
    // have nowhere to go.
    blob.Ptr()[0] = uint8_t(s.version);
    NetCharacterSummary* record = KcApiAccountFindOrAddSummary(name);
    *record = {};
    // Copies the characters without a terminator. The record was zeroed just before, so the zero
    // after a shorter name ends it; the zeroing also wiped any old name, which is why it is
    // written again.
    std::memcpy(record->name, name, std::char_traits<char16_t>::length(name) * 2);
    record->summaryBytes = blob.Count();
    std::memcpy(record->summary, blob.Ptr(), blob.Count());
}

// A null pointer becomes an empty string, since building a u16string from null is undefined. The
// copy also lets two encoded texts be compared without relying on their buffers.
std::u16string Coded(const char16_t* coded) {
    return coded ? std::u16string(coded) : std::u16string();
}
// The expected form of a marked line: the text id followed by a marker id, which is 11 for sex 0
// and 10 for sex 1. Id(456, 11) is the ordinary kind line of a sex-0 character.
std::u16string Id(uint32_t id, uint32_t mark) {
    return Coded(TextConcatId(TextEncodeId(id), mark));
}

// Finds the lowest mission that has a name text, so that no mission number is fixed in the tests.
// Mission 0 is skipped because 0 stands for "none" in the result.
uint32_t NamedMission() {
    for (uint32_t m = 1; m < CONST_MISSIONS; ++m)
        if (ConstMissionGetClientData(m)->word[MISSION_WORD_NAME])
            return m;
    return 0;
}

// Holds one panel and the text context it needs. The context is made after the base set-up and
// dropped before the base tear-down, so it lives strictly inside the base fixture's life.
class UiChInfoTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        // The archive is the default before the context exists.
        m_text.emplace();
        // Drops character records an earlier test may have left; TearDown does the same for the
        // next one.
        KcApiLogout();
    }
    void TearDown() override {
        // m_info stays 0 when a test never got as far as Open. The panel goes first, while the
        // text context it was built with still exists.
        if (m_info)
            FrameDestroy(m_info);
        // The tap belongs to one test only; left installed it would keep collecting art records
        // during later ones.
        UiCtlTestSetContentTap(nullptr);
        KcApiLogout();
        m_text.reset();
        UiCtlTest::TearDown();
    }
    void Open(const char16_t* name) {
        m_info = FrameCreate(m_parent, 0, 14, UiChInfoFrameProc, name, u"Info");
        // A failed ASSERT in a helper leaves the helper only, so the calling test would run on
        // with an invalid frame.
        ASSERT_TRUE(FrameIsValid(m_info));
    }
    // Asks the child with this code for its coded text, undecoded, so expectations are built with
    // the same encoders. A child that returns nothing gives an empty string.
    std::u16string Line(int32_t code) const {
        TArray<char16_t> text;
        FrameSendMessage(FrameGetChild(m_info, code), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    bool Shown(int32_t code) const { return FrameIsShown(FrameGetChild(m_info, code)); }
    uint32_t Ask(uint32_t msg) const {
        // A value no question should return: a message the panel leaves unanswered then fails the
        // comparison instead of passing as 0.
        uint32_t value = 0xDEAD;
        FrameSendMessage(m_info, msg, nullptr, &value);
        return value;
    }

    // Optional, so that its construction can wait until the base SetUp has run; a plain member
    // would be built before it.
    std::optional<UiCtlTestTextContext> m_text;
    FrameId m_info = 0;
};

TEST_F(UiChInfoTest, AValidCharacterShowsEveryLine) {
    const uint32_t mission = NamedMission();
    ASSERT_TRUE(mission);
    InfoSummary s;
    // Sex 0 makes the marker 11 in the expected lines below.
    s.appearance = Appearance(3, 0);
    s.chapter = 2;
    s.level = 20;
    s.secondary = 5;
    s.visibility = 1;
    s.mission = mission;
    Store(u"Aldra", s);
    Open(u"Aldra");
    // The children exist in creation order 3, 4, 6, 0, 1, 2, 5.
    std::vector<int32_t> codes;
    // Starts at the first child and steps to the next sibling until the frame id is 0, which gives
    // creation order and not code order.
    for (FrameId c = FrameGetRelative(m_info, FRAME_RELATION_FIRST, 0); c;
         c = FrameGetRelative(m_info, FRAME_RELATION_NEXT, c))
        codes.push_back(FrameGetChildCode(c));
    EXPECT_EQ(codes, (std::vector<int32_t>{3, 4, 6, 0, 1, 2, 5}));

    const TextParam name[] = {TextParamText(7, u"Aldra"), TEXT_PARAM_END};
    EXPECT_EQ(Line(UI_CH_INFO_CHILD_NAME), Coded(TextEncodeIdParams(8, name)));
    TextWordArray a, b;
    // Parameters 10 and 11 carry the primary and secondary names. Both encoded names are in use at
    // once when text 767 is built, so each has its own word array.
    const TextParam two[] = {TextParamText(10, TextEncodeIdTo(&a, ConstCharGetProfessionName(3))),
                             TextParamText(11, TextEncodeIdTo(&b, ConstCharGetProfessionName(5))),
                             TEXT_PARAM_END};
    EXPECT_EQ(Line(UI_CH_INFO_CHILD_PROFESSIONS),
              Coded(TextConcatId(TextEncodeIdParams(767, two), 11)));
    EXPECT_EQ(Line(UI_CH_INFO_CHILD_KIND), Id(456, 11));
    EXPECT_EQ(Line(UI_CH_INFO_CHILD_CHAPTER), Id(ConstChapterGetText1(2), 11));
    const TextParam level[] = {TextParamNumber(1, 20), TEXT_PARAM_END};
    EXPECT_EQ(Line(UI_CH_INFO_CHILD_LEVEL), Coded(TextConcatId(TextEncodeIdParams(458, level), 11)));
    TextWordArray place;
    const TextParam where[] = {
        TextParamText(10, TextEncodeIdTo(&place, ConstMissionGetClientData(mission)->word[MISSION_WORD_NAME])),
        TEXT_PARAM_END};
    EXPECT_EQ(Line(UI_CH_INFO_CHILD_LOCATION), Coded(TextEncodeIdParams(455, where)))
        << "no sex marker after the place";
    // Code 5 is left out: it is the notice for an unusable summary and is checked as hidden below.
    for (int32_t code : {0, 1, 2, 3, 4, 6})
        EXPECT_TRUE(Shown(code)) << code;
    EXPECT_FALSE(Shown(UI_CH_INFO_CHILD_INVALID));

    // Cast to signed because the answer for no chapter is -1, as the unusable case expects.
    EXPECT_EQ(int32_t(Ask(UI_CH_INFO_MSG_GET_CHAPTER)), 2);
    EXPECT_EQ(Ask(UI_CH_INFO_MSG_GET_PVP), 0u);
    EXPECT_EQ(Ask(UI_CH_INFO_MSG_GET_PROF_PRIMARY), 3u);
    EXPECT_EQ(Ask(UI_CH_INFO_MSG_GET_PROF_SECONDARY), 5u);
    EXPECT_EQ(Ask(UI_CH_INFO_MSG_GET_VALID), 1u);
}

// Kind, chapter and marker by PvP flag and sex; the place from a guild hall; professions
// with and without a second one.
TEST_F(UiChInfoTest, KindPlaceAndProfessionsByCase) {
    const uint32_t mission = NamedMission();
    InfoSummary first;
    first.appearance = Appearance(3, 0);
    first.mission = mission;
    Store(u"Aldra", first);
    Open(u"Aldra");
    // The place of a character with a named mission. The cases below store mission 0, so this line
    // is what they should leave standing.
    std::u16string lastPlace = Line(UI_CH_INFO_CHILD_LOCATION);
    ASSERT_FALSE(lastPlace.empty());
    // One row per case. The mark is 10 for sex 1 and 11 for sex 0; the kind is 457 for PvP and 456
    // otherwise.
    const struct {
        const char* what;
        uint32_t profession, sex, pvp, chapter, secondary;
        bool hall;
        uint32_t mark, kind;
        bool chapterShown;
        uint32_t professionText; // 0: two professions
    } cases[] = {
        {"pvp, sex 1", 2, 1, 1, 0, 0, false, 10, 457, false, ConstCharGetProfessionName(2)},
        {"chapter 5", 2, 0, 0, 5, 0, false, 11, 456, true, ConstCharGetProfessionName(2)},
        {"no primary", 0, 0, 0, 1, 0, true, 11, 456, true, 3},
        {"secondary past the table", 4, 1, 0, 1, 11, false, 10, 456, true,
         ConstCharGetProfessionName(4)},
        {"secondary 10", 4, 1, 0, 1, 10, false, 10, 456, true, 0},
        {"primary past the table", 15, 0, 0, 1, 0, false, 11, 456, true, 3},
    };
    for (const auto& c : cases) {
        InfoSummary s;
        s.appearance = Appearance(c.profession, c.sex);
        s.pvp = c.pvp;
        s.chapter = c.chapter;
        s.secondary = c.secondary;
        if (c.hall)
            s.key[2] = 0x100;
        Store(u"Borin", s);
        // The record was rewritten under the same name, so the panel has to be told to read it
        // again.
        FrameSendMessage(m_info, UI_CH_INFO_MSG_SHOW, u"Borin", nullptr);
        EXPECT_EQ(Line(UI_CH_INFO_CHILD_KIND), Id(c.kind, c.mark)) << c.what;
        EXPECT_EQ(Shown(UI_CH_INFO_CHILD_CHAPTER), c.chapterShown) << c.what;
        EXPECT_EQ(Ask(UI_CH_INFO_MSG_GET_PVP), c.pvp) << c.what;
        // The raw field comes back even when the table has no such profession: 15 is answered as
        // 15 while the line shows text 3.
        EXPECT_EQ(Ask(UI_CH_INFO_MSG_GET_PROF_PRIMARY), c.profession) << c.what;
        // Secondary 0 and 11 both give the primary's name alone, while 10 gives the pair; a
        // primary of 0 or 15 gives text 3.
        if (c.professionText) {
            EXPECT_EQ(Line(UI_CH_INFO_CHILD_PROFESSIONS), Id(c.professionText, c.mark)) << c.what;
        } else {
            TextWordArray a, b;
            const TextParam two[] = {
                TextParamText(10, TextEncodeIdTo(&a, ConstCharGetProfessionName(c.profession))),
                TextParamText(11, TextEncodeIdTo(&b, ConstCharGetProfessionName(c.secondary))),
                TEXT_PARAM_END};
            EXPECT_EQ(Line(UI_CH_INFO_CHILD_PROFESSIONS),
                      Coded(TextConcatId(TextEncodeIdParams(767, two), c.mark)))
                << c.what;
        }
        if (c.hall) {
            TextWordArray hall;
            const TextParam where[] = {TextParamText(10, TextEncodeIdTo(&hall, 511)), TEXT_PARAM_END};
            EXPECT_EQ(Line(UI_CH_INFO_CHILD_LOCATION), Coded(TextEncodeIdParams(455, where)));
            // The hall's place becomes the line to keep, so the cases after this one expect it
            // instead of the first mission's.
            lastPlace = Line(UI_CH_INFO_CHILD_LOCATION);
        } else {
            EXPECT_EQ(Line(UI_CH_INFO_CHILD_LOCATION), lastPlace)
                << c.what << ": no place keeps the previous line";
        }
        // The PvP row has chapter 0 and a hidden line, so no chapter text is looked up for it.
        if (c.chapterShown && c.chapter) {
            EXPECT_EQ(Line(UI_CH_INFO_CHILD_CHAPTER), Id(ConstChapterGetText1(c.chapter), c.mark));
        }
    }
}

// Undecodable or converted summaries show the name and text 460 only, and answer as none.
TEST_F(UiChInfoTest, AnUnusableSummaryShowsOnlyTheNameAndANotice) {
    InfoSummary good;
    good.appearance = Appearance(3, 1);
    good.chapter = 2;
    Store(u"Aldra", good);
    Open(u"Aldra");
    // Version 3 comes last on purpose: the notice is compared after the loop, with marker 10, and
    // only the converted summary still has its sex.
    for (uint32_t version : {7u, 3u}) {
        InfoSummary s;
        s.appearance = Appearance(3, 1);
        s.version = version;
        Store(u"Borin", s);
        FrameSendMessage(m_info, UI_CH_INFO_MSG_SHOW, u"Borin", nullptr);
        EXPECT_EQ(Ask(UI_CH_INFO_MSG_GET_VALID), 0u) << version;
        EXPECT_EQ(int32_t(Ask(UI_CH_INFO_MSG_GET_CHAPTER)), -1) << version;
        // 11 is the answer for no profession, the same number the cases above use as the first one
        // past the table.
        EXPECT_EQ(Ask(UI_CH_INFO_MSG_GET_PROF_PRIMARY), 11u) << version;
        EXPECT_EQ(Ask(UI_CH_INFO_MSG_GET_PROF_SECONDARY), 11u) << version;
        EXPECT_EQ(Ask(UI_CH_INFO_MSG_GET_PVP), 0u) << version;
        EXPECT_TRUE(Shown(UI_CH_INFO_CHILD_NAME));
        EXPECT_TRUE(Shown(UI_CH_INFO_CHILD_INVALID));
        for (int32_t code : {0, 1, 2, 4, 6})
            EXPECT_FALSE(Shown(code)) << version << " " << code;
    }
    // The undecodable one has no appearance; the converted one (from version 3) keeps sex 1.
    EXPECT_EQ(Line(UI_CH_INFO_CHILD_INVALID), Id(460, 10));
    // Going back to a good record shows that the notice is not sticky.
    FrameSendMessage(m_info, UI_CH_INFO_MSG_SHOW, u"Aldra", nullptr);
    EXPECT_EQ(Ask(UI_CH_INFO_MSG_GET_VALID), 1u);
    EXPECT_FALSE(Shown(UI_CH_INFO_CHILD_INVALID));
}

// Shown lines top to bottom in the order 3, 4, 6, 0, 1, 2, 5, 15 units in; the panel wants
// at least 256 x 140; the art hangs 36 units below it.
TEST_F(UiChInfoTest, LinesStackInOrderAndThePanelHasAMinimumSize) {
    // Static so that the tap's lambda can reach it without a capture. It outlives the test body
    // and is therefore cleared before use.
    static std::vector<UiCtlContentRecord> art;
    art.clear();
    UiCtlTestSetContentTap([](const UiCtlContentRecord& r) {
        if (r.art == UI_CH_INFO_ART)
            art.push_back(r);
    });
    InfoSummary s;
    s.appearance = Appearance(3, 0);
    s.mission = NamedMission();
    Store(u"Aldra", s);
    Open(u"Aldra");
    // The second pair is the size, not a corner: the panel is 400 tall, which the art's height
    // below builds on.
    FrameSetRect(m_info, {100, 100}, {300, 400});
    Update();
    // Bottom-left corners in the panel's coordinates (y grows upward).
    float last = 1e9f;
    // Each mapped corner must lie below the one before it, so y has to fall at every step.
    for (int32_t code : {3, 4, 6, 0, 1, 2}) {
        const Coord2f corner = FrameMapPoint(FrameGetChild(m_info, code), {0, 0}, m_info);
        EXPECT_LT(corner.y, last) << code;
        last = corner.y;
        EXPECT_NEAR(corner.x, 15, 1.0f) << code;
    }
    const Coord2f want = FrameMeasure(m_info, {0, 0});
    EXPECT_GE(want.x, 256.0f);
    EXPECT_GE(want.y, 140.0f);
    ASSERT_FALSE(art.empty());
    EXPECT_EQ(art.back().layer, 1u);
    EXPECT_EQ(art.back().texOp, 7u);
    EXPECT_EQ(art.back().layerFlags, 18u);
    // The newest record is compared: 400 of the panel plus the 36 below it make 436.
    EXPECT_NEAR(art.back().rect.y1 - art.back().rect.y0, 400 + 36, 1.0f);
}

using UiChInfoDeathTest = UiChInfoTest;

TEST_F(UiChInfoDeathTest, QuestionsWithoutAResultAreAsserted) {
    // A default summary is enough; the assertions concern the missing result pointer and not the
    // record.
    Store(u"Aldra", InfoSummary());
    Open(u"Aldra");
    // EXPECT_DEATH runs the statement in a child process, so the panel here survives for the next
    // check and for TearDown.
    EXPECT_DEATH(FrameSendMessage(m_info, UI_CH_INFO_MSG_GET_CHAPTER, nullptr, nullptr), "chapter");
    EXPECT_DEATH(FrameSendMessage(m_info, UI_CH_INFO_MSG_GET_VALID, nullptr, nullptr),
                 "summaryIsValid");
}

} // namespace
