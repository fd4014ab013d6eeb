#include "sources/sr_Lzhuf.h"

#include "core/mn_Error.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace lzhuf {
namespace {

constexpr int kRing = 4096;        // ring buffer size
constexpr int kLook = 60;          // longest match
constexpr int kThreshold = 2;      // shortest match is kThreshold + 1
constexpr int kStart = kRing - kLook;  // first coding position; ring below it holds spaces
constexpr int kChars = 256 - kThreshold + kLook;  // 314 symbols
constexpr int kT = kChars * 2 - 1;                // nodes of the tree
constexpr int kRoot = kT - 1;
constexpr uint32_t kMaxFreq = 0x8000;
// The weight cap keeps the tree far shallower than this (Fibonacci bound).
constexpr int kMaxDepth = 40;

// Position table: the upper 6 bits of a position get a prefix code of 3 to 8
// bits, assigned in order: 1 code of 3 bits, 3 of 4, 8 of 5, 12 of 6, 24 of 7
// and 16 of 8. pLen/pCode code a value, dLen/dCode decode a peeked byte.
struct PositionTables {
    uint8_t pLen[64];
    uint8_t pCode[64];  // code aligned to the top of a byte
    uint8_t dLen[256];
    uint8_t dCode[256];
    PositionTables() {
        static const int counts[6] = {1, 3, 8, 12, 24, 16};
        int idx = 0;
        unsigned code = 0;
        for (int len = 3; len <= 8; ++len) {
            for (int k = 0; k < counts[len - 3]; ++k, ++idx, ++code) {
                pLen[idx] = uint8_t(len);
                pCode[idx] = uint8_t(code << (8 - len));
                for (unsigned b = pCode[idx]; b < pCode[idx] + (1u << (8 - len)); ++b) {
                    dLen[b] = uint8_t(len);
                    dCode[b] = uint8_t(idx);
                }
            }
            code <<= 1;
        }
    }
};
const PositionTables kPos;

// The adaptive Huffman tree. Nodes are kept in order of weight; freq[kT] is a
// sentinel. son[n] >= kT marks a leaf (symbol son[n] - kT); otherwise the
// children are son[n] and son[n] + 1. prnt[kT + c] is the leaf node of symbol c.
struct Tree {
    uint32_t freq[kT + 1];
    int32_t prnt[kT + kChars];
    int32_t son[kT];
    // runEnd[w]: a guess at the last node of weight w (see Swap).
    static constexpr uint32_t kEndsKept = 1024;
    int16_t runEnd[kEndsKept];

    // The first kTopBits levels below the root in one look-up, for the
    // decoder: for the next kTopBits bits b, topNode[b] is the node they lead
    // to (or the leaf node met on the way), topDepth[b] its depth and
    // topPath[b] the nodes passed, depth 1 first. The table depends on son[]
    // of the nodes marked in isTop only (those above depth kTopBits); an
    // exchange that involves one of them fills anew the entries below it.
    // Those nodes are heavy and seldom move, and the walk saves four
    // dependent loads a symbol. (Measured: 4 levels gained about 10% over a
    // plain walk, 5 levels with this mending a few percent more; deeper
    // tables lose, their lighter nodes move too often.)
    static constexpr int kTopBits = 5;
    int32_t topNode[1 << kTopBits];
    int32_t topDepth[1 << kTopBits];
    int32_t topPath[1 << kTopBits][kTopBits];
    uint8_t isTop[kT];
    uint8_t topEntry[kT];  // for a marked node: an entry whose path holds it
    uint8_t topLevel[kT];  // and its depth
    bool topKept;          // the decoder's; the encoder has no use for it

    // Every stream starts from the same tree: built once, then copied.
    // Without the top table no node is marked, so none is ever mended.
    void Start(bool keepTop) {
        static const Tree initial = [] {
            Tree t;
            t.Build();
            return t;
        }();
        std::memcpy(this, &initial, sizeof(Tree));
        topKept = keepTop;
        if (!keepTop) std::memset(isTop, 0, sizeof isTop);
    }

    void Build() {
        for (int i = 0; i < kChars; ++i) {
            freq[i] = 1;
            son[i] = i + kT;
            prnt[i + kT] = i;
        }
        for (int i = 0, j = kChars; j <= kRoot; i += 2, ++j) {
            freq[j] = freq[i] + freq[i + 1];
            son[j] = i;
            prnt[i] = prnt[i + 1] = j;
        }
        freq[kT] = 0xffff;
        prnt[kRoot] = 0;
        std::memset(runEnd, 0, sizeof runEnd);
        BuildTop();
    }

    void BuildTop() {
        std::memset(isTop, 0, sizeof isTop);
        WalkTop(kRoot, 0, 0);
    }

    // Fills the entries below node n, which sits at depth d on the path of
    // entry b: level by level for all of them at once, with no branch on the
    // shape of the tree (a leaf met early stays the entry's node for the
    // levels left).
    void WalkTop(int n, int d, int b) {
        const int count = 1 << (kTopBits - d);
        const int first = b & -count;
        for (int e = first; e < first + count; ++e) {
            topNode[e] = n;
            topDepth[e] = d;
        }
        for (int level = d; level < kTopBits; ++level) {
            for (int e = first; e < first + count; ++e) {
                const int m = topNode[e];
                const int sm = son[m];
                const bool inner = sm < kT;
                const int next = inner ? sm + ((e >> (kTopBits - 1 - level)) & 1) : m;
                isTop[m] = 1;
                if (topDepth[e] == level) {
                    topEntry[m] = uint8_t(e);
                    topLevel[m] = uint8_t(level);
                }
                topPath[e][level] = next;
                topDepth[e] += inner;
                topNode[e] = next;
            }
        }
    }

    // Unmarks the nodes below node n (depth d, on the path of entry b) that
    // the table reads, before they move.
    void UnmarkBelow(int d, int b) {
        const int count = 1 << (kTopBits - d);
        const int first = b & -count;
        for (int e = first; e < first + count; ++e)
            for (int level = d; level < kTopBits - 1; ++level) isTop[topPath[e][level]] = 0;
    }

    // Node n, on the last level the table reads, has a new subtree: only
    // its two entries change, and no node below it is marked. Nearly all
    // exchanges that touch the table are of such nodes, and this spares
    // them the general refill (measured: about 5% faster decoding of a
    // small frame).
    void MendLast(int n) {
        const int e = topEntry[n] & ~1;
        const int sn = son[n];
        const bool inner = sn < kT;
        const int a = inner ? sn : n;
        const int b = inner ? sn + 1 : n;
        topNode[e] = a;
        topNode[e + 1] = b;
        topPath[e][kTopBits - 1] = a;
        topPath[e + 1][kTopBits - 1] = b;
        topDepth[e] = topDepth[e + 1] = kTopBits - 1 + inner;
    }

    // Nodes c and l have just exchanged their subtrees, and one of them at
    // least is marked: the entries below each marked one are filled anew.
    [[gnu::noinline, gnu::cold]] void MendTop(int c, int l) {
        const bool mc = isTop[c];
        const bool ml = isTop[l];
        if ((!mc || topLevel[c] == kTopBits - 1) & (!ml || topLevel[l] == kTopBits - 1)) {
            if (mc) MendLast(c);
            if (ml) MendLast(l);
            return;
        }
        if (mc) UnmarkBelow(topLevel[c], topEntry[c]);
        if (ml) UnmarkBelow(topLevel[l], topEntry[l]);
        if (mc) WalkTop(c, topLevel[c], topEntry[c]);
        if (ml) WalkTop(l, topLevel[l], topEntry[l]);
    }

    // Halves every leaf weight (rounding up) and rebuilds the tree; leaves of
    // equal weight keep their order, a new inner node goes after its equals.
    void Reconst() {
        int j = 0;
        for (int i = 0; i < kT; ++i) {
            if (son[i] >= kT) {
                freq[j] = (freq[i] + 1) / 2;
                son[j] = son[i];
                ++j;
            }
        }
        for (int i = 0, n = kChars; n < kT; i += 2, ++n) {
            uint32_t f = freq[i] + freq[i + 1];
            int k = n - 1;
            while (f < freq[k]) --k;
            ++k;
            std::memmove(&freq[k + 1], &freq[k], sizeof(freq[0]) * size_t(n - k));
            freq[k] = f;
            std::memmove(&son[k + 1], &son[k], sizeof(son[0]) * size_t(n - k));
            son[k] = i;
        }
        for (int i = 0; i < kT; ++i) {
            int k = son[i];
            if (k >= kT)
                prnt[k] = i;
            else
                prnt[k] = prnt[k + 1] = i;
        }
        if (topKept) BuildTop();
    }

    // Moves node c, whose weight has just become k, past the run of nodes
    // of its old weight k - 1, to the last node of that run, and returns the
    // parent of that new position. Runs of equal weights are hundreds of
    // nodes long early in a stream, so the end of a run is remembered per
    // weight (checked before use, as any change of weights may outdate it)
    // and otherwise found by galloping then halving, never by stepping.
    inline int SwapUp(int c, uint32_t k) {
        const uint32_t w = k - 1;
        int l = -1;
        if (w < kEndsKept) {
            // Stored ends are below kT, so freq[e + 1] is at worst the
            // sentinel; one branch for the whole check.
            const int e = runEnd[w];
            if ((e > c) & (freq[e] == w) & (freq[e + 1] > w)) l = e;
        }
        if (l < 0) {
            int lo = c + 1;  // freq[lo] < k
            int hi = lo + 1;
            int step = 1;
            while (freq[hi] < k) {
                lo = hi;
                step <<= 1;
                hi = lo + step;
                if (hi >= kT) {
                    hi = kT;  // the sentinel outweighs every node
                    break;
                }
            }
            while (hi - lo > 1) {
                const int mid = (lo + hi) >> 1;
                if (freq[mid] < k)
                    lo = mid;
                else
                    hi = mid;
            }
            l = lo;
        }
        // The exchange writes only the parents of children, never prnt[l]:
        // reading it first lets the climb go on without waiting for them.
        const int up = prnt[l];
        // After the exchange node l - 1 (at least c, which takes weight w)
        // ends the run of weight w.
        if (w < kEndsKept) runEnd[w] = int16_t(l - 1);
        freq[c] = freq[l];
        freq[l] = k;
        // A leaf has one entry in prnt, an inner node's children two: the
        // second store repeats the first for a leaf, which spares a branch.
        const int i = son[c];
        const int j = son[l];
        prnt[i] = l;
        prnt[i + (i < kT)] = l;
        prnt[j] = c;
        prnt[j + (j < kT)] = c;
        son[l] = i;
        son[c] = j;
        if (isTop[c] | isTop[l]) [[unlikely]]
            MendTop(c, l);
        return up;
    }

    // Adds one to the weight of node c and of every node above it, keeping
    // the weights sorted.
    inline void UpdateFrom(intptr_t c) {
        do {
            const uint32_t k = ++freq[c];
            c = k > freq[c + 1] ? SwapUp(int(c), k) : prnt[c];
        } while (c != 0);
    }

    // Adds one to the weight of symbol sym, whose code is the path
    // path[0..depth] (root first, leaf node last), and of every node above
    // it; a root weight at the cap first halves and rebuilds the tree. While
    // nothing moves the ancestors are known from the path and need not be
    // looked up one after another.
    inline void UpdateDown(int sym, const int* path, int depth) {
        if (freq[kRoot] == kMaxFreq) {
            Reconst();
            UpdateFrom(prnt[sym + kT]);
            return;
        }
        for (int i = depth; i >= 0; --i) {
            const int c = path[i];
            const uint32_t k = ++freq[c];
            if (k > freq[c + 1]) {
                const int p = SwapUp(c, k);
                if (p != 0) UpdateFrom(p);
                return;
            }
        }
    }
};

inline uint64_t LoadBE64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// Writes bits most significant first.
class BitWriter {
public:
    explicit BitWriter(int64_t expect) { out_.resize(size_t(std::max<int64_t>(expect, 64))); }
    inline void Put(int len, uint64_t code) {
        acc_ = (acc_ << len) | code;
        nb_ += len;
        if (o_ + 16 > out_.size()) out_.resize(out_.size() * 2);
        while (nb_ >= 8) {
            nb_ -= 8;
            out_[o_++] = uint8_t(acc_ >> nb_);
        }
    }
    QByteArray Finish() {
        if (nb_ > 0) out_[o_++] = uint8_t(acc_ << (8 - nb_));
        nb_ = 0;
        return QByteArray(reinterpret_cast<const char*>(out_.data()), qsizetype(o_));
    }

private:
    std::vector<uint8_t> out_;
    size_t o_ = 0;
    uint64_t acc_ = 0;
    int nb_ = 0;
};

}  // namespace

QByteArray Encode(const char* src, int64_t size, EncodeStats* stats) {
    if (size <= 0) return QByteArray();
    // Working copy: the last kPre spaces of the pre-filled ring, the input, and
    // slack for 8-byte compares. Only the spaces just before the start can make
    // a better match than the ones nearer, so a short prefix is enough.
    constexpr int kPre = 64;
    constexpr int kHashBits = 13;
    constexpr int kMaxChain = 48;
    const int64_t total = kPre + size;
    std::vector<uint8_t> w(size_t(total + 16), 0);
    std::memset(w.data(), ' ', kPre);
    std::memcpy(w.data() + kPre, src, size_t(size));
    std::vector<int64_t> head(size_t(1) << kHashBits, -1);
    std::vector<int64_t> prev(kRing, -1);
    auto hash = [&](int64_t q) {
        uint32_t v = uint32_t(w[q]) << 16 | uint32_t(w[q + 1]) << 8 | w[q + 2];
        return (v * 2654435761u) >> (32 - kHashBits);
    };
    auto insert = [&](int64_t q) {
        if (q + 2 >= total) return;
        uint32_t h = hash(q);
        prev[q & (kRing - 1)] = head[h];
        head[h] = q;
    };
    for (int64_t q = 0; q < kPre; ++q) insert(q);

    Tree tree;
    tree.Start(false);
    EncodeStats local;
    EncodeStats& st = stats ? *stats : local;
    st = EncodeStats();
    BitWriter bits(size / 2 + 64);
    auto putChar = [&](int c) {
        uint64_t code = 0;
        int len = 0;
        int up[kMaxDepth + 1];  // leaf node first
        int k = tree.prnt[c + kT];
        do {
            if (len == kMaxDepth) [[unlikely]]
                throw EError(QStringLiteral("Tree too deep"));
            up[len] = k;
            code |= uint64_t(k & 1) << len;
            ++len;
            k = tree.prnt[k];
        } while (k != kRoot);
        // The same path root first, for the weight update.
        int path[kMaxDepth + 1];
        path[0] = kRoot;
        for (int i = 0; i < len; ++i) path[len - i] = up[i];
        // The depth is bounded by the weight cap (well under 32); the code is
        // written whole, however deep.
        const int depth = len;
        if (len > st.maxCodeLength) st.maxCodeLength = len;
        if (tree.freq[kRoot] == kMaxFreq) ++st.rebuilds;
        ++st.symbols;
        if (len > 32) {
            bits.Put(len - 32, code >> 32);
            len = 32;
            code &= 0xffffffffu;
        }
        bits.Put(len, code);
        tree.UpdateDown(c, path, depth);
    };

    int64_t pos = kPre;
    while (pos < total) {
        const int64_t avail = total - pos;
        const int maxLen = int(std::min<int64_t>(kLook, avail));
        int bestLen = 0;
        int64_t bestDist = 0;
        if (maxLen > kThreshold) {
            int64_t cand = head[hash(pos)];
            int chain = kMaxChain;
            const uint8_t* cur = &w[pos];
            while (cand >= 0 && pos - cand < kRing && chain-- > 0) {
                const uint8_t* ref = &w[cand];
                if (ref[bestLen] == cur[bestLen]) {
                    int len = 0;
                    while (len < maxLen) {
                        uint64_t a, b;
                        std::memcpy(&a, cur + len, 8);
                        std::memcpy(&b, ref + len, 8);
                        uint64_t x = a ^ b;
                        if (x) {
                            len += __builtin_ctzll(x) >> 3;
                            break;
                        }
                        len += 8;
                    }
                    if (len > maxLen) len = maxLen;
                    if (len > bestLen) {
                        bestLen = len;
                        bestDist = pos - cand;
                        if (len >= maxLen) break;
                    }
                }
                cand = prev[cand & (kRing - 1)];
            }
        }
        if (bestLen > kThreshold) {
            ++st.matches;
            putChar(255 - kThreshold + bestLen);
            const unsigned p = unsigned(bestDist - 1);
            const int hi = int(p >> 6);
            bits.Put(kPos.pLen[hi], kPos.pCode[hi] >> (8 - kPos.pLen[hi]));
            bits.Put(6, p & 0x3f);
            for (int k = 0; k < bestLen; ++k) insert(pos + k);
            pos += bestLen;
        } else {
            putChar(w[pos]);
            insert(pos);
            ++pos;
        }
    }
    return bits.Finish();
}

int64_t Decode(const char* srcChars, int64_t size, char* dstChars, int64_t outSize) {
    const uint8_t* src = reinterpret_cast<const uint8_t*>(srcChars);
    uint8_t* dst = reinterpret_cast<uint8_t*>(dstChars);
    const uint8_t* p = src;
    const uint8_t* const end = src + std::max<int64_t>(size, 0);
    uint64_t bb = 0;    // bit buffer, next bit at the top
    int bc = 0;         // valid bits in bb
    int64_t virt = 0;   // zero bytes supplied past the end of the stream
    auto refill = [&]() {
        if (end - p >= 8) {
            bb |= LoadBE64(p) >> bc;
            const int take = (63 - bc) >> 3;
            p += take;
            bc += take << 3;
        } else {
            while (bc <= 56) {
                uint64_t b = 0;
                if (p < end)
                    b = *p++;
                else
                    ++virt;
                bb |= b << (56 - bc);
                bc += 8;
            }
        }
    };

    Tree tree;
    tree.Start(true);
    int64_t n = 0;
    while (n < outSize) {
        // One symbol needs at most the tree depth plus 14 position bits.
        if (bc < 40) refill();
        // The table fills kTopBits entries whatever the depth reached.
        int path[kMaxDepth + Tree::kTopBits + 1];
        path[0] = kRoot;
        // The first levels come from the table in one step, the rest a
        // level at a time. Node numbers are widened once, as loaded, rather
        // than at every use as an index: the walk is a chain of dependent
        // loads.
        const unsigned top = unsigned(bb >> (64 - Tree::kTopBits));
        std::memcpy(&path[1], tree.topPath[top], sizeof tree.topPath[top]);
        int depth = tree.topDepth[top];
        bb <<= depth;
        bc -= depth;
        intptr_t s = tree.son[tree.topNode[top]];
        while (s < kT) {
            const intptr_t next = s + intptr_t(bb >> 63);
            bb <<= 1;
            --bc;
            path[++depth] = int(next);
            s = tree.son[next];
            if (depth == kMaxDepth) [[unlikely]]
                throw EError(QStringLiteral("Tree too deep"));
        }
        const int c = int(s) - kT;
        tree.UpdateDown(c, path, depth);
        if (c < 256) {
            dst[n++] = uint8_t(c);
            continue;
        }
        const unsigned b = unsigned(bb >> 56);
        const int plen = kPos.dLen[b];
        const unsigned pos = unsigned(kPos.dCode[b]) << 6 | unsigned((bb << plen) >> 58);
        bb <<= plen + 6;
        bc -= plen + 6;
        const int64_t dist = int64_t(pos) + 1;
        int64_t len = c - 255 + kThreshold;
        if (len > outSize - n) len = outSize - n;
        if (dist <= n) {
            uint8_t* to = dst + n;
            const uint8_t* from = to - dist;
            if (dist >= len) {
                std::memcpy(to, from, size_t(len));
            } else {
                for (int64_t k = 0; k < len; ++k) to[k] = from[k];
            }
        } else {
            // Reaches back into the ring as it was before the first byte:
            // spaces below the start position, zeros in the look-ahead part.
            for (int64_t k = 0; k < len; ++k) {
                const int64_t m = n - dist + k;
                dst[n + k] = m >= 0 ? dst[m] : (m >= -kStart ? uint8_t(' ') : uint8_t(0));
            }
        }
        n += len;
    }
    const int64_t consumed = (int64_t(p - src) + virt) * 8 - bc;
    if (consumed > std::max<int64_t>(size, 0) * 8)
        throw EError(QStringLiteral("Stream ends early (%1 of %2 bytes)").arg(n).arg(outSize));
    return (consumed + 7) / 8;
}

QByteArray Decode(QByteArrayView src, int64_t outSize) {
    QByteArray out(qsizetype(outSize), Qt::Uninitialized);
    Decode(src.data(), src.size(), out.data(), outSize);
    return out;
}

int64_t MaxPlainFor(int64_t packedSize, int64_t maxSize) {
    return std::min<int64_t>(64 * std::max<int64_t>(packedSize, 0) + 64, maxSize);
}

QByteArray Pack(QByteArrayView plain) {
    const QByteArray coded = Encode(plain);
    QByteArray out(4 + coded.size(), Qt::Uninitialized);
    const uint32_t n = uint32_t(plain.size());
    for (int i = 0; i < 4; ++i) out[i] = char((n >> (8 * i)) & 0xff);
    std::memcpy(out.data() + 4, coded.constData(), size_t(coded.size()));
    return out;
}

QByteArray Unpack(QByteArrayView packed, int64_t maxSize) {
    if (packed.size() < 4) throw EError(QStringLiteral("Packed size(%1) < 4").arg(packed.size()));
    const uint8_t* b = reinterpret_cast<const uint8_t*>(packed.data());
    const int32_t n = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    const int64_t cap = MaxPlainFor(packed.size(), maxSize);
    if (n <= 0 || n > cap) throw EError(QStringLiteral("Size(%1) out of range 1..%2").arg(n).arg(cap));
    return Decode(packed.sliced(4), n);
}

}  // namespace lzhuf
