// fuzz-libs: Model Gr Base
// Bloating downloaded model files: any bytes bloat to written streams or a logged chunk
// failure, never a crash, an assertion, a hang or a leak. The input is {u16 n, n bytes
// of an animation file's stream 2, the rest the model's stream 0}; the model's chunk
// 3005 may name file ids 2 (the animation) and 1 (itself). The archive is in memory.
#include "Engine/Model/MdlBloat.h"

#include "Base/Rtl/File.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/MdlFile.h"
#include "FuzzCheck.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace {

std::map<std::pair<uint32_t, uint8_t>, std::vector<uint8_t>> s_mdlFuzzStreams;

void* MdlFuzzOpenWrite(uint32_t fileId, uint8_t stream) {
    return new std::pair<uint32_t, uint8_t>(fileId, stream);
}

void MdlFuzzWrite(void* file, const void* data, uint32_t bytes) {
    const auto* at = static_cast<const uint8_t*>(data);
    s_mdlFuzzStreams[*static_cast<std::pair<uint32_t, uint8_t>*>(file)].assign(at, at + bytes);
}

void* MdlFuzzOpenRead(const char16_t* path, uint8_t stream) {
    uint32_t id = ExtractArchiveFileId(path, nullptr);
    if (!id || !s_mdlFuzzStreams.count({id, stream}))
        return nullptr;
    return new std::pair<uint32_t, uint8_t>(id, stream);
}

const void* MdlFuzzLock(void* file, uint32_t* bytes) {
    const std::vector<uint8_t>& data =
        s_mdlFuzzStreams[*static_cast<std::pair<uint32_t, uint8_t>*>(file)];
    *bytes = uint32_t(data.size());
    auto* copy = new uint8_t[data.size() + 1];
    if (!data.empty())
        std::memcpy(copy, data.data(), data.size());
    return copy;
}

void MdlFuzzUnlock(void*, const void* data) {
    delete[] static_cast<const uint8_t*>(data);
}

void MdlFuzzClose(void* file) {
    delete static_cast<std::pair<uint32_t, uint8_t>*>(file);
}

const MdlBloatStore s_mdlFuzzStore = {MdlFuzzOpenWrite, MdlFuzzWrite,  MdlFuzzOpenRead,
                                      MdlFuzzLock,      MdlFuzzUnlock, MdlFuzzClose};

// What was written is a chunk file the loader can open.
void MdlFuzzCheckStream(uint32_t id, uint8_t stream) {
    auto found = s_mdlFuzzStreams.find({id, stream});
    if (found == s_mdlFuzzStreams.end())
        return;
    const std::vector<uint8_t>& bytes = found->second;
    FuzzCheck(RiffGetType(uint32_t(bytes.size()), bytes.data()) != RIFF_TYPE_INVALID);
    if (stream != MDL_STREAM_RUNTIME)
        return;
    HRiff riff = RiffOpen(RIFF_OPEN_IN_PLACE, uint32_t(bytes.size()), bytes.data());
    uint32_t chunkBytes = 0;
    if (const void* chunk = RiffChunkRead(riff, MDL_CHUNK_GEOMETRY, &chunkBytes)) {
        CModelGeom* geom = CModelGeom::Create(u"fuzz");
        MdlParseGeometry(geom, chunk, chunkBytes);
        geom->Destroy();
        RiffChunkReadEnd(riff, MDL_CHUNK_GEOMETRY);
    }
    HandleClose(riff);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 22))
        return 0;
    uint32_t animBytes = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    if (animBytes > size - 2)
        return 0;
    MdlBloatSetStore(&s_mdlFuzzStore);
    s_mdlFuzzStreams.clear();
    s_mdlFuzzStreams[{2, MDL_STREAM_RUNTIME}].assign(data + 2, data + 2 + animBytes);
    std::vector<uint8_t> model(data + 2 + animBytes, data + size);
    s_mdlFuzzStreams[{1, MDL_STREAM_STORED}] = model;
    MdlBloatState* state = nullptr;
    MdlBloatFile(1, uint32_t(model.size()), model.data(), &state);
    while (state)
        MdlBloatFile(1, uint32_t(model.size()), model.data(), &state);
    for (uint8_t stream : {uint8_t(2), uint8_t(11)})
        MdlFuzzCheckStream(1, stream);
    IMdlDecompUnpackUiImpostor(1);
    s_mdlFuzzStreams.clear();
    MdlBloatSetStore(nullptr);
    return 0;
}
