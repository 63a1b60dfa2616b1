// The message the UI shows itself when it cannot start: there is no game UI to show it in.
#pragma once

// "Unable to initialize 3D output" with the link to help; returns once it is closed.
// The host build has no windows: nothing is shown.
void UiAlertNo3d();
