/*
 * Builds the loading screen's children, polls the downloader for progress and holds a frame-rate
 * limit while the screen exists. LdFrameProc routes the messages: create runs ILdCreate, which
 * resets the static state, picks the background, restarts the downloads and begins tracking;
 * updates run ILdUpdate and resizes run ILdLayout. LD_FRAME_MSG_FINISH only starts a fade that
 * destroys the frame, so the limit and the tracking last until the destroy message. The state
 * belongs to the file and not to a frame, so two screens at once would overwrite each other's
 * values. Where a test seam is set, it replaces the downloader and address calls.
 */
#include "Kv/Ui/Loading/LdFrame.h"

#include "Base/Os/ExeAddr.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameModel.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCamera.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Download/Download.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Controls/UiCtlProgress.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr uint32_t LD_ART_TOP_BAND = 0x0103268C;
constexpr uint32_t LD_TEXT_WAITING = 680;
constexpr uint32_t LD_TEXT_FILES = 686;
// Shown in the file count when the tracker reports 0xFFFFFFFF remaining files, instead of a
// number.
constexpr uint32_t LD_TEXT_NO_FILES = 1;
constexpr uint32_t LD_TEXT_LITERAL = 8;
constexpr uint32_t LD_MODE_FULL_SCREEN = 2;
constexpr uint32_t LD_CAPS_SNAPSHOT = 0x80000;
constexpr float LD_SNAPSHOT_FOV = 1.308997f; // 75 degrees
constexpr float LD_SNAPSHOT_FAR = 48000.0f;
constexpr uint32_t LD_SNAPSHOT_MAX = 1024;

// Indexed by word[2] of a mission's client data, so the order of the entries matters: moving one
// changes the picture of other missions. Entry 0 is also the fallback.
const uint32_t s_ldLoadingImages[] = {
    0x01021168, 0x0102116E, 0x01021172, 0x01021174, 0x01021170, 0x0102116A, 0x01021176,
    0x0102116C, 0x010285A9, 0x010285A3, 0x010285A7, 0x010285A5, 0x010326B8, 0x010326B6,
    0x010326B2, 0x010326B4, 0x010326BA, 0x01045A40, 0x01045A46, 0x01045A42, 0x01045A44,
    0x01048128, 0x01052BD2, 0x01052BCC, 0x01052BD0, 0x01052BCE, 0x0105A8C7};
static_assert(std::size(s_ldLoadingImages) == 27);

uint32_t s_ldCount;
FrameId s_ldFrameId;
uint32_t s_ldMission;
bool s_ldFinishing;
uint32_t s_ldSavedMetric;
// The progress key last shown; an equal key means the texts and the bar need no new values.
uint32_t s_ldLastKey;
uint32_t s_ldLastTextMs;
bool s_ldTextShown;
// Null outside tests. The pointer is kept as given, so the struct must outlive its use here.
const LdFrameTestSeams* s_ldSeams;

// Holds the path inside the object, so a temporary's text stays valid until the end of the full
// expression that passes it on. Don't keep the text pointer beyond that.
struct LdArtPath {
    explicit LdArtPath(uint32_t art) { MakeArchiveFileIdPath(art, text); }
    char16_t text[FILE_ID_MAX_PATH];
};

// The cancel comes before the request, so that it clears the old downloads and not the newly
// requested ones.
void ILdRestartDownloads() {
    if (s_ldSeams && s_ldSeams->restart) {
        s_ldSeams->restart();
        return;
    }
    DownloadCancelAll();
    DownloadRequestLoadManifest();
}

// The second argument is always 1 here: it tells the tracker that a loading screen is the one
// tracking.
void ILdTrackStart(uint32_t wait) {
    if (s_ldSeams && s_ldSeams->trackStart)
        s_ldSeams->trackStart(wait, 1);
    else
        DownloadTrackStart(wait, 1);
}

void ILdTrackStop() {
    if (s_ldSeams && s_ldSeams->trackStop)
        s_ldSeams->trackStop();
    else
        DownloadTrackStop();
}

// Writes the limit for both mode 0 and the full-screen mode, so it holds in either. ILdCreate uses
// it to set the limit and the destroy message to restore the saved one.
void ILdSetMetric(uint32_t value) {
    GrDeviceSetMetric(nullptr, 0, GR_METRIC_FPS_LIMIT, value);
    GrDeviceSetMetric(nullptr, LD_MODE_FULL_SCREEN, GR_METRIC_FPS_LIMIT, value);
}

// Null params encode the bare text id. A list must end with TEXT_PARAM_END, and may consist of the
// end alone, as LdFrameStatusText leaves it for phases without numbers.
void ILdSetCoded(FrameId child, uint32_t id, const TextParam* params) {
    TextWordArray words;
    CtlTextSetCodedText(child, params ? TextEncodeIdParamsTo(&words, id, params)
                                      : TextEncodeIdTo(&words, id));
}

FrameId ILdText(FrameId id, int32_t code, uint32_t style, int32_t layer) {
    FrameId text = FrameCreate(id, style, code, CtlTextProc, nullptr, nullptr);
    FrameSetLayer(text, layer);
    return text;
}

// The current map seen from its last camera, with the agents hidden; null when the
// device cannot draw into a texture or has no screen size.
HGrTexture ILdSnapshot(Coord2f* texExtent) {
    uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    uint32_t cx = GrDeviceGetMetric(nullptr, GR_METRIC_BACK_BUFFER_CX);
    uint32_t cy = GrDeviceGetMetric(nullptr, GR_METRIC_BACK_BUFFER_CY);
    if (!(caps & LD_CAPS_SNAPSHOT) || !cx || !cy)
        return nullptr;
    Coord3f position, target;
    MapGetCamera(&position, &target);
    // The perspective multiplies into the stack: alone, it would build on the UI's last view.
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    // The aspect is the screen's, not the texture's: 1920 x 1080 is drawn at 1.78 into a 1,024 x
    // 1,024 texture, and ILdLayout stretches the picture back over the whole client area.
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, LD_SNAPSHOT_FOV, LD_SNAPSHOT_FAR,
                           float(cx) / float(cy), GR_PERSPECTIVE_DIAGONAL);
    // The picture goes straight into a texture of the power-of-two size.
    HGrTexture texture =
        GrTextureCreateRenderTarget({LdFrameSnapshotSide(cx), LdFrameSnapshotSide(cy)}, false);
    // The agents stay hidden until the flush after the drawing, and are shown again before
    // returning. The early return above happens before the hiding, so the two calls stay paired.
    AvHideAgents();
    MapWarmUp(position, target, {0, 0, -1}, texture);
    GrDeviceFlush(nullptr);
    AvShowAgents();
    *texExtent = {1, 1};
    return texture;
}

// Chooses between a snapshot and a loading image. The snapshot needs the same map and a mission
// other than LD_MISSION_NO_SNAPSHOT; if ILdSnapshot returns null, the file image is used as if no
// snapshot had been wanted.
void ILdBackground(FrameId id, const LdFrameCreate& create) {
    FrameId image = FrameCreate(id, 0x2080, LD_CHILD_BACKGROUND, CtlImgProc, nullptr, nullptr);
    FrameSetLayer(image, -1);
    FrameSetHideWithUi(image, 0);
    HGrTexture texture = nullptr;
    Coord2f extent = {1, 1}, origin = {0, 0};
    if (create.mission != LD_MISSION_NO_SNAPSHOT && create.sameMap) {
        ASSERT_MSG(MapIsCreated(), "MapIsCreated()");
        texture = ILdSnapshot(&extent);
    }
    if (!texture) {
        // A mission outside the constant table must not be looked up, so it takes index 0, the
        // first loading image.
        uint32_t index = create.mission < CONST_MISSIONS
                             ? ConstMissionGetClientData(create.mission)->word[2]
                             : 0;
        texture = GrTextureCreateFromFile(LdArtPath(LdFrameLoadingImage(index)).text, 0);
        // 1,024 x 768 of a 1,024 x 512 texture: half a texel in from each edge.
        origin = {0.5f / 1024, 0.5f / 512};
        extent = {1 - 1.0f / 1024, 1 - 1.0f / 512};
    }
    uint32_t op = 7, flags = 0x12;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x3E0, 0);
    ASSERT_MSG(GrDeviceValidateMaterial(nullptr, material),
               "GrDeviceValidateMaterial(NULL, img.material)");
    CtlImgSetImage(image, material, {1024, 768}, extent, origin);
    // This function closes both of its handles once the image is set, whichever way the texture
    // was made.
    HandleClose(material);
    HandleClose(texture);
}

// Sets up the state before the children, and subscribes to updates only after the state is reset.
// Children that ILdUpdate fills are all made before this returns.
void ILdCreate(const FrameMsgHdr* hdr, const LdFrameCreate& create) {
    FrameId id = hdr->frameId;
    ASSERT_MSG(!s_ldCount++, "!count++");
    FrameSetMouseInputMask(id, 0, ~0u);
    s_ldFrameId = id;
    s_ldFinishing = false;
    // A start value meant to differ from the first real key, so that the first progress is shown.
    s_ldLastKey = 0xFFFFFFFF;
    // Backdated by one interval so the first update need not wait: created at 5,000 ms, the stamp
    // is 4,900, and an update at 5,000 already passes the 100 ms test.
    s_ldLastTextMs = TimeGetMs() - LD_STATUS_INTERVAL_MS;
    s_ldTextShown = false;
    // Must be read before the next line overwrites it; the destroy message writes this value back.
    s_ldSavedMetric = GrDeviceGetModeMetric(nullptr, LD_MODE_FULL_SCREEN, GR_METRIC_FPS_LIMIT);
    ILdSetMetric(LD_FPS_LIMIT);

    FrameId ip = ILdText(id, LD_CHILD_SERVER_IP, 0, 2);
    FrameSendMessage(ip, CTL_TEXT_MSG_SET_COLOR, reinterpret_cast<const void*>(uintptr_t(0xFF7F7F7F)),
                     nullptr);
    FrameSetTextStyle(ip, 2);
    // Hidden until the address is known. ILdUpdate takes the hidden state as the sign that it
    // still has to ask.
    FrameShow(ip, 0);
    s_ldMission = create.mission;
    ILdBackground(id, create);

    FrameSubscribe(id, FRAME_MSG_UPDATE);
    ILdRestartDownloads();
    ILdTrackStart(create.notify);

    FrameId mission = ILdText(id, LD_CHILD_MISSION, 0x24000, 1);
    FrameSetTextStyle(mission, 8);
    FrameSendMessage(mission, CTL_TEXT_MSG_SET_COLOR,
                     reinterpret_cast<const void*>(uintptr_t(0xFFFFFFFF)), nullptr);
    // A mission outside the table keeps its text child but gets no name.
    if (create.mission < CONST_MISSIONS)
        ILdSetCoded(mission, ConstMissionGetClientData(create.mission)->word[MISSION_WORD_NAME],
                    nullptr);
    FrameId bar = FrameCreate(id, 0x2100, LD_CHILD_PROGRESS, UiCtlProgressActionProc, nullptr,
                              nullptr);
    FrameSetLayer(bar, 1);
    FrameSendMessage(bar, UI_CTL_PROGRESS_ACTION_MSG_SKIN, reinterpret_cast<const void*>(1), nullptr);
    // Both texts start with the waiting text, and keep it until ILdUpdate accepts a first progress
    // report.
    for (int32_t code : {LD_CHILD_STATUS, LD_CHILD_FILE_COUNT}) {
        FrameId text = ILdText(id, code, code == LD_CHILD_STATUS ? 0x80100 : 0x8100, 1);
        FrameSetTextStyle(text, 8);
        ILdSetCoded(text, LD_TEXT_WAITING, nullptr);
    }
    FrameCreate(id, 256, LD_CHILD_TOP_BAND, CtlImgProc, nullptr, nullptr);
    HGrMaterial band = FrameModelCreateArtMaterial(LdArtPath(LD_ART_TOP_BAND).text, 7, 0);
    CtlImgSetImage(FrameGetChild(id, LD_CHILD_TOP_BAND), band, {1024, 128}, {1, 1}, {0, 0});
    HandleClose(band);
    FrameApplyForm(id, u"Loading");
}

// Does two independent jobs: it asks for the server address until there is one, then refreshes the
// progress at most once per interval and only when the key has changed.
void ILdUpdate(FrameId id) {
    // During the fade the texts and the bar stay as they were last shown.
    if (s_ldFinishing)
        return;
    FrameId ip = FrameGetChild(id, LD_CHILD_SERVER_IP);
    if (ip && !FrameIsShown(ip)) {
        IoAddr addr = {};
        if (s_ldSeams && s_ldSeams->serverAddress)
            s_ldSeams->serverAddress(&addr);
        else
            MissionCliGetServerAddress(&addr);
        char16_t text[64];
        // An address of zero counts as not known yet, so the child stays hidden and the next
        // update asks again. Once it is shown, this block is skipped.
        if (IoAddrToString(&addr, text, 64, IOADDR_FORMAT_ADDR) && addr.addr) {
            TextParam params[2] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, text),
                                   TEXT_PARAM_END};
            ILdSetCoded(ip, LD_TEXT_LITERAL, params);
            FrameShow(ip, 1);
        }
    }
    uint32_t key = 0, percent = 0, phase = 0, bytes = 0, rate = 0, remaining = 0;
    if (s_ldSeams && s_ldSeams->getProgress)
        s_ldSeams->getProgress(&key, &percent, &phase, &bytes, &rate, &remaining);
    else
        DownloadGetTrackProgress(&key, &percent, &phase, &bytes, &rate, &remaining);
    uint32_t now = TimeGetMs();
    // The unsigned difference survives a wrap of the clock: from 0xFFFFFFF0 to 0x54 it is 100. An
    // unchanged key returns without moving the stamp, so the next new key can be shown without a
    // further wait.
    if (now - s_ldLastTextMs < LD_STATUS_INTERVAL_MS || key == s_ldLastKey)
        return;
    s_ldLastTextMs = now;
    s_ldLastKey = key;
    FrameSendMessage(FrameGetChild(id, LD_CHILD_PROGRESS), CTL_PROGRESS_MSG_SET_PERCENT,
                     reinterpret_cast<const void*>(uintptr_t(percent)), nullptr);
    TextParam params[4];
    uint32_t text = LdFrameStatusText(phase, bytes, rate, params);
    ILdSetCoded(FrameGetChild(id, LD_CHILD_STATUS), text, params);
    FrameId files = FrameGetChild(id, LD_CHILD_FILE_COUNT);
    if (remaining == 0xFFFFFFFF) {
        ILdSetCoded(files, LD_TEXT_NO_FILES, nullptr);
    } else {
        TextParam count[2] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, remaining),
                              TEXT_PARAM_END};
        ILdSetCoded(files, LD_TEXT_FILES, count);
    }
}

// y grows upwards, so the bar hangs from near the top edge and the texts lie below it. At a height
// of 768 the bar's upper edge is at 752 (768 - 16), and the band covers the top 100 units, from
// 668 to 768.
void ILdLayout(FrameId id, float w, float h) {
    FrameId bar = FrameGetChild(id, LD_CHILD_PROGRESS);
    Coord2f barSize = FrameMeasure(bar, {0.8f * w, h});
    float barX0 = (w - barSize.x) / 2, barY1 = h - h / 48;
    FrameSetRect(bar, {barX0, barY1 - barSize.y}, barSize);
    FrameId status = FrameGetChild(id, LD_CHILD_STATUS);
    Coord2f statusSize = FrameMeasure(status, {barSize.x, h});
    float textY1 = barY1 - barSize.y - 4;
    FrameSetRect(status, {barX0, textY1 - statusSize.y}, statusSize);
    FrameId files = FrameGetChild(id, LD_CHILD_FILE_COUNT);
    Coord2f filesSize = FrameMeasure(files, {barSize.x, h});
    float filesX0 = barX0 + barSize.x - filesSize.x;
    FrameSetRect(files, {filesX0, textY1 - filesSize.y}, filesSize);
    // The status starts at the bar's left end and the file count ends at its right end; the count
    // is hidden when the two would overlap.
    FrameShow(files, filesX0 >= barX0 + statusSize.x);
    FrameSetRect(FrameGetChild(id, LD_CHILD_TOP_BAND), {0, h - h * 25 / 192}, {w, h * 25 / 192});
    FrameSetRect(FrameGetChild(id, LD_CHILD_BACKGROUND), {0, 0}, {w, h});
}

} // namespace

int LdFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The message parameter points to the create pointer, not to the struct itself, hence the
        // extra dereference.
        auto create = *static_cast<const LdFrameCreate* const*>(param);
        ASSERT_MSG(create, "msg.createParam");
        ILdCreate(hdr, *create);
        break;
    }
    // Undoes what ILdCreate set up outside the frame: the frame-rate limit, the download tracking
    // and the update subscription.
    case FRAME_MSG_DESTROY:
        ASSERT_MSG(!--s_ldCount, "!--count");
        ILdSetMetric(s_ldSavedMetric);
        ILdTrackStop();
        FrameUnsubscribe(id, FRAME_MSG_UPDATE);
        s_ldFrameId = 0;
        break;
    case FRAME_MSG_RESIZED: {
        auto msg = static_cast<const FrameResizedMsg*>(param);
        ILdLayout(id, msg->clientWidth, msg->clientHeight);
        break;
    }
    case FRAME_MSG_UPDATE:
        ILdUpdate(id);
        break;
    // FRAME_FADE_DESTROY removes the frame when the fade ends, so the cleanup runs through the
    // destroy message and not here. The flag is set first to stop further progress updates.
    case LD_FRAME_MSG_FINISH:
        s_ldFinishing = true;
        FrameFadeOpacity(id, 1, 0, LD_FADE_SECONDS, FRAME_FADE_DESTROY);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

uint32_t LdFrameLoadingImage(uint32_t index) {
    return index < std::size(s_ldLoadingImages) ? s_ldLoadingImages[index] : s_ldLoadingImages[0];
}

// Doubles from 1 until it reaches the screen side or the cap: 500 gives 512, 600 gives 1,024,
// 1,920 also gives 1,024, and 0 gives 1.
uint32_t LdFrameSnapshotSide(uint32_t screenSide) {
    uint32_t side = 1;
    while (side < screenSide && side < LD_SNAPSHOT_MAX)
        side <<= 1;
    return side;
}

// Writes at most three numbers and the end marker, so params needs room for four entries. The
// order of the numbers must match the order the text uses them in.
uint32_t LdFrameStatusText(uint32_t phase, uint32_t bytes, uint32_t rate, TextParam params[4]) {
    // Set first, so the phases without numbers return an empty but terminated list.
    params[0] = TEXT_PARAM_END;
    switch (phase) {
    case DN_TRACK_PHASE_CONNECTING:
        return 680;
    case DN_TRACK_PHASE_DOWNLOADING: {
        uint32_t kb = bytes / 1024;
        // Rounds to the nearest KB: 1,535 gives 1 and 1,536 gives 2. The 64-bit sum keeps a rate
        // near the 32-bit limit from wrapping to a small one.
        uint32_t rateKb = uint32_t((uint64_t(rate) + 512) / 1024);
        if (kb <= 1000) {
            params[0] = TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, kb);
            params[1] = TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, rateKb);
            params[2] = TEXT_PARAM_END;
            return 681;
        }
        // A megabyte of 1,000 KB, as the downloader's own line counts it, so 1,001 KB is 1.0.
        params[0] = TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, bytes / 1024000);
        // The tenths digit, cut off and not rounded: 2,600,000 bytes give 2 above and 25 % 10 = 5
        // here, shown as 2 and 5.
        params[1] = TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, (bytes / 102400) % 10);
        params[2] = TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, rateKb);
        params[3] = TEXT_PARAM_END;
        return 682;
    }
    case DN_TRACK_PHASE_DECOMPRESSING:
        return 683;
    case DN_TRACK_PHASE_LOADING:
        return 684;
    case DN_TRACK_PHASE_FAILED:
        return 685;
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'progress'");
        return 680;
    }
}

// Null brings back the downloader's and the mission client's own calls.
void LdFrameTestSetSeams(const LdFrameTestSeams* seams) {
    s_ldSeams = seams;
}
