#include "Engine/Frame/FrameDrawTest.h"
#include "CtlStringFileTest.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// The parent logs its children's notifications as (id, data).
std::vector<std::pair<uint32_t, uintptr_t>> s_ctlTextNotes;

int CtlTextTestParent(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto note = static_cast<const FrameNotifyMsg*>(param);
    if (hdr->msgId == FRAME_MSG_NOTIFY && note->notifyId >= FRAME_NOTIFY_EX) {
        s_ctlTextNotes.emplace_back(note->notifyId, reinterpret_cast<uintptr_t>(note->data));
    }
    return FrameDefProc(hdr, param, result);
}

std::u16string CtlTextTestGet(FrameId id, uint32_t msgId) {
    TArray<char16_t> out;
    FrameSendMessage(id, msgId, nullptr, &out);
    return out.Count() ? std::u16string(out.Ptr()) : u"<none>";
}

} // namespace

// Controls that show decoded texts, over the recording back end and a string file.
class CtlTextTest : public FrameDrawTest {
protected:
    void SetUp() override {
        FrameDrawTest::SetUp();
        ImgBltStartup(); // text models blit their glyph bands
        // Text models need the built-in font's glyphs.
        const char16_t* none = nullptr;
        FrameFontRegister(0, 0, 0, 0, {9, 20}, 0, &none, nullptr);
        FrameTextStyleRegister(0, 0, 0, 0xFF102030, nullptr);
        ASSERT_TRUE(m_file.Install("tests/Engine/Text/data/decode.bin"));
        s_ctlTextNotes.clear();
        m_parent = FrameCreate(0, 0, 0, CtlTextTestParent, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1024, 768});
    }
    void TearDown() override {
        // The frames end first (their requests are cancelled), the device after the text
        // context: its end asks the clock.
        FrameDestroy(m_parent);
        EXPECT_EQ(FrameTextGetPendingDecodes(), 0u);
        m_file.EndContext();
        FrameDrawTest::TearDown();
        m_file.Uninstall();
        FrameTextStyleReset();
        FrameFontReset();
    }
    FrameId Make(FrameProc proc, uint32_t style, const void* create, Coord2f size = {200, 100}) {
        FrameId id = FrameCreate(m_parent, style, 0, proc, create, nullptr);
        FrameSetRect(id, {100, 100}, size);
        Update();
        return id;
    }
    // Lets the string file in and delivers every waiting decoding.
    void Deliver() {
        m_file.Deliver();
        Update();
    }
    static Coord2f Measured(FrameId id, Coord2f available) {
        Coord2f desired{-1, -1};
        FrameMeasureMsg msg{available.x, available.y, &desired};
        FrameMsgSendToClasses(F(id), FRAME_MSG_MEASURE, &msg, nullptr);
        return desired;
    }
    static std::vector<std::pair<uint32_t, uintptr_t>> Notes() {
        std::vector<std::pair<uint32_t, uintptr_t>> notes;
        notes.swap(s_ctlTextNotes);
        return notes;
    }

    FrameId m_parent = 0;

private:
    // The text tests' string file (id 0 "Hello", id 2 "bee"), absent until a test lets it in.
    CtlStringFile m_file;
};

using Note = std::pair<uint32_t, uintptr_t>;

TEST_F(CtlTextTest, ACodedTextWaitsForItsDecodingAndDecodesAgainOnALanguageChange) {
    const char16_t* coded = TextEncodeId(0);
    std::u16string codedCopy = coded;
    struct {
        CodedString text;
    } create{codedCopy.c_str()};
    FrameId id = Make(CtlTextProc, CTLTEXT_STYLE_SINGLE_LINE, &create);
    EXPECT_EQ(CtlTextTestGet(id, CTL_TEXT_MSG_GET_TEXT), u"");
    EXPECT_EQ(CtlTextTestGet(id, CTL_TEXT_MSG_GET_CODED_TEXT), codedCopy);
    EXPECT_EQ(ModelCount(id, CTL_TEXT_LAYER), 0u);
    // Nothing to show yet: one line high when single-line.
    EXPECT_EQ(Measured(id, {500, 500}), (Coord2f{0, 20}));
    Deliver();
    EXPECT_EQ(CtlTextTestGet(id, CTL_TEXT_MSG_GET_TEXT), u"Hello");
    EXPECT_EQ(CtlTextTestGet(id, CTL_TEXT_MSG_GET_CODED_TEXT), codedCopy);
    EXPECT_EQ(Notes(), (std::vector<Note>{{CTL_TEXT_NOTIFY_DECODED, 0}}));
    EXPECT_EQ(ModelCount(id, CTL_TEXT_LAYER), 1u);
    Coord2f size = Measured(id, {500, 500});
    EXPECT_EQ(size, FrameMeasureText(id, u"Hello", FRAME_TEXT_ALL, {0, 0, 500, 500},
                                     FRAME_TEXT_SINGLE_LINE, -1, 0, 0, nullptr));
    EXPECT_GT(size.x, 0);
    // The language broadcast reaches the subscribed text; its flag becomes the new
    // decoding's user value.
    // (A cached string arrives at once.)
    FrameLanguageMsg language{LANGUAGE_ENGLISH, 1};
    FrameMsgBroadcast(FRAME_MSG_LANGUAGE_CHANGED, &language, nullptr);
    EXPECT_EQ(CtlTextTestGet(id, CTL_TEXT_MSG_GET_TEXT), u"Hello");
    EXPECT_EQ(Notes(), (std::vector<Note>{{CTL_TEXT_NOTIFY_DECODED, 1}}));
    TArray<char16_t> shown;
    CtlTextGetText(id, &shown);
    EXPECT_EQ(std::u16string(shown.Ptr()), u"Hello");
}

TEST_F(CtlTextTest, EachArrivingDecodingIsAppendedAndTheLastIsShown) {
    FrameId id = Make(CtlTextProc, 0, nullptr);
    EXPECT_EQ(Measured(id, {500, 500}), (Coord2f{0, 0}));
    EXPECT_EQ(CtlTextTestGet(id, CTL_TEXT_MSG_GET_CODED_TEXT), u"");
    std::u16string first = TextEncodeId(0), second = TextEncodeId(2);
    CtlTextSetCodedText(id, first.c_str());
    CtlTextSetCodedText(id, second.c_str());
    EXPECT_EQ(CtlTextTestGet(id, CTL_TEXT_MSG_GET_CODED_TEXT), second);
    for (const char16_t* text : {u"one", u"two"}) {
        FrameTextDecodedMsg msg{5, text};
        FrameMsgSendToClasses(F(id), FRAME_MSG_TEXT_DECODED, &msg, nullptr);
    }
    EXPECT_EQ(CtlTextTestGet(id, CTL_TEXT_MSG_GET_TEXT), u"two");
    EXPECT_EQ(Notes(),
              (std::vector<Note>{{CTL_TEXT_NOTIFY_DECODED, 5}, {CTL_TEXT_NOTIFY_DECODED, 5}}));
    // The latest request wins: the one real decoding shows "bee".
    Deliver();
    EXPECT_EQ(CtlTextTestGet(id, CTL_TEXT_MSG_GET_TEXT), u"bee");
    // A language change cuts every decoded part off.
    FrameLanguageMsg language{LANGUAGE_ENGLISH, 0};
    FrameMsgSendToClasses(F(id), FRAME_MSG_LANGUAGE_CHANGED, &language, nullptr);
    Deliver();
    EXPECT_EQ(CtlTextTestGet(id, CTL_TEXT_MSG_GET_TEXT), u"bee");
    EXPECT_EQ(CtlTextTestGet(id, CTL_TEXT_MSG_GET_CODED_TEXT), second);
}

TEST_F(CtlTextTest, APlainTextIgnoresLanguageChanges) {
    FrameId id = Make(CtlTextProc, 0, nullptr);
    CtlTextSetText(id, u"plain");
    FrameLanguageMsg language{LANGUAGE_ENGLISH, 1};
    FrameMsgSendToClasses(F(id), FRAME_MSG_LANGUAGE_CHANGED, &language, nullptr);
    EXPECT_EQ(FrameTextGetPendingDecodes(), 0u);
    EXPECT_EQ(CtlTextTestGet(id, CTL_TEXT_MSG_GET_TEXT), u"plain");
    EXPECT_EQ(CtlTextTestGet(id, CTL_TEXT_MSG_GET_CODED_TEXT), u"plain");
    Update();
    EXPECT_EQ(ModelCount(id, CTL_TEXT_LAYER), 1u);
    EXPECT_DEATH(CtlTextSetText(id, nullptr), "text");
    EXPECT_DEATH(CtlTextSetCodedText(id, nullptr), "codedText");
    EXPECT_DEATH(CtlTextGetText(id, nullptr), "decodedText");
    EXPECT_DEATH(FrameSendMessage(id, CTL_TEXT_MSG_GET_COLOR, nullptr, nullptr), "color");
}

TEST_F(CtlTextTest, StylesMapToLayoutFlags) {
    // A wrapping text: one 20-high line when single-line, else as many as the width needs.
    const struct {
        uint32_t style;
        float height;
    } cases[] = {
        {0, 64},
        {CTLTEXT_STYLE_SINGLE_LINE, 20},
        {CTLTEXT_STYLE_CENTER_H | CTLTEXT_STYLE_CENTER_V | CTLTEXT_STYLE_RIGHT |
             CTLTEXT_STYLE_BOTTOM,
         64},
    };
    for (const auto& c : cases) {
        FrameId id = Make(CtlTextProc, c.style, nullptr);
        CtlTextSetText(id, u"aaa bbb ccc");
        Coord2f size = Measured(id, {40, 500});
        EXPECT_EQ(size.y, c.height) << c.style;
        EXPECT_LE(size.x, 40) << c.style;
        FrameDestroy(id);
    }
}

// The controls that hold coded texts, each with its way to set and to read them.
struct CtlTextTestHolder {
    const char* name;
    FrameProc proc;
    void (*setCoded)(FrameId, CodedString);
    void (*setPlain)(FrameId, const char16_t*);
    // The shown text; the button tells only whether it draws a label.
    std::u16string (*shown)(FrameId);
    uint32_t decodedNote; // 0: the control tells nothing
};

std::u16string CtlTextTestShownText(FrameId id) {
    TArray<char16_t> text;
    CtlTextGetText(id, &text);
    return text.Count() ? std::u16string(text.Ptr()) : u"";
}
std::u16string CtlTextTestShownTextBtn(FrameId id) {
    char16_t buffer[32] = {};
    CtlTextBtnGetText(id, buffer, 32);
    return buffer;
}
std::u16string CtlTextTestShownSel(FrameId id) {
    TArray<char16_t> text;
    CtlTextSelectableGetText(id, &text);
    return text.Count() ? std::u16string(text.Ptr()) : u"";
}
std::u16string CtlTextTestShownBtn(FrameId id) {
    FrameLayoutRun();
    FrameContentOnUpdate(0);
    const CFrameContent& content = FrameFromId(id)->content;
    bool drawn = CTL_BTN_LABEL_LAYER < content.m_layerCount &&
                 content.m_layers[CTL_BTN_LABEL_LAYER].Count();
    return drawn ? u"<label>" : u"";
}

const CtlTextTestHolder s_ctlTextHolders[] = {
    {"static text", CtlTextProc, CtlTextSetCodedText, CtlTextSetText, CtlTextTestShownText,
     CTL_TEXT_NOTIFY_DECODED},
    {"text button", CtlTextBtnProc, CtlTextBtnSetCodedText,
     [](FrameId id, const char16_t* text) { CtlTextBtnSetText(id, text, 32); },
     CtlTextTestShownTextBtn, CTL_TEXTBTN_NOTIFY_DECODED},
    {"selectable text", CtlTextSelectableProc,
     [](FrameId id, CodedString text) {
         FrameSendMessage(id, CTL_TEXTSEL_MSG_SET_CODED_TEXT, text, nullptr);
     },
     [](FrameId id, const char16_t* text) {
         FrameSendMessage(id, CTL_TEXTSEL_MSG_SET_TEXT, text, nullptr);
     },
     CtlTextTestShownSel, CTL_TEXTSEL_NOTIFY_DECODED},
    {"button", CtlBtnProc, CtlBtnSetCodedText, CtlBtnSetText, CtlTextTestShownBtn, 0},
};

// Each control with a fresh string cache: a cached string would arrive at once.
class CtlTextHolderTest : public CtlTextTest, public testing::WithParamInterface<size_t> {};

TEST_P(CtlTextHolderTest, WaitsShowsTheLastAndDecodesAgainOnALanguageChange) {
    std::u16string hello = TextEncodeId(0), bee = TextEncodeId(2);
    {
        const CtlTextTestHolder& h = s_ctlTextHolders[GetParam()];
        bool label = h.shown == CtlTextTestShownBtn;
        FrameId id = Make(h.proc, 0, nullptr);
        Notes();
        // Waiting: nothing shown until the decoding arrives; of two requests the last wins.
        h.setCoded(id, hello.c_str());
        h.setCoded(id, bee.c_str());
        EXPECT_EQ(h.shown(id), u"") << h.name;
        EXPECT_GT(FrameTextGetPendingDecodes(), 0u) << h.name;
        Deliver();
        EXPECT_EQ(h.shown(id), label ? u"<label>" : u"bee") << h.name;
        std::vector<Note> decoded;
        if (h.decodedNote)
            decoded.push_back({h.decodedNote, 0});
        EXPECT_EQ(Notes(), decoded) << h.name;
        // Two decodings arriving before the control is drawn: the last one shows.
        for (const char16_t* text : {u"one", u"two"}) {
            FrameTextDecodedMsg msg{3, text};
            FrameMsgSendToClasses(F(id), FRAME_MSG_TEXT_DECODED, &msg, nullptr);
        }
        EXPECT_EQ(h.shown(id), label ? u"<label>" : u"two") << h.name;
        Notes();
        // A language change decodes the coded text again; the broadcast's flag comes back
        // as the decoding's user value.
        FrameLanguageMsg language{LANGUAGE_ENGLISH, 1};
        FrameMsgBroadcast(FRAME_MSG_LANGUAGE_CHANGED, &language, nullptr);
        Deliver();
        EXPECT_EQ(h.shown(id), label ? u"<label>" : u"bee") << h.name;
        if (h.decodedNote) {
            EXPECT_EQ(Notes(), (std::vector<Note>{{h.decodedNote, 1}})) << h.name;
        }
        // A plain text shows at once and stays through a language change.
        h.setPlain(id, u"plain");
        EXPECT_EQ(h.shown(id), label ? u"<label>" : u"plain") << h.name;
        FrameMsgBroadcast(FRAME_MSG_LANGUAGE_CHANGED, &language, nullptr);
        EXPECT_EQ(FrameTextGetPendingDecodes(), 0u) << h.name;
        Deliver();
        EXPECT_EQ(h.shown(id), label ? u"<label>" : u"plain") << h.name;
        EXPECT_TRUE(Notes().empty()) << h.name;
        FrameDestroy(id);
    }
}

INSTANTIATE_TEST_SUITE_P(Controls, CtlTextHolderTest,
                         testing::Range(size_t(0), std::size(s_ctlTextHolders)),
                         [](const testing::TestParamInfo<size_t>& info) {
                             std::string name = s_ctlTextHolders[info.param].name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Where a text model's glyphs sit in the frame: the centre of its first group, before
// the frame's transform.
std::vector<float> CtlTextTestPlace(HGrModel model) {
    const GrSubmodel& submodel = IGrModelFromHandle(model)->m_submodel[0];
    GrCombinerGroups groups{};
    IGrCombinerGetGroups(submodel, &groups, nullptr);
    std::vector<GrBound> bounds(groups.groupCount);
    IGrCombinerGetGroups(submodel, &groups, bounds.data());
    return bounds.empty() ? std::vector<float>{}
                          : std::vector<float>{bounds[0].m_centre.x, bounds[0].m_centre.y};
}

TEST_F(CtlTextTest, EachAlignmentStyleLaysTheTextOutWithItsFlag) {
    // The control's text must sit where the same text laid out with the wanted flag sits;
    // every flag places it somewhere else than no flag does.
    const struct {
        uint32_t style, flags;
    } cases[] = {
        {0, 0},
        {CTLTEXT_STYLE_CENTER_H, FRAME_TEXT_CENTER},
        {CTLTEXT_STYLE_RIGHT, FRAME_TEXT_RIGHT},
        {CTLTEXT_STYLE_BOTTOM, FRAME_TEXT_BOTTOM},
        {CTLTEXT_STYLE_CENTER_V, FRAME_TEXT_VCENTER},
        {CTLTEXT_STYLE_RIGHT | CTLTEXT_STYLE_BOTTOM, FRAME_TEXT_RIGHT | FRAME_TEXT_BOTTOM},
        {CTLTEXT_STYLE_CENTER_H | CTLTEXT_STYLE_CENTER_V, FRAME_TEXT_CENTER | FRAME_TEXT_VCENTER},
    };
    std::vector<std::vector<float>> places;
    for (const auto& c : cases) {
        FrameId id = Make(CtlTextProc, c.style, nullptr);
        CtlTextSetText(id, u"ab");
        Update();
        ASSERT_EQ(ModelCount(id, CTL_TEXT_LAYER), 1u) << c.style;
        TArray<HGrModel> wanted(4);
        FrameBuildText(id, u"ab", FRAME_TEXT_ALL, {0, 0, 200, 100}, c.flags, -1, 0, 0, nullptr,
                       &wanted);
        ASSERT_EQ(wanted.Count(), 1u) << c.style;
        std::vector<float> place = CtlTextTestPlace(F(id)->content.m_layers[CTL_TEXT_LAYER][0]);
        EXPECT_EQ(place, CtlTextTestPlace(wanted[0])) << c.style;
        places.push_back(place);
        HandleClose(wanted[0]);
        FrameDestroy(id);
    }
    for (size_t i = 1; i < places.size(); ++i)
        EXPECT_NE(places[i], places[0]) << cases[i].style;
}

TEST_F(CtlTextTest, ColoursReachTheTextModels) {
    FrameId plain = Make(CtlTextProc, 0, nullptr);
    CtlTextSetText(plain, u"abc");
    Update();
    ASSERT_EQ(ModelCount(plain, CTL_TEXT_LAYER), 1u);
    // A reference of our own keeps the old model's handle from being reused.
    HGrModel before = HandleDuplicate(F(plain)->content.m_layers[CTL_TEXT_LAYER][0]);
    // A new colour lays the text out again; the same colour does not.
    FrameSendMessage(plain, CTL_TEXT_MSG_SET_COLOR, reinterpret_cast<void*>(uintptr_t(0xFF00FF00)),
                     nullptr);
    Update();
    ASSERT_EQ(ModelCount(plain, CTL_TEXT_LAYER), 1u);
    HGrModel after = F(plain)->content.m_layers[CTL_TEXT_LAYER][0];
    EXPECT_NE(after, before);
    HandleClose(before);
    FrameSendMessage(plain, CTL_TEXT_MSG_SET_COLOR, reinterpret_cast<void*>(uintptr_t(0xFF00FF00)),
                     nullptr);
    Update();
    EXPECT_EQ(F(plain)->content.m_layers[CTL_TEXT_LAYER][0], after);
    uint32_t color = 0;
    FrameSendMessage(plain, CTL_TEXT_MSG_GET_COLOR, nullptr, &color);
    EXPECT_EQ(color, 0xFF00FF00u);
    EXPECT_DEATH(FrameSendMessage(plain, CTL_TEXT_MSG_SET_MODEL_COLOR, nullptr, nullptr),
                 "FrameTestStyles\\(hdr.frameId, CTLTEXT_STYLE_MODEL\\)");

    // The model colour changes the kept models without a new layout.
    FrameId model = Make(CtlTextProc, CTLTEXT_STYLE_MODEL, nullptr);
    CtlTextSetText(model, u"abc");
    Update();
    ASSERT_EQ(ModelCount(model, CTL_TEXT_LAYER), 1u);
    HGrModel drawn = F(model)->content.m_layers[CTL_TEXT_LAYER][0];
    FrameSendMessage(model, CTL_TEXT_MSG_SET_MODEL_COLOR,
                     reinterpret_cast<void*>(uintptr_t(0x80FFFFFF)), nullptr);
    Update();
    ASSERT_EQ(ModelCount(model, CTL_TEXT_LAYER), 1u);
    EXPECT_EQ(F(model)->content.m_layers[CTL_TEXT_LAYER][0], drawn);
    EXPECT_EQ(Submodel(drawn).color, 0x80FFFFFFu);
}

// The image-list image: images of 16 x 8 texels.
TEST_F(CtlTextTest, AnImageListImageDrawsItsImageAndAsksForAList) {
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB_8888, 0, 0, {16, 8}, 0);
    uint32_t index = FrameImageListAllocImage(list);
    FrameId empty = Make(CtlImageListProc, 0, nullptr);
    EXPECT_EQ(Measured(empty, {500, 500}), (Coord2f{0, 0}));
    EXPECT_EQ(CtlGetMsg72(empty), CTL_IMAGELIST_NO_INDEX);
    EXPECT_DEATH(FrameSendMessage(empty, CTL_IMAGELIST_MSG_SET_INDEX, nullptr, nullptr),
                 "m_imageList");
    CtlImageListImage none{nullptr, 0};
    EXPECT_DEATH(FrameSendMessage(empty, CTL_IMAGELIST_MSG_SET_IMAGE, &none, nullptr),
                 "image.imageList");
    EXPECT_DEATH(FrameSendMessage(empty, CTL_IMAGELIST_MSG_GET_INDEX, nullptr, nullptr),
                 "imageIndex");
    EXPECT_DEATH(FrameSendMessage(empty, CTL_IMAGELIST_MSG_GET_IMAGE, nullptr, nullptr), "image");

    CtlImageListImage image{list, index};
    const CtlImageListImage* create = &image;
    FrameId id = Make(CtlImageListProc, 0, create);
    EXPECT_EQ(Measured(id, {500, 500}), (Coord2f{16, 8}));
    EXPECT_EQ(ModelCount(id, CTL_IMAGELIST_LAYER), 1u);
    HFrameImageList got = nullptr;
    uint32_t gotIndex = 99;
    CtlImageListGetImageList(id, &got, &gotIndex);
    EXPECT_EQ(FrameImageListFromHandle(got, "got"), FrameImageListFromHandle(list, "list"));
    HandleClose(list); // the control keeps its own reference
    EXPECT_EQ(gotIndex, index);
    // No index, no image.
    FrameSendMessage(id, CTL_IMAGELIST_MSG_SET_INDEX,
                     reinterpret_cast<void*>(uintptr_t(CTL_IMAGELIST_NO_INDEX)), nullptr);
    Update();
    EXPECT_EQ(ModelCount(id, CTL_IMAGELIST_LAYER), 0u);
    FrameSendMessage(id, CTL_IMAGELIST_MSG_SET_INDEX, reinterpret_cast<void*>(uintptr_t(index)),
                     nullptr);
    Update();
    EXPECT_EQ(ModelCount(id, CTL_IMAGELIST_LAYER), 1u);
    CtlImageListImage again{got, index};
    FrameSendMessage(id, CTL_IMAGELIST_MSG_SET_IMAGE, &again, nullptr);
    HandleClose(got);
    Update();
    EXPECT_EQ(ModelCount(id, CTL_IMAGELIST_LAYER), 1u);

    // Mouse input, when let in again, becomes notifications 6, 7 and 8.
    uint32_t hover = 1;
    FrameMsgSendToClasses(F(id), FRAME_MSG_HOVER, reinterpret_cast<void*>(uintptr_t(hover)),
                          nullptr);
    FrameMouseMsg mouse{};
    FrameMsgSendToClasses(F(id), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    FrameMsgSendToClasses(F(id), FRAME_MSG_DRAG_END, nullptr, nullptr);
    std::vector<Note> notes = Notes();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0], (Note{CTL_IMAGELIST_NOTIFY_HOVER, 1}));
    EXPECT_EQ(notes[1],
              (Note{CTL_IMAGELIST_NOTIFY_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&mouse)}));
    EXPECT_EQ(notes[2].first, CTL_IMAGELIST_NOTIFY_DRAG_END);
}
