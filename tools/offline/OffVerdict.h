// What a run of the offline road comes to, read from the client's log: the one line
// `tools/run` ends with and its exit code (0 only when the road ran to its end). The
// client itself ends with 0 either way; the log says how far it came and why not further.
#pragma once

#include <cstdint>
#include <string>

struct OffVerdict {
    int code; // 0: the road ran to its end
    std::string line;
};

// exitCode: the client's; interrupted: the run was ended from outside (Ctrl+C).
OffVerdict OffRoadVerdict(const std::string& log, uint32_t exitCode, bool interrupted);
