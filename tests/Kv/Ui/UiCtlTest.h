// Fixture of the game controls' tests: the frame system on the recording back end with a
// font, the preferences on their defaults, and the content the skins add, as records.
#pragma once

#include "Engine/Frame/FrameDrawTest.h"

#include "Engine/Frame/FrameNonClient.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"

#include <string>
#include <vector>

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
inline std::vector<UiCtlTestRecord> g_uiCtlRecords;

// Titles decode to themselves once the test answers.
struct UiCtlTestDecode {
    TextDecodeResultProc proc;
    uintptr_t param;
    std::u16string coded;
};
inline std::vector<UiCtlTestDecode> g_uiCtlDecodes;

class UiCtlTest : public FrameDrawTest {
protected:
    void SetUp() override {
        FrameDrawTest::SetUp();
        ImgBltStartup();
        const char16_t* none = nullptr;
        FrameFontRegister(0, 0, 0, 0, {9, 20}, 0, &none, nullptr);
        FrameTextStyleRegister(0, 0, 0, 0xFF102030, nullptr);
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
        static const FrameNonClientDecoder decoder = {
            [](const char16_t* coded, TextDecodeResultProc proc, uintptr_t param) -> TextDecodeRec* {
                g_uiCtlDecodes.push_back({proc, param, coded});
                return nullptr;
            },
            [](TextDecodeResultProc proc, uintptr_t param) {
                std::erase_if(g_uiCtlDecodes, [&](const UiCtlTestDecode& d) {
                    return d.proc == proc && d.param == param;
                });
            }};
        FrameNonClientSetDecoder(&decoder);
        g_uiCtlRecords.clear();
        UiCtlTestSetContentTap([](const UiCtlContentRecord& r) {
            g_uiCtlRecords.push_back({r.kind, r.frameId, r.art, r.index, r.rect, r.layer, r.color, r.texOp,
                                      r.layerFlags,
                                      r.text ? std::u16string(r.text, r.count == FRAME_TEXT_ALL
                                                                          ? std::char_traits<char16_t>::length(r.text)
                                                                          : r.count)
                                             : std::u16string()});
        });
        m_parent = FrameCreate(0, 0, 0, nullptr, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1024, 768});
    }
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
    }
    // Answers the waiting title decodes with the coded texts themselves.
    static void Decode() {
        std::vector<UiCtlTestDecode> pending;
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
        Update();
        FrameContentClear(id);
        g_uiCtlRecords.clear();
        Update();
        std::vector<UiCtlTestRecord> records;
        for (const UiCtlTestRecord& r : g_uiCtlRecords) {
            if (r.frameId == id)
                records.push_back(r);
        }
        return records;
    }
    // The first record of the kind in the layer, or a record with art ~0.
    static UiCtlTestRecord Find(const std::vector<UiCtlTestRecord>& records, uint32_t kind, uint32_t layer) {
        for (const UiCtlTestRecord& r : records) {
            if (r.kind == kind && r.layer == layer)
                return r;
        }
        return {kind, 0, ~0u, ~0u, {}, layer, 0, 0, 0, {}};
    }
    static uint32_t Count(const std::vector<UiCtlTestRecord>& records, uint32_t kind) {
        uint32_t count = 0;
        for (const UiCtlTestRecord& r : records)
            count += r.kind == kind;
        return count;
    }
    static uint32_t Invalid(FrameId id) { return F(id)->content.m_invalid; }

    FrameId m_parent = 0;
};
