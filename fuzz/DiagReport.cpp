// fuzz-libs: Net
// Outside bytes of the network diagnostics: an HTTP answer whose page body goes into
// the report, and a child's output cut into reads the way a reader thread gets them
// (the first byte picks the read sizes). The body is what lies between the tags and
// nothing else; the reader loses, adds and reorders no byte; the report's line ends
// come out as CR LF only.
#include "FuzzCheck.h"
#include "Net/DiagLib/DiagLib.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > (1u << 20))
        return 0;
    const uint32_t step = data[0] * 97u + 1;
    ++data;
    --size;

    TArray<char> report;
    DiagReportHttpBody(&report, data, uint32_t(size));
    std::string answer(reinterpret_cast<const char*>(data), size);
    std::string got(report.Ptr(), report.Count() - 1);
    size_t open = answer.find("<body>");
    size_t close = open == std::string::npos ? open : answer.find("</body>", open + 6);
    if (close == std::string::npos)
        FuzzCheck(got == "Invalid http response\n");
    else
        FuzzCheck(got == answer.substr(open + 6, close - open - 6) + "\n\n");

    // The reader's loop over reads of `step` bytes at most.
    TArray<char> output;
    uint8_t buffer[DIAG_READ_BUFFER_BYTES];
    uint32_t held = 0;
    size_t at = 0;
    for (;;) {
        uint32_t room = DIAG_READ_BUFFER_BYTES - held;
        uint32_t got = uint32_t(size - at < room ? size - at : room);
        got = got < step ? got : step;
        bool ended = at == size;
        memcpy(buffer + held, data + at, got);
        at += got;
        held += got;
        uint32_t take = DiagReadTake(buffer, held, ended);
        FuzzCheck(take <= held);
        FuzzCheck(!take || ended || held == DIAG_READ_BUFFER_BYTES || buffer[take - 1] == '\n');
        if (take) {
            DiagReportAppend(&output, buffer, take);
            held -= take;
            memmove(buffer, buffer + take, held);
        }
        if (ended)
            break;
    }
    FuzzCheck(held == 0);
    FuzzCheck(output.Count() == (size ? size + 1 : 0) &&
              (!size || !memcmp(output.Ptr(), data, size)));

    TArray<char> text;
    DiagToCrLf(output.Ptr(), uint32_t(size), &text);
    for (uint32_t k = 0; k < text.Count(); ++k) {
        FuzzCheck(text[k] != '\0');
        if (text[k] == '\r')
            FuzzCheck(k + 1 < text.Count() && text[k + 1] == '\n');
        if (text[k] == '\n')
            FuzzCheck(k && text[k - 1] == '\r');
    }
    return 0;
}
