// The sound tests' fixture: an interactive context whose clock the test moves, the
// sound system back at its program-start state, and recording devices that log every
// call they get.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndInt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A device that records the names of the operations it gets and answers as told.
struct SndRecorder {
    std::string name;
    std::vector<std::string> calls;
    bool initResult = true;
    bool seriousError = false;
    uint32_t channels2d = 0;
    uint32_t channels3d = 0;
    uint32_t eaxLevel = 0;
    bool stereo = false;
    float settings3d[4] = {};
    SndDevice device = {};
};

// Records of the three devices a test can put in (mixer, DirectSound, mute).
SndRecorder& SndTestRecorder(uint32_t choice);
// Every call of every recorder, as "recorder.Operation", in order.
std::vector<std::string>& SndTestCalls();

class SndTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Moves the context clock on by `ms` and runs one update with the listener set,
    // as the map does every frame.
    void Frame(uint32_t ms);
    // The recorders stand in for the three devices.
    void UseRecorders();

    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};
