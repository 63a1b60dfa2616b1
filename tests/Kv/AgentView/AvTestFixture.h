// Agent views over the agent layer on the map stand-in's 8192 x 8192 plane (ground at
// 0, so a view stands at z = -1), with stand-in models and a frame that keeps the
// agent views' broadcasts.
#pragma once

#include "Engine/Agent/AgInt.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVisWindow.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvMap.h"
#include "Kv/AgentView/AvSelect.h"
#include "Kv/AgentView/AvSnd.h"
#include "Kv/AgentView/support/AvModelStandIn.h"

#include "Base/Rtl/Prop.h"
#include "support/LogCapture.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace av_test {

struct Broadcast {
    uint32_t id;
    AvLabelMsg label;          // the label messages
    AgentId agent;             // the first word of every message
    std::vector<uint32_t> raw; // float messages: their words after the agent
    std::u16string text;       // the floating number's caption, "-" without one
};

inline std::vector<Broadcast>& Received() {
    static std::vector<Broadcast> received;
    return received;
}

inline int RecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const uint32_t id = hdr->msgId;
    if (id >= UI_MSG && param) {
        Broadcast b = {id, {}, *static_cast<const AgentId*>(param), {}, {}};
        if (id == AV_UI_MSG_LABEL_NEW || id == AV_UI_MSG_LABEL_CHANGED)
            b.label = *static_cast<const AvLabelMsg*>(param);
        if (id == AV_UI_MSG_FLOAT_NUMBER) {
            const auto* m = static_cast<const AvFloatNumberMsg*>(param);
            b.raw = {m->kind, m->textStyle, m->skill, m->skillMode, m->source, uint32_t(m->value)};
            b.text = m->text ? m->text : u"-";
        }
        if (id == AV_UI_MSG_FLOAT_TEXT) {
            const auto* m = static_cast<const AvFloatTextMsg*>(param);
            b.raw = {m->kind, m->color, m->value[0], m->value[1]};
        }
        if (id == AV_UI_MSG_FLOAT_MESSAGE) {
            const auto* m = static_cast<const AvFloatMessageMsg*>(param);
            b.raw = {m->kind, m->color, m->textStyle, m->source};
            b.text = m->text;
        }
        Received().push_back(b);
    }
    return FrameDefProc(hdr, param, result);
}

inline std::vector<uint32_t> Ids() {
    std::vector<uint32_t> ids;
    for (const Broadcast& b : Received())
        ids.push_back(b.id);
    return ids;
}

// A view that fades in its render and labels itself "view" (colour 0xFF00FF00, faint
// 0x8000FF00); its filter bias is settable.
class CTestView : public IAgentView::CAgent {
public:
    CTestView(AgentId agent, uint32_t tag = AV_TYPE_CHAR) : CAgent(agent, tag) {}
    bool Render(bool culled, float, TArray<HGrModel>*) override {
        rendered = true;
        lastCulled = culled;
        UpdateFade();
        return false;
    }
    void GetLabel(AvLabel* label, AvLabelExtra* extra) override {
        ++labelCalls;
        if (label)
            *label = {u"view", 0, 0xFF00FF00, 0x8000FF00, 77};
        if (extra)
            *extra = {u"extra", 2, 3, 4};
    }
    bool MatchFilter(uint32_t mask, float* b) override {
        *b = bias;
        return (mask & m_typeTag) != 0;
    }
    void FlushSequences() override { ++flushes; }
    float bias = 0;
    bool rendered = false, lastCulled = false;
    uint32_t labelCalls = 0;
    uint32_t flushes = 0;
};

inline void NoNotify(const AgentNotify&) {}
inline void Factory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, void** data, float*,
                    uint32_t*) {
    *func = NoNotify;
    *data = nullptr;
}

} // namespace av_test

class AvTest : public ::testing::Test {
protected:
    void SetUp() override {
        TextStartup(); // the skill floats' captions are coded texts
        AgentContextRegister();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        MapStandInCreate({0, 0, 8192, 8192});
        const float rect[4] = {0, 0, 8192, 8192};
        ASSERT_TRUE(AgentSetWorldRect(rect));
        AgentRegisterDef(KV_AGENTDEF_CHAR, av_test::Factory);
        FrameInitialize();
        m_frame = FrameCreate(0, 0, 0, av_test::RecordProc, nullptr, nullptr);
        for (uint32_t id : {AV_UI_MSG_FLOAT_TEXT, AV_UI_MSG_FLOAT_NUMBER, AV_UI_MSG_FLOAT_MESSAGE,
                            AV_UI_MSG_LABEL_NEW, AV_UI_MSG_LABEL_GONE, AV_UI_MSG_LABEL_CHANGED})
            FrameSubscribe(m_frame, id);
        AvStandInInstall();
        AvManagerInitialize({0, 0, 8192, 8192});
        // No archive is open: the views' own textures are plain ones.
        AvSetTextureLoader([](uint32_t, uint32_t) { return GrTextureCreateColor(0xFFFFFFFF); });
        AvSelectInitialize(); // the selection rings' textures
        AvMapSetCamera({0, 0, -500}, {1, 0, -500});
        AvManagerSetSkillTextOption(0);
        MapVisWindowFillVisible(); // the map sees everything
        av_test::Received().clear();
        m_log.Take();
    }
    void TearDown() override {
        AvManagerShutdown();
        AvSelectShutdown();
        AvSetTextureLoader(nullptr);
        EXPECT_EQ(AvStandInLiveCount(), 0u);
        AvStandInRemove();
        FrameShutdown();
        FrameIdReleasePending();
        MapStandInDestroy();
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
    }

    // An agent at (x, y) facing (fx, fy).
    static void MakeAgent(AgentId agent, float x, float y, float fx = 1, float fy = 0) {
        AgentCreateInfo info = {};
        info.agent = agent;
        info.def = KV_AGENTDEF_CHAR;
        info.position = {x, y, 0, 0};
        info.facing[0] = fx;
        info.facing[1] = fy;
        info.maxSpeed = 100;
        info.moveSpeed = 1;
        info.boundingRadius = 10;
        info.teamRadius = 5;
        ASSERT_TRUE(AgentCreate(info));
    }
    static ::CAgent* Async(AgentId agent) {
        return AgentFind(AgentContextGet(), WORLD_ASYNC, agent);
    }
    static void SetFacing(AgentId agent, float fx, float fy) {
        Async(agent)->m_facing[0] = fx;
        Async(agent)->m_facing[1] = fy;
    }
    static void SetPosition(AgentId agent, float x, float y) {
        Async(agent)->SetPosition({x, y, 0, 0});
    }
    // A managed view of a new agent with a stand-in model of cylinder 1 (radius, height).
    static av_test::CTestView* MakeView(AgentId agent, float x, float y, float radius = 20,
                                        float height = 100, uint32_t tag = AV_TYPE_CHAR) {
        MakeAgent(agent, x, y);
        auto* view = new av_test::CTestView(agent, tag);
        HModel model = AvStandInCreate();
        AvStandInGet(model)->cylinders[1] = {radius, height, 0};
        view->SetModel(model);
        AvModel().close(model); // the view holds the only reference now
        AvManagerAdd(view);
        return view;
    }

    PropContext* m_context = nullptr;
    FrameId m_frame = 0;
    CLogCapture m_log;
};
