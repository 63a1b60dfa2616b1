#include "../../CiCliTestFixture.h"

#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/Game/GmHelpGuide.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/Person/PersonContext.h"

#include <gmock/gmock.h>

using ci_test::W;

// The game view's frame answers the camera query: a cut-scene starts from its view.
TEST_F(CiCliTest, TheGameViewGivesTheStartCamera) {
    W().answerCamera = false;
    GmCamReset();
    // The view adds the map to the help guide and ticks the notices: the UI contexts'.
    HelpGuideContextCreate();
    PersonContextCreate();
    const FrameId view = FrameCreate(0, 0, 6, GmViewFrameProc, nullptr, nullptr);
    ASSERT_NE(view, 0u);
    Coord3f position = {float(HUGE_VAL), 0, 0}, lookAt = {};
    float fov = 0;
    CinematicCameraView query = {&position, &lookAt, &fov};
    FrameBroadcast(UI_MSG_CAMERA_GET_VIEW, &query, nullptr);
    EXPECT_EQ(position.x, float(HUGE_VAL)); // no view given yet

    GmCamSetFov(60);
    GmCamSnapView({1, 2, 3}, {4, 6, 3}, GmCamGetDefaultFov());
    FrameBroadcast(UI_MSG_CAMERA_GET_VIEW, &query, nullptr);
    EXPECT_EQ(position.y, 2);
    EXPECT_EQ(lookAt.y, 6);
    EXPECT_NEAR(fov, 60 * ci_test::PI / 180, 1e-5f);

    const uint8_t header = 0;
    CinematicScript script(&header, 1);
    script.Begin();
    EXPECT_FLOAT_EQ(script.Angle().distance, 5);
    EXPECT_FLOAT_EQ(script.LookAt().x, 4);
    GmCamReset();
    PersonContextDestroy();
    HelpGuideContextDestroy();
}
