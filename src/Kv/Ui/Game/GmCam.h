// The game camera's settings that outlive the game view: the field of view and the
// rotation speed factor, set by the UI start-up from the preferences.
#pragma once

void GmCamSetFov(float degrees);
// Kept in radians.
float GmCamGetFov();
// At least 0.001.
void GmCamSetRotationSpeed(float factor);
float GmCamGetRotationSpeed();
