#pragma once
// Requests of the item server's clients, parsed without trusting them: the
// lines of the local socket protocol and the head of an HTTP request. Both
// parsers are pure functions of the bytes they are given.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace pf {

// Longest request line of the local socket protocol, without its line end.
constexpr int kMaxItemLine = 512;
// Longest topic or item name.
constexpr int kMaxItemName = 64;

// Whether a text may name a topic or an item: 1 to 64 characters, letters,
// digits and "_ . - + & $ ! @ ~". Such a name needs no quoting in a request
// line, a URL path or an HTML page.
bool ValidItemName(QStringView name);

enum class ItemCommand { Invalid, Request, Advise, Unadvise, Topics, Ping };

struct ItemRequest {
    ItemCommand Command = ItemCommand::Invalid;
    QString Topic, Item;
    QString Error;  // why the line is invalid
};

// One line of the local protocol, without its "\n" (a trailing "\r" is
// ignored): "REQUEST <topic> <item>", "ADVISE <topic> <item>",
// "UNADVISE <topic> <item>", "TOPICS" or "PING". Commands are
// case-insensitive; words are separated by single blanks.
ItemRequest ParseItemRequest(QByteArrayView line);

struct HttpRequest {
    int Status = 400;  // 200 when the request can be served, else the error status
    QByteArray Method;  // "GET" or "HEAD"
    QStringList Segments;  // the path's segments, percent-decoded; no empty ones
    QString Error;
};

// Longest HTTP request head (request line and header lines).
constexpr int kMaxHttpHead = 8192;

// The head of an HTTP request, up to and without the empty line. Only GET and
// HEAD are served (405 otherwise); the path must start with "/" and its
// query is ignored. A segment that does not decode to UTF-8 text, or that
// holds a control character or "/", makes the request invalid.
HttpRequest ParseHttpHead(QByteArrayView head);

}  // namespace pf
