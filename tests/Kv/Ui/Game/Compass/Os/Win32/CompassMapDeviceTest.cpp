// The mini-map disc drawn on a real Direct3D 9 device (Wine's under Xvfb) and read back:
// chunk images bright in the quarter north-east of the centre and dark elsewhere, so the
// bright quarter shows where the disc puts north-east for each view direction.
#include "Kv/Ui/UiKit/Os/Win32/UiKitDevice.h"

#include "Kv/Const/ConstMission.h"
#include "Kv/Const/ConstWorld.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Game/Compass/Compass.h"
#include "Kv/Ui/Game/Compass/CompassMap.h"

#include "Base/Rtl/File.h"
#include "Engine/Gr/GrShape.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float COMPASS_DEVICE_SIDE = 256;              // the frame's edge, pixels
constexpr float COMPASS_DEVICE_X0 = 384, COMPASS_DEVICE_Y0 = 256;
// The centre, map texel (104.17, 83.33) (y runs down from the map's max y), and the
// quarter lines through it on block edges.
const Coord2f COMPASS_DEVICE_CENTRE = {10000, 12000};
constexpr int32_t COMPASS_DEVICE_SPLIT_X = 104, COMPASS_DEVICE_SPLIT_Y = 84;

CompassMap* s_compassDeviceMap = nullptr;

// The disc as the compass adds it after a layout.
int CompassDeviceFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT_DONE && s_compassDeviceMap)
        CompassMapAddContent(s_compassDeviceMap, hdr->frameId);
    return FrameDefProc(hdr, param, result);
}

enum class CompassDeviceShade { BRIGHT, DARK, OTHER };

CompassDeviceShade CompassDeviceClassify(uint32_t rgb) {
    const uint32_t r = (rgb >> 16) & 0xFF, b = rgb & 0xFF;
    if (r > 0xC0 && b < 0x40)
        return CompassDeviceShade::BRIGHT;
    if (b > 0xC0 && r < 0x40)
        return CompassDeviceShade::DARK;
    return CompassDeviceShade::OTHER;
}

} // namespace

class CompassMapDeviceTest : public UiKitDeviceTest {
protected:
    void SetUp() override {
        UiKitDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        MapStandInCreate({0, 0, 20000, 20000});
        m_ready = true;
    }
    void TearDown() override {
        if (m_ready) {
            if (m_frame)
                FrameDestroy(m_frame);
            s_compassDeviceMap = nullptr;
            CompassMapDestroy(m_map);
            MapStandInDestroy();
            MissionCliTestReset();
        }
        UiKitDeviceTest::TearDown();
    }
    // A mission placed in a world whose chunk files cover the whole window round the centre.
    static uint32_t FindMission() {
        for (uint32_t m = 0; m < CONST_MISSIONS; ++m) {
            const uint32_t* w = ConstMissionGetClientData(m)->word;
            if (w[MISSION_WORD_COMPASS_IMAGE] || w[MISSION_WORD_WORLD] >= 7 || w[22] == w[24])
                continue;
            const ConstWorldData* world = ConstWorldGetData(w[MISSION_WORD_WORLD]);
            bool covered = true;
            for (uint32_t cy = (w[23] + 32) / 512; covered && cy <= (w[23] + 159) / 512; ++cy)
                for (uint32_t cx = (w[22] + 32) / 512; covered && cx <= (w[22] + 159) / 512; ++cx)
                    covered = cx < world->chunkCX && cy < world->chunkCY &&
                              ConstWorldMapGetChunkFile(w[MISSION_WORD_WORLD], {cx, cy});
            if (covered)
                return m;
        }
        return CONST_MISSIONS;
    }
    // Every chunk under the window: red blocks where the map shows texels east of and north
    // of the split lines (y runs down), blue blocks elsewhere.
    void WriteChunks(uint32_t mission) {
        const uint32_t* w = ConstMissionGetClientData(mission)->word;
        const int64_t rx = w[22], ry = w[23];
        uint8_t bright[16], dark[16];
        ASSERT_EQ(GrColorToDxtBlock(0xFFFF0000, bright), GR_FORMAT_DXT1);
        ASSERT_EQ(GrColorToDxtBlock(0xFF0000FF, dark), GR_FORMAT_DXT1);
        for (uint32_t cy = uint32_t(ry + 32) / 512; cy <= uint32_t(ry + 159) / 512; ++cy)
            for (uint32_t cx = uint32_t(rx + 32) / 512; cx <= uint32_t(rx + 159) / 512; ++cx) {
                std::vector<uint8_t> bits(128 * 128 * 8);
                for (uint32_t by = 0; by < 128; ++by)
                    for (uint32_t bx = 0; bx < 128; ++bx) {
                        // The map's block at texel x shows the world-map block holding x + rx.
                        const int64_t wbx = int64_t(cx) * 128 + bx, wby = int64_t(cy) * 128 + by;
                        const bool ne = wbx >= (COMPASS_DEVICE_SPLIT_X + rx) / 4 &&
                                        wby < (COMPASS_DEVICE_SPLIT_Y + ry) / 4;
                        std::memcpy(&bits[(by * 128 + bx) * 8], ne ? bright : dark, 8);
                    }
                uint8_t* level[1] = {bits.data()};
                TArray<uint8_t> data;
                ASSERT_TRUE(GrImageSave(&data, u"chunk.dds", level, nullptr, GR_FORMAT_DXT1, {512, 512}, 1));
                uint8_t stream = 0;
                const uint32_t fileId =
                    ExtractArchiveFileId(ConstWorldMapGetChunkFile(w[MISSION_WORD_WORLD], {cx, cy}), &stream);
                uint32_t error = 0;
                HFile out = FileOpenArchiveId(m_archive, fileId, 0, FILE_OPEN_WRITE, &error);
                ASSERT_TRUE(out) << fileId;
                FileWrite(out, data.Ptr(), data.Count());
                HandleClose(out);
            }
    }
    // The shade at (dx, dy) pixels from the disc's centre, y up.
    CompassDeviceShade Shade(float dx, float dy) {
        const float cx = COMPASS_DEVICE_X0 + COMPASS_DEVICE_SIDE / 2, cy = COMPASS_DEVICE_Y0 + COMPASS_DEVICE_SIDE / 2;
        return CompassDeviceClassify(Rgb(uint32_t(std::lround(cx + dx)), uint32_t(std::lround(cy + dy))));
    }

    bool m_ready = false;
    FrameId m_frame = 0;
    CompassMap* m_map = nullptr;
};

TEST_F(CompassMapDeviceTest, TheBrightQuarterTurnsWithTheViewDirection) {
    const uint32_t mission = FindMission();
    ASSERT_LT(mission, CONST_MISSIONS);
    WriteChunks(mission);
    MissionCliTestSetMap(1);
    MissionCliTestSetMission(mission);
    const float unit = FrameGetScreenSize().x / UI_KIT_DEVICE_CX;
    m_map = CompassMapCreate({0, 0, COMPASS_DEVICE_SIDE * unit, COMPASS_DEVICE_SIDE * unit});
    ASSERT_TRUE(m_map->disc);
    s_compassDeviceMap = m_map;
    // Inside the kit's screen frame: the order of overlapping root frames' layers is the
    // renderer's state order, which ids recycled by earlier tests change.
    m_frame = FrameCreate(m_parent, 0, 0, CompassDeviceFrameProc, nullptr, nullptr);
    FrameSetRect(m_frame, {COMPASS_DEVICE_X0 * unit, COMPASS_DEVICE_Y0 * unit},
                 {COMPASS_DEVICE_SIDE * unit, COMPASS_DEVICE_SIDE * unit});

    // The disc's radius is 0.40625 x 256 = 104 pixels, 4,500 world units. Each pixel of an
    // 8-pixel grid inside 96 pixels is checked: the world point it shows (turned back by D)
    // decides whether it is in the bright quarter, east of x = 104 x 96 = 9,984 and north of
    // y = 20,000 - 84 x 96 = 11,936. Pixels within 3 of a quarter line are passed over.
    const float unitsPerPixel = COMPASS_RANGE / 104;
    const float lineX = COMPASS_DEVICE_SPLIT_X * COMPASS_MAP_TEXEL;
    const float lineY = 20000 - COMPASS_DEVICE_SPLIT_Y * COMPASS_MAP_TEXEL;
    const Coord2f views[] = {{0, 1}, {1, 0}, {0, -1}, {0.6f, 0.8f}};
    for (const Coord2f& dir : views) {
        CompassMapUpdate(m_map, COMPASS_DEVICE_CENTRE, dir);
        // The first turns lay the frame out and make the texture on the device: render until
        // the disc's centre shows a shade of the map.
        for (int i = 0; i < 20 && Shade(0, 0) == CompassDeviceShade::OTHER; ++i)
            Render();
        Render();
        uint32_t checked = 0, bright = 0, wrong = 0;
        for (int py = -96; py <= 96; py += 8)
            for (int px = -96; px <= 96; px += 8) {
                if (px * px + py * py > 96 * 96)
                    continue;
                // Screen right is (dir.y, -dir.x) in the world, screen up is D.
                const float wx = COMPASS_DEVICE_CENTRE.x + unitsPerPixel * (px * dir.y + py * dir.x);
                const float wy = COMPASS_DEVICE_CENTRE.y + unitsPerPixel * (py * dir.y - px * dir.x);
                if (std::fabs(wx - lineX) < 3 * unitsPerPixel || std::fabs(wy - lineY) < 3 * unitsPerPixel)
                    continue;
                const bool ne = wx > lineX && wy > lineY;
                ++checked;
                bright += ne;
                const CompassDeviceShade got = Shade(float(px), float(py));
                if (got != (ne ? CompassDeviceShade::BRIGHT : CompassDeviceShade::DARK) && ++wrong <= 5)
                    ADD_FAILURE() << "D (" << dir.x << ", " << dir.y << "), pixel (" << px << ", " << py
                                  << ") from the centre: 0x" << std::hex
                                  << Rgb(uint32_t(COMPASS_DEVICE_X0 + 128 + px), uint32_t(COMPASS_DEVICE_Y0 + 128 + py))
                                  << (ne ? ", wanted bright" : ", wanted dark");
            }
        EXPECT_EQ(wrong, 0u) << "of " << checked << " pixels, D (" << dir.x << ", " << dir.y << ")";
        EXPECT_GT(bright, 40u) << "the bright quarter is in view";
    }
    // Outside the disc (past its 104-pixel rim, inside the frame): nothing of the map.
    EXPECT_EQ(Shade(0, 120), CompassDeviceShade::OTHER);
    EXPECT_EQ(Shade(120, 0), CompassDeviceShade::OTHER);
    EXPECT_EQ(m_map->textures, 1u); // turning never makes a second texture
}
