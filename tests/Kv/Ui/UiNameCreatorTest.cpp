// The name creator on the recording back end: its children by creator type and
// territory, the rule lines of each mode in row order with their texts and images, the
// character marks sent to the edit box, the message line, the parent's notification
// after every change, the layout, and the assertions.
#include "UiCtlTest.h"
#include "UiCtlTestText.h"

#include "Engine/Controls/Ctl.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Ui/UiNameCreator.h"
#include "Net/GameLib/GmName.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The marks the creator sends the edit box (recorded above the box, then passed on).
std::vector<uint32_t> s_uiNameMarks;
uint32_t s_uiNameMarkSends;
int UiNameTestMarks(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == CTL_EDIT_MSG_SET_CLASSES) {
        auto pair = static_cast<const CtlPairMsg*>(param);
        auto words = reinterpret_cast<const uint32_t*>(pair->second);
        s_uiNameMarks.assign(words, words + pair->first);
        ++s_uiNameMarkSends;
    }
    return FrameDefProc(hdr, param, result);
}

// The creator's notifications, each with the validity the parent reads at that moment.
std::vector<std::pair<uint32_t, uint32_t>> s_uiNameNotes;
int UiNameTestParent(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        if (note->notifyId >= FRAME_NOTIFY_EX) {
            uint32_t valid = 7;
            FrameSendMessage(note->frameId, UI_NAME_CREATOR_MSG_IS_VALID, nullptr, &valid);
            s_uiNameNotes.push_back({note->notifyId, valid});
        }
    }
    return FrameDefProc(hdr, param, result);
}

std::u16string UiNameTestCoded(uint32_t id, uint32_t parameter) {
    const TextParam params[] = {TextParamNumber(1, parameter), TEXT_PARAM_END};
    return TextEncodeIdParams(id, params);
}

} // namespace

class UiNameCreatorTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        s_uiNameMarks.clear();
        s_uiNameMarkSends = 0;
        s_uiNameNotes.clear();
        m_owner = FrameCreate(m_parent, 0, 0, UiNameTestParent, nullptr, nullptr);
        FrameSetRect(m_owner, {0, 0}, {600, 600});
    }
    void TearDown() override {
        FrameDestroy(m_owner);
        m_text.reset();
        KcApiAccountTestSetTerritory(0);
        UiCtlTest::TearDown();
    }
    FrameId Creator(int32_t territory, uint32_t type) {
        KcApiAccountTestSetTerritory(territory);
        FrameId id = FrameCreate(m_owner, 0, 1, UiNameCreatorFrameProc, &type, nullptr);
        FrameSetRect(id, {0, 0}, {400, 500});
        FrameAddClass(Edit(id), UiNameTestMarks, uint32_t(0));
        return id;
    }
    static FrameId Edit(FrameId id) { return FrameGetChild(id, UI_NAME_CREATOR_CHILD_EDIT); }
    // The shown rule lines' codes in child order.
    static std::vector<int32_t> Lines(FrameId id) {
        std::vector<int32_t> codes;
        for (FrameId c = FrameGetRelative(id, FRAME_RELATION_FIRST, 0); c;
             c = FrameGetRelative(id, FRAME_RELATION_NEXT, c)) {
            int32_t code = FrameGetChildCode(c);
            if (code >= CHILD_RULES_CHECK_FIRST && FrameIsShown(c))
                codes.push_back(code);
        }
        return codes;
    }
    static uint32_t Image(FrameId id, uint32_t check) {
        FrameId line = FrameGetChild(id, CHILD_RULES_CHECK_FIRST + int32_t(check));
        return uint32_t(CtlGetMsg72(FrameGetChild(line, UI_NAME_RULE_CHILD_ICON)));
    }
    static std::u16string Coded(FrameId text, uint32_t msgId) {
        TArray<char16_t> out;
        FrameSendMessage(text, msgId, nullptr, &out);
        return out.Count() ? std::u16string(out.Ptr()) : std::u16string();
    }
    static std::u16string LineText(FrameId line) {
        return Coded(FrameGetChild(line, UI_NAME_RULE_CHILD_TEXT), CTL_TEXT_MSG_GET_CODED_TEXT);
    }
    static std::u16string Message(FrameId id) {
        return Coded(FrameGetChild(id, UI_NAME_CREATOR_CHILD_MESSAGE),
                     CTL_TEXTML_MSG_GET_CODED_TEXT);
    }
    // A keystroke: the box changes its text and notifies.
    static void Type(FrameId id, const char16_t* text) {
        FrameId edit = Edit(id);
        CtlEditSetText(edit, u"");
        for (const char16_t* c = text; *c; ++c) {
            FrameCharMsg msg{*c, 0, 0};
            FrameMsgSendToClasses(F(edit), FRAME_MSG_CHAR, &msg, nullptr);
        }
    }
    static uint32_t Valid(FrameId id) {
        uint32_t valid = 7;
        FrameSendMessage(id, UI_NAME_CREATOR_MSG_IS_VALID, nullptr, &valid);
        return valid;
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    FrameId m_owner = 0;
};

// The mode list by territory and type, the rule lines of the first mode in row order,
// the edit styles and the mode text.
TEST_F(UiNameCreatorTest, ChildrenModesAndRuleLinesByTypeAndTerritory) {
    const uint32_t caps = CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE;
    struct Case {
        int32_t territory;
        uint32_t type;
        std::vector<uint32_t> modes;
        std::vector<int32_t> lines; // 5 + check, in row order
        uint32_t modeText;          // 0: hidden
    };
    const Case cases[] = {
        // English 59: max, min, words, foreign and digits.
        {0, NAME_CREATOR_CHARACTER, {2}, {5, 6, 9, 7}, 1176},
        // Korean 23 then English: max, min, native, foreign.
        {1, NAME_CREATOR_GUILD, {4, 2}, {5, 6, 8, 7}, 1178},
        // Simplified Chinese 119: every row but words.
        {5, NAME_CREATOR_CHARACTER, {0, 2}, {5, 6, 8, 10, 7}, 0},
        // Tags: 115 whatever the mode, never a mode text.
        {1, NAME_CREATOR_GUILD_TAG, {4}, {5, 6, 10, 7}, 0},
        // Outside the territories: as territory 0.
        {9, NAME_CREATOR_CHARACTER, {2}, {5, 6, 9, 7}, 1176},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "territory " << c.territory << " type " << c.type);
        FrameId id = Creator(c.territory, c.type);
        FrameId list = FrameGetChild(id, UI_NAME_CREATOR_CHILD_MODES);
        std::vector<uint32_t> modes;
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            modes.push_back(CtlDropListGetItemValue(list, i));
        EXPECT_EQ(modes, c.modes);
        EXPECT_EQ(CtlDropListGetSelection(list), 0u);
        bool several = c.modes.size() > 1;
        EXPECT_EQ(FrameIsShown(list), several);
        EXPECT_EQ(FrameIsShown(FrameGetChild(id, UI_NAME_CREATOR_CHILD_MODES_LABEL)), several);
        EXPECT_EQ(Lines(id), c.lines);
        EXPECT_EQ(FrameGetStyle(Edit(id)) & caps, c.type == NAME_CREATOR_GUILD_TAG ? 0 : caps);
        EXPECT_EQ(FrameGetStyle(Edit(id)) & CTL_EDIT_STYLE_ENABLE_IME, CTL_EDIT_STYLE_ENABLE_IME);
        FrameId modeText = FrameGetChild(id, UI_NAME_CREATOR_CHILD_MODE_TEXT);
        EXPECT_EQ(FrameIsShown(modeText), c.modeText != 0);
        if (c.modeText) {
            EXPECT_EQ(Coded(modeText, CTL_TEXT_MSG_GET_CODED_TEXT),
                      std::u16string(TextEncodeId(c.modeText)));
        }
        FrameDestroy(id);
    }
}

// An empty name: no marks, the minimum failed; a rejected character marked and its rule
// failed; a valid name; a name past the limits marked to its end.
TEST_F(UiNameCreatorTest, MarksRulesAndMessageFollowTheText) {
    FrameId id = Creator(0, NAME_CREATOR_CHARACTER);
    uint32_t cchMin = 0, cchMax = 0;
    GmNameGetLimits(NAME_MODE_ENGLISH, &cchMin, &cchMax);
    EXPECT_EQ(Valid(id), 0u);
    // The empty name as created: the minimum failed, the maximum kept.
    EXPECT_EQ(Image(id, 1), 3u);
    EXPECT_EQ(Image(id, 0), 1u);

    Type(id, u"");
    s_uiNameNotes.clear();
    Type(id, u"Ab1 Cd");
    EXPECT_EQ(s_uiNameMarks, (std::vector<uint32_t>{0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Image(id, 2), 3u) << "digits and foreign characters";
    EXPECT_EQ(Image(id, 1), 1u);
    EXPECT_EQ(Valid(id), 0u);
    EXPECT_EQ(s_uiNameNotes.size(), 6u) << "one notification per keystroke";

    s_uiNameNotes.clear();
    Type(id, u"Abc Def");
    EXPECT_EQ(s_uiNameMarks, std::vector<uint32_t>(7, 0));
    EXPECT_EQ(Valid(id), 1u);
    ASSERT_FALSE(s_uiNameNotes.empty());
    EXPECT_EQ(s_uiNameNotes.back(), (std::pair<uint32_t, uint32_t>{6, 1})) << "valid when told";
    for (uint32_t check : {0u, 1u, 2u, 4u})
        EXPECT_EQ(Image(id, check), 1u) << check;
    EXPECT_EQ(Message(id), UiNameTestCoded(1171, cchMax - 7));
    EXPECT_EQ(LineText(FrameGetChild(id, 5)), UiNameTestCoded(1180, cchMax));

    // 40 characters: past the maximum and past what the check reads.
    std::u16string tooLong = u"Abcdefghi Abcdefghi Abcdefghi Abcdefghij";
    Type(id, tooLong.c_str());
    ASSERT_EQ(s_uiNameMarks.size(), 40u);
    for (uint32_t i = cchMax; i < 40; ++i)
        EXPECT_EQ(s_uiNameMarks[i], 1u) << i;
    EXPECT_EQ(Image(id, 0), 3u);
    EXPECT_EQ(Message(id), std::u16string(TextEncodeId(1173)));
    EXPECT_EQ(LineText(FrameGetChild(id, 5)), UiNameTestCoded(1179, cchMax));
    uint32_t length = 0;
    FrameSendMessage(id, UI_NAME_CREATOR_MSG_GET_LENGTH, nullptr, &length);
    EXPECT_EQ(length, 40u);
    char16_t buffer[8];
    FrameSendMessage(id, UI_NAME_CREATOR_MSG_GET_TEXT, reinterpret_cast<const void*>(8), buffer);
    EXPECT_EQ(std::u16string(buffer), u"Abcdefg");

    // Exactly the maximum: kept; one more: failed.
    std::u16string atMax = u"Ab " + std::u16string(cchMax - 3, u'c');
    Type(id, atMax.c_str());
    EXPECT_EQ(Image(id, 0), 1u);
    EXPECT_EQ(Message(id), std::u16string(TextEncodeId(1172))) << "no room left";
    Type(id, (atMax + u"c").c_str());
    EXPECT_EQ(Image(id, 0), 3u);
}

// Another mode replaces the lines (hidden, not destroyed), shows its text, validates and
// tells the parent at once.
TEST_F(UiNameCreatorTest, ChoosingAnotherModeRebuildsTheLines) {
    FrameId id = Creator(1, NAME_CREATOR_CHARACTER);
    Type(id, u"Abc Def");
    FrameId native = FrameGetChild(id, CHILD_RULES_CHECK_FIRST + 3);
    ASSERT_TRUE(native);
    FrameId list = FrameGetChild(id, UI_NAME_CREATOR_CHILD_MODES);
    s_uiNameNotes.clear();
    uint32_t sends = s_uiNameMarkSends;
    CtlDropListSelect(list, 1);
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECT, reinterpret_cast<const void*>(1), nullptr);
    EXPECT_EQ(Lines(id), (std::vector<int32_t>{5, 6, 9, 7}));
    EXPECT_TRUE(FrameIsValid(native));
    EXPECT_FALSE(FrameIsShown(native));
    EXPECT_EQ(
        Coded(FrameGetChild(id, UI_NAME_CREATOR_CHILD_MODE_TEXT), CTL_TEXT_MSG_GET_CODED_TEXT),
        std::u16string(TextEncodeId(1176)));
    EXPECT_GT(s_uiNameMarkSends, sends) << "validated again";
    EXPECT_EQ(s_uiNameNotes, (std::vector<std::pair<uint32_t, uint32_t>>{{6, 1}}));
    // And back: the native line shows again, after the others it was moved behind.
    CtlDropListSelect(list, 0);
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECT, nullptr, nullptr);
    EXPECT_EQ(Lines(id), (std::vector<int32_t>{5, 6, 8, 7}));
}

// Each rule line's text by check, type, mode and state, with its one parameter.
TEST_F(UiNameCreatorTest, RuleLineTexts) {
    struct Case {
        uint32_t check, type, mode;
        bool passed;
        uint32_t text, parameter;
    };
    const Case cases[] = {
        {0, NAME_CREATOR_CHARACTER, NAME_MODES, false, 3, 0},
        {0, NAME_CREATOR_CHARACTER, 2, false, 1179, 19},
        {0, NAME_CREATOR_GUILD, 2, true, 1180, 31},
        {1, NAME_CREATOR_GUILD_TAG, 0, false, 1181, 2},
        {1, NAME_CREATOR_CHARACTER, 0, true, 1182, 4},
        {2, NAME_CREATOR_CHARACTER, 0, false, 1193, ~0u},
        {2, NAME_CREATOR_CHARACTER, 4, true, 1202, ~0u},
        {2, NAME_CREATOR_GUILD_TAG, 4, false, 1203, ~0u},
        {3, NAME_CREATOR_CHARACTER, 0, false, 18430, ~0u},
        {3, NAME_CREATOR_GUILD, 3, true, 1188, ~0u},
        {4, NAME_CREATOR_CHARACTER, 2, true, 1192, ~0u},
        {5, NAME_CREATOR_CHARACTER, 1, false, 1205, ~0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "check " << c.check << " type " << c.type << " mode "
                                        << c.mode << " passed " << c.passed);
        UiNameCreatorRuleCreate create{c.check, c.type};
        FrameId line = FrameCreate(m_owner, 0, 9, UiNameCreatorRuleFrameProc, &create, nullptr);
        FrameSendMessage(line, UI_NAME_RULE_MSG_SET_MODE,
                         reinterpret_cast<const void*>(uintptr_t(c.mode)), nullptr);
        FrameSendMessage(line, UI_NAME_RULE_MSG_SET_PASSED,
                         reinterpret_cast<const void*>(uintptr_t(c.passed)), nullptr);
        std::u16string expected =
            c.text == 3 ? std::u16string(TextEncodeId(3)) : UiNameTestCoded(c.text, c.parameter);
        EXPECT_EQ(LineText(line), expected);
        EXPECT_EQ(CtlGetMsg72(FrameGetChild(line, UI_NAME_RULE_CHILD_ICON)), c.passed ? 1u : 3u);
        EXPECT_EQ(FrameGetStyle(FrameGetChild(line, UI_NAME_RULE_CHILD_TEXT)) & 0xFFFFF, 0x20300u);
        FrameDestroy(line);
    }
    EXPECT_TRUE(UiNameCreatorTestGetImageList());
}

// From the top: label and list, a quarter line, the 250-wide box, half a line, the
// message, a line, the mode text, then half a line before each rule line.
TEST_F(UiNameCreatorTest, LayoutFromTheTopAndMeasure) {
    FrameId id = Creator(1, NAME_CREATOR_CHARACTER);
    Update();
    float h = FrameGetFontHeight(id);
    auto rect = [](FrameId f) {
        Coord2f pos{0, 0}, size{0, 0};
        FrameGetClientGeometry(f, &pos, &size, nullptr, nullptr);
        return Rect2f{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    };
    std::vector<FrameId> order = {FrameGetChild(id, UI_NAME_CREATOR_CHILD_MODES_LABEL),
                                  FrameGetChild(id, UI_NAME_CREATOR_CHILD_MODES), Edit(id),
                                  FrameGetChild(id, UI_NAME_CREATOR_CHILD_MESSAGE),
                                  FrameGetChild(id, UI_NAME_CREATOR_CHILD_MODE_TEXT)};
    for (int32_t code : Lines(id))
        order.push_back(FrameGetChild(id, code));
    std::vector<float> gaps = {0, 0, h / 4, h / 2, h, h / 2, h / 2, h / 2, h / 2};
    float top = 500;
    for (size_t i = 0; i < order.size(); ++i) {
        Rect2f r = rect(order[i]);
        EXPECT_EQ(r.y1, top - gaps[i]) << "child " << i;
        EXPECT_EQ(r.x0, 0.0f) << "child " << i;
        top = r.y0;
    }
    EXPECT_EQ(rect(Edit(id)).x1, 250.0f);
    Coord2f desired{0, 0};
    FrameMeasureMsg measure{400, 500, &desired};
    FrameMsgSendToClasses(F(id), FRAME_MSG_MEASURE, &measure, nullptr);
    EXPECT_EQ(desired.y, 500 - top);
}

TEST_F(UiNameCreatorTest, EnableAndFocusReachTheChildren) {
    FrameId id = Creator(1, NAME_CREATOR_CHARACTER);
    FrameEnable(id, 0);
    EXPECT_FALSE(FrameIsEnabled(Edit(id)));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(id, UI_NAME_CREATOR_CHILD_MODES)));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(id, CHILD_RULES_CHECK_FIRST)));
    FrameEnable(id, 1);
    EXPECT_TRUE(FrameIsEnabled(Edit(id)));
    FrameMsgSendToClasses(F(id), FRAME_MSG_KEY_FOCUS, reinterpret_cast<const void*>(1), nullptr);
    EXPECT_TRUE(FrameHasKeyFocus(Edit(id)));
    FrameSetKeyFocus(0);
}

using UiNameCreatorDeathTest = UiNameCreatorTest;

TEST_F(UiNameCreatorDeathTest, ImpossibleTypesChecksAndModesAreAsserted) {
    uint32_t type = NAME_CREATOR_TYPES;
    EXPECT_DEATH(FrameCreate(m_owner, 0, 1, UiNameCreatorFrameProc, &type, nullptr),
                 "m_creatorType < NAME_CREATOR_TYPES");
    UiNameCreatorRuleCreate check{RULE_CHECKS, 0};
    EXPECT_DEATH(FrameCreate(m_owner, 0, 2, UiNameCreatorRuleFrameProc, &check, nullptr),
                 "m_rulesCheck < RULE_CHECKS");
    UiNameCreatorRuleCreate native{3, 0};
    FrameId line = FrameCreate(m_owner, 0, 3, UiNameCreatorRuleFrameProc, &native, nullptr);
    EXPECT_DEATH(FrameSendMessage(line, UI_NAME_RULE_MSG_SET_MODE,
                                  reinterpret_cast<const void*>(uintptr_t(NAME_MODES + 1)),
                                  nullptr),
                 "nameMode <= NAME_MODES");
    EXPECT_DEATH(FrameSendMessage(line, UI_NAME_RULE_MSG_SET_MODE,
                                  reinterpret_cast<const void*>(uintptr_t(NAME_MODE_ENGLISH)),
                                  nullptr),
                 "No valid case for switch variable 'm_nameMode'");
    FrameId id = Creator(0, NAME_CREATOR_CHARACTER);
    EXPECT_DEATH(FrameSendMessage(id, UI_NAME_CREATOR_MSG_IS_VALID, nullptr, nullptr),
                 "nameIsValid");
}
