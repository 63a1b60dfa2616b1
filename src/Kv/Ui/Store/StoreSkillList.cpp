/*
 * Shows which skills a store item unlocks, split into sections by profession with two skills to a
 * row. A build message clears the page, looks the item up in a pack table, adds a header and blank
 * rows for each section, and requests every skill's name. Decoded names come back one at a time,
 * are filed into the section arrays, and trigger a regroup that sends each row its pair by item
 * code. Rows then wait for icon files by themselves and compose the images when painted. Building
 * and regrouping must number items identically, because the codes are the only link between
 * entries and rows.
 */
#include "Kv/Ui/Store/StoreSkillList.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Store/StoreCtl.h"
#include "Kv/Ui/Store/StoreFile.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiIcon.h"

#include <algorithm>
#include <cstring>

// Text ids for the section headers, indexed by profession. CStoreSkillHeader checks the index
// against STORE_SKILL_PROFESSIONS before reading, so the array and that constant have to grow
// together.
const uint32_t g_storeSkillProfessionNames[STORE_SKILL_PROFESSIONS] = {
    57818, 2041, 2042, 2043, 2044, 2045, 2046, 2047, 2048, 31548, 31549,
};

namespace {

// 6 chapters times 11 professions gives 66 slots. A slot's index is chapter * 11 + profession, so
// chapter 3, profession 2 is slot 35, and stepping by 11 visits the same profession in each
// chapter.
constexpr uint32_t STORE_SKILL_SECTIONS = STORE_SKILL_CHAPTERS * STORE_SKILL_PROFESSIONS;
constexpr uint32_t STORE_SKILL_VIEW_STYLE = 0x20300;
constexpr int32_t STORE_SKILL_TITLE_STYLE = 8;
constexpr int32_t STORE_SKILL_HEADER_STYLE = 8;
constexpr float STORE_SKILL_HEADER_ART_SIDE = 16;
constexpr float STORE_SKILL_ICON_SIDE = 32;
// The icon frames: 56 x 56 images of a 256 x 128 art; 0 over every icon, 2 over gold ones.
constexpr uint32_t STORE_SKILL_OVERLAY_COUNT = 5;
constexpr uint32_t STORE_SKILL_OVERLAY_FRAME = 0;
constexpr uint32_t STORE_SKILL_OVERLAY_GOLD = 2;
constexpr uint32_t STORE_SKILL_BLEND_REPLACE = 2;
constexpr uint32_t STORE_SKILL_BLEND_OVER = 3;
constexpr Coord2u STORE_SKILL_ICON_INSET = {4, 4};
constexpr uint32_t STORE_SKILL_TEXTURE_FLAGS = 48;
constexpr uint32_t STORE_SKILL_ICON_LAYER = 1;
// One image list shared by all rows. CStoreSkillRow::ClassMessage creates it at class init and
// closes it at class shutdown; while it is null, OnPaintDone draws nothing.
HFrameImageList s_overlaysSkills;

// The sections of each skill-unlock pack: a chapter's pack with the core chapter's skills
// (campaign), or one chapter's skills alone.
struct StoreSkillPack {
    uint32_t item;
    uint32_t chapter;
    // Number of sections to build, counted from profession 0: a value of 7 covers professions 0 to
    // 6. It may not exceed STORE_SKILL_PROFESSIONS, which AddSection asserts.
    uint32_t professions;
    bool campaign;
};
// Item 28, for example, builds nine sections holding chapter 0 and chapter 2 skills together,
// while item 51 builds the same nine with chapter 2 skills only. The lookup stops at the first
// match, so an item should have one row here.
const StoreSkillPack s_storeSkillPacks[] = {
    {27, 1, 7, true},  {28, 2, 9, true},  {29, 3, 11, true},  {49, 0, 7, false},
    {50, 1, 7, false}, {51, 2, 9, false}, {52, 3, 11, false}, {53, 4, 11, false},
};

// Either one of the two flag bits is enough to hide a skill. Hidden skills are skipped before they
// are counted, so the totals returned to the caller match what is listed.
bool StoreSkillListed(uint32_t skill) {
    return !(ConstSkillGetData(skill)->flags & STORE_SKILL_FLAGS_UNLISTED);
}

// Owns the entries behind the rows; the rows themselves are separate frames that hold only what
// Regroup last sent them. Any change to the order or number of entries must therefore be followed
// by messages to the rows.
class CStoreSkillList : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnDestroy() override;
    void OnResized(const void* param) override;
    void OnTextDecoded(const void* param) override;

    void StoreSkillListBuild(uint32_t item, uint32_t counts[2]);
    uint32_t StoreSkillListAddSection(uint32_t chapter, uint32_t profession) {
        return AddSection(chapter, profession, nullptr);
    }
    // The core chapter's skills come first; their number is added to *core.
    uint32_t StoreSkillListAddCampaignSection(uint32_t chapter, uint32_t profession,
                                              uint32_t* core) {
        return AddSection(chapter, profession, core);
    }

private:
    // Looks the page up through the view child on every call, so no page id is stored that could
    // go stale.
    FrameId Page() const {
        return CtlViewGetPageFrame(FrameGetChild(m_frameId, STORE_SKILL_LIST_CHILD_VIEW));
    }
    uint32_t Append(TArray<StoreSkillEntry>* entries, uint32_t chapter, uint32_t profession);
    uint32_t AddSection(uint32_t chapter, uint32_t profession, uint32_t* core);
    void Regroup();

    // The next free item code, which is also the number of items added since the last build.
    // Headers and rows draw from this one counter.
    int32_t m_items = 0;
    // Marks sections that have a header item, including those with no entries. Regroup needs this
    // because an empty section still uses up one code.
    bool m_built[STORE_SKILL_SECTIONS] = {};
    // Entries by section slot. In a campaign section the chapter 0 entries are stored in the pack
    // chapter's slot, so an entry's own chapter field can differ from the chapter of its slot.
    TArray<StoreSkillEntry> m_entries[STORE_SKILL_SECTIONS];
};

bool CStoreSkillList::ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
    // The build needs both a live instance behind hdr.param and a message body; without them the
    // message is reported as not handled and the answer is left alone.
    if (hdr.msgId != STORE_SKILL_LIST_MSG_BUILD || !hdr.param || !*hdr.param || !param)
        return false;
    auto msg = static_cast<const StoreSkillListBuildMsg*>(param);
    uint32_t counts[2] = {};
    static_cast<CStoreSkillList*>(Ptr(hdr))->StoreSkillListBuild(msg->item, counts);
    // The counts pointer is optional: a sender that only wants the list rebuilt can pass null.
    if (msg->counts) {
        msg->counts[0] = counts[0];
        msg->counts[1] = counts[1];
    }
    *answer = 0;
    return true;
}

void CStoreSkillList::OnCreate(const void*) {
    CodedString title = TextEncodeId(STORE_SKILL_LIST_TEXT_TITLE);
    if (FrameId text =
            FrameCreate(m_frameId, 0, STORE_SKILL_LIST_CHILD_TITLE, CtlTextProc, &title, nullptr)) {
        FrameSetTextStyle(text, STORE_SKILL_TITLE_STYLE);
        // The colour travels in the pointer argument itself as an integer; it is not the address
        // of a colour.
        FrameSendMessage(text, CTL_TEXT_MSG_SET_COLOR,
                         reinterpret_cast<const void*>(uintptr_t(STORE_SKILL_LIST_TITLE_COLOUR)),
                         nullptr);
    }
    if (FrameId view = FrameCreate(m_frameId, STORE_SKILL_VIEW_STYLE, STORE_SKILL_LIST_CHILD_VIEW,
                                   UiCtlViewProc, nullptr, nullptr))
        CtlViewCreatePage(view, 0, CtlFrameListProc, nullptr);
}

void CStoreSkillList::OnDestroy() {
    for (TArray<StoreSkillEntry>& entries : m_entries)
        entries.Clear();
}

// The title at the top, the view below it.
void CStoreSkillList::OnResized(const void* param) {
    auto resized = static_cast<const FrameResizedMsg*>(param);
    const float w = resized->clientWidth;
    const float h = resized->clientHeight;
    FrameId title = FrameGetChild(m_frameId, STORE_SKILL_LIST_CHILD_TITLE);
    // The title's height is what its text needs at the full width, capped at the client height so
    // that the view's height cannot go negative. With a height of 200 and a title of 20, the title
    // sits at y = 180 and the view fills 0 to 180, since y grows upwards.
    const float th = std::min(h, FrameMeasure(title, {w, 0}).y);
    FrameSetRect(title, {0, h - th}, {w, th});
    FrameSetRect(FrameGetChild(m_frameId, STORE_SKILL_LIST_CHILD_VIEW), {0, 0}, {w, h - th});
}

// Always starts from an empty list, so an item that is not in the pack table leaves a blank page
// and both counts at 0. Sections are added in rising profession order within a single chapter,
// which is the slot order Regroup relies on.
void CStoreSkillList::StoreSkillListBuild(uint32_t item, uint32_t counts[2]) {
    counts[0] = counts[1] = 0;
    // The old items have to go before m_items restarts at 0, otherwise new items would reuse codes
    // that are still taken.
    FrameDestroyChildren(Page());
    m_items = 0;
    for (uint32_t i = 0; i < STORE_SKILL_SECTIONS; ++i) {
        m_entries[i].Clear();
        m_built[i] = false;
    }
    for (const StoreSkillPack& pack : s_storeSkillPacks) {
        if (pack.item != item)
            continue;
        for (uint32_t profession = 0; profession < pack.professions; ++profession)
            counts[1] += pack.campaign ? StoreSkillListAddCampaignSection(pack.chapter, profession,
                                                                          &counts[0])
                                       : StoreSkillListAddSection(pack.chapter, profession);
        break;
    }
}

// Adds the listed skills of one chapter and profession to the end of the array and returns how
// many it added, not the array's size. AddSection relies on that to count core and own skills
// apart although both land in the same array.
uint32_t CStoreSkillList::Append(TArray<StoreSkillEntry>* entries, uint32_t chapter,
                                 uint32_t profession) {
    uint32_t added = 0;
    uint32_t it = 0;
    uint32_t skill = 0;
    while (ConstSkillEnumerate(chapter, profession, &it, &skill)) {
        if (!StoreSkillListed(skill))
            continue;
        // The skill id shares a 32-bit user value with the chapter and profession and has just the
        // low 16 bits to itself; a larger id would spill into the profession.
        ASSERT_MSG(skill < 0xFFFF, "skillId < 0xFFFF");
        StoreSkillEntry entry = {};
        entry.chapter = chapter;
        entry.profession = profession;
        entry.skill = skill;
        entries->Add(entry);
        ++added;
    }
    return added;
}

// Adds one header and its blank rows, then asks for the names. A non-null core selects the
// campaign form, which puts chapter 0 skills in first. The return value covers only the given
// chapter's skills; the others go into *core.
uint32_t CStoreSkillList::AddSection(uint32_t chapter, uint32_t profession, uint32_t* core) {
    // These two limits keep each value within its 8-bit field of the user value; the third
    // assertion is the tighter one and keeps the slot index below 66.
    ASSERT_MSG(chapter < 0xFF, "chapter < 0xFF");
    ASSERT_MSG(profession < 0xFF, "profession < 0xFF");
    ASSERT(chapter < STORE_SKILL_CHAPTERS && profession < STORE_SKILL_PROFESSIONS);
    const uint32_t section = chapter * STORE_SKILL_PROFESSIONS + profession;
    FrameId page = Page();
    const int32_t header = m_items++;
    // The create parameter is the address of a local, valid only until this method returns, so the
    // header has to read it while it is being created.
    CtlFrameListAddItem(page, 0, header, StoreSkillHeaderProc, &profession);
    m_built[section] = true;
    TArray<StoreSkillEntry>& entries = m_entries[section];
    if (core)
        *core += Append(&entries, 0, profession);
    const uint32_t own = Append(&entries, chapter, profession);
    // Rounds up so that an odd last skill gets a row of its own: 5 entries make 3 rows, 4 make 2,
    // and none make 0. Regroup's step of two must yield the same number.
    const uint32_t rows = (entries.Count() + 1) / 2;
    for (uint32_t row = 0; row < rows; ++row)
        CtlFrameListAddItem(page, 0, m_items++, StoreSkillRowProc, nullptr);
    // Each request carries the entry's own chapter, not the section's, so that OnTextDecoded can
    // match on it. Chapter 3, profession 2, skill 500 is sent as 0x030201F4.
    for (const StoreSkillEntry& entry : entries)
        FrameDecodeText(m_frameId, TextEncodeId(ConstSkillGetData(entry.skill)->name),
                        StoreSkillUserValue(entry.chapter, entry.profession, entry.skill));
    // In a single-chapter pack a profession without skills has its header hidden rather than
    // removed, so its item code stays in use and later codes do not shift. A campaign section
    // keeps its header visible even when empty.
    if (!core && !entries.Count())
        CtlFrameListShowItem(page, header, 0);
    return own;
}

// The entries are sorted by name once the section's last name has arrived; then every
// section's rows are handed their pairs again.
void CStoreSkillList::OnTextDecoded(const void* param) {
    auto decoded = static_cast<const FrameTextDecodedMsg*>(param);
    const uint32_t chapter = decoded->userValue >> 24;
    const uint32_t profession = (decoded->userValue >> 16) & 0xFF;
    const uint32_t skill = decoded->userValue & 0xFFFF;
    // A value this list never asked for (a section the table cannot have) is dropped.
    if (chapter >= STORE_SKILL_CHAPTERS || profession >= STORE_SKILL_PROFESSIONS) {
        LogMsg(2, "CStoreSkillList::OnTextDecoded (0x%08X): no such section", decoded->userValue);
        return;
    }
    // The name goes to the section the entry was filed under: a campaign section keeps
    // the core chapter's skills with its own.
    bool any = false;
    // Starts at the profession's slot in chapter 0 and steps one chapter at a time: profession 2
    // visits slots 2, 13, 24, 35, 46 and 57. Looking only in the slot of the decoded chapter would
    // miss core skills filed under a campaign chapter.
    for (uint32_t section = profession; section < STORE_SKILL_SECTIONS;
         section += STORE_SKILL_PROFESSIONS) {
        for (StoreSkillEntry& entry : m_entries[section]) {
            if (entry.skill != skill || entry.chapter != chapter)
                continue;
            StrCopy(entry.name, decoded->text ? decoded->text : u"", STORE_SKILL_NAME_CHARS);
            any = true;
        }
    }
    // A name requested by an earlier build can arrive after the list has been rebuilt for another
    // item. If no current entry wants it, there is nothing to sort or resend.
    if (!any)
        return;
    for (uint32_t section = profession; section < STORE_SKILL_SECTIONS;
         section += STORE_SKILL_PROFESSIONS) {
        TArray<StoreSkillEntry>& entries = m_entries[section];
        if (!entries.Count())
            continue;
        // An empty name marks an entry still waiting for its text. Holding the sort back until
        // none is left keeps the rows from being reshuffled with each arrival.
        if (std::any_of(entries.begin(), entries.end(),
                        [](const StoreSkillEntry& e) { return !e.name[0]; }))
            continue;
        std::sort(entries.begin(), entries.end(),
                  [](const StoreSkillEntry& a, const StoreSkillEntry& b) {
                      return StrCmp(a.name, b.name) < 0;
                  });
    }
    Regroup();
}

// Rows are found by counting codes in chapter-major, profession-minor order: one for
// each built section's header, then one per row.
void CStoreSkillList::Regroup() {
    // Must walk the slots and count exactly as AddSection handed out codes. With 5 skills in the
    // first section and 2 in the next, the header is 0, its rows are 1 to 3, the second header is
    // 4 and its row is 5.
    FrameId page = Page();
    int32_t code = 0;
    for (uint32_t section = 0; section < STORE_SKILL_SECTIONS; ++section) {
        if (!m_built[section])
            continue;
        // Steps over the section's header, which is counted even when it is hidden.
        ++code;
        TArray<StoreSkillEntry>& entries = m_entries[section];
        for (uint32_t i = 0; i < entries.Count(); i += 2, ++code) {
            // Zeroed for each row, so an odd last skill is paired with an all-zero entry, which
            // Set takes as an empty cell. The pair lives on the stack and is valid only while the
            // message is being handled.
            StoreSkillEntry pair[2] = {};
            pair[0] = entries[i];
            if (i + 1 < entries.Count())
                pair[1] = entries[i + 1];
            FrameSendMessage(CtlFrameListGetItemFrameId(page, code), STORE_SKILL_ROW_MSG_SET, pair,
                             nullptr);
        }
    }
}

// A section's heading: child 0 is the profession's name and child 1 a small image. It gets its
// profession once, at creation, and has no message to change it later.
class CStoreSkillHeader : public UiCtlInstance {
public:
    void OnCreate(const void* param) override {
        // OnCreate's parameter points at the create parameter.
        auto word =
            param ? static_cast<const uint32_t*>(*static_cast<const void* const*>(param)) : nullptr;
        // Without a parameter the header falls back to profession 0; a number beyond the table
        // gives text id 0 instead of reading past the array.
        const uint32_t profession = word ? *word : 0;
        CodedString name = TextEncodeId(
            profession < STORE_SKILL_PROFESSIONS ? g_storeSkillProfessionNames[profession] : 0);
        if (FrameId text = FrameCreate(m_frameId, 0, 0, CtlTextProc, &name, nullptr))
            FrameSetTextStyle(text, STORE_SKILL_HEADER_STYLE);
        if (FrameId image = FrameCreate(m_frameId, 0x300, 1, CtlImgProc, nullptr, nullptr)) {
            char16_t path[FILE_ID_MAX_PATH];
            MakeArchiveFileIdPath(STORE_SKILL_ART_HEADER, path);
            if (HGrMaterial material = StoreMaterialFromTexture(path, false)) {
                CtlImgSetImage(image, material,
                               {STORE_SKILL_HEADER_ART_SIDE, STORE_SKILL_HEADER_ART_SIDE}, {1, 1},
                               {0, 0});
                HandleClose(material);
            }
        }
    }
    // The image at the left, the name after half a font height.
    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        const float gap = FrameGetFontHeight(m_frameId) * 0.5f;
        const float h = resized->clientHeight;
        // Centres the image vertically: in a header 22 high, the 16-unit image starts at y = 3.
        FrameSetRect(FrameGetChild(m_frameId, 1), {0, (h - STORE_SKILL_HEADER_ART_SIDE) * 0.5f},
                     {STORE_SKILL_HEADER_ART_SIDE, STORE_SKILL_HEADER_ART_SIDE});
        const float x = STORE_SKILL_HEADER_ART_SIDE + gap;
        FrameSetRect(FrameGetChild(m_frameId, 0), {x, 0},
                     {std::max(0.0f, resized->clientWidth - x), h});
    }
    // Takes the full width on offer and the taller of text and image, plus half a font height.
    // With a font height of 12 and text 14 high, that is 16 + 6 = 22.
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        const float gap = FrameGetFontHeight(m_frameId) * 0.5f;
        const Coord2f text = FrameMeasure(FrameGetChild(m_frameId, 0), {measure->availWidth, 0});
        *measure->desired = {measure->availWidth,
                             std::max(text.y, STORE_SKILL_HEADER_ART_SIDE) + gap};
    }
};

// Two cells side by side, each with a text child and an image of its own that is composed at paint
// time. A row starts blank and gets its skills through STORE_SKILL_ROW_MSG_SET, possibly several
// times as names arrive and the order changes.
class CStoreSkillRow : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        switch (hdr.msgId) {
        case FRAME_MSG_CLASS_INIT: {
            // The list is created once per class, not per row; a second init without a shutdown
            // would overwrite the handle and lose the first list.
            ASSERT_MSG(!s_overlaysSkills, "!s_overlaysSkills");
            s_overlaysSkills =
                UiCtlImageListFromArt(17, 7, 18, {56, 56}, {256, 128}, STORE_SKILL_ART_OVERLAYS,
                                      STORE_SKILL_OVERLAY_COUNT);
            return false;
        }
        case FRAME_MSG_CLASS_SHUTDOWN:
            ASSERT_MSG(s_overlaysSkills, "s_overlaysSkills");
            HandleCloseIfValid(s_overlaysSkills);
            s_overlaysSkills = nullptr;
            return false;
        case STORE_SKILL_ROW_MSG_SET:
            // The message body must point at two entries, since Set reads both without a count.
            if (!hdr.param || !*hdr.param || !param)
                return false;
            static_cast<CStoreSkillRow*>(Ptr(hdr))->Set(static_cast<const StoreSkillEntry*>(param));
            *answer = 0;
            return true;
        default:
            return false;
        }
    }
    void OnCreate(const void*) override {
        for (int32_t cell = 0; cell < 2; ++cell) {
            // Each cell gets its own image list and one image in it, reused for whatever skill the
            // cell shows. OnDestroy closes the lists.
            m_icons[cell] = UiIconCreateImageList(0, 0);
            m_images[cell] = FrameImageListAllocImage(m_icons[cell]);
            FrameCreate(m_frameId, 0, cell, CtlTextProc, nullptr, nullptr);
        }
        // OnUpdate depends on this subscription to poll for icons that have not arrived.
        FrameSubscribe(m_frameId, FRAME_MSG_UPDATE);
    }
    void OnDestroy() override {
        for (HFrameImageList& icons : m_icons) {
            HandleCloseIfValid(icons);
            icons = nullptr;
        }
    }
    // An icon that has not arrived is asked for again each frame; the row repaints once
    // when it comes.
    void OnUpdate(const void*) override {
        bool arrived = false;
        for (int32_t cell = 0; cell < 2; ++cell) {
            // A ready cell is not polled again until Set gives it a new skill, and a cell with
            // skill 0 is never polled.
            if (m_skills[cell] && !m_ready[cell] &&
                StoreFileIsReady(UiSkillGetIcon(m_skills[cell]))) {
                m_ready[cell] = true;
                arrived = true;
            }
        }
        if (arrived)
            FrameContentClear(m_frameId);
    }
    // Each ready icon inside its frame (gold skills with the gold frame over it), 32 x 32
    // at the top of its half of the row.
    void OnPaintDone(const void* param) override {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // Icons are added only when the paint includes the layer in bit 0, and only while the
        // shared frames exist.
        if (!done || !(done->layers & 1) || !s_overlaysSkills)
            return;
        const float half = (done->frame.x1 - done->frame.x0) * 0.5f;
        const float top = done->frame.y1 - FrameGetFontHeight(m_frameId) * 0.5f;
        for (int32_t cell = 0; cell < 2; ++cell) {
            const uint32_t skill = m_skills[cell];
            if (!skill || !m_ready[cell] || !m_icons[cell])
                continue;
            char16_t path[FILE_ID_MAX_PATH];
            MakeArchiveFileIdPath(UiSkillGetIcon(skill), path);
            // An icon file that does not decode still gets its frame.
            if (HGrTexture texture = GrTextureCreateFromFile(path, STORE_SKILL_TEXTURE_FLAGS)) {
                FrameImageListBltImage(m_icons[cell], m_images[cell], texture,
                                       STORE_SKILL_ICON_INSET, 0, 0);
                HandleClose(texture);
            }
            FrameImageListCopyImage(m_icons[cell], m_images[cell], s_overlaysSkills,
                                    STORE_SKILL_OVERLAY_FRAME, STORE_SKILL_BLEND_REPLACE);
            if (ConstSkillGetData(skill)->flags & STORE_SKILL_FLAG_GOLD)
                FrameImageListCopyImage(m_icons[cell], m_images[cell], s_overlaysSkills,
                                        STORE_SKILL_OVERLAY_GOLD, STORE_SKILL_BLEND_OVER);
            // In a row 300 wide the second cell's icon spans x = 150 to 182 from the row's left
            // edge. Its top edge lies half a font height below the row's top, the same amount
            // OnMeasure adds to the height.
            const float x = done->frame.x0 + cell * half;
            UiCtlContentAddImage(m_frameId,
                                 {x, top - STORE_SKILL_ICON_SIDE, x + STORE_SKILL_ICON_SIDE, top},
                                 m_icons[cell], 0, m_images[cell], STORE_SKILL_ICON_LAYER, nullptr);
        }
    }
    // Each cell is half the row; its name follows the icon's place.
    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        const float half = resized->clientWidth * 0.5f;
        // The name starts after the icon plus half a font height. With a font height of 12 the
        // indent is 38, so in a row 300 wide the second name starts at 188 and is 112 wide.
        const float indent = STORE_SKILL_ICON_SIDE + FrameGetFontHeight(m_frameId) * 0.5f;
        for (int32_t cell = 0; cell < 2; ++cell)
            FrameSetRect(FrameGetChild(m_frameId, cell), {cell * half + indent, 0},
                         {std::max(0.0f, half - indent), resized->clientHeight});
    }
    // Measures each name at the width OnResized will give it, so the indent here and there must
    // stay the same. The tallest name sets the height, but never below the icon's 32; the half
    // font height on top is the gap above the icon.
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        const float half = measure->availWidth * 0.5f;
        const float indent = STORE_SKILL_ICON_SIDE + FrameGetFontHeight(m_frameId) * 0.5f;
        float height = STORE_SKILL_ICON_SIDE;
        for (int32_t cell = 0; cell < 2; ++cell)
            height = std::max(
                height,
                FrameMeasure(FrameGetChild(m_frameId, cell), {std::max(0.0f, half - indent), 0}).y);
        *measure->desired = {measure->availWidth, height + FrameGetFontHeight(m_frameId) * 0.5f};
    }

private:
    // Replaces both cells at once. Readiness is worked out afresh because a sort can put a
    // different skill in the cell; an icon not here yet is left to OnUpdate.
    void Set(const StoreSkillEntry* pair) {
        bool repaint = false;
        for (int32_t cell = 0; cell < 2; ++cell) {
            const StoreSkillEntry& entry = pair[cell];
            m_skills[cell] = entry.skill;
            m_ready[cell] = entry.skill && StoreFileIsReady(UiSkillGetIcon(entry.skill));
            repaint |= m_ready[cell];
            FrameId text = FrameGetChild(m_frameId, cell);
            // An all-zero entry is the empty cell beside an odd last skill.
            const bool has = entry.skill || entry.name[0];
            CtlTextSetText(text, has ? entry.name : u"");
            if (has) {
                const bool gold =
                    (ConstSkillGetData(entry.skill)->flags & STORE_SKILL_FLAG_GOLD) != 0;
                // Colour is set on every call, since the cell may have held a skill of the other
                // kind before. An empty cell keeps its old colour, as it has no text to show.
                FrameSendMessage(text, CTL_TEXT_MSG_SET_COLOR,
                                 reinterpret_cast<const void*>(
                                     uintptr_t(gold ? STORE_SKILL_NAME_GOLD : STORE_SKILL_NAME)),
                                 nullptr);
            }
        }
        if (repaint)
            FrameContentClear(m_frameId);
    }

    // Skill id per cell, with 0 meaning empty; painting and polling both skip such a cell.
    uint32_t m_skills[2] = {};
    // True once the cell's icon file is available; OnPaintDone loads the icon only then.
    bool m_ready[2] = {};
    HFrameImageList m_icons[2] = {};
    uint32_t m_images[2] = {};
};

} // namespace

// These three procs tie the classes above to the frame system. AddSection passes the header and
// row procs to the frame list, which is how those items come into being.
int StoreSkillListProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreSkillList>(hdr, param, result);
}

int StoreSkillHeaderProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreSkillHeader>(hdr, param, result);
}

int StoreSkillRowProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreSkillRow>(hdr, param, result);
}
