// The device-window and back-end tests make several windows at once, while the
// input-method layer binds to one window at a time: they run it over procedures that
// answer as if no input method were installed.
#include "Base/Os/Win32/OsInputIme.h"

#include <gtest/gtest.h>

namespace {

class CWindowTestNoIme : public ::testing::Environment {
public:
    void SetUp() override {
        static const ImeImmProcs s_windowTestNoImeProcs = {};
        ImeTestSetImmProcs(&s_windowTestNoImeProcs, nullptr, false);
    }
};

[[maybe_unused]] ::testing::Environment* const s_windowTestNoIme =
    ::testing::AddGlobalTestEnvironment(new CWindowTestNoIme);

} // namespace
