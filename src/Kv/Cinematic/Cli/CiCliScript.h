// One cut-scene: the statements parsed from the server's bytes, the named characters
// and points they refer to, the tracks' scheduling, three camera key lists with their
// interpolation, and the timed events with what each does when due.
#pragma once

#include "Kv/Cinematic/CiCommand.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

// Script flags.
enum : uint32_t {
    CINE_FLAG_CAMERA_TAKEN = 0x1,
    CINE_FLAG_LOOK_AT_MOVING = 0x2,
    CINE_FLAG_VOLUMES = 0x4,
    CINE_FLAG_PLAYING = 0x8,
    CINE_FLAG_FINISHED = 0x10,
};

// Key flags.
enum : uint32_t {
    CINE_KEY_CUBIC = 0x1,
    CINE_KEY_DECREASING = 0x2,
    CINE_KEY_INCREASING = 0x4,
    CINE_KEY_ROOT = 0x8,
    CINE_KEY_FIXED = 0x10,
    CINE_KEY_INTERPOLATE = 0x20,
    CINE_KEY_FOLLOW = 0x40,
    CINE_KEY_RESOLVED = 0x80,
    CINE_KEY_LOGGED = 0x100, // its missing token was logged
};

// The event list is capped: statement 90 can re-insert itself more than once a round.
constexpr uint32_t CINE_EVENT_LIMIT = 65536;
constexpr float CINE_FOV_DEFAULT = 1.308997f; // 75 degrees
constexpr uint32_t CINE_SOUND_KEY_RUNNING = 0x302FD00D;
constexpr uint32_t CINE_SOUND_CALLBACK_CAPTION = 0x9F04894D;

struct CineAngle {
    float distance, yaw, pitch, fourth;
};

struct CineKey {
    float time;
    uint32_t statement;
    uint32_t flags;
    uint32_t values[3]; // the statement's A to C (look-at keys)
    float v[4];         // angle: distance, yaw, pitch, fourth; fov: fov; look-at: x, y, z
};

struct CineEvent {
    float time;
    uint32_t statement; // index in the statement array
    uint32_t group;
    uint32_t count; // statement 90's count
    uint32_t order; // events of one time run in the order they were added
};

struct CineCharToken {
    uint32_t token;
    uint32_t agent;
    uint32_t name; // offset in the text pool
    HandleRec* voice;
};

struct CinePosToken {
    uint32_t token;
    Coord3f point;
};

class CinematicScript {
public:
    // Parses the bytes; what a fault leaves is kept. Registers the caption callback
    // and sets the running sound key.
    CinematicScript(const uint8_t* bytes, uint32_t count);
    // Stops the sounds, removes the callback, clears the sound key.
    ~CinematicScript();
    CinematicScript(const CinematicScript&) = delete;
    CinematicScript& operator=(const CinematicScript&) = delete;

    static void* operator new(size_t bytes);
    static void operator delete(void* block);

    void AddCharToken(uint32_t token, uint32_t agent, const char16_t* name);
    void Begin();
    void StartTrack(uint32_t track);
    void Advance(float seconds);
    // False (logged) when the camera has no distance: the script is then finished.
    bool GetCamera(Coord3f* position, Coord3f* lookAt, float* fov, uint32_t* flags);
    void Finish();
    // The server's end: pending events still run.
    void MarkFinished() { m_flags |= CINE_FLAG_FINISHED; }
    void End();

    uint32_t Flags() const { return m_flags; }
    bool EventsEmpty() const { return !m_events.Count(); }

    // Read by tests.
    const TArray<CinematicStatement>& Statements() const { return m_statements; }
    uint32_t TrackCount() const { return m_tracks.Count(); }
    bool GetTrack(uint32_t track, uint32_t* first, uint32_t* count) const;
    const CinePosToken* FindPosToken(uint32_t token) const;
    const char16_t* Text(uint32_t offset) const;
    uint32_t EventCount() const { return m_events.Count(); }
    float Clock() const { return m_clock; }
    const CineAngle& Angle() const { return m_angle; }
    float Fov() const { return m_fov; }
    const Coord3f& LookAt() const { return m_lookAt; }

private:
    struct Track {
        uint32_t first, count;
    };
    struct KeyList {
        TArray<CineKey> keys;
        int32_t current = -1;
    };

    void Parse(const uint8_t* bytes, uint32_t count);
    bool TakeStartCamera();
    void AddKey(KeyList* list, const CineKey& key);
    void ScheduleStatement(uint32_t index, float base);
    bool AddEvents(CineEvent* events, uint32_t count, const char* source, uint32_t value);
    void AdvanceAngle();
    void AdvanceFov();
    void AdvanceLookAt();
    bool ResolveLookAt(CineKey* key);
    void RunEvent(const CineEvent& event);
    void Repeat(const CineEvent& event);
    void PlaySound(const CinematicStatement& s, uint32_t charToken, uint32_t posToken,
                   uint32_t file, uint32_t volume, uint32_t sndFlags, bool voice);
    void Caption(const CinematicStatement& s);
    const CineCharToken* FindCharToken(uint32_t token) const;
    bool CharPoint(uint32_t token, Coord3f* point, float* height) const;
    static void OnCaptionCallback(uintptr_t user);

    TArray<CinematicStatement> m_statements;
    // What a repeat of a group adds: its statements that repeat and its 90s, by group key,
    // so a repeat costs what it adds.
    TArray<uint32_t> m_groupStatements;
    uint32_t m_groupFirst[257] = {};
    TArray<Track> m_tracks;
    TArray<char16_t> m_text{256};
    TArray<CineCharToken> m_chars;
    TArray<CinePosToken> m_points;
    float m_clock = 0;
    KeyList m_angles, m_fovs, m_lookAts;
    TArray<CineEvent> m_events; // a heap, earliest first
    uint32_t m_eventOrder = 0;
    CineAngle m_angle = {};
    CineAngle m_startAngle = {};
    float m_fov = CINE_FOV_DEFAULT;
    float m_startFov = CINE_FOV_DEFAULT;
    Coord3f m_lookAt = {};
    Coord3f m_startLookAt = {};
    float m_verticalOffset = 0;
    TArray<HandleRec*> m_sounds;
    float m_savedVolumes[5] = {};
    TArray<char16_t> m_pendingCaption;
    uint32_t m_flags = 0;
};
