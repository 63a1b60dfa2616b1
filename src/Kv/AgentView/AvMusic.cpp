/*
 * Switches between normal and battle music by weighing nearby enemies against the party. Each
 * update first refreshes the threat ratio, then lets the ratio, the alert count and the time since
 * the last combat reset decide the battle state and the sound keys. A callback registered with the
 * sound calls can end a battle between updates. All of it shares one state object, which
 * AvMusicInitialize resets.
 */
#include "Kv/AgentView/AvMusic.h"

#include "Base/Rtl/Array.h"
#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvMap.h"
#include "Kv/AgentView/AvSnd.h"
#include "Kv/Const/ConstMusicCue.h"

namespace {

constexpr uint32_t AV_MUSIC_SCRATCH_IDS = 64;
constexpr uint32_t AV_MUSIC_ENEMY_GLOW_FACTOR = 4;
constexpr uint32_t AV_MUSIC_ENEMY_FAR_DIVISOR = 3;

struct AvMusicState {
    // Starting at the timeout means no battle can begin until AvMusicResetCombatTimer is called.
    float combatTimer = AV_MUSIC_COMBAT_TIMEOUT;
    float threatRatio = 0;
    bool glowingEnemy = false;
    bool battle = false;
    float accumulator = 0;
    // Scratch list for both weight functions; each empties it first and returns a plain sum, so
    // they can share it.
    TArray<AgentId> ids;
};

AvMusicState& IAvMusic() {
    static AvMusicState state;
    return state;
}

// An own party of nobody (or of one low weight) still counts as one.
float IAvMusicPartyWeight(TArray<AgentId>& ids) {
    ids.Shrink(0);
    AvManagerEnumAgents(AV_MUSIC_PARTY_MASK, &ids);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < ids.Count(); ++i)
        if (AvCharInfo().viewFlags(ids[i]) & AV_CHAR_VIEW_ALLY)
            sum += AvCharInfo().level(ids[i]);
    // The floor of 1 also keeps the division in IAvMusicThreat away from zero.
    return sum < 2 ? 1.0f : float(sum);
}

// Sums enemy levels within range of the camera eye, not of the player. Ids without a view are
// skipped.
uint32_t IAvMusicEnemyWeight(TArray<AgentId>& ids, bool* glowing) {
    ids.Shrink(0);
    AvManagerEnumAgents(AV_MUSIC_ENEMY_MASK, &ids);
    const Coord3f& eye = AvGetCameraEye();
    uint32_t sum = 0;
    *glowing = false;
    for (uint32_t i = 0; i < ids.Count(); ++i) {
        const IAgentView::CAgent* view = ManagerFindAgent(ids[i]);
        if (!view)
            continue;
        const float dx = view->m_position.x - eye.x, dy = view->m_position.y - eye.y,
                    dz = view->m_position.z - eye.z;
        const float distanceSq = dx * dx + dy * dy + dz * dz;
        if (distanceSq > AV_MUSIC_ENEMY_RANGE * AV_MUSIC_ENEMY_RANGE)
            continue;
        uint32_t weight = AvCharInfo().level(ids[i]);
        if (AvCharInfo().viewFlags(ids[i]) & AV_CHAR_VIEW_GLOW) {
            weight *= AV_MUSIC_ENEMY_GLOW_FACTOR;
            *glowing = true;
        }
        // Integer division after the glow factor: a far glowing enemy of level 10 counts 40 / 3 =
        // 13, and a far plain one of level 2 counts 0.
        if (distanceSq > AV_MUSIC_ENEMY_NEAR * AV_MUSIC_ENEMY_NEAR)
            weight /= AV_MUSIC_ENEMY_FAR_DIVISOR;
        sum += weight;
    }
    return sum;
}

// Recounts about once a second, and the ratio keeps its value in between. On map kind 0 the
// accumulator still grows, so the first update on another kind may recount at once.
void IAvMusicThreat(float elapsed) {
    AvMusicState& m = IAvMusic();
    m.accumulator += elapsed;
    if (AvMapGetKind() == 0) {
        m.threatRatio = 0;
        m.glowingEnemy = false;
        return;
    }
    if (m.accumulator < 1.0f)
        return;
    m.accumulator = 0;
    const float party = IAvMusicPartyWeight(m.ids);
    const uint32_t enemy = IAvMusicEnemyWeight(m.ids, &m.glowingEnemy);
    // Enemies weighing 30 against a party of 20 give 1.5.
    m.threatRatio = float(enemy) / party;
}

void IAvMusicBattle(float elapsed) {
    AvMusicState& m = IAvMusic();
    m.combatTimer += elapsed;
    const uint32_t alerts = AvManagerAlertCount();
    // The start and end limits differ so that the music does not flicker: a ratio of 0.3 neither
    // starts a battle nor ends one by the ratio rule. Without alerts, the timeout ends it whatever
    // the ratio.
    if (m.battle) {
        if ((alerts == 0 && m.combatTimer >= AV_MUSIC_COMBAT_TIMEOUT) ||
            (m.threatRatio <= 0.1f && m.combatTimer >= 5.0f))
            m.battle = false;
    } else if (alerts != 0 && m.combatTimer < AV_MUSIC_COMBAT_TIMEOUT && m.threatRatio >= 0.5f) {
        m.battle = true;
    }
    const AvSndCalls& snd = AvSnd();
    const uint32_t mode = snd.getMusicMode();
    // Only the normal and battle modes are exchanged; while another mode plays, the battle flag
    // changes but the mode is left alone. The keys are written before the switch so that they are
    // in place when it happens.
    if (m.battle && mode == AV_MUSIC_MODE_NORMAL) {
        snd.setKeyValue(AV_MUSIC_KEY_GLOW, 0);
        snd.setKeyValue(AV_MUSIC_KEY_THREAT, 0);
        snd.setMusicMode(AV_MUSIC_MODE_BATTLE, 0);
    } else if (!m.battle && mode == AV_MUSIC_MODE_BATTLE) {
        snd.setKeyValue(AV_MUSIC_KEY_GLOW, m.glowingEnemy ? 1 : 0);
        snd.setKeyValue(AV_MUSIC_KEY_THREAT, m.threatRatio >= 1.5f ? 1 : 0);
        snd.setMusicMode(AV_MUSIC_MODE_NORMAL, 0);
    }
    snd.setKeyValue(AV_MUSIC_KEY_BATTLE, m.battle ? 1 : 0);
}

// The battle music's script asks whether the fight is over.
void IAvMusicScriptCallback(uintptr_t) {
    AvMusicState& m = IAvMusic();
    // Ends the fight at a higher ratio than IAvMusicBattle does and without its five second wait.
    // The battle key follows at the next update.
    if (m.battle && AvSnd().getMusicMode() == AV_MUSIC_MODE_BATTLE && m.threatRatio <= 0.2f) {
        m.battle = false;
        AvSnd().setMusicMode(AV_MUSIC_MODE_NORMAL, 0);
    }
}

} // namespace

void AvMusicInitialize() {
    AvMusicState& m = IAvMusic();
    m.combatTimer = AV_MUSIC_COMBAT_TIMEOUT;
    m.threatRatio = 0;
    m.glowingEnemy = false;
    m.battle = false;
    m.accumulator = 0;
    // Sized ahead as scratch space; the entries are dropped by Shrink before use and never read.
    m.ids.SetCount(AV_MUSIC_SCRATCH_IDS, 0);
    AvSnd().registerCallback(IAvMusicScriptCallback, AV_MUSIC_CALLBACK_KEY, 0);
}

void AvMusicShutdown() {
    AvSnd().unregisterCallback(AV_MUSIC_CALLBACK_KEY);
    IAvMusic().ids.Clear();
}

void AvMusicUpdate(float elapsed) {
    IAvMusicThreat(elapsed);
    IAvMusicBattle(elapsed);
}

// Opens the window in which a battle may start; alerts and a ratio of at least 0.5 are still
// needed.
void AvMusicResetCombatTimer() {
    IAvMusic().combatTimer = 0;
}

// A code without a cue leaves the music as it is.
void AvMusicCue(uint32_t code) {
    if (const ConstMusicCue* cue = ConstMusicCueGet(code))
        AvSnd().setMusicMode(cue->mode, cue->theme);
}

// Can be about a second old, as the ratio is not recounted at each update.
float AvMusicGetThreatRatio() {
    return IAvMusic().threatRatio;
}

bool AvMusicIsBattle() {
    return IAvMusic().battle;
}
