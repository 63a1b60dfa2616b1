// Event recording: the record writer against appending the same bytes to a
// std::vector, and playback of a 5 MB record (one recorded frame per turn through the
// scheduler) against a bare loop that parses the file and calls the handlers.
// bench-libs: Event
#include "BenchUtil.h"

#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtRecord.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Times event recording and playback against hand-written peers. BenchWriteFrames fills a writer
// with a start event and then identical frames, and BenchPeerWrite appends the same layout to a
// vector. The first filled writer is also saved to a temporary file, which BenchPlayback replays
// by turning the scheduler by hand and BenchPeerPlayback parses in a single loop. Both playbacks
// end in BenchDraw. The test seams go in first, because through them the engine reads s_benchMs as
// its clock.
struct BenchFrame {
    uint32_t tick = 16;
    EventAppHdr hdr = {7, 9, 16};
    uint8_t data[16] = {};
    EventDrawResult result = {5, 0.5f};
};

// Frames of tick, application event, draw and draw result: 50 bytes each.
constexpr uint32_t BENCH_FRAME_BYTES = 5 + 3 + 28 + 5 + 9;
// The 64 bytes held back leave room for the start event, written once ahead of the frames. A limit
// of 1,064 bytes, for example, would give (1064 - 64) / 50 = 20 frames.
constexpr uint32_t BENCH_FRAMES = (EVENT_RECORD_LIMIT_BYTES - 64) / BENCH_FRAME_BYTES;

void BenchWriteFrames(EventRecordWriter* writer) {
    BenchFrame frame;
    uint8_t app[sizeof(EventAppHdr) + 16];
    // The application header and its data are added as one payload, so they are first laid end to
    // end: 12 + 16 = 28 bytes, the 28 in BENCH_FRAME_BYTES.
    std::memcpy(app, &frame.hdr, sizeof(frame.hdr));
    std::memcpy(app + sizeof(frame.hdr), frame.data, 16);
    EventStartHdr start = {0x01DB000000000000ull, 1000, 0};
    EventRecordWriterAdd(writer, EVENT_START, sizeof(start), &start, true);
    for (uint32_t i = 0; i < BENCH_FRAMES; ++i) {
        EventRecordWriterAdd(writer, EVENT_TICK, 4, &frame.tick, true);
        EventRecordWriterAdd(writer, EVENT_APP, sizeof(app), app, true);
        EventRecordWriterAdd(writer, EVENT_DRAW, 4, &frame.tick, true);
        EventRecordWriterAdd(writer, EVENT_DRAW_RESULT, 8, &frame.result, true);
    }
}

// The peer of the writer: the same layout appended to one growing vector.
void BenchPeerWrite(std::vector<uint8_t>* out) {
    BenchFrame frame;
    // A fixed-size event is one id byte and its payload, so a tick takes 5 bytes. A variable one
    // adds a two-byte length, low byte first: 28 is stored as 0x1C, 0x00. Payloads above 65,535
    // bytes would not fit that length.
    auto put = [out](uint8_t id, const void* data, uint32_t bytes, bool variable) {
        out->push_back(id | HDR_ID_FLAG_SOURCE);
        if (variable) {
            out->push_back(uint8_t(bytes));
            out->push_back(uint8_t(bytes >> 8));
        }
        auto* at = static_cast<const uint8_t*>(data);
        out->insert(out->end(), at, at + bytes);
    };
    uint8_t app[sizeof(EventAppHdr) + 16];
    std::memcpy(app, &frame.hdr, sizeof(frame.hdr));
    std::memcpy(app + sizeof(frame.hdr), frame.data, 16);
    EventStartHdr start = {0x01DB000000000000ull, 1000, 0};
    put(EVENT_START, &start, sizeof(start), true);
    for (uint32_t i = 0; i < BENCH_FRAMES; ++i) {
        put(EVENT_TICK, &frame.tick, 4, false);
        put(EVENT_APP, app, sizeof(app), true);
        put(EVENT_DRAW, &frame.tick, 4, false);
        put(EVENT_DRAW_RESULT, &frame.result, 8, false);
    }
}

// Carries on rising from one timed run to the next, so the engine does not see time go backwards.
uint32_t s_benchMs = 1000;
uint64_t s_benchDraws;

void BenchDraw(const EventInfo* info, const void*) {
    ++s_benchDraws;
    if (info->out)
        static_cast<EventDrawResult*>(info->out)->word = 5;
}

// The draw handler is added from the start callback because each playback run resets the engine
// and creates a new context.
void BenchStart(const EventInfo*, const void*) {
    EventHandlerAdd(EVENT_DRAW, &BenchDraw, 0);
}

// Turns until the playback context ends.
uint64_t BenchPlayback(const std::u16string& path) {
    // The loop below stops only when no context is left, so a context surviving from an earlier
    // run would keep it turning.
    EventTestReset();
    EventContext* context = EventContextCreatePlayback(&BenchStart, path.c_str());
    (void)context;
    uint64_t turns = 0;
    while (EventTestGetContextCount()) {
        // The increment happens before the call, so the time passed in and the time the systemMs
        // seam returns are the same.
        EventSchedulerIdleProc(++s_benchMs, 1);
        ++turns;
    }
    return turns;
}

// The peer of playback: parse the whole file and call the draw handler per frame.
uint64_t BenchPeerPlayback(const std::string& bytes) {
    auto* at = reinterpret_cast<const uint8_t*>(bytes.data()) + sizeof(EventRecordFileHdr);
    const uint8_t* term = reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size();
    const void* payload;
    uint32_t id, size;
    bool live;
    uint64_t frames = 0;
    EventDrawResult result = {};
    // The out pointer is set so that BenchDraw also does its store here, as it does for a draw
    // with a result.
    EventInfo info = {0, EVENT_DRAW, 4, nullptr, &result};
    while (EventRecordParseNext(&at, term, &payload, &id, &size, &live)) {
        if (id == EVENT_DRAW) {
            BenchDraw(&info, payload);
            ++frames;
        }
    }
    return frames;
}

} // namespace

int main() {
    EventTestSeams seams = {};
    seams.systemMs = [] { return s_benchMs; };
    seams.sleep = [](uint32_t) {};
    seams.signalShutdown = [] {};
    // Nothing is registered with a real idle loop, which is why BenchPlayback calls the scheduler
    // itself.
    seams.idleProcAdd = [](uint32_t (*)(uint32_t, uint32_t)) {};
    seams.idleProcRemove = [](uint32_t (*)(uint32_t, uint32_t)) {};
    EventTestSetSeams(&seams);

    EventRecordWriter* sample = EventRecordWriterCreate(EVENT_RECORD_LIMIT_BYTES);
    BenchWriteFrames(sample);
    // Read before the writer is destroyed; both rows of the writer table divide this one size by
    // their own time.
    double mb = EventRecordWriterGetBytes(sample) / 1e6;
    std::string path = "/tmp/kv-evt-bench-" + std::to_string(getpid()) + ".rec";
    std::u16string wide(path.begin(), path.end());
    if (!EventRecordWriterSave(sample, wide.c_str())) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    EventRecordWriterDestroy(sample);

    bench::Table writer("Event record writer (5 MB of tick, app, draw, result frames)", "MB/s",
                        "vector");
    double ours = bench::BestSeconds([] {
        EventRecordWriter* w = EventRecordWriterCreate(EVENT_RECORD_LIMIT_BYTES);
        BenchWriteFrames(w);
        bench::Keep(EventRecordWriterGetBytes(w));
        EventRecordWriterDestroy(w);
    });
    double peer = bench::BestSeconds([] {
        std::vector<uint8_t> out;
        BenchPeerWrite(&out);
        bench::Keep(out.size());
    });
    writer.Row("record into memory", mb / ours, mb / peer);

    // Loaded ahead of the timing, so the peer parses bytes already in memory, while each playback
    // run starts from the path.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::string bytes = text.str();

    bench::Table play("Playback of a 5 MB record (one frame per turn)", "turns/s", "bare loop");
    uint64_t turns = 0, frames = 0;
    double oursPlay = bench::BestSeconds([&] { turns = BenchPlayback(wide); }, 1.0);
    double peerPlay = bench::BestSeconds([&] { frames = BenchPeerPlayback(bytes); });
    play.Row("replay " + std::to_string(turns) + " turns", turns / oursPlay, frames / peerPlay);
    std::remove(path.c_str());
    EventTestSetSeams(nullptr);
    return 0;
}
