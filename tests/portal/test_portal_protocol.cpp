// The feed protocol as pure functions: the fixed blocks and quote records
// byte for byte under a fixed clock, price scaling, the day bar, the reader
// of hellos and blocks, and the peer kinds.

#include "core/mn_Time.h"
#include "portal/sr_PortalProtocol.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <cstring>

using namespace portal;

namespace {

// Expected blocks, stamped at 2026-03-04 10:00:00 (stamp 0x69A7E681).
const char* const kGoldenConnect =
    "44 42 43 51 53 48 64 72 30 31 34 30 00 00 00 00 "
    "AC 00 00 00 57 69 6E 72 6F 73 3A 20 34 2E 31 20 "
    "28 42 75 69 6C 64 20 37 39 29 20 30 39 2F 31 36 "
    "00 00 00 00 81 E6 A7 69 00 00 00 00 04 00 00 00 "
    "02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 ";
// The stamp sits where it does in the short reply, at bytes 52 to 55: 81 E6 A7 69 is 0x69A7E681
// with the low byte first.
const char* const kGoldenConnectBig =
    "44 42 43 51 53 48 64 72 30 33 30 30 00 00 00 00 "
    "D4 01 00 00 57 69 6E 72 6F 73 3A 20 34 2E 31 20 "
    "28 42 75 69 6C 64 20 37 39 29 20 30 39 2F 31 36 "
    "00 00 00 00 81 E6 A7 69 00 00 00 00 04 00 00 00 "
    "02 00 00 00 00 00 00 00 4C 6F 63 61 6C 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 4C 6F 63 61 6C 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 31 32 37 2E "
    "30 2E 30 2E 31 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 25 00 00 00 "
    "00 00 00 00 37 45 30 43 34 41 39 33 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 3C 03 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 ";
const char* const kGoldenStatus =
    "CD AB 00 00 00 00 00 00 5E 00 00 00 00 00 00 00 "
    "81 E6 A7 69 55 55 00 00 4A 00 00 00 01 00 00 00 "
    "07 00 3E 00 0F 00 01 00 4D 45 53 53 41 47 45 5F "
    "53 54 41 54 55 53 00 0F 00 01 00 09 00 53 74 61 "
    "74 75 73 2E 20 00 00 00 00 F8 00 00 02 00 43 41 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 ";
// Stamped with block number 1, which stands at offset 12; the stamp follows at offset 16, as in
// the status block.
const char* const kGoldenRosOP =
    "CD AB 00 00 00 00 00 00 50 02 00 00 01 00 00 00 "
    "81 E6 A7 69 55 55 00 00 3C 02 00 00 01 00 00 00 "
    "65 00 30 02 00 00 01 00 01 00 01 00 09 00 00 00 "
    "5A 0D 00 02 00 16 00 00 00 52 4F 53 43 4F 4D 4D "
    "41 4E 44 5F 4F 50 00 5A 00 03 00 01 02 00 00 F9 "
    "01 15 00 1F 00 01 00 4E 45 57 53 2C 44 6F 77 20 "
    "4A 6F 6E 65 73 20 4E 65 77 73 20 41 6C 65 72 74 "
    "73 00 1F 00 01 00 45 51 2C 4D 65 74 61 73 74 6F "
    "63 6B 20 41 75 74 68 6F 72 69 7A 61 74 69 6F 6E "
    "00 18 00 01 00 4D 4B 50 52 2C 4D 61 72 6B 65 74 "
    "20 50 72 6F 66 69 6C 65 00 0C 00 01 00 46 49 2C "
    "46 69 6C 65 00 26 00 01 00 49 4E 54 4C 2C 49 6E "
    "74 65 72 6E 61 74 69 6F 6E 61 6C 20 2F 20 46 75 "
    "6C 6C 20 43 61 70 74 75 72 65 00 16 00 01 00 44 "
    "4C 59 44 2C 44 65 6C 61 79 65 64 20 2D 20 55 53 "
    "00 1B 00 01 00 49 50 4F 54 2C 52 65 73 65 72 76 "
    "65 64 20 66 6F 72 20 49 4F 50 54 00 15 00 01 00 "
    "41 54 49 43 2C 41 6D 65 78 20 54 69 63 6B 65 72 "
    "00 19 00 01 00 45 4E 53 4E 2C 45 6E 73 69 67 6E "
    "20 53 6F 66 74 77 61 72 65 00 22 00 01 00 2C 52 "
    "65 73 65 72 76 65 64 20 66 6F 72 20 45 75 72 6F "
    "70 65 20 45 78 63 68 61 6E 67 65 00 22 00 01 00 "
    "2C 52 65 73 65 72 76 65 64 20 66 6F 72 20 45 75 "
    "72 6F 70 65 20 45 78 63 68 61 6E 67 65 00 1C 00 "
    "01 00 2C 52 65 73 65 72 76 65 64 20 66 6F 72 20 "
    "4D 45 58 20 53 74 6F 63 6B 00 26 00 01 00 2C 52 "
    "65 73 65 72 76 65 64 20 66 6F 72 20 4D 45 58 20 "
    "53 74 6F 63 6B 20 2D 20 44 65 6C 61 79 65 64 00 "
    "0D 00 01 00 2C 4F 6C 64 20 4C 41 4E 00 0D 00 01 "
    "00 2C 4F 6C 64 20 4C 41 4E 00 0D 00 01 00 2C 4F "
    "6C 64 20 4C 41 4E 00 0D 00 01 00 2C 4F 6C 64 20 "
    "4C 41 4E 00 0D 00 01 00 2C 4F 6C 64 20 4C 41 4E "
    "00 0D 00 01 00 50 43 46 43 2C 50 43 20 46 75 6C "
    "6C 20 43 61 70 74 75 72 65 00 17 00 01 00 2C 52 "
    "65 73 65 72 76 65 64 20 66 6F 72 20 54 49 43 4B "
    "00 17 00 01 00 52 65 73 65 72 76 65 64 20 66 6F "
    "72 20 48 49 53 54 00 00 00 00 00 00 08 00 00 00 ";
// The scaled prices lie at offsets 59 and 63, low byte first: 49 2A is 0x2A49 = 10825 for the bid
// 1.08245, and 4A 2A is 10826 for the ask 1.08255.
const char* const kGoldenBidEURUSD =
    "CD AB 00 00 00 00 00 00 F9 00 00 00 00 00 00 00 "
    "81 E6 A7 69 55 55 00 00 E5 00 00 00 01 00 00 00 "
    "0A 00 D9 00 07 00 01 00 45 55 52 55 53 44 00 FE "
    "F7 81 F9 00 00 01 3F 49 2A 00 00 49 2A 00 00 4A "
    "2A 00 00 4E 2A 00 00 26 2A 00 00 00 00 00 00 00 "
    "00 00 00 48 2A 00 00 01 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 46 53 00 00 46 53 00 00 46 53 00 00 46 "
    "58 00 00 6F 00 48 00 00 0A 04 03 EA 07 00 00 2D "
    "20 20 20 17 03 00 00 00 07 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 0A 04 03 EA 07 66 00 "
    "00 00 00 00 00 00 46 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 ";
// The same quote after BidToTrade(), stamped with block number 1 where the bid record has 0.
const char* const kGoldenTradeEURUSD =
    "CD AB 00 00 00 00 00 00 AF 00 00 00 01 00 00 00 "
    "81 E6 A7 69 55 55 00 00 9B 00 00 00 01 00 00 00 "
    "01 00 8F 00 07 00 01 00 45 55 52 55 53 44 00 FE "
    "1F B0 FF 00 00 01 3F 49 2A 00 00 00 00 00 00 00 "
    "00 00 00 4E 2A 00 00 26 2A 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 01 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 6F 6F 42 00 00 0A 04 03 EA 07 00 00 2D "
    "20 20 20 46 60 00 70 40 01 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 0A 04 03 EA 07 66 ";

// The tests print both sides with toHex(' ') again, so a mismatch shows up as readable byte pairs.
QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// The expected blocks contain this moment as a stamp and the records also as date and time fields,
// so a change here means changing them too.
const double kSendDT = EncodeDateTime(2026, 3, 4, 10, 0, 0);

// Low byte first; the step through uint8_t keeps a char above 0x7F from turning negative and
// filling the high bits.
uint16_t U16(const QByteArray& b, int at) { return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8)); }
uint32_t U32(const QByteArray& b, int at) { return uint32_t(U16(b, at)) | (uint32_t(U16(b, at + 2)) << 16); }

// A hello of the given length starting with the magic and carrying its size.
QByteArray Hello(int size, const char* app = "Omega Server") {
    // The size goes to bytes 16 and 17, low byte first: 468 = 0x01D4 is written as D4 01. The
    // magic is the same for both lengths, so it is the size field that tells them apart. The name
    // must fit after byte 20.
    QByteArray h(size, '\0');
    std::memcpy(h.data(), "DBCQSHdr0140", 12);
    h[16] = char(size & 0xFF);
    h[17] = char((size >> 8) & 0xFF);
    std::memcpy(h.data() + 20, app, std::strlen(app));
    return h;
}

// An incoming block: a 20-byte header with Size at offset 8, then the name.
QByteArray Block(const char* name, int size = 0) {
    // With size 0 the block is as long as it needs to be: 20 + 14 + 1 = 35 for MESSAGE_STATUS. A
    // larger size pads with zeros, a smaller one cuts the name, and 34 leaves out just the closing
    // zero. A size given must be at least 20.
    const int n = int(std::strlen(name));
    if (size == 0) size = 20 + n + 1;
    QByteArray b(size, '\0');
    b[8] = char(size & 0xFF);
    b[9] = char((size >> 8) & 0xFF);
    std::memcpy(b.data() + 20, name, size_t(std::min(n, size - 20)));
    return b;
}

// The one quote behind both expected records. The day bar has to be filled here because the record
// is built from the input alone; tests change single fields of the copy they get.
TRecordInput EurUsd() {
    TRecordInput in;
    in.Name = "EURUSD";
    in.FRound = 4;
    in.Value1 = 1.08245f;
    in.Value2 = 1.08255f;
    in.LastBid = 1.08240f;
    UpdateDayBar(in.Bar, 1.0800f, 1.0830f, 1.0790f, in.Value1);
    in.SendDT = kSendDT;
    return in;
}

}  // namespace

TEST(PortalProtocol, FixedBlocksStampedByteForByte) {
    EXPECT_EQ(StampOf(kSendDT), 0x69A7E681u);
    struct Case {
        QByteArray block;
        int offset;
        uint32_t nblock;
        const char* golden;
    } cases[] = {
        {ConnectTemplate(), kHelloStampOffset, 0, kGoldenConnect},
        {ConnectBigTemplate(), kHelloStampOffset, 0, kGoldenConnectBig},
        {StatusTemplate(), 0, 0, kGoldenStatus},
        {RosOPTemplate(), 0, 1, kGoldenRosOP},
    };
    // StampBlock() writes into the block itself, so the cases are taken by plain reference. The
    // two hello replies are stamped at their own offset, the ordinary blocks at 0.
    for (Case& c : cases) {
        StampBlock(c.block, c.offset, c.nblock, kSendDT);
        EXPECT_EQ(c.block.toHex(' '), Hex(c.golden).toHex(' '));
    }
    EXPECT_EQ(ConnectTemplate().size(), 172);
    EXPECT_EQ(ConnectBigTemplate().size(), 468);
    EXPECT_EQ(HeaderTemplate().size(), 40);
    EXPECT_EQ(QDataTemplate().size(), 128);
    // The hello replies carry counter and stamp at bytes 48..55.
    QByteArray c = ConnectTemplate();
    StampBlock(c, kHelloStampOffset, 0, kSendDT);
    EXPECT_EQ(U32(c, 48), 0u);
    EXPECT_EQ(U32(c, 52), 0x69A7E681u);
}

TEST(PortalProtocol, BidAndTradeRecordsByteForByte) {
    QByteArray b;
    ASSERT_EQ(BuildBidRecord(EurUsd(), b), TRecordError::None);
    StampBlock(b, 0, 0, kSendDT);
    EXPECT_EQ(b.toHex(' '), Hex(kGoldenBidEURUSD).toHex(' '));
    // 249 bytes in all with the six-letter name; the expected length depends on that name.
    EXPECT_EQ(b.size(), 6 + 243);
    // The bid record is turned into a trade record in place and gets shorter by 74 bytes. It is
    // stamped again afterwards, now with block number 1.
    BidToTrade(b);
    StampBlock(b, 0, 1, kSendDT);
    EXPECT_EQ(b.size(), 175);  // 6 + 243 - 74
    EXPECT_EQ(b.toHex(' '), Hex(kGoldenTradeEURUSD).toHex(' '));
    // Three lengths that must shrink together: the whole block, the part after the 20-byte header
    // (175 - 20 = 155) and the part from offset 32 on (175 - 32 = 143).
    EXPECT_EQ(U16(b, 8), 175);
    EXPECT_EQ(U16(b, 24), 155);
    EXPECT_EQ(U16(b, 34), 143);
}

TEST(PortalProtocol, RecordTimeFieldsFollowTheFieldTable) {
    QByteArray b;
    TRecordInput in = EurUsd();
    // All six parts of the time differ, so two swapped fields cannot pass. The block is not
    // stamped here: these fields come from SendDT when the record is built.
    in.SendDT = EncodeDateTime(2027, 11, 29, 23, 58, 7);
    ASSERT_EQ(BuildBidRecord(in, b), TRecordError::None);
    // The body follows 40 bytes of header, the six letters of EURUSD and a zero, so it starts at
    // 47.
    const int r = 41 + 6;
    // The record holds the time twice, 33 bytes apart. Both run from seconds up to the day and
    // month, with the year last as 16 bits.
    for (int at : {87, 120}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(uint8_t(b[r + at]), 7);
        EXPECT_EQ(uint8_t(b[r + at + 1]), 58);
        EXPECT_EQ(uint8_t(b[r + at + 2]), 23);
        EXPECT_EQ(uint8_t(b[r + at + 3]), 29);
        EXPECT_EQ(uint8_t(b[r + at + 4]), 11);
        EXPECT_EQ(U16(b, r + at + 5), 2027);
    }
}

TEST(PortalProtocol, PriceScalingAndFormat) {
    // A rounding of 4 scales by 10000. The limit is that of int32, 2147483647: 3.0e9 times 10 is
    // far beyond it, while 2147483.75 times 1000 gives 2147483750 and misses by 103.
    struct Case {
        double value;
        int fround;
        bool ok;
        int32_t scaled;
    } cases[] = {
        {double(1.08245f), 4, true, 10825},  // the float lies just above the tie
        {double(1.23456f), 4, true, 12346},
        {double(1.00005f), 4, true, 10000},  // just below the tie
        {0.25, 0, true, 2},                  // rounding 0 scales by 10; the tie goes to even
        {0.35, 0, true, 4},
        {112.5f, 2, true, 11250},
        {-0.0005, 4, true, -5},
        {3.0e9, 0, false, 0},                // beyond int32
        {double(2147483.75f), 3, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // No case expects -1, so a call that reports success without writing a result is caught.
        int32_t out = -1;
        EXPECT_EQ(ScalePrice(c.value, ScaleDigits(c.fround), out), c.ok);
        if (c.ok) EXPECT_EQ(out, c.scaled);
    }
    // Rounding 0 shares the code of rounding 1, just as it is scaled by 10.
    EXPECT_EQ(PriceFormat(0), 105);
    EXPECT_EQ(PriceFormat(1), 105);
    EXPECT_EQ(PriceFormat(4), 111);
    EXPECT_EQ(PriceFormat(2), 109);

    TRecordInput in = EurUsd();
    in.Value1 = 1.23456f;
    QByteArray b;
    ASSERT_EQ(BuildBidRecord(in, b), TRecordError::None);
    // The body starts at 47. The bid is read at 12 from there and the format code at 84, which
    // must equal PriceFormat(4).
    EXPECT_EQ(U32(b, 47 + 12), 12346u);
    EXPECT_EQ(uint8_t(b[47 + 84]), 111);

    // b still holds the record built above, so the empty check below shows that a failed build
    // clears its output and leaves no old record to be sent.
    in.Value2 = 5.0e6f;  // 5e10 after scaling
    EXPECT_EQ(BuildBidRecord(in, b), TRecordError::PriceOutOfRange);
    EXPECT_TRUE(b.isEmpty());
}

TEST(PortalProtocol, DayBarTicks) {
    TDayBar bar;
    UpdateDayBar(bar, 0, 0, 0, 1.5f);  // no day values yet: the quote's value
    EXPECT_EQ(bar.O, 1.5f);
    EXPECT_EQ(bar.H, 1.5f);
    EXPECT_EQ(bar.L, 1.5f);
    EXPECT_EQ(QByteArray(bar.Ticks, 4), QByteArray("-   "));
    // The day values are taken over even when the quote's value repeats; only the ticks stay as
    // they were.
    UpdateDayBar(bar, 1.4f, 1.6f, 1.3f, 1.5f);  // the same value: unchanged
    EXPECT_EQ(QByteArray(bar.Ticks, 4), QByteArray("-   "));
    EXPECT_EQ(bar.H, 1.6f);
    UpdateDayBar(bar, 1.4f, 1.6f, 1.3f, 1.4f);  // a fall pushes '+'
    UpdateDayBar(bar, 1.4f, 1.6f, 1.3f, 1.45f);  // a rise pushes '-'
    UpdateDayBar(bar, 1.4f, 1.6f, 1.3f, 1.46f);
    UpdateDayBar(bar, 1.4f, 1.6f, 1.3f, 1.46f);
    // New ticks enter at the left and the oldest falls out. From "-   " the fall to 1.4 gives "+-
    // ", the rises to 1.45 and 1.46 give "--+-", the repeat adds nothing, and this fall gives
    // "+--+".
    UpdateDayBar(bar, 1.4f, 1.6f, 1.3f, 1.2f);
    EXPECT_EQ(QByteArray(bar.Ticks, 4), QByteArray("+--+"));
    EXPECT_EQ(bar.Last, 1.2f);
}

TEST(PortalProtocol, HellosOfBothLengthsWholeAndByteByByte) {
    for (int size : {172, 468}) {
        SCOPED_TRACE(size);
        {
            TPortalReader r;
            // The whole hello in one read must come out as one item, with nothing held back.
            auto got = r.Feed(Hello(size));
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].kind, TIncoming::Hello);
            EXPECT_EQ(got[0].bytes.size(), size);
            EXPECT_EQ(HelloAppName(got[0].bytes), QStringLiteral("Omega Server"));
        }
        TPortalReader r;
        const QByteArray h = Hello(size);
        std::vector<TIncoming> all;
        // The reader keeps the partial hello between calls and returns nothing until the last byte
        // is in; then it delivers the hello once, complete.
        for (int i = 0; i < h.size(); ++i) {
            auto got = r.Feed(h.constData() + i, 1);
            if (i + 1 < h.size()) EXPECT_TRUE(got.empty()) << i;
            for (auto& g : got) all.push_back(g);
        }
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].bytes, h);
    }
    // A hello without the magic is taken as read.
    TPortalReader r;
    // Without the magic there is no size to wait for, so the 100 bytes of this one read are the
    // whole hello.
    QByteArray odd(100, 'x');
    auto got = r.Feed(odd);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, TIncoming::Hello);
    EXPECT_EQ(got[0].bytes.size(), 100);
}

TEST(PortalProtocol, BlocksSplitByteByByteAndMerged) {
    // Lengths are 172 + 35 + 60 + 26 = 293 bytes. The 60-byte block is padded with zeros after its
    // name, which must not change the name.
    const QByteArray stream = Hello(172) + Block("MESSAGE_STATUS") + Block("ROSCOMMAND_OP", 60) + Block("OTHER");
    auto names = [](const std::vector<TIncoming>& v) {
        QStringList out;
        for (const auto& i : v) out << (i.kind == TIncoming::Hello ? QStringLiteral("<hello>") : i.name);
        return out;
    };
    const QStringList want{QStringLiteral("<hello>"), QStringLiteral("MESSAGE_STATUS"), QStringLiteral("ROSCOMMAND_OP"),
                           QStringLiteral("OTHER")};
    {
        TPortalReader r;  // everything in one read
        EXPECT_EQ(names(r.Feed(stream)), want);
        // The last block ends with the stream, so the reader must hold no leftover bytes.
        EXPECT_EQ(r.Pending(), 0);
    }
    {
        TPortalReader r;  // one byte per read
        std::vector<TIncoming> all;
        for (int i = 0; i < stream.size(); ++i)
            for (auto& g : r.Feed(stream.constData() + i, 1)) all.push_back(g);
        EXPECT_EQ(names(all), want);
    }
    {
        TPortalReader r;  // reads of 7 bytes cut across every boundary
        std::vector<TIncoming> all;
        // The blocks end at 172, 207, 267 and 293, none a multiple of 7, so some reads carry the
        // end of one block and the start of the next. The last read has only 6 bytes.
        for (int i = 0; i < stream.size(); i += 7)
            for (auto& g : r.Feed(stream.mid(i, 7))) all.push_back(g);
        EXPECT_EQ(names(all), want);
        ASSERT_EQ(all.size(), 4u);
        // The padding belongs to the block: 60 bytes are delivered although the name ends earlier.
        EXPECT_EQ(all[2].bytes.size(), 60);
    }
}

TEST(PortalProtocol, BadBlockSizesClose) {
    struct Case {
        // Accepted sizes run from 20, the bare header, to 16000. The cases lie at 0, below the
        // header and above the limit; zero is reported separately through zeroSize.
        int size;
        bool zero;
    } cases[] = {{0, true}, {1, false}, {19, false}, {16001, false}, {65535, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TPortalReader r;
        // A reader takes the first bytes of a connection as the hello, so one has to go in before
        // any block.
        r.Feed(Hello(172));
        // Only 24 bytes are sent even where the field says 16001 or 65535. The reader must judge
        // the size field itself and not wait for the rest.
        QByteArray b(24, '\0');
        b[8] = char(c.size & 0xFF);
        b[9] = char((c.size >> 8) & 0xFF);
        // A good block before the bad one is still delivered.
        auto got = r.Feed(Block("MESSAGE_STATUS") + b);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].name, QStringLiteral("MESSAGE_STATUS"));
        EXPECT_EQ(got[1].kind, TIncoming::Close);
        EXPECT_EQ(got[1].zeroSize, c.zero);
        EXPECT_TRUE(r.Closed());
        // After closing, the reader stays closed: even a good block gives nothing.
        EXPECT_TRUE(r.Feed(Block("MESSAGE_STATUS")).empty());
    }
    // Sizes at the limits are accepted.
    TPortalReader r;
    r.Feed(Hello(172));
    // A block of 20 bytes is a header with an empty name and still counts as a block.
    auto got = r.Feed(Block("", 20) + Block("BIG", 16000));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].bytes.size(), 16000);
    // A hello announcing an impossible size closes too.
    TPortalReader h;
    // Sets the size field to 65535 and keeps the hello's length. The explicit 4 is needed because
    // the bytes contain zeros, at which a plain string would end.
    got = h.Feed(Hello(172).replace(16, 4, QByteArray("\xFF\xFF\x00\x00", 4)));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, TIncoming::Close);
}

TEST(PortalProtocol, BlockNameStaysInsideItsBlock) {
    // The name runs to the block's end: nothing of the next block joins it.
    QByteArray a = Block("MESSAGE_STATUS", 34);  // exactly the name, no 0
    // Sent directly behind a in a single read, so its bytes follow the unterminated name without a
    // gap.
    QByteArray b = Block("XYZ");
    TPortalReader r;
    r.Feed(Hello(172));
    auto got = r.Feed(a + b);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, QStringLiteral("MESSAGE_STATUS"));
    EXPECT_EQ(got[1].name, QStringLiteral("XYZ"));
    // A name also ends at the first space.
    EXPECT_EQ(BlockName(Block("A B")), QStringLiteral("A"));
}

TEST(PortalProtocol, HelloNamesAndPeerKinds) {
    // Leading spaces are dropped and the name stops at the first control character, so "junk" is
    // not part of it. Spaces inside the name stay.
    QByteArray h = Hello(172, "  Equis 72 Server\x01junk");
    EXPECT_EQ(HelloAppName(h), QStringLiteral("Equis 72 Server"));
    QByteArray longName = Hello(172, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");  // 36 characters, 32 read
    EXPECT_EQ(HelloAppName(longName), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"));
    // The name starts at byte 20, so a hello of 10 bytes has none and the result is empty.
    EXPECT_EQ(HelloAppName(QByteArray(10, 'a')), QString());

    // The plain "Omega Server" is a global server unless it is remote while net mode is off; a
    // longer name containing it needs net mode. "4.1" becomes Signal 4.1, "Equis" with 72 becomes
    // version 7.2 and without it 7, and a name that fits no rule, like MetaStock, is kept.
    struct Case {
        const char* name;
        bool remote, netMode;
        const char* app;
        bool global;
    } cases[] = {
        {"Omega Server", false, false, "Omega Server", true},
        {"Omega Server", false, true, "Omega Server", true},
        {"Omega Server", true, true, "Omega Server", true},
        {"Omega Server", true, false, "Omega Server", false},
        {"My Omega Server", false, true, "My Omega Server", true},
        {"My Omega Server", false, false, "My Omega Server", false},
        {"4.1", false, false, "Signal 4.1", false},
        {"4.1", true, true, "Signal 4.1", false},
        {"Equis 72 Data", false, false, "Equis Data Server 7.2", false},
        {"Equis Reader", false, false, "Equis Data Server 7", false},
        {"EQDBCVND", false, false, "Equis Data Server", false},
        {"MetaStock", false, false, "MetaStock", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TPeerKind k = ClassifyPeer(QString::fromLatin1(c.name), c.remote, c.netMode);
        EXPECT_EQ(k.AppName, QString::fromLatin1(c.app));
        EXPECT_EQ(k.GlobalServer, c.global);
    }
    // The local machine adds nothing to the name, whether given as a number or as a word in any
    // case; another address is added after a slash.
    EXPECT_EQ(NameAddOf(QStringLiteral("127.0.0.1")), QString());
    EXPECT_EQ(NameAddOf(QStringLiteral("LOCALHOST")), QString());
    EXPECT_EQ(NameAddOf(QStringLiteral("192.168.1.20")), QStringLiteral("/192.168.1.20"));
}
