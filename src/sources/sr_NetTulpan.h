#pragma once
// The quote-server frame codec.
//
// A frame is: Long total length (counting itself), Word command, payload.
// A command above 1000 means the payload is compressed: Long plain length,
// then the LZHUF stream (sources/sr_Lzhuf.h); the receiver restores the plain
// payload and the command minus 1000. Payloads are sequences of primitives
// (Byte, Word, Long, Single, Date, Str, Buf), little-endian, unmarked.
//
// TulpanCustom owns the buffers, the layout, the primitives and compression;
// transport and logging are its abstract hooks. Tulpan binds them to a
// QIODevice (normally a QTcpSocket) and to the owning service's log. The codec
// knows nothing of the meaning of commands.

#include "core/mn_Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QIODevice;

// Every failure of the codec.
class ENetSender : public EError {
public:
    using EError::EError;
};

class TulpanCustom {
public:
    // Largest plain payload a compressed frame may announce.
    static constexpr int64_t kMaxPlain = int64_t(64) << 20;
    // Smallest frame: length, command and one payload byte.
    static constexpr int32_t kMinFrame = 7;
    // Payloads of this total frame size or more are compressed when asked.
    static constexpr int32_t kCompressFrom = 60;

    TulpanCustom() = default;
    virtual ~TulpanCustom() = default;
    TulpanCustom(const TulpanCustom&) = delete;
    TulpanCustom& operator=(const TulpanCustom&) = delete;

    // Creates the buffers; a failure is logged as "Error: TL.CR: ..." and the
    // object stays usable as far as it can.
    void Init();

    // Writing: PutCom starts a message (anything unsent is dropped), the Put
    // calls append primitives, SendData finishes and sends it.
    void PutCom(uint16_t com);
    void PutByte(uint8_t v);
    void PutWord(uint16_t v);
    void PutLong(int32_t v);
    void PutSingle(float v);
    void PutDate(double v);
    // One byte per UTF-16 unit (its low byte), then 0. A unit whose low byte
    // is 0 is written as '?' so the string is not cut short.
    void PutStr(const QString& s);
    void PutBuf(const void* data, int64_t size);
    void SendData();

    // Reading: call on every data-available event; true when a whole frame is
    // in Buf with Ofs at the command field. Throws ENetSender.
    bool LoadData();
    uint8_t GetByte();
    uint16_t GetWord();
    int32_t GetLong();
    float GetSingle();
    double GetDate();
    QString GetStr();
    QByteArray GetBuf(int64_t size);

    // Incoming frame.
    QByteArray Buf;
    int32_t BufSize = 0;
    int32_t Len = 0;
    int32_t Load = 0;
    int32_t Ofs = 4;
    int32_t Limit = 16000;
    bool Loaded = true;
    // Outgoing frame.
    QByteArray OutBuf;
    int32_t OutSize = 0;
    int32_t OutOfs = 4;
    // Owner's counters (may be null): bytes sent, received, saved by compression.
    int64_t* Send = nullptr;
    int64_t* Recive = nullptr;
    int64_t* ComprPlus = nullptr;
    bool Error = false;
    bool Compress = false;

    // Hooks.
    virtual void lgh(const QString& comment, QByteArrayView data) = 0;
    virtual void lg(const QString& line) = 0;
    virtual bool Debug() = 0;
    // Sends OutOfs bytes of OutBuf.
    virtual void NetSend() = 0;
    // Receives up to `size` bytes at Buf + Len; returns the count, 0 or less
    // when nothing is available.
    virtual int64_t NetReceive(int64_t size) = 0;

private:
    void Room(int64_t n, const char* prefix);
    void Need(int64_t n, const char* name);
    void Unpack();
};

// Hooks into the owning service's log. All optional.
struct TulpanOwner {
    std::function<void(const QString&)> lg;
    std::function<void(const QString&, QByteArrayView)> lgh;
    std::function<bool()> debug;  // the owner's protocol-dump flag
};

class Tulpan : public TulpanCustom {
public:
    static std::unique_ptr<Tulpan> CreateInit(TulpanOwner par, bool* pDebug);

    TulpanOwner Par;
    // Transport, may be null. A QAbstractSocket is written only while connected.
    QIODevice* Net = nullptr;
    // Protocol-dump switch; when null the owner's flag is used.
    bool* PDebug = nullptr;

    void lgh(const QString& comment, QByteArrayView data) override;
    void lg(const QString& line) override;
    bool Debug() override;
    void NetSend() override;
    int64_t NetReceive(int64_t size) override;
};

// Text of a block for protocol dumps: hex bytes, 16 a line, with printable text.
QString HexDump(QByteArrayView data);
