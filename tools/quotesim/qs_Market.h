#pragma once
// The simulator's instruments: the program's built-in symbol catalogue with
// the usual price level, spread and daily volatility of each instrument, and
// the names a client may use for it in each alias table.

#include <QString>
#include <vector>

struct QuoteSimInstrument {
    QString code;      // the program's own name ("BRN")
    QString pair;      // name in the company's table "ZODEZURA" ("BRNUSD")
    QString signal;    // name in the table "SIGNAL" ("BRN A0-FX")
    int digits = 4;    // decimals of a price
    double mid = 1;    // usual price level
    double spread = 0; // usual spread in price units (at least one point is used)
    double dailyVol = 0.006;  // relative standard deviation of one day's move

    double Point() const;
    // The spread in whole points, at least 1.
    int SpreadPoints() const;
};

// Every instrument of the program's catalogue, in catalogue order.
const std::vector<QuoteSimInstrument>& QuoteSimCatalogue();

// The instrument a client means by `name` in its alias table `table` (upper
// case, empty for none): first the names of that table, then the program's
// own names, then a few common market names ("BRENT", "GOLD", "DAX30").
// Null when the name is unknown.
const QuoteSimInstrument* FindQuoteSimInstrument(const QString& table, const QString& name);

// Whether the simulator knows the alias table (empty, "ZODEZURA", "SIGNAL").
bool KnownQuoteSimTable(const QString& table);
