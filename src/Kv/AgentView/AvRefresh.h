// Re-evaluates a character view's party-dependent look (ally highlight, selection,
// status-bar colour) after the party client changed. Nothing without a view.
#pragma once

#include <cstdint>

void AvRefreshCharacter(uint32_t agent);
void AvRefreshCharacters();
