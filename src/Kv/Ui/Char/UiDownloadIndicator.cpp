/*
 * Runs two small frame controls: a status picture whose tip tells of performance, ping, server
 * address and downloaded bytes, and a text clock. The status control polls the ping on a
 * one-second timer and the download on every update; both paths end in RebuildTip, which also
 * picks the latency image that the paint handler then draws. Whether downloads are tracked is
 * state shared by the whole module, not kept per frame. The clock is driven by its own timer
 * alone, and a change of its preference merely makes that timer fire early. Downloader and time
 * sources can be replaced through the test setters, and null pointers there select the real ones.
 */
#include "Kv/Ui/Char/UiDownloadIndicator.h"

#include "Base/Os/ExeAddr.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstTime.h"
#include "Kv/Download/Download.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Net/Cli/KcGameCmd.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/UiTip.h"

#include <cmath>

namespace {

constexpr uint32_t DN_STAT_ART = 277147;
// One image for each latency class 0 to 2, side by side in a sheet 48 wide and 16 high; m_class is
// used directly as the image index.
constexpr uint32_t DN_STAT_IMAGES = 3;
constexpr float DN_STAT_SIDE = 16.0f;
constexpr uint32_t DN_STAT_TEXTURE = 8976;
constexpr uint32_t DN_STAT_TEXTURE_FLAGS = 16;
constexpr uint32_t DN_STAT_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t DN_STAT_PICTURE_STYLE = 256;
constexpr uint32_t DN_STAT_TIMER = 1;
constexpr uint32_t DN_STAT_LAYER = 1;
constexpr uint32_t DN_STAT_TEXT_SEPARATOR = 2;
constexpr uint32_t DN_STAT_ADDRESS_CHARS = 32;
constexpr uint32_t DN_STAT_PLACE_PICTURE = 2;
// The tests' look at the object behind a frame.
constexpr uint32_t DN_STAT_MSG_TEST_GET = FRAME_MSG_EX;

constexpr uint32_t ST_CLOCK_TEXT_STYLE_BITS = 0xA4000;
constexpr int32_t ST_CLOCK_TEXT_STYLE = 11;
// Travels in the message's pointer parameter, hence the pointer-sized type.
constexpr uintptr_t ST_CLOCK_TEXT_FORMAT = 24;
constexpr uint32_t ST_CLOCK_TIMER = 1;
constexpr uint32_t ST_CLOCK_PLACE_TEXT = 98;

// Shared by all status frames: made at class init, closed at class shutdown.
HFrameImageList s_dnStatImages;
bool s_dnStatTrackingAllowed;
// True between a track start and its stop, whichever frame caused them.
bool s_dnStatTracking;
// Not owned, so it must outlive its use here. When set, its callbacks are called without a null
// check, so all four must be filled in.
const DnStatDownloader* s_dnStatDownloader;
// Not owned either, but here each callback may be null by itself and then falls back to the real
// source.
const StClockSources* s_stClockSources;

bool IDnStatIsBusy() {
    return s_dnStatDownloader ? s_dnStatDownloader->isBusy() : DownloadIsPending();
}

// Stays 0 when the source writes no count.
uint32_t IDnStatProgress() {
    uint32_t bytes = 0;
    if (s_dnStatDownloader)
        s_dnStatDownloader->getProgress(&bytes);
    else
        DownloadGetProgress(&bytes);
    return bytes;
}

void IDnStatTrackStart() {
    s_dnStatTracking = true;
    if (s_dnStatDownloader)
        s_dnStatDownloader->trackStart(0, 0);
    else
        DownloadTrackStart(0, 0);
}

void IDnStatTrackStop() {
    s_dnStatTracking = false;
    if (s_dnStatDownloader)
        s_dnStatDownloader->trackStop();
    else
        DownloadTrackStop();
}

// The child picture shows download activity, while the latency image is painted on the frame
// itself; the two appear independently.
class CDnStat final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void*, void* result, int* answer) {
        if (hdr.msgId == DN_STAT_MSG_TEST_GET) {
            *static_cast<CDnStat**>(result) =
                hdr.param && *hdr.param ? static_cast<CDnStat*>(Ptr(hdr)) : nullptr;
            *answer = 1;
            return true;
        }
        if (hdr.msgId == FRAME_MSG_CLASS_INIT) {
            // A second init without a shutdown would lose the first list's handle.
            ASSERT_MSG(!s_dnStatImages, "!s_dnStatImages");
            s_dnStatImages = UiCtlImageListFromArt(17, 7, 0, {16, 16}, {16 * DN_STAT_IMAGES, 16},
                                                   DN_STAT_ART, DN_STAT_IMAGES);
        } else if (hdr.msgId == FRAME_MSG_CLASS_SHUTDOWN && s_dnStatImages) {
            HandleClose(s_dnStatImages);
            // Cleared so that a later class init passes its assertion.
            s_dnStatImages = nullptr;
        }
        return false;
    }

    void OnCreate(const void*) override {
        const FrameId id = m_frameId;
        FrameSetMouseInputMask(id, 16, 40);
        // The count is bytes since tracking started: without tracking allowed there is
        // none to read, and a downloader without its file client (tools, tests) has none.
        if (s_dnStatTrackingAllowed)
            m_bytes = IDnStatProgress();
        FrameSubscribe(id, FRAME_MSG_UPDATE);
        const FrameId picture = FrameCreate(id, DN_STAT_PICTURE_STYLE, DN_STAT_CHILD_DOWNLOAD,
                                            CtlImgProc, nullptr, nullptr);
        if (picture) {
            char16_t path[FILE_ID_MAX_PATH];
            MakeArchiveFileIdPath(DN_STAT_TEXTURE, path);
            HGrTexture texture = GrTextureCreateFromFile(path, DN_STAT_TEXTURE_FLAGS);
            const uint32_t texOp = 7, layerFlags = 0;
            HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr,
                                                    nullptr, DN_STAT_MATERIAL_FLAGS, 0);
            HandleClose(texture);
            // The image control keeps its own reference.
            CtlImgSetImage(picture, material, {DN_STAT_SIDE, DN_STAT_SIDE}, {1, 1}, {0, 0});
            HandleClose(material);
            // Starts hidden to agree with m_shown being false: OnUpdate touches the visibility
            // only when the two differ.
            FrameShow(picture, 0);
        }
        FrameSetTimer(id, DN_STAT_TIMER, 1.0f);
        // Both ping values are still 0, so this first tip has no latency part and m_class stays at
        // none until the first timer tick reads the ping.
        RebuildTip();
    }

    void OnTimer(const void* param) override {
        if (static_cast<const FrameTimerMsg*>(param)->code != DN_STAT_TIMER)
            return;
        // The timer is armed again on each tick, which keeps the polling going.
        FrameSetTimer(m_frameId, DN_STAT_TIMER, 1.0f);
        KcApiGetPing(&m_current, &m_average);
        RebuildTip();
    }

    // Tracking starts when the downloader gets busy and lasts while bytes change, while it is
    // busy, and for DN_STAT_LINGER_SECONDS after the last change. Because a start happens only
    // when busy, the picture is shown in the same update, so the later switch to hidden is certain
    // to be noticed and to stop the tracking.
    void OnUpdate(const void* param) override {
        m_sinceChange += static_cast<const FrameUpdateMsg*>(param)->elapsed;
        bool show = false;
        bool changed = false;
        uint32_t bytes = m_bytes;
        if (s_dnStatTrackingAllowed) {
            const bool busy = IDnStatIsBusy();
            if (!s_dnStatTracking && busy) {
                // A start counts as a change, so even a download that ends at once keeps the
                // picture up for the linger time.
                m_sinceChange = 0;
                IDnStatTrackStart();
            }
            if (s_dnStatTracking) {
                bytes = IDnStatProgress();
                // Any difference counts, a drop included, since the byte count begins anew with
                // each tracking run.
                changed = bytes != m_bytes;
                show = changed || m_sinceChange <= DN_STAT_LINGER_SECONDS || busy;
            }
        }
        // With tracking disallowed, show is still false here, so a visible picture is hidden on
        // the next update.
        if (show != m_shown) {
            m_shown = show;
            FrameShow(FrameGetChild(m_frameId, DN_STAT_CHILD_DOWNLOAD), show ? 1 : 0);
            if (!show && s_dnStatTracking)
                IDnStatTrackStop();
        }
        if (changed) {
            m_sinceChange = 0;
            // The last count is kept after tracking stops, so the tip goes on stating it.
            m_bytes = bytes;
            RebuildTip();
        }
    }

    void OnPaintDone(const void* param) override {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // Layer 1 is bit value 2 in the mask. Nothing is drawn when that layer was not painted,
        // when there is no ping yet, or when the image list is gone.
        if (!(done->layers & (1u << DN_STAT_LAYER)) || m_class >= DN_STAT_CLASS_NONE ||
            !s_dnStatImages)
            return;
        UiCtlContentAddImage(m_frameId, done->frame, s_dnStatImages, DN_STAT_ART, m_class,
                             DN_STAT_LAYER, nullptr, {16 * DN_STAT_IMAGES, 16});
    }

    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        Rect2f margins = {resized->x0, resized->y0, resized->x1, resized->y1};
        FrameMarginsPlace(FrameGetChild(m_frameId, DN_STAT_CHILD_DOWNLOAD), DN_STAT_PLACE_PICTURE,
                          &margins, nullptr);
    }

    void OnMeasure(const void* param) override {
        *static_cast<const FrameMeasureMsg*>(param)->desired = {DN_STAT_SIDE, DN_STAT_SIDE};
    }

    uint32_t m_class = DN_STAT_CLASS_NONE;
    TArray<char16_t> m_tip;

private:
    void RebuildTip() {
        IoAddr addr = {};
        MissionCliGetServerAddress(&addr);
        // One zeroed character more than the limit passed on, so the text is terminated even at 32
        // characters.
        char16_t address[DN_STAT_ADDRESS_CHARS + 1] = {};
        if (addr.addr)
            IoAddrToString(&addr, address, DN_STAT_ADDRESS_CHARS, IOADDR_FORMAT_ADDR);
        const uint32_t latency =
            DnStatBuildTip(&m_tip, GrPerfGetCounter(4, GR_PERIOD_TOTAL), m_current, m_average,
                           addr.addr ? address : nullptr, m_bytes);
        // Dropping the content removes the old class's image, and OnPaintDone then adds the new
        // one. An unchanged class leaves the picture alone, although this runs every second.
        if (latency != m_class) {
            m_class = latency;
            FrameContentClear(m_frameId);
        }
        if (!m_tip.Count()) {
            FrameClearTip(m_frameId);
            return;
        }
        // The size is in bytes and includes the terminator: 10 characters make 22 bytes.
        FrameSetTip(m_frameId, 0, UiTipTextProc, m_tip.Ptr(),
                    uint32_t((StrLen(m_tip.Ptr()) + 1) * sizeof(char16_t)));
        const float offset[2] = {0, 0};
        FrameSetTipPlacement(m_frameId, 3, 12, offset);
    }

    uint32_t m_bytes = 0;
    uint32_t m_average = 0;
    uint32_t m_current = 0;
    bool m_shown = false;
    // Infinite until the first download, so the linger test cannot pass before there was any
    // change; adding elapsed time leaves it infinite.
    float m_sinceChange = INFINITY;
};

// This and the next three pick each source separately, so a test can replace the time and leave
// the format or mode real.
uint64_t IStClockLocalTime() {
    return s_stClockSources && s_stClockSources->localTime ? s_stClockSources->localTime()
                                                           : TimeGetFileTime();
}

uint64_t IStClockServerTime() {
    return s_stClockSources && s_stClockSources->serverTime ? s_stClockSources->serverTime()
                                                            : MissionCliGetServerTime();
}

uint32_t IStClockFormatKind() {
    return s_stClockSources && s_stClockSources->formatKind ? s_stClockSources->formatKind()
                                                            : OsGetTimeFormatKind();
}

uint32_t IStClockMode() {
    return s_stClockSources && s_stClockSources->mode ? s_stClockSources->mode()
                                                      : PrefGetValue(PREF_VALUE_CLOCK_MODE);
}

class CStClock final : public UiCtlInstance {
public:
    // Instead of redrawing here, a changed clock mode sets the timer to zero, so that OnTimer
    // stays the one place that sets the text. Changes of other preferences are answered too,
    // without effect.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (hdr.msgId != UI_MSG_PREF_VALUE)
            return false;
        if (static_cast<const PrefMsg*>(param)->pref == PREF_VALUE_CLOCK_MODE)
            FrameSetTimer(hdr.frameId, ST_CLOCK_TIMER, 0.0f);
        *answer = 0;
        return true;
    }

    void OnCreate(const void*) override {
        const FrameId id = m_frameId;
        const FrameId text = FrameCreate(id, ST_CLOCK_TEXT_STYLE_BITS, ST_CLOCK_CHILD_TEXT,
                                         CtlTextProc, nullptr, nullptr);
        if (text) {
            FrameSetTextStyle(text, ST_CLOCK_TEXT_STYLE);
            FrameSendMessage(text, CTL_TEXT_MSG_SET_FLAGS,
                             reinterpret_cast<const void*>(ST_CLOCK_TEXT_FORMAT), nullptr);
        }
        FrameSetMouseInputMask(id, 0, 0xFFFFFFFFu);
        FrameSubscribe(id, UI_MSG_PREF_VALUE);
        FrameSubscribe(id, FRAME_MSG_UPDATE);
        // The text is first set by this tick, a second after creation, unless a change of the
        // clock mode brings it forward.
        FrameSetTimer(id, ST_CLOCK_TIMER, 1.0f);
    }

    void OnTimer(const void* param) override {
        if (static_cast<const FrameTimerMsg*>(param)->code != ST_CLOCK_TIMER)
            return;
        // Armed before the mode is looked at, so a hidden clock keeps ticking and can come back.
        FrameSetTimer(m_frameId, ST_CLOCK_TIMER, 1.0f);
        uint32_t style = IStClockFormatKind();
        uint64_t time = 0;
        bool shown = true;
        switch (IStClockMode()) {
        case ST_CLOCK_MODE_LOCAL:
            time = IStClockLocalTime();
            break;
        case ST_CLOCK_MODE_SERVER:
            time = IStClockServerTime();
            // The server mark is a flag added to the format kind, so one style value carries both
            // to the formatter.
            style |= ST_CLOCK_STYLE_SERVER;
            break;
        default:
            // Any other mode hides the clock; the text set below is then for time 0 and is not
            // seen.
            shown = false;
            break;
        }
        const FrameId text = FrameGetChild(m_frameId, ST_CLOCK_CHILD_TEXT);
        FrameShow(text, shown ? 1 : 0);
        CtlTextSetCodedText(text, s_stClockSources && s_stClockSources->format
                                      ? s_stClockSources->format(time, style)
                                      : ConstTimeFormatTimeOfDay(time, style));
    }

    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        Rect2f margins = {resized->x0, resized->y0, resized->x1, resized->y1};
        FrameMarginsPlace(FrameGetChild(m_frameId, ST_CLOCK_CHILD_TEXT), ST_CLOCK_PLACE_TEXT,
                          &margins, nullptr);
    }

    // The clock takes the size its text needs within the space available.
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        Rect2f margins = {0, 0, measure->availWidth, measure->availHeight};
        Coord2f used = {0, 0};
        FrameMarginsMeasure(FrameGetChild(m_frameId, ST_CLOCK_CHILD_TEXT),
                            FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP, &margins, &used, nullptr);
        *measure->desired = used;
    }
};

CDnStat* IDnStatGet(FrameId frameId) {
    // Null beforehand, so the assertion also catches a frame that does not answer the message.
    CDnStat* object = nullptr;
    FrameSendMessage(frameId, DN_STAT_MSG_TEST_GET, nullptr, &object);
    ASSERT_MSG(object, "DnStat frame");
    return object;
}

} // namespace

void DnStatEnableDownloadTracking(bool allowed) {
    s_dnStatTrackingAllowed = allowed;
    // Stopped here because OnUpdate no longer looks at tracking once it is disallowed.
    if (!allowed && s_dnStatTracking)
        IDnStatTrackStop();
}

bool DnStatIsDownloadTrackingEnabled() {
    return s_dnStatTrackingAllowed;
}

int DnStatFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CDnStat>(hdr, param, result);
}

int StClockFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStClock>(hdr, param, result);
}

uint32_t DnStatLatencyClass(uint32_t currentMs, uint32_t averageMs) {
    // Both zero means no measurement. The average serves only for this test: a current ping of 0
    // with an average of 80 is class 0.
    if (!currentMs && !averageMs)
        return DN_STAT_CLASS_NONE;
    if (currentMs < DN_STAT_CLASS_SLOW_MS)
        return 0;
    // Limits belong to the slower class: exactly DN_STAT_CLASS_SLOW_MS gives 1, exactly
    // DN_STAT_CLASS_LAGGING_MS gives 2.
    return currentMs < DN_STAT_CLASS_LAGGING_MS ? 1 : 2;
}

// The switch comes at 1000 KB, not 1024, so the KB number has at most three digits: 1023999 bytes
// give 999 KB and 1024000 give 1.0 MB. Digits are cut off, not rounded: 2000000 bytes give 1 and
// 19 % 10 = 9, so 1.9 MB.
DnStatAmount DnStatFormatAmount(uint32_t bytes) {
    if (bytes < 1024000)
        return {DN_STAT_TEXT_KB, {bytes / 1024, 0}, 1};
    return {DN_STAT_TEXT_MB, {bytes / 1024000, bytes / 102400 % 10}, 2};
}

// Builds the tip from up to four parts in fixed order and returns the latency class, so the tip
// and the image come from the same ping values.
uint32_t DnStatBuildTip(TArray<char16_t>* coded, uint32_t perf, uint32_t currentMs,
                        uint32_t averageMs, const char16_t* address, uint32_t bytes) {
    coded->SetCount(0);
    // Adds two separators ahead of a part, but none while the text is still empty.
    auto separate = [coded] {
        if (coded->Count()) {
            TextAppendId(coded, DN_STAT_TEXT_SEPARATOR);
            TextAppendId(coded, DN_STAT_TEXT_SEPARATOR);
        }
    };
    const TextParam perfParams[] = {TextParamNumber(1, perf), TEXT_PARAM_END};
    TextAppendIdParams(coded, DN_STAT_TEXT_PERF, perfParams);
    uint32_t latency = DN_STAT_CLASS_NONE;
    if (currentMs || averageMs) {
        separate();
        const TextParam params[] = {TextParamNumber(1, currentMs), TextParamNumber(2, averageMs),
                                    TEXT_PARAM_END};
        TextAppendIdParams(coded, DN_STAT_TEXT_PING, params);
        latency = DnStatLatencyClass(currentMs, averageMs);
    }
    if (address) {
        separate();
        const TextParam params[] = {TextParamText(7, address), TEXT_PARAM_END};
        TextAppendIdParams(coded, DN_STAT_TEXT_ADDRESS, params);
    }
    if (bytes) {
        separate();
        const DnStatAmount amount = DnStatFormatAmount(bytes);
        // A KB amount has one number, so the end mark takes the second place and closes the list
        // early.
        const TextParam numbers[] = {TextParamNumber(1, amount.number[0]),
                                     amount.count > 1 ? TextParamNumber(2, amount.number[1])
                                                      : TEXT_PARAM_END,
                                     TEXT_PARAM_END};
        // The amount is coded as a text of its own first, then inserted as a parameter of the
        // downloaded line.
        TArray<char16_t> inner;
        TextAppendIdParams(&inner, amount.textId, numbers);
        const TextParam params[] = {TextParamText(10, inner.Ptr()), TEXT_PARAM_END};
        TextAppendIdParams(coded, DN_STAT_TEXT_DOWNLOADED, params);
    }
    return latency;
}

void DnStatTestSetDownloader(const DnStatDownloader* downloader) {
    s_dnStatDownloader = downloader;
    // Only the flag is cleared: a track stop at this point would already go to the real
    // downloader, not to the one being removed.
    if (!downloader)
        s_dnStatTracking = false;
}

bool DnStatTestIsTracking() {
    return s_dnStatTracking;
}

uint32_t DnStatTestGetClass(FrameId frameId) {
    return IDnStatGet(frameId)->m_class;
}

void DnStatTestGetTip(FrameId frameId, TArray<char16_t>* coded) {
    const TArray<char16_t>& tip = IDnStatGet(frameId)->m_tip;
    // Emptied first because Add appends; the caller gets its own copy of the tip.
    coded->SetCount(0);
    coded->Add(tip.Ptr(), tip.Count());
}

// Keeps the pointer, not a copy, so the structure must stay alive until another one or null is
// set.
void StClockTestSetSources(const StClockSources* sources) {
    s_stClockSources = sources;
}
