/*
 * Turns raw client bytes into checked request structures, one parser for the line protocol and one
 * for HTTP heads. Each parser starts from a failing result (Invalid or status 400), returns early
 * with an error text at the first broken rule, and sets the command or status 200 only at the end.
 * Item names pass a strict character check here, while HTTP path segments are only decoded and
 * stay unchecked as names.
 */
#include "platform/pf_ItemRequest.h"

#include <QStringDecoder>

namespace pf {

namespace {

bool nameChar(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) return true;
    switch (c) {
    case u'_': case u'.': case u'-': case u'+': case u'&': case u'$': case u'!': case u'@': case u'~':
        return true;
    default:
        return false;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes one path segment into strict UTF-8 text.
bool decodeSegment(QByteArrayView raw, QString& out) {
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '%') {
            // Both digits must lie inside the segment: "%4" at the end fails, "%41" gives 4 * 16 +
            // 1 = 65, the letter A.
            if (i + 2 >= raw.size()) return false;
            const int h = hexValue(raw[i + 1]), l = hexValue(raw[i + 2]);
            if (h < 0 || l < 0) return false;
            bytes.append(char(h * 16 + l));
            i += 2;
        } else {
            bytes.append(c);
        }
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call. hasError() means something only after the conversion.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    out = dec.decode(bytes);
    if (dec.hasError()) return false;
    // The path was split before decoding, so a slash here can only come from "%2F" and would blur
    // the segment borders.
    for (QChar ch : out)
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F || ch == u'/') return false;
    return true;
}

}  // namespace

bool ValidItemName(QStringView name) {
    if (name.isEmpty() || name.size() > kMaxItemName) return false;
    for (QChar c : name)
        if (!nameChar(c.unicode())) return false;
    return true;
}

ItemRequest ParseItemRequest(QByteArrayView line) {
    ItemRequest r;
    // The "\r" goes before the length check, so 512 characters plus "\r" still pass.
    if (line.endsWith('\r')) line.chop(1);
    if (line.size() > kMaxItemLine) {
        r.Error = QStringLiteral("line too long");
        return r;
    }
    if (line.isEmpty()) {
        r.Error = QStringLiteral("empty request");
        return r;
    }
    QList<QByteArrayView> words;
    qsizetype start = 0;
    // The index runs one past the last character so that the end of the line closes the last word
    // like a blank does.
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ') {
            // An empty word means a leading, doubled or trailing blank; "PING " fails here at i =
            // 5.
            if (i == start) {
                r.Error = QStringLiteral("malformed request");
                return r;
            }
            words.append(line.sliced(start, i - start));
            start = i + 1;
            // A fourth word already decides the outcome, so the rest is not split.
            if (words.size() > 3) break;
        }
    }
    if (words.size() > 3) {
        r.Error = QStringLiteral("malformed request");
        return r;
    }
    const QByteArray cmd = words[0].toByteArray().toUpper();
    if (cmd == "TOPICS" || cmd == "PING") {
        if (words.size() != 1) {
            r.Error = QStringLiteral("malformed request");
            return r;
        }
        r.Command = cmd == "TOPICS" ? ItemCommand::Topics : ItemCommand::Ping;
        return r;
    }
    ItemCommand c = ItemCommand::Invalid;
    if (cmd == "REQUEST") c = ItemCommand::Request;
    else if (cmd == "ADVISE") c = ItemCommand::Advise;
    else if (cmd == "UNADVISE") c = ItemCommand::Unadvise;
    if (c == ItemCommand::Invalid) {
        r.Error = QStringLiteral("unknown command");
        return r;
    }
    if (words.size() != 3) {
        r.Error = QStringLiteral("malformed request");
        return r;
    }
    // Latin-1 maps each byte to one character; bytes from 0x80 up become characters that
    // ValidItemName refuses.
    const QString topic = QString::fromLatin1(words[1]);
    const QString item = QString::fromLatin1(words[2]);
    if (!ValidItemName(topic) || !ValidItemName(item)) {
        r.Error = QStringLiteral("invalid topic or item name");
        return r;
    }
    r.Command = c;
    r.Topic = topic;
    r.Item = item;
    return r;
}

HttpRequest ParseHttpHead(QByteArrayView head) {
    HttpRequest r;
    if (head.size() > kMaxHttpHead) {
        r.Status = 431;
        r.Error = QStringLiteral("request head too large");
        return r;
    }
    for (char c : head)
        if (c == '\0') {
            r.Error = QStringLiteral("malformed request");
            return r;
        }
    qsizetype eol = head.indexOf('\n');
    QByteArrayView line = eol < 0 ? head : head.first(eol);
    if (line.endsWith('\r')) line.chop(1);
    const qsizetype s1 = line.indexOf(' ');
    const qsizetype s2 = s1 < 0 ? -1 : line.indexOf(' ', s1 + 1);
    // Exactly two blanks are required, the first not at the start. "GET /BID/EURUSD HTTP/1.1"
    // gives s1 = 3 and s2 = 15, hence a target of 11 characters.
    if (s1 <= 0 || s2 < 0 || line.indexOf(' ', s2 + 1) >= 0) {
        r.Error = QStringLiteral("malformed request line");
        return r;
    }
    const QByteArrayView method = line.first(s1);
    QByteArrayView target = line.sliced(s1 + 1, s2 - s1 - 1);
    const QByteArrayView version = line.sliced(s2 + 1);
    if (!version.startsWith("HTTP/1.")) {
        r.Status = 505;
        r.Error = QStringLiteral("unsupported HTTP version");
        return r;
    }
    if (method != "GET" && method != "HEAD") {
        r.Status = 405;
        r.Error = QStringLiteral("method not allowed");
        return r;
    }
    if (target.isEmpty() || target[0] != '/') {
        r.Error = QStringLiteral("malformed path");
        return r;
    }
    // Query and fragment are cut from the raw target, so an encoded "%3F" stays part of its
    // segment.
    const qsizetype q = target.indexOf('?');
    if (q >= 0) target = target.first(q);
    const qsizetype h = target.indexOf('#');
    if (h >= 0) target = target.first(h);
    qsizetype start = 1;
    for (qsizetype i = 1; i <= target.size(); ++i) {
        if (i == target.size() || target[i] == '/') {
            // Empty stretches are skipped: "//a//b/" yields a and b, and "/" yields no segment.
            if (i > start) {
                // Eight segments are accepted; a ninth ends the parse.
                if (r.Segments.size() >= 8) {
                    r.Status = 404;
                    r.Error = QStringLiteral("path too deep");
                    return r;
                }
                QString seg;
                if (!decodeSegment(target.sliced(start, i - start), seg)) {
                    r.Segments.clear();
                    r.Error = QStringLiteral("malformed path");
                    return r;
                }
                r.Segments << seg;
            }
            start = i + 1;
        }
    }
    r.Method = method.toByteArray();
    r.Status = 200;
    return r;
}

}  // namespace pf
