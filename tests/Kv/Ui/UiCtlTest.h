// Fixture of the game controls' tests: the frame system on the recording back end with a
// font, the preferences on their defaults, and the content the skins add, as records.
#pragma once

#include "Engine/Frame/FrameDrawTest.h"

#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameNonClient.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"

#include "uifixture/UiFixtureGen.h"

#if defined(_WIN32)
#include "Base/Os/Win32/IoFileTestUtil.h"
#endif
#include "Base/Rtl/File.h"

#include <string>
#include <vector>

// The skins' art: one solid colour per file, so that a read-back pixel names its art.
struct UiCtlTestArt {
    uint32_t art;
    uint32_t width, height;
    uint32_t argb;
};
// A 24-bit bottom-up BMP of one colour, as the image readers take it.
inline std::vector<uint8_t> UiCtlTestBmp(uint32_t width, uint32_t height, uint32_t argb) {
    // Rows in a BMP start on 4-byte boundaries, so the row length is rounded up: a width of 5
    // needs 15 bytes and gets 16, while a width of 16 needs 48 and stays at 48.
    uint32_t stride = (width * 3 + 3) & ~3u;
    uint32_t pixels = stride * height;
    std::vector<uint8_t> out;
    auto put16 = [&](uint32_t v) {
        // The low byte goes first, as BMP fields are little-endian whatever the host's byte order
        // is.
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v);
        put16(v >> 16);
    };
    out.push_back('B');
    out.push_back('M');
    // The file size counts the 14-byte file header, the 40-byte info header and the pixels; a 16
    // by 16 image gives 54 + 768 = 822.
    put32(54 + pixels);
    put32(0);
    put32(54);
    put32(40);
    put32(width);
    // A positive height declares the rows bottom-up. With one colour throughout, the row order
    // can't show in the result.
    put32(height);
    put16(1);
    put16(24);
    put32(0);
    put32(pixels);
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Pixels are stored blue, green, red, and the alpha byte is dropped: 0xFF2040C0 is
            // written as C0 40 20.
            out.push_back(uint8_t(argb));
            out.push_back(uint8_t(argb >> 8));
            out.push_back(uint8_t(argb >> 16));
        }
        out.resize(out.size() + stride - width * 3, 0);
    }
    return out;
}

// The table is built on the first call and shared afterwards. Many entries have the colour
// 0xFF909090, so a pixel of that colour only narrows the art down to this group; use the art id in
// the content records to tell those apart.
inline const std::vector<UiCtlTestArt>& UiCtlTestArtTable() {
    static const std::vector<UiCtlTestArt> s_art = {
        {134733, 64, 16, 0xFFC0C0C0},   {134710, 128, 128, 0xFF20C040},
        {134731, 128, 32, 0xFF2040C0},  {134712, 128, 128, 0xFF804020},
        {158484, 128, 128, 0xFF808020}, {293020, 128, 128, 0xFF802080},
        {293021, 128, 128, 0xFF208080}, {134711, 128, 128, 0xFF404040},
        {134699, 128, 32, 0xFF606060},  {134700, 32, 32, 0xFFFFFFFF},
        {134702, 32, 32, 0xFF3030A0},   {134703, 32, 32, 0xFF505050},
        {134704, 32, 32, 0xFF30A030},   {134705, 32, 32, 0xFF2020A0},
        {195338, 32, 32, 0xFFA03030},   {134707, 32, 32, 0xFF707070},
        {134708, 32, 32, 0xFF30A0A0},   {134709, 32, 32, 0xFFA0A030},
        {143005, 32, 32, 0xFF102050},   {284000, 32, 32, 0xFF501020},
        {134723, 64, 16, 0xFF909090},   {134724, 64, 16, 0xFF909090},
        {134725, 16, 16, 0xFF909090},   {134726, 16, 16, 0xFF909090},
        {134727, 16, 16, 0xFF909090},   {134728, 16, 16, 0xFF909090},
        {134729, 32, 16, 0xFF909090},   {205451, 32, 16, 0xFF909090},
        {134730, 32, 32, 0xFF909090},   {205452, 32, 32, 0xFF909090},
        {134715, 128, 32, 0xFF909090},  {134713, 128, 32, 0xFF909090},
        {300838, 128, 32, 0xFF909090},  {134714, 32, 32, 0xFF909090},
        {164469, 512, 32, 0xFF909090},  {144524, 32, 32, 0xFF909090},
        {156340, 32, 32, 0xFF909090},   {134696, 32, 32, 0xFF909090},
        {134697, 32, 32, 0xFF909090},   {191395, 32, 32, 0xFF909090},
        {134698, 32, 32, 0xFF909090},
    };
    return s_art;
}

// An owning copy of one content record. The text is held as a string, so a test can read it after
// the tap has returned.
struct UiCtlTestRecord {
    uint32_t kind;
    FrameId frameId;
    uint32_t art;
    uint32_t index;
    Rect2f rect;
    uint32_t layer;
    uint32_t color;
    uint32_t texOp;
    uint32_t layerFlags;
    std::u16string text;
};
// Filled by the content tap that SetUp installs. Both SetUp and Paint clear it, so keep the vector
// Paint returns rather than reading this across two paints.
inline std::vector<UiCtlTestRecord> g_uiCtlRecords;

// Titles decode to themselves once the test answers.
struct UiCtlTestDecode {
    TextDecodeResultProc proc;
    uintptr_t param;
    std::u16string coded;
};
// Requests wait here from the decoder's start call until Decode answers them or the cancel call
// removes them.
inline std::vector<UiCtlTestDecode> g_uiCtlDecodes;

// The base of the control tests. SetUp puts the art archive, fonts, preferences and title decoder
// in place before it creates the parent frame; tests then add controls with Make, drive them, and
// check what Paint returns. A derived fixture has to run this SetUp before it makes frames, and
// this TearDown after it has destroyed its own.
class UiCtlTest : public FrameDrawTest {
protected:
    void SetUp() override {
#if defined(_WIN32)
        // Art is read from the default archive, which is set before the context exists.
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        std::vector<uifix::File> files;
        for (const UiCtlTestArt& a : UiCtlTestArtTable())
            files.push_back({a.art, 0, UiCtlTestBmp(a.width, a.height, a.argb)});
        // Each image becomes a file of its own under its art id, and its handle is closed before
        // the archive is made the default.
        for (const uifix::File& file : files) {
            HFile out = FileOpenArchiveId(m_archive, file.fileId, 0, FILE_OPEN_WRITE, &error);
            ASSERT_TRUE(out);
            FileWrite(out, file.bytes.data(), uint32_t(file.bytes.size()));
            HandleClose(out);
        }
        ArchiveSetDefault(m_archive);
#endif
        FrameDrawTest::SetUp();
        ImgBltStartup();
        const char16_t* none = nullptr;
        FrameFontRegister(0, 0, 0, 0, {9, 20}, 0, &none, nullptr);
        FrameTextStyleRegister(0, 0, 0, 0xFF102030, nullptr);
        // The seams keep the preferences off the machine: the clock stands at 1000 ms, timers do
        // nothing, a load reports failure so that the defaults stay, and a save reports success
        // without writing. They go in before the reset and the initialization, so that both
        // already run on them.
        PrefTestSeams seams = {};
        seams.nowMs = [] { return 1000u; };
        seams.timerSet = [](float, EventHandler, uint32_t) {};
        seams.timerKill = [](EventHandler, uint32_t) {};
        seams.loadLocal = [](void*) { return false; };
        seams.saveLocal = [](void*) { return true; };
        PrefTestSetSeams(&seams);
        PrefTestReset();
        ParamReset();
        PrefInitialize();
        // Static, so that the address handed over stays valid after SetUp returns.
        static const FrameNonClientDecoder decoder = {
            [](const char16_t* coded, TextDecodeResultProc proc,
               uintptr_t param) -> TextDecodeRec* {
                g_uiCtlDecodes.push_back({proc, param, coded});
                // No record is returned; the answer comes later, through the queued proc, when the
                // test calls Decode. This lets a test look at a control while its title is still
                // pending.
                return nullptr;
            },
            [](TextDecodeResultProc proc, uintptr_t param) {
                // A cancel has to match both proc and param, since several frames can share one
                // proc. An entry left behind would still be called by Decode.
                std::erase_if(g_uiCtlDecodes, [&](const UiCtlTestDecode& d) {
                    return d.proc == proc && d.param == param;
                });
            }};
        FrameNonClientSetDecoder(&decoder);
        g_uiCtlRecords.clear();
        // FRAME_TEXT_ALL means the text runs to its terminator; otherwise exactly count characters
        // are copied, so "abcd" with a count of 2 is recorded as "ab". A null text becomes an
        // empty string.
        UiCtlTestSetContentTap([](const UiCtlContentRecord& r) {
            g_uiCtlRecords.push_back(
                {r.kind, r.frameId, r.art, r.index, r.rect, r.layer, r.color, r.texOp, r.layerFlags,
                 r.text ? std::u16string(r.text, r.count == FRAME_TEXT_ALL
                                                     ? std::char_traits<char16_t>::length(r.text)
                                                     : r.count)
                        : std::u16string()});
        });
        m_parent = FrameCreate(0, 0, 0, nullptr, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1024, 768});
    }
    // The tap goes first, so the teardown adds no records. The decoder stays until the frames are
    // gone, which leaves its cancel call available while they are destroyed. The preferences are
    // reset while their seams are still installed.
    void TearDown() override {
        UiCtlTestSetContentTap(nullptr);
        FrameDestroy(m_parent);
        FrameDrawTest::TearDown();
        FrameNonClientSetDecoder(nullptr);
        g_uiCtlDecodes.clear();
        PrefTestReset();
        PrefTestSetSeams(nullptr);
        ParamReset();
        FrameTextStyleReset();
        FrameFontReset();
#if defined(_WIN32)
        HandleClose(m_archive);
#endif
    }
    // Answers the waiting title decodes with the coded texts themselves.
    static void Decode() {
        std::vector<UiCtlTestDecode> pending;
        // The queue is emptied before any proc runs. A proc that asks for another decode then
        // appends to the fresh queue, not to the vector being walked, and that request waits for
        // the next Decode.
        pending.swap(g_uiCtlDecodes);
        for (const UiCtlTestDecode& d : pending)
            d.proc(d.param, d.coded.c_str());
    }
    // A child of the parent at (100, 100) with the size.
    FrameId Make(FrameProc proc, uint32_t style, Coord2f size, const void* createParam = nullptr) {
        FrameId id = FrameCreate(m_parent, style, 0, proc, createParam, nullptr);
        FrameSetRect(id, {100, 100}, size);
        return id;
    }
    // Every layer rebuilt; the records the frame's skins added.
    static std::vector<UiCtlTestRecord> Paint(FrameId id) {
        // The first update settles pending work, and its records are thrown away. Clearing the
        // content then forces a full rebuild, so the second update records every layer and not
        // just the changed ones.
        Update();
        FrameContentClear(id);
        g_uiCtlRecords.clear();
        Update();
        std::vector<UiCtlTestRecord> records;
        for (const UiCtlTestRecord& r : g_uiCtlRecords) {
            // Other frames may be painted in the same update, children of this one included, so
            // only records with this id are kept.
            if (r.frameId == id)
                records.push_back(r);
        }
        return records;
    }
    // The first record of the kind in the layer, or a record with art ~0.
    static UiCtlTestRecord Find(const std::vector<UiCtlTestRecord>& records, uint32_t kind,
                                uint32_t layer) {
        for (const UiCtlTestRecord& r : records) {
            if (r.kind == kind && r.layer == layer)
                return r;
        }
        // Index is ~0 as well, so a missing record doesn't pass for image 0.
        return {kind, 0, ~0u, ~0u, {}, layer, 0, 0, 0, {}};
    }
    static uint32_t Count(const std::vector<UiCtlTestRecord>& records, uint32_t kind) {
        uint32_t count = 0;
        for (const UiCtlTestRecord& r : records)
            count += r.kind == kind;
        return count;
    }
    static uint32_t Invalid(FrameId id) {
        // Reads the value as it stands, without an update, so a test can see what a call has
        // marked before a repaint uses it up.
        return F(id)->content.m_invalid;
    }
    // The close image (layer 2) with the pointer elsewhere, over element 2, and pressing it.
    static std::vector<uint32_t> CloseImages(FrameId id) {
        // The result holds three image indices in the order idle, hovered, pressed, with ~0 where
        // no image was recorded. Each state is painted before the next event is sent, as the
        // events build on each other.
        std::vector<uint32_t> images;
        images.push_back(Find(Paint(id), UI_CTL_CONTENT_IMAGE, 2).index);
        FrameNonClientOnEnter(F(id));
        EventMouseMsg move{-1, 0, 0.5f, 0.5f, 0, 0};
        FrameNonClientOnMove(F(id), &move, FRAME_NC_CLOSE);
        images.push_back(Find(Paint(id), UI_CTL_CONTENT_IMAGE, 2).index);
        EventMouseMsg press{0, 0, 0.5f, 0.5f, 1, 0};
        FrameNonClientOnPress(F(id), &press, FRAME_NC_CLOSE);
        images.push_back(Find(Paint(id), UI_CTL_CONTENT_IMAGE, 2).index);
        FrameNonClientOnLeave(F(id));
        return images;
    }

    FrameId m_parent = 0;
#if defined(_WIN32)
    // The folder outlives TearDown, which closes the archive inside it, because members are
    // destroyed only after TearDown has run.
    CIoTestFolder m_folder{"uictl"};
    HArchive m_archive = nullptr;
#endif
};
