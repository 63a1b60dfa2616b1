// Runs a fuzz target over every file of the corpus folders or files given on the
// command line, so the tests replay the corpus without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool IReplayFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
        return false;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(data.data(), data.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    size_t count = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    ok = IReplayFile(entry.path()) && ok;
                    ++count;
                }
            }
        } else {
            ok = IReplayFile(arg) && ok;
            ++count;
        }
    }
    // An empty corpus would make the test pass without running anything.
    if (!count) {
        std::fprintf(stderr, "no corpus inputs found\n");
        return 1;
    }
    std::printf("%zu inputs replayed\n", count);
    return ok ? 0 : 1;
}
