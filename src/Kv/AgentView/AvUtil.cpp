/*
 * Gives agent views model attachment points, angle wrapping, a ray test against an upright
 * cylinder, and formatted logging. Point queries share one scratch array that must be empty
 * between calls. Agent messages pass through the text service, which hands the finished line to a
 * callback for logging.
 */
#include "Kv/AgentView/AvUtil.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvModel.h"

#include <cstdarg>

namespace {

TArray<Coord3f> s_actionPoints;

} // namespace

bool AvGetActionPoints(HModel model, uint32_t key, uint32_t count, Coord3f* points) {
    ASSERT_MSG(!s_actionPoints.Count(), "!s_actionPoints.Count()");
    AvModel().queryLinkPoints(model, key, &s_actionPoints, nullptr);
    // All or nothing: with too few points the caller's array is left untouched.
    const bool found = s_actionPoints.Count() >= count;
    for (uint32_t i = 0; found && i < count; ++i)
        points[i] = s_actionPoints[i];
    s_actionPoints.Shrink(0);
    return found;
}

bool AvGetActionPoint(HModel model, uint32_t key, Coord3f* point) {
    if (AvGetActionPoints(model, key, 1, point))
        return true;
    *point = {};
    return false;
}

// Turns 4.0 into about -2.28, but 10.0 only into about 3.72, so inputs should be within one turn
// of the range.
void AvWrapAngle(float* angle) {
    if (*angle > AV_PI)
        *angle -= AV_TWO_PI;
    else if (*angle < -AV_PI)
        *angle += AV_TWO_PI;
}

bool AvRayHitsCylinder(const AvCylinder& cylinder, const Coord3f& origin, const Coord3f& direction,
                       float* distance) {
    float t1, t2;
    if (!MathRayCircle(cylinder.x, cylinder.y, cylinder.radius, origin.x, origin.y, direction.x,
                       direction.y, &t1, &t2))
        return false;
    // Out of reach only if both crossings are beyond the limit.
    if (*distance < t1 && *distance < t2)
        return false;
    // Heights at the two crossings of the circle. With the cylinder spanning 0 to 10, heights 12
    // and 8 hit, while 12 and 11 pass above it.
    const float z1 = origin.z + t1 * direction.z, z2 = origin.z + t2 * direction.z;
    if ((cylinder.bottomZ >= z1 && cylinder.bottomZ >= z2) ||
        (cylinder.topZ <= z1 && cylinder.topZ <= z2))
        return false;
    *distance = t1 < t2 ? t1 : t2;
    return true;
}

void AvLog(uint32_t severity, const char* format, ...) {
    char text[AV_LOG_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, AV_LOG_CHARS, format, args);
    va_end(args);
    // Passed as an argument, so percent signs in the finished text are not read as formats.
    LogMsg(severity, "%s", text);
}

namespace {
void IAvLogDecoded(uintptr_t severity, const char16_t* text) {
    LogMsg(uint32_t(severity), u"%s", text);
}
} // namespace

void AvLogAgent(uint32_t severity, const char16_t* agentName, const char16_t* format, ...) {
    char16_t message[AV_LOG_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfV(message, AV_LOG_CHARS, format, args);
    va_end(args);
    const TextParam params[] = {TextParamText(AV_LOG_PARAM_NAME, agentName),
                                TextParamText(AV_LOG_PARAM_MESSAGE, message), TEXT_PARAM_END};
    // Severity travels with the request because the callback may run after this function has
    // returned.
    TextDecode(TextEncodeIdParams(AV_LOG_AGENT_TEXT, params), IAvLogDecoded, severity);
}
