/*
 * Describes the layout of the received character messages and turns each unpacked one into a flat
 * record for the character client. A definition is an array holding the message id and then one
 * command per field, and s_charMsgRecvRows ties these arrays to a single handler, ICharMsgRecv. On
 * arrival the handler reads the id, finds the row and walks the same commands the message was
 * unpacked by, so its offsets match the structure it was given. The finished record goes to
 * CharCliHandleMessage. The order of the commands is therefore binding for both the peer's codec
 * and the client's handlers.
 */
#include "Kv/Char/CharMsg.h"

#include "Base/Rtl/Err.h"
#include "Kv/Char/Cli/ChCliRecv.h"

#include <cstring>
#include <iterator>

namespace {

// Field commands of the received character messages.
namespace cm_recv {
constexpr uint32_t A = 0x10;   // agent id
// The number above the low byte is the field's size in the message. In the unpacked structure each
// of the three takes a full 32-bit slot, so turning a U8 into a U16 changes how the message is
// parsed but moves no offset in ICharMsgRecv.
constexpr uint32_t U8 = 0x104; // unsigned integers of 1, 2 and 4 bytes
constexpr uint32_t U16 = 0x204;
constexpr uint32_t U32 = 0x404;
// Same command as U32: the four bytes pass through unchanged, so whoever takes the value must
// reinterpret its bits as a float, not convert the number.
constexpr uint32_t F = 0x404;  // a float's bits
// Puts two values in the record, one per float, so later fields shift by one: s_9c has three
// entries but gives four values.
constexpr uint32_t F2 = 0x12;  // two floats; with a 16-bit plane after them, a point
constexpr uint32_t F3 = 0x03;  // three floats
// The capacity sits above the low byte: 0x617 is 6 characters, 0x7a17 is 122. At two bytes a
// character these buffers take 12 and 244 bytes. The capacities here are all even, which keeps the
// field after a text on a multiple of four.
constexpr uint32_t T6 = 0x617; // texts: buffers of 6 .. 128 characters, terminator included
constexpr uint32_t T8 = 0x817;
constexpr uint32_t T32 = 0x2017;
constexpr uint32_t T64 = 0x4017;
constexpr uint32_t T122 = 0x7a17;
constexpr uint32_t T128 = 0x8017;
// The part above the low byte is the greatest element count: 0x42b allows 4 words, 0x802b allows
// 128. This entry covers the count alone. The VAR entry for the words must come directly after it,
// because ICharMsgRecv remembers the block size of the latest count only.
constexpr uint32_t L4 = 0x42b; // arrays of up to n 32-bit words, each followed by VAR
constexpr uint32_t L8 = 0x82b;
constexpr uint32_t L16 = 0x102b;
constexpr uint32_t L32 = 0x202b;
constexpr uint32_t L48 = 0x302b;
constexpr uint32_t L64 = 0x402b;
constexpr uint32_t L128 = 0x802b;
// The elements are single bytes, so the count handed to the client is in bytes and the block takes
// 256 bytes of the structure, not 1024.
constexpr uint32_t D256 = 0x1000b; // up to 256 bytes, followed by VAR
constexpr uint32_t VAR = 0x6;
// A group must be the last thing in its row: there is no end mark, and ICharMsgRecv stops walking
// the row here.
constexpr uint32_t G32 = 0x200c; // a group of at most 32: every later field is per item

// Account, players, NPCs, chat and stored preferences.
const uint32_t s_30[] = {0x30, T32, U32, U32, U32, U32, U32, U32};
const uint32_t s_31[] = {0x31, T32};
const uint32_t s_32[] = {0x32, U32, U32, U32, U32, U32, U32};
const uint32_t s_33[] = {0x33, T64};
const uint32_t s_55[] = {0x55, U32, U32, U32, U32, U32, U32, U8, U8, T8};
const uint32_t s_56[] = {0x56, U32, L8, VAR};
const uint32_t s_57[] = {0x57, U32, T32};
const uint32_t s_58[] = {0x58, U32, A, U32, U8, U32, U32, T32};
const uint32_t s_59[] = {0x59, U32};
const uint32_t s_5c[] = {0x5c, T122};
const uint32_t s_5d[] = {0x5d, U16, U8};
const uint32_t s_5e[] = {0x5e, A, U8, T8};
const uint32_t s_5f[] = {0x5f, U8, T32, T6};
const uint32_t s_60[] = {0x60, U16, U8};
const uint32_t s_7f[] = {0x7f, T122};
const uint32_t s_af[] = {0xaf, U16, U8};
const uint32_t s_b0[] = {0xb0, U16, U16};
const uint32_t s_b4[] = {0xb4, D256, VAR};
const uint32_t s_f3[] = {0xf3, U16, U32};

// Agents: removal, values, events and views.
const uint32_t s_35[] = {0x35, A, F, F};
const uint32_t s_3d[] = {0x3d, A};
const uint32_t s_47[] = {0x47, A, U8};
const uint32_t s_5b[] = {0x5b, A, A, U32};
const uint32_t s_70[] = {0x70, A};
const uint32_t s_80[] = {0x80, A};
const uint32_t s_81[] = {0x81, A, U16};
const uint32_t s_82[] = {0x82, A, U8, U32};
const uint32_t s_92[] = {0x92, A, U32};
const uint32_t s_99[] = {0x99, A, U32};
const uint32_t s_9a[] = {0x9a, A, T32};
const uint32_t s_9c[] = {0x9c, A, F2};
const uint32_t s_9d[] = {0x9d, A, T32, U8, T122};
const uint32_t s_9e[] = {0x9e, U32, A, U32};
const uint32_t s_9f[] = {0x9f, U32, A, A, U32};
// F2 fills values[1] and values[2], so the agent id, third in the row, arrives as values[4].
const uint32_t s_a0[] = {0xa0, F2, U16, A, U16, U8, U8};
const uint32_t s_a1[] = {0xa1, U32, A, F};
const uint32_t s_a2[] = {0xa2, U32, A, A, F};
const uint32_t s_a3[] = {0xa3, A, F2, U16, U32, U32, U32, U8};
const uint32_t s_a4[] = {0xa4, A, T122};
const uint32_t s_a5[] = {0xa5, A, U8, U8};
const uint32_t s_a6[] = {0xa6, A, U32, U32};
const uint32_t s_ad[] = {0xad, A, U32};
const uint32_t s_bd[] = {0xbd, A};
const uint32_t s_c3[] = {0xc3, A};
const uint32_t s_ef[] = {0xef, A, U32};
const uint32_t s_f0[] = {0xf0, A, U32};
const uint32_t s_f7[] = {0xf7, A};

// Agents: visible equipment, flags, targets, sounds, party, morale, professions.
const uint32_t s_34[] = {0x34, U16, A};
const uint32_t s_6c[] = {0x6c, A, U32, U32};
const uint32_t s_6d[] = {0x6d, A, U32, U32, U32, U32, U32, U32, U32, U32, U32};
const uint32_t s_6e[] = {0x6e, A, U32, U32};
const uint32_t s_86[] = {0x86, U8,  U32, U32, U32, U32, U32, U32, U32, U16,
                         U16,  U16, U16, U16, U8,  U8,  U8,  U8,  U8};
const uint32_t s_87[] = {0x87, U8};
const uint32_t s_88[] = {0x88, U8, F3, F2};
const uint32_t s_9b[] = {0x9b, A, U32};
const uint32_t s_a7[] = {0xa7, F2, U16, U32};
const uint32_t s_a8[] = {0xa8, A, U32};
const uint32_t s_a9[] = {0xa9, A, U32, U32};
const uint32_t s_ab[] = {0xab, A, U8};
const uint32_t s_ac[] = {0xac, U32, U8};
const uint32_t s_b5[] = {0xb5, A, U32};
const uint32_t s_b6[] = {0xb6, A, U8, U8, U8};

// Attributes, effects, heroes and pets.
const uint32_t s_36[] = {0x36, A, U32};
const uint32_t s_37[] = {0x37, A, U8, U8};
const uint32_t s_38[] = {0x38, A, U8};
const uint32_t s_39[] = {0x39, A, U8};
const uint32_t s_3a[] = {0x3a, A, L48, VAR};
const uint32_t s_3b[] = {0x3b, A, U8, U8, U8};
const uint32_t s_3e[] = {0x3e, A, A, U16, U32, U32};
const uint32_t s_3f[] = {0x3f, A, U32};
const uint32_t s_40[] = {0x40, A, A, U16, U32, U32};
const uint32_t s_41[] = {0x41, A, U16, U32, U32, F};
const uint32_t s_42[] = {0x42, A, U32, U32, F};
const uint32_t s_43[] = {0x43, A, U32};
const uint32_t s_61[] = {0x61, A, U32};
const uint32_t s_62[] = {0x62, A, A};
const uint32_t s_65[] = {0x65, A, F2, U16};
const uint32_t s_66[] = {0x66, F2, U16};
const uint32_t s_71[] = {0x71, U16, A, U32, U32};
const uint32_t s_72[] = {0x72, U16, U8, U8, U8, U32, U32, U8, U8};
// Its 21 values have to fit the 24 of ICharMsgRecv's array. A longer row needs
// CHAR_MSG_RECV_VALUES_MAX raised with it, as that constant alone sizes the array.
const uint32_t s_73[] = {0x73, U16, U8,  U8,  U8,  U32, U32, U8,  U8,  U32, U32,
                         U32,  U32, U32, U32, U32, U32, U32, U32, U32, T32};
const uint32_t s_74[] = {0x74, A};
const uint32_t s_75[] = {0x75, U16};
const uint32_t s_76[] = {0x76, U16};
const uint32_t s_78[] = {0x78, U16, U32};
const uint32_t s_b1[] = {0xb1, A, A, T32, U32, U32, U32};
const uint32_t s_b2[] = {0xb2, A};
const uint32_t s_b3[] = {0xb3, A, T32};

// Skills, skill bar and skill inventory.
const uint32_t s_63[] = {0x63, A, U8, U8};
const uint32_t s_64[] = {0x64, A, U8};
const uint32_t s_67[] = {0x67, A, U16, U32};
const uint32_t s_68[] = {0x68, A};
const uint32_t s_ce[] = {0xce, A, U32};
const uint32_t s_cf[] = {0xcf, A};
const uint32_t s_d0[] = {0xd0, A, U16, U32, U32};
const uint32_t s_d1[] = {0xd1, A, U16, U32};
const uint32_t s_d2[] = {0xd2, L128, VAR};
const uint32_t s_d5[] = {0xd5, U16, U16, U32};
const uint32_t s_d8[] = {0xd8, A, U8, U16, U32};
// Two lists, each count with its own VAR. The first count lies at byte 8 and its words at 12, the
// second count at 44 and its words at 48, the final U8 at 80. These offsets hold for short lists
// too, since a block keeps its full size.
const uint32_t s_d9[] = {0xd9, A, L8, VAR, L8, VAR, U8};
const uint32_t s_da[] = {0xda, L128, VAR};
const uint32_t s_db[] = {0xdb, U16, U32};
const uint32_t s_dc[] = {0xdc, U16, U32};
const uint32_t s_dd[] = {0xdd, U16};
const uint32_t s_de[] = {0xde, A, U32};
const uint32_t s_e1[] = {0xe1, A, U16, U32};
const uint32_t s_e2[] = {0xe2, A, U16, U32};
const uint32_t s_e3[] = {0xe3, A, U16, U32};
const uint32_t s_e4[] = {0xe4, A, U16, U32, U32};
const uint32_t s_e5[] = {0xe5, A, U16, U32};
const uint32_t s_e6[] = {0xe6, A, U16, U32};
const uint32_t s_e7[] = {0xe7, A, U16, U32, U32, F};

// Challenges, exploration map, markers and unlocks.
const uint32_t s_48[] = {0x48, U32, F2, U16, U16, U32, T8, T8, T8, U16};
const uint32_t s_49[] = {0x49, U32};
const uint32_t s_4a[] = {0x4a, L64, VAR};
const uint32_t s_4b[] = {0x4b, U32, T128, T128};
const uint32_t s_4c[] = {0x4c, U32, F2, U16, U16};
const uint32_t s_4d[] = {0x4d, U32, U32, U32};
// The texts start at bytes 12, 28 and 44 and the U16 follows at 60. Each text is one address in
// the record, which makes that U16 values[6].
const uint32_t s_4f[] = {0x4f, U32, U32, T8, T8, T8, U16};
const uint32_t s_50[] = {0x50, U32, F2, U16, U16};
const uint32_t s_51[] = {0x51, U32};
const uint32_t s_52[] = {0x52, U32, F2, U16, U16};
const uint32_t s_53[] = {0x53, U32, T128};
const uint32_t s_89[] = {0x89, L64, VAR};
const uint32_t s_8a[] = {0x8a, U32, U32, U32};
const uint32_t s_8b[] = {0x8b, U32, U32};
const uint32_t s_8c[] = {0x8c, U32, F2, U16, U8, U32, U32, T8};
const uint32_t s_8d[] = {0x8d, U32};
const uint32_t s_8e[] = {0x8e, U32, U8};
const uint32_t s_8f[] = {0x8f, U32, U32};
const uint32_t s_90[] = {0x90, U16, U32, L16, VAR};
const uint32_t s_91[] = {0x91, U32, U32};
// Each list takes 4 bytes of count and 128 of words, so the structure is 664 bytes long while the
// record has just 11 values.
const uint32_t s_93[] = {0x93, L32, VAR, L32, VAR, L32, VAR, L32, VAR, L32, VAR};
const uint32_t s_94[] = {0x94, U16, U32};
const uint32_t s_98[] = {0x98, U16, U8};
const uint32_t s_f9[] = {0xf9, L32, VAR};
const uint32_t s_fa[] = {0xfa, U16, U32, U32};

// Statistics, lists, accumulations, dialogs, scores and tables.
const uint32_t s_83[] = {0x83, L16, VAR};
const uint32_t s_85[] = {0x85, U8};
// Without fields the loop in ICharMsgRecv does not run, and the record is the id alone.
const uint32_t s_b7[] = {0xb7};
const uint32_t s_b8[] = {0xb8, T128, U32};
const uint32_t s_b9[] = {0xb9};
const uint32_t s_ba[] = {0xba, U32, U32, T128};
const uint32_t s_bb[] = {0xbb, U32};
const uint32_t s_bc[] = {0xbc, U32, T128};
const uint32_t s_be[] = {0xbe, L64, VAR};
const uint32_t s_c0[] = {0xc0, U32, U32};
const uint32_t s_c1[] = {0xc1, U32, U32};
const uint32_t s_c2[] = {0xc2, U8, U32};
const uint32_t s_c4[] = {0xc4, U8, T122};
const uint32_t s_c5[] = {0xc5, U8, U32};
const uint32_t s_c6[] = {0xc6, U8, U32, L16, VAR};
const uint32_t s_c7[] = {0xc7, U8, U32, U32};
const uint32_t s_c8[] = {0xc8, U8, U8};
const uint32_t s_c9[] = {0xc9, U8, F};
const uint32_t s_ca[] = {0xca, U8};
const uint32_t s_cc[] = {0xcc, U8, U32, U8, U8};
const uint32_t s_d6[] = {0xd6, L8, VAR};
const uint32_t s_d7[] = {0xd7, L4, VAR};
const uint32_t s_df[] = {0xdf, U8, L16, VAR};
const uint32_t s_e8[] = {0xe8, U32, U32, U32, U32, U32, U32, U32,
                         U32,  U32, U32, U32, U32, U32, U32, U32};
const uint32_t s_e9[] = {0xe9, U32};
const uint32_t s_ea[] = {0xea, U32};
const uint32_t s_eb[] = {0xeb, U32};
const uint32_t s_ec[] = {0xec, U32};
const uint32_t s_ed[] = {0xed, U32, U32};
const uint32_t s_ee[] = {0xee, U32, U32};
const uint32_t s_f2[] = {0xf2, U32, U32, U32, T8};
const uint32_t s_f4[] = {0xf4, U32, U32};
const uint32_t s_f5[] = {0xf5, U32, U32, U32, U32, U32, U32, U32, U32, U32, T8, T8};
const uint32_t s_f8[] = {0xf8, L16, VAR};

// Other notifications and stored values.
const uint32_t s_3c[] = {0x3c, T8, T128, U8, U32};
const uint32_t s_44[] = {0x44, F2};
const uint32_t s_45[] = {0x45, F2, A};
const uint32_t s_46[] = {0x46, F2, F2, U16};
const uint32_t s_5a[] = {0x5a, U32};
const uint32_t s_69[] = {0x69, U32};
const uint32_t s_6a[] = {0x6a, U8, U32};
const uint32_t s_6b[] = {0x6b, U32, U32, U32};
const uint32_t s_6f[] = {0x6f, U8};
// The five entries after G32 describe one item and are not read by ICharMsgRecv. The record is the
// id, the U8, the item count, the address of the first item and the zero added at the end.
const uint32_t s_77[] = {0x77, U8, G32, U16, U8, U32, U32, U8};
const uint32_t s_79[] = {0x79, U32, T8, U32, U32, U32};
const uint32_t s_7a[] = {0x7a, U32};
const uint32_t s_7b[] = {0x7b, U32};
const uint32_t s_7c[] = {0x7c, U32};
const uint32_t s_7d[] = {0x7d, U8, T128, U32, U32};
const uint32_t s_84[] = {0x84, U8};
const uint32_t s_95[] = {0x95, U32, U32, U32, U32, U32};
const uint32_t s_96[] = {0x96, U8, T128};
const uint32_t s_97[] = {0x97, U8, U32, U32, U32};
const uint32_t s_aa[] = {0xaa};
const uint32_t s_ae[] = {0xae, T32};
const uint32_t s_bf[] = {0xbf, U32, U32, U32, T128, T128};
const uint32_t s_cb[] = {0xcb, U8};
const uint32_t s_cd[] = {0xcd, U32, U32};
const uint32_t s_d3[] = {0xd3};
const uint32_t s_d4[] = {0xd4};
const uint32_t s_e0[] = {0xe0, U8};
const uint32_t s_f1[] = {0xf1, U32};
const uint32_t s_f6[] = {0xf6, U32, U32};
const uint32_t s_fb[] = {0xfb, U32, U32};
const uint32_t s_fc[] = {0xfc, T32, U8};

} // namespace cm_recv

// Declared ahead of the table because the rows hold its address, while its body in turn looks the
// row up in that table.
uint32_t ICharMsgRecv(const void* msg, void* param);

// The size counts the id entry as well, so a row's count is its number of fields plus one at
// least, VAR entries included. std::size needs the arrays themselves and would not compile with
// pointers.
#define CM_RECV_ROW(cmds)                                                                          \
    { cm_recv::cmds, uint32_t(std::size(cm_recv::cmds)), ICharMsgRecv }
// In id order, 0x30..0xfc without 0x4e, 0x54 and 0x7e.
const MsgRecvDef s_charMsgRecvRows[] = {
    CM_RECV_ROW(s_30), CM_RECV_ROW(s_31), CM_RECV_ROW(s_32), CM_RECV_ROW(s_33), CM_RECV_ROW(s_34),
    CM_RECV_ROW(s_35), CM_RECV_ROW(s_36), CM_RECV_ROW(s_37), CM_RECV_ROW(s_38), CM_RECV_ROW(s_39),
    CM_RECV_ROW(s_3a), CM_RECV_ROW(s_3b), CM_RECV_ROW(s_3c), CM_RECV_ROW(s_3d), CM_RECV_ROW(s_3e),
    CM_RECV_ROW(s_3f), CM_RECV_ROW(s_40), CM_RECV_ROW(s_41), CM_RECV_ROW(s_42), CM_RECV_ROW(s_43),
    CM_RECV_ROW(s_44), CM_RECV_ROW(s_45), CM_RECV_ROW(s_46), CM_RECV_ROW(s_47), CM_RECV_ROW(s_48),
    CM_RECV_ROW(s_49), CM_RECV_ROW(s_4a), CM_RECV_ROW(s_4b), CM_RECV_ROW(s_4c), CM_RECV_ROW(s_4d),
    CM_RECV_ROW(s_4f), CM_RECV_ROW(s_50), CM_RECV_ROW(s_51), CM_RECV_ROW(s_52), CM_RECV_ROW(s_53),
    CM_RECV_ROW(s_55), CM_RECV_ROW(s_56), CM_RECV_ROW(s_57), CM_RECV_ROW(s_58), CM_RECV_ROW(s_59),
    CM_RECV_ROW(s_5a), CM_RECV_ROW(s_5b), CM_RECV_ROW(s_5c), CM_RECV_ROW(s_5d), CM_RECV_ROW(s_5e),
    CM_RECV_ROW(s_5f), CM_RECV_ROW(s_60), CM_RECV_ROW(s_61), CM_RECV_ROW(s_62), CM_RECV_ROW(s_63),
    CM_RECV_ROW(s_64), CM_RECV_ROW(s_65), CM_RECV_ROW(s_66), CM_RECV_ROW(s_67), CM_RECV_ROW(s_68),
    CM_RECV_ROW(s_69), CM_RECV_ROW(s_6a), CM_RECV_ROW(s_6b), CM_RECV_ROW(s_6c), CM_RECV_ROW(s_6d),
    CM_RECV_ROW(s_6e), CM_RECV_ROW(s_6f), CM_RECV_ROW(s_70), CM_RECV_ROW(s_71), CM_RECV_ROW(s_72),
    CM_RECV_ROW(s_73), CM_RECV_ROW(s_74), CM_RECV_ROW(s_75), CM_RECV_ROW(s_76), CM_RECV_ROW(s_77),
    CM_RECV_ROW(s_78), CM_RECV_ROW(s_79), CM_RECV_ROW(s_7a), CM_RECV_ROW(s_7b), CM_RECV_ROW(s_7c),
    CM_RECV_ROW(s_7d), CM_RECV_ROW(s_7f), CM_RECV_ROW(s_80), CM_RECV_ROW(s_81), CM_RECV_ROW(s_82),
    CM_RECV_ROW(s_83), CM_RECV_ROW(s_84), CM_RECV_ROW(s_85), CM_RECV_ROW(s_86), CM_RECV_ROW(s_87),
    CM_RECV_ROW(s_88), CM_RECV_ROW(s_89), CM_RECV_ROW(s_8a), CM_RECV_ROW(s_8b), CM_RECV_ROW(s_8c),
    CM_RECV_ROW(s_8d), CM_RECV_ROW(s_8e), CM_RECV_ROW(s_8f), CM_RECV_ROW(s_90), CM_RECV_ROW(s_91),
    CM_RECV_ROW(s_92), CM_RECV_ROW(s_93), CM_RECV_ROW(s_94), CM_RECV_ROW(s_95), CM_RECV_ROW(s_96),
    CM_RECV_ROW(s_97), CM_RECV_ROW(s_98), CM_RECV_ROW(s_99), CM_RECV_ROW(s_9a), CM_RECV_ROW(s_9b),
    CM_RECV_ROW(s_9c), CM_RECV_ROW(s_9d), CM_RECV_ROW(s_9e), CM_RECV_ROW(s_9f), CM_RECV_ROW(s_a0),
    CM_RECV_ROW(s_a1), CM_RECV_ROW(s_a2), CM_RECV_ROW(s_a3), CM_RECV_ROW(s_a4), CM_RECV_ROW(s_a5),
    CM_RECV_ROW(s_a6), CM_RECV_ROW(s_a7), CM_RECV_ROW(s_a8), CM_RECV_ROW(s_a9), CM_RECV_ROW(s_aa),
    CM_RECV_ROW(s_ab), CM_RECV_ROW(s_ac), CM_RECV_ROW(s_ad), CM_RECV_ROW(s_ae), CM_RECV_ROW(s_af),
    CM_RECV_ROW(s_b0), CM_RECV_ROW(s_b1), CM_RECV_ROW(s_b2), CM_RECV_ROW(s_b3), CM_RECV_ROW(s_b4),
    CM_RECV_ROW(s_b5), CM_RECV_ROW(s_b6), CM_RECV_ROW(s_b7), CM_RECV_ROW(s_b8), CM_RECV_ROW(s_b9),
    CM_RECV_ROW(s_ba), CM_RECV_ROW(s_bb), CM_RECV_ROW(s_bc), CM_RECV_ROW(s_bd), CM_RECV_ROW(s_be),
    CM_RECV_ROW(s_bf), CM_RECV_ROW(s_c0), CM_RECV_ROW(s_c1), CM_RECV_ROW(s_c2), CM_RECV_ROW(s_c3),
    CM_RECV_ROW(s_c4), CM_RECV_ROW(s_c5), CM_RECV_ROW(s_c6), CM_RECV_ROW(s_c7), CM_RECV_ROW(s_c8),
    CM_RECV_ROW(s_c9), CM_RECV_ROW(s_ca), CM_RECV_ROW(s_cb), CM_RECV_ROW(s_cc), CM_RECV_ROW(s_cd),
    CM_RECV_ROW(s_ce), CM_RECV_ROW(s_cf), CM_RECV_ROW(s_d0), CM_RECV_ROW(s_d1), CM_RECV_ROW(s_d2),
    CM_RECV_ROW(s_d3), CM_RECV_ROW(s_d4), CM_RECV_ROW(s_d5), CM_RECV_ROW(s_d6), CM_RECV_ROW(s_d7),
    CM_RECV_ROW(s_d8), CM_RECV_ROW(s_d9), CM_RECV_ROW(s_da), CM_RECV_ROW(s_db), CM_RECV_ROW(s_dc),
    CM_RECV_ROW(s_dd), CM_RECV_ROW(s_de), CM_RECV_ROW(s_df), CM_RECV_ROW(s_e0), CM_RECV_ROW(s_e1),
    CM_RECV_ROW(s_e2), CM_RECV_ROW(s_e3), CM_RECV_ROW(s_e4), CM_RECV_ROW(s_e5), CM_RECV_ROW(s_e6),
    CM_RECV_ROW(s_e7), CM_RECV_ROW(s_e8), CM_RECV_ROW(s_e9), CM_RECV_ROW(s_ea), CM_RECV_ROW(s_eb),
    CM_RECV_ROW(s_ec), CM_RECV_ROW(s_ed), CM_RECV_ROW(s_ee), CM_RECV_ROW(s_ef), CM_RECV_ROW(s_f0),
    CM_RECV_ROW(s_f1), CM_RECV_ROW(s_f2), CM_RECV_ROW(s_f3), CM_RECV_ROW(s_f4), CM_RECV_ROW(s_f5),
    CM_RECV_ROW(s_f6), CM_RECV_ROW(s_f7), CM_RECV_ROW(s_f8), CM_RECV_ROW(s_f9), CM_RECV_ROW(s_fa),
    CM_RECV_ROW(s_fb), CM_RECV_ROW(s_fc),
};
#undef CM_RECV_ROW
// Stops the build when a row is added or dropped without the header's count. A row in the wrong
// place passes here and shows up only in ICharMsgRecvRow's assertion.
static_assert(std::size(s_charMsgRecvRows) == CHAR_MSG_RECV_COUNT);

// The row of an id of the table (the three holes taken out).
const MsgRecvDef& ICharMsgRecvRow(uint32_t id) {
    // Each comparison takes off 1 once the id lies past a hole: 0x4d gives 29, 0x4f gives 31 - 1 =
    // 30, 0x7f gives 79 - 3 = 76, and 0xfc gives 201, the last row.
    const uint32_t index = id - CHAR_MSG_RECV_FIRST - (id > 0x4e) - (id > 0x54) - (id > 0x7e);
    // The bound is tested first because an id below 0x30 wraps to a huge index. The second half
    // catches the holes: 0x4e comes out as index 30, which is the row of 0x4f.
    ASSERT_MSG(index < std::size(s_charMsgRecvRows) && s_charMsgRecvRows[index].cmds[0] == id,
               "s_charMsgRecvRows[index].cmds[0] == id");
    return s_charMsgRecvRows[index];
}

// Copies the bytes instead of casting the pointer, so the read is valid at any alignment and
// breaks no aliasing rule.
uint32_t ICharMsgRecvLoad(const uint8_t* slot) {
    uint32_t value;
    std::memcpy(&value, slot, sizeof(value));
    return value;
}

// The unpacked structure, read by its definition into the character client's record:
// one value per integer and per float, the address of each text's buffer, an array's
// count and the address of its words, a group's count and the address of its items.
uint32_t ICharMsgRecv(const void* msg, void*) {
    auto* data = static_cast<const uint8_t*>(msg);
    const uint32_t id = ICharMsgRecvLoad(data);
    const MsgRecvDef& def = ICharMsgRecvRow(id);
    // Elements are pointer-sized because the record mixes 32-bit numbers with addresses.
    uintptr_t values[CHAR_MSG_RECV_VALUES_MAX];
    uint32_t count = 0;
    values[count++] = id;
    uint32_t pos = sizeof(uint32_t);
    uint32_t varBytes = 0;
    // Entry 0 is the id, stored above, so the walk begins at entry 1 and at byte 4.
    for (uint32_t i = 1; i < def.count; ++i) {
        const uint32_t cmd = def.cmds[i];
        switch (MSG_FIELD_KIND_GET(cmd)) {
        case MSG_FIELD_DWORD2:
        case MSG_FIELD_DWORD3:
            // The kind number doubles as the number of floats, 2 or 3, and each is passed on as
            // raw bits.
            for (uint32_t k = 0; k < MSG_FIELD_KIND_GET(cmd); ++k, pos += 4)
                values[count++] = ICharMsgRecvLoad(data + pos);
            break;
        case MSG_FIELD_VAR_COUNT:
            values[count++] = ICharMsgRecvLoad(data + pos);
            // Capacity times element size: L8 gives 8 << 2 = 32 bytes, D256 gives 256 << 0 = 256.
            // The received count plays no part, as the structure reserves the whole block.
            varBytes = MSG_FIELD_COUNT_GET(cmd) << MSG_FIELD_INDEX_GET(cmd);
            pos += 4;
            break;
        case MSG_FIELD_VAR_BLOCK:
            values[count++] = reinterpret_cast<uintptr_t>(data + pos);
            pos += varBytes;
            break;
        case MSG_FIELD_STRING:
            values[count++] = reinterpret_cast<uintptr_t>(data + pos);
            // Passes over the whole buffer whatever the length of the text: 16 bytes for T8.
            pos += 2 * MSG_FIELD_COUNT_GET(cmd);
            break;
        case MSG_FIELD_STRUCT:
            // The position is left where it is, since nothing of the row is read after a group.
            values[count++] = ICharMsgRecvLoad(data + pos);
            values[count++] = reinterpret_cast<uintptr_t>(data + pos + 4);
            i = def.count; // the item fields are the items'
            break;
        default: // 32-bit values and the smaller integers, each in its 32-bit slot
            values[count++] = ICharMsgRecvLoad(data + pos);
            pos += 4;
            break;
        }
    }
    // The entry list's operation takes a second value that no field carries.
    if (id == 0x77)
        values[count++] = 0;
    // Texts, arrays and items are not copied: their values are addresses inside msg, and the
    // record itself is a local array that ends with this call.
    CharCliHandleMessage(values, count);
    return 1;
}

} // namespace

// Hands out the static table itself, valid for the whole run. The count is written
// unconditionally, so it must point to storage.
const MsgRecvDef* CharMsgGetRecvDefs(uint32_t* count) {
    *count = uint32_t(std::size(s_charMsgRecvRows));
    return s_charMsgRecvRows;
}
