/*
 * Shows a line of performance figures in each readout frame and feeds a shared graph with sound
 * statistics. The first readout creates the graph and starts the timer; the last one to go kills
 * the timer and closes the graph. On a tick the coded text is built once and given to the
 * readouts, each of which has its frame decode it and repaints when the decoded text comes back.
 * The graph is updated on render instead, by the first readout in the list.
 */
#include "Kv/Ui/Game/Hud/GmPerf.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Net/Msg/MsgPerf.h"

#include <algorithm>

namespace {

constexpr float GM_PERF_PERIOD = 1.0f;
// Index of the one series that is scaled before drawing: 52428800 bytes become 50 on the graph's
// range of 0 to 100.
constexpr uint32_t GM_PERF_SOUND_MEMORY = 3;
constexpr float GM_PERF_BYTES_PER_MB = 1.0f / 1048576.0f;

class CGmPerf;
// Live readouts in creation order, not owned: each adds itself in OnCreate and takes itself out in
// OnDestroy.
TArray<CGmPerf*> s_gmPerfReadouts;
HGrPerfGraph s_gmPerfGraph;
const GmPerfTimer* s_gmPerfTimer;

void IGmPerfTimerSet(float seconds) {
    if (s_gmPerfTimer)
        s_gmPerfTimer->set(seconds, GmPerfUpdateText, 0);
    else
        EventTimerSet(seconds, GmPerfUpdateText, 0);
}

// Handler and parameter have to match those of IGmPerfTimerSet. The seam is read on each call, so
// changing it while a timer is pending sends the kill to the other side.
void IGmPerfTimerKill() {
    if (s_gmPerfTimer)
        s_gmPerfTimer->kill(GmPerfUpdateText, 0);
    else
        EventTimerKill(GmPerfUpdateText, 0);
}

HGrPerfGraph IGmPerfGraphCreate() {
    // OnRender fills value i from sound statistic i, so names and colours have to keep the order
    // of the SndGetStat indices.
    static const char16_t* const names[GM_PERF_SERIES] = {u"Sounds", u"Streams", u"Scripts",
                                                          u"Memory", u"Cache Misses"};
    static const uint32_t colors[GM_PERF_SERIES] = {0xFF00FF00, 0xFFFFFF40, 0xFF8080FF, 0xFFFF0000,
                                                    0xFFFF00FF};
    const GrPerfRange range = {0.0f, 100.0f};
    return GrPerfGraphCreate(u"Sounds", GM_PERF_SERIES, names, colors, &range, 0, nullptr);
}

class CGmPerf final : public UiCtlInstance {
public:
    void OnCreate(const void*) override {
        FrameSetMouseInputMask(m_frameId, 0, 0xFFFFFFFFu);
        FrameSubscribe(m_frameId, FRAME_MSG_RENDER);
        s_gmPerfReadouts.Add(this);
        if (s_gmPerfReadouts.Count() == 1) {
            s_gmPerfGraph = IGmPerfGraphCreate();
            // The zero delay spares the first readout a full period without text. A later readout
            // gets its line at the next tick.
            IGmPerfTimerSet(0.0f);
        }
    }

    void OnDestroy() override {
        for (uint32_t i = 0; i < s_gmPerfReadouts.Count(); ++i) {
            if (s_gmPerfReadouts[i] != this)
                continue;
            // The later entries move down, so the order stays: [A, B, C] without A is [B, C], and
            // B takes over the graph update.
            for (uint32_t j = i + 1; j < s_gmPerfReadouts.Count(); ++j)
                s_gmPerfReadouts[j - 1] = s_gmPerfReadouts[j];
            s_gmPerfReadouts.Shrink(s_gmPerfReadouts.Count() - 1);
            break;
        }
        if (s_gmPerfReadouts.Count())
            return;
        // GmPerfUpdateText re-arms itself even with an empty list, so only this kill stops it.
        IGmPerfTimerKill();
        HandleCloseIfValid(s_gmPerfGraph);
        s_gmPerfGraph = nullptr;
    }

    void OnTextDecoded(const void* param) override {
        auto decoded = static_cast<const FrameTextDecodedMsg*>(param);
        // A null text leaves the array empty, which OnPaintDone takes as nothing to draw.
        m_decoded.SetCount(0);
        if (decoded->text)
            m_decoded.Add(decoded->text, StrLen(decoded->text) + 1);
        // The cleared layer is painted again with the new text, which may also need another size.
        FrameContentClearLayers(m_frameId, 1u << GM_PERF_TEXT_LAYER);
        FrameInvalidateSize(m_frameId);
    }

    void OnLanguageChanged(const void*) override {
        // The kept coded text is decoded anew, without waiting for the next tick.
        if (m_coded.Count())
            FrameDecodeText(m_frameId, m_coded.Ptr(), 0);
    }

    void OnPaintDone(const void* param) override {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (!(done->layers & (1u << GM_PERF_TEXT_LAYER)) || !m_decoded.Count())
            return;
        FrameContentAddText(m_frameId, m_decoded.Ptr(), FRAME_TEXT_ALL, done->frame, 0, -1, 0, 0,
                            nullptr, nullptr, GM_PERF_TEXT_LAYER);
    }

    void OnRender(const void*) override {
        // Every readout hears the render; one update a frame is enough.
        if (!s_gmPerfGraph || s_gmPerfReadouts[0] != this)
            return;
        float values[GM_PERF_SERIES];
        for (uint32_t i = 0; i < GM_PERF_SERIES; ++i)
            values[i] = float(SndGetStat(i));
        values[GM_PERF_SOUND_MEMORY] *= GM_PERF_BYTES_PER_MB;
        GrPerfGraphUpdate(s_gmPerfGraph, values);
    }

    void SetCoded(const char16_t* coded) {
        // Copied with its terminator: the caller's buffer lasts for one tick, while a language
        // change needs the text later.
        m_coded.SetCount(0);
        m_coded.Add(coded, StrLen(coded) + 1);
        FrameDecodeText(m_frameId, m_coded.Ptr(), 0);
    }

    TArray<char16_t> m_coded;
    TArray<char16_t> m_decoded;
};

} // namespace

int GmPerfFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // A new text style can change both the size and the look of the line. Only a frame with a live
    // instance is touched, and the message still goes on to the class.
    if (hdr->msgId == FRAME_MSG_TEXT_STYLE && hdr->param && *hdr->param) {
        FrameInvalidateSize(hdr->frameId);
        FrameContentClear(hdr->frameId);
    }
    return UiCtlInstance::FrameProc<CGmPerf>(hdr, param, result);
}

void GmPerfUpdateText(const EventInfo*, const void*) {
    // The third figure is the larger of the two rates, not their sum: 300 sent and 900 received
    // show 900.
    const TextParam params[] = {
        TextParamNumber(1, GrPerfGetCounter(12, GR_PERIOD_LAST_FRAME)),
        TextParamNumber(2, GrPerfGetCounter(4, GR_PERIOD_TOTAL)),
        TextParamNumber(3, std::max(MsgPerfGetRate(MSG_PERF_SEND), MsgPerfGetRate(MSG_PERF_RECV))),
        TEXT_PARAM_END};
    TArray<char16_t> coded;
    TextAppendIdParams(&coded, GM_PERF_TEXT, params);
    for (CGmPerf* readout : s_gmPerfReadouts)
        readout->SetCoded(coded.Ptr());
    IGmPerfTimerSet(GM_PERF_PERIOD);
}

void GmPerfTestSetTimer(const GmPerfTimer* timer) {
    s_gmPerfTimer = timer;
}

HGrPerfGraph GmPerfTestGetGraph() {
    return s_gmPerfGraph;
}

uint32_t GmPerfTestGetCount() {
    return s_gmPerfReadouts.Count();
}

void GmPerfTestGetTexts(FrameId frameId, TArray<char16_t>* coded, TArray<char16_t>* decoded) {
    // Cleared first, so both come back empty when no readout has this frame.
    coded->SetCount(0);
    decoded->SetCount(0);
    for (CGmPerf* readout : s_gmPerfReadouts) {
        if (readout->ThisFrame() != frameId)
            continue;
        coded->Add(readout->m_coded.Ptr(), readout->m_coded.Count());
        decoded->Add(readout->m_decoded.Ptr(), readout->m_decoded.Count());
    }
}
