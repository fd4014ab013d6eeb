/*
 * Converts a TChartLook to and from a strict JSON template and moves that text to and from disk.
 * Loading checks the file size, parses the bytes and passes the root object through TReader, which
 * fills a local look that reaches the caller only after the last check has passed. Saving builds
 * the text first, compares it with the file already there, backs that file up and then replaces
 * it. The key names written by ChartTemplateToJson and FontJson must match those the parser
 * allows, because an unknown or absent key makes it refuse the document.
 */
#include "windows/fl_ChartTemplate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <cmath>

namespace {

// Written into each saved template and compared exactly on load, so changing it makes existing
// files unreadable.
const QString kFormat = QStringLiteral("ravovazid-chart");
// The parser accepts this one number and no range; raising it refuses files saved with the
// previous value.
constexpr int kVersion = 1;


// Masks to 24 bits and pads with zeros to six digits: 0x0000FF becomes "#0000ff". Without the
// padding it would be "#ff", which TReader::Color refuses because it wants exactly seven
// characters.
QString ColorText(TRgb c) { return QStringLiteral("#%1").arg(c & 0xFFFFFF, 6, 16, QLatin1Char('0')); }

// Walks a JSON object, remembering the first problem with its key path.
class TReader {
public:
    // Empty until the first Fail; later failures leave it alone.
    QString error;

    // Returns false in both cases so that a check can end with "return Fail(...)". Path and reason
    // go into one arg() call because an unknown key taken from the file may itself contain "%2",
    // which a second call would replace.
    bool Fail(const QString& path, const QString& what) {
        if (error.isEmpty()) error = QCoreApplication::translate("ChartTemplate", "ключ \"%1\": %2").arg(path, what);
        return false;
    }

    // Catches misspelt and surplus keys, but says nothing of absent ones; those fail later, when
    // the typed readers find no value of their kind. An empty path stands for the root, so its
    // keys are reported without a leading dot.
    bool OnlyKeys(const QJsonObject& o, const QString& path, std::initializer_list<const char*> keys) {
        QSet<QString> allowed;
        for (const char* k : keys) allowed.insert(QString::fromLatin1(k));
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!allowed.contains(it.key())) return Fail(path.isEmpty() ? it.key() : path + QLatin1Char('.') + it.key(), QCoreApplication::translate("ChartTemplate", "неизвестный ключ"));
        return true;
    }

    // A missing key and a value of the wrong type get different messages. JSON null counts as the
    // wrong type, since it is present but not an object.
    bool Object(const QJsonObject& o, const char* key, const QString& path, QJsonObject& out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) return Fail(Join(path, key), QCoreApplication::translate("ChartTemplate", "нет значения"));
        if (!v.isObject()) return Fail(Join(path, key), QCoreApplication::translate("ChartTemplate", "ожидается объект"));
        out = v.toObject();
        return true;
    }

    bool Color(const QJsonObject& o, const char* key, const QString& path, TRgb& out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString()) return Fail(Join(path, key), QCoreApplication::translate("ChartTemplate", "ожидается цвет вида #rrggbb"));
        const QString s = v.toString();
        // The length is tested first, so s[0] is not touched on an empty string.
        bool ok = s.size() == 7 && s[0] == QLatin1Char('#');
        uint value = 0;
        if (ok) {
            // toUInt alone is too lenient: in base 16 it also takes a prefix, so "#0x1234" would
            // pass as a colour.
            for (int i = 1; i < 7 && ok; ++i) ok = s[i].isDigit() || (s[i].toLower() >= QLatin1Char('a') && s[i].toLower() <= QLatin1Char('f'));
            // isDigit also passes digits of other scripts, so the conversion's own flag has the
            // last word.
            if (ok) value = s.mid(1).toUInt(&ok, 16);
        }
        if (!ok) return Fail(Join(path, key), QCoreApplication::translate("ChartTemplate", "ожидается цвет вида #rrggbb"));
        out = value;
        return true;
    }

    bool Bool(const QJsonObject& o, const char* key, const QString& path, bool& out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isBool()) return Fail(Join(path, key), QCoreApplication::translate("ChartTemplate", "ожидается true или false"));
        out = v.toBool();
        return true;
    }

    // Both bounds are inclusive. JSON numbers arrive as doubles, so 8.0 is accepted as 8 while 8.5
    // fails the floor test. The range is checked before the cast because converting a double that
    // does not fit an int is undefined.
    bool Int(const QJsonObject& o, const char* key, const QString& path, int lo, int hi, int& out) {
        const QJsonValue v = o.value(QLatin1String(key));
        // The default is far below what an int can hold, so a value that is not a number also
        // fails the range test.
        const double d = v.toDouble(-1e300);
        if (!v.isDouble() || !(d >= lo && d <= hi) || d != std::floor(d))
            return Fail(Join(path, key), QCoreApplication::translate("ChartTemplate", "ожидается целое число от %1 до %2").arg(lo).arg(hi));
        out = int(d);
        return true;
    }

    // All five keys are required. The values collect in a local font, so out keeps its old content
    // if a later key fails.
    bool Font(const QJsonObject& o, const char* key, const QString& path, TChartFont& out) {
        QJsonObject f;
        // The full path is passed down to the nested readers, giving messages such as
        // "title.font.size" instead of just "size".
        const QString p = Join(path, key);
        if (!Object(o, key, path, f)) return false;
        if (!OnlyKeys(f, p, {"family", "size", "bold", "italic", "color"})) return false;
        TChartFont r;
        const QJsonValue fam = f.value(QLatin1String("family"));
        if (!fam.isString()) return Fail(Join(p, "family"), QCoreApplication::translate("ChartTemplate", "ожидается имя шрифта"));
        r.Family = fam.toString();
        // The length counts UTF-16 units, from 1 to 100.
        if (r.Family.isEmpty() || r.Family.size() > 100) return Fail(Join(p, "family"), QCoreApplication::translate("ChartTemplate", "ожидается имя шрифта"));
        // Line breaks, tabs and other control characters would otherwise end up in a font name.
        for (const QChar c : r.Family)
            if (c.category() == QChar::Other_Control) return Fail(Join(p, "family"), QCoreApplication::translate("ChartTemplate", "ожидается имя шрифта"));
        if (!Int(f, "size", p, 4, 72, r.Size) || !Bool(f, "bold", p, r.Bold) || !Bool(f, "italic", p, r.Italic) ||
            !Color(f, "color", p, r.Color))
            return false;
        out = r;
        return true;
    }

    // Join("", "border") gives "border" and Join("title", "font") gives "title.font".
    static QString Join(const QString& path, const char* key) {
        return path.isEmpty() ? QString::fromLatin1(key) : path + QLatin1Char('.') + QLatin1String(key);
    }
};

// Writes exactly the five keys that TReader::Font demands; a key added on one side has to be added
// on the other.
QJsonObject FontJson(const TChartFont& f) {
    return QJsonObject{{QStringLiteral("family"), f.Family},
                       {QStringLiteral("size"), f.Size},
                       {QStringLiteral("bold"), f.Bold},
                       {QStringLiteral("italic"), f.Italic},
                       {QStringLiteral("color"), ColorText(f.Color)}};
}

}  // namespace

// Starts from the defaults in the struct and replaces the background together with its gradient
// stops.
TChartLook FlyChartDefaultLook(TRgb tooltipBackground) {
    TChartLook look;
    SetFlyChartBGColor(look, tooltipBackground);
    look.Border = false;
    // A lower bound for the title; it takes effect only if the struct's default size drops below
    // 8.
    if (look.TitleFont.Size < 8) look.TitleFont.Size = 8;
    return look;
}

// With Gradient on, the three stops carry the colours; Background is set too, so it does not keep
// the struct's yellow.
TChartLook FlyChartCustomLook() {
    TChartLook look;
    look.Background = 0xFFFFFF;
    look.Gradient = true;
    look.GradientStart = 0xA6FFD2;  // RGB(166, 255, 210)
    look.GradientMiddle = 0xFFFFFF;
    look.GradientEnd = 0x80BFFF;  // RGB(128, 191, 255)
    look.Border = false;
    if (look.TitleFont.Size < 8) look.TitleFont.Size = 8;
    return look;
}

// Bits above the lower 24 are dropped: 0xFF112233 is stored as 0x112233. The stops follow the
// background, so turning the gradient on later does not bring back colours of an earlier look.
void SetFlyChartBGColor(TChartLook& look, TRgb color) {
    look.Background = color & 0xFFFFFF;
    look.Gradient = false;
    look.GradientStart = look.GradientMiddle = look.GradientEnd = look.Background;
}

// Checks run from general to specific: JSON syntax, root type, format, version, then content. A
// foreign JSON file is therefore reported as not being a template, not as having an unknown key.
// On success error is not written.
bool ChartTemplateFromJson(const QByteArray& data, TChartLook& look, QString& error) {
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &pe);
    if (pe.error != QJsonParseError::NoError) {
        error = QCoreApplication::translate("ChartTemplate", "не JSON (смещение %1): %2").arg(pe.offset).arg(pe.errorString());
        return false;
    }
    // An array is valid JSON as well; caught here, it gets its own message instead of a complaint
    // about the format.
    if (!doc.isObject()) {
        error = QCoreApplication::translate("ChartTemplate", "ожидается объект JSON");
        return false;
    }
    const QJsonObject root = doc.object();
    TReader r;
    if (root.value(QLatin1String("format")).toString() != kFormat) {
        error = QCoreApplication::translate("ChartTemplate", "это не шаблон графика (ожидается \"format\": \"%1\")").arg(kFormat);
        return false;
    }
    const QJsonValue ver = root.value(QLatin1String("version"));
    // Compared as a double, so 1.5 is refused and shown as it stands, not cut down to 1.
    if (!ver.isDouble() || ver.toDouble() != kVersion) {
        error = QCoreApplication::translate("ChartTemplate", "неподдерживаемая версия шаблона: %1 (ожидается %2)")
                    .arg(ver.isDouble() ? QString::number(ver.toDouble()) : QCoreApplication::translate("ChartTemplate", "нет"))
                    .arg(kVersion);
        return false;
    }
    // Collects the values so that a failure halfway leaves the caller's look as it was.
    TChartLook l;
    QJsonObject bg, title, right, bottom, series;
    // The && chain stops at the first failure, so its order decides which problem is reported.
    // Each Object call must come before the readers of its section, because it fills the object
    // they read. Each allowed key is also read, which makes it mandatory: a new field needs an
    // entry in the key list, a reader here and a line in ChartTemplateToJson.
    const bool ok =
        r.OnlyKeys(root, QString(), {"format", "version", "background", "border", "title", "rightAxis", "bottomAxis", "gridColor", "axisLineColor", "series"}) &&
        r.Object(root, "background", QString(), bg) && r.OnlyKeys(bg, QStringLiteral("background"), {"color", "gradient", "gradientStart", "gradientMiddle", "gradientEnd"}) &&
        r.Color(bg, "color", QStringLiteral("background"), l.Background) && r.Bool(bg, "gradient", QStringLiteral("background"), l.Gradient) &&
        r.Color(bg, "gradientStart", QStringLiteral("background"), l.GradientStart) &&
        r.Color(bg, "gradientMiddle", QStringLiteral("background"), l.GradientMiddle) &&
        r.Color(bg, "gradientEnd", QStringLiteral("background"), l.GradientEnd) && r.Bool(root, "border", QString(), l.Border) &&
        r.Object(root, "title", QString(), title) && r.OnlyKeys(title, QStringLiteral("title"), {"font"}) &&
        r.Font(title, "font", QStringLiteral("title"), l.TitleFont) && r.Object(root, "rightAxis", QString(), right) &&
        r.OnlyKeys(right, QStringLiteral("rightAxis"), {"font"}) && r.Font(right, "font", QStringLiteral("rightAxis"), l.RightAxisFont) &&
        r.Object(root, "bottomAxis", QString(), bottom) && r.OnlyKeys(bottom, QStringLiteral("bottomAxis"), {"font"}) &&
        r.Font(bottom, "font", QStringLiteral("bottomAxis"), l.BottomAxisFont) && r.Color(root, "gridColor", QString(), l.GridColor) &&
        r.Color(root, "axisLineColor", QString(), l.AxisLineColor) && r.Object(root, "series", QString(), series) &&
        r.OnlyKeys(series, QStringLiteral("series"), {"color", "width"}) && r.Color(series, "color", QStringLiteral("series"), l.SeriesColor) &&
        r.Int(series, "width", QStringLiteral("series"), 1, 10, l.SeriesWidth);
    if (!ok) {
        // Each reader that returns false has gone through Fail, so the text is set here.
        error = r.error;
        return false;
    }
    look = l;
    return true;
}

// QJsonObject orders its keys itself, so equal looks give identical bytes; SaveChartTemplate
// relies on this to detect an unchanged file. For the text to load again, font sizes must be 4 to
// 72, the series width 1 to 10 and family names 1 to 100 characters long.
QByteArray ChartTemplateToJson(const TChartLook& l) {
    QJsonObject root;
    root.insert(QStringLiteral("format"), kFormat);
    root.insert(QStringLiteral("version"), kVersion);
    root.insert(QStringLiteral("background"), QJsonObject{{QStringLiteral("color"), ColorText(l.Background)},
                                                          {QStringLiteral("gradient"), l.Gradient},
                                                          {QStringLiteral("gradientStart"), ColorText(l.GradientStart)},
                                                          {QStringLiteral("gradientMiddle"), ColorText(l.GradientMiddle)},
                                                          {QStringLiteral("gradientEnd"), ColorText(l.GradientEnd)}});
    root.insert(QStringLiteral("border"), l.Border);
    root.insert(QStringLiteral("title"), QJsonObject{{QStringLiteral("font"), FontJson(l.TitleFont)}});
    root.insert(QStringLiteral("rightAxis"), QJsonObject{{QStringLiteral("font"), FontJson(l.RightAxisFont)}});
    root.insert(QStringLiteral("bottomAxis"), QJsonObject{{QStringLiteral("font"), FontJson(l.BottomAxisFont)}});
    root.insert(QStringLiteral("gridColor"), ColorText(l.GridColor));
    root.insert(QStringLiteral("axisLineColor"), ColorText(l.AxisLineColor));
    root.insert(QStringLiteral("series"), QJsonObject{{QStringLiteral("color"), ColorText(l.SeriesColor)},
                                                      {QStringLiteral("width"), l.SeriesWidth}});
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool LoadChartTemplate(const QString& path, TChartLook& look, QString& error) {
    QFile f(path);
    if (!f.exists()) {
        error = QCoreApplication::translate("ChartTemplate", "файл не найден: %1").arg(path);
        return false;
    }
    const qint64 size = f.size();
    // Both limits are themselves allowed. Testing before opening avoids reading a huge file at
    // all.
    if (size < kTemplateMinBytes || size > kTemplateMaxBytes) {
        error = QCoreApplication::translate("ChartTemplate", "размер файла %1 байт вне границ %2 … %3").arg(size).arg(kTemplateMinBytes).arg(kTemplateMaxBytes);
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        error = QCoreApplication::translate("ChartTemplate", "не удалось открыть файл %1: %2").arg(path, f.errorString());
        return false;
    }
    // Asking for one byte more than the limit shows whether the file grew after the size check,
    // while still bounding the memory used.
    const QByteArray data = f.read(kTemplateMaxBytes + 1);
    // Also catches a read that failed and returned nothing, since 0 is below the minimum.
    if (data.size() < kTemplateMinBytes || data.size() > kTemplateMaxBytes) {
        error = QCoreApplication::translate("ChartTemplate", "размер файла %1 байт вне границ %2 … %3").arg(data.size()).arg(kTemplateMinBytes).arg(kTemplateMaxBytes);
        return false;
    }
    return ChartTemplateFromJson(data, look, error);
}

bool SaveChartTemplate(const QString& path, const TChartLook& look, QString& error) {
    const QFileInfo info(path);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(info.absolutePath())) {
        error = QCoreApplication::translate("ChartTemplate", "не удалось создать папку %1").arg(info.absolutePath());
        return false;
    }
    // Built before the disk is touched because it is compared with the old bytes. Without that
    // comparison, saving the same look twice would replace the backup with a copy of the current
    // file.
    const QByteArray data = ChartTemplateToJson(look);
    if (info.exists()) {
        QFile old(path);
        if (old.open(QIODevice::ReadOnly)) {
            const QByteArray previous = old.readAll();
            old.close();
            if (previous == data) return true;  // nothing changed: keep file and backup as they are
            // The backup is committed before the main file is written, so a failure there stops
            // the save with the old template still in place. One generation is kept: an earlier
            // backup is replaced.
            QSaveFile bak(path + QStringLiteral(".bak"));
            if (!bak.open(QIODevice::WriteOnly) || bak.write(previous) != previous.size() || !bak.commit()) {
                error = QCoreApplication::translate("ChartTemplate", "не удалось сохранить копию %1").arg(path + QStringLiteral(".bak"));
                return false;
            }
        }
    }
    QSaveFile out(path);
    // A short write counts as failure. Until commit() succeeds the data sits in a temporary file,
    // so the old template survives each of these errors.
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
        error = QCoreApplication::translate("ChartTemplate", "не удалось записать файл %1: %2").arg(path, out.errorString());
        return false;
    }
    return true;
}
