/*
 * Checks that the bit writer and reader agree on packing values from the lowest bit up, that the
 * writer holds an unfinished byte until Flush, and that reading past the end yields zeros and sets
 * the error.
 */
#include "Base/Services/BitIo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> IBitTestBytes(const TArray<uint8_t>& a) {
    return std::vector<uint8_t>(a.Ptr(), a.Ptr() + a.Count());
}

TEST(BitIo, WritesFromTheLowBitOfEachByte) {
    TArray<uint8_t> out;
    CBitWriter writer(&out);
    writer.Write(3, 5);
    writer.Write(6, 33);
    EXPECT_EQ(out.Count(), 1u);
    writer.Flush();
    // 5 fills bits 0 to 2 and 33 goes above it: 5 + (33 << 3) = 0x10D, nine bits, so Flush must
    // add the last one as 0x01.
    EXPECT_EQ(IBitTestBytes(out), (std::vector<uint8_t>{0x0D, 0x01}));
    writer.Flush(); // nothing held: nothing appended
    EXPECT_EQ(out.Count(), 2u);

    out.Shrink(0);
    writer.Write(32, 0x12345678);
    EXPECT_EQ(IBitTestBytes(out), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
    writer.Write(0, 0);
    writer.Write(7, 0x7F);
    writer.Write(32, 0xFFFFFFFF);
    writer.Flush();
    CBitReader reader(out);
    EXPECT_EQ(reader.Read(32), 0x12345678u);
    EXPECT_EQ(reader.Read(7), 0x7Fu);
    EXPECT_EQ(reader.Read(32), 0xFFFFFFFFu);
    EXPECT_EQ(reader.Read(1), 0u); // the flushed padding bit
    EXPECT_FALSE(reader.HasError());
}

TEST(BitIo, ReadingPastTheEndGivesZerosAndSetsTheError) {
    const uint8_t one = 0xA5;
    CBitReader reader(&one, 1);
    EXPECT_FALSE(reader.IsEnd());
    EXPECT_EQ(reader.Read(7), 0x25u);
    EXPECT_FALSE(reader.IsEnd()); // one bit still held
    EXPECT_EQ(reader.Read(1), 1u);
    EXPECT_TRUE(reader.IsEnd());
    EXPECT_EQ(reader.GetBytesRead(), 1u);
    EXPECT_EQ(reader.Read(0), 0u);
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(reader.Read(1), 0u);
    EXPECT_TRUE(reader.HasError());

    CBitReader twelve(&one, 1);
    // Only 8 of the 12 bits exist; they are kept and the upper four read as 0.
    EXPECT_EQ(twelve.Read(12), 0xA5u);
    EXPECT_TRUE(twelve.HasError());
    EXPECT_TRUE(twelve.IsEnd());
}

TEST(BitIoDeathTest, ValueMustFit) {
    TArray<uint8_t> out;
    CBitWriter writer(&out);
    // 8 needs four bits.
    EXPECT_DEATH(writer.Write(3, 8), "");
}

} // namespace
