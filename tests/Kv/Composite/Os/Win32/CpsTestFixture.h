// The composite tests' fixture: a data archive holding the generated composite data file,
// the character client's records and the recording graphics back end.
#pragma once

#include "Kv/Composite/CpsApi.h"

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Model/MdlUiTexture.h"
#include "Engine/Sound/Snd.h"
#include "Kv/Char/ChCliTestFixture.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Char/Cli/ChCliHero.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Composite/CpsInt.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "cpsdata/CpsDataGen.h"

#include "../../../../Engine/Gr/GrTestFixture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>


namespace cps_test {


constexpr uint32_t kMonster = 5;
constexpr uint32_t kModelFile = 0x50000;
constexpr uint32_t kSkinFile = 0x50010;

struct CpsTexInfo {
    Coord2u dims;
    uint32_t levels;
    uint32_t format;
};

inline CIGrTexture2dData* CpsTexData(HGrTexture texture) {
    return IGrTextureGetData(IGrTextureFromHandle(texture));
}

// Loads what is still loading and runs the queued modifications.
inline CpsTexInfo CpsTexGet(HGrTexture texture) {
    CpsTexInfo info = {};
    uint32_t flags = 0;
    CIGrTexture2dData* data = CpsTexData(texture);
    data->GetInfo(&info.dims, &info.levels, &flags);
    info.format = data->GetFormat();
    return info;
}

class CpsTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        if (HasFatalFailure())
            return;
        ImgStartup();
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(0);
        m_devices = std::make_unique<CGrTestDevices>(1);
        Put(COMPOSITE_FILE_ID, 0, cpsgen::Write(cpsgen::Default()));
        CompositeInitialize();
        ItemCliTestReset();
        m_log.Take();
    }
    void TearDown() override {
        CompositeShutdown();
        CompositeDataClear();
        ModelShutdown();
        SndShutdown();
        m_devices.reset();
        ItemCliTestReset();
        CharCliTest::TearDown();
    }
    static void Put(uint32_t id, uint8_t stream, const std::vector<uint8_t>& bytes) {
        HFile file = FileOpenArchiveId(nullptr, id, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(file);
        // Written through: residence and reads see the whole file.
        EXPECT_TRUE(IoTestWaitFor([] { return ExeFileGetPendingBytes() == 0; }));
    }
    // A DDS image of one colour with its full chain of levels.
    static void PutImage(uint32_t id, uint32_t side, uint32_t color, uint8_t stream = 0,
                         uint32_t format = GR_FORMAT_ARGB_8888) {
        const Coord2u dims = {side, side};
        uint8_t** bits = GrImageAllocate(GR_FORMAT_ARGB_8888, dims, 0, nullptr);
        const uint32_t levels = GrImageCalcLevelCount(dims);
        for (uint32_t level = 0, s = side; level<levels; ++level, s = s> 1 ? s / 2 : 1)
            for (uint32_t i = 0; i < s * s; ++i)
                std::memcpy(bits[level] + 4 * i, &color, 4);
        if (format != GR_FORMAT_ARGB_8888) {
            uint8_t** packed = GrImageAllocate(format, dims, 0, nullptr);
            GrImageBlt(packed, nullptr, format, nullptr, bits, nullptr, GR_FORMAT_ARGB_8888,
                       nullptr, dims, levels, 0, nullptr);
            GrImageFree(bits);
            bits = packed;
        }
        TArray<uint8_t> out;
        ASSERT_TRUE(GrImageSave(&out, "image.dds", bits, nullptr, format, dims, 0));
        GrImageFree(bits);
        Put(id, stream, std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count()));
    }
    // The log less the failed loads of part files a test leaves out of the archive.
    std::string TakeLogBesidesMissingFiles() {
        std::string all = m_log.Take(), out;
        for (size_t at = 0, end; at < all.size(); at = end + 1) {
            end = all.find('\n', at);
            const std::string line = all.substr(at, end - at + 1);
            if (line.find("missing at both sizes") == std::string::npos)
                out += line;
        }
        return out;
    }
    static CompositeStats Stats() {
        CompositeStats stats;
        CompositeGetStats(&stats);
        return stats;
    }
    // A monster class with the model and skin files, the look word and the class flags.
    static void MakeMonster(uint32_t index, uint32_t skin, uint32_t look, uint32_t flags) {
        CharCliMonster* monster = Monster(index, flags);
        monster->data[0] = kModelFile;
        monster->data[1] = skin;
        monster->data[2] = look;
    }

    std::unique_ptr<CGrTestDevices> m_devices;
};

} // namespace cps_test
