// The error window of fatal start-up errors (archive cannot be opened, another copy
// runs): the message and "OK".
#pragma once

// Returns when "OK" was chosen or the window is gone.
void DnErrorShow(const char* message);
