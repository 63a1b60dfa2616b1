// The messages the UI shows itself around its device: there is no game UI to show them in.
#pragma once

// "Unable to initialize 3D output" with the link to help; returns once it is closed.
// The host build has no windows: nothing is shown.
void UiAlertNo3d();
// The device window (an HWND) goes down while the unsupported video card and "Do you
// want to continue?" are asked, and comes back on "Yes" (true). The host build answers
// "No".
bool UiAlertAskUnsupported(void* window);
// The graphics driver's unrecoverable error.
void UiAlertDriverError();
// The display settings could not be put back either: the embedded text that says so, with
// the link to help; returns once it is closed. The host build shows nothing.
void UiAlertNoRevert();
