#pragma once
// LZHUF: LZSS with adaptive Huffman coding, the compression of quote-server
// frames. Parameters are fixed by the peer: a ring of 4096 bytes pre-filled
// with spaces up to position 4036 where coding starts, matches of 3 to 60
// bytes, 314 symbols (256 literals, then match length L as symbol 253 + L),
// the tree halved and rebuilt when its root weight reaches 0x8000. A match
// position is the backward distance minus one: its upper 6 bits go through
// the fixed position table, its lower 6 bits follow verbatim. Bits are packed
// most significant first; the last byte is padded with zero bits.
//
// The coded stream carries no length: the caller keeps it (the frame's
// compressed form puts it in front as a 32-bit little-endian integer).

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

namespace lzhuf {

// What the encoder did, for tests and tuning.
struct EncodeStats {
    int64_t symbols = 0;   // literals and matches coded
    int64_t matches = 0;
    int maxCodeLength = 0; // deepest Huffman code written, in bits
    int rebuilds = 0;      // tree rebuilds at the weight cap
};

// Codes `size` bytes and returns the bit stream.
QByteArray Encode(const char* src, int64_t size, EncodeStats* stats = nullptr);
inline QByteArray Encode(QByteArrayView src, EncodeStats* stats = nullptr) { return Encode(src.data(), src.size(), stats); }

// Decodes exactly `outSize` bytes from the stream into `dst` and returns the
// number of stream bytes used. Throws EError when the stream ends before that
// many bytes were produced.
int64_t Decode(const char* src, int64_t size, char* dst, int64_t outSize);
QByteArray Decode(QByteArrayView src, int64_t outSize);

// The frame's compressed form: Long uncompressed length, then the stream.
QByteArray Pack(QByteArrayView plain);
// Unpacks the frame's compressed form. The announced length must be positive
// and at most min(64 * packed size + 64, maxSize); anything else is refused
// before any allocation. Throws EError.
QByteArray Unpack(QByteArrayView packed, int64_t maxSize = int64_t(64) << 20);

// Largest plain length accepted for a compressed form of `packedSize` bytes.
int64_t MaxPlainFor(int64_t packedSize, int64_t maxSize = int64_t(64) << 20);

}  // namespace lzhuf
