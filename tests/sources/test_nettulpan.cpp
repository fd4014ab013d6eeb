// The frame codec: primitives, sending with and without compression,
// reassembly from chunks of any size, and the refusal of bad frames.

#include "core/mn_Error.h"
#include "sources/sr_Lzhuf.h"
#include "sources/sr_NetTulpan.h"

#include "rv_test.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <deque>
#include <gtest/gtest.h>

namespace {

// A codec whose transport is a queue of chunks: each NetReceive returns at
// most the front chunk, an empty chunk stands for "nothing available".
class ChunkTulpan : public TulpanCustom {
public:
    ChunkTulpan() { Init(); }
    std::deque<QByteArray> in;
    // One entry for each NetSend call, in order, so tests can look at the exact bytes of a frame.
    QList<QByteArray> sent;
    QStringList log;
    bool debug = false;

    // One data event per chunk: each is followed by "nothing available".
    void Feed(const QByteArray& bytes, int chunk) {
        // With 5 bytes and chunk 2 the queue becomes 2 bytes, empty, 2 bytes, empty, 1 byte,
        // empty. The chunk size has to be positive, or the loop would not advance.
        for (qsizetype i = 0; i < bytes.size(); i += chunk) {
            in.push_back(bytes.mid(i, chunk));
            in.push_back(QByteArray());
        }
    }
    void lgh(const QString& comment, QByteArrayView data) override {
        // Logs the size instead of the data, which keeps expected lines short: "GetByte error
        // [9]".
        log << comment + QStringLiteral(" [%1]").arg(data.size());
    }
    void lg(const QString& line) override { log << line; }
    bool Debug() override { return debug; }
    // Copies the bytes, since the codec goes on to use OutBuf for the next message.
    void NetSend() override { sent << QByteArray(OutBuf.constData(), OutOfs); }
    // Three results: 0 when the queue is empty, -1 when an empty chunk is used up, otherwise the
    // number of bytes placed in Buf behind the Len bytes already there. Len itself is left to the
    // caller.
    int64_t NetReceive(int64_t size) override {
        if (in.empty()) return 0;
        QByteArray& front = in.front();
        if (front.isEmpty()) {
            in.pop_front();
            return -1;
        }
        // Never more than was asked for. If a chunk holds the end of one frame and the start of
        // the next, the rest stays at the front for the following call.
        const int64_t n = std::min<int64_t>(size, front.size());
        std::memcpy(Buf.data() + Len, front.constData(), size_t(n));
        front.remove(0, n);
        // A used-up chunk has to go at once; left in the queue it would look like the "nothing
        // available" mark.
        if (front.isEmpty()) in.pop_front();
        return n;
    }
};

// Builds a frame by hand, independent of the codec: four bytes of length, low byte first and
// counting the six header bytes, two bytes of command, then the payload. Frame(2, "\x09") gives 07
// 00 00 00 02 00 09.
QByteArray Frame(uint16_t com, const QByteArray& payload) {
    QByteArray f(6, '\0');
    const uint32_t n = uint32_t(6 + payload.size());
    for (int i = 0; i < 4; ++i) f[i] = char((n >> (8 * i)) & 0xff);
    f[4] = char(com & 0xff);
    f[5] = char(com >> 8);
    return f + payload;
}

// Changes the announced length and leaves the real bytes alone, so the two can disagree. The
// unsigned cast makes negative values well defined: -4 is written as FC FF FF FF. The frame needs
// at least four bytes.
QByteArray WithLength(int32_t n, QByteArray frame) {
    for (int i = 0; i < 4; ++i) frame[i] = char((uint32_t(n) >> (8 * i)) & 0xff);
    return frame;
}

// Writes one message of every primitive.
void PutSample(TulpanCustom& t, uint16_t com) {
    // Does not send, so callers can append padding before SendData. The order of the calls is the
    // contract with CheckSample.
    t.PutCom(com);
    t.PutByte(0xfe);
    t.PutWord(0xbeef);
    t.PutLong(-123456789);
    t.PutSingle(1.23456f);
    t.PutDate(46005.5);
    t.PutStr(QStringLiteral("EURUSD"));
    t.PutStr(QString());
    // The zero in the middle shows that PutBuf goes by the given size and does not stop at a 0
    // byte.
    const char raw[3] = {1, 0, 2};
    t.PutBuf(raw, 3);
    // An empty buffer adds no bytes: CheckSample reads the final long directly after the three raw
    // ones.
    t.PutBuf(raw, 0);
    t.PutLong(0);
}

void CheckSample(TulpanCustom& t, uint16_t com) {
    // Reading starts at the command, and afterwards the position is just behind the sample, so a
    // caller can go on with its padding.
    EXPECT_EQ(t.GetWord(), com);
    EXPECT_EQ(t.GetByte(), 0xfe);
    EXPECT_EQ(t.GetWord(), 0xbeef);
    EXPECT_EQ(t.GetLong(), -123456789);
    EXPECT_EQ(t.GetSingle(), 1.23456f);
    EXPECT_EQ(t.GetDate(), 46005.5);
    EXPECT_EQ(t.GetStr(), QStringLiteral("EURUSD"));
    EXPECT_EQ(t.GetStr(), QString());
    EXPECT_EQ(t.GetBuf(3), QByteArray("\x01\x00\x02", 3));
    EXPECT_EQ(t.GetLong(), 0);
}

// The error text of a call that must fail.
template <class F>
QString ErrorOf(F&& f) {
    // A missing or different exception also comes back as text, so the comparison in the test
    // fails with a readable reason instead of ending the test program.
    try {
        f();
    } catch (const ENetSender& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QStringLiteral("wrong exception: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("no error");
}

}  // namespace

TEST(NetTulpan, WritesTheFrameLayoutLittleEndian) {
    ChunkTulpan t;
    int64_t sent = 0;
    t.Send = &sent;
    t.PutCom(7);
    t.PutWord(0x0102);
    t.PutLong(0x03040506);
    t.PutStr(QStringLiteral("AB"));
    t.SendData();
    ASSERT_EQ(t.sent.size(), 1);
    // 15 bytes: 4 length, 2 command, 2 word, 4 long and 3 for "AB" with its closing 0. The literal
    // is split before AB because these letters are hex digits and would be read as part of the
    // \x03 escape.
    EXPECT_EQ(t.sent[0], QByteArray("\x0f\x00\x00\x00\x07\x00\x02\x01\x06\x05\x04\x03" "AB\x00", 15));
    EXPECT_EQ(sent, 15);
    // Ready for the next message: the first four bytes stay reserved for the length, which is
    // known only when sending.
    EXPECT_EQ(t.OutOfs, 4);
}

TEST(NetTulpan, PrimitivesRoundTripPlainAndCompressed) {
    for (bool compress : {false, true}) {
        ChunkTulpan a, b;
        a.Compress = compress;
        PutSample(a, 21);
        // Pad so the message is long enough to be compressed when asked.
        for (int i = 0; i < 20; ++i) a.PutLong(i);
        a.SendData();
        ASSERT_EQ(a.sent.size(), 1);
        // Compression is marked in the command by adding 1000, so 21 travels as 1021. The reader
        // below sees 21 again.
        EXPECT_EQ(uint8_t(a.sent[0][4]) | uint8_t(a.sent[0][5]) << 8, compress ? 1021 : 21);
        // The chunk size is far larger than the frame, so all of it arrives in one data event.
        b.Feed(a.sent[0], 1 << 20);
        ASSERT_TRUE(b.LoadData());
        CheckSample(b, 21) ;
    }
}

// Reassembly of several frames, plain and compressed, from chunks of 1, 2, 3, 5
// and 64 bytes: the length field is split too, and frames share chunks.
TEST(NetTulpan, ReassemblesFramesFromChunksOfAnySize) {
    ChunkTulpan a;
    QByteArray stream;
    for (int k = 0; k < 4; ++k) {
        // Commands 11 and 13 go out compressed, 10 and 12 plain, so the reader has to switch
        // between both within one stream.
        a.Compress = (k % 2) == 1;
        PutSample(a, uint16_t(10 + k));
        // Padding grows from nothing to 90 singles, which gives frames of different lengths.
        for (int i = 0; i < 30 * k; ++i) a.PutSingle(float(i));
        a.SendData();
        stream += a.sent.last();
    }
    for (int chunk : {1, 2, 3, 5, 64}) {
        ChunkTulpan b;
        b.Feed(stream, chunk);
        int frames = 0;
        int events = 0;
        while (!b.in.empty()) {
            ++events;
            // One data event: take every frame that completes.
            while (b.LoadData()) {
                // The expected command counts up with the frames, so a lost or swapped frame fails
                // here as well.
                CheckSample(b, uint16_t(10 + frames));
                ++frames;
            }
            if (chunk == 1 && frames == 0) {
                // Until the first frame is complete, each one-byte event must add exactly one
                // byte, so Len equals the number of events. Later Len starts again for the next
                // frame, hence the condition on frames.
                EXPECT_EQ(b.Len, events) << "chunk " << chunk;
            }
        }
        EXPECT_EQ(frames, 4) << "chunk " << chunk;
        EXPECT_FALSE(b.Error);
    }
}

// "Nothing available" in the middle of the length field or the body leaves
// the frame state as it was.
TEST(NetTulpan, NothingAvailableIsNoData) {
    ChunkTulpan a, b;
    PutSample(a, 3);
    a.SendData();
    const QByteArray f = a.sent[0];
    // Cut after 2 bytes, inside the length field, and after 6, at the end of the header. The
    // expected Len values of 2 and 6 show that the partial bytes are kept.
    b.in = {f.left(2), QByteArray(), f.mid(2, 4), QByteArray(), f.mid(6)};
    EXPECT_FALSE(b.LoadData());
    EXPECT_EQ(b.Len, 2);
    EXPECT_FALSE(b.LoadData());
    EXPECT_EQ(b.Len, 6);
    EXPECT_TRUE(b.LoadData());
    CheckSample(b, 3);
}

TEST(NetTulpan, CompressesFromSixtyBytesAndCounts) {
    // The sizes include the six header bytes: 59 is the last that stays plain, 60 the first that
    // is compressed.
    for (int total : {59, 60, 400}) {
        ChunkTulpan a, b;
        int64_t sent = 0, saved = 0, received = 0;
        a.Send = &sent;
        a.ComprPlus = &saved;
        a.Compress = true;
        b.Recive = &received;
        QByteArray payload(total - 6, '\0');
        // Seven letters repeated, which gives the packer something to find in the longer message.
        for (int i = 0; i < payload.size(); ++i) payload[i] = char('A' + (i % 7));
        a.PutCom(17);
        a.PutBuf(payload.constData(), payload.size());
        a.SendData();
        ASSERT_EQ(a.sent.size(), 1);
        const QByteArray wire = a.sent[0];
        const int com = uint8_t(wire[4]) | uint8_t(wire[5]) << 8;
        EXPECT_EQ(com, total >= 60 ? 1017 : 17) << total;
        EXPECT_EQ(sent, wire.size());
        // The counter takes plain size minus wire size; at 59 nothing is packed and it stays 0.
        EXPECT_EQ(saved, total >= 60 ? total - wire.size() : 0) << total;
        b.Feed(wire, 1 << 20);
        ASSERT_TRUE(b.LoadData());
        // Recive counts the bytes on the wire, while Len is the size after unpacking, so for a
        // compressed frame the two differ.
        EXPECT_EQ(received, wire.size());
        EXPECT_EQ(b.Len, total);
        EXPECT_EQ(b.GetWord(), 17);
        EXPECT_EQ(b.GetBuf(total - 6), payload);
        // The length in the buffer is rewritten to the unpacked size: for 400 the first two bytes
        // are 90 01.
        EXPECT_EQ(uint32_t(uint8_t(b.Buf[0]) | uint8_t(b.Buf[1]) << 8), uint32_t(total));
    }
}

TEST(NetTulpan, SendsNothingWithoutPayload) {
    ChunkTulpan a;
    a.PutCom(12);
    a.SendData();
    EXPECT_TRUE(a.sent.isEmpty());
    // The bare command is dropped and the write position goes back to the place of the command.
    EXPECT_EQ(a.OutOfs, 4);
    // A new PutCom drops a message that was never sent.
    a.PutCom(1);
    a.PutLong(5);
    a.PutCom(2);
    a.PutByte(9);
    a.SendData();
    ASSERT_EQ(a.sent.size(), 1);
    // Command 1 and its long must have left no trace: one frame with command 2 and a single
    // payload byte.
    EXPECT_EQ(a.sent[0], Frame(2, QByteArray("\x09", 1)));
}

TEST(NetTulpan, CommandThousandIsNotCompressed) {
    ChunkTulpan b;
    // The compressed range starts above 1000, as 1000 itself would stand for a packed command 0.
    // The payload must arrive as it was written.
    b.Feed(Frame(1000, QByteArray("\x05\x00\x00\x00zz", 6)), 100);
    ASSERT_TRUE(b.LoadData());
    EXPECT_EQ(b.GetWord(), 1000);
    EXPECT_EQ(b.GetLong(), 5);
}

TEST(NetTulpan, GrowsBuffersForLargeFrames) {
    ChunkTulpan a, b;
    // The frame has 100006 bytes, more than the default limit lets through; the refusal test below
    // shows 16001 being turned down.
    b.Limit = 5000000;
    QByteArray big(100000, '\0');
    // The pattern shifts as it goes on, so a block lost or copied to the wrong place while the
    // buffer grows would show.
    for (int i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 13);
    a.PutCom(6);
    a.PutBuf(big.constData(), big.size());
    a.SendData();
    b.Feed(a.sent[0], 4096);
    while (!b.LoadData()) ASSERT_FALSE(b.in.empty());
    EXPECT_EQ(b.GetWord(), 6);
    EXPECT_EQ(b.GetBuf(big.size()), big);
    EXPECT_GE(b.BufSize, 100006);
}

TEST(NetTulpan, StringsAreOneBytePerCharacter) {
    ChunkTulpan a, b;
    a.PutCom(4);
    // Above U+00FF only the low byte is kept; a low byte of 0 becomes '?'.
    a.PutStr(QString::fromUtf16(u"a\u0441\u00e9\u0100b") + QChar(0) + QStringLiteral("c"));
    a.SendData();
    // Character by character: U+0441 keeps 41, U+00E9 keeps E9, U+0100 has low byte 0 and becomes
    // '?', as does the embedded 0. Without that replacement the reader would end the string there.
    // With the closing 0 this makes 8 bytes.
    EXPECT_EQ(a.sent[0].mid(6), QByteArray("a\x41\xe9?b?c\x00", 8));
    b.Feed(a.sent[0], 100);
    ASSERT_TRUE(b.LoadData());
    b.GetWord();
    EXPECT_EQ(b.GetStr(), QString::fromUtf16(u"aA\u00e9?b?c"));
}

// A last string without its 0 ends at the frame's end; reading on fails, and
// with dumping on the frame and the offsets are logged.
TEST(NetTulpan, UnterminatedStringAndReadsPastTheEnd) {
    ChunkTulpan b;
    b.debug = true;
    b.Feed(Frame(4, QByteArray("abc")), 100);
    ASSERT_TRUE(b.LoadData());
    EXPECT_EQ(b.GetWord(), 4);
    EXPECT_EQ(b.GetStr(), QStringLiteral("abc"));
    EXPECT_EQ(ErrorOf([&] { b.GetByte(); }), QStringLiteral("TL.GetByte: Out buf"));
    EXPECT_TRUE(b.Error);
    // Six header bytes and "abc" make 9, and the string has used them all, so position and length
    // are both 9. The dump comes first, then the offsets.
    EXPECT_EQ(b.log, QStringList({QStringLiteral("GetByte error [9]"), QStringLiteral("Ofs: 9 Len: 9")}));
}

TEST(NetTulpan, EachReadChecksItsWidth) {
    struct Case {
        const char* payload;  // what is left after the command
        std::function<void(TulpanCustom&)> get;
        const char* message;
    };
    const Case cases[] = {
        {"\x01", [](TulpanCustom& t) { t.GetWord(); }, "TL.GetWord: Out buf"},
        {"\x01\x02\x03", [](TulpanCustom& t) { t.GetLong(); }, "TL.GetLong: Out buf"},
        {"\x01\x02\x03", [](TulpanCustom& t) { t.GetSingle(); }, "TL.GetSingle: Out buf"},
        {"\x01\x02\x03\x04\x05\x06\x07", [](TulpanCustom& t) { t.GetDate(); }, "TL.GetDate: Out buf"},
        {"\x01", [](TulpanCustom& t) { t.GetByte(), t.GetStr(); }, "TL.GetStr: Out buf"},
        {"\x01\x02", [](TulpanCustom& t) { t.GetBuf(3); }, "TL.GetBuf: Out buf"},
    };
    for (const auto& c : cases) {
        ChunkTulpan b;
        // The payload is taken as a C string and ends at its first 0, so the table entries must
        // not contain zero bytes.
        b.Feed(Frame(9, QByteArray(c.payload)), 100);
        ASSERT_TRUE(b.LoadData());
        b.GetWord();
        const int32_t ofs = b.Ofs;
        EXPECT_EQ(ErrorOf([&] { c.get(b); }), QString::fromLatin1(c.message));
        // This case reads a byte before the failing GetStr, so its position has rightly moved and
        // the checks below do not apply.
        if (QByteArray(c.message).startsWith("TL.GetStr")) continue;
        // A refused read must not use up the bytes that are left.
        EXPECT_EQ(b.Ofs, ofs) << c.message;
        EXPECT_TRUE(b.log.isEmpty());  // dumping is off
    }
}

// Bad frames are refused with an error and never make the codec allocate
// what the peer announced.
TEST(NetTulpan, RefusesBadFrames) {
    const QByteArray packed = lzhuf::Pack(QByteArray(200, 'q'));
    // Packed data begins with its plain length in four bytes. Only these are replaced, so the
    // stream behind them stays valid while the announced size is wrong.
    auto packedWithPlain = [&](int32_t n) {
        QByteArray p = packed;
        for (int i = 0; i < 4; ++i) p[i] = char((uint32_t(n) >> (8 * i)) & 0xff);
        return Frame(1004, p);
    };
    struct Case {
        const char* what;
        QByteArray frame;
        const char* message;
    };
    // The smallest frame is 7 bytes, six of header and one of payload. For packed frames the
    // announced size may be at most 64 times the packed one: the last case sits exactly on that
    // bound, passes the range check and fails only when the stream runs out.
    const Case cases[] = {
        {"longer than Limit", WithLength(16001, Frame(7, "x")), "TL.LoadData: Load(16001) > Limit"},
        {"negative length", WithLength(-4, Frame(7, "x")), "TL.LoadData: Load(-4) < 7"},
        {"no payload", WithLength(6, Frame(7, "")), "TL.LoadData: Load(6) < 7"},
        {"zero length", WithLength(0, Frame(7, "x")), "TL.LoadData: Load(0) < 7"},
        {"compressed, too short for its length", Frame(1004, "abc"),
         "TL.LoadData: TL.Decompress: Packed size(3) < 4"},
        {"compressed, plain length 0", packedWithPlain(0), "TL.LoadData: TL.Decompress: Size(0) out of range"},
        {"compressed, plain length negative", packedWithPlain(-1), "TL.LoadData: TL.Decompress: Size(-1) out of range"},
        {"compressed, plain length beyond 64 x packed", packedWithPlain(2000000000),
         "TL.LoadData: TL.Decompress: Size(2000000000) out of range"},
        {"compressed, stream cut short", packedWithPlain(int32_t(64 * packed.size())), "TL.LoadData: TL.Decompress: Stream ends early"},
    };
    for (const auto& c : cases) {
        ChunkTulpan b;
        b.Feed(c.frame, 1000);
        const QString err = ErrorOf([&] { b.LoadData(); });
        EXPECT_TRUE(err.startsWith(QLatin1String(c.message))) << c.what << ": " << err.toStdString();
        EXPECT_TRUE(b.Error) << c.what;
        // Checked after the failure: even an announced 2000000000 bytes must not have made the
        // buffer grow.
        EXPECT_LE(b.BufSize, 16000) << c.what;
    }
}

// A restart marks Loaded: the rest of a broken frame is dropped and the next
// frame starts clean.
TEST(NetTulpan, LoadedStartsANewFrame) {
    ChunkTulpan b;
    const QByteArray f = Frame(5, "hello");
    // The header and one of five payload bytes: the codec is now waiting for four more.
    b.Feed(f.left(7), 100);
    EXPECT_FALSE(b.LoadData());
    // Without this the first four bytes of the next frame would be taken as the missing rest of
    // the old one.
    b.Loaded = true;
    b.Feed(f, 100);
    ASSERT_TRUE(b.LoadData());
    EXPECT_EQ(b.GetWord(), 5);
    EXPECT_EQ(b.GetStr(), QStringLiteral("hello"));
}

// Tulpan over a real TCP connection on loopback; nothing is written while the
// socket is not connected.
TEST(NetTulpan, TulpanOverLoopbackSocket) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    QTcpSocket client;
    auto sender = Tulpan::CreateInit({}, nullptr);
    sender->Net = &client;
    sender->PutCom(1);
    sender->PutByte(1);
    sender->SendData();  // not connected yet: dropped
    EXPECT_EQ(client.bytesToWrite(), 0);

    client.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), server.serverPort());
    // One deadline covers both the connecting and the receiving loop below, so a hang ends the
    // test.
    QDeadlineTimer deadline(10000);
    while (!server.hasPendingConnections() && !deadline.hasExpired()) server.waitForNewConnection(50);
    ASSERT_TRUE(client.waitForConnected(5000));
    QTcpSocket* peer = server.nextPendingConnection();
    ASSERT_NE(peer, nullptr);

    QStringList log;
    // The log is captured by reference and declared first, so it outlives the receiver that writes
    // to it. The second hook, for dumps, is left empty while debugging is on.
    auto receiver = Tulpan::CreateInit({[&](const QString& s) { log << s; }, {}, [] { return true; }}, nullptr);
    receiver->Net = peer;
    receiver->Limit = 5000000;
    int64_t got = 0;
    receiver->Recive = &got;

    sender->Compress = true;
    for (int k = 0; k < 3; ++k) {
        PutSample(*sender, uint16_t(30 + k));
        // The last frame carries 4000 extra words, 8000 bytes, so it may well arrive in several
        // parts.
        for (int i = 0; i < 2000 * k; ++i) sender->PutWord(uint16_t(i));
        sender->SendData();
    }
    client.flush();
    int frames = 0;
    while (frames < 3 && !deadline.hasExpired()) {
        if (!receiver->LoadData()) {
            // There is no event loop here, so waiting on the socket is what brings in more data;
            // the partial frame is kept meanwhile.
            peer->waitForReadyRead(100);
            continue;
        }
        CheckSample(*receiver, uint16_t(30 + frames));
        ++frames;
    }
    EXPECT_EQ(frames, 3);
    EXPECT_GT(got, 0);
    // The loop stopped at the third frame without loading again, so its padding is still unread
    // behind the sample. One more read must then hit the end.
    for (int i = 0; i < 2000 * 2; ++i) ASSERT_EQ(receiver->GetWord(), uint16_t(i));
    EXPECT_EQ(ErrorOf([&] { receiver->GetByte(); }), QStringLiteral("TL.GetByte: Out buf"));
    EXPECT_EQ(log.size(), 1);  // "Ofs: .. Len: .." (no dump hook given)
}

TEST(NetTulpan, HexDumpOfAFrame) {
    // Sixteen bytes to a line, with the offset in hex, so 18 bytes need a second line at 000010.
    // That line is padded to keep the text column in place. The size is given because the data
    // contains zero bytes.
    EXPECT_EQ(HexDump(QByteArray("\x07\x00\x00\x00\x04\x00" "A\x00" "0123456789", 18)),
              QStringLiteral("000000: 07 00 00 00 04 00 41 00 30 31 32 33 34 35 36 37  ......A.01234567\n"
                             "000010: 38 39                                            89\n"));
}

// Without a socket nothing is sent or received; a closed socket is no data.
TEST(NetTulpan, TulpanWithoutConnection) {
    auto t = Tulpan::CreateInit({}, nullptr);
    t->PutCom(1);
    t->PutByte(1);
    t->SendData();
    EXPECT_FALSE(t->LoadData());
    QTcpSocket closed;
    t->Net = &closed;
    t->SendData();
    EXPECT_FALSE(t->LoadData());
    // A failed load must not leave the codec in the middle of a frame.
    EXPECT_EQ(t->Len, 0);
}
