// What the client holds of the world when the road leaves it, as one "Road: the world: ..."
// line: the characters and items among the agents, the players, the own skill bar, the own
// party and the chat log, so that a run's log shows which of the game server's messages the client
// took.
#pragma once

void MainRoadLogWorld();
