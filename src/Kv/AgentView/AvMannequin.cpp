/*
 * Keeps a table of posed character figures by slot and draws the ones near the eye. Placing only
 * stores a point and a facing; setting builds the composite and its model from them, so a slot is
 * placed before it is set. Composites go through a replaceable call table and models through
 * AvModel(). A slot holds both until it is set again, removed or shut down.
 */
#include "Kv/AgentView/AvMannequin.h"

#include "Base/Rtl/Err.h"
#include "Kv/AgentView/AvModel.h"
#include "Kv/Download/Download.h"

namespace {

void* NoPlayer(uint32_t, uint32_t, const Coord3f&, HModel* model) {
    *model = nullptr;
    return nullptr;
}
void NoItem(void*, uint32_t, uint32_t, uint32_t) {}
void NoFiles(void*, TArray<uint32_t>*) {}
void NoClose(void*) {}
const AvMannequinCalls MANNEQUIN_DEFAULT_CALLS = {NoPlayer, NoItem, NoFiles, NoClose};
const AvMannequinCalls* s_mannequinCalls = &MANNEQUIN_DEFAULT_CALLS;

struct Mannequin {
    Coord2f facing = {1, 0};
    Coord3f position = {};
    void* m_composite = nullptr;
    HModel m_model = nullptr;
};

TArray<Mannequin*>& IMannequinTable() {
    static TArray<Mannequin*> table;
    return table;
}

// Grows the table with nulls up to the index and allocates only the slot asked for: a first use of
// index 5 gives six entries and one figure. Slots are held by pointer, so growth does not move a
// figure.
Mannequin* IMannequinGet(uint32_t index) {
    ASSERT_MSG(index < AV_MANNEQUINS, "index < 64");
    TArray<Mannequin*>& table = IMannequinTable();
    while (table.Count() <= index)
        table.Add(nullptr);
    if (!table[index])
        table[index] = new Mannequin;
    return table[index];
}

// Clears both handles but keeps facing and position, so a second call does nothing. It closes
// through the current call table, so a composite must be closed before the table that made it is
// replaced.
void IMannequinClose(Mannequin* m) {
    if (m->m_composite)
        s_mannequinCalls->close(m->m_composite);
    if (m->m_model)
        AvModel().close(m->m_model);
    m->m_composite = nullptr;
    m->m_model = nullptr;
}

} // namespace

void AvMannequinSetCalls(const AvMannequinCalls* calls) {
    s_mannequinCalls = calls ? calls : &MANNEQUIN_DEFAULT_CALLS;
}

void AvMannequinPlace(uint32_t index, const Coord2f& facing, const Coord3f& position) {
    Mannequin* m = IMannequinGet(index);
    m->facing = facing;
    m->position = position;
}

void AvMannequinSet(uint32_t index, uint32_t appearance, uint32_t count, const uint32_t* a,
                    const uint32_t* b, const uint32_t* c) {
    Mannequin* m = IMannequinGet(index);
    IMannequinClose(m);
    m->m_composite =
        s_mannequinCalls->createPlayer(AV_MANNEQUIN_COMPOSITE_KIND, appearance, m->position, &m->m_model);
    // A half made figure stays in the slot for the next IMannequinClose to release.
    if (!m->m_composite || !m->m_model)
        return;
    for (uint32_t i = 0; i < count; ++i)
        s_mannequinCalls->setItem(m->m_composite, a[i], b[i], c[i]);
    TArray<uint32_t> files;
    s_mannequinCalls->enumManifestFiles(m->m_composite, &files);
    // Taking &files[0] needs at least one entry.
    if (files.Count())
        DownloadRequest(files.Count(), &files[0], AV_MANNEQUIN_DOWNLOAD_FLAGS);
    // The facing is horizontal, and up is negative z.
    AvModel().setPosition(m->m_model, m->position, {m->facing.x, m->facing.y, 0}, {0, 0, -1});
    AvModel().setSequence(m->m_model, AV_MANNEQUIN_SEQUENCE, 0);
    AvModel().setScale(m->m_model, AV_MANNEQUIN_SCALE);
}

void AvMannequinRemove(uint32_t index) {
    if (index < IMannequinTable().Count() && IMannequinTable()[index])
        IMannequinClose(IMannequinTable()[index]);
}

void AvMannequinRender(const Coord3f& eye, float, TArray<HGrModel>* list) {
    TArray<Mannequin*>& table = IMannequinTable();
    for (uint32_t i = 0; i < table.Count(); ++i) {
        Mannequin* m = table[i];
        if (!m || !m->m_model)
            continue;
        // Squared distances spare a root. The limit is 5000 squared, so an offset of 3000, 4000, 0
        // lies exactly on it and is not drawn.
        const float dx = m->position.x - eye.x, dy = m->position.y - eye.y,
                    dz = m->position.z - eye.z;
        // Elapsed 0 keeps the first pose.
        if (dx * dx + dy * dy + dz * dz < AV_MANNEQUIN_RANGE_SQ)
            AvModel().update(m->m_model, 0, list, 0);
    }
}

void AvMannequinShutdown() {
    TArray<Mannequin*>& table = IMannequinTable();
    for (uint32_t i = 0; i < table.Count(); ++i)
        if (Mannequin* m = table[i]) {
            IMannequinClose(m);
            ASSERT_MSG(!m->m_composite, "!m_composite");
            ASSERT_MSG(!m->m_model, "!m_model");
            delete m;
        }
    table.Shrink(0);
}

// No duplicate is made: the slot still owns the handle and closes it.
HModel AvMannequinGetModel(uint32_t index) {
    return index < IMannequinTable().Count() && IMannequinTable()[index] ? IMannequinTable()[index]->m_model : nullptr;
}
