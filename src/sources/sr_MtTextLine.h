#pragma once
// The Texter's file format: a trading terminal's script appends one quote per
// line to a text file, and the Texter turns every complete line into a quote.
//
//   SYMBOL;BID;ASK;YYYY.MM.DD HH:MM:SS<CR><LF>
//
// Fields are separated by ";" (or a tab). Prices use "." as the decimal
// separator (a "," is taken as well, since ";" separates the fields). The
// time is optional; "YYYY-MM-DD" and a time without seconds are accepted too.
// A line ends with a carriage return; line feeds are dropped, so CR LF and
// CR both end a line. docs/texter.md describes the format for script writers.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

// Bytes to lines: a carriage return completes a line, a line feed is dropped,
// every other byte is a character of the line (Latin-1). A line that grows
// past kMaxLine is cut off there: the rest up to the next carriage return is
// dropped and the line is reported as too long.
class TTexterAssembler {
public:
    static constexpr int kMaxLine = 64 * 1024;
    // `line` is called for every completed line; `tooLong` tells whether it
    // was cut.
    void Feed(const char* data, int64_t size, const std::function<void(const QString& line, bool tooLong)>& line);
    // The part of a line received so far (not yet ended).
    const QByteArray& Pending() const { return pending_; }
    void Reset() {
        pending_.clear();
        overflow_ = false;
    }

private:
    QByteArray pending_;
    bool overflow_ = false;
};

struct TTexterLine {
    QString Symbol;
    double Bid = 0, Ask = 0;
    bool HasTime = false;
    double Time = 0;  // days since 1899-12-30, as written in the file
};

// Parses one line. Returns null on success, otherwise the reason (an
// untranslated text marked for translation in context "TSrMtText").
const char* ParseTexterLine(const QString& line, TTexterLine& out);

// Whether a six-letter currency pair is a cross (neither side is USD).
bool IsCrossPair(const QString& upperName);
