#pragma once
// The texts a quote gives the spreadsheet outputs: the DDE items of the DDE
// Server and the per-symbol value of the Excel RTD service.
//
// Prices are written with the symbol's decimals in fixed notation and "." as
// the decimal separator whatever the locale; the date is "DD.MM.YYYY" and the
// time "hh:nn:ss" of the symbol's last day quote.

#include "core/mn_Const.h"

#include <QString>

struct TQuoteTexts {
    QString Name;  // full name (FXName)
    QString Bid, Ask, Date, Time, Open, High, Low;
};
// Bid and Ask of the quote; date, time, Open, High and Low from the symbol's
// day statistics.
TQuoteTexts MakeQuoteTexts(const TQuote& q, const TSymbolBasic& symbol);

// The DDE topics, in the order they are created.
enum TDDETopic { dtBID, dtASK, dtTIME, dtDATE, dtOPEN, dtHIGH, dtLOW, dtPRICE, dtALL };
constexpr int kDDETopicCount = 9;
// "TBID", "TASK", "TTIME", "TDATE", "TOPEN", "THIGH", "TLOW", "TPRICE", "TALL".
QString DDETopicName(int topic);
// Whether the topic has one item per symbol (all but TALL) and an item "ALL"
// (TBID, TASK, TPRICE, TALL).
bool DDETopicHasSymbolItems(int topic);
bool DDETopicHasAllItem(int topic);
// The text of a symbol's own item of the topic. TPRICE carries "Bid/Ask".
QString DDESymbolText(int topic, const TQuoteTexts& t);
// The text of the topic's item "ALL": the full name and the topic's fields.
QString DDEAllText(int topic, const TQuoteTexts& t);

// The RTD value of a symbol: Bid, Ask, date, time, Open, High, Low.
QString RTDValueText(const TQuoteTexts& t);
// The RTD topics in the order of the fields of a value.
constexpr int kRTDTopicCount = 7;
QString RTDTopicName(int topic);  // "BID", "ASK", "OPEN", "HIGH", "LOW", "DATE", "TIME"
// A field of the value for an RTD topic.
QString RTDFieldText(int topic, const TQuoteTexts& t);
