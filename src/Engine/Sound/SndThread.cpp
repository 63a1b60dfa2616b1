// The decode thread and its tasks (decode, stream, fade), the reverb presets, the
// listener's environment and the occlusion of distant 3-D sounds.
#include "Engine/Sound/SndThread.h"

#include "Base/Os/CritSect.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/Artistry.h"
#include "Engine/Sound/Mp3Api.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndFilter.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndOs.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndUtility.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace {

class CSndTask;

// The handle's object; it points to its task until the task is destroyed.
class CDecodeTaskHandle : public CHandleObject {
public:
    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }
    ~CDecodeTaskHandle() override;

    // Null once the task is gone; SndDecodeTaskPoll then reports the end without a buffer.
    CSndTask* m_task = nullptr;
};

// The base of every task. Fields the step writes (done, buffer, size, format) are read
// by the game thread once the done flag is set; the handle pointer and the completion
// procedure are written by the game thread and read at the next step.
class CSndTask {
public:
    static void* operator new(size_t bytes) { return MemAlloc(bytes, MEM_FLAG_ZERO); }
    static void operator delete(void* block) { MemFree(block); }
    virtual ~CSndTask();
    // True: run me again after Delay().
    virtual bool Step() = 0;
    // Longest sleep in milliseconds before the task wants its next step; IRunPass returns the
    // smallest value among the tasks it requeued.
    virtual uint32_t Delay() const = 0;
    virtual bool IsDecode() const { return false; }
    virtual bool IsStream() const { return false; }
    virtual bool IsMarker() const { return false; }

    // The lists of tasks share this one link, so a task is in at most one of them at a time, and
    // in none while it is being stepped.
    TLink<CSndTask> m_link;
    // Null once the handle is closed: a stream then ends at its next step, and a finished task may
    // be destroyed by SndDecodeCollect. A fade task never gets a handle.
    std::atomic<CDecodeTaskHandle*> m_handle{nullptr};
    uint32_t m_flags = 0;
    SndDeviceSound* m_buffer = nullptr;
    // Stored after the plain result fields, so a poll that reads true also sees the buffer, size
    // and format that belong to it.
    std::atomic<bool> m_done{false};
    uint32_t m_bufferSize = 0;
    SndWaveFormat m_format = {};
    SndFilter* m_filter = nullptr;
    // Called by the destructor and not by a step, so it runs on the thread that destroys the task,
    // after its buffer and filter were released.
    std::atomic<SndTaskDoneProc> m_doneProc{nullptr};
    uintptr_t m_doneUser = 0;
};

// The file's data as a task holds it: its own handle and its own lock.
struct SndTaskData {
    HFile file = nullptr;
    const uint8_t* data = nullptr;
    uint32_t bytes = 0;

    // The duplicate keeps the file open for the task after the caller closes its own handle. When
    // the lock fails, data stays null and the creators treat the file as having no bytes.
    void Take(HFile from) {
        file = HandleDuplicate(from);
        data = static_cast<const uint8_t*>(SndGetFileOps()->lock(file, &bytes));
    }
    // Unlocks before closing, since the lock belongs to this handle. An adaptive stream never
    // called Take and gets here with both members null.
    void Drop() {
        if (data)
            SndGetFileOps()->unlock(file, data);
        data = nullptr;
        HandleCloseIfValid(file);
        file = nullptr;
    }
};

// Decodes a whole file into m_output, a few pieces per step, and makes the device buffer in one go
// at the end.
class CSndDecodeTask : public CSndTask {
public:
    ~CSndDecodeTask() override;
    bool Step() override;
    uint32_t Delay() const override { return SND_DECODE_DELAY_MS; }
    bool IsDecode() const override { return true; }
    // False at the end of the data.
    bool DecodePiece();

    // Must stay locked as long as the task may step: m_mp3 reads straight from its data.
    SndTaskData m_file;
    Mp3Stream m_mp3;
    TArray<uint8_t> m_output{256}; // grows in steps of 256 bytes
    uint32_t m_trimStart = 0;
    uint32_t m_trimEnd = 0;
    // Pieces decoded in one step, from the preset; more of them finish the file sooner but make
    // each step longer.
    uint32_t m_passes = 0;
};

// Keeps a looping device buffer filled as a ring: Start fills all of it, then each Refill
// overwrites what has been played since the last write.
class CSndStreamTask : public CSndTask {
public:
    ~CSndStreamTask() override;
    bool Step() override;
    uint32_t Delay() const override { return SND_STREAM_DELAY_MS; }
    bool IsStream() const override { return true; }
    bool Start();
    bool Refill();
    // Fills a region; false once the data has ended (the rest is zeroed).
    bool Fill(uint8_t* region, uint32_t bytes);

    SndTaskData m_file;
    uint32_t m_artistry = 0; // the adaptive-music instance that fills this stream, or 0
    // Start of the MPEG data behind any header; kept so that Fill can open the stream again from
    // the beginning for another lap.
    const uint8_t* m_mpegData = nullptr;
    uint32_t m_mpegBytes = 0;
    Mp3Stream m_mp3;
    // Unit of writing in bytes: one decoded MPEG frame, or a hundredth of the ring for adaptive
    // music.
    uint32_t m_piece = 0;
    // Byte offset in the ring where the next refill begins, always below m_bufferSize.
    uint32_t m_writePos = 0;
    // A decoded frame not yet written, when a region had no room for all of it.
    uint8_t m_pending[MP3_PCM_BYTES];
    uint32_t m_pendingBytes = 0;
    uint32_t m_pendingPos = 0;
};

// Lowers the volume of a playing buffer to silence. It holds its own reference to the buffer, so
// the sound that started the fade may go first.
class CSndFadeTask : public CSndTask {
public:
    bool Step() override;
    uint32_t Delay() const override { return SND_FADE_DELAY_MS; }

    uint32_t m_startMs = 0;
    uint32_t m_fadeMs = 0;
    // The level the fade starts from; the fade's own millibels are added to it.
    int32_t m_baseMillibels = 0;
};

uint32_t ISndThreadSystemClock() {
    return TimeGetSystemMs();
}

// The lock guards the three lists. It is not held during a step, so the game thread can queue and
// collect while a decode is under way.
struct SndThreadState {
    CCritSect lock;
    TList<CSndTask> queue{LinkOffset<CSndTask>(&CSndTask::m_link)};
    TList<CSndTask> done{LinkOffset<CSndTask>(&CSndTask::m_link)};
    // Tasks a thread left behind by a stop was stepping when it came back: kept, never
    // destroyed (their buffers may belong to a device shut down since).
    TList<CSndTask> abandoned{LinkOffset<CSndTask>(&CSndTask::m_link)};
    // Cleared first by a stop; from then on the destructors of the dropped tasks skip their
    // completion procedures.
    std::atomic<bool> running{true};
    // Each start is a new generation; a thread that finds another one than its own was
    // left behind by a stop and touches nothing more.
    std::atomic<uint32_t> generation{0};
    uint32_t stopTimeoutMs = SND_DECODE_STOP_TIMEOUT_MS;
    std::atomic<void (*)()> stepHook{nullptr};
    bool threadStarted = false;
    // No thread is started: tasks wait in the queue until SndDecodeTestRunPass steps them on the
    // caller's thread.
    bool manual = false;
    // Decode tasks alive, finished ones included until they are collected. A task on the abandoned
    // list is never destroyed and so stays counted.
    uint32_t decodeTasks = 0;
    uint32_t lastCollect = 0;
    // False until the first collect of a run, which therefore does not wait for the period to
    // pass.
    bool collected = false;
    // The device of the run, for the steps on the decode thread.
    const SndDevice* device = nullptr;
    uint32_t (*clock)() = ISndThreadSystemClock;
};

SndThreadState& IThread() {
    // Allocated and never freed, so a thread left behind by a stop can still read the lock and the
    // generation, even while the process exits.
    static SndThreadState& state = *new SndThreadState;
    return state;
}

// The pass's marker: never stepped, only a place in the queue.
class CSndMarkerTask : public CSndTask {
public:
    bool Step() override { return false; }
    uint32_t Delay() const override { return SND_WAIT_FOREVER; }
    bool IsMarker() const override { return true; }
};

const SndDevice* IThreadDevice() {
    // Outside a run, before a start or after a stop, state.device is null and the current device
    // is used instead.
    SndThreadState& state = IThread();
    return state.device ? state.device : SndGetDevice();
}

bool IStartsWithAmp(const uint8_t* data, uint32_t bytes) {
    // The size is tested first, so null data with a count of 0 is never read, and a match promises
    // that the whole header is there.
    return bytes > SND_AMP_HEADER_BYTES - 1 && data[0] == 'A' && data[1] == 'M' && data[2] == 'P';
}

uint32_t IReadU32(const uint8_t* p) {
    // Little-endian, put together byte by byte because the header's counts sit at the odd offsets
    // 3 and 7. The bytes 10 02 00 00 give 0x210, which is 528.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// ---- Tasks ----

CDecodeTaskHandle::~CDecodeTaskHandle() {
    // The handle went first: the task must not keep a pointer to it, and the null tells the task
    // that nobody waits for its result.
    if (m_task)
        m_task->m_handle.store(nullptr);
}

CSndTask::~CSndTask() {
    if (m_filter)
        m_filter->Release();
    if (m_buffer)
        SndGetDevice()->ReleaseSound(m_buffer);
    // The task went first: the handle stays valid for its owner but finds no task any more.
    if (CDecodeTaskHandle* handle = m_handle.load())
        handle->m_task = nullptr;
    // During a stop running is already false, so the callback is skipped and cannot queue new work
    // on a thread that is going away.
    SndTaskDoneProc proc = m_doneProc.load();
    if (proc && IThread().running.load())
        proc(m_doneUser);
}

CSndDecodeTask::~CSndDecodeTask() {
    m_file.Drop();
    --IThread().decodeTasks;
}

CSndStreamTask::~CSndStreamTask() {
    m_file.Drop();
}

// Appends one piece to m_output and returns true while there is more to come. At the end of the
// data, at the size limit, or when the data could not be opened, it cuts the trims off both ends
// and returns false.
bool CSndDecodeTask::DecodePiece() {
    uint32_t used = m_output.Count();
    int result = 0;
    uint32_t readBefore = m_mp3.readPos;
    // True when another whole piece might pass the limit. The result then stays 0 and the code
    // falls through to the trim, so what was decoded so far still becomes a sound.
    if (used > SND_DECODE_MAX_OUTPUT_BYTES - SND_DECODE_PIECE_BYTES) {
        // The whole must fit one device buffer: what does not is dropped.
        LogMsg(LOG_ERROR, "Sound data decodes to more than %u bytes; the rest is dropped",
               SND_DECODE_MAX_OUTPUT_BYTES);
    } else if (m_format.channels) {
        // Grows by a full piece, lets the decoder write into it, then gives the unused room back:
        // with 10000 bytes used and 4000 written, the count ends at 14000. The write pointer is
        // taken after the growth, which can move the array.
        m_output.SetCount(used + SND_DECODE_PIECE_BYTES);
        uint8_t* dst = m_output.Ptr() + used;
        uint32_t room = SND_DECODE_PIECE_BYTES;
        result = Mp3Decode(&m_mp3, &dst, &room);
        m_output.SetCount(used + SND_DECODE_PIECE_BYTES - room);
        // A frame that gave no audio (its reservoir came before the data) is no end.
        if (result == 1 ||
            (result == 0 && m_mp3.readPos > readBefore && m_mp3.readPos < m_mp3.bytes))
            return true;
    }

    // The trim counts are of sample frames: whole blocks of every channel.
    uint64_t front = uint64_t(m_trimStart) * m_format.blockAlign;
    // The products are 64-bit because the counts are full 32-bit values from the file; a wrapped
    // product would cut at the wrong place.
    uint64_t back = uint64_t(m_trimEnd) * m_format.blockAlign;
    uint32_t count = m_output.Count();
    // Trims that cover the whole output leave it empty, and Step then makes no buffer.
    if (front + back >= count) {
        m_output.SetCount(0);
    } else {
        // With a blockAlign of 4, a start trim of 1000 and an end trim of 500 give 4000 and 2000
        // bytes: of 20000 bytes, the 14000 from offset 4000 on move to the front. The ranges
        // overlap, so this has to be memmove.
        std::memmove(m_output.Ptr(), m_output.Ptr() + front, size_t(count - front - back));
        m_output.SetCount(uint32_t(count - front - back));
    }
    return false;
}

bool CSndDecodeTask::Step() {
    // Runs up to m_passes pieces, then gives the thread back so that streams waiting in the same
    // queue get their refills in between.
    for (uint32_t piece = 0; piece < m_passes; ++piece) {
        if (DecodePiece())
            continue;
        m_bufferSize = m_output.Count();
        // Without any output m_buffer stays null; the task still counts as done, and its poll
        // reports the end with a null buffer.
        if (m_bufferSize) {
            m_buffer =
                IThreadDevice()->CreateSound(m_flags, &m_format, m_bufferSize, m_output.Ptr());
            if (m_buffer && m_filter) {
                // Sounds of one file share the filter, so only the first of them to get here sets
                // it up. The chain takes a count of 16-bit samples, hence the bytes halved.
                if (!m_filter->IsInitialised())
                    m_filter->Init(&m_format, m_bufferSize);
                SndFilterProcessChain(m_filter, reinterpret_cast<const int16_t*>(m_output.Ptr()),
                                      m_bufferSize / 2);
            }
        }
        // Comes after the device and the filter have read the samples, and before the done flag
        // tells the game thread that the result can be taken.
        m_output.Clear();
        m_done.store(true);
        return false;
    }
    return true;
}

bool CSndStreamTask::Fill(uint8_t* region, uint32_t bytes) {
    if (m_artistry) {
        // The result is false only when the library gave nothing at all; a short answer is padded
        // with silence and the stream goes on.
        uint32_t got = SndArtistryGetData(m_artistry, region, bytes);
        if (got > bytes)
            got = bytes;
        std::memset(region + got, 0, bytes - got);
        return got != 0;
    }
    // Counts restarts since the last decoded frame within this call. It keeps a looping file
    // without a playable frame from spinning here forever.
    uint32_t loopsWithoutAudio = 0;
    while (bytes) {
        // Left-over bytes go out before a new frame is decoded. Asked for 10000 bytes with frames
        // of 4608, the call copies 4608, 4608 and 784, and the remaining 3824 wait in m_pending
        // for the next call.
        if (m_pendingPos < m_pendingBytes) {
            uint32_t take = m_pendingBytes - m_pendingPos;
            if (take > bytes)
                take = bytes;
            std::memcpy(region, m_pending + m_pendingPos, take);
            m_pendingPos += take;
            region += take;
            bytes -= take;
            continue;
        }
        uint8_t* dst = m_pending;
        uint32_t room = sizeof(m_pending);
        uint32_t readBefore = m_mp3.readPos;
        int result = Mp3Decode(&m_mp3, &dst, &room);
        if (result == 1) {
            m_pendingBytes = sizeof(m_pending) - room;
            m_pendingPos = 0;
            // Audio came out, so the next end of the data may start one more lap.
            loopsWithoutAudio = 0;
            continue;
        }
        // The decoder moved on without giving audio. Since readPos grew and is still short of the
        // end, trying again is bound to finish.
        if (result == 0 && m_mp3.readPos > readBefore && m_mp3.readPos < m_mp3.bytes)
            continue;
        // The end of the data: a looping or timed stream starts again, unless a whole
        // run through the data gave nothing.
        if ((m_flags & (SND_FLAG_LOOPING | SND_FLAG_TIMED)) && !loopsWithoutAudio++ &&
            Mp3Open(&m_mp3, m_mpegData, m_mpegBytes, nullptr))
            continue;
        // region and bytes have moved along with the copies, so this silences only the part not
        // yet filled. The false therefore can come with audio at the front of the region.
        std::memset(region, 0, bytes);
        return false;
    }
    return true;
}

bool CSndStreamTask::Start() {
    if (m_artistry) {
        // Four seconds of the library's music, whole blocks; a hundredth at a time.
        if (!SndArtistryGetFormat(m_artistry, &m_format) || !m_format.blockAlign)
            return false;
        // CD-quality stereo at 176400 bytes a second gives a ring of 705600 bytes and a piece of
        // 7056. The product is 64-bit so that a high rate cannot wrap before the range test.
        uint64_t bytes = uint64_t(m_format.avgBytesPerSec) * 4000 / 1000;
        bytes -= bytes % m_format.blockAlign;
        if (!bytes || bytes > 0x7FFFFFFF)
            return false;
        m_bufferSize = uint32_t(bytes);
        m_piece = m_bufferSize / 100;
        // Refill divides by m_piece, so a ring too short for a hundredth is refused here.
        if (!m_piece)
            return false;
    } else {
        if (!Mp3Open(&m_mp3, m_mpegData, m_mpegBytes, &m_format))
            return false;
        m_flags |= SND_FLAG_STREAMING;
        m_piece =
            Mp3GetFrameBytes(m_format.samplesPerSec, m_format.channels, m_format.bitsPerSample / 8);
        // A whole number of frames, so writes in units of m_piece come out exactly at the ring's
        // end.
        m_bufferSize = m_piece * SND_STREAM_PIECES;
    }
    const SndDevice* device = IThreadDevice();
    // Created without data; the samples are written through the lock below.
    m_buffer = device->CreateSound(m_flags, &m_format, m_bufferSize, nullptr);
    if (!m_buffer)
        return false;
    // The sounds of one file share its filter: a second stream must not renew the
    // ring the game thread reads.
    if (m_filter && !m_filter->IsInitialised())
        m_filter->Init(&m_format, m_bufferSize);
    void* data1 = nullptr;
    void* data2 = nullptr;
    uint32_t bytes1 = 0;
    uint32_t bytes2 = 0;
    if (!device->Lock(m_buffer, 0, m_bufferSize, &data1, &bytes1, &data2, &bytes2)) {
        // Clearing the pointer matters twice: the poll sees a failed stream instead of a buffer
        // without sound, and the destructor does not release the buffer a second time.
        device->ReleaseSound(m_buffer);
        m_buffer = nullptr;
        return false;
    }
    bool more = Fill(static_cast<uint8_t*>(data1), bytes1);
    // Has to happen before the unlock, while data1 may still be read.
    if (m_filter)
        SndFilterProcessChain(m_filter, static_cast<const int16_t*>(data1), bytes1 / 2);
    if (data2 && bytes2)
        std::memset(data2, 0, bytes2);
    device->Unlock(m_buffer, data1, bytes1, data2, bytes2);
    // The ring is full from end to end, so the next write belongs at its start, once playback has
    // moved away from there.
    m_writePos = 0;
    // A stream whose data ended in this fill finds so again at its first refill.
    (void)more;
    return true;
}

bool CSndStreamTask::Refill() {
    if (!m_buffer)
        return false;
    const SndDevice* device = IThreadDevice();
    uint32_t playPos;
    // No position this time is no reason to end the stream; the next step asks again.
    if (!device->GetPlayPosition(m_buffer, &playPos))
        return true;
    playPos %= m_bufferSize;
    // Bytes played since the last write, across the ring's end: in a ring of 100000 with the write
    // offset at 90000 and playback at 5000, 15000 are free. Equal offsets give 0, which is taken
    // as a full ring.
    uint32_t free = (playPos + m_bufferSize - m_writePos) % m_bufferSize;
    // Waits until a whole piece fits and the guard distance behind the play position is kept, so
    // data about to be heard is not overwritten.
    if (free <= m_piece + SND_STREAM_GUARD_BYTES)
        return true;
    // Rounds down to whole pieces; the test above ensures at least one. With a piece of 4608 and
    // 10000 bytes free beyond the guard, 9216 are written.
    uint32_t write = (free - SND_STREAM_GUARD_BYTES) / m_piece * m_piece;
    void* data1 = nullptr;
    void* data2 = nullptr;
    uint32_t bytes1 = 0;
    uint32_t bytes2 = 0;
    if (!device->Lock(m_buffer, m_writePos, write, &data1, &bytes1, &data2, &bytes2))
        return false;
    bool more = Fill(static_cast<uint8_t*>(data1), bytes1);
    // A write that passes the ring's end comes back as two regions, the second at the ring's
    // start. Once the data has ended in the first, the second only gets silence.
    if (data2 && bytes2) {
        if (more)
            more = Fill(static_cast<uint8_t*>(data2), bytes2);
        else
            std::memset(data2, 0, bytes2);
    }
    if (m_filter) {
        // In the order of playing, first region then second, because the filter takes the samples
        // as one continuous run.
        SndFilterProcessChain(m_filter, static_cast<const int16_t*>(data1), bytes1 / 2);
        if (data2 && bytes2)
            SndFilterProcessChain(m_filter, static_cast<const int16_t*>(data2), bytes2 / 2);
    }
    device->Unlock(m_buffer, data1, bytes1, data2, bytes2);
    // After the end the ring is zeroed up to its end before it is let run out, so
    // what is left of the last lap is never heard.
    if (more || m_writePos + write < m_bufferSize) {
        // After the end of the data the refills carry on in this way, each writing silence, until
        // one of them reaches the ring's end.
        m_writePos = (m_writePos + write) % m_bufferSize;
        return true;
    }
    // Playback now runs through the silent tail and stops by itself at the ring's end; the task is
    // finished.
    device->StopLooping(m_buffer);
    return false;
}

// The first step creates and fills the buffer, the later ones top it up. Done is set after the
// first step whether or not it worked, so the poll learns of a failure from the missing buffer.
bool CSndStreamTask::Step() {
    bool again;
    if (!m_buffer) {
        again = Start();
        m_done.store(true);
    } else {
        again = Refill();
    }
    // A stream lives only while somebody holds its handle and no completion procedure is set.
    // Closing the handle or setting the procedure ends it at its next step, and SndDecodeCollect
    // then destroys it.
    return again && m_handle.load() && !m_doneProc.load();
}

bool CSndFadeTask::Step() {
    uint32_t now = IThread().clock();
    // Falls in a straight line: 250 ms into a fade of 1000 ms, f is 0.75. The unsigned difference
    // stays right when the clock wraps, and a fade time of 0 is divided as 1.
    float f = 1.0f - float(now - m_startMs) / float(m_fadeMs ? m_fadeMs : 1);
    // Late steps go below zero; the clamp gives an exact 0, which the test below relies on to end
    // the fade.
    if (!(f > 0.0f))
        f = 0.0f;
    IThreadDevice()->SetVolume(m_buffer, SndVolumeToMillibels(f) + m_baseMillibels);
    if (f != 0.0f)
        return true;
    m_done.store(true);
    return false;
}

namespace {

void IQueueTask(CSndTask* task) {
    SndThreadState& state = IThread();
    {
        CCritSectLock lock(state.lock);
        state.queue.LinkTail(task);
    }
    // The thread may be asleep without a timeout, so a new task has to wake it. The lock is
    // already released here, so the woken thread does not run straight into it.
    if (state.threadStarted)
        SndOsThreadWake();
}

HDecodeTask IMakeHandle(CSndTask* task) {
    auto* object = new CDecodeTaskHandle;
    object->m_task = task;
    task->m_handle.store(object);
    return HandleCreate(object, "HDecodeTask", SND_DECODE_TASK_KEY);
}

CDecodeTaskHandle* IGetHandle(HDecodeTask handle) {
    return static_cast<CDecodeTaskHandle*>(HandleGet(handle, SND_DECODE_TASK_KEY));
}

// Steps each waiting task once and returns how long the thread may sleep. The marker splits the
// queue: behind it are tasks still to run, in front of it those that ran and want another turn.
// With tasks A and B the queue goes M A B, then A M B, then A B M. A task queued meanwhile lands
// at the tail and still runs in this pass.
uint32_t IRunPass(uint32_t generation) {
    SndThreadState& state = IThread();
    CSndMarkerTask marker;
    uint32_t timeout = SND_WAIT_FOREVER;
    CCritSectLock lock(state.lock);
    if (state.generation.load() != generation)
        return timeout;
    state.queue.LinkHead(&marker);
    while (CSndTask* task = state.queue.Next(&marker)) {
        // Out of the list while it runs without the lock, so neither a stop nor a collect can
        // destroy it under the step.
        state.queue.Unlink(task);
        state.lock.Leave();
        if (void (*hook)() = state.stepHook.load())
            hook();
        bool again = task->Step();
        state.lock.Enter();
        // Checked under the lock before the lists are touched again, since a stop may have emptied
        // them during the step.
        if (state.generation.load() != generation) {
            // A stop gave up on this thread meanwhile and took the marker out.
            state.abandoned.LinkTail(task);
            return timeout;
        }
        if (again) {
            state.queue.Link(task, LIST_LINK_BEFORE, &marker);
            uint32_t delay = task->Delay();
            if (delay < timeout)
                timeout = delay;
        } else {
            // Covers steps that end without setting the flag themselves. From here the task waits
            // in the done list for the game thread, which does the destroying.
            task->m_done.store(true);
            state.done.LinkTail(task);
        }
    }
    state.queue.Unlink(&marker);
    return timeout;
}

void IThreadProc() {
    SndThreadState& state = IThread();
    // Read once, as the number this thread belongs to; SndDecodeThreadStart raises it before
    // starting the thread.
    const uint32_t generation = state.generation.load();
    uint32_t timeout = SND_WAIT_FOREVER;
    for (;;) {
        SndOsThreadWait(timeout);
        // The generation has to be tested first: after a stop that timed out, state.device may
        // already be null, and the later tests must not reach it.
        if (state.generation.load() != generation || !state.running.load() ||
            state.device->HasSeriousError())
            break;
        timeout = IRunPass(generation);
        if (state.generation.load() != generation)
            break;
    }
}

// Callers pass a local list and do not hold the lock. A task's destructor can run a completion
// procedure, and that may queue new tasks.
void IDestroyList(TList<CSndTask>& list) {
    while (CSndTask* task = list.Head()) {
        list.Unlink(task);
        delete task;
    }
}

} // namespace

void SndDecodeThreadStart() {
    SndThreadState& state = IThread();
    Mp3Startup();
    SndArtistryLoad();
    state.running.store(true);
    state.device = SndGetDevice();
    state.collected = false;
    // Device, flag and generation are all set before the thread starts, because it reads them as
    // soon as it runs.
    state.generation.fetch_add(1);
    ASSERT_MSG(!state.threadStarted, "!s_decodeThread");
    if (state.manual)
        return;
    state.threadStarted = true;
    SndOsThreadStart(IThreadProc);
}

// Ends the thread, or gives up on it after the timeout, then destroys what is queued or done. The
// task a hanging thread is stepping is in neither list, so it is left alone and ends up in the
// abandoned list.
void SndDecodeThreadStop() {
    SndThreadState& state = IThread();
    bool ended = true;
    state.running.store(false);
    if (state.threadStarted) {
        // The thread may be sleeping without a timeout and would otherwise not notice that running
        // was cleared.
        SndOsThreadWake();
        ended = SndOsThreadJoin(state.stopTimeoutMs);
        if (!ended) {
            // A step that does not return (a device call that hangs) must not hang the
            // game: the thread is left to itself and gives up at its next look.
            LogMsg(LOG_ERROR, "Sound decode thread did not stop within %u ms; left running",
                   state.stopTimeoutMs);
        }
        state.threadStarted = false;
    }
    // Taken out in one go with the change of generation, so a thread left behind never
    // sees the queue without its pass's marker; the marker lives on that thread's stack.
    TList<CSndTask> dropped{LinkOffset<CSndTask>(&CSndTask::m_link)};
    {
        CCritSectLock lock(state.lock);
        // Only a thread that did not end needs the new number. It compares under the same lock
        // when its step returns, and so leaves the emptied queue alone.
        if (!ended)
            state.generation.fetch_add(1);
        for (TList<CSndTask>* list : {&state.queue, &state.done})
            while (CSndTask* task = list->Head()) {
                list->Unlink(task);
                if (!task->IsMarker())
                    dropped.LinkTail(task);
            }
    }
    IDestroyList(dropped);
    state.device = nullptr;
    SndArtistryUnload();
}

bool SndDecodeThreadIsRunning() {
    return IThread().threadStarted;
}

// Returns at once with a handle to poll; the streaming flag picks between a ring that is refilled
// and a single full decode. The task takes its own lock on the file, and the passed data is only
// checked for null.
HDecodeTask SndDecodeTaskCreate(HFile file, const void* data, uint32_t bytes, uint32_t flags,
                                SndFilter* filter) {
    ASSERT_MSG(data, "fileDataPtr");
    CSndTask* task;
    if (flags & SND_FLAG_STREAMING) {
        auto* stream = new CSndStreamTask;
        stream->m_file.Take(file);
        stream->m_mpegData = stream->m_file.data;
        stream->m_mpegBytes = stream->m_file.data ? stream->m_file.bytes : 0;
        // A stream skips the header without using its trim counts. SndDecodeShouldStream therefore
        // answers no for a looping or timed file whose counts are not both zero.
        if (IStartsWithAmp(stream->m_mpegData, stream->m_mpegBytes)) {
            stream->m_mpegData += SND_AMP_HEADER_BYTES;
            stream->m_mpegBytes -= SND_AMP_HEADER_BYTES;
        }
        task = stream;
    } else {
        auto* decode = new CSndDecodeTask;
        decode->m_file.Take(file);
        const uint8_t* mpeg = decode->m_file.data;
        uint32_t mpegBytes = mpeg ? decode->m_file.bytes : 0;
        if (IStartsWithAmp(mpeg, mpegBytes)) {
            // Sample frames to cut from the front and from the back; DecodePiece applies them once
            // everything is decoded.
            decode->m_trimStart = IReadU32(mpeg + 3);
            decode->m_trimEnd = IReadU32(mpeg + 7);
            mpeg += SND_AMP_HEADER_BYTES;
            mpegBytes -= SND_AMP_HEADER_BYTES;
        }
        // Data that cannot be opened still gets a task. DecodePiece decodes nothing for a format
        // without channels, so the failure reaches the caller through the poll as a missing
        // buffer.
        if (!mpeg || !Mp3Open(&decode->m_mp3, mpeg, mpegBytes, &decode->m_format))
            decode->m_format = SndWaveFormat();
        // Room for the usual 1:16 of MPEG data to PCM, but no more than the size of data
        // that does not stream: a large looping file grows its output as it decodes.
        uint64_t reserve = uint64_t(mpegBytes) * 16;
        // Compared in 64 bits before the cast: 300,000,000 bytes of data would ask for
        // 4,800,000,000, more than 32 bits hold.
        decode->m_output.SetAlloc(uint32_t(reserve < SND_DECODE_RESERVE_MAX_BYTES
                                               ? reserve
                                               : SND_DECODE_RESERVE_MAX_BYTES),
                                  0);
        decode->m_passes = SndGetPreset()->decodePasses;
        ++IThread().decodeTasks;
        task = decode;
    }
    (void)bytes;
    task->m_flags = flags;
    if (filter) {
        // The task's own reference, released by its destructor.
        filter->AddRef();
        task->m_filter = filter;
    }
    // The handle must exist before the task is queued: a stream stepped without one would stop
    // after its first fill.
    HDecodeTask handle = IMakeHandle(task);
    IQueueTask(task);
    return handle;
}

// A stream without file or filter: m_artistry makes Start ask the music library for the format and
// Fill ask it for the samples. Polled and closed like any other stream.
HDecodeTask SndDecodeTaskCreateAdaptive(uint32_t context) {
    ASSERT_MSG(context, "m_context");
    auto* stream = new CSndStreamTask;
    stream->m_artistry = context;
    stream->m_flags = SND_FLAG_STREAMING;
    HDecodeTask handle = IMakeHandle(stream);
    IQueueTask(stream);
    return handle;
}

// Fire and forget: without a handle the task cannot be polled, and the first collect that reaches
// it after the fade destroys it.
void SndFadeTaskCreate(SndDeviceSound* buffer, uint32_t fadeMs, int32_t baseMillibels) {
    ASSERT_MSG(buffer, "buffer");
    auto* task = new CSndFadeTask;
    // Balanced by the release in the task's destructor.
    SndGetDevice()->AddRefSound(buffer);
    task->m_buffer = buffer;
    // The fade counts from the request, so time spent waiting for the first step is part of it.
    task->m_startMs = IThread().clock();
    task->m_fadeMs = fadeMs;
    task->m_baseMillibels = baseMillibels;
    IQueueTask(task);
}

// False means not ready yet. True means the outcome is known: *buffer is the sound with a
// reference for the caller, or null if there is none. The outputs are cleared first, so they hold
// no old values on any path.
bool SndDecodeTaskPoll(HDecodeTask* handle, SndDeviceSound** buffer, uint32_t* bytes,
                       SndWaveFormat* format) {
    ASSERT_MSG(handle, "handle");
    ASSERT_MSG(format, "wfx");
    if (buffer)
        *buffer = nullptr;
    if (bytes)
        *bytes = 0;
    *format = SndWaveFormat();
    CDecodeTaskHandle* object = IGetHandle(*handle);
    CSndTask* task = object ? object->m_task : nullptr;
    if (!task) {
        HandleCloseIfValid(*handle);
        *handle = nullptr;
        return true;
    }
    if (!task->m_done.load())
        return false;
    if (task->m_buffer) {
        // The task keeps its own reference until it is destroyed, so the caller needs one more. A
        // caller that passed no place for the buffer has it given back right away.
        SndGetDevice()->AddRefSound(task->m_buffer);
        if (buffer)
            *buffer = task->m_buffer;
        else
            SndGetDevice()->ReleaseSound(task->m_buffer);
        if (bytes)
            *bytes = task->m_bufferSize;
        *format = task->m_format;
    }
    // A running stream keeps its handle, since closing it would end the stream. For anything else
    // the result has been handed over, and closing the handle lets the task be collected.
    if (!(task->IsStream() && task->m_buffer)) {
        HandleClose(*handle);
        *handle = nullptr;
    }
    return true;
}

void SndDecodeTaskSetCallback(HDecodeTask handle, SndTaskDoneProc proc, uintptr_t userValue) {
    ASSERT_MSG(handle, "handle");
    CDecodeTaskHandle* object = IGetHandle(handle);
    CSndTask* task = object ? object->m_task : nullptr;
    // The task is already gone and no destructor will make the call any more, so it is made here,
    // before this function returns.
    if (!task) {
        if (proc)
            proc(userValue);
        return;
    }
    // The value goes in before the procedure, so whoever finds the procedure set also finds the
    // value that goes with it.
    task->m_doneUser = userValue;
    task->m_doneProc.store(proc);
}

// Small data is decoded whole. Large data streams, except a looping or timed file with trim
// counts, because the trim is cut only from a complete decode.
bool SndDecodeShouldStream(const void* data, uint32_t bytes, uint32_t flags) {
    if (bytes <= SND_STREAM_MIN_BYTES)
        return false;
    auto* p = static_cast<const uint8_t*>(data);
    if (IStartsWithAmp(p, bytes) && (IReadU32(p + 3) || IReadU32(p + 7)))
        return !(flags & (SND_FLAG_LOOPING | SND_FLAG_TIMED));
    return true;
}

void SndDecodeCollect() {
    SndThreadState& state = IThread();
    uint32_t now = SndGetTime();
    // The unsigned difference keeps the period right when the time wraps.
    if (state.collected && now - state.lastCollect < SND_COLLECT_PERIOD_MS)
        return;
    state.collected = true;
    state.lastCollect = now;
    TList<CSndTask> collected{LinkOffset<CSndTask>(&CSndTask::m_link)};
    {
        CCritSectLock lock(state.lock);
        while (CSndTask* task = state.done.Head()) {
            // Somebody may still poll this task, so it goes to the back and the round ends; going
            // on could circle among held tasks without end. With H held and A and B free in the
            // order H A B, this call only moves H, and the next one takes A and B.
            if (task->m_handle.load() && !task->m_doneProc.load()) {
                state.done.LinkTail(task);
                break;
            }
            collected.LinkTail(task);
        }
    }
    // Outside the lock, so the completion procedures may queue tasks and the decode thread is not
    // held up by the releases.
    IDestroyList(collected);
}

uint32_t SndDecodeGetTaskCount() {
    return IThread().decodeTasks;
}

void SndDecodeTestSetManual(bool manual) {
    IThread().manual = manual;
}

// Steps the queue on the calling thread and returns the wait the decode thread would have used.
uint32_t SndDecodeTestRunPass() {
    return IRunPass(IThread().generation.load());
}

// The hook runs before each step without the lock held, so it may queue tasks or stop the thread
// itself.
void SndDecodeTestSetStepHook(void (*hook)()) {
    IThread().stepHook.store(hook);
}

void SndDecodeTestSetStopTimeout(uint32_t ms) {
    // Zero puts the normal timeout back.
    IThread().stopTimeoutMs = ms ? ms : SND_DECODE_STOP_TIMEOUT_MS;
}

// Bytes allocated for the output of a decode task; 0 for a stream or when the task is gone.
uint32_t SndDecodeTestGetReserved(HDecodeTask handle) {
    CDecodeTaskHandle* object = IGetHandle(handle);
    CSndTask* task = object ? object->m_task : nullptr;
    return task && task->IsDecode() ? static_cast<CSndDecodeTask*>(task)->m_output.Alloc() : 0;
}

uint32_t SndDecodeTestAbandonedCount() {
    SndThreadState& state = IThread();
    CCritSectLock lock(state.lock);
    uint32_t count = 0;
    for (CSndTask* task = state.abandoned.Head(); task; task = state.abandoned.Next(task))
        ++count;
    return count;
}

void SndDecodeTestSetClock(uint32_t (*clock)()) {
    IThread().clock = clock ? clock : ISndThreadSystemClock;
}

uint32_t SndDecodeTestQueuedCount() {
    SndThreadState& state = IThread();
    CCritSectLock lock(state.lock);
    uint32_t count = 0;
    // Counts whatever is linked, so during a pass the marker is included.
    for (CSndTask* task = state.queue.Head(); task; task = state.queue.Next(task))
        ++count;
    return count;
}

uint32_t SndDecodeTestDoneCount() {
    SndThreadState& state = IThread();
    CCritSectLock lock(state.lock);
    uint32_t count = 0;
    for (CSndTask* task = state.done.Head(); task; task = state.done.Next(task))
        ++count;
    return count;
}

// ---- Reverb presets and the environment ----

const SndReverbRecord SND_REVERB_MIN = {
    .roomEffect = -10000,
    .roomEffectHF = -10000,
    .roomEffectLF = -10000,
    .roomRolloffFactor = 0.0f,
    .decayTime = 0.1f,
    .decayHFRatio = 0.1f,
    .decayLFRatio = 0.1f,
    .reflections = -10000,
    .reflectionsDelay = 0.0f,
    .reflectionsPan = {-1.0f, -1.0f, -1.0f},
    .echoTime = 0.075f,
    .echoDepth = 0.0f,
    .modulationTime = 0.04f,
    .modulationDepth = 0.0f,
    .reverb = -10000,
    .reverbDelay = 0.0f,
    .reverbPan = {-1.0f, -1.0f, -1.0f},
    .environmentDiffusion = 0.0f,
    .airAbsorptionHF = -100.0f,
};
// Upper limits for IReverbClamp. SND_REVERB_MIN has the lower ones and is also the point from
// which SndEnvironmentUpdate adds up its sources.
const SndReverbRecord SND_REVERB_MAX = {
    .roomEffect = 0,
    .roomEffectHF = 0,
    .roomEffectLF = 0,
    .roomRolloffFactor = 10.0f,
    .decayTime = 20.1f,
    .decayHFRatio = 2.0f,
    .decayLFRatio = 2.0f,
    .reflections = 1000,
    .reflectionsDelay = 0.3f,
    .reflectionsPan = {1.0f, 1.0f, 1.0f},
    .echoTime = 0.25f,
    .echoDepth = 1.0f,
    .modulationTime = 4.0f,
    .modulationDepth = 1.0f,
    .reverb = 2000,
    .reverbDelay = 1.0f,
    .reverbPan = {1.0f, 1.0f, 1.0f},
    .environmentDiffusion = 1.0f,
    .airAbsorptionHF = 0.0f,
};
// Stands in for keys that a preset section leaves out, and is the base of the silent environment
// in SndEnvironmentReset.
const SndReverbRecord SND_REVERB_DEFAULTS = {
    .roomEffect = -1000,
    .roomEffectHF = -100,
    .roomEffectLF = 0,
    .roomRolloffFactor = 0.0f,
    .decayTime = 1.49f,
    .decayHFRatio = 0.83f,
    .decayLFRatio = 1.0f,
    .reflections = -2602,
    .reflectionsDelay = 0.007f,
    .reflectionsPan = {0.0f, 0.0f, 0.0f},
    .echoTime = 0.25f,
    .echoDepth = 0.0f,
    .modulationTime = 0.25f,
    .modulationDepth = 0.0f,
    .reverb = 200,
    .reverbDelay = 0.011f,
    .reverbPan = {1.0f, 0.0f, 0.0f},
    .environmentDiffusion = 0.0f,
    .airAbsorptionHF = -5.0f,
};
// Where the record of each sound begins. SndOcclusionUpdate writes room, roomHF and occlusion at
// each call and only clamps the other levels and ratios.
const SndSoundReverbRecord SND_SOUND_REVERB_START = {
    .direct = 0,
    .directHF = 0,
    .room = 0,
    .roomHF = 0,
    .roomRolloffFactor = 0.0f,
    .obstruction = 0,
    .unused = 1.5f,
    .obstructionLFRatio = 0.25f,
    .occlusion = 0,
    .occlusionLFRatio = 0.25f,
    .exclusion = 0,
    .exclusionLFRatio = 1.0f,
};

namespace {

// The record seen as 32-bit words, with three for each pan. The type table and the key table
// follow the same order, so a change to the record must be made in both.
constexpr uint32_t SND_REVERB_FIELDS = 23;
// Which fields of the record are integers.
constexpr bool s_reverbIsInt[SND_REVERB_FIELDS] = {
    true,  true,  true,  false, false, false, false, true,  false, false, false, false,
    false, false, false, false, true,  false, false, false, false, false, false};
constexpr uint32_t SND_THREAD_PATH_CHARS = 260;
// Occlusion: the test point is this far below the listener (world up is -z).
constexpr float SND_OCCLUSION_EAR_DROP = 120.0f;
// A squared distance, 240 units; sounds at or within it are never tested and count as free.
constexpr float SND_OCCLUSION_NEAR_SQ = 57600.0f;
// The squared distance at which an occluded sound reaches its lowest factor, 0.2.
constexpr float SND_OCCLUSION_FAR_SQ = 35942400.0f;
constexpr uint32_t SND_OCCLUSION_QUERY_MODE = 0x1C;
// A blocked line counts as occlusion only when the query's fraction is below this.
constexpr float SND_OCCLUSION_BLOCK_FRACTION = 0.75f;
constexpr uint32_t SND_OCCLUSION_TESTS = 2; // more than this and tested sounds wait
constexpr uint32_t SND_OCCLUSION_MIN_QUALITY = 3;

struct SndReverbState {
    TArray<SndReverbRecord> presets;
    SndReverbRecord environment = {};
    SndTypeFade scale = {1.0f, 1.0f, 1.0f, 0, 0, 0, 0};
    TList<CSoundImp> sources{LinkOffset<CSoundImp>(&CSoundImp::m_reverbLink)};
    // Line-of-sight tests since the last SndReverbStep, which sets it back to 0 and so opens a new
    // budget.
    uint32_t losTests = 0;
    char16_t path[SND_THREAD_PATH_CHARS] = {};
};

SndReverbState& IReverb() {
    static SndReverbState& state = *new SndReverbState;
    return state;
}

// Field i of a record, as a 32-bit word.
int32_t& IReverbInt(SndReverbRecord& record, uint32_t i) {
    return reinterpret_cast<int32_t*>(&record)[i];
}
float& IReverbFloat(SndReverbRecord& record, uint32_t i) {
    return reinterpret_cast<float*>(&record)[i];
}

template <class T> T IClamp(T value, T lo, T hi) {
    if (value < lo)
        return lo;
    if (value > hi)
        return hi;
    return value;
}

// NaN goes to the minimum.
float IClampFloat(float value, float lo, float hi) {
    // Written as a negated comparison because NaN fails every comparison and so ends up here.
    if (!(value >= lo))
        return lo;
    return value > hi ? hi : value;
}

void IReverbClamp(SndReverbRecord* record) {
    // Copies, because the field accessors take a record that can be written.
    SndReverbRecord lo = SND_REVERB_MIN;
    SndReverbRecord hi = SND_REVERB_MAX;
    for (uint32_t i = 0; i < SND_REVERB_FIELDS; ++i) {
        if (s_reverbIsInt[i])
            IReverbInt(*record, i) =
                IClamp(IReverbInt(*record, i), IReverbInt(lo, i), IReverbInt(hi, i));
        else
            IReverbFloat(*record, i) =
                IClampFloat(IReverbFloat(*record, i), IReverbFloat(lo, i), IReverbFloat(hi, i));
    }
}

void ISetEnvironment(const SndReverbRecord& record) {
    IReverb().environment = record;
    SndGetDevice()->SetEnvironment(&IReverb().environment);
}

} // namespace

bool SndLoadEaxFile(const char16_t* path) {
    SndReverbState& state = IReverb();
    // The fade scale goes back to full and the path is noted before anything can fail, so both
    // hold even after a load that returns false.
    state.scale = {1.0f, 1.0f, 1.0f, 0, 0, 0, 0};
    StrCopy(state.path, path ? path : u"", SND_THREAD_PATH_CHARS);
    if (!path)
        return false;
    HProfile profile = ProfileCreate();
    if (!path[0] || !ProfileLoad(profile, path)) {
        char16_t* shown = FileMakeDisplayName(path);
        LogMsg(LOG_ERROR, u"Sound: Failed to load eax init file %s", shown);
        MemFree(shown);
        HandleClose(profile);
        return false;
    }
    bool loaded = SndLoadEaxProfile(profile);
    HandleClose(profile);
    return loaded;
}

// Adds one preset for each section, in the order they are enumerated; that position is the index
// sounds refer to. Presets already loaded stay, and the result is true if there are any at all.
bool SndLoadEaxProfile(HProfile profile) {
    SndReverbState& state = IReverb();
    static const char16_t* const s_keys[SND_REVERB_FIELDS] = {u"RoomEffect",
                                                              u"RoomEffectHF",
                                                              u"RoomEffectLF",
                                                              u"RoomRolloffFactor",
                                                              u"DecayTime",
                                                              u"DecayHFRatio",
                                                              u"DecayLFRatio",
                                                              u"Reflections",
                                                              u"ReflectionsDelay",
                                                              u"ReflectionsPan",
                                                              nullptr,
                                                              nullptr,
                                                              u"EchoTime",
                                                              u"EchoDepth",
                                                              u"ModulationTime",
                                                              u"ModulationDepth",
                                                              u"Reverb",
                                                              u"ReverbDelay",
                                                              u"ReverbPan",
                                                              nullptr,
                                                              nullptr,
                                                              u"EnvironmentDiffusion",
                                                              u"AirAbsorptionHF"};
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const char16_t* section = ProfileEnumSectionNext(sections)) {
        SndReverbRecord record = SND_REVERB_DEFAULTS;
        SndReverbRecord defaults = SND_REVERB_DEFAULTS;
        for (uint32_t i = 0; i < SND_REVERB_FIELDS; ++i) {
            // A pan's three floats are the items of one key.
            const char16_t* key = s_keys[i];
            uint32_t item = 0;
            // Walks back to the key that owns this float. Word 10 finds ReflectionsPan one step
            // back and reads item 1; word 11 passes the null at 10, finds it two steps back and
            // reads item 2.
            for (uint32_t back = 1; !key && back <= 2; ++back) {
                key = s_keys[i - back];
                item = back;
            }
            if (s_reverbIsInt[i])
                IReverbInt(record, i) =
                    ProfileGetInt(profile, section, key, IReverbInt(defaults, i), item);
            else
                IReverbFloat(record, i) =
                    ProfileGetFloat(profile, section, key, IReverbFloat(defaults, i), item);
        }
        state.presets.Add(record);
    }
    HandleClose(sections);
    return state.presets.Count() != 0;
}

uint32_t SndReverbGetPresetCount() {
    return IReverb().presets.Count();
}

const SndReverbRecord* SndReverbGetPreset(uint32_t index) {
    SndReverbState& state = IReverb();
    // The pointer goes into the array itself, so do not keep it across a load or a free.
    return index < state.presets.Count() ? &state.presets[index] : nullptr;
}

const char16_t* SndReverbGetFilePath() {
    return IReverb().path;
}

void SndReverbPresetsFree() {
    SndReverbState& state = IReverb();
    state.presets.Clear();
    // The sounds stay alive and are only unlinked: their preset indices mean nothing without the
    // presets.
    while (CSoundImp* sound = state.sources.Head())
        state.sources.Unlink(sound);
}

// Sets an environment that is silent through its room level and hands it to the device whether or
// not EAX is enabled.
void SndEnvironmentReset() {
    SndReverbRecord record = SND_REVERB_DEFAULTS;
    record.roomEffect = SND_MILLIBELS_SILENT;
    record.roomEffectHF = 0;
    record.roomEffectLF = 0;
    ISetEnvironment(record);
}

// Mixes the presets of the first four reverb sources by volume. Each adds its distance from the
// minimum times its weight, and the sum is then clamped to the allowed range. Without presets or
// sources the last environment stays.
void SndEnvironmentUpdate() {
    SndReverbState& state = IReverb();
    if (!state.presets.Count() || state.sources.IsEmpty())
        return;
    SndReverbRecord blend = SND_REVERB_MIN;
    SndReverbRecord lo = SND_REVERB_MIN;
    uint32_t taken = 0;
    for (CSoundImp* sound = state.sources.Head(); sound && taken < 4;
         sound = state.sources.Next(sound), ++taken) {
        uint32_t index = sound->m_reverbIndex;
        ASSERT_MSG(index < state.presets.Count(), "index < m_count");
        SndReverbRecord preset = state.presets[index];
        // Millibels to a linear factor: 0 gives 1, -2000 gives 0.1. At about -602 the weight is
        // 0.5, so a preset roomEffect of -1000 lifts the blend from -10000 by 4500 to -5500.
        float weight = std::pow(10.0f, float(sound->GetVolume()) / 2000.0f);
        for (uint32_t i = 0; i < SND_REVERB_FIELDS; ++i) {
            if (s_reverbIsInt[i]) {
                double add =
                    double(weight) * double(int64_t(IReverbInt(preset, i)) - IReverbInt(lo, i));
                // Summed as double and clamped before the cast, because several loud sources can
                // pass the integer range and such a cast is undefined.
                double sum = double(IReverbInt(blend, i)) + std::trunc(add);
                IReverbInt(blend, i) = int32_t(IClamp(sum, -2147483648.0, 2147483647.0));
            } else {
                IReverbFloat(blend, i) += weight * (IReverbFloat(preset, i) - IReverbFloat(lo, i));
            }
        }
    }
    IReverbClamp(&blend);
    // An unchanged mix is not sent to the device again.
    if (!std::memcmp(&blend, &state.environment, sizeof(blend)))
        return;
    state.environment = blend;
    if (SndGetEaxEnabled())
        SndGetDevice()->SetEnvironment(&state.environment);
}

const SndReverbRecord* SndEnvironmentGet() {
    return &IReverb().environment;
}

// Starts from the level reached so far, so a fade begun in the middle of another does not jump.
// SndReverbStep moves it on.
void SndReverbScaleFade(float scale, uint32_t milliseconds) {
    SndTypeFade& fade = IReverb().scale;
    uint32_t now = SndGetTime();
    fade.startMs = now;
    fade.endMs = now + milliseconds;
    fade.startScale = SndMillibelsToVolume(fade.millibels);
    fade.targetScale = IClampFloat(scale, 0.0f, 1.0f);
    fade.active = 1;
}

int32_t SndReverbGetScaleMillibels() {
    return IReverb().scale.millibels;
}

void SndReverbStep() {
    SndReverbState& state = IReverb();
    if (state.scale.active)
        SndTypeFadeStep(&state.scale, SndGetTime());
    state.losTests = 0;
}

// The order of adding matters: SndEnvironmentUpdate takes only the first four. The index must be
// that of a loaded preset by then.
void SndReverbAddSource(CSoundImp* sound, uint32_t presetIndex) {
    sound->m_reverbIndex = presetIndex;
    IReverb().sources.LinkTail(sound);
}

void SndReverbTestReset() {
    SndReverbPresetsFree();
    SndReverbState& state = IReverb();
    state.environment = SndReverbRecord();
    state.scale = {1.0f, 1.0f, 1.0f, 0, 0, 0, 0};
    state.losTests = 0;
    state.path[0] = 0;
}

uint32_t SndOcclusionGetTestCount() {
    return IReverb().losTests;
}

// Works out one sound's wet level and occlusion for its reverb record. A line-of-sight test now
// and then sets a target; the level moves toward it at each call and is kept below the fading
// reverb scale.
void SndOcclusionUpdate(CSoundImp* sound) {
    SndReverbState& state = IReverb();
    SndSoundReverbRecord& record = sound->m_reverb;
    bool eax = SndGetEaxEnabled();
    int32_t wet = eax ? sound->Category()->GetEffects() : SND_MILLIBELS_SILENT;
    record.room = wet;
    record.roomHF = wet;

    double now = double(SndGetTime()) / 1000.0;
    // Read before the test below can set the time, so a sound's first test still counts as
    // untested and its result applies at once, without a ramp.
    bool testedBefore = sound->m_occlusionNextTest != 0.0;
    if (sound->m_occlusionNextTest < now) {
        float listener[3];
        SndGetListener(listener, nullptr);
        Coord3f ear = {listener[0], listener[1], listener[2] + SND_OCCLUSION_EAR_DROP};
        const float* at = sound->Info().position;
        float d2 = 0;
        float delta[3] = {at[0] - ear.x, at[1] - ear.y, at[2] - ear.z};
        for (float d : delta)
            d2 += d * d;
        float target = 1.0f;
        // A sound never tested is let through whatever the count; one tested before passes only
        // while the count is 0, 1 or 2. When no test is made its time does not move, so the sound
        // is looked at again at the next call.
        if (MapIsCreated() && eax && d2 > SND_OCCLUSION_NEAR_SQ &&
            uint32_t(SndGetQuality()) >= SND_OCCLUSION_MIN_QUALITY &&
            !(state.losTests > SND_OCCLUSION_TESTS && testedBefore)) {
            Coord3f to = {at[0], at[1], at[2]};
            float fraction = 1.0f;
            bool occluded = MapQueryLineOfSight(ear, to, SND_OCCLUSION_QUERY_MODE, &fraction, 0) &&
                            fraction < SND_OCCLUSION_BLOCK_FRACTION;
            // The next test comes 1.5 to just under 2 seconds from now; the random part keeps
            // sounds that started together from being tested together.
            sound->m_occlusionNextTest = now + double(1500 + RandomGet() % 500) / 1000.0;
            ++state.losTests;
            // Falls with distance from 0.4 to 0.2: at half of SND_OCCLUSION_FAR_SQ the factor is
            // 0.3.
            if (occluded)
                target = 0.4f - 0.2f * IClampFloat(d2 / SND_OCCLUSION_FAR_SQ, 0.0f, 1.0f);
        }
        sound->m_occlusionTarget = target;
    }

    float factor = sound->m_occlusionTarget;
    // Moves by at most 0.5 a second, so a sound that goes from free to 0.3 takes about 1.4 seconds
    // instead of dropping at once. The starting point is the level stored by the last call.
    if (testedBefore) {
        float current = SndMillibelsToVolume(record.occlusion);
        float step = 0.5f * SndGetElapsedSeconds();
        if (factor > current + step)
            factor = current + step;
        else if (factor < current - step)
            factor = current - step;
    }
    int32_t level = SndVolumeToMillibels(factor);
    int32_t cap = state.scale.millibels;
    // The lower of the two wins, so fading the scale down quiets free sounds as well as occluded
    // ones.
    record.occlusion = level < cap ? level : cap;

    // Brings the record into range as a whole, including the room levels taken from the category
    // above.
    record.direct = IClamp(record.direct, -10000, 1000);
    record.directHF = IClamp(record.directHF, -10000, 0);
    record.room = IClamp(record.room, -10000, 1000);
    record.roomHF = IClamp(record.roomHF, -10000, 0);
    record.roomRolloffFactor = IClampFloat(record.roomRolloffFactor, 0.0f, 10.0f);
    record.obstruction = IClamp(record.obstruction, -10000, 0);
    record.obstructionLFRatio = IClampFloat(record.obstructionLFRatio, 0.0f, 1.0f);
    record.occlusion = IClamp(record.occlusion, -10000, 0);
    record.occlusionLFRatio = IClampFloat(record.occlusionLFRatio, 0.0f, 1.0f);
    record.exclusion = IClamp(record.exclusion, -10000, 0);
    record.exclusionLFRatio = IClampFloat(record.exclusionLFRatio, 0.0f, 1.0f);
}
