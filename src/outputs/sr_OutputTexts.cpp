/*
 * Formats a quote and its symbol's day figures into strings once, then selects or joins those
 * strings by topic number. MakeQuoteTexts has to run first; the text functions only read its
 * result, so the items of one quote agree in rounding and time. A topic number out of range gives
 * an empty text, not an error.
 */
#include "outputs/sr_OutputTexts.h"

#include "core/mn_Text.h"
#include "core/mn_Time.h"

TQuoteTexts MakeQuoteTexts(const TQuote& q, const TSymbolBasic& s) {
    TQuoteTexts t;
    const int r = s.Round();
    t.Name = s.FXName;
    t.Bid = f2s(r, q.Value1);
    t.Ask = f2s(r, q.Value2);
    t.Date = FormatDateTime(QStringLiteral("dd.mm.yyyy"), s.DayDT);
    // In this format "nn" stands for minutes, because "mm" is the month in the date above.
    t.Time = FormatDateTime(QStringLiteral("hh:nn:ss"), s.DayDT);
    t.Open = f2s(r, s.DayO);
    t.High = f2s(r, s.DayH);
    t.Low = f2s(r, s.DayL);
    return t;
}

QString DDETopicName(int topic) {
    static const char* const names[kDDETopicCount] = {"TBID", "TASK", "TTIME", "TDATE", "TOPEN", "THIGH", "TLOW", "TPRICE", "TALL"};
    return topic >= 0 && topic < kDDETopicCount ? QString::fromLatin1(names[topic]) : QString();
}

// Relies on the enum order: the topics with symbol items run from dtBID to dtPRICE without a gap,
// and dtALL follows them.
bool DDETopicHasSymbolItems(int topic) { return topic >= dtBID && topic <= dtPRICE; }
bool DDETopicHasAllItem(int topic) { return topic == dtBID || topic == dtASK || topic == dtPRICE || topic == dtALL; }

QString DDESymbolText(int topic, const TQuoteTexts& t) {
    switch (topic) {
    case dtBID: return t.Bid;
    case dtASK: return t.Ask;
    case dtTIME: return t.Time;
    case dtDATE: return t.Date;
    case dtOPEN: return t.Open;
    case dtHIGH: return t.High;
    case dtLOW: return t.Low;
    // Bid "1.10" and Ask "1.12" give "1.10/1.12".
    case dtPRICE: return t.Bid + QLatin1Char('/') + t.Ask;
    default: return {};
    }
}

QString DDEAllText(int topic, const TQuoteTexts& t) {
    const QChar b = QLatin1Char(' ');
    switch (topic) {
    case dtBID: return t.Name + b + t.Bid;
    case dtASK: return t.Name + b + t.Ask;
    case dtPRICE: return t.Name + b + t.Bid + QLatin1Char('/') + t.Ask;
    case dtALL: return t.Name + b + t.Bid + b + t.Ask + b + t.Date + b + t.Time + b + t.Open + b + t.High + b + t.Low;
    default: return {};
    }
}

QString RTDValueText(const TQuoteTexts& t) {
    const QChar b = QLatin1Char(' ');
    // TSrRTDServer::Start splits a stored value at the spaces and expects exactly seven fields in
    // this order, so a change here must be made there too.
    return t.Bid + b + t.Ask + b + t.Date + b + t.Time + b + t.Open + b + t.High + b + t.Low;
}

QString RTDTopicName(int topic) {
    static const char* const names[kRTDTopicCount] = {"BID", "ASK", "OPEN", "HIGH", "LOW", "DATE", "TIME"};
    return topic >= 0 && topic < kRTDTopicCount ? QString::fromLatin1(names[topic]) : QString();
}

QString RTDFieldText(int topic, const TQuoteTexts& t) {
    // The numbers follow RTDTopicName, not the order of RTDValueText: the date is topic 5 here but
    // the third field there.
    switch (topic) {
    case 0: return t.Bid;
    case 1: return t.Ask;
    case 2: return t.Open;
    case 3: return t.High;
    case 4: return t.Low;
    case 5: return t.Date;
    case 6: return t.Time;
    default: return {};
    }
}
