// The creation screen's preview doll over a recording model frame: what the model shows
// per state and ShowHead, appearance changes that keep or clear the equipment, invalid
// items, the item-file cache with a file that the downloader delivers later (into the
// scratch archive under Windows), the select request that freezes the model, and the
// download indicator's icons, steps and fades.
#include "UiCtlTest.h"

#include "Kv/Ui/Char/CharCreate.h"
#include "Kv/Ui/Char/CrAppearanceDoll.h"
#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/Char/CrDownload.h"
#include "Kv/Ui/UiPregame.h"
#include "support/LogCapture.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace {

struct CrDollSent {
    uint32_t msg;
    uint32_t a, b;
    bool operator==(const CrDollSent& o) const { return msg == o.msg && a == o.a && b == o.b; }
};

struct CrDollSeen {
    std::vector<CrDollSent> model;                        // 75 {word}, 76 {item, slot}, 77 {flag}
    std::vector<std::pair<uint32_t, uint32_t>> downloads; // {file, flags}
    std::set<uint32_t> delivered;                         // host: files in the "archive"
    std::map<uint32_t, uint32_t> equipped;                // equipment slot -> item
    std::map<uint32_t, ItemCliData> items;
    std::map<uint32_t, std::vector<uint32_t>> manifests;
    uint32_t selecting = 0;
    uint32_t composites = 0;
    std::vector<float> ticks;
};
CrDollSeen& CrDollD() {
    static CrDollSeen seen;
    return seen;
}

const CrContextCalls s_crDollContextCalls = {
    [](uint32_t msgId, uintptr_t data) {
        FrameBroadcast(msgId, reinterpret_cast<const void*>(data), nullptr);
    },
    [] { return 100000u; },
    [] { return 0u; },
    [](uint32_t, uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t) { return 9u; },
    [](uint32_t) {},
    [](uint32_t equipSlot) {
        auto it = CrDollD().equipped.find(equipSlot);
        return it == CrDollD().equipped.end() ? 0u : it->second;
    },
};

const ItemCliData* CrDollItemData(uint32_t item) {
    auto it = CrDollD().items.find(item);
    return it == CrDollD().items.end() ? nullptr : &it->second;
}

#if defined(_WIN32)
HFile CrDollOpen(uint32_t fileId, uint32_t flags, uint32_t* error) {
    return FileOpenId(fileId, flags, error);
}
bool CrDollIsReady(HFile file) {
    return FileIsReady(file);
}
void CrDollClose(HFile file) {
    HandleClose(file);
}
#else
HFile CrDollOpen(uint32_t fileId, uint32_t, uint32_t*) {
    return CrDollD().delivered.count(fileId) ? reinterpret_cast<HFile>(uintptr_t(fileId)) : nullptr;
}
bool CrDollIsReady(HFile) {
    return true;
}
void CrDollClose(HFile) {}
#endif

const CrAppearanceDollCalls s_crDollCalls = {
    CrDollItemData,
    [](uint32_t item) { return CrDollD().items.count(item) != 0; },
    [](uint32_t count, const uint32_t* ids, TArray<uint32_t>* files) {
        for (uint32_t i = 0; i < count; ++i)
            for (uint32_t file : CrDollD().manifests[ids[i]])
                files->Add(file);
    },
    [](uint32_t count, const uint32_t* ids, uint32_t flags) {
        for (uint32_t i = 0; i < count; ++i)
            CrDollD().downloads.push_back({ids[i], flags});
    },
    CrDollOpen,
    CrDollIsReady,
    CrDollClose,
    [] { ++CrDollD().composites; },
    [](float seconds) { CrDollD().ticks.push_back(seconds); },
};

int CrDollModelProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case UI_PREGAME_MSG_SET_CREATE_APPEARANCE:
    case UI_PREGAME_MSG_SHOW_CREATE:
        CrDollD().model.push_back({hdr->msgId, uint32_t(reinterpret_cast<uintptr_t>(param)), 0});
        return 0;
    case UI_PREGAME_MSG_SET_CREATE_PART: {
        const auto* part = static_cast<const UiPregamePart*>(param);
        CrDollD().model.push_back({hdr->msgId, part->value, part->index});
        return 0;
    }
    case CHAR_CREATE_QUERY_SELECTING:
        *static_cast<uint32_t*>(result) = CrDollD().selecting;
        return 0;
    default:
        return FrameDefProc(hdr, param, result);
    }
}

// Item 100 + b sits in equipment slot b, with model file 90000 + b.
constexpr uint32_t CrDollItem(uint32_t equipSlot) {
    return 100 + equipSlot;
}
constexpr uint32_t CrDollFile(uint32_t equipSlot) {
    return 90000 + equipSlot;
}
constexpr uint32_t kCrDollEquipSlots[] = {0, 1, 2, 3, 4, 5, 6}; // the creation slots' ones

} // namespace

class CrAppearanceDollTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        TextStartup();
        m_previous = PropContextGet();
        m_prop = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_prop);
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        CrDollD() = CrDollSeen();
        for (uint32_t b : kCrDollEquipSlots) {
            CrDollD().items[CrDollItem(b)] = {CrDollFile(b), 0, 0, 0, 0, 0};
            CrDollD().equipped[b] = CrDollItem(b);
        }
        CrContextTestSetCalls(&s_crDollContextCalls);
        CrAppearanceDollTestSetCalls(&s_crDollCalls);
        m_model = FrameCreate(m_parent, 0, 5, CrDollModelProc, nullptr, nullptr);
        FrameSubscribe(m_model, CHAR_CREATE_QUERY_SELECTING);
        CrContextInit(&m_context, m_model);
        CrContextSetRoleplay(&m_context);
    }
    void TearDown() override {
        FrameDestroy(m_model);
        CrAppearanceDollTestSetCalls(nullptr);
        CrContextTestSetCalls(nullptr);
        PropContextSet(m_previous);
        PropContextDestroy(m_prop);
        TimeUseSystemClock();
        // The last frame goes here: the doll's class releases its file cache.
        UiCtlTest::TearDown();
    }
    FrameId Doll() {
        return FrameCreate(m_parent, 0, CHAR_CREATE_CHILD_DOLL, CrAppearanceDollFrameProc,
                           &m_context, u"Doll");
    }
    // The downloader delivers the file: into the scratch archive under Windows.
    void Deliver(uint32_t fileId) {
#if defined(_WIN32)
        uint32_t error = 0;
        HFile out = FileOpenArchiveId(m_archive, fileId, 0, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(out) << error;
        const char bytes[] = "item model";
        FileWrite(out, bytes, sizeof(bytes));
        HandleClose(out);
#else
        CrDollD().delivered.insert(fileId);
#endif
    }
    void DeliverAll() {
        for (uint32_t b : kCrDollEquipSlots)
            Deliver(CrDollFile(b));
    }
    static void Render(float seconds) {
        const FrameRenderMsg render = {seconds};
        FrameMsgBroadcast(FRAME_MSG_RENDER, &render, nullptr);
        Update(seconds);
    }
    // Render turns until no slot waits (the archive reads its files on its own thread).
    static void Settle(FrameId doll, uint32_t waiting = 0) {
        for (int i = 0; i < 400 && CrAppearanceDollTestWaiting(doll) != waiting; ++i) {
            Render(0.01f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(CrAppearanceDollTestWaiting(doll), waiting);
    }
    // The item the model was last given for each equipment slot.
    static std::map<uint32_t, uint32_t> Worn() {
        std::map<uint32_t, uint32_t> worn;
        for (const CrDollSent& sent : CrDollD().model)
            if (sent.msg == UI_PREGAME_MSG_SET_CREATE_PART)
                worn[sent.b] = sent.a;
        return worn;
    }
    static std::vector<CrDollSent> Parts() {
        std::vector<CrDollSent> parts;
        for (const CrDollSent& sent : CrDollD().model)
            if (sent.msg == UI_PREGAME_MSG_SET_CREATE_PART)
                parts.push_back(sent);
        return parts;
    }
    uint32_t Word() const {
        return CrContextGetAppearance(&m_context);
    }

    CrContext m_context = {};
    FrameId m_model = 0;
    PropContext* m_previous = nullptr;
    PropContext* m_prop = nullptr;
};

TEST_F(CrAppearanceDollTest, WeaponsOnlyInTheBodyStateAndTheHelmetOnlyThereWithShowHead) {
    DeliverAll();
    const FrameId doll = Doll();
    Settle(doll);
    struct Case {
        uint32_t state;
        bool showHead;
        bool weapons, helmet;
    } cases[] = {
        {CHAR_CREATE_STATE_APPEARANCE, false, false, false},
        {CHAR_CREATE_STATE_APPEARANCE, true, false, false},
        {CHAR_CREATE_STATE_BODY, false, true, false},
        {CHAR_CREATE_STATE_BODY, true, true, true},
        {CHAR_CREATE_STATE_NAME, true, false, false},
        {CHAR_CREATE_STATE_NAME, false, false, false},
        // Back to the body state with the box cleared: the helmet goes again.
        {CHAR_CREATE_STATE_BODY, false, true, false},
    };
    for (const Case& c : cases) {
        CrContextSetState(&m_context, c.state);
        if (c.showHead)
            CrContextSetFlags(&m_context, CR_FLAG_SHOW_HEAD);
        else
            CrContextClearFlags(&m_context, CR_FLAG_SHOW_HEAD);
        const std::map<uint32_t, uint32_t> worn = Worn();
        for (uint32_t b : kCrDollEquipSlots) {
            const bool shown = b <= 1 ? c.weapons : b == 4 ? c.helmet : true;
            ASSERT_TRUE(worn.count(b)) << b;
            EXPECT_EQ(worn.at(b), shown ? CrDollItem(b) : 0u)
                << "state " << c.state << " showHead " << c.showHead << " slot " << b;
        }
    }
    // Shown and hidden with the screen's state: the model follows.
    CrDollD().model.clear();
    FrameShow(doll, 0);
    FrameShow(doll, 1);
    EXPECT_EQ(CrDollD().model, (std::vector<CrDollSent>{{UI_PREGAME_MSG_SHOW_CREATE, 0, 0},
                                                        {UI_PREGAME_MSG_SHOW_CREATE, 1, 0}}));
}

TEST_F(CrAppearanceDollTest, AnInvalidItemIsLoggedAndShownAsAnEmptySlot) {
    DeliverAll();
    CrDollD().equipped[2] = 777; // the item client knows no such item
    CrContextSetState(&m_context, CHAR_CREATE_STATE_BODY);
    CLogCapture log;
    const FrameId doll = Doll();
    Settle(doll);
    EXPECT_NE(log.Take().find("Error: Invalid item id 777 set on slot 2\n"), std::string::npos);
    EXPECT_EQ(Worn().at(2), 0u);
    EXPECT_EQ(Worn().at(3), CrDollItem(3));
}

TEST_F(CrAppearanceDollTest, HairColourKeepsTheEquipmentASexChangeClearsAllNineSlotsFirst) {
    DeliverAll();
    CrContextSetState(&m_context, CHAR_CREATE_STATE_BODY);
    const FrameId doll = Doll();
    Settle(doll);
    // The creation sends the word, then the slots.
    ASSERT_FALSE(CrDollD().model.empty());
    EXPECT_EQ(CrDollD().model.front(),
              (CrDollSent{UI_PREGAME_MSG_SET_CREATE_APPEARANCE, Word(), 0}));

    // The first appearance message after creation counts as a change of the choices.
    CrDollD().model.clear();
    FrameBroadcast(UI_MSG_CHAR_CREATE_APPEARANCE, reinterpret_cast<const void*>(uintptr_t(1)),
                   nullptr);
    EXPECT_EQ(Parts().size(), 9u + 7u);

    // A new hair colour: the word goes over, the equipment stays.
    m_context.appearance[CrContextAppearanceIndex(CrContextGetChapterIndex(&m_context),
                                                  CrContextGetSex(&m_context),
                                                  CrContextGetProfession(&m_context))] ^= 0x20;
    CrDollD().model.clear();
    FrameBroadcast(UI_MSG_CHAR_CREATE_APPEARANCE, reinterpret_cast<const void*>(uintptr_t(1)),
                   nullptr);
    EXPECT_EQ(CrDollD().model,
              (std::vector<CrDollSent>{{UI_PREGAME_MSG_SET_CREATE_APPEARANCE, Word(), 0}}));

    CrDollD().model.clear();
    CrContextSetSex(&m_context, 1 - CrContextGetSex(&m_context));
    ASSERT_GE(CrDollD().model.size(), 10u);
    for (uint32_t s = 0; s < EQUIPMENT_SLOTS; ++s)
        EXPECT_EQ(CrDollD().model[s], (CrDollSent{UI_PREGAME_MSG_SET_CREATE_PART, 0, s})) << s;
    EXPECT_EQ(CrDollD().model[9], (CrDollSent{UI_PREGAME_MSG_SET_CREATE_APPEARANCE, Word(), 0}));
    // Then the equipment goes back on.
    for (uint32_t b : kCrDollEquipSlots)
        EXPECT_EQ(Worn().at(b), b == 4 ? 0u : CrDollItem(b)) << b;
}

TEST_F(CrAppearanceDollTest, ItemFilesAreAskedForOnceByIdAndTheItemWaitsUntilDelivered) {
    // Every file is there but the torso's (slot 2) and one of the composite boots' (slot 6).
    DeliverAll();
    const uint32_t torso = 95002;
    CrDollD().items[CrDollItem(2)].modelFileId = torso;
    CrDollD().items[CrDollItem(6)] = {7006, 0, 0, 0, 0, ITEM_FLAG_COMPOSITE};
    CrDollD().manifests[7006] = {95006, CrDollFile(6)};
    CrContextSetState(&m_context, CHAR_CREATE_STATE_BODY);
    const FrameId doll = Doll();
    const FrameId download = FrameGetChild(doll, CR_DOLL_CHILD_DOWNLOAD);
    ASSERT_TRUE(download);
    Settle(doll, (1u << 2) | (1u << 6));
    for (int i = 0; i < 20; ++i)
        Render(0.01f);
    EXPECT_EQ(CrAppearanceDollTestWaiting(doll), (1u << 2) | (1u << 6));
    EXPECT_EQ(Worn().at(2), 0u);
    EXPECT_EQ(Worn().at(6), 0u);
    EXPECT_EQ(Worn().at(3), CrDollItem(3));
    uint32_t slots[9] = {};
    ASSERT_EQ(CrDownloadTestGetSlots(download, slots, 9), 2u);
    EXPECT_EQ(slots[0], 2u);
    EXPECT_EQ(slots[1], 6u);
    // Each file once, with the high-priority flag, however many turns asked.
    std::map<uint32_t, uint32_t> asked;
    for (auto [file, flags] : CrDollD().downloads) {
        EXPECT_EQ(flags, 16u) << file;
        ++asked[file];
    }
    EXPECT_EQ(asked.size(), 8u);
    for (uint32_t file : {torso, uint32_t(95006), CrDollFile(6), CrDollFile(3)})
        EXPECT_EQ(asked[file], 1u) << file;

    Deliver(torso);
    Settle(doll, 1u << 6);
    EXPECT_EQ(Worn().at(2), CrDollItem(2));
    Deliver(95006);
    Settle(doll);
    EXPECT_EQ(Worn().at(6), CrDollItem(6));
    EXPECT_EQ(CrDownloadTestGetSlots(download, slots, 9), 0u);

    // A second doll finds the files known and ready: nothing is asked for again.
    FrameDestroy(doll);
    CrDollD().downloads.clear();
    CrDollD().model.clear();
    const FrameId again = Doll();
    EXPECT_EQ(CrAppearanceDollTestWaiting(again), 0u);
    EXPECT_TRUE(CrDollD().downloads.empty());
    EXPECT_EQ(Worn().at(2), CrDollItem(2));
    EXPECT_EQ(Worn().at(6), CrDollItem(6));
}

TEST_F(CrAppearanceDollTest, AnItemTakenAwayWhileItWaitsStopsWaitingAndLosesItsIcon) {
    const FrameId doll = Doll();
    const FrameId download = FrameGetChild(doll, CR_DOLL_CHILD_DOWNLOAD);
    Render(0.01f);
    ASSERT_EQ(CrAppearanceDollTestWaiting(doll), 0x7Fu);
    uint32_t slots[9] = {};
    ASSERT_EQ(CrDownloadTestGetSlots(download, slots, 9), 5u); // 2..6: the weapons have none
    // The torso (creation slot 1) goes with a slot message, the legs (creation slot 2)
    // are found gone on a render turn.
    CrDollD().equipped.erase(2);
    FrameBroadcast(UI_MSG_CHAR_CREATE_SLOT, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    EXPECT_EQ(CrAppearanceDollTestWaiting(doll), 0x7Bu);
    CrDollD().equipped.erase(3);
    Render(0.01f);
    EXPECT_EQ(CrAppearanceDollTestWaiting(doll), 0x73u);
    ASSERT_EQ(CrDownloadTestGetSlots(download, slots, 9), 3u);
    EXPECT_EQ(slots[0], 4u);
    EXPECT_EQ(Worn().at(2), 0u);
    EXPECT_EQ(Worn().at(3), 0u);
}

TEST_F(CrAppearanceDollTest, WhileACharacterIsSelectedNothingIsPlacedAndTheModelClockStops) {
    CrContextSetState(&m_context, CHAR_CREATE_STATE_BODY);
    DeliverAll();
    const FrameId doll = Doll();
    Settle(doll);
    CrDollD().ticks.clear();
    CrDollD().composites = 0;
    Render(0.25f);
    EXPECT_EQ(CrDollD().ticks, std::vector<float>{0.25f});
    EXPECT_EQ(CrDollD().composites, 1u);

    // The torso's files are known and ready, but while the select request is out its item
    // counts as not ready, and no turn puts it back.
    CrDollD().selecting = 1;
    CrDollD().model.clear();
    FrameBroadcast(UI_MSG_CHAR_CREATE_SLOT, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    for (int i = 0; i < 5; ++i)
        Render(0.01f);
    EXPECT_EQ(Parts(), (std::vector<CrDollSent>{{UI_PREGAME_MSG_SET_CREATE_PART, 0, 2}}));
    EXPECT_EQ(CrAppearanceDollTestWaiting(doll), 1u << 2);
    EXPECT_EQ(CrDollD().ticks.size(), 1u);
    EXPECT_EQ(CrDollD().composites, 1u);

    CrDollD().selecting = 0;
    Render(0.01f);
    EXPECT_EQ(Worn().at(2), CrDollItem(2));
    EXPECT_EQ(CrAppearanceDollTestWaiting(doll), 0u);
    EXPECT_EQ(CrDollD().ticks.size(), 2u);
}

class CrDownloadTest : public CrAppearanceDollTest {
protected:
    void SetUp() override {
        CrAppearanceDollTest::SetUp();
        m_frame = FrameCreate(m_parent, 0, 0, CrDownloadFrameProc, nullptr, u"Download");
        FrameSetRect(m_frame, {100, 50}, {400, 24});
        Update();
        // The text's words arrive: the frame measures it again.
        CtlTextSetText(FrameGetChild(m_frame, CR_DOWNLOAD_CHILD_TEXT), u"Downloading");
        FrameInvalidateLayout(m_frame, 1);
        Update();
        m_textWidth = CrDownloadTestTextWidth(m_frame);
    }
    void Send(uint32_t msg, uint32_t slot) {
        FrameSendMessage(m_frame, msg, reinterpret_cast<const void*>(uintptr_t(slot)), nullptr);
    }
    FrameId Icon(uint32_t slot) const {
        return FrameGetChild(m_frame, CR_DOWNLOAD_CHILD_ICON_FIRST + int32_t(slot));
    }
    static float X(FrameId frame) {
        Coord2f position = {}, size = {};
        FrameGetClientGeometry(frame, &position, &size, nullptr, nullptr);
        return position.x;
    }
    FrameId m_frame = 0;
    float m_textWidth = 0;
};

TEST_F(CrDownloadTest, IconsPerSlotStepsOf28AndHalfSecondFades) {
    const uint32_t icons[] = {8, 8, 2, 3, 4, 5, 6, 2, 2, 8};
    for (uint32_t b = 0; b < 10; ++b)
        EXPECT_EQ(CrDownloadSlotIcon(b), icons[b]) << b;

    const FrameId text = FrameGetChild(m_frame, CR_DOWNLOAD_CHILD_TEXT);
    ASSERT_TRUE(text);
    EXPECT_EQ(FrameGetOpacity(text), 0.0f);
    // The weapons never show an icon.
    Send(CR_DOWNLOAD_MSG_START, 0);
    Send(CR_DOWNLOAD_MSG_START, 1);
    EXPECT_FALSE(Icon(0));
    EXPECT_FALSE(Icon(1));
    EXPECT_EQ(FrameGetOpacity(text), 0.0f);

    Send(CR_DOWNLOAD_MSG_START, 2);
    Send(CR_DOWNLOAD_MSG_START, 5);
    Send(CR_DOWNLOAD_MSG_START, 5); // once per slot
    uint32_t slots[9] = {};
    ASSERT_EQ(CrDownloadTestGetSlots(m_frame, slots, 9), 2u);
    Render(0.25f);
    EXPECT_NEAR(FrameGetOpacity(text), 0.5f, 0.02f);
    EXPECT_NEAR(FrameGetOpacity(Icon(2)), 0.5f, 0.02f);
    EXPECT_NEAR(FrameGetOpacity(Icon(5)), 0.5f, 0.02f);
    ASSERT_GT(m_textWidth, 0.0f);
    EXPECT_FLOAT_EQ(X(Icon(2)), m_textWidth + 4);
    EXPECT_FLOAT_EQ(X(Icon(5)), m_textWidth + 4 + 28);
    Render(0.25f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(text), 1.0f);
    // A further slot while the text shows leaves the text as it is.
    Send(CR_DOWNLOAD_MSG_START, 7);
    Render(0.1f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(text), 1.0f);
    EXPECT_FLOAT_EQ(X(Icon(7)), m_textWidth + 4 + 56);
    Send(CR_DOWNLOAD_MSG_DONE, 7);

    // Slot 2 is done: its icon fades out and goes, slot 5 slides into its place.
    Send(CR_DOWNLOAD_MSG_DONE, 2);
    Render(0.25f);
    ASSERT_TRUE(Icon(2));
    EXPECT_NEAR(FrameGetOpacity(Icon(2)), 0.5f, 0.02f);
    EXPECT_FLOAT_EQ(X(Icon(5)), m_textWidth + 4 + 21);
    EXPECT_FLOAT_EQ(FrameGetOpacity(text), 1.0f);
    Render(0.3f);
    Render(0.5f);
    EXPECT_FALSE(Icon(2));
    EXPECT_FLOAT_EQ(X(Icon(5)), m_textWidth + 4);

    // The last one done: the text fades out too.
    Send(CR_DOWNLOAD_MSG_DONE, 5);
    EXPECT_EQ(CrDownloadTestGetSlots(m_frame, slots, 9), 0u);
    Render(0.25f);
    EXPECT_NEAR(FrameGetOpacity(text), 0.5f, 0.02f);
    Render(0.3f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(text), 0.0f);
}

TEST(CrAppearanceDollWiring, TheCreationScreensDollRowIsThePreviewDoll) {
    const CharCreateChildRow* row = CharCreateGetChildRow(CHAR_CREATE_CHILD_DOLL);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->proc, CrAppearanceDollFrameProc);
}
