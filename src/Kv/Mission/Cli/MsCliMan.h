// Map manifests and the mission cache: the mission client's connection hooks. Empty
// until the manifests and the mission cache exist.
#pragma once

// First in the reset chain: saves and empties the mission cache.
void MissionCliManifestReset();
// The last of the connect hooks.
void MissionCliManOnConnect();
