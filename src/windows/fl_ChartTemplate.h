#pragma once
// The look of the floating tick chart and its template files.
//
// A template holds the chart's appearance without data: background, title,
// axis fonts, grid and line colours. It is a JSON document of its own format
// ("format": "ravovazid-chart", "version": 1; docs/chart-template.md). A
// file is validated whole before anything of it is applied, so a damaged
// template changes nothing and says why.

#include <QByteArray>
#include <QString>
#include <cstdint>

// 0xRRGGBB colours (no alpha).
using TRgb = uint32_t;

struct TChartFont {
    QString Family = QStringLiteral("Sans Serif");
    int Size = 8;  // points
    bool Bold = false;
    bool Italic = false;
    TRgb Color = 0x000000;
    bool operator==(const TChartFont&) const = default;
};

struct TChartLook {
    TRgb Background = 0xFFFFE1;  // the tooltip yellow of the default look
    bool Gradient = false;
    TRgb GradientStart = 0xFFFFE1;
    TRgb GradientMiddle = 0xFFFFE1;
    TRgb GradientEnd = 0xFFFFE1;
    bool Border = false;
    TChartFont TitleFont{QStringLiteral("Sans Serif"), 8, true, false, 0x000000};
    TChartFont RightAxisFont;
    TChartFont BottomAxisFont;
    TRgb GridColor = 0xC0C0C0;      // silver, small dots
    TRgb AxisLineColor = 0x808080;  // also the colour of the day separators
    TRgb SeriesColor = 0xFF0000;    // the line of a new symbol's series
    int SeriesWidth = 1;
    bool operator==(const TChartLook&) const = default;
};

// The base look with the plain short look (tooltip background, no border).
TChartLook FlyChartDefaultLook(TRgb tooltipBackground = 0xFFFFE1);
// The base look with the gradient short look (green - white - blue).
TChartLook FlyChartCustomLook();
// Background colour command: one colour, gradient off.
void SetFlyChartBGColor(TChartLook& look, TRgb color);

// Template file size limits (bytes).
constexpr qint64 kTemplateMinBytes = 15;
constexpr qint64 kTemplateMaxBytes = 10485760;

// Parses and validates a template document. On success fills `look` and
// returns true; otherwise leaves `look` untouched and puts the reason into
// `error` (a user-facing text).
bool ChartTemplateFromJson(const QByteArray& data, TChartLook& look, QString& error);
QByteArray ChartTemplateToJson(const TChartLook& look);

// Reads a template file (size limits, then the whole document validated).
bool LoadChartTemplate(const QString& path, TChartLook& look, QString& error);
// Writes a template file: creates its folder, keeps the previous file as
// path + ".bak", writes a temporary file and renames it over the old one.
bool SaveChartTemplate(const QString& path, const TChartLook& look, QString& error);
