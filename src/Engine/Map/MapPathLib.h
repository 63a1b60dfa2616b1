// The facade's altitude, path and walk queries on the outside path-finding library's
// mesh of the current map (the planes answer maps without one).
#pragma once

// Installed by the map file's PathEngine rows, so that only code that loads maps links
// the library's wrapper.
void MapPathLibInstall();
