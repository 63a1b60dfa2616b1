// The trade client's calls that other modules make; empty until the trade client exists.
#pragma once

// Run by the mission client's reset chain.
void TradeCliReset();

// Whether a partner name is stored and equals the name exactly.
bool TradeCliIsPartnerName(const char16_t* name);
// Test setting until the trade client keeps its partner (null: none).
void TradeCliTestSetPartnerName(const char16_t* name);
