// The trade client's calls that other modules make; empty until the trade client exists.
#pragma once

// Run by the mission client's reset chain.
void TradeCliReset();
