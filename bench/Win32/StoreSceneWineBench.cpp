// The store's background scene beside the pregame's character-select scene on one real
// Direct3D 9 device (Wine's, under Xvfb) at 1280 x 1024: whole UI turns (update and render,
// the device's present included) timed by the wall clock, the character-select scene first
// (four characters listed, one shown), then the store on a catalogue page with an item
// shown (five models of the store's ids, the quad's texture). Prints one line:
// "frames store-ms-per-frame select-ms-per-frame store/select", or "no device".
#include "UiPregameBenchSetup.h"
#include "pack/PackGen.h"
#include "pack/PackWorld.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "BenchDevice.h"
#include "BenchUtil.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Text/Text.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Download/Download.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Char/UiChSelect.h"
#include "Kv/Ui/Store/Store.h"
#include "Kv/Ui/Store/StorePhone.h"
#include "Kv/Ui/Store/StoreScene.h"
#include "Kv/Ui/Store/StoreShopCart.h"
#include "Kv/Ui/UiPregame.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// Both the device and the window-size event in main take this pair, so the back buffer and the
// frame layout agree.
constexpr uint32_t STORE_BENCH_CX = 1280;
constexpr uint32_t STORE_BENCH_CY = 1024;
// Also the divisor of the mean in main, so it has to stay above zero.
const int STORE_BENCH_FRAMES = bench::Size(200, 5);

// Empties this thread's message queue without waiting. The null window takes messages for any of
// the thread's windows, and PM_REMOVE takes each one off, which is what ends the loop.
void StoreBenchDrain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// The store's requests, dialogs and music go nowhere: only its scene is timed.
const StoreFrameProcs s_storeBenchProcs = {
    [](uint32_t) {}, []() {}, []() {}, [](const StoreNewAccountRecord*) {}, [](const StoreLinkRecord*) {},
    [](const StorePurchaseRecord*) {}, []() {}, [](FrameId, int32_t, uint32_t, uint32_t) {},
    [](FrameId, int32_t, uint32_t) {}, [](FrameId, const char16_t*) {}, [](uint32_t, uint32_t) {}, []() {},
    []() {}, []() {}, [](uint32_t) {}, []() {}, []() {},
};
// The queries answer with fixed values, so no account data is needed. Only the last entry does
// work: it hands the shop's messages on to the frames through FrameBroadcast.
const StoreShopProcs s_storeBenchShopProcs = {
    [](uint32_t) { return uint64_t{0}; }, [](uint32_t) { return uint64_t{0}; }, [](uint32_t) { return 0u; },
    []() { return int32_t{0}; }, []() { return LANGUAGE_ENGLISH; },
    [](uint32_t id, const void* data, void* result) { FrameBroadcast(id, data, result); },
};

// The store's five background models (boxes of a few sizes) and the quad's texture.
void StoreBenchFiles(HArchive archive) {
    // Entry i is written under g_storeSceneModelFiles[i], so the order here decides which model id
    // gets which boxes.
    const packgen::PackModelShape shapes[STORE_SCENE_MODELS] = {
        {{{0, 0, 20, 20, -20, 20}}},
        {{{0, 0, 10, 30, -30, 30}, {0, 0, 30, 10, -5, 5}}},
        {{{0, -20, 8, 8, -25, 25}, {0, 20, 8, 8, -25, 25}}},
        {{{0, 0, 25, 25, -10, 10}}},
        {{{0, 0, 15, 15, -15, 15}, {0, 0, 5, 40, -2, 2}}},
    };
    uint32_t error = 0;
    auto put = [&](uint32_t fileId, const std::vector<uint8_t>& bytes) {
        // A file that does not open is skipped; the count of valid models printed to stderr near
        // the end of main shows whether the scene got its models.
        if (HFile out = FileOpenArchiveId(archive, fileId, 0, FILE_OPEN_WRITE, &error)) {
            FileWrite(out, bytes.data(), uint32_t(bytes.size()));
            HandleClose(out);
        }
    };
    for (uint32_t i = 0; i < STORE_SCENE_MODELS; ++i)
        put(g_storeSceneModelFiles[i], packgen::PackModel(shapes[i], STORE_SCENE_QUAD_TEXTURE));
    // The pack's first scene texture stands in for the store's art.
    for (const packgen::File& file : packgen::Make())
        if (file.fileId == packgen::PACK_SCENE_TEXTURES) {
            put(STORE_SCENE_QUAD_TEXTURE, file.bytes);
            // One id holds one texture, so the first match ends the search.
            break;
        }
}

} // namespace

int main() {
    ErrTestSetUnattended(true);
    // Created before the archive and the frame system, so that leaving without a device has
    // nothing to undo.
    HGrDevice device = Dx9TestCreateSuiteDevice(STORE_BENCH_CX, STORE_BENCH_CY, false);
    if (!device) {
        std::printf("no device\n");
        return 1;
    }
    const char16_t* archivePath = u"StoreSceneWineBench.dat";
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(archivePath, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ArchiveSetDefault(archive);
    for (const packgen::File& file : packgen::Make()) {
        if (HFile out = FileOpenArchiveId(archive, file.fileId, 0, FILE_OPEN_WRITE, &error)) {
            FileWrite(out, file.bytes.data(), uint32_t(file.bytes.size()));
            HandleClose(out);
        }
    }
    StoreBenchFiles(archive);
    TextStartup();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    // The UI runs on a clock set to a fixed start. The measurements use steady_clock and do not
    // depend on it.
    TimeUseContextClock();
    TimeSetRealTime(0, 0x01DA0000, 5000);
    ParamReset();
    // Static because PrefTestSetSeams is given its address; it is installed before PrefInitialize
    // runs.
    static const PrefTestSeams s_benchPrefSeams = {
        nullptr, nullptr, nullptr, [](void*) { return false; }, [](void*) { return true; }};
    PrefTestSetSeams(&s_benchPrefSeams);
    PrefInitialize();
    DnFileCliSet(&s_uiBenchIdleFileCli);
    DownloadEnable(true);
    GrDeviceSetCurrent(device);
    FrameInitialize();
    FrameRenderReset();
    // The size is delivered by hand as an event, ahead of the FrameGetScreenSize call that gives
    // the root frame its rectangle.
    EventWindowSize size{STORE_BENCH_CX, STORE_BENCH_CY};
    EventInfo viewport{0, EVENT_WINDOW_SIZE, sizeof(size), nullptr, nullptr};
    FrameOnViewport(&viewport, &size);
    // The root, with no parent and no procedure of its own; the pregame and the store are both
    // created as its children.
    FrameId game = FrameCreate(0, 0, 0, nullptr, nullptr, nullptr);
    FrameSetRect(game, {0, 0}, FrameGetScreenSize());

    EventDrawResult drawResult{};
    // One UI turn: update, render, then the pending window messages, all inside the timed span.
    // The 11 ms is the step told to the UI, not a wait, so turns follow each other as fast as they
    // complete.
    auto turn = [&] {
        uint32_t ms = 11;
        EventInfo tick{0, EVENT_TICK, sizeof(ms), nullptr, nullptr};
        FrameOnUpdate(&tick, &ms);
        EventInfo draw{0, EVENT_DRAW, sizeof(ms), nullptr, &drawResult};
        FrameOnRender(&draw, &ms);
        StoreBenchDrain();
    };
    // Runs 20 turns untimed first, 220 ms of UI time, so that first-use work stays out of the
    // figure. The result is a mean: 200 turns in 1000 ms give 5.0.
    auto timed = [&] {
        for (int i = 0; i < 20; ++i)
            turn();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < STORE_BENCH_FRAMES; ++i)
            turn();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
               STORE_BENCH_FRAMES;
    };

    // The peer: the character-select scene.
    FrameId pregame = FrameCreate(game, FRAME_STYLE_FILL_PARENT, 5, UiPregameFrameProc, nullptr, nullptr);
    if (!UiBenchLoadComposites()) {
        std::fprintf(stderr, "the composite data did not load\n");
        return 1;
    }
    for (const char16_t* name : {u"Aldra", u"Borin", u"Cessa", u"Dorn"})
        UiBenchAddCharacter(pregame, name);
    // Sent as if the character-select child had reported the choice to the pregame. The name has
    // to be one of the four just added.
    FrameNotifyParent(FrameGetChild(pregame, UI_PREGAME_CHILD_CHAR_SELECT), UI_CH_SELECT_NOTIFY_SELECTED,
                      u"Borin", nullptr);
    const double selectMs = timed();
    // The peer is gone, and one more turn has run, before the store exists, so the store's figure
    // does not include the other scene.
    FrameDestroy(pregame);
    turn();

    // The store on its first catalogue page, an item with a preset shown.
    StoreShopSetProcs(&s_storeBenchShopProcs);
    // Installed before the store frame is created, so its procedure finds the table from the
    // start.
    StoreFrameSetProcs(&s_storeBenchProcs);
    const StoreCreateParam param = {0, 0, 0};
    FrameId store = FrameCreate(game, 64, 4, StoreFrameProc, &param, nullptr);
    uint32_t ok = 0;
    // No server is involved: the login result and then the catalogue are broadcast as the app
    // events the store listens for.
    FrameAppEventMsg login{0, NET_EVENT_STORE_RESULT, sizeof(ok), &ok};
    FrameMsgBroadcast(FRAME_MSG_APP_EVENT, &login, nullptr);
    auto catalogue = std::make_unique<KcStoreCatalogRecord>();
    *catalogue = {};
    catalogue->a = 1;
    FrameAppEventMsg catalogueMsg{0, NET_EVENT_STORE_CATALOG, sizeof(*catalogue), catalogue.get()};
    FrameMsgBroadcast(FRAME_MSG_APP_EVENT, &catalogueMsg, nullptr);
    // The category goes first and the item second, so the item is shown on an open catalogue page.
    // Both broadcasts happen before the timer starts.
    uint32_t category = 0, item = 7;
    FrameBroadcast(STORE_MSG_SHOW_CATEGORY, &category, nullptr);
    FrameBroadcast(STORE_MSG_SHOW_ITEM, &item, nullptr);
    const double storeMs = timed();
    const StoreScene* scene = StoreFrameGetScene(store);
    // A check on what was timed, written to stderr so that stdout keeps its single line. With no
    // scene the count stays 0 and the quad reads "none"; the exit code is not affected.
    uint32_t valid = 0;
    for (uint32_t i = 0; scene && i < STORE_SCENE_MODELS; ++i)
        valid += ModelIsValid(scene->models[i]) ? 1 : 0;
    std::fprintf(stderr, "store models loaded: %u of %u, quad %s\n", valid, STORE_SCENE_MODELS,
                 scene && scene->quad ? "built" : "none");

    // Asked while the device is still open. A lost device or a zero time turns the exit code to 1,
    // though the figures are still printed.
    const bool measured = BenchDeviceAlive(device, "store_scene_bench") && selectMs > 0 && storeMs > 0;
    std::printf("%d %.3f %.3f %.3f\n", STORE_BENCH_FRAMES, storeMs, selectMs, storeMs / selectMs);

    StoreFrameSetProcs(nullptr);
    StoreShopSetProcs(nullptr);
    FrameShutdown();
    FrameIdReleasePending();
    DownloadEnable(false);
    DnFileCliSet(nullptr);
    // The context is detached before it is destroyed, so the current context never points at freed
    // memory.
    PropContextSet(nullptr);
    PropContextDestroy(context);
    TimeUseSystemClock();
    // The handle is closed first because Windows normally refuses to delete a file that is still
    // open.
    HandleClose(archive);
    FileDelete(archivePath, &error);
    Dx9TestCloseSuiteDevice(device);
    return measured ? 0 : 1;
}
