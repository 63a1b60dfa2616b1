#include "Kv/Ui/Game/GmCam.h"

namespace {

constexpr float GM_CAM_MIN_ROTATION_SPEED = 0.001f;
constexpr float GM_CAM_PI = 3.14159265358979f;

struct GmCamState {
    float fov = 0.0f;
    float rotationSpeed = 1.0f;
};
GmCamState s_gmCam;

} // namespace

void GmCamSetFov(float degrees) {
    s_gmCam.fov = degrees * (GM_CAM_PI / 180.0f);
}

float GmCamGetFov() {
    return s_gmCam.fov;
}

void GmCamSetRotationSpeed(float factor) {
    s_gmCam.rotationSpeed = factor < GM_CAM_MIN_ROTATION_SPEED ? GM_CAM_MIN_ROTATION_SPEED : factor;
}

float GmCamGetRotationSpeed() {
    return s_gmCam.rotationSpeed;
}
