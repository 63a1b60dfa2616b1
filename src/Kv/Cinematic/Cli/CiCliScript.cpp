/*
 * Parses a downloaded cut-scene and plays it against its own clock. Parsing sorts the bytes into
 * statements, tracks, position tokens and text. StartTrack then turns a track's statements into
 * time-ordered camera keys or queued events. Each Advance moves the camera along its three key
 * lists and runs the events that are due, and GetCamera combines the results into an eye position.
 * Begin must come before the first track, and Finish empties the keys and queue while the object
 * stays usable. The destructor gives back the sounds, voices and effects the script holds.
 */
#include "Kv/Cinematic/Cli/CiCliScript.h"

#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Cinematic/Cli/CiCliCamera.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float CI_SCRIPT_PI = 3.14159265358979f;
constexpr float CI_SCRIPT_FOV_MIN = 0.5235988f;        // 30 degrees
// GetCamera's upper limit is narrower than the pi that AdvanceFov accepts. Outside either range
// the default is used, not the nearest limit.
constexpr float CI_SCRIPT_CAMERA_FOV_MAX = 2.3561945f; // 135 degrees
constexpr uint32_t CI_SCRIPT_CAPTION_MS = 10000;
constexpr uint32_t CI_SCRIPT_TEXT_SAY = 754;
constexpr uint32_t CI_SCRIPT_SOUND_FLAT = 0x2000;
constexpr uint32_t CI_SCRIPT_SOUND_FILTER = 0x10000;
// The largest id an archive path can name.
constexpr uint32_t CI_SCRIPT_FILE_ID_MAX = 65280u * 65280u;

// Sound types of the volume categories of statement 13.
constexpr uint32_t s_ciScriptCategoryType[CINE_SOUND_CATEGORIES] = {0, 1, 3, 4};

// One fade or tint colour with the mode of the fade. Statements 12 and 86 index the table below
// with 0 to 9, and both check the index first.
struct CiScriptColour {
    uint8_t r, g, b, a;
    uint32_t mode;
};
constexpr CiScriptColour s_ciScriptColours[10] = {
    {0, 0, 0, 255, 7},       {0, 24, 3, 140, 7},      {0, 0, 0, 85, 7},    {40, 140, 255, 35, 4},
    {0, 5, 30, 70, 7},       {255, 85, 0, 20, 4},     {240, 0, 80, 90, 4}, {94, 38, 18, 255, 7},
    {255, 255, 255, 240, 4}, {255, 255, 255, 255, 4},
};

// Entry 1 with r 0, g 24, b 3 and a 140 packs to 0x8C001803.
uint32_t CiScriptArgb(const CiScriptColour& c) {
    return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

// Statements that become events when their track starts.
bool CiScriptIsEvent(uint32_t id) {
    // An id missing here goes to ScheduleStatement instead, which keeps camera statements and
    // ignores the rest.
    switch (id) {
    case 1:
    case 27:
    case 28:
    case 34:
    case 37:
    case 40:
    case 41:
    case 44:
    case 76:
    case 89:
    case 90:
        return true;
    default:
        return (id >= 10 && id <= 22) || (id >= 50 && id <= 58) || (id >= 82 && id <= 86);
    }
}

// Statements that a repeat plays again.
bool CiScriptIsRepeated(uint32_t id) {
    // Statement 90 is left out on purpose of this test: Repeat handles it apart because its count
    // has to go down.
    switch (id) {
    case 1:
    case 10:
    case 11:
    case 12:
    case 34:
    case 40:
    case 41:
    case 50:
    case 51:
    case 76:
    case 89:
        return true;
    default:
        return id >= 54 && id <= 58;
    }
}

// Unpacks the easing byte of statements 23 and 24. Any nonzero value interpolates, bits 1 and 2
// pick the turning direction, and bits 3 and 4 pick the curve. For example, 10 gives a decreasing
// turn with the cubic curve, while 1 leaves the direction for AdvanceAngle to choose.
uint32_t CiScriptAngleEasing(uint32_t d) {
    if (!d)
        return 0;
    uint32_t flags = CINE_KEY_INTERPOLATE;
    if ((d & 6) == 2)
        flags |= CINE_KEY_DECREASING;
    else if ((d & 6) == 4 || (d & 6) == 6)
        flags |= CINE_KEY_INCREASING;
    if ((d & 0x18) == 8)
        flags |= CINE_KEY_CUBIC;
    else if ((d & 0x18) == 0x10 || (d & 0x18) == 0x18)
        flags |= CINE_KEY_ROOT;
    return flags;
}

// Reads the curve from the same bits 3 and 4 but ignores the direction bits, which mean nothing
// for a field of view or a look point. 8 gives 0x21, 16 gives 0x28 and 1 gives 0x20.
uint32_t CiScriptEasing(uint32_t b) {
    if (!b)
        return 0;
    switch ((b >> 3) & 3) {
    case 1:
        return 0x21;
    case 2:
    case 3:
        return 0x28;
    default:
        return 0x20;
    }
}

float CiScriptNormalise(float radians) {
    radians = std::fmod(radians, 2.0f * CI_SCRIPT_PI);
    if (radians > CI_SCRIPT_PI)
        radians -= 2.0f * CI_SCRIPT_PI;
    else if (radians <= -CI_SCRIPT_PI)
        radians += 2.0f * CI_SCRIPT_PI;
    return radians;
}

// The interpolation weight towards the next key at the clock.
float CiScriptWeight(float clock, float t1, const CineKey& next) {
    // Keys at the same time count as fully reached, which avoids a division by zero. With keys at
    // 2 and 6 seconds and the clock at 3, the plain weight is 0.25, the cubic one about 0.016 and
    // the root one about 0.63.
    float u = next.time == t1 ? 1.0f : (clock - t1) / (next.time - t1);
    u = std::clamp(u, 0.0f, 1.0f);
    if (next.flags & CINE_KEY_CUBIC)
        u = u * u * u;
    else if (next.flags & CINE_KEY_ROOT)
        u = std::pow(u, 0.333f);
    return u;
}

// The heap's order: earliest time first, then the order of adding.
bool CiScriptLater(const CineEvent& a, const CineEvent& b) {
    // The standard heap functions keep the greatest element in front, so the comparison is
    // reversed to bring the earliest event there.
    return a.time > b.time || (a.time == b.time && a.order > b.order);
}

void CiScriptInvalidLog() {
    LogMsg(LOG_ERROR, "Invalid cinematic script received");
}

} // namespace

void* CinematicScript::operator new(size_t bytes) {
    return MemAlloc(bytes, 0, "Kv\\Cinematic\\Cli\\CiCliScript", 0);
}

void CinematicScript::operator delete(void* block) {
    MemFree(block);
}

// The caption callback receives this object as a raw address, so the registration must not outlive
// it. The destructor unregisters it.
CinematicScript::CinematicScript(const uint8_t* bytes, uint32_t count) {
    Parse(bytes, count);
    SndScriptRegisterCallback(OnCaptionCallback, CINE_SOUND_CALLBACK_CAPTION, uintptr_t(this));
    SndSetKeyValue(CINE_SOUND_KEY_RUNNING, 1);
}

CinematicScript::~CinematicScript() {
    const CinematicCliViewCalls* calls = ICiCliViewCalls();
    // Voices are detached while their sound handles are still open, because the loop below closes
    // them.
    for (const CineCharToken& token : m_chars)
        if (token.voice && calls)
            calls->detachVoice(token.agent);
    for (HandleRec* sound : m_sounds) {
        SndStop(sound, 500);
        HandleClose(sound);
    }
    m_sounds.Clear();
    SndSetKeyValue(CINE_SOUND_KEY_RUNNING, 0);
    SndScriptUnregisterCallback(CINE_SOUND_CALLBACK_CAPTION);
    // Resets the view value of characters whose agent still exists. Agents may have gone during
    // the cut-scene, hence the check.
    if (calls)
        for (const CineCharToken& token : m_chars)
            if (calls->valid(token.agent))
                calls->charView(token.agent, 37, 100, 0);
    m_pendingCaption.Clear();
    PostProcFadeOut(0);
    // Undoes any volume scale a statement 13 has set, also when End was not called.
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type)
        SndSetVolumeScale(type, 1, 250);
}

// Decodes the statements one after another, then builds the track runs and the index by group.
// Cut-off input keeps the complete statements before it, while an unknown id discards everything,
// since without a field list the start of the next statement can't be found.
void CinematicScript::Parse(const uint8_t* bytes, uint32_t count) {
    // Covers the null pointer that comes with an empty script, before the header byte is read.
    if (count < 1) {
        CiScriptInvalidLog();
        return;
    }
    const uint32_t header = bytes[0];
    uint32_t at = 1;
    while (at < count) {
        // The position does not move here: the id is itself the first field of each list and is
        // read again by the loop.
        const CineField* field = CiCommandGetFields(bytes[at]);
        if (!field) {
            // A statement without a definition: nothing of the script can be trusted.
            LogMsg(LOG_ERROR, "CinematicScript (statement %u at byte %u): no definition", bytes[at],
                   at);
            CiScriptInvalidLog();
            m_statements.Clear();
            m_tracks.Clear();
            m_points.Clear();
            m_text.Clear();
            return;
        }
        CinematicStatement s = {};
        for (; field->target != CINE_TARGET_END; ++field) {
            // With a header of 0 the bytes hold no group key, so all statements stay in group 0.
            if (field->target == CINE_TARGET_GROUP && !header)
                continue;
            uint32_t value = 0;
            uint32_t size = 0;
            switch (field->encoding) {
            case CINE_ENC_U8:
                size = 1;
                break;
            case CINE_ENC_U16:
                size = 2;
                break;
            case CINE_ENC_TEXT: {
                uint32_t end = at;
                // Steps over pairs of bytes until both are zero. For two characters and a
                // terminator, end stops 4 bytes after the start, three units are stored and
                // reading goes on 6 bytes further.
                while (end + 1 < count && (bytes[end] | bytes[end + 1]))
                    end += 2;
                // The text has no terminator before the end of the bytes. Jumping to done skips
                // the unfinished statement but still indexes the earlier ones.
                if (end + 1 >= count) {
                    CiScriptInvalidLog();
                    at = count;
                    goto done;
                }
                // The offset is stored because the text array keeps growing during parsing.
                value = m_text.Count();
                for (uint32_t i = at; i <= end; i += 2)
                    m_text.Add(char16_t(bytes[i] | bytes[i + 1] << 8));
                at = end + 2;
                break;
            }
            default:
                size = 4;
                break;
            }
            if (size) {
                // Compares with the bytes left instead of adding to the position, so the sum can't
                // overflow.
                if (count - at < size) {
                    CiScriptInvalidLog();
                    at = count;
                    goto done;
                }
                // The low byte comes first: E8 03 gives 1000.
                for (uint32_t i = 0; i < size; ++i)
                    value |= uint32_t(bytes[at + i]) << 8 * i;
                at += size;
            }
            // Values that enter as floats: 32-bit ones are signed.
            const float asFloat = size == 4 ? float(int32_t(value)) : float(value);
            switch (field->target) {
            case CINE_TARGET_ID:
                s.id = value;
                break;
            case CINE_TARGET_GROUP:
                s.group = value;
                break;
            case CINE_TARGET_TRACK:
                s.track = value;
                break;
            case CINE_TARGET_TIME:
                s.time = float(value) / 1000.0f;
                break;
            case CINE_TARGET_A_FLOAT:
                s.a.f = asFloat;
                break;
            case CINE_TARGET_B_DEG16:
                // The cast restores the sign of the 16-bit value: 0xFFA6 is -90 degrees and
                // becomes -pi/2.
                s.b.f = CiCommandDegreesToRadians(float(int16_t(value)));
                break;
            case CINE_TARGET_C_DEG8:
                s.c.f = CiCommandDegreesToRadians(float(int8_t(value)));
                break;
            case CINE_TARGET_A_DEG8:
                s.a.f = CiCommandDegreesToRadians(float(int8_t(value)));
                break;
            case CINE_TARGET_D:
                s.d.u = value;
                break;
            case CINE_TARGET_B:
            case CINE_TARGET_B2:
            case CINE_TARGET_B3:
                s.b.u = value;
                break;
            case CINE_TARGET_A:
            case CINE_TARGET_A2:
            case CINE_TARGET_A3:
                s.a.u = value;
                break;
            case CINE_TARGET_C:
            case CINE_TARGET_C2:
                s.c.u = value;
                break;
            case CINE_TARGET_B_FLOAT:
                s.b.f = asFloat;
                break;
            case CINE_TARGET_C_FLOAT:
                s.c.f = asFloat;
                break;
            case CINE_TARGET_D_FLOAT:
                s.d.f = asFloat;
                break;
            default:
                break;
            }
        }
        // Position tokens are data, not timed statements, so they are stored apart and take part
        // in no track.
        if (s.id == 8 || s.id == 9) {
            CinePosToken point = {s.a.u, {s.b.f, s.c.f, s.d.f}};
            // The altitude is taken once, during parsing. The map has to exist by then for the
            // point to lie on the terrain.
            if (s.id == 9)
                point.point.z = MapIsCreated() ? MapGetTerrainAltitude({s.b.f, s.c.f}, 0) : 0.0f;
            bool replaced = false;
            // A token defined twice keeps its last point, so lookups by token find one entry.
            for (CinePosToken& existing : m_points)
                if (existing.token == point.token) {
                    existing = point;
                    replaced = true;
                }
            if (!replaced)
                m_points.Add(point);
            continue;
        }
        m_statements.Add(s);
        // Tracks without statements get an empty run. A first statement on track 5 creates entries
        // 0 to 5.
        if (s.track >= m_tracks.Count()) {
            const uint32_t old = m_tracks.Count();
            m_tracks.SetCount(s.track + 1);
            for (uint32_t i = old; i < m_tracks.Count(); ++i)
                m_tracks[i] = {0, 0};
        }
    }
done:
    // One contiguous run per track; a track met again later takes its last run.
    for (uint32_t i = 0; i < m_statements.Count();) {
        uint32_t end = i;
        while (end < m_statements.Count() && m_statements[end].track == m_statements[i].track)
            ++end;
        // The index is valid because each stored statement has already grown the track array to
        // cover its track.
        m_tracks[m_statements[i].track] = {i, end - i};
        i = end;
    }
    for (uint32_t i = 0; i < m_statements.Count(); ++i) {
        const CinematicStatement& s = m_statements[i];
        if (CiScriptIsRepeated(s.id) || s.id == 90) {
            m_groupStatements.Add(i);
            // Counts are placed one entry up so that the sums below turn them into start
            // positions. The group key is a single byte, so the highest index is 256.
            ++m_groupFirst[s.group + 1];
        }
    }
    // With two entries in group 0 and three in group 1, the starts become 0, 2 and 5. Group g then
    // spans from its own start to that of g + 1.
    for (uint32_t group = 0; group < 256; ++group)
        m_groupFirst[group + 1] += m_groupFirst[group];
    // The stable sort keeps statements of one group in script order. Events due at the same time
    // run in the order they are added, so a repeat plays them in that order too.
    std::stable_sort(
        m_groupStatements.begin(), m_groupStatements.end(),
        [&](uint32_t a, uint32_t b) { return m_statements[a].group < m_statements[b].group; });
}

bool CinematicScript::GetTrack(uint32_t track, uint32_t* first, uint32_t* count) const {
    if (track >= m_tracks.Count())
        return false;
    *first = m_tracks[track].first;
    *count = m_tracks[track].count;
    return true;
}

const CinePosToken* CinematicScript::FindPosToken(uint32_t token) const {
    for (const CinePosToken& point : m_points)
        if (point.token == token)
            return &point;
    return nullptr;
}

const CineCharToken* CinematicScript::FindCharToken(uint32_t token) const {
    for (const CineCharToken& character : m_chars)
        if (character.token == token)
            return &character;
    return nullptr;
}

// An offset past the end gives an empty string. Use the pointer at once, because AddCharToken
// appends to the same array.
const char16_t* CinematicScript::Text(uint32_t offset) const {
    return offset < m_text.Count() ? m_text.Ptr() + offset : u"";
}

void CinematicScript::AddCharToken(uint32_t token, uint32_t agent, const char16_t* name) {
    const uint32_t offset = m_text.Count();
    // The loop copies the terminator as well, which Text relies on to give a complete string.
    do
        m_text.Add(*name);
    while (*name++);
    for (CineCharToken& character : m_chars)
        if (character.token == token) {
            // A known token gets the new agent and name but keeps its voice, so the destructor can
            // still detach it.
            character.agent = agent;
            character.name = offset;
            return;
        }
    m_chars.Add({token, agent, offset, nullptr});
}

// Fails for an unknown token, missing view calls or an agent that is no longer valid. The outputs
// are set on success alone.
bool CinematicScript::CharPoint(uint32_t token, Coord3f* point, float* height) const {
    const CineCharToken* character = FindCharToken(token);
    const CinematicCliViewCalls* calls = ICiCliViewCalls();
    if (!character || !calls || !calls->valid(character->agent))
        return false;
    calls->position(character->agent, point);
    *height = calls->height(character->agent);
    return true;
}

// Stores the view both as the start, to which statements 24 and 32 return, and as the current
// camera. If no usable view is given, both keep their former values.
bool CinematicScript::TakeStartCamera() {
    CineAngle angle;
    Coord3f lookAt;
    if (!CiCliCameraGetStart(&angle, &lookAt))
        return false;
    m_startAngle = m_angle = angle;
    m_startLookAt = m_lookAt = lookAt;
    return true;
}

void CinematicScript::Begin() {
    m_flags |= CINE_FLAG_PLAYING;
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type) {
        // The volumes are saved before any statement can change the mix. End restores them if a
        // statement 13 did.
        m_savedVolumes[type] = SndGetVolume(type);
        SndSetVolumeScale(type, 1, 0);
    }
    TakeStartCamera();
    m_fov = m_startFov = CINE_FOV_DEFAULT;
}

void CinematicScript::AddKey(KeyList* list, const CineKey& key) {
    // The new key goes behind those of equal time: adding 2 to times 1, 2, 2 and 3 gives index 3.
    // StartTrack needs this so that its holding keys come before the track's own keys at the same
    // moment.
    const CineKey* at =
        std::upper_bound(list->keys.begin(), list->keys.end(), key.time,
                         [](float time, const CineKey& k) { return time < k.time; });
    const uint32_t index = uint32_t(at - list->keys.begin());
    // Adding first makes room and may move the storage, so the pointer is fetched again and only
    // the index is carried over.
    list->keys.Add(key);
    CineKey* keys = list->keys.Ptr();
    std::memmove(keys + index + 1, keys + index,
                 (list->keys.Count() - 1 - index) * sizeof(CineKey));
    keys[index] = key;
    // Keeps current on the same key when one is inserted at or before it. With current 2, an
    // insertion at 1 makes it 3.
    if (list->current >= 0 && int32_t(index) <= list->current)
        ++list->current;
}

// Past the cap the script ends: statement 90 can add more than it takes each round.
bool CinematicScript::AddEvents(CineEvent* events, uint32_t count, const char* source,
                                uint32_t value) {
    // The 64-bit sum can't wrap. The batch is checked as a whole, so either all of its events are
    // queued or none.
    if (m_events.Count() + uint64_t(count) > CINE_EVENT_LIMIT) {
        LogMsg(LOG_ERROR, "CinematicScript %s (%u): more than %u events, the script ends", source,
               value, CINE_EVENT_LIMIT);
        Finish();
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The running number settles ties between equal times, as a heap alone does not keep the
        // order of adding.
        events[i].order = m_eventOrder++;
        m_events.Add(events[i]);
        std::push_heap(m_events.begin(), m_events.end(), CiScriptLater);
    }
    return true;
}

// Turns a camera statement into a key at base plus its own time. Statements with no camera meaning
// fall through without effect.
void CinematicScript::ScheduleStatement(uint32_t index, float base) {
    const CinematicStatement& s = m_statements[index];
    CineKey key = {base + s.time, s.id, 0, {s.a.u, s.b.u, s.c.u}, {}};
    switch (s.id) {
    case 23:
        key.flags = CiScriptAngleEasing(s.d.u);
        key.v[0] = s.a.f;
        key.v[1] = s.b.f;
        key.v[2] = s.c.f;
        AddKey(&m_angles, key);
        return;
    case 24:
        key.flags = CiScriptAngleEasing(s.d.u);
        // Copies the four floats of the start angle as they are now, which gives interpolation a
        // goal. AdvanceAngle copies them again when the key is reached, because track 1 may take a
        // new start camera in between.
        std::memcpy(key.v, &m_startAngle, sizeof(key.v));
        AddKey(&m_angles, key);
        return;
    case 25:
    case 26:
        key.flags = CiScriptEasing(s.b.u);
        key.v[0] = s.id == 25 ? s.a.f : m_startFov;
        AddKey(&m_fovs, key);
        return;
    case 29:
    case 30:
    case 31:
    case 32:
        key.flags = CiScriptEasing(s.b.u) | (s.id == 29 ? uint32_t(CINE_KEY_FOLLOW) : 0u);
        AddKey(&m_lookAts, key);
        return;
    case 33:
        // Following and fixed together mean that the look point sticks to the character in every
        // update and is not blended towards beforehand.
        key.flags = CINE_KEY_FOLLOW | CINE_KEY_FIXED;
        AddKey(&m_lookAts, key);
        return;
    default:
        break;
    }
}

// Begins a track at the current clock. Track 1 also sets the clock to 0 and takes a new start
// camera. Unknown track numbers are ignored.
void CinematicScript::StartTrack(uint32_t track) {
    if (track >= m_tracks.Count())
        return;
    if (track == 1) {
        m_clock = 0;
        TakeStartCamera();
        m_flags |= CINE_FLAG_CAMERA_TAKEN;
    }
    // Adds keys that hold the present view at this moment, so that the track's first moves start
    // from where the camera is.
    if (track != 0) {
        CineKey angle = {
            m_clock, 23, 0, {}, {m_angle.distance, m_angle.yaw, m_angle.pitch, m_angle.fourth}};
        AddKey(&m_angles, angle);
        CineKey fov = {m_clock, 25, 0, {}, {m_fov}};
        AddKey(&m_fovs, fov);
        // The key is marked as resolved because it already holds its point. Without the mark,
        // statement 30 would look for a position token.
        CineKey lookAt = {m_clock, 30, CINE_KEY_RESOLVED, {}, {m_lookAt.x, m_lookAt.y, m_lookAt.z}};
        AddKey(&m_lookAts, lookAt);
    }
    TArray<CineEvent> events;
    const Track& run = m_tracks[track];
    for (uint32_t i = run.first; i < run.first + run.count; ++i) {
        const CinematicStatement& s = m_statements[i];
        if (CiScriptIsEvent(s.id)) {
            // For statement 90 slot A is the number of repeats and travels with the event. Other
            // events carry 0.
            events.Add({m_clock + s.time, i, s.group, s.id == 90 ? s.a.u : 0, 0});
        } else {
            ScheduleStatement(i, m_clock);
        }
    }
    // On failure Finish has cleared the key lists, so no current key may be set.
    if (!AddEvents(events.Ptr(), events.Count(), "track", track))
        return;
    for (KeyList* list : {&m_angles, &m_fovs, &m_lookAts})
        if (list->current < 0 && list->keys.Count())
            list->current = 0;
}

// Finds the last key reached and either holds its angle or blends towards the next one.
void CinematicScript::AdvanceAngle() {
    KeyList& list = m_angles;
    if (list.current < 0)
        return;
    // A loop is needed because one long frame can pass several keys.
    while (uint32_t(list.current) + 1 < list.keys.Count() &&
           list.keys[list.current + 1].time <= m_clock) {
        ++list.current;
        CineKey& reached = list.keys[list.current];
        // Refreshes the angle from the start camera that holds now.
        if (reached.statement == 24)
            std::memcpy(reached.v, &m_startAngle, sizeof(reached.v));
    }
    const CineKey& cur = list.keys[list.current];
    m_angle = {cur.v[0], cur.v[1], cur.v[2], cur.v[3]};
    if (uint32_t(list.current) + 1 >= list.keys.Count())
        return;
    CineKey& next = list.keys[list.current + 1];
    // Without interpolation the view holds here and jumps when the next key is reached.
    if (!(next.flags & CINE_KEY_INTERPOLATE))
        return;
    const float u = CiScriptWeight(m_clock, cur.time, next);
    const float fromYaw = CiScriptNormalise(cur.v[1]);
    float toYaw = CiScriptNormalise(next.v[1]);
    // With no direction given, the shorter way round is chosen and stored in the key, so it stays
    // the same for the whole turn. From 170 to -170 degrees the difference is -340, below -180, so
    // the yaw increases.
    if (!(next.flags & (CINE_KEY_DECREASING | CINE_KEY_INCREASING))) {
        const float turn = toYaw - fromYaw;
        const bool increasing = (turn > 0 && turn <= CI_SCRIPT_PI) || turn < -CI_SCRIPT_PI;
        next.flags |= increasing ? CINE_KEY_INCREASING : CINE_KEY_DECREASING;
    }
    // Moves the goal by a full turn so that a plain blend runs in the chosen direction. In the
    // example -170 becomes 190, and the halfway yaw is 180 instead of 0.
    if ((next.flags & CINE_KEY_INCREASING) && toYaw < fromYaw)
        toYaw += 2.0f * CI_SCRIPT_PI;
    else if (!(next.flags & CINE_KEY_INCREASING) && toYaw > fromYaw)
        toYaw -= 2.0f * CI_SCRIPT_PI;
    m_angle.distance = cur.v[0] + u * (next.v[0] - cur.v[0]);
    m_angle.yaw = CiScriptNormalise(fromYaw + u * (toYaw - fromYaw));
    m_angle.pitch = cur.v[2] + u * (next.v[2] - cur.v[2]);
    m_angle.fourth = cur.v[3] + u * (next.v[3] - cur.v[3]);
}

void CinematicScript::AdvanceFov() {
    KeyList& list = m_fovs;
    if (list.current < 0)
        return;
    while (uint32_t(list.current) + 1 < list.keys.Count() &&
           list.keys[list.current + 1].time <= m_clock) {
        ++list.current;
        CineKey& reached = list.keys[list.current];
        // As with the angle, the start value is taken when the key is reached.
        if (reached.statement == 26)
            reached.v[0] = m_startFov;
    }
    const CineKey& cur = list.keys[list.current];
    float fov = cur.v[0];
    if (uint32_t(list.current) + 1 < list.keys.Count()) {
        const CineKey& next = list.keys[list.current + 1];
        if (next.flags & CINE_KEY_INTERPOLATE)
            fov += CiScriptWeight(m_clock, cur.time, next) * (next.v[0] - fov);
    }
    // A value out of range is replaced by the default, so a bad script value can't leave the view
    // unusably narrow.
    m_fov = fov < CI_SCRIPT_FOV_MIN || fov > CI_SCRIPT_PI ? CINE_FOV_DEFAULT : fov;
}

// A key that follows a missing token fails every frame: it is logged once.
static void CiScriptLogMissing(CineKey* key, const char* format, uint32_t token) {
    if (key->flags & CINE_KEY_LOGGED)
        return;
    key->flags |= CINE_KEY_LOGGED;
    LogMsg(LOG_ERROR, format, token);
}

// Works out the point a look-at key aims at and marks the key as resolved. On failure the key is
// left as it was, so one resolved earlier keeps its last point when its character disappears.
bool CinematicScript::ResolveLookAt(CineKey* key) {
    Coord3f point;
    float height = 0;
    switch (key->statement) {
    case 29:
    case 33:
        if (!CharPoint(key->values[0], &point, &height)) {
            CiScriptLogMissing(key, "Character token %d unavailable for resolution",
                               key->values[0]);
            return false;
        }
        // Takes three quarters of the height off z: a height of 80 moves the point by 60.
        point.z -= 0.75f * height;
        break;
    case 30:
    case 31: {
        const CinePosToken* at = FindPosToken(key->values[0]);
        if (!at) {
            CiScriptLogMissing(key, "Position token %d unavailable for resolution", key->values[0]);
            return false;
        }
        point = at->point;
        // Statement 31 shifts the position by the full height of the character whose token is in
        // slot C.
        if (key->statement == 31) {
            Coord3f charPoint;
            if (!CharPoint(key->values[2], &charPoint, &height)) {
                CiScriptLogMissing(key, "Relative token %d unavailable for resolution",
                                   key->values[2]);
                return false;
            }
            point.z -= height;
        }
        break;
    }
    case 32:
        point = m_startLookAt;
        break;
    default:
        return false;
    }
    key->v[0] = point.x;
    key->v[1] = point.y;
    key->v[2] = point.z;
    key->flags |= CINE_KEY_RESOLVED;
    return true;
}

void CinematicScript::AdvanceLookAt() {
    KeyList& list = m_lookAts;
    // Cleared in each update and set again at the end if a blend took place, so GetCamera reports
    // the present state.
    m_flags &= ~CINE_FLAG_LOOK_AT_MOVING;
    if (list.current < 0)
        return;
    while (uint32_t(list.current) + 1 < list.keys.Count() &&
           list.keys[list.current + 1].time <= m_clock)
        ++list.current;
    CineKey& cur = list.keys[list.current];
    // Of the following keys, one from statement 33 is resolved again in each update while current.
    // One from statement 29 keeps the point it had when reached.
    if (!(cur.flags & CINE_KEY_RESOLVED) ||
        ((cur.flags & CINE_KEY_FOLLOW) && (cur.flags & CINE_KEY_FIXED)))
        ResolveLookAt(&cur);
    if (cur.flags & CINE_KEY_RESOLVED)
        m_lookAt = {cur.v[0], cur.v[1], cur.v[2]};
    if (uint32_t(list.current) + 1 >= list.keys.Count())
        return;
    CineKey& next = list.keys[list.current + 1];
    // A goal that follows a character is resolved anew for each update, so the blend heads for
    // where the character is now.
    if (!(next.flags & CINE_KEY_RESOLVED) || (next.flags & CINE_KEY_FOLLOW))
        ResolveLookAt(&next);
    // Both ends must have a point before a blend makes sense. Until then the current look point
    // stands.
    if (!(next.flags & CINE_KEY_INTERPOLATE) || (next.flags & CINE_KEY_FIXED) ||
        !(next.flags & CINE_KEY_RESOLVED) || !(cur.flags & CINE_KEY_RESOLVED))
        return;
    const float u = CiScriptWeight(m_clock, cur.time, next);
    m_lookAt = {cur.v[0] + u * (next.v[0] - cur.v[0]), cur.v[1] + u * (next.v[1] - cur.v[1]),
                cur.v[2] + u * (next.v[2] - cur.v[2])};
    m_flags |= CINE_FLAG_LOOK_AT_MOVING;
}

// The camera moves before the events run, so a track's keys react to the clock first. GetCamera
// still sees what the events of the same update change, such as the vertical offset.
void CinematicScript::Advance(float seconds) {
    m_clock += seconds;
    AdvanceAngle();
    AdvanceFov();
    AdvanceLookAt();
    while (m_events.Count() && m_events[0].time <= m_clock) {
        // The event is copied because running it can add to the queue or clear it. The loop then
        // looks at the queue afresh, so repeats that are already due run in the same update.
        const CineEvent event = m_events[0];
        // pop_heap moves the earliest event to the end of the array, where Shrink cuts it off.
        std::pop_heap(m_events.begin(), m_events.end(), CiScriptLater);
        m_events.Shrink(m_events.Count() - 1);
        RunEvent(event);
    }
}

bool CinematicScript::GetCamera(Coord3f* position, Coord3f* lookAt, float* fov, uint32_t* flags) {
    // A distance of 0 gives no direction to look along, so the script finishes and the caller ends
    // the cut-scene.
    if (m_angle.distance == 0) {
        LogMsg(LOG_ERROR,
               "Cinematic Camera: mission=%d, t=%g, lookAt=(%g,%g,%g) cam=(%g,%g,%d) "
               "lookAtStart=(%g,%g,%g), flags=%x",
               int32_t(MissionCliGetMission()), double(m_clock), double(m_lookAt.x),
               double(m_lookAt.y), double(m_lookAt.z), double(m_angle.yaw), double(m_angle.pitch),
               int32_t(m_angle.fourth), double(m_startLookAt.x), double(m_startLookAt.y),
               double(m_startLookAt.z), m_flags);
        Finish();
        return false;
    }
    const float d = m_angle.distance;
    *lookAt = m_lookAt;
    // Places the eye around the look point, the reverse of CiCliCameraGetStart. Distance 5, yaw 0
    // and a pitch with sine 0.8 give an offset of (3, 0, -4), before the vertical offset is taken
    // off z.
    position->x = m_lookAt.x + d * std::cos(m_angle.pitch) * std::cos(m_angle.yaw);
    position->y = m_lookAt.y + d * std::cos(m_angle.pitch) * std::sin(m_angle.yaw);
    position->z = m_lookAt.z - d * std::sin(m_angle.pitch) - m_verticalOffset;
    *fov = m_fov < CI_SCRIPT_FOV_MIN || m_fov > CI_SCRIPT_CAMERA_FOV_MAX ? CINE_FOV_DEFAULT : m_fov;
    if (m_flags & CINE_FLAG_LOOK_AT_MOVING)
        *flags |= 2;
    return true;
}

// Drops the remaining keys and events and puts the camera back to its start. With current at -1
// the three advance steps return early, so this view stays. It runs from within AddEvents too, so
// callers there must stop using the lists.
void CinematicScript::Finish() {
    m_flags |= CINE_FLAG_FINISHED;
    for (KeyList* list : {&m_angles, &m_fovs, &m_lookAts}) {
        list->keys.Clear();
        list->current = -1;
    }
    m_events.Clear();
    m_angle = m_startAngle;
    m_lookAt = m_startLookAt;
    m_fov = m_startFov;
}

void CinematicScript::End() {
    // Without a statement 13 the script has not touched the volumes, and changes made elsewhere in
    // the meantime are kept.
    if (!(m_flags & CINE_FLAG_VOLUMES))
        return;
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type) {
        SndSetVolume(type, m_savedVolumes[type]);
        SndSetVolumeScale(type, 1, 0);
    }
}

void CinematicScript::OnCaptionCallback(uintptr_t user) {
    auto* script = reinterpret_cast<CinematicScript*>(user);
    // The text is stored when a statement 41 runs. It stays after being shown, so a further
    // callback shows it again until another one replaces it.
    if (!script->m_pendingCaption.Count())
        return;
    const CinematicUiCaption caption = {script->m_pendingCaption.Ptr(), CI_SCRIPT_CAPTION_MS};
    FrameBroadcast(UI_MSG_CINEMATIC_CAPTION, &caption, nullptr);
}

// charToken and posToken are switches, while the token itself is in slot A. Without either, slot A
// holds the file, so the callers pick the file and volume from different slots.
void CinematicScript::PlaySound(const CinematicStatement& s, uint32_t charToken, uint32_t posToken,
                                uint32_t file, uint32_t volume, uint32_t sndFlags, bool voice) {
    // A file of 0 means no sound and is skipped without a log line.
    if (!file)
        return;
    if (file > CI_SCRIPT_FILE_ID_MAX) {
        LogMsg(LOG_ERROR, "CinematicScript sound (statement %u, file %u): no such file id", s.id,
               file);
        return;
    }
    char16_t name[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(file, name);
    HandleRec* sound = nullptr;
    CineCharToken* character = nullptr;
    if (charToken) {
        character = const_cast<CineCharToken*>(FindCharToken(s.a.u));
        const CinematicCliViewCalls* calls = ICiCliViewCalls();
        if (!character || !calls || !calls->valid(character->agent)) {
            LogMsg(LOG_ERROR, "Character token %d invalid agent", s.a.u);
            return;
        }
        Coord3f at;
        calls->position(character->agent, &at);
        const float position[3] = {at.x, at.y, at.z};
        uint32_t flags = sndFlags | CI_SCRIPT_SOUND_FLAT;
        // Of the flags passed by RunEvent, 1 and 3 skip this filter and 4 gets it, which here
        // means the voice of statement 19.
        if (!(sndFlags & 3))
            flags |= CI_SCRIPT_SOUND_FILTER;
        sound = SndPlay3d(name, flags, position, 0);
    } else if (const CinePosToken* point = posToken ? FindPosToken(s.a.u) : nullptr) {
        const float position[3] = {point->point.x, point->point.y, point->point.z};
        sound = SndPlay3d(name, sndFlags | CI_SCRIPT_SOUND_FLAT, position, 0);
    } else {
        // Also reached when the position token is unknown: the sound then plays without a
        // position.
        sound = SndPlay(name, sndFlags | CI_SCRIPT_SOUND_FLAT);
    }
    if (!sound)
        return;
    // A volume of 40 becomes 0.4, and 100 or more leaves the sound as it is.
    if (volume < 100)
        SndSetSoundVolume(sound, float(volume) / 100.0f);
    // The handle is kept so that the destructor can stop and close the sound.
    m_sounds.Add(sound);
    if (voice && character) {
        // Remembering the voice tells the destructor which agents to detach.
        character->voice = sound;
        ICiCliViewCalls()->attachVoice(character->agent, sound);
    }
}

void CinematicScript::Caption(const CinematicStatement& s) {
    const CineCharToken* character = FindCharToken(s.a.u);
    if (!character) {
        LogMsg(LOG_ERROR, "Character token %d invalid agent", s.a.u);
        return;
    }
    // Puts the character's name and one text into the say format as literals. Both captions of
    // statement 41 use it.
    auto build = [&](TextWordArray* out, uint32_t text) {
        const TextParam params[] = {
            {TEXT_PARAM_KIND_LITERAL_FIRST, uintptr_t(Text(character->name))},
            {TEXT_PARAM_KIND_LITERAL_FIRST + 1, uintptr_t(Text(text))},
            TEXT_PARAM_END};
        return TextEncodeIdParamsTo(out, CI_SCRIPT_TEXT_SAY, params);
    };
    TextWordArray shown;
    const CinematicUiCaption caption = {build(&shown, s.b.u), CI_SCRIPT_CAPTION_MS};
    FrameBroadcast(UI_MSG_CINEMATIC_CAPTION, &caption, nullptr);
    // The second text is encoded now but waits for the sound callback. It is copied into the
    // object, as the local array ends with this call.
    if (s.id == 41) {
        TextWordArray pending;
        const char16_t* coded = build(&pending, s.c.u);
        m_pendingCaption.Clear();
        do
            m_pendingCaption.Add(*coded);
        while (*coded++);
    }
}

// Queues all repeatable statements of the group again, from whichever track they came. A count of
// 3 gives three further rounds, because the repeat statement is queued with 2, then 1, then 0, and
// the last does nothing.
void CinematicScript::Repeat(const CineEvent& event) {
    if (!event.count)
        return;
    TArray<CineEvent> events;
    for (uint32_t k = m_groupFirst[event.group]; k < m_groupFirst[event.group + 1]; ++k) {
        const uint32_t i = m_groupStatements[k];
        const CinematicStatement& s = m_statements[i];
        // Times count from the moment the repeat was due, not from the clock, so long frames add
        // no drift. With a repeat due at 5 seconds, a statement at 1 second plays again at 6.
        if (CiScriptIsRepeated(s.id))
            events.Add({event.time + s.time, i, s.group, 0, 0});
        else if (s.id == 90)
            events.Add({event.time + s.time, i, s.group, event.count - 1, 0});
    }
    AddEvents(events.Ptr(), events.Count(), "repeat of group", event.group);
}

void CinematicScript::RunEvent(const CineEvent& event) {
    const CinematicStatement& s = m_statements[event.statement];
    const CinematicCliViewCalls* calls = ICiCliViewCalls();
    switch (s.id) {
    case 10: {
        const float seconds = float(s.a.u) / 1000.0f;
        FrameBroadcast(UI_MSG_CINEMATIC_FADE_IN, &seconds, nullptr);
        break;
    }
    case 11:
    case 12: {
        // Statement 11, and 12 with an index above 9, use opaque black and mode 7.
        CinematicUiFade fade = {float(s.a.u) / 1000.0f, 0xFF000000, 7};
        if (s.id == 12 && s.b.u <= 9) {
            fade.colour = CiScriptArgb(s_ciScriptColours[s.b.u]);
            fade.mode = s_ciScriptColours[s.b.u].mode;
        }
        FrameBroadcast(UI_MSG_CINEMATIC_FADE_OUT, &fade, nullptr);
        break;
    }
    case 13:
        if (s.b.u > 100 || s.a.u >= CINE_SOUND_CATEGORIES) {
            LogMsg(LOG_ERROR, "CinematicScript volume (category %u, volume %u): out of range",
                   s.a.u, s.b.u);
            break;
        }
        SndSetVolumeScale(s_ciScriptCategoryType[s.a.u], float(s.b.u) / 100.0f, s.c.u);
        // Tells End that the saved volumes have to be restored.
        m_flags |= CINE_FLAG_VOLUMES;
        break;
    case 14:
    case 16:
    case 18:
        PlaySound(s, 0, 0, s.a.u, s.b.u, s.id == 14 ? 1 : s.id == 16 ? 3 : 4, false);
        break;
    case 15:
    case 19:
        PlaySound(s, 1, 0, s.b.u, s.c.u, s.id == 15 ? 1 : 4, s.id == 19);
        break;
    case 17:
        PlaySound(s, 0, 1, s.b.u, s.c.u, 1, false);
        break;
    case 20:
        if (MapIsCreated())
            MapEnvFade(s.a.u, s.b.u, s.c.u);
        break;
    case 21: {
        const CinematicUiFloat2 msg = {float(s.a.u) * 0.32f, float(s.b.u) / 1000.0f};
        FrameBroadcast(UI_MSG_CINEMATIC_70, &msg, nullptr);
        break;
    }
    case 22: {
        const CinematicUiFloat3 msg = {float(s.a.u), float(s.b.u) / 100.0f, float(s.c.u) / 1000.0f};
        FrameBroadcast(UI_MSG_CINEMATIC_71, &msg, nullptr);
        break;
    }
    case 27: {
        Coord3f point;
        float height = 0;
        if (!CharPoint(s.a.u, &point, &height)) {
            LogMsg(LOG_ERROR, "Character token %d invalid agent", s.a.u);
            break;
        }
        // The offset is relative to a height of 80: a character of height 100 gives 20, which
        // GetCamera subtracts from the eye's z.
        m_verticalOffset = height - 80.0f;
        break;
    }
    case 28:
        m_verticalOffset = 0;
        break;
    case 34: {
        // Slot B is in seconds here, while the message wants milliseconds.
        const CinematicUiCaption caption = {Text(s.a.u), s.b.u * 1000};
        FrameBroadcast(UI_MSG_CINEMATIC_CAPTION, &caption, nullptr);
        break;
    }
    case 37:
    case 44:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 55:
    case 56:
    case 57:
    case 58: {
        // These statements share one path: the token is turned into an agent, and the view layer
        // tells them apart by the id it is given.
        const CineCharToken* character = FindCharToken(s.a.u);
        if (!character || !calls || !calls->valid(character->agent)) {
            LogMsg(LOG_ERROR, "Character token %d invalid agent", s.a.u);
            break;
        }
        // The log line is a hint for script writers, and the call below still goes ahead.
        if (s.id == 52 && !s.c.u)
            LogMsg(LOG_DEBUG,
                   "CharacterAnimateOffset will choose a random animation if offset is 0!");
        if (s.id == 53 && !s.c.u)
            LogMsg(
                LOG_DEBUG,
                "CharacterAnimateLoopBeginOffset will choose a random animation if offset is 0!");
        calls->charView(character->agent, s.id, s.b.u, s.c.u);
        break;
    }
    case 40:
    case 41:
        Caption(s);
        break;
    case 76: {
        const CinematicUiTexts msg = {Text(s.a.u), Text(s.b.u), s.c.u};
        FrameBroadcast(UI_MSG_CINEMATIC_TEXTS, &msg, nullptr);
        break;
    }
    case 82:
        PostProcFadeIn(float(s.a.u) / 1000.0f);
        break;
    case 83:
        PostProcSetBloom(float(s.a.u) / 100.0f);
        break;
    case 84:
        PostProcSetMotionBlur(float(s.a.u) / 100.0f, float(s.b.u) / 100.0f);
        break;
    case 85:
        PostProcFadeOut(float(s.a.u) / 1000.0f);
        break;
    case 86:
        // The colour sits in slot C and the last argument comes from slot B. An index above 9
        // gives colour 0.
        PostProcSetTint(float(s.a.u) / 100.0f,
                        s.c.u <= 9 ? CiScriptArgb(s_ciScriptColours[s.c.u]) : 0,
                        float(s.b.u) / 100.0f);
        break;
    case 89:
        if (MapIsCreated())
            MapEnableTerrain(s.a.u != 0);
        break;
    case 90:
        Repeat(event);
        break;
    default: // 1: no effect here
        break;
    }
}
