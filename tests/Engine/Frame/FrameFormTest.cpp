#include "FrameGeomTest.h"

#include "Base/Rtl/File.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>

#include <string>

namespace {

using ::testing::HasSubstr;

// Form tables live for the whole run: every test uses form names of its own.
class FrameFormTest : public FrameGeomTest {
protected:
    static void Load(const std::string& text, bool reload = false) {
        std::u16string wide(1, u'\uFEFF');
        for (char c : text)
            wide += char16_t(uint8_t(c));
        HProfile profile = ProfileCreate();
        ProfileParse(profile, wide.c_str());
        FrameFormLoadProfile(profile, reload);
        HandleClose(profile);
    }
    // A parent of the size at (100, 100) under the root.
    static FrameId Parent(float w, float h, int32_t code = 0) {
        return MakeAt(0, 100, 100, w, h, code);
    }
    // The child's top-left corner in top-down coordinates of its parent, and its size.
    static Rect2f TopDown(FrameId child) {
        Rect2f p = ClientOf(FrameGetParent(child));
        Rect2f r = FrameRectOf(child);
        return {r.x0 - p.x0, p.y1 - r.y1, r.x1 - r.x0, r.y1 - r.y0};
    }
    CLogCapture m_log;
};

TEST_F(FrameFormTest, ControlsFollowTheirAnchorLettersWhenTheParentGrows) {
    Load("[FormEdges]\n"
         "DefSize = 400, 300\n"
         "rb = 10, 20, 80, 24, RB\n"
         "lower = 10, 20, 80, 24, rbxq\n" // other letters mean nothing
         "stretch = 10, 20, 100, 24, LRT\n"
         "centred = 10, 20, 80, 24\n"
         "tall = 10, 20, 80, 24, LTB\n");
    FrameId parent = Parent(500, 350);
    const char16_t* names[] = {u"rb", u"lower", u"stretch", u"centred", u"tall"};
    FrameId children[5];
    for (int i = 0; i < 5; ++i)
        children[i] = MakeG(parent, i + 1, 0, names[i]);
    FrameApplyForm(parent, u"formedges"); // names fold case
    FrameLayoutRun();
    const Rect2f at500[] = {
        {110, 70, 80, 24}, // the right and bottom edges keep their distance; no stretching
        {110, 70, 80, 24}, {10, 20, 200, 24}, // 100 wider in a parent 100 wider
        {60, 45, 80, 24},                     // the centre keeps its offset: 50 and 25 further
        {10, 20, 80, 74},
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(TopDown(children[i]), at500[i]) << i;
    FrameSetSize(parent, {400, 300});
    FrameLayoutRun();
    const Rect2f at400[] = {
        {10, 20, 80, 24}, {10, 20, 80, 24}, {10, 20, 100, 24}, {10, 20, 80, 24}, {10, 20, 80, 24},
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(TopDown(children[i]), at400[i]) << i;
    // Shrinking below the design keeps stretched controls at least 1 wide.
    FrameSetSize(parent, {250, 300});
    FrameLayoutRun();
    EXPECT_EQ(TopDown(children[2]).x1, 1);
    EXPECT_EQ(m_log.Take(), "");
}

TEST_F(FrameFormTest, ScreenControlsAndSizesAndTheDesignSize) {
    Load("[FormScreen]\n"
         "DefSize = 400, 300\n"
         "scr = 10, 20, 80, 24, LTS\n"
         "wide = 0, 0, 100, 10, LRTS\n"
         "zero = 0, 0, 0, 10, LRT\n"
         "mins = 0, 0, 10, 10, LT, 30, 40\n");
    FrameId parent = Parent(500, 350);
    FrameId scr = MakeG(parent, 1, 0, u"scr");
    FrameId wide = MakeG(parent, 2, 0, u"wide");
    FrameId zero = MakeG(parent, 3, 0, u"zero");
    FrameId mins = MakeG(parent, 4, 0, u"mins");
    FrameId unnamed = MakeG(parent, 5);
    FrameApplyForm(parent, u"FormScreen");
    FrameLayoutRun();
    // Placed against the screen's top-left corner, whatever the parent.
    Rect2f r = FrameRectOf(scr);
    EXPECT_EQ(r.x0, 10);
    EXPECT_EQ(r.y1, 768 - 20);
    EXPECT_EQ(TopDown(wide).x1, 100 + 1024 - 400);
    EXPECT_EQ(FrameFormGetSize(&F(zero)->form, 500, 350).width, 0); // a zero width stays 0
    EXPECT_EQ(F(unnamed)->form.m_ctlSpec, -1);
    // The minimum size comes from the form for each axis the frame leaves at 0.
    EXPECT_EQ(FrameGetMinSize(mins).width, 30);
    EXPECT_EQ(FrameGetMinSize(mins).height, 40);
    EXPECT_EQ(TopDown(mins), (Rect2f{0, 0, 30, 40}));
    FrameSetMinSize(mins, {5, 0});
    EXPECT_EQ(FrameGetMinSize(mins).width, 5);
    EXPECT_EQ(FrameGetMinSize(mins).height, 40);
    FrameSetMinSize(mins, {5, 6});
    EXPECT_EQ(FrameGetMinSize(mins).height, 6);
    // A container with a form and nothing else measures as its design, within the space.
    EXPECT_EQ(FrameGetNaturalSize(parent), (Coord2f{400, 300}));
    EXPECT_EQ(FrameMeasure(parent, {350, 350}), (Coord2f{350, 300}));
    // An unknown form changes nothing.
    FrameApplyForm(parent, u"NoSuchForm");
    EXPECT_EQ(F(parent)->form.m_formKey, StrHashI(u"FormScreen"));
}

TEST_F(FrameFormTest, CollidingNamesAndMissingDesignSizesAreReported) {
    // f46384 and f54213 hash alike, and so do f63754 and f78806.
    Load("[f46384]\nDefSize=10,10\na=1,1,1,1,L\n"
         "[f54213]\nDefSize=20,20\nb=1,1,1,1,L\n"
         "[FormKeys]\nDefSize=10,10\nf63754=1,2,3,4,LT\nf78806=5,6,7,8,LT\nother=0,0,1,1,LT\n"
         "[FormNoDef]\nleft=0,0,10,10,L\ntop=0,0,10,10,T\nscreen=0,0,10,10,LTS\nboth=0,0,10,10,"
         "LT\n");
    EXPECT_EQ(
        m_log.Take(),
        "Error: Frame: Form 'f54213' hashes to same value as an existing form.\n"
        "Error: Frame: Control key 'f78806' in form 'FormKeys' hashes to the same value as another "
        "key in "
        "the same section.\n"
        "Error: Control 'left' in form 'FormNoDef' requires a non-zero 'DefSize' height value\n"
        "Error: Control 'top' in form 'FormNoDef' requires a non-zero 'DefSize' width value\n");
    uint32_t index;
    const FrameFormEntry* first = FrameFormFind(StrHashI(u"f46384"), &index);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->designWidth, 10);
    const FrameFormEntry* keys = FrameFormFind(StrHashI(u"FormKeys"), &index);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->controlCount, 2);
    EXPECT_EQ(FrameFormGetSpec(keys->firstControl)->x, 1);
    // Controls of a form without a design size stay usable.
    const FrameFormEntry* noDef = FrameFormFind(StrHashI(u"FormNoDef"), &index);
    ASSERT_TRUE(noDef);
    EXPECT_EQ(noDef->controlCount, 4);
    // Loading a form again without reload is a collision with itself.
    Load("[FormKeys]\nDefSize=99,99\n");
    EXPECT_THAT(m_log.Take(), HasSubstr("Form 'FormKeys' hashes to same value"));
    EXPECT_EQ(keys->designWidth, 10);
}

TEST_F(FrameFormTest, ReloadUpdatesKnownFormsAndControlsOnly) {
    Load("[FormReload]\nDefSize=100,100\na=1,2,3,4,L\nb=5,5,5,5,L\n");
    Load("[FormReload]\nDefSize=200,150\na=5,6,7,8,R,9,10\nnew=1,1,1,1\n[FormReloadNew]\nDefSize=1,"
         "1\n",
         true);
    uint32_t index;
    const FrameFormEntry* form = FrameFormFind(StrHashI(u"FormReload"), &index);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->designWidth, 200);
    EXPECT_EQ(form->designHeight, 150);
    EXPECT_EQ(form->controlCount, 2);
    const FrameCtlSpec* a = FrameFormGetSpec(form->firstControl);
    EXPECT_EQ(a->controlKey, StrHashI(u"a"));
    EXPECT_EQ(a->flags, FRAME_FORM_RIGHT);
    EXPECT_EQ(a->x, 5);
    EXPECT_EQ(a->minHeight, 10);
    EXPECT_EQ(FrameFormGetSpec(form->firstControl + 1)->x, 5); // b untouched
    EXPECT_FALSE(FrameFormFind(StrHashI(u"FormReloadNew"), &index));
}

TEST_F(FrameFormTest, FormsFromCodeMatchChildCodesAndKeepTheirFirstDefinition) {
    FrameId parent = Parent(500, 350);
    FrameId child = MakeG(parent, 5);
    FrameId named = MakeG(parent, 6, 0, u"x"); // code forms never match by name
    FrameFormControl controls[] = {
        {5, 10, 20, 80, 24, FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM, 0, 0},
        {StrHashI(u"x"), 0, 0, 10, 10, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0}};
    FrameDefineForm(parent, u"FormFromCode", {400, 300}, 2, controls);
    FrameLayoutRun();
    EXPECT_EQ(TopDown(child), (Rect2f{110, 70, 80, 24}));
    EXPECT_EQ(F(named)->form.m_ctlSpec, -1);
    EXPECT_TRUE(FrameFormGetSpec(F(child)->form.m_ctlSpec)->flags & FRAME_FORM_FROM_CODE);
    FrameFormControl other{5, 0, 0, 1, 1, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0};
    FrameDefineForm(parent, u"FormFromCode", {100, 100}, 1, &other);
    FrameLayoutRun();
    EXPECT_EQ(TopDown(child), (Rect2f{110, 70, 80, 24}));
    // A file cannot take over a code form's name.
    Load("[FormFromCode]\nDefSize=1,1\n");
    EXPECT_THAT(m_log.Take(), HasSubstr("hashes to same value"));
}

TEST_F(FrameFormTest, UnreadableFilesAndValuesOutOfRangeAreReported) {
    EXPECT_FALSE(FrameLoadForms(u"no-such-folder/forms.ini"));
    EXPECT_EQ(m_log.Take(), "Error: Frame: Failed to load form file no-such-folder/forms.ini\n");
#if !defined(_WIN32)
    // Archive files are named by their id (the host build has no default archive to
    // open them from; on Windows an id path needs one).
    char16_t idPath[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(0x1234, idPath);
    EXPECT_FALSE(FrameLoadForms(idPath));
    EXPECT_EQ(m_log.Take(), "Error: Frame: Failed to load form file 0x001234\n");
#endif
    Load("[FormRange]\nDefSize=70000,5\nbig=40000,-40000,70000,-1,LT,99999\nfine=1,2,3,4,LT\n");
    EXPECT_EQ(m_log.Take(),
              "Error: Frame: Form 'FormRange' has a 'DefSize' value out of range\n"
              "Error: Frame: Control 'big' in form 'FormRange' has a value out of range\n");
    uint32_t index;
    const FrameFormEntry* form = FrameFormFind(StrHashI(u"FormRange"), &index);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->designWidth, 65535);
    const FrameCtlSpec* big = FrameFormGetSpec(form->firstControl);
    EXPECT_EQ(big->x, 32767);
    EXPECT_EQ(big->y, -32768);
    EXPECT_EQ(big->width, 65535);
    EXPECT_EQ(big->height, 65535);
    EXPECT_EQ(big->minWidth, 65535);
}

} // namespace

// Form files through the file layer: Windows only.
#if defined(_WIN32)

#include "Base/Os/Win32/IoFileTestUtil.h"

namespace {

TEST_F(FrameFormTest, FormFilesLoadFromDisk) {
    CIoTestFolder folder("forms");
    std::u16string path = folder.Path(u"forms.ini");
    IoTestWriteFile(path, "[FormOnDisk]\r\nDefSize=400,300\r\nok=10,20,80,24,RB\r\n");
    ASSERT_TRUE(FrameLoadForms(path.c_str()));
    FrameId parent = Parent(500, 350);
    FrameId child = MakeG(parent, 1, 0, u"ok");
    FrameApplyForm(parent, u"FormOnDisk");
    FrameLayoutRun();
    EXPECT_EQ(TopDown(child), (Rect2f{110, 70, 80, 24}));
    EXPECT_EQ(m_log.Take(), "");
}

} // namespace

#endif
