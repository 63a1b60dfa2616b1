/*
 * Drives a CinematicScript with hand-built statement bytes and checks what comes out: parsed
 * statements and tokens, the camera, UI broadcasts, view calls and log lines. A typical test fills
 * a Bytes, hands it to Build, which parses it and by default begins the script, then calls
 * StartTrack to schedule a track and Advance to move the clock in seconds. The script sees the
 * camera and characters held in W(), so a test sets the camera before the call that takes it.
 * Broadcasts pile up because the fixture's Take only filters them, while m_log.Take() hands over
 * just the lines since its last call.
 */
#include "CiCliTestFixture.h"

#include <gmock/gmock.h>

#include <algorithm>

using ci_test::Bytes;
using ci_test::F;
using ci_test::PI;
using ci_test::W;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

constexpr float DEG = PI / 180;

// Three statements on tracks 1, 1, 2 of the given header.
Bytes CiScriptThree(uint8_t header) {
    // A nonzero header makes At write one group byte per statement, so the sizes are 1 + 8 + 12 +
    // 15 = 36 bytes without groups and 1 + 9 + 13 + 16 = 39 with them.
    Bytes b(header);
    b.At(10, 1, 500, 7).U16(250);
    // Negative degrees go in as two's complement: -90 becomes the 16-bit 0xFFA6 and -30 the byte
    // 0xE2, so the parser has to sign-extend both.
    b.At(23, 1, 1000, 7).U16(300).U16(uint16_t(-90)).U8(uint8_t(-30)).U8(0);
    b.At(34, 2, 2000, 9).Text(u"H\u0100i").U8(3); // a character with a zero low byte
    return b;
}

} // namespace

// Adds nothing to CiCliTest; it gives these tests their suite name and the angle tests below a
// base.
class CiScriptTest : public CiCliTest {};

TEST_F(CiScriptTest, TheHeaderByteSaysWhetherGroupKeysAreInTheBytes) {
    const Bytes without = CiScriptThree(0), with = CiScriptThree(1);
    // One group byte for each of the three statements.
    EXPECT_EQ(with.Size(), without.Size() + 3);
    for (const Bytes* bytes : {&without, &with}) {
        CinematicScript* script = Build(*bytes, false);
        const TArray<CinematicStatement>& s = script->Statements();
        ASSERT_EQ(s.Count(), 3u);
        EXPECT_EQ(s[0].id, 10u);
        EXPECT_EQ(s[0].track, 1u);
        // Times are milliseconds in the bytes and seconds once parsed: 500 becomes 0.5.
        EXPECT_FLOAT_EQ(s[0].time, 0.5f);
        EXPECT_EQ(s[0].a.u, 250u);
        EXPECT_FLOAT_EQ(s[1].a.f, 300.0f);
        EXPECT_NEAR(s[1].b.f, -PI / 2, 1e-5f);
        EXPECT_NEAR(s[1].c.f, -30 * DEG, 1e-5f);
        EXPECT_EQ(s[2].id, 34u);
        // U+0100 is stored as the bytes 00 01, so a reader that took a single zero byte for the
        // end of the text would return only "H".
        EXPECT_EQ(std::u16string(script->Text(s[2].a.u)), u"H\u0100i");
        EXPECT_EQ(s[2].b.u, 3u);
        const bool grouped = bytes == &with;
        // Without group bytes the statements still parse and their group reads 0, although the
        // builder was given 7 and 9.
        EXPECT_EQ(s[0].group, grouped ? 7u : 0u);
        EXPECT_EQ(s[2].group, grouped ? 9u : 0u);
        uint32_t first = 0, count = 0;
        // The table is indexed by track number up to the highest one used, so tracks 1 and 2 need
        // three entries, with 0 unused. Each entry is a range into the statement array: track 1
        // covers 0 and 1, track 2 covers 2.
        EXPECT_EQ(script->TrackCount(), 3u);
        ASSERT_TRUE(script->GetTrack(1, &first, &count));
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(count, 2u);
        ASSERT_TRUE(script->GetTrack(2, &first, &count));
        EXPECT_EQ(first, 2u);
        EXPECT_EQ(count, 1u);
        EXPECT_FALSE(script->GetTrack(3, &first, &count));
    }
    EXPECT_EQ(m_log.Take(), "");
}

TEST_F(CiScriptTest, PositionTokensAreDefinedNotStatements) {
    Bytes b;
    // Token definitions carry no track, group or time, so they are written with U8 rather than At,
    // which would add those fields.
    b.U8(8).U8(4).U32(uint32_t(-100)).U32(200).U32(uint32_t(-3));
    b.U8(9).U8(5).U32(7).U32(8);
    b.U8(8).U8(4).U32(1).U32(2).U32(3); // replaces token 4
    b.At(1, 0, 0).U32(0);
    CinematicScript* script = Build(b, false);
    // Five records went in, but the four definitions land in the token table and only statement 1
    // counts.
    EXPECT_EQ(script->Statements().Count(), 1u);
    const CinePosToken* four = script->FindPosToken(4);
    ASSERT_TRUE(four);
    EXPECT_FLOAT_EQ(four->point.x, 1);
    EXPECT_FLOAT_EQ(four->point.z, 3);
    const CinePosToken* five = script->FindPosToken(5);
    ASSERT_TRUE(five);
    EXPECT_FLOAT_EQ(five->point.x, 7);
    EXPECT_FLOAT_EQ(five->point.z, 0); // no map: no terrain altitude
    // The replacement above overwrote the negative coordinates of token 4, so a second script
    // checks that they are read as signed.
    Bytes negative;
    negative.U8(8).U8(1).U32(uint32_t(-100)).U32(200).U32(uint32_t(-3));
    EXPECT_FLOAT_EQ(Build(negative, false)->FindPosToken(1)->point.x, -100);
}

TEST_F(CiScriptTest, BytesThatEndInsideAStatementKeepTheStatementsBefore) {
    const Bytes full = CiScriptThree(1);
    // The running ends are 1, 10, 23 and 39. Entry n is the size at which exactly n statements are
    // complete, with entry 0 the header alone.
    const uint32_t ends[] = {1, 1 + 9, 1 + 9 + 13, full.Size()}; // statement boundaries
    for (uint32_t size = 0; size <= full.Size(); ++size) {
        // Built here rather than through Build because the size is not that of the whole Bytes;
        // the fixture still owns the result and deletes the last one.
        delete m_script;
        m_script = new CinematicScript(full.Data(), size);
        uint32_t whole = 0;
        // Counts the statements that fit into size bytes. For size 15, ends[1] = 10 fits and
        // ends[2] = 23 does not, so whole is 1; the test against 3 keeps the index inside ends.
        while (whole < 3 && ends[whole + 1] <= size)
            ++whole;
        EXPECT_EQ(m_script->Statements().Count(), whole) << size;
        // Ending on a boundary is no error, so a lone header byte is a valid empty script, while
        // no bytes at all are invalid.
        const bool cut = size == 0 || (size != ends[whole]);
        EXPECT_EQ(m_log.Take(), cut ? "Error: Invalid cinematic script received\n" : "") << size;
    }
}

TEST_F(CiScriptTest, AnUndefinedStatementRejectsTheScript) {
    for (uint8_t id : {2, 35, 91, 94, 95, 255}) {
        Bytes b;
        // A valid token and a valid statement come first, to show that an unknown id discards them
        // too. Truncated bytes, by contrast, keep what was read before the cut.
        b.U8(8).U8(1).U32(1).U32(2).U32(3);
        b.At(10, 1, 0).U16(5);
        b.U8(id).U8(1).U32(0).U32(0);
        CinematicScript* script = Build(b, false);
        EXPECT_EQ(script->Statements().Count(), 0u) << int(id);
        EXPECT_EQ(script->TrackCount(), 0u);
        EXPECT_FALSE(script->FindPosToken(1));
        EXPECT_THAT(m_log.Take(), HasSubstr("Invalid cinematic script received"));
        // A rejected script can still be started and advanced by its caller; with no tracks left,
        // both calls must simply return.
        script->StartTrack(1);
        script->Advance(1);
    }
}

TEST_F(CiScriptTest, ATrackIsScheduledAtTheClock) {
    Bytes b;
    b.At(10, 1, 0).U16(1);
    b.At(10, 2, 0).U16(2);
    b.At(10, 2, 1500).U16(3);
    CinematicScript* script = Build(b);
    script->StartTrack(1);
    // The clock now stands at 10, so track 2, started next, has its events due at 10 and 11.5
    // rather than at 0 and 1.5.
    script->Advance(10);
    EXPECT_EQ(Take(UI_MSG_CINEMATIC_FADE_IN).size(), 1u);
    script->StartTrack(2);
    script->StartTrack(3); // past the table
    // A zero step leaves the clock alone but still plays what is already due. The count of 2
    // includes the message of track 1.
    script->Advance(0);
    ASSERT_EQ(Take(UI_MSG_CINEMATIC_FADE_IN).size(), 2u);
    EXPECT_FLOAT_EQ(F(Take(UI_MSG_CINEMATIC_FADE_IN)[1].words[0]), 0.002f);
    // The clock reaches 11.49, just short of the event at 11.5; the next step to 11.51 passes it.
    script->Advance(1.49f);
    EXPECT_EQ(Take(UI_MSG_CINEMATIC_FADE_IN).size(), 2u);
    script->Advance(0.02f);
    ASSERT_EQ(Take(UI_MSG_CINEMATIC_FADE_IN).size(), 3u);
    EXPECT_FLOAT_EQ(F(Take(UI_MSG_CINEMATIC_FADE_IN)[2].words[0]), 0.003f);
    EXPECT_TRUE(script->EventsEmpty());
    // Track 1 again starts the clock from 0 and takes the game camera again.
    W().cameraPosition = {0, 40, 0};
    script->StartTrack(1);
    EXPECT_EQ(script->Clock(), 0.0f);
    EXPECT_TRUE(script->Flags() & CINE_FLAG_CAMERA_TAKEN);
    EXPECT_FLOAT_EQ(script->Angle().distance, 40);
}

TEST_F(CiScriptTest, TheStartCameraComesFromTheGameCamera) {
    W().cameraLookAt = {10, 20, 30};
    W().cameraPosition = {10, 120, 30 - 100}; // 100 along y, 100 up (z down is up)
    // A header with no statements is enough here, since Begin takes the camera without needing a
    // track.
    CinematicScript* script = Build(Bytes());
    // The offset from look-at to camera is (0, 100, -100): length 141.42, yaw 90 degrees along y,
    // and pitch 45 degrees upwards.
    EXPECT_NEAR(script->Angle().distance, 100 * std::sqrt(2.0f), 1e-3f);
    EXPECT_NEAR(script->Angle().yaw, PI / 2, 1e-5f);
    EXPECT_NEAR(script->Angle().pitch, PI / 4, 1e-5f);
    EXPECT_FLOAT_EQ(script->Fov(), CINE_FOV_DEFAULT);
    Coord3f position, lookAt;
    float fov = 0;
    uint32_t flags = 0;
    // The position is rebuilt from look-at, yaw, pitch and distance, so getting back (10, 120,
    // -70) shows that the conversion reverses.
    ASSERT_TRUE(script->GetCamera(&position, &lookAt, &fov, &flags));
    EXPECT_NEAR(position.x, 10, 1e-3f);
    EXPECT_NEAR(position.y, 120, 1e-3f);
    EXPECT_NEAR(position.z, -70, 1e-3f);
    EXPECT_FLOAT_EQ(lookAt.y, 20);
    EXPECT_EQ(flags, 0u);
    // Straight down has no yaw: the camera is not taken.
    W().cameraPosition = {10, 20, -50};
    Build(Bytes());
    EXPECT_THAT(m_log.Take(), HasSubstr("CiCliCameraGetStart"));
}

TEST_F(CiScriptTest, AZeroCameraDistanceFinishesTheScriptWithALogLine) {
    // With no answer to the view request the distance stays 0. Begin logs that, and GetCamera then
    // returns false instead of a camera.
    W().answerCamera = false;
    CinematicScript* script = Build(Bytes());
    EXPECT_THAT(m_log.Take(), HasSubstr("no game camera answered"));
    Coord3f position, lookAt;
    float fov = 0;
    uint32_t flags = 0;
    EXPECT_FALSE(script->GetCamera(&position, &lookAt, &fov, &flags));
    EXPECT_THAT(m_log.Take(), HasSubstr("Cinematic Camera: mission="));
    EXPECT_TRUE(script->Flags() & CINE_FLAG_FINISHED);
}

// Angle keys at 0 (distance 100, yaw A) and 2 s (distance 200, yaw B, easing D),
// read at 1 s.
class CiScriptAngleTest : public CiScriptTest {
protected:
    // Reads the angle halfway between the two keys, at weight 0.5 before easing. The easing byte
    // belongs to the key being approached, so the first key's is left at 0.
    CineAngle At1(int16_t yawA, int16_t yawB, uint8_t easing) {
        Bytes b;
        b.At(23, 0, 0).U16(100).U16(uint16_t(yawA)).U8(0).U8(0);
        b.At(23, 0, 2000).U16(200).U16(uint16_t(yawB)).U8(0).U8(easing);
        CinematicScript* script = Build(b);
        script->StartTrack(0);
        script->Advance(1);
        return script->Angle();
    }
};

TEST_F(CiScriptAngleTest, EasingGivesLinearCubicOrRootWeights) {
    // Byte 0 holds the old key until the next is due. Bit 0x08 cubes the weight, 0.5 to 0.125,
    // hence 112.5. Bit 0x10 raises it to the power 0.333, about 0.794, hence 179.4, and wins when
    // both are set. Other nonzero values are linear.
    const struct {
        uint8_t easing;
        float distance;
    } cases[] = {
        {0, 100},
        {1, 150},
        {0x08, 112.5f},
        {0x09, 112.5f},
        {0x10, 100 + 100 * std::pow(0.5f, 0.333f)},
        {0x18, 100 + 100 * std::pow(0.5f, 0.333f)},
        {0x20, 150},
        {0x26, 150},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(At1(0, 0, c.easing).distance, c.distance, 1e-3f) << int(c.easing);
}

TEST_F(CiScriptAngleTest, TheYawTakesTheShorterTurnUnlessTheKeySaysOtherwise) {
    // The turn is 20 degrees across the seam, so the midpoint may come out as +180 or -180
    // degrees; fabs accepts either.
    EXPECT_NEAR(std::fabs(At1(170, -170, 1).yaw), PI, 1e-4f); // through 180
    EXPECT_NEAR(std::fabs(At1(-170, 170, 1).yaw), PI, 1e-4f);
    EXPECT_NEAR(At1(10, 50, 1).yaw, 30 * DEG, 1e-4f);
    // Forced to decrease, the yaw goes 340 degrees down from 170, and half of that lands on 0.
    EXPECT_NEAR(At1(170, -170, 1 | 2).yaw, 0, 1e-4f); // decreasing: the long way
    // Going down from 10 to 50 takes 320 degrees; half way is 10 - 160 = -150.
    EXPECT_NEAR(At1(10, 50, 1 | 2).yaw, -150 * DEG, 1e-4f);
    EXPECT_NEAR(At1(10, 50, 1 | 4).yaw, 30 * DEG, 1e-4f);
    // Going up from 50 to 10 takes 320 degrees; half way is 50 + 160 = 210, which wraps to -150.
    EXPECT_NEAR(At1(50, 10, 1 | 4).yaw, -150 * DEG, 1e-4f); // increasing: the long way
    // With both direction bits set, increasing wins; decreasing would have given 30.
    EXPECT_NEAR(At1(50, 10, 1 | 6).yaw, -150 * DEG, 1e-4f);
}

TEST_F(CiScriptTest, TheFieldOfViewFallsBackTo75DegreesOutsideItsRange) {
    // Accepted values include 30 and 127, the largest signed byte; 29 is just below the range. The
    // script's own value and the one GetCamera returns are checked separately.
    const struct {
        uint8_t degrees;
        float script, camera;
    } cases[] = {
        {20, CINE_FOV_DEFAULT, CINE_FOV_DEFAULT},
        {29, CINE_FOV_DEFAULT, CINE_FOV_DEFAULT},
        {30, 30 * DEG, 30 * DEG},
        {100, 100 * DEG, 100 * DEG},
        {127, 127 * DEG, 127 * DEG},
        {150, CINE_FOV_DEFAULT, CINE_FOV_DEFAULT}, // a signed byte: -106 degrees
    };
    for (const auto& c : cases) {
        Bytes b;
        b.At(25, 0, 0).U8(c.degrees).U8(0);
        CinematicScript* script = Build(b);
        script->StartTrack(0);
        // A zero step is enough, because the key is due at time 0.
        script->Advance(0);
        EXPECT_NEAR(script->Fov(), c.script, 1e-5f) << int(c.degrees);
        Coord3f position, lookAt;
        float fov = 0;
        uint32_t flags = 0;
        ASSERT_TRUE(script->GetCamera(&position, &lookAt, &fov, &flags));
        EXPECT_NEAR(fov, c.camera, 1e-5f) << int(c.degrees);
    }
}

TEST_F(CiScriptTest, LookAtKeysResolveTokensAndFollowCharacters) {
    W().characters = {{55, {100, 200, 300}, 40}};
    Bytes b;
    b.U8(8).U8(3).U32(10).U32(20).U32(30);
    b.At(29, 0, 0).U8(1).U8(0);          // character: z minus 0.75 of its height
    b.At(30, 0, 1000).U8(3).U8(0);       // point
    b.At(31, 0, 2000).U8(3).U8(0).U8(1); // point, z minus the character's height
    b.At(30, 0, 3000).U8(4).U8(0);       // unknown point
    b.At(32, 0, 4000).U8(0);             // start look-at
    b.At(30, 0, 5000).U8(3).U8(1);       // interpolated (linear) from the start
    // Set before Build, which takes the start look-at that statement 32 returns to. The camera is
    // kept 100 away along x so that a distance and a yaw exist.
    W().cameraLookAt = {-5, -5, -5};
    W().cameraPosition = {95, -5, -5};
    CinematicScript* script = Build(b);
    script->AddCharToken(1, 55, u"Ann");
    script->StartTrack(0);
    script->Advance(0);
    // Up is negative z, so three quarters of the height 40 is subtracted: 300 - 30 = 270.
    EXPECT_FLOAT_EQ(script->LookAt().z, 300 - 30);
    W().characters[0].position.x = 150; // followed every frame while current
    script->Advance(0.5f);
    EXPECT_FLOAT_EQ(script->LookAt().x, 100); // 29 follows only as the next key
    script->Advance(0.5f);
    EXPECT_FLOAT_EQ(script->LookAt().x, 10);
    script->Advance(1);
    // Token 3 has z 30 and the character is 40 high, giving -10.
    EXPECT_FLOAT_EQ(script->LookAt().z, 30 - 40);
    script->Advance(1);
    EXPECT_FLOAT_EQ(script->LookAt().z, 30 - 40); // the point stays
    // Tried as the next key and again as the current one: logged once.
    EXPECT_EQ(m_log.Take(), "Error: Position token 4 unavailable for resolution\n");
    script->Advance(1);
    EXPECT_FLOAT_EQ(script->LookAt().x, -5);
    script->Advance(0.5f);
    // Half way on the linear path from the start look-at -5 to the point's 10: -5 + 7.5 = 2.5.
    EXPECT_NEAR(script->LookAt().x, 2.5f, 1e-4f);
    Coord3f position, lookAt;
    float fov = 0;
    uint32_t flags = 0;
    ASSERT_TRUE(script->GetCamera(&position, &lookAt, &fov, &flags));
    // The camera flags read 2 while the look-at is travelling; half a second later the key is
    // reached and the moving flag is gone.
    EXPECT_EQ(flags, 2u);
    script->Advance(0.5f);
    EXPECT_FALSE(script->Flags() & CINE_FLAG_LOOK_AT_MOVING);
}

TEST_F(CiScriptTest, AFixedCharacterKeyIsNotInterpolatedTowards) {
    W().characters = {{55, {100, 0, 40}, 40}};
    Bytes b;
    b.At(30, 0, 0).U8(3).U8(0);
    b.At(33, 0, 1000).U8(1);
    b.At(29, 0, 3000).U8(2).U8(8);
    // The token comes after the key that uses it. That works because the bytes are parsed in full
    // before a track plays and looks tokens up.
    b.U8(8).U8(3).U32(0).U32(0).U32(0);
    CinematicScript* script = Build(b);
    script->AddCharToken(1, 55, u"Ann");
    script->StartTrack(0);
    script->Advance(0.5f);
    // Half way to statement 33 the look-at has not moved. It jumps to the character only when the
    // key falls due at 1 s.
    EXPECT_FLOAT_EQ(script->LookAt().x, 0);
    script->Advance(0.5f);
    EXPECT_FLOAT_EQ(script->LookAt().x, 100);
    EXPECT_FLOAT_EQ(script->LookAt().z, 10);
    W().characters[0].position.x = 120; // the current fixed key follows its character
    script->Advance(0.1f);
    EXPECT_FLOAT_EQ(script->LookAt().x, 120);
    // The key at 3 s is tried as soon as it is next in line, so its missing character is logged by
    // 1.1 s.
    EXPECT_THAT(m_log.Take(), HasSubstr("Character token 2 unavailable for resolution"));
}

TEST_F(CiScriptTest, EventsShowTheirUiMessages) {
    Bytes b;
    b.At(10, 0, 0).U16(1500);
    b.At(11, 0, 0).U16(500);
    b.At(12, 0, 0).U16(250).U8(3);
    b.At(12, 0, 0).U16(250).U8(10);
    b.At(12, 0, 0).U16(250).U8(9);
    b.At(21, 0, 0).U8(100).U32(2000);
    b.At(22, 0, 0).U8(7).U8(50).U32(3000);
    b.At(34, 0, 0).Text(u"Look").U8(4);
    b.At(76, 0, 0).Text(u"A").Text(u"B").U16(9);
    CinematicScript* script = Build(b);
    script->StartTrack(0);
    script->Advance(0);
    // Statements with the same time play in byte order, so index n here belongs to the nth
    // statement above. Words are raw 32-bit payload, and F turns those holding a float back into
    // one.
    const std::vector<gm_test::Broadcast>& got = gm_test::R().broadcasts;
    ASSERT_EQ(got.size(), 9u);
    EXPECT_FLOAT_EQ(F(got[0].words[0]), 1.5f);
    // The first word is matched against itself only to fix the count at three; its value is
    // checked as a float on the next line.
    EXPECT_THAT(got[1].words, ElementsAre(got[1].words[0], 0xFF000000u, 7u));
    EXPECT_FLOAT_EQ(F(got[1].words[0]), 0.5f);
    EXPECT_THAT(got[2].words, ElementsAre(got[2].words[0], 0x23288CFFu, 4u));
    // Selector 10 of statement 12 produces the same last two words as statement 11.
    EXPECT_THAT(got[3].words, ElementsAre(got[3].words[0], 0xFF000000u, 7u));
    EXPECT_THAT(got[4].words, ElementsAre(got[4].words[0], 0xFFFFFFFFu, 4u));
    // The byte 100 comes out as 32.0, whereas statement 22 below turns 50 into 0.5 by dividing by
    // 100.
    EXPECT_FLOAT_EQ(F(got[5].words[0]), 32.0f);
    EXPECT_FLOAT_EQ(F(got[5].words[1]), 2.0f);
    EXPECT_FLOAT_EQ(F(got[6].words[0]), 7.0f);
    EXPECT_FLOAT_EQ(F(got[6].words[1]), 0.5f);
    EXPECT_FLOAT_EQ(F(got[6].words[2]), 3.0f);
    EXPECT_EQ(got[7].text, u"Look");
    EXPECT_EQ(got[7].words[0], 4000u);
    // The bar is put in by RecordProc to join the two texts; the script sends them separately.
    EXPECT_EQ(got[8].text, u"A|B");
    EXPECT_EQ(got[8].words[0], 9u);
}

TEST_F(CiScriptTest, CharacterStatementsReachTheirViews) {
    W().characters = {{55, {0, 0, 0}, 180}};
    Bytes b;
    b.At(37, 0, 0).U32(1).U8(50).U16(700);
    b.At(44, 0, 0).U32(1).U8(3);
    // The zero offset only causes a log line; the call still goes out, with 0x1234 printed as
    // 4660.
    b.At(52, 0, 0).U32(1).U32(0x1234).U32(0);
    b.At(57, 0, 0).U32(1).U32(9).U8(25);
    // Token 2 was never added, so this statement is logged and makes no view call, which the exact
    // list below confirms.
    b.At(54, 0, 0).U32(2);
    b.At(27, 0, 0).U32(1);
    CinematicScript* script = Build(b);
    script->AddCharToken(1, 55, u"Ann");
    script->StartTrack(0);
    script->Advance(0);
    EXPECT_THAT(W().viewCalls, ElementsAre("view 55 37 50 700", "view 55 44 3 0",
                                           "view 55 52 4660 0", "view 55 57 9 25"));
    const std::string log = m_log.Take();
    EXPECT_THAT(log,
                HasSubstr("CharacterAnimateOffset will choose a random animation if offset is 0!"));
    EXPECT_THAT(log, HasSubstr("Character token 2 invalid agent"));
    Coord3f position, lookAt;
    float fov = 0;
    uint32_t flags = 0;
    ASSERT_TRUE(script->GetCamera(&position, &lookAt, &fov, &flags));
    EXPECT_NEAR(position.z, -100, 1e-3f); // the vertical offset: 180 - 80
}

TEST_F(CiScriptTest, ARepeatPlaysItsGroupAgainForEachCount) {
    W().characters = {{55, {0, 0, 0}, 100}};
    // Groups exist only with a nonzero header; with 0 the builder would drop the keys 4 and 5.
    Bytes b(1);
    b.At(54, 0, 0, 4).U32(1);       // repeated
    b.At(44, 0, 0, 4).U32(1).U8(2); // not a statement that repeats
    b.At(10, 0, 0, 4).U16(1);
    b.At(10, 0, 0, 5).U16(2); // another group
    b.At(90, 0, 1000, 4).U8(3);
    CinematicScript* script = Build(b);
    script->AddCharToken(1, 55, u"Ann");
    script->StartTrack(0);
    for (int i = 0; i < 10; ++i)
        script->Advance(1);
    // One play by the track plus three repeats. Statement 44 shares the group but is left out of
    // the repeats, so it shows once.
    EXPECT_EQ(std::count(W().viewCalls.begin(), W().viewCalls.end(), "view 55 54 0 0"), 4);
    EXPECT_EQ(std::count(W().viewCalls.begin(), W().viewCalls.end(), "view 55 44 2 0"), 1);
    uint32_t group4 = 0;
    for (const gm_test::Broadcast& broadcast : Take(UI_MSG_CINEMATIC_FADE_IN))
        group4 += F(broadcast.words[0]) == 0.001f;
    EXPECT_EQ(group4, 4u); // the track's play and three repeats
    // Four from group 4 and one from group 5, which the repeat does not touch.
    EXPECT_EQ(Take(UI_MSG_CINEMATIC_FADE_IN).size(), 5u);
    EXPECT_TRUE(script->EventsEmpty());
}

TEST_F(CiScriptTest, TwoRepeatsInAGroupStopAtTheEventCap) {
    Bytes b(1);
    b.At(1, 0, 0, 4).U32(0);
    // Each of these statements lies in the group the other replays, so the events multiply within
    // a single Advance(0). The cap is what ends the loop: the script finishes and its list is
    // emptied.
    b.At(90, 0, 0, 4).U8(255);
    b.At(90, 0, 0, 4).U8(255);
    CinematicScript* script = Build(b);
    script->StartTrack(0);
    script->Advance(0);
    EXPECT_THAT(m_log.Take(), HasSubstr("more than 65536 events, the script ends"));
    EXPECT_TRUE(script->Flags() & CINE_FLAG_FINISHED);
    EXPECT_TRUE(script->EventsEmpty());
}

TEST_F(CiScriptTest, TheSoundKeyAndTheCaptionCallbackLiveWithTheScript) {
    W().characters = {{55, {0, 0, 0}, 180}};
    // Starts from a known 0, so the 1 read after Build must come from the script.
    SndSetKeyValue(CINE_SOUND_KEY_RUNNING, 0);
    Bytes b;
    b.At(41, 0, 0).U32(1).Text(u"now").Text(u"later");
    CinematicScript* script = Build(b);
    EXPECT_EQ(SndGetKeyValue(CINE_SOUND_KEY_RUNNING), 1u);
    SndScriptInvokeCallback(CINE_SOUND_CALLBACK_CAPTION);
    EXPECT_TRUE(gm_test::R().broadcasts.empty()); // no pending caption yet
    script->AddCharToken(1, 55, u"Ann");
    script->StartTrack(0);
    script->Advance(0);
    ASSERT_EQ(Take(UI_MSG_CINEMATIC_CAPTION).size(), 1u);
    const std::u16string shown = Take(UI_MSG_CINEMATIC_CAPTION)[0].text;
    EXPECT_NE(shown.find(u"now"), std::u16string::npos);
    EXPECT_NE(shown.find(u"Ann"), std::u16string::npos);
    EXPECT_EQ(Take(UI_MSG_CINEMATIC_CAPTION)[0].words[0], 10000u);
    // The sound callback shows the second text of statement 41, which was held back when the first
    // was shown.
    SndScriptInvokeCallback(CINE_SOUND_CALLBACK_CAPTION);
    ASSERT_EQ(Take(UI_MSG_CINEMATIC_CAPTION).size(), 2u);
    const std::u16string pending = Take(UI_MSG_CINEMATIC_CAPTION)[1].text;
    EXPECT_NE(pending.find(u"later"), std::u16string::npos);
    delete m_script;
    // Cleared so that TearDown does not delete the script a second time.
    m_script = nullptr;
    EXPECT_EQ(SndGetKeyValue(CINE_SOUND_KEY_RUNNING), 0u);
    // The bytes hold no statement 37, so the script made this call itself, and just once although
    // two captions were shown.
    EXPECT_THAT(W().viewCalls, ElementsAre("view 55 37 100 0"));
    // After deletion the callback must no longer reach the script: the caption count stays at 2.
    SndScriptInvokeCallback(CINE_SOUND_CALLBACK_CAPTION);
    EXPECT_EQ(Take(UI_MSG_CINEMATIC_CAPTION).size(), 2u);
}

TEST_F(CiScriptTest, AVolumeStatementOutsideItsRangeIsLoggedAndSkipped) {
    // The accepted ends are categories 0 to 3 and volumes 0 to 100; 4 and 101 are the first values
    // past them. A log line appears exactly when the flag is not set.
    const struct {
        uint8_t category, volume;
        bool taken;
    } cases[] = {{0, 100, true}, {3, 0, true}, {4, 50, false}, {0, 101, false}};
    for (const auto& c : cases) {
        Bytes b;
        b.At(13, 0, 0).U8(c.category).U8(c.volume).U16(100);
        CinematicScript* script = Build(b);
        script->StartTrack(0);
        script->Advance(0);
        EXPECT_EQ(bool(script->Flags() & CINE_FLAG_VOLUMES), c.taken) << int(c.category);
        EXPECT_EQ(m_log.Take().empty(), c.taken) << int(c.volume);
        script->End();
    }
}

TEST_F(CiScriptTest, ATrackFillsTheEventListUpToItsCap) {
    // Exactly the limit fits. One more does not give a shortened list: the script finishes with no
    // events at all.
    for (uint32_t events : {CINE_EVENT_LIMIT, CINE_EVENT_LIMIT + 1}) {
        Bytes b;
        for (uint32_t i = 0; i < events; ++i)
            b.At(1, 0, i).U32(0);
        CinematicScript* script = Build(b);
        script->StartTrack(0);
        const bool fits = events <= CINE_EVENT_LIMIT;
        EXPECT_EQ(script->EventCount(), fits ? events : 0u);
        EXPECT_EQ(bool(script->Flags() & CINE_FLAG_FINISHED), !fits);
        EXPECT_EQ(m_log.Take().empty(), fits);
    }
}

TEST_F(CiScriptTest, FieldOfViewEasingGivesLinearCubicOrRootWeights) {
    // The weights match the angle keys: cubic gives 40 + 60 * 0.125 = 47.5 and root about 87.6.
    // Value 7 is plain linear, since the turn direction bits mean nothing for a field of view.
    const struct {
        uint8_t easing;
        float degrees;
    } cases[] = {
        {0, 40},
        {1, 70},
        {7, 70},
        {8, 47.5f},
        {0x10, 40 + 60 * std::pow(0.5f, 0.333f)},
        {0x18, 40 + 60 * std::pow(0.5f, 0.333f)},
        {0x20, 70},
    };
    for (const auto& c : cases) {
        Bytes b;
        b.At(25, 0, 0).U8(40).U8(0);
        b.At(25, 0, 2000).U8(100).U8(c.easing);
        CinematicScript* script = Build(b);
        script->StartTrack(0);
        script->Advance(1);
        EXPECT_NEAR(script->Fov() / DEG, c.degrees, 1e-3f) << int(c.easing);
    }
}

TEST_F(CiScriptTest, ACharacterKeyAheadIsFollowedWhileTheLookAtTurnsToIt) {
    // Height 0 keeps the height offset out of the way, so x alone shows the interpolation.
    W().characters = {{55, {100, 0, 0}, 0}};
    Bytes b;
    b.U8(8).U8(3).U32(0).U32(0).U32(0);
    b.At(30, 0, 0).U8(3).U8(0);
    b.At(29, 0, 2000).U8(1).U8(1);
    CinematicScript* script = Build(b);
    script->AddCharToken(1, 55, u"Ann");
    script->StartTrack(0);
    script->Advance(1);
    EXPECT_FLOAT_EQ(script->LookAt().x, 50);
    // The target moves from 100 to 200 while the clock stands still, so the halfway point must
    // move from 50 to 100.
    W().characters[0].position.x = 200;
    script->Advance(0);
    EXPECT_FLOAT_EQ(script->LookAt().x, 100);
}

TEST_F(CiScriptTest, ASoundFileIdPastTheArchiveIsLoggedAndSkipped) {
    // The product is 4261478400, which still fits in 32 bits; it is the last id accepted, and one
    // more is refused.
    for (uint32_t file : {65280u * 65280u, 65280u * 65280u + 1}) {
        Bytes b;
        b.At(14, 0, 0).U32(file).U8(100);
        CinematicScript* script = Build(b);
        script->StartTrack(0);
        script->Advance(0);
        EXPECT_EQ(m_log.Take().empty(), file == 65280u * 65280u) << file;
    }
}

TEST_F(CiScriptTest, AStartedTrackOtherThan0KeysTheCurrentCamera) {
    for (uint32_t track : {0u, 1u, 2u}) {
        Bytes b;
        b.At(23, track, 2000).U16(200).U16(0).U8(0).U8(1);
        b.At(25, track, 2000).U8(105).U8(1);
        CinematicScript* script = Build(b); // the start camera: distance 100, 75 degrees
        script->StartTrack(track);
        script->Advance(1);
        // Other tracks get the current camera as a key at their start, so half way is 150 between
        // 100 and 200, and 90 between 75 and 105 degrees. Track 0 has no earlier key and already
        // shows its first one.
        EXPECT_FLOAT_EQ(script->Angle().distance, track ? 150 : 200) << track;
        EXPECT_NEAR(script->Fov() / DEG, track ? 90 : 105, 1e-3f) << track;
    }
}
