/*
 * Asks the game camera for its view by broadcast and turns it into distance, yaw and pitch around
 * the look point. The outputs are written on success alone.
 */
#include "Kv/Cinematic/Cli/CiCliCamera.h"

#include "Kv/Cinematic/Cli/CiCliApi.h"

#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"

#include <cmath>

namespace {

float CiCameraNormalise(float radians) {
    constexpr float pi = 3.14159265358979f;
    radians = std::fmod(radians, 2.0f * pi);
    if (radians > pi)
        radians -= 2.0f * pi;
    else if (radians <= -pi)
        radians += 2.0f * pi;
    return radians;
}

} // namespace

bool CiCliCameraGetStart(CineAngle* angle, Coord3f* lookAt) {
    // An infinite x marks that nobody answered, as the broadcast's handlers write through the
    // pointers.
    Coord3f position = {float(HUGE_VAL), 0, 0};
    Coord3f target = {};
    float fov = 0;
    CinematicCameraView view = {&position, &target, &fov};
    FrameBroadcast(UI_MSG_CAMERA_GET_VIEW, &view, nullptr);
    if (position.x == float(HUGE_VAL)) {
        LogMsg(LOG_ERROR, "CiCliCameraGetStart: no game camera answered");
        return false;
    }
    const Coord3f v = {position.x - target.x, position.y - target.y, position.z - target.z};
    if (!v.x && !v.y) {
        LogMsg(LOG_ERROR, "CiCliCameraGetStart: the camera looks straight up or down");
        return false;
    }
    // The check above keeps the distance above 0. An eye at (3, 0, -4) from the target gives
    // distance 5, yaw 0 and sine of pitch 0.8.
    const float distance = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    *angle = {distance, CiCameraNormalise(std::atan2(v.y, v.x)),
              CiCameraNormalise(std::asin(-v.z / distance)), 0};
    *lookAt = target;
    return true;
}
