#include "Kv/Trade/Cli/TrdCliApi.h"

void TradeCliReset() {}
