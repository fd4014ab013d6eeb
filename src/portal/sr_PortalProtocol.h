#pragma once
// The analysis-program feed protocol spoken on the portal port, as pure
// functions: the fixed reply blocks, block stamping, quote records (bid and
// trade forms), the per-symbol day bar, price scaling, the reader of
// incoming hellos and blocks, and the peer kinds named by a hello.
//
// All multi-byte integers on the wire are little-endian. docs/portal-protocol.md
// describes the byte layouts.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace portal {

// ---- Fixed blocks ----
constexpr int kConnectSize = 172;
constexpr int kConnectBigSize = 468;
constexpr int kStatusSize = 94;
constexpr int kHeaderSize = 40;
constexpr int kQDataSize = 128;
constexpr int kRosOPSize = 592;
constexpr int kRecordSize = 202;    // QData followed by 74 zero bytes
constexpr int kTradeCut = 74;       // the trade form drops the record's last 74 bytes
constexpr int kMaxBlock = 16000;    // largest block a peer may send
constexpr int kMinBlock = 20;       // an incoming block header
constexpr int kHelloStampOffset = 36;

QByteArray ConnectTemplate();
QByteArray ConnectBigTemplate();
QByteArray StatusTemplate();
QByteArray HeaderTemplate();
QByteArray QDataTemplate();
QByteArray RosOPTemplate();

// Block types at offset 32 of a sent block.
enum : uint16_t { btTrade = 1, btStatus = 7, btBid = 10, btPermissions = 101 };

// ---- Stamps ----
// Seconds from 1970-01-01 01:59:59 to a local date-time (days since
// 1899-12-30), whole seconds, modulo 2^32.
uint32_t StampOf(double localDT);
// Writes the block counter at offset+12 (low and high halves) and the stamp
// of `sendDT` at offset+16 (low half, then high half).
void StampBlock(QByteArray& block, int offset, uint32_t nblock, double sendDT);

// ---- Prices ----
// 10^R with R the symbol's rounding, 1 when the rounding is 0.
int ScaleDigits(int fround);
// value (a float) widened to double, times 10^R, rounded to nearest with ties
// to even. False when the result is not finite or lies outside int32.
bool ScalePrice(double value, int digits, int32_t& out);
// The price-format byte: 105 for a rounding of 0 or 1, otherwise rounding + 107.
uint8_t PriceFormat(int fround);

// ---- Day bar ----
struct TDayBar {
    int Day = 0;  // day number of the send clock when first seen
    float O = 0, H = 0, L = 0;
    float Last = 0;
    char Ticks[4] = {' ', ' ', ' ', ' '};  // newest first
};
// Open, high and low from the symbol's day values (each replaced by the
// quote's value when 0); a rise pushes '-', a fall '+', the last value moves.
void UpdateDayBar(TDayBar& bar, float dayO, float dayH, float dayL, float value1);

// ---- Quote records ----
struct TRecordInput {
    QByteArray Name;  // the name as sent: one byte per character, without the 0
    int FRound = 0;
    float Value1 = 0, Value2 = 0;
    float LastBid = 0;
    TDayBar Bar;      // already updated with this quote
    double SendDT = 0;  // local date-time of the send clock
};
enum class TRecordError { None, NameTooLong, PriceOutOfRange };
// Builds the bid record block (unstamped). On an error `out` is left empty.
TRecordError BuildBidRecord(const TRecordInput& in, QByteArray& out);
// Turns a built bid record block into the trade form (unstamped, 74 bytes shorter).
void BidToTrade(QByteArray& block);
// The name bytes sent for a name: the low byte of each UTF-16 unit.
QByteArray NameBytes(const QString& name);

// ---- Reading what a peer sends ----
struct TIncoming {
    enum Kind { Hello, Block, Close };
    Kind kind = Block;
    QByteArray bytes;  // the whole hello or block
    QString name;      // a block's command name
    QString reason;    // Close: why (English, for logs)
    bool zeroSize = false;  // Close because of a block Size of 0
};

// Reassembles a peer's hello and blocks from the reads of one connection.
class TPortalReader {
public:
    // Appends one read and returns what became complete, in order. After a
    // Close nothing more is returned.
    std::vector<TIncoming> Feed(const char* data, int length);
    std::vector<TIncoming> Feed(const QByteArray& data) { return Feed(data.constData(), int(data.size())); }
    bool LoggedOn() const { return logon_; }
    bool Closed() const { return closed_; }
    int Pending() const { return int(buf_.size()); }

private:
    QByteArray buf_;
    bool logon_ = false;
    bool closed_ = false;
};

// The command name of a complete block: from offset 20, up to the first byte
// of 32 or less, and never past the block's end.
QString BlockName(const QByteArray& block);

// ---- Hello ----
// The application name in bytes 20..51 of a hello, up to the first byte
// below 32 or above 127, trimmed.
QString HelloAppName(const QByteArray& hello);

struct TPeerKind {
    QString AppName;  // the name after the kind mapping
    bool GlobalServer = false;
};
// remote: the peer is not on this computer; serverNetMode: a Portal Server
// exists and does not serve this computer only.
TPeerKind ClassifyPeer(const QString& appName, bool remote, bool serverNetMode);

// "/" + address in lower case, empty for a local peer.
QString NameAddOf(const QString& peerAddress);

}  // namespace portal
