// The mission client's message tests: server messages built as the module's records, through
// the harness's codec and the connection's parser over the module's own rows.
#pragma once

#include "MsCliTestFixture.h"

#include "Kv/Const/ConstMission.h"

#include <cstdint>
#include <vector>

namespace ms_test {

// An unpacked server message built slot by slot, with blocks of bytes.
class MsRecord : public gm_test::TMsgRecord<MsRecord> {
public:
    using TMsgRecord::TMsgRecord;
    // A buffer of `size` bytes, the first ones given.
    MsRecord& Block(std::vector<uint8_t> bytes, uint32_t size) {
        bytes.resize(size);
        return Bytes(bytes.data(), bytes.size());
    }
};

} // namespace ms_test

class MsCliMsgTest : public MsCliTest {
protected:
    using MsRecord = ms_test::MsRecord;

    // A mission whose record has the type, or MISSIONS.
    static uint32_t MissionOfType(uint32_t type) {
        for (uint32_t mission = 0; mission < CONST_MISSIONS; ++mission)
            if (ConstMissionGetClientData(mission)->word[MISSION_WORD_TYPE] == type)
                return mission;
        return MISSIONS;
    }
};
