// Stands in for the Windows tools of the network-diagnostics tests (Wine has no
// tracert or pathping): copied under a tool's name, it plays the script in the
// variable KV_DIAG_FAKE_<name> (name as the file's, lower case), steps split by '|':
//   args      prints "args:" and its arguments as it got them, then a line end
//   out=TEXT  TEXT to standard output ("\n" in TEXT is a line end)
//   err=TEXT  TEXT to standard error
//   nolf=N    N bytes 'x' to standard output without a line end
//   file=TEXT TEXT into the file named after "/t"
//   exit=N    ends with exit code N
//   hang      never ends
// No variable: "args".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string FakeUnescape(const std::string& text) {
    std::string out;
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\\' && k + 1 < text.size() && text[k + 1] == 'n') {
            out += '\n';
            ++k;
        } else {
            out += text[k];
        }
    }
    return out;
}

void FakeWrite(DWORD which, const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(which), text.data(), DWORD(text.size()), &written, nullptr);
}

// The arguments after the program's own (quoted or not) name.
std::string FakeArgs() {
    const char* line = GetCommandLineA();
    if (*line == '"') {
        line = strchr(line + 1, '"');
        line = line ? line + 1 : "";
    } else {
        while (*line && *line != ' ')
            ++line;
    }
    while (*line == ' ')
        ++line;
    return line;
}

} // namespace

int main(int argc, char** argv) {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name = path;
    name = name.substr(name.find_last_of("\\/") + 1);
    name = name.substr(0, name.find('.'));
    for (char& c : name)
        c = char(tolower(c));
    std::string variable = "KV_DIAG_FAKE_" + name;
    char script[4096] = {};
    if (!GetEnvironmentVariableA(variable.c_str(), script, sizeof(script)))
        strcpy(script, "args");

    int exitCode = 0;
    std::string steps = script;
    size_t at = 0;
    while (at <= steps.size()) {
        size_t end = steps.find('|', at);
        if (end == std::string::npos)
            end = steps.size();
        std::string step = steps.substr(at, end - at);
        at = end + 1;
        std::string value =
            step.find('=') == std::string::npos ? "" : step.substr(step.find('=') + 1);
        if (step == "args") {
            FakeWrite(STD_OUTPUT_HANDLE, "args:" + FakeArgs() + "\n");
        } else if (step.rfind("out=", 0) == 0) {
            FakeWrite(STD_OUTPUT_HANDLE, FakeUnescape(value));
        } else if (step.rfind("err=", 0) == 0) {
            FakeWrite(STD_ERROR_HANDLE, FakeUnescape(value));
        } else if (step.rfind("nolf=", 0) == 0) {
            FakeWrite(STD_OUTPUT_HANDLE, std::string(size_t(atoi(value.c_str())), 'x'));
        } else if (step.rfind("file=", 0) == 0) {
            for (int k = 1; k + 1 < argc; ++k) {
                if (!strcmp(argv[k], "/t")) {
                    FILE* file = fopen(argv[k + 1], "wb");
                    if (file) {
                        std::string text = FakeUnescape(value);
                        fwrite(text.data(), 1, text.size(), file);
                        fclose(file);
                    }
                }
            }
        } else if (step.rfind("exit=", 0) == 0) {
            exitCode = atoi(value.c_str());
        } else if (step == "hang") {
            Sleep(INFINITE);
        }
    }
    return exitCode;
}
