#!/usr/bin/env python3
"""Writes src/Kv/Const/ConstData.cpp and ConstDataWorld.cpp: the game-data tables of the
constant tables (string files, fonts, skills, item, PvP and store tables, key command
texts, guild patterns and emblems; hair and skin colours, missions, world-map tiles and
the sealed-deck pools); and ConstDataLate.cpp: glows, marks over non-player characters,
effect and aura models, streak classes and costume sets.

The game's own data set is not part of this tree. The tables are made here in their
exact shapes and bounds from a fixed seed, holding every row and every fact the
client relies on (the rows named in the comments below); everything else is
pseudo-random within each field's range.

Usage: const_tables.py [--check] [output folder]   (default: src/Kv/Const in the tree)
  --check  exits 1 when a file differs from what this script makes.
"""

import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "..", "src", "Kv", "Const")
SEED = 0x51C0
SEED_WORLD = 0x51C1
SEED_LATE = 0x51C2

EMPTY_TEXT = 100298
SKILLS = 3434
NO_EFFECT = 2077
FILE_ID_UNIT_BASE = 0x100
FILE_ID_UNIT_RANGE = 65280


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def fl(x):
    """A float literal that reads back as the same single-precision value."""
    v = f32(x)
    s = repr(v)
    if "e" not in s and "." not in s:
        s += ".0"
    return s + "f"


def path(file_id):
    """The archive-id path of a file id, as a UTF-16 literal (null for id 0)."""
    if not file_id:
        return "nullptr"
    index = file_id - 1
    a = index % FILE_ID_UNIT_RANGE + FILE_ID_UNIT_BASE
    b = index // FILE_ID_UNIT_RANGE + FILE_ID_UNIT_BASE
    return 'u"\\x%04x\\x%04x"' % (a, b)


def number_rows(values, per_line, fmt="%d"):
    """Table rows of `per_line` numbers each, every one with its trailing comma."""
    return ["    " + ", ".join(fmt % v for v in values[i:i + per_line]) + ","
            for i in range(0, len(values), per_line)]


def text_files(rng):
    """18 languages x 99 string-file references; languages 11..16 have none."""
    rows = []
    main = {0: 13230, 17: 13232}
    first = {0: 185424, 17: 185676}
    next_main = 13233
    next_first = 185424 + 2 * 99
    for lang in range(18):
        if 11 <= lang <= 16:
            rows.append([0] * 99)
            continue
        if lang not in main:
            main[lang] = next_main
            next_main += 1
            first[lang] = next_first
            next_first += 99
            if next_first == 185676:
                next_first += 99
        ids = [main[lang]] + [first[lang] + k for k in range(97)]
        ids.append(377032 if lang == 0 else 377033 + lang)
        rows.append(ids)
    return rows


def fonts(rng):
    """120 fonts: 5 families x 3 weights x 8 size classes."""
    heights = [14, 16, 18, 20, 24, 30, 40, 58]
    out = []
    flagged = {9, 33, 57}
    present = [120] + [rng.randint(36, 102) for _ in range(12)]
    columns = []
    for col in range(13):
        chosen = set(rng.sample(range(120), present[col]))
        chosen |= {0} if col == 0 else set()
        columns.append(chosen)
    next_file = 40000
    for i, (family, weight, size) in enumerate(
            (f, w, s) for f in (0, 1, 6, 7, 8) for w in range(3) for s in range(8)):
        h = heights[size] + 2 * weight + (family % 3)
        h2 = h - 2 if size < 4 else h - 4
        if i == 0:
            h, h2 = 14, 12
        if i == 119:
            h, h2 = 70, 70
        h = max(12, min(70, h))
        h2 = max(12, min(70, h2))
        files = []
        for col in range(13):
            if i in columns[col]:
                files.append(next_file)
                next_file += 1
            else:
                files.append(0)
        out.append((family, weight, size, 1 if i in flagged else 0, h, h2, files))
    return out


TELLING_SKILLS = {
    # id: campaign, type, flags, profession, attribute, energy byte, activation, recharge, name
    1: (0, 7, 0x80, 1, 21, 0, 2.0, 4, 24962),
    2: (0, 7, 0x800, 0, 51, 0, 3.0, 0, 24964),
    100: (1, 4, 0, 4, 7, 10, 2.0, 20, 25020),
    1000: (0, 5, 0, 5, 51, 0, 0.25, 10, 24757),
}


def skills(rng):
    out = []
    others = [rng.randint(2, 5000) for _ in range(288)]
    for sid in range(SKILLS):
        campaign = rng.randint(0, 5)
        stype = rng.randint(0, 29)
        flags = rng.choice([0, 0, 0, 0x4, 0x10, 0x80000, 0x800000, 0x1, 0x80, 0x800])
        profession = rng.randint(0, 10)
        attribute = rng.randint(0, 51)
        energy = rng.randint(0, 17)
        activation = rng.choice([0.25, 0.5, 0.75, 1.0, 2.0, 3.0])
        recharge = rng.choice([0, 4, 5, 8, 10, 15, 20, 30, 45, 60])
        name = 24000 + sid
        if sid in TELLING_SKILLS:
            (campaign, stype, flags, profession, attribute, energy, activation, recharge,
             name) = TELLING_SKILLS[sid]
        combo = rng.choice([48] * 12 + [5, 6, 1, 2, 3])
        adrenaline = 0 if energy or rng.random() < 0.8 else rng.choice([4, 5, 6, 8, 10])
        rec = {
            "id": sid,
            "value1": 1 if rng.random() < 0.8 else rng.choice(others),
            "campaign": campaign, "type": stype, "flags": flags,
            "flags2": [rng.choice([0, 0, 1, 2, 0x100]) for _ in range(4)],
            "bits": rng.choice([0, 1, 2, 8, 16, 32, 64, 70, 128, 185, 255]),
            "profession": profession, "attribute": attribute, "combo": combo,
            "linked": SKILLS if rng.random() < 0.9 else rng.randint(0, SKILLS - 1),
            "small": [rng.randint(0, 3) for _ in range(3)],
            "store": rng.randint(0, 3),
            "card": rng.choice([99, 99, 99, 5, 10, 15, 20]),
            "energy": energy,
            "sacrifice": rng.choice([0] * 9 + [5, 10, 15]),
            "adrenaline": adrenaline,
            "activation": activation,
            "aftercast": 0.75 if rng.random() < 0.9 else 0.0,
            "value2": [rng.randint(0, 100) for _ in range(2)],
            "recharge": recharge,
            "value3": [rng.randint(0, 100) for _ in range(2)],
            "value4": rng.randint(0, 7),
            "scaled": [rng.randint(0, 30), rng.randint(30, 120), rng.randint(0, 10),
                       rng.randint(10, 40)],
            "distance": [rng.choice([156.0, 240.0, 312.0, 1000.0, 2500.0, 5000.0])
                         for _ in range(2)],
            "effects": [rng.randint(0, NO_EFFECT - 1) if rng.random() < 0.3 else NO_EFFECT
                        for _ in range(6)],
            "icon": 100000 + sid, "image2": 0 if rng.random() < 0.7 else 200000 + sid,
            "name": name, "desc": name + 1, "concise": name + 2,
        }
        out.append(rec)
    return out


def skill_line(r):
    u = lambda xs: ", ".join(str(x) for x in xs)
    return ("    {%d, %d, %d, %d, 0x%x, {%s}, %d, {0, 0, 0}, %d, %d, %d, 0, %d, {%s}, %d, %d, %d, "
            "%d, 0, %d, %s, %s, {%s}, %d, {%s}, %d, {%s}, {%s, %s}, {%s}, %d, %d, %d, %d, %d},"
            % (r["id"], r["value1"], r["campaign"], r["type"], r["flags"], u(r["flags2"]),
               r["bits"], r["profession"], r["attribute"], r["combo"], r["linked"],
               u(r["small"]), r["store"], r["card"], r["energy"], r["sacrifice"],
               r["adrenaline"], fl(r["activation"]), fl(r["aftercast"]), u(r["value2"]),
               r["recharge"], u(r["value3"]), r["value4"], u(r["scaled"]),
               fl(r["distance"][0]), fl(r["distance"][1]), u(r["effects"]), r["icon"],
               r["image2"], r["name"], r["desc"], r["concise"]))


# Store positions by category as the catalogue lists them.
STORE_CAT0 = [33] + list(range(1, 19)) + [43, 65, 64, 66, 36, 0, 48, 47, 46, 45, 44, 67, 31,
                                          32, 63, 34, 35]
STORE_CAT1 = ([29, 30, 38, 39, 40, 41, 21, 28, 27, 26, 25, 24, 37, 49, 23] +
              list(range(51, 63)) + [22, 42, 20, 19, 50] + list(range(68, 100)))


def weights_for(n):
    return {1: [1.0], 2: [0.5, 0.5], 3: [0.5, 0.25, 0.25], 4: [0.25, 0.25, 0.25, 0.25]}[n]


def formula_value(ings):
    total = f32(0.0)
    for _, q, unit, w in ings:
        total = f32(total + f32(f32(q * unit) * w))
    return total


# Hair and skin colour groups {race: {profession: (first, count)}}.
HAIR_GROUPS = {
    0: {1: (0, 8), 2: (8, 7), 3: (15, 5), 4: (20, 11), 5: (31, 8), 6: (39, 10)},
    1: {1: (49, 8), 2: (57, 8), 3: (65, 5), 4: (70, 11), 5: (81, 8), 6: (89, 10), 7: (99, 7),
        8: (106, 7)},
    2: {1: (113, 16), 2: (129, 16), 3: (145, 16), 4: (161, 16), 5: (177, 16), 6: (193, 16),
        9: (209, 16), 10: (225, 16)},
    3: {1: (241, 2)},
}
SKIN_GROUPS = {
    0: {1: (0, 8), 2: (8, 7), 3: (15, 7), 4: (22, 7), 5: (29, 6), 6: (35, 9)},
    1: {1: (44, 7), 2: (51, 7), 3: (58, 6), 4: (64, 6), 5: (70, 6), 6: (76, 6), 7: (82, 6),
        8: (88, 7)},
    2: {1: (95, 8), 2: (103, 8), 3: (111, 8), 4: (119, 8), 5: (127, 8), 6: (135, 8),
        9: (143, 8), 10: (151, 8)},
    3: {1: (159, 2)},
}

MISSIONS = 877
WORLD_COUNTS = [362, 15, 168, 183, 123, 24]
MISSION_10 = [1, 0, 1, 5, 0x20100, 85301, 2, 6, 1, 6, 0, 4, 1, 20, 1452, 142, 830, 4696, 256,
              4448, 896, 4768, 256, 4448, 896, 4768, 0, 11, 0, 10498, 10499]
# World-map tile grids {chunk, parchment, satellite} of worlds 0..6, as (cx, cy).
WORLD_GRIDS = [((16, 32), (4, 8), (2, 4)), ((4, 8), (1, 2), (1, 2)), ((16, 12), (4, 3), (2, 2)),
               ((4, 8), (2, 4), (1, 2)), ((16, 12), (4, 3), (2, 2)), ((4, 8), (2, 4), (1, 2)),
               ((8, 16), (2, 4), (2, 4))]
# Sealed-deck pool sizes per profession 1..10: (main, elite).
DECK_POOLS = {1: (102, 36), 2: (102, 35), 3: (104, 35), 4: (100, 34), 5: (101, 32),
              6: (107, 35), 7: (69, 24), 8: (65, 25), 9: (68, 15), 10: (67, 15)}


def world_tables(skill_rows):
    rng = random.Random(SEED_WORLD)
    L = []
    w = L.append
    w("// Made by tools/gen/const_tables.py (seed 0x%X); do not edit by hand." % SEED_WORLD)
    w("// Hair and skin colours, missions, world-map tiles and sealed-deck pools, in their")
    w("// exact shapes and bounds.")
    w('#include "Kv/Const/ConstDataWorld.h"')
    w("")
    for name, groups, total in (("Hair", HAIR_GROUPS, 243), ("Skin", SKIN_GROUPS, 161)):
        for sex in range(2):
            w("const ConstItemColorRecord g_constColor%s%d[CONST_COLOR_%s_RECORDS] = {" %
              (name, sex, name.upper()))
            recs = ["{%d, %d, %d, %d, %d}," % tuple(rng.randint(0, 255) for _ in range(5))
                    for _ in range(total)]
            for i in range(0, total, 8):
                w("    " + " ".join(recs[i:i + 8]))
            w("};")
        firsts = {first for rows in groups.values() for first, _ in rows.values()}
        race2 = set()
        for first, count in groups[2].values():
            race2 |= set(range(first + 1, first + count))
        flags = [1 if i in firsts or (i in race2 and rng.random() < 0.4) else 0
                 for i in range(total)]
        w("const uint32_t g_constColor%sFlags[CONST_COLOR_%s_RECORDS] = {" % (name, name.upper()))
        for row in number_rows(flags, 24):
            w(row)
        w("};")
        w("const ConstColorGroup g_constColor%sInfo[CONST_COLOR_RACES][CHAR_PROFESSIONS] = {" % name)
        for race in range(4):
            cells = ["{%d, %d}" % groups[race].get(p, (0, 0)) for p in range(11)]
            w("    {" + ", ".join(cells) + "},")
        w("};")
        w("")

    # Missions: worlds by the fixed counts, 779 and 780 in no world.
    worlds = []
    for world, count in enumerate(WORLD_COUNTS):
        worlds += [world] * count
    rng.shuffle(worlds)
    worlds.insert(779, 9)
    worlds.insert(780, 9)
    while worlds[10] != 0:
        k = worlds.index(0)
        worlds[10], worlds[k] = worlds[k], worlds[10]
    type2 = set(rng.sample([m for m in range(MISSIONS) if m != 10], 321))
    odd8 = rng.choice([m for m in range(MISSIONS) if m != 10])
    w("const ConstMissionData g_constMissions[CONST_MISSIONS] = {")
    for m in range(MISSIONS):
        if m == 10:
            words = list(MISSION_10)
        else:
            size = rng.choice([1, 2, 4, 6, 8, 12])
            words = [rng.randint(0, 5), worlds[m], rng.randint(0, 27),
                     2 if m in type2 else rng.choice([v for v in range(21) if v != 2]),
                     rng.choice([0, 0x100, 0x20000, 0x40000, 0x20100]), 80000 + m,
                     rng.randint(1, 4), size, 0 if m == odd8 else 1,
                     size if rng.random() < 0.9 else size + 1,
                     0, 4, 1, 20, 1452, MISSIONS if rng.random() < 0.8 else rng.randint(0, 876),
                     rng.randint(0, 8000), rng.randint(0, 8000)]
            for _ in range(2):
                x, y = rng.randint(0, 6000), rng.randint(0, 6000)
                words += [x, y, x + rng.randint(64, 1024), y + rng.randint(64, 1024)]
            words += [0 if rng.random() < 0.5 else 170000 + m, 0, 0, 20000 + 2 * m,
                      20001 + 2 * m]
        w("    {{" + ", ".join("0x%X" % v if i == 4 else str(v) for i, v in enumerate(words)) +
          "}},")
    w("};")
    mission_worlds = [MISSION_10[1] if m == 10 else worlds[m] for m in range(MISSIONS)]
    for world in range(6):
        ids = [m for m in range(MISSIONS) if mission_worlds[m] == world]
        assert len(ids) == WORLD_COUNTS[world], (world, len(ids))
        w("static const uint32_t s_constWorldMissions%d[] = {" % world)
        for row in number_rows(ids, 16):
            w(row)
        w("};")
    w("const ConstMissionList g_constWorldMissions[CONST_MISSION_WORLDS] = {")
    for world in range(6):
        w("    {%d, s_constWorldMissions%d}," % (WORLD_COUNTS[world], world))
    w("};")
    w("")

    # World-map tiles: one reference per grid cell, row-major, null where none.
    next_file = 300000
    for kind, index in (("Chunk", 0), ("Parchment", 1), ("Satellite", 2)):
        for world, grids in enumerate(WORLD_GRIDS):
            cx, cy = grids[index]
            refs = []
            for _ in range(cx * cy):
                if rng.random() < 0.85:
                    refs.append(path(next_file))
                    next_file += 1
                else:
                    refs.append("nullptr")
            w("static const char16_t* const s_constWorld%s%d[] = {" % (kind, world))
            for row in number_rows(refs, 8, "%s"):
                w(row)
            w("};")
        w("const ConstWorldMapFiles g_constWorld%sFiles[CONST_WORLD_MAP_WORLDS] = {" % kind)
        for world, grids in enumerate(WORLD_GRIDS):
            cx, cy = grids[index]
            w("    {%d, s_constWorld%s%d}," % (cx * cy, kind, world))
        w("};")
        w("")

    # Sealed-deck pools: each profession's own skills where the table has enough.
    w("const ConstSealedDeckPools g_constSealedDeckPools[CHAR_PROFESSIONS] = {")
    w("    {0, nullptr, 0, nullptr},")
    pools = []
    for prof in range(1, 11):
        main_size, elite_size = DECK_POOLS[prof]
        own = [r["id"] for r in skill_rows if r["profession"] == prof]
        normal = [i for i in own if not (skill_rows[i]["flags"] & 0x4)]
        elite = [i for i in own if skill_rows[i]["flags"] & 0x4]
        others = [r["id"] for r in skill_rows if not (r["flags"] & 0x4) and r["id"] not in own]
        main = rng.sample(normal, min(main_size, len(normal)))
        main += rng.sample(others, main_size - len(main))
        elites = rng.sample(elite, min(elite_size, len(elite)))
        spare = [r["id"] for r in skill_rows if r["flags"] & 0x4 and r["id"] not in elites]
        elites += rng.sample(spare, elite_size - len(elites))
        pools.append((prof, main, elites))
    for prof, main, elites in pools:
        w("    {%d, s_constDeckMain%d, %d, s_constDeckElite%d}," % (len(main), prof, len(elites),
                                                                 prof))
    w("};")
    text = "\n".join(L)
    decl = []
    for prof, main, elites in pools:
        decl.append("static const uint32_t s_constDeckMain%d[] = {" % prof)
        decl.extend(number_rows(main, 16))
        decl.append("};")
        decl.append("static const uint32_t s_constDeckElite%d[] = {" % prof)
        decl.extend(number_rows(elites, 16))
        decl.append("};")
    marker = "const ConstSealedDeckPools g_constSealedDeckPools"
    text = text.replace(marker, "\n".join(decl) + "\n" + marker)
    return text + "\n"


GLOWS = [(148, 94, 0, 0), (0, 148, 64, 0), (0, 0, 192, 0), (0, 128, 0, 0), (128, 0, 128, 0),
         (192, 0, 0, 0), (167, 135, 233, 0), (0, 200, 200, 0), (181, 142, 132, 0),
         (247, 247, 140, 0), (0, 96, 96, 0)]
NPC_BANGS = [(22568, 330414, 330418), (266103, 330415, 330419), (266104, 330416, 330420),
             (275832, 330417, 330421), (275832, 330417, 330421), (22568, 330414, 330418),
             (333482, 333484, 333486), (333483, 333485, 333487)]
AURAS = [281627, 39112, 8365, 39628, 39631, 8374, 61618, 14805, 39634, 39637, 73098, 39640,
         39643, 39115, 81420, 8390, 54949, 67550, 39646, 39649, 8390, 8390, 107551, 15262, 8393,
         17374, 8398, 8403, 8406, 17369, 162393, 162398, 162399, 157717, 162402, 162405, 228504,
         299447, 353486, 353489, 359441, 361130, 368336, 368339]
EFFECT_ALT_FILES = [14821, 32051, 42100, 47711, 61623]
STREAKS = [(0, 0.0, 0, 0x00000000), (128, 0.1, 0, 0x20649C00), (128, 0.1, 0, 0x40649C00),
           (128, 0.3, 0, 0x80F60013), (128, 0.3, 0, 0x800A3206), (128, 0.2, 9192, 0xC01E0A23),
           (128, 0.2, 9192, 0xC0000000), (128, 0.2, 85014, 0xC0F9045B),
           (128, 0.2, 85014, 0xC0006227), (128, 1.5, 9192, 0xC8888888),
           (128, 0.5, 0, 0x647D142E), (128, 1.0, 9192, 0x807878FE),
           (128, 1.0, 9192, 0x80326453), (128, 1.0, 9192, 0x80326421),
           (128, 1.0, 9192, 0x804B6441), (128, 1.0, 9192, 0x804B6400),
           (128, 1.0, 9192, 0x803A640A), (128, 1.0, 9192, 0x803A6428),
           (128, 1.0, 9192, 0x805B2A48), (128, 1.0, 9192, 0x804E6432),
           (128, 1.0, 9192, 0x80612B11), (128, 1.0, 9192, 0x80471B03)]
EFFECT_SCALE = 0x64000000
AURA_NONE = 44
COSTUME_BODIES = 23
COSTUME_HATS = 59
COSTUME_PROFESSIONS = 10
# The item blocks of a costume set list the professions in this order.
COSTUME_ORDER = [0, 1, 2, 3, 4, 5, 8, 9, 6, 7]


def late_tables():
    """Glows, marks, effects, auras, streak classes and costume sets."""
    rng = random.Random(SEED_LATE)
    L = []
    w = L.append
    w("// Made by tools/gen/const_tables.py (seed 0x%X); do not edit by hand." % SEED_LATE)
    w("// Glows, marks over non-player characters, effect and aura models, streak classes and")
    w("// costume sets, in their exact shapes and bounds.")
    w('#include "Kv/Const/ConstDataLate.h"')
    w("")
    w("const ConstGlow g_constGlows[CONST_GLOWS] = {")
    for i, c in enumerate(GLOWS):
        w("    {%d, {%d, %d, %d, %d}}," % ((i,) + c))
    w("};")
    w("")
    w("const ConstNpcBang g_constNpcBangs[CONST_NPC_BANGS] = {")
    for i, f in enumerate(NPC_BANGS):
        w("    {%d, {%d, %d, %d}}," % ((i,) + f))
    w("};")
    w("")

    # Effects: rows 0 and 2076 hold their known models; some rows carry an alternate model.
    alt_rows = sorted(rng.sample(range(1, NO_EFFECT - 1), 40))
    alt = {r: EFFECT_ALT_FILES[k % len(EFFECT_ALT_FILES)] for k, r in enumerate(alt_rows)}
    w("const ConstEffect g_constEffects[CONST_EFFECTS] = {")
    for i in range(NO_EFFECT):
        if i == 0:
            model = 78727
        elif i == NO_EFFECT - 1:
            model = 369351
        else:
            model = rng.randint(8000, 369000)
        w("    {%d, %d, %d, 0x%08X}," % (i, model, alt.get(i, 0), EFFECT_SCALE))
    w("};")
    w("")
    w("const ConstAura g_constAuras[CONST_AURAS] = {")
    for i in range(0, len(AURAS), 4):
        w("    " + " ".join("{%d, %d, 0x%08X}," % (k, AURAS[k], EFFECT_SCALE)
                            for k in range(i, min(i + 4, len(AURAS)))))
    w("};")
    w("")
    w("const ConstStreakClass g_constStreakClasses[CONST_STREAK_CLASSES] = {")
    for flags, width, tex, colour in STREAKS:
        w("    {%d, %s, %d, 0x%08X}," % (flags, fl(width), tex, colour))
    w("};")
    w("")

    # Costume sets: every profession's block of a set follows the previous set's, so a
    # value names one set for its profession. Set 23 of the bodies is empty.
    body_aura = [AURA_NONE] * 21 + [0, 0]
    w("const uint32_t g_constCostumeBodyAuras[CONST_COSTUME_BODIES] = {")
    for row in number_rows(body_aura, 12):
        w(row)
    w("};")
    w("const uint32_t g_constCostumeBodies[CONST_COSTUME_BODIES][CONST_COSTUME_PROFESSIONS][4] = {")
    for s in range(COSTUME_BODIES):
        groups = []
        for p in range(COSTUME_PROFESSIONS):
            b = 0 if s == COSTUME_BODIES - 1 else 2532 + 120 * s + 12 * COSTUME_ORDER[p]
            groups.append("{%d, %d, %d, %d}" % ((b, b + 3, b + 2, b + 1) if b else (0, 0, 0, 0)))
        w("    {" + ", ".join(groups) + "},")
    w("};")
    hat_aura = [AURA_NONE] * COSTUME_HATS
    hat_aura[11], hat_aura[48], hat_aura[49] = 41, 43, 42
    w("const uint32_t g_constCostumeHatAuras[CONST_COSTUME_HATS] = {")
    for row in number_rows(hat_aura, 12):
        w(row)
    w("};")
    w("const uint32_t g_constCostumeHats[CONST_COSTUME_HATS][CONST_COSTUME_PROFESSIONS] = {")
    seen = [set() for _ in range(COSTUME_PROFESSIONS)]
    for s in range(COSTUME_HATS):
        if s == COSTUME_HATS - 1:
            vals = [3673 + 14 * COSTUME_ORDER[p] for p in range(COSTUME_PROFESSIONS)]
        else:
            vals = [2531 + 120 * s + 12 * COSTUME_ORDER[p] for p in range(COSTUME_PROFESSIONS)]
        for p, v in enumerate(vals):
            assert v not in seen[p], "hat value %d repeats for profession %d" % (v, p)
            seen[p].add(v)
        w("    {" + ", ".join(str(v) for v in vals) + "},")
    w("};")
    w("")
    late_placeholders(w)
    return "\n".join(L) + "\n"


CREDITS = 209
CREDIT_CATEGORIES = 12
CREDIT_CHAPTERS = ((2, 41), (3, 85), (4, 83))
CREDIT_TEXT_NONE = 100298
MUSIC_KEYS = 24
MANIFEST_COUNTS = (4706, 3659, 109)
SEED_LATE_PLACEHOLDER = 0x51C3


def late_placeholders(w):
    """Credits, music keys and the three manifests: placeholders of their exact shapes
    (row counts, sort order, ranges); the real rows are the game's data, not in this tree.
    Drawn from their own seed, so the tables above keep their values."""
    rng = random.Random(SEED_LATE_PLACEHOLDER)
    w("// Placeholders from here on: shapes exact, values drawn (seed 0x%X)." % SEED_LATE_PLACEHOLDER)
    # Credits: chapters 2, 3 and 4, each row {title, subtitle, lines, table} text ids with
    # 100298 for none. The shared generator still makes its earlier draws, so the tables
    # after keep their values.
    cuts = sorted(rng.sample(range(1, CREDITS), CREDIT_CATEGORIES - 1))
    for _ in range(CREDITS):
        rng.randint(1, 200000), rng.randint(1, 200000), rng.randint(0, 3), rng.randint(0, 255)
    crng = random.Random(SEED_LATE_PLACEHOLDER + 1)
    w("const ConstCredit g_constCredits[CONST_CREDITS] = {")
    for chapter, size in CREDIT_CHAPTERS:
        for _ in range(size):
            texts = [crng.randint(1, 200000) for _ in range(4)]
            for i in range(4):
                if crng.random() < 0.25:
                    texts[i] = CREDIT_TEXT_NONE
            w("    {%d, {%d, %d, %d, %d}}," % (chapter, *texts))
    w("};")
    w("")
    w("const ConstMusicKey g_constMusicKeys[CONST_MUSIC_KEYS] = {")
    keys = [rng.randint(0x30000000, 0xFFFFFFFF) for _ in range(MUSIC_KEYS)]
    for i in range(0, MUSIC_KEYS, 4):
        w("    " + " ".join("{4, %du}," % k for k in keys[i:i + 4]))
    w("};")
    for kind, count in enumerate(MANIFEST_COUNTS):
        ids = sorted(rng.sample(range(1, 400000), count))
        w("")
        w("const uint32_t g_constManifest%d[CONST_MANIFEST%d_FILES] = {" % (kind, kind))
        for row in number_rows(ids, 10):
            w(row)
        w("};")


def main():
    args = sys.argv[1:]
    check = "--check" in args
    args = [a for a in args if a != "--check"]
    out_dir = args[0] if args else DEFAULT_OUT
    rng = random.Random(SEED)
    L = []
    w = L.append
    w("// Made by tools/gen/const_tables.py (seed 0x%X); do not edit by hand." % SEED)
    w("// The game-data tables of the constant tables, in their exact shapes and bounds.")
    w('#include "Kv/Const/ConstData.h"')
    w("")

    # String files.
    rows = text_files(rng)
    w("const ConstTextFiles g_constTextFiles[CONST_TEXT_LANGUAGES] = {")
    for ids in rows:
        w("    {{" + ", ".join(path(i) for i in ids) + "}},")
    w("};")
    w("")

    # Fonts.
    w("const ConstFont g_constFonts[CONST_FONTS] = {")
    for family, weight, size, flag, h, h2, files in fonts(rng):
        w("    {%d, %d, %d, %d, %d, %d, {%s}}," % (family, weight, size, flag, h, h2,
                                                 ", ".join(path(f) for f in files)))
    w("};")
    w("")

    # Skills.
    w("const ConstSkill g_constSkills[SKILLS] = {")
    skill_rows = skills(rng)
    for r in skill_rows:
        w(skill_line(r))
    w("};")
    w("")

    # Item attribute texts: 300 of them empty.
    empty = set(rng.sample(range(559), 300))
    vals = [EMPTY_TEXT if i in empty else 3000 + i for i in range(559)]
    w("const uint32_t g_constItemAttributeTexts[ITEM_ATTRIBUTES] = {")
    for row in number_rows(vals, 12):
        w(row)
    w("};")
    w("")

    # Books and their pages.
    pages = []
    books = []
    for b in range(33):
        n = 18 if b == 5 else (1 if b == 0 else rng.randint(1, 18))
        start = len(pages)
        for p in range(n):
            entry = 0xFFFFFFFF if rng.random() < 0.2 else rng.randint(1, 5000)
            pages.append((entry, p, rng.choice([0, 1, 5, 7]),
                          0 if rng.random() < 0.5 else 150000 + len(pages)))
        books.append((b, rng.randint(0, 3), rng.randint(0, 1), 6000 + b, rng.randint(0, 9),
                      start, len(pages)))
    w("static const ConstItemBookPage s_constBookPages[] = {")
    for p in pages:
        w("    {0x%X, %d, %d, %d}," % p)
    w("};")
    w("const ConstItemBook g_constItemBooks[ITEM_BOOKS] = {")
    for b in books:
        w("    {%d, %d, %d, %d, %d, s_constBookPages + %d, s_constBookPages + %d}," % b)
    w("};")
    w("")

    # Colour records per material and dye colour (material-major).
    w("const ConstItemColorRecord g_constItemColorMaterials[ITEM_MATERIALS * ITEM_COLORS] = {")
    for m in range(50):
        w("    " + " ".join("{%d, %d, %d, %d, %d}," % tuple(rng.randint(0, 255) for _ in range(5))
                            for _ in range(14)))
    w("};")
    w("")

    vals = [7000 + i for i in range(356)]
    w("const uint32_t g_constItemDescriptions[ITEM_DESCRIPTIONS] = {")
    for row in number_rows(vals, 12):
        w(row)
    w("};")
    w("")

    # Elements: names, kinds by the fixed sets, a further index.
    names = sorted(rng.sample(range(2527, 2563), 32)) + [27624, 27625] + list(range(85794, 85801))
    w("const ConstItemElement g_constItemElements[ITEM_ELEMENTS] = {")
    for e in range(41):
        if e <= 6 or 8 <= e <= 11:
            kind = 1
        elif e in (28, 38, 39, 40):
            kind = 2
        elif e == 7:
            kind = 3
        else:
            kind = 0
        w("    {%d, %d, %d}," % (names[e], kind, rng.randint(0, 37)))
    w("};")
    w("")

    # Formulas: the weights of each sum to 1, its value is the weighted sum.
    nonzero = set(rng.sample(range(1, 1498), 20))
    ings = []
    forms = []
    for f in range(1498):
        if f == 0:
            mine = [(38, 15, 10.0, 1.0)]
            cost = 10
        else:
            n = rng.randint(1, 4)
            mine = [(rng.randint(0, 40), rng.randint(1, 50), float(rng.randint(1, 40)), wt)
                    for wt in weights_for(n)]
            cost = rng.choice([10, 25, 50, 100, 250, 500, 1000])
        forms.append((formula_value(mine), cost, rng.randint(1, 9) if f in nonzero else 0,
                      len(mine), len(ings)))
        ings.extend(mine)
    w("static const ConstItemIngredient s_constIngredients[] = {")
    for i in range(0, len(ings), 4):
        w("    " + " ".join("{%d, %d, %s, %s}," % (e, q, fl(u), fl(wt))
                            for e, q, u, wt in ings[i:i + 4]))
    w("};")
    w("const ConstItemFormula g_constItemFormulas[ITEM_FORMULAS] = {")
    for value, cost, extra, n, start in forms:
        w("    {%s, %d, %d, %d, s_constIngredients + %d}," % (fl(value), cost, extra, n, start))
    w("};")
    w("")

    # Starter equipment: [type][chapter][profession]; chapter 0, profession 0 and type 5
    # hold 0.
    for name in ("g_constItemStarter", "g_constItemStarterSecond"):
        w("const uint32_t %s[ITEM_STARTER_TYPES][CONST_CHAPTERS + 1][CHAR_PROFESSIONS] = {" % name)
        for t in range(6):
            w("    {")
            for c in range(6):
                row = [0 if (t == 5 or c == 0 or p == 0 or
                             (name.endswith("Second") and rng.random() < 0.7))
                       else rng.randint(1, 30000) for p in range(11)]
                w("        {" + ", ".join(str(v) for v in row) + "},")
            w("    },")
        w("};")
        w("")

    # PvP items: item 0 is the empty entry.
    mods = []
    items = []
    for i in range(340):
        if i == 0:
            items.append((0, EMPTY_TEXT, 46, 0, 0, 0, 0, 0, 0))
            continue
        n = rng.randint(0, 6)
        start = len(mods)
        mods.extend(rng.randint(0, 0xFFFFFFFF) for _ in range(n))
        items.append((rng.randint(1, 0xFFFF), 9000 + i, rng.randint(0, 45), rng.randint(0, 50),
                      rng.randint(0, 50), rng.choice([0, 2, 3]), rng.randint(0, 0xFF), n, start))
    unlocks = []
    zero_third = set(rng.sample(range(1, 390), 184))
    elevens = set(rng.sample(range(1, 390), 221))  # unlock 0 holds the 222nd
    keys = rng.sample(range(1, 1 << 24), 390)
    for i in range(390):
        if i == 0:
            unlocks.append((0, EMPTY_TEXT, 0, 0, 0, 0, 11, keys[0], 0, 0))
            continue
        n = rng.choice([0, 3, 5])
        start = len(mods)
        mods.extend(rng.randint(0, 0xFFFFFFFF) for _ in range(n))
        unlocks.append((rng.randint(1, 0xFFFF), 10000 + i, 0 if i in zero_third else
                        rng.randint(1, 99), rng.choice([0, 2, 3]), rng.randint(0, 0xFF),
                        rng.randint(0, 2), 11 if i in elevens else rng.randint(1, 10), keys[i], n,
                        start))
    w("static const uint32_t s_constPvpModifiers[] = {")
    for row in number_rows(mods, 8, "0x%08X"):
        w(row)
    w("};")
    w("const ConstItemPvpItem g_constItemPvpItems[ITEM_PVP_ITEM_COUNT] = {")
    for it in items:
        w("    {%d, %d, %d, %d, %d, %d, 0x%X, %d, s_constPvpModifiers + %d}," % it)
    w("};")
    w("const ConstItemPvpUnlock g_constItemPvpUnlocks[ITEM_PVP_UNLOCK_COUNT] = {")
    for u in unlocks:
        w("    {%d, %d, %d, %d, 0x%X, %d, %d, 0x%X, %d, s_constPvpModifiers + %d}," % u)
    w("};")
    w("")

    # Store items: the locale variants of one product (0..5, 7..12, 31..36, 37..42, 43..48)
    # are locales 1..6 in turn; the skill-unlock packs are kind 3. The four random draws
    # per row stay as they were so that the tables after this one keep their values.
    store_max = {19: 26, 58: 250, 59: 250, 60: 250, 61: 4, 87: 8, 88: 8, 89: 8}
    store_kind3 = set(range(27, 30)) | set(range(49, 54))
    w("const ConstStoreItem g_constStoreItems[CONST_STORE_ITEMS] = {")
    for i in range(100):
        cat = 0 if i in STORE_CAT0 else 1
        locale = 0
        for lo in (0, 7, 31, 37, 43):
            if lo <= i < lo + 6:
                locale = i - lo + 1
        rng.randint(0, 1)
        kind = 3 if i in store_kind3 else rng.randint(0, 9) % 3
        if i in store_kind3:
            rng.randint(0, 9)
        second = rng.randint(0, 9)
        third = rng.randint(0, 9)
        w("    {%d, %d, %d, {0, 0}, %d, %d, %d, %d, %d, {%d, %d, %d, %d}}," %
          (i, cat, store_max.get(i, 1), locale, 11000 + i, 11200 + i, kind, 11400 + i,
           120000 + i, 122000 + i if second >= 5 else 0, 123000 + i if third >= 5 else 0,
           121000 + i))
    w("};")
    w("// The store list ordered by category, as the catalogue lists it.")
    w("const uint8_t g_constStoreOrder[CONST_STORE_ITEMS] = {")
    for row in number_rows(STORE_CAT0 + STORE_CAT1, 16, "%d"):
        w(row)
    w("};")
    w("")

    # Command-code texts: numbered groups share their first record's texts.
    shared = {}
    for lo, hi in ((129, 132), (150, 157), (198, 201), (164, 171), (180, 181)):
        for c in range(lo, hi + 1):
            shared[c] = lo if lo != 198 else 150
    for lo in (229, 237, 245, 262, 270, 278, 286):
        for c in range(lo, lo + 8):
            shared[c] = 229
    info = {}
    for code in range(128, 298):
        base = shared.get(code, code)
        if base == 150:
            info[code] = (1495, 1496)
        elif base == 229:
            info[code] = (80955, 80956)
        elif base in info:
            info[code] = info[base]
        else:
            info[code] = (1300 + 2 * (code - 128), 1301 + 2 * (code - 128))
    w("const ConstKeyInfo g_constKeyInfo[CONST_KEY_TERM - CONST_KEY_FIRST] = {")
    for code in range(128, 298, 5):
        w("    " + " ".join("{%d, %d}," % info[c] for c in range(code, min(code + 5, 298))))
    w("};")
    w("")

    # Guild patterns and emblems.
    pats = [64405, 64407, 65794, 64411] + sorted(rng.sample(range(91469, 91648), 26))
    pats = pats[:4] + [91468] + pats[4:] + [91648]
    emblems = [64335] + sorted(rng.sample(range(64336, 275078), 172)) + [275078]
    w("const uint32_t g_constGuildPatterns[CONST_GUILD_PATTERNS] = {")
    for row in number_rows(pats, 8):
        w(row)
    w("};")
    w("const uint32_t g_constGuildEmblems[CONST_GUILD_EMBLEMS] = {")
    for row in number_rows(emblems, 8):
        w(row)
    w("};")

    files = {"ConstData.cpp": "\n".join(L) + "\n",
             "ConstDataWorld.cpp": world_tables(skill_rows),
             "ConstDataLate.cpp": late_tables()}
    status = 0
    for name, text in files.items():
        path_out = os.path.join(out_dir, name)
        if check:
            try:
                with open(path_out, encoding="utf-8") as f:
                    current = f.read()
            except OSError:
                current = None
            if current != text:
                print("const_tables.py: %s is stale" % path_out, file=sys.stderr)
                status = 1
            continue
        with open(path_out, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    return status


if __name__ == "__main__":
    sys.exit(main())
