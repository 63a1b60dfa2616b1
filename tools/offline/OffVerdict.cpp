#include "offline/OffVerdict.h"

#include <cstdint>
#include <vector>

namespace {

constexpr int OFF_VERDICT_FAILED = 1;
constexpr int OFF_VERDICT_INTERRUPTED = 130; // as a shell reports a Ctrl+C

std::vector<std::string> OffVerdictLines(const std::string& log) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The pictures of the road's screens are not steps of it.
        if (line.find("Road: picture of the ") == std::string::npos)
            lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// The text after the last line's "Road: " (or the whole "Error: " line) that holds `what`.
std::string OffVerdictLast(const std::vector<std::string>& lines, const std::string& what) {
    for (size_t k = lines.size(); k-- > 0;) {
        if (lines[k].find(what) != std::string::npos)
            return lines[k];
    }
    return {};
}

std::string OffVerdictAfter(const std::string& line, const std::string& mark) {
    size_t at = line.find(mark);
    return at == std::string::npos ? line : line.substr(at + mark.size());
}

// The game server's messages the client dropped: the error lines after the game server
// connected, each as the client logs it ("Function (args): problem").
std::string OffVerdictDropped(const std::vector<std::string>& lines) {
    size_t at = lines.size();
    for (size_t k = lines.size(); k-- > 0;) {
        if (lines[k].find("Road: game server connected") != std::string::npos) {
            at = k;
            break;
        }
    }
    std::string dropped;
    uint32_t count = 0;
    for (size_t k = at; k < lines.size(); ++k) {
        const std::string& line = lines[k];
        if (line.rfind("Error: ", 0) != 0 || line.find("Road: ") != std::string::npos ||
            line.find("): ") == std::string::npos)
            continue;
        dropped += (count++ ? "; " : "") + line.substr(7);
    }
    if (!count)
        return {};
    return "; the client dropped " + std::to_string(count) + " message" + (count > 1 ? "s" : "") +
           " from the game server: " + dropped;
}

} // namespace

OffVerdict OffRoadVerdict(const std::string& log, uint32_t exitCode, bool interrupted) {
    std::vector<std::string> lines = OffVerdictLines(log);
    std::string lastRoad = OffVerdictLast(lines, "Road: ");
    if (interrupted) {
        // Where it waited: the last step of the road, else the last line of start-up.
        std::string where;
        if (!lastRoad.empty()) {
            where = "after \"" + OffVerdictAfter(lastRoad, "Road: ") + "\"";
        } else {
            for (size_t k = lines.size(); k-- > 0 && where.empty();) {
                if (!lines[k].empty())
                    where = "before the road began, after \"" + lines[k] + "\"";
            }
        }
        if (where.empty())
            where = "before anything was logged";
        return {OFF_VERDICT_INTERRUPTED,
                "the run was ended from outside while the client waited " + where};
    }
    if (exitCode) {
        std::string error = OffVerdictLast(lines, "Error: ");
        return {OFF_VERDICT_FAILED,
                "Kv.exe ended with exit code " + std::to_string(exitCode) +
                    (error.empty() ? "" : "; last error: " + OffVerdictAfter(error, "Error: "))};
    }
    const bool left = !OffVerdictLast(lines, "Road: left the game server; shutting down").empty();
    if (left && !OffVerdictLast(lines, "Road: no game view within ").empty())
        return {OFF_VERDICT_FAILED, "the game view did not come up; the client left the game "
                                    "server after waiting for it"};
    if (left)
        return {0, "the road ran to its end" + OffVerdictDropped(lines)};
    std::string failed = OffVerdictLast(lines, " failed: error ");
    if (!failed.empty() && failed.find("Road: ") != std::string::npos) {
        std::string text = OffVerdictAfter(failed, "Road: ");
        size_t at = text.find(" failed: ");
        return {OFF_VERDICT_FAILED,
                "the road failed at the " + text.substr(0, at) + " step: " + text.substr(at + 9)};
    }
    std::string ended = OffVerdictLast(lines, "Road: ended at the ");
    if (!ended.empty())
        return {OFF_VERDICT_FAILED, "the client was closed before the road's end: it " +
                                        OffVerdictAfter(ended, "Road: ")};
    if (!OffVerdictLast(lines, "Road: no account given").empty())
        return {OFF_VERDICT_FAILED, "no account was given, so the road did not start"};
    std::string error = OffVerdictLast(lines, "Error: ");
    if (lastRoad.empty())
        return {OFF_VERDICT_FAILED, "the road did not start" +
                                        (error.empty() ? std::string(" (no log: was -log given?)")
                                                       : ": " + OffVerdictAfter(error, "Error: "))};
    return {OFF_VERDICT_FAILED,
            "the road stopped after \"" + OffVerdictAfter(lastRoad, "Road: ") + "\""};
}
