// Runs a fuzz target over every file of the corpus folders or files given on the
// command line, so the tests replay the corpus without libFuzzer. Each input runs in a
// process of its own, started afresh: an input that aborts fails the replay even when
// an earlier input would have set up what it lacks (libFuzzer may run it first), and
// the sanitizers' exit checks (leaks) run for every input.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return false;
    }
    if (child == 0) {
        LLVMFuzzerTestOneInput(data.data(), data.size());
        std::exit(0); // exit handlers run: the leak check among them
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        std::perror("waitpid");
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    if (WIFSIGNALED(status))
        std::fprintf(stderr, "FAILED %s: signal %d\n", path.string().c_str(), WTERMSIG(status));
    else
        std::fprintf(stderr, "FAILED %s: exit code %d\n", path.string().c_str(), WEXITSTATUS(status));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        } else {
            inputs.push_back(arg);
        }
    }
    // An empty corpus would make the test pass without running anything.
    if (inputs.empty()) {
        std::fprintf(stderr, "no corpus inputs found\n");
        return 1;
    }
    // The same order on every machine, whatever the file system's.
    std::sort(inputs.begin(), inputs.end());
    size_t failed = 0;
    for (const std::filesystem::path& input : inputs)
        failed += !IReplayFile(input);
    std::printf("%zu inputs replayed, %zu failed\n", inputs.size(), failed);
    return failed ? 1 : 0;
}
