// bench-libs: Agent Map map_standin box2d
// One frame of the agent layer (AgentUpdate of 16 ms: rate control, reconciliation of
// every asynchronous agent with the server's history, and the asynchronous world's
// events) with 1,000 and 5,000 moving, colliding agents, against one 16-ms step of a
// physics world of the same number of moving kinematic circles. The server's tick
// of each frame and the new targets of agents that arrived or gave up are outside
// the timed part.
#include "BenchUtil.h"

#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AgentMsg.h"
#include "Engine/Map/Map.h"

#include "Base/Rtl/Prop.h"
#include "support/Map/MapStandIn.h"

#include <box2d/box2d.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr float BENCH_AGENT_RADIUS = 20;
constexpr float BENCH_AGENT_SPEED = 200;
constexpr float BENCH_AGENT_SPACING = 200; // one agent per square of this side
const int BENCH_AGENT_FRAMES = bench::Size(300, 5);

void BenchAgentNotify(const AgentNotify&) {}

void BenchAgentFactory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, void** data, float*,
                       uint32_t*) {
    *func = BenchAgentNotify;
    *data = nullptr;
}

struct BenchAgentWorld {
    float side;
    std::mt19937 random{5};
    AgentPoint RandomPoint() {
        std::uniform_real_distribution<float> pick(0, side);
        return {pick(random), pick(random), 0, 0};
    }
};

// Microseconds per AgentUpdate.
double BenchAgentOurs(uint32_t count) {
    AgentContextRegister();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    BenchAgentWorld world{std::sqrt(float(count)) * BENCH_AGENT_SPACING};
    MapStandInCreate({0, 0, world.side, world.side});
    const float rect[4] = {0, 0, world.side, world.side};
    AgentSetWorldRect(rect);
    AgentRegisterDef(KV_AGENTDEF_CHAR, BenchAgentFactory);
    for (AgentId id = 1; id <= count; ++id) {
        AgentCreateInfo info = {};
        info.agent = id;
        info.def = KV_AGENTDEF_CHAR;
        info.flags = AGENT_FLAG_COLLIDE;
        info.position = world.RandomPoint();
        info.facing[0] = 1;
        info.maxSpeed = BENCH_AGENT_SPEED;
        info.moveSpeed = 1;
        info.boundingRadius = BENCH_AGENT_RADIUS;
        info.teamRadius = BENCH_AGENT_RADIUS;
        AgentCreate(info);
    }
    uint32_t recvCount;
    const MsgRecvDef* recv = AgentMsgGetRecvDefs(&recvCount);
    const uint32_t tick[] = {0x1e, 16};
    double seconds = 0;
    for (int frame = 0; frame < BENCH_AGENT_FRAMES; ++frame) {
        // The server's commands: every standing agent sets off for a new point.
        for (AgentId id = 1; id <= count; ++id) {
            if (AgentFind(AgentContextGet(), WORLD_SYNC, id)->IsMoving())
                continue;
            AgentPoint target = world.RandomPoint();
            AgentCmdMoveTo(WORLD_SYNC, id, target, 0, UINT32_MAX);
        }
        recv[0].dispatch(tick, nullptr);
        auto t0 = std::chrono::steady_clock::now();
        AgentUpdate(16);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    AgentClearAll(true);
    MapStandInDestroy();
    PropContextDestroy(context);
    PropContextSet(nullptr);
    return seconds * 1e6 / BENCH_AGENT_FRAMES;
}

double BenchAgentPeer(uint32_t count) {
    BenchAgentWorld world{std::sqrt(float(count)) * BENCH_AGENT_SPACING};
    b2World physics(b2Vec2(0, 0));
    b2CircleShape circle;
    circle.m_radius = BENCH_AGENT_RADIUS;
    std::vector<b2Body*> bodies;
    std::vector<AgentPoint> targets;
    for (uint32_t i = 0; i < count; ++i) {
        b2BodyDef def;
        def.type = b2_kinematicBody;
        AgentPoint at = world.RandomPoint();
        def.position.Set(at.x, at.y);
        b2Body* body = physics.CreateBody(&def);
        body->CreateFixture(&circle, 1);
        bodies.push_back(body);
        targets.push_back(at);
    }
    double seconds = 0;
    for (int frame = 0; frame < BENCH_AGENT_FRAMES; ++frame) {
        for (uint32_t i = 0; i < count; ++i) {
            b2Vec2 at = bodies[i]->GetPosition();
            b2Vec2 to(targets[i].x - at.x, targets[i].y - at.y);
            if (to.Length() < BENCH_AGENT_SPEED * 0.016f) {
                targets[i] = world.RandomPoint();
                to.Set(targets[i].x - at.x, targets[i].y - at.y);
            }
            to.Normalize();
            bodies[i]->SetLinearVelocity(BENCH_AGENT_SPEED * to);
        }
        auto t0 = std::chrono::steady_clock::now();
        physics.Step(0.016f, 8, 3);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    return seconds * 1e6 / BENCH_AGENT_FRAMES;
}

} // namespace

int main() {
    bench::Table table("One 16-ms frame of moving, colliding agents (updates per second)",
                       "upd/s", "physics world");
    for (uint32_t count : {bench::Size(1000u, 50u), bench::Size(5000u, 100u)}) {
        double ours = BenchAgentOurs(count);
        double peer = BenchAgentPeer(count);
        table.Row(std::to_string(count) + " agents", 1e6 / ours, 1e6 / peer);
        std::printf("%-34s %11.1f us %11.1f us\n", "  time per frame", ours, peer);
    }
    return 0;
}
