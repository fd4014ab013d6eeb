/*
 * Compresses a byte array and restores it, with all working state held in one object. Encode
 * slides a 4096-byte window over the input, takes the match that InsertNode leaves in
 * match_length_ and match_position_, and sends one symbol through the adaptive tree, plus a
 * position for a match. Decode rebuilds the same window and tree from the stream. Both sides must
 * start from StartHuff and call update after each symbol, or later codes are misread.
 */
#pragma once
// A straightforward port of the classic 1988 LZHUF coder, kept only as the
// yardstick for the benchmarks: byte-at-a-time input and output through
// getc/putc-like calls, a 16-bit bit register, the LZSS binary search tree,
// and the adaptive Huffman tree walked bit by bit. Codes longer than 16 bits
// are written in two pieces so that its output stays decodable.

#include <QByteArray>
#include <cstdint>
#include <cstring>

namespace classic {

class Lzhuf {
public:
    QByteArray Encode(const QByteArray& in) {
        in_ = &in;
        inPos_ = 0;
        out_.clear();
        putbuf_ = 0;
        putlen_ = 0;
        StartHuff();
        InitTree();
        // r is where the lookahead starts and s the oldest slot, the next to be overwritten; both
        // advance together, so r stays N - F ahead of s modulo N.
        int s = 0, r = N - F;
        for (int i = s; i < r; ++i) text_buf_[i] = ' ';
        int len = 0, c;
        for (len = 0; len < F && (c = getc()) != -1; ++len) text_buf_[r + len] = uint8_t(c);
        // Enters the strings of spaces before r, so early input can already match them. r goes in
        // last because its InsertNode call sets the match for the first symbol.
        for (int i = 1; i <= F; ++i) InsertNode(r - i);
        InsertNode(r);
        do {
            // Near the end of input the match may run into stale bytes past the lookahead, so it
            // is cut to the len bytes left.
            if (match_length_ > len) match_length_ = len;
            if (match_length_ <= THRESHOLD) {
                match_length_ = 1;
                EncodeChar(text_buf_[r]);
            } else {
                EncodeChar(255 - THRESHOLD + match_length_);
                EncodePosition(match_position_);
            }
            // Saved because each InsertNode below overwrites match_length_.
            const int last_match_length = match_length_;
            int i;
            for (i = 0; i < last_match_length && (c = getc()) != -1; ++i) {
                DeleteNode(s);
                text_buf_[s] = uint8_t(c);
                // Repeats the first F - 1 bytes behind the window, so InsertNode can compare F
                // bytes from any position without wrapping.
                if (s < F - 1) text_buf_[s + N] = uint8_t(c);
                s = (s + 1) & (N - 1);
                r = (r + 1) & (N - 1);
                InsertNode(r);
            }
            // Input has run out: the window still slides past the rest of the match, but the
            // lookahead shrinks by one each step.
            while (i++ < last_match_length) {
                DeleteNode(s);
                s = (s + 1) & (N - 1);
                r = (r + 1) & (N - 1);
                if (--len) InsertNode(r);
            }
        } while (len > 0);
        // Flushes the last partial byte, with zero bits as padding.
        if (putlen_) putc(putbuf_ >> 8);
        return out_;
    }

    // Only textsize ends the loop, as the stream has no end mark; past the end of input the bit
    // readers supply zeros.
    QByteArray Decode(const QByteArray& in, int64_t textsize) {
        in_ = &in;
        inPos_ = 0;
        out_.clear();
        getbuf_ = 0;
        getlen_ = 0;
        StartHuff();
        // Must equal the encoder's initial fill, since matches may point into it.
        for (int i = 0; i < N - F; ++i) text_buf_[i] = ' ';
        int r = N - F;
        for (int64_t count = 0; count < textsize;) {
            int c = DecodeChar();
            if (c < 256) {
                putc(c);
                text_buf_[r++] = uint8_t(c);
                r &= (N - 1);
                ++count;
            } else {
                // Position 0 means the byte just written. Copying byte by byte lets a match
                // overlap its own output: position 0 with length 5 repeats one byte five times.
                const int i = (r - DecodePosition() - 1) & (N - 1);
                const int j = c - 255 + THRESHOLD;
                for (int k = 0; k < j; ++k) {
                    c = text_buf_[(i + k) & (N - 1)];
                    putc(c);
                    text_buf_[r++] = uint8_t(c);
                    r &= (N - 1);
                    ++count;
                }
            }
        }
        return out_;
    }

private:
    enum { N = 4096, F = 60, THRESHOLD = 2, NIL = N };
    // Symbols 0 to 255 are literals and 256 to 313 are match lengths 3 to 60. This gives 314
    // leaves and 627 tree nodes, with the root at 626.
    enum { N_CHAR = 256 - THRESHOLD + F, T = N_CHAR * 2 - 1, R = T - 1, MAX_FREQ = 0x8000 };

    int getc() { return inPos_ < in_->size() ? uint8_t((*in_)[inPos_++]) : -1; }
    void putc(int c) { out_.append(char(c)); }

    // ---- LZSS tree ----
    void InitTree() {
        // Slots above N are the roots of 256 search trees, one per first byte. A dad_ of NIL marks
        // a position that is in no tree.
        for (int i = N + 1; i <= N + 256; ++i) rson_[i] = NIL;
        for (int i = 0; i < N; ++i) dad_[i] = NIL;
    }
    // Adds the string at r to its tree and, on the way down, records the longest match met, so the
    // search costs no separate pass.
    void InsertNode(int r) {
        int i, p, cmp = 1;
        uint8_t* key = &text_buf_[r];
        p = N + 1 + key[0];
        rson_[r] = lson_[r] = NIL;
        match_length_ = 0;
        for (;;) {
            if (cmp >= 0) {
                if (rson_[p] != NIL)
                    p = rson_[p];
                else {
                    rson_[p] = r;
                    dad_[r] = p;
                    return;
                }
            } else {
                if (lson_[p] != NIL)
                    p = lson_[p];
                else {
                    lson_[p] = r;
                    dad_[r] = p;
                    return;
                }
            }
            for (i = 1; i < F; ++i)
                if ((cmp = key[i] - text_buf_[p + i]) != 0) break;
            if (i > THRESHOLD) {
                if (i > match_length_) {
                    match_position_ = ((r - p) & (N - 1)) - 1;
                    if ((match_length_ = i) >= F) break;
                }
                // Among equally long matches the nearest wins, since small positions get shorter
                // codes.
                if (i == match_length_) {
                    const int c = ((r - p) & (N - 1)) - 1;
                    if (c < match_position_) match_position_ = c;
                }
            }
        }
        // All F bytes matched: r takes over the place of p, whose older copy would leave the
        // window sooner.
        dad_[r] = dad_[p];
        lson_[r] = lson_[p];
        rson_[r] = rson_[p];
        dad_[lson_[p]] = r;
        dad_[rson_[p]] = r;
        if (rson_[dad_[p]] == p)
            rson_[dad_[p]] = r;
        else
            lson_[dad_[p]] = r;
        dad_[p] = NIL;
    }
    void DeleteNode(int p) {
        int q;
        if (dad_[p] == NIL) return;
        if (rson_[p] == NIL)
            q = lson_[p];
        else if (lson_[p] == NIL)
            q = rson_[p];
        else {
            // With two children, the rightmost node of the left subtree takes the place of p,
            // which keeps the order.
            q = lson_[p];
            if (rson_[q] != NIL) {
                do {
                    q = rson_[q];
                } while (rson_[q] != NIL);
                rson_[dad_[q]] = lson_[q];
                dad_[lson_[q]] = dad_[q];
                lson_[q] = lson_[p];
                dad_[lson_[p]] = q;
            }
            rson_[q] = rson_[p];
            dad_[rson_[p]] = q;
        }
        dad_[q] = dad_[p];
        if (rson_[dad_[p]] == p)
            rson_[dad_[p]] = q;
        else
            lson_[dad_[p]] = q;
        dad_[p] = NIL;
    }

    // ---- bit I/O ----
    int GetBit() {
        // Tops up to at least 9 bits; the new byte goes right below the bits still held.
        while (getlen_ <= 8) {
            int i = getc();
            if (i < 0) i = 0;
            getbuf_ |= uint16_t(i << (8 - getlen_));
            getlen_ += 8;
        }
        const int i = getbuf_;
        getbuf_ = uint16_t(getbuf_ << 1);
        --getlen_;
        return (i >> 15) & 1;
    }
    int GetByte() {
        while (getlen_ <= 8) {
            int i = getc();
            if (i < 0) i = 0;
            getbuf_ |= uint16_t(i << (8 - getlen_));
            getlen_ += 8;
        }
        const int i = getbuf_;
        getbuf_ = uint16_t(getbuf_ << 8);
        getlen_ -= 8;
        return (i >> 8) & 0xff;
    }
    // Writes the top l bits of c, which must be left-aligned in 16 bits. Fewer than 8 bits are
    // pending between calls.
    void Putcode(int l, unsigned c) {
        putbuf_ |= uint16_t(c >> putlen_);
        if ((putlen_ += l) >= 8) {
            putc(putbuf_ >> 8);
            if ((putlen_ -= 8) >= 8) {
                putc(putbuf_ & 0xff);
                putlen_ -= 8;
                // Keeps the bits that did not fit: with 5 pending and l = 16, two bytes go out and
                // the last 5 bits of c stay.
                putbuf_ = uint16_t(c << (l - putlen_));
            } else {
                putbuf_ = uint16_t(putbuf_ << 8);
            }
        }
    }

    // ---- adaptive Huffman ----
    void StartHuff() {
        int i, j;
        for (i = 0; i < N_CHAR; ++i) {
            freq_[i] = 1;
            // A son_ value of T or more marks a leaf and holds symbol + T; a smaller one is the
            // first of two adjacent children.
            son_[i] = i + T;
            prnt_[i + T] = i;
        }
        i = 0;
        j = N_CHAR;
        while (j <= R) {
            freq_[j] = freq_[i] + freq_[i + 1];
            son_[j] = i;
            prnt_[i] = prnt_[i + 1] = j;
            i += 2;
            ++j;
        }
        // A sentinel above any real count, which stops the search in update at the root.
        freq_[T] = 0xffff;
        // Parent 0 ends the climb in update.
        prnt_[R] = 0;
    }
    void reconst() {
        int i, j, k;
        unsigned f;
        j = 0;
        for (i = 0; i < T; ++i) {
            if (son_[i] >= T) {
                // Halves the leaf counts, rounding up so that none becomes 0: 5 turns into 3 and 1
                // stays 1.
                freq_[j] = uint16_t((freq_[i] + 1) / 2);
                son_[j] = son_[i];
                ++j;
            }
        }
        for (i = 0, j = N_CHAR; j < T; i += 2, ++j) {
            k = i + 1;
            f = freq_[j] = uint16_t(freq_[i] + freq_[k]);
            // Finds the slot that keeps freq_ in ascending order, which update relies on.
            for (k = j - 1; f < freq_[k]; --k) {
            }
            ++k;
            std::memmove(&freq_[k + 1], &freq_[k], sizeof(freq_[0]) * size_t(j - k));
            freq_[k] = uint16_t(f);
            std::memmove(&son_[k + 1], &son_[k], sizeof(son_[0]) * size_t(j - k));
            son_[k] = i;
        }
        for (i = 0; i < T; ++i) {
            if ((k = son_[i]) >= T)
                prnt_[k] = i;
            else
                prnt_[k] = prnt_[k + 1] = i;
        }
    }
    // Adds one to the symbol's leaf and each node above it, swapping nodes where needed to keep
    // freq_ ascending.
    void update(int c) {
        int i, j, k, l;
        if (freq_[R] == MAX_FREQ) reconst();
        c = prnt_[c + T];
        do {
            k = ++freq_[c];
            // Swaps with the last node of a smaller count: in 1, 1, 1, 2 raising the first to 2
            // swaps it with the third, giving 1, 1, 2, 2.
            if (k > freq_[l = c + 1]) {
                while (k > freq_[++l]) {
                }
                --l;
                freq_[c] = freq_[l];
                freq_[l] = uint16_t(k);
                i = son_[c];
                prnt_[i] = l;
                // An inner node has two children to re-point, a leaf just one entry.
                if (i < T) prnt_[i + 1] = l;
                j = son_[l];
                son_[l] = i;
                prnt_[j] = c;
                if (j < T) prnt_[j + 1] = c;
                son_[c] = j;
                c = l;
            }
        } while ((c = prnt_[c]) != 0);
    }
    // Climbs from leaf to root, pushing bits in from the top, so the bit nearest the root is sent
    // first. An odd node index is a 1 bit, matching the addition in DecodeChar.
    void EncodeChar(unsigned c) {
        uint32_t i = 0;
        int j = 0, k = prnt_[c + T];
        do {
            i >>= 1;
            if (k & 1) i += 0x80000000u;
            ++j;
        } while ((k = prnt_[k]) != R);
        if (j > 16) {
            Putcode(16, i >> 16);
            Putcode(j - 16, i & 0xffff);
        } else {
            Putcode(j, i >> 16);
        }
        update(int(c));
    }
    // The upper 6 bits of the position get a code of 3 to 8 bits, the lower 6 go out as they are.
    void EncodePosition(unsigned c) {
        const unsigned i = c >> 6;
        Putcode(kTab.pLen[i], unsigned(kTab.pCode[i]) << 8);
        Putcode(6, (c & 0x3f) << 10);
    }
    int DecodeChar() {
        unsigned c = unsigned(son_[R]);
        while (c < T) {
            c += unsigned(GetBit());
            c = unsigned(son_[c]);
        }
        c -= T;
        update(int(c));
        return int(c);
    }
    int DecodePosition() {
        unsigned i = unsigned(GetByte());
        const unsigned c = unsigned(kTab.dCode[i]) << 6;
        int j = kTab.dLen[i];
        // The byte read already holds 8 - len of the lower 6 bits, so len - 2 are missing: one for
        // a 3-bit code.
        j -= 2;
        while (j--) i = (i << 1) + unsigned(GetBit());
        return int(c | (i & 0x3f));
    }

    // The classic's four position tables, filled the way they were typed in.
    struct Tables {
        uint8_t pLen[64], pCode[64], dCode[256], dLen[256];
        Tables() {
            static const int counts[6] = {1, 3, 8, 12, 24, 16};
            int idx = 0;
            unsigned code = 0;
            for (int len = 3; len <= 8; ++len, code <<= 1)
                for (int k = 0; k < counts[len - 3]; ++k, ++idx, ++code) {
                    pLen[idx] = uint8_t(len);
                    pCode[idx] = uint8_t(code << (8 - len));
                    // Each byte that begins with this code maps back to idx: idx 1 has the 4-bit
                    // code 0010, so bytes 0x20 to 0x2f decode to 1.
                    for (unsigned b = pCode[idx]; b < pCode[idx] + (1u << (8 - len)); ++b) {
                        dLen[b] = uint8_t(len);
                        dCode[b] = uint8_t(idx);
                    }
                }
        }
    };
    static inline const Tables kTab{};

    // Borrowed from the caller for the duration of one call.
    const QByteArray* in_ = nullptr;
    qsizetype inPos_ = 0;
    QByteArray out_;
    uint8_t text_buf_[N + F - 1] = {};
    int match_position_ = 0, match_length_ = 0;
    // Slot N takes the writes made through NIL links, which spares the tree code extra checks.
    int lson_[N + 1] = {}, rson_[N + 257] = {}, dad_[N + 1] = {};
    uint16_t getbuf_ = 0, putbuf_ = 0;
    int getlen_ = 0, putlen_ = 0;
    uint16_t freq_[T + 1] = {};
    int prnt_[T + N_CHAR] = {};
    int son_[T] = {};
};

}  // namespace classic
