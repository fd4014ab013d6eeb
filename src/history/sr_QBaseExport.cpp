#include "history/sr_QBaseExport.h"

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Error.h"
#include "core/mn_Prompter.h"
#include "history/sr_QBase.h"
#include "support/mn_Progress.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <charconv>
#include <cmath>

namespace {

void AppendNumber(QByteArray& out, double v, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    out.append(buf, qsizetype(r.ptr - buf));
}

void AppendInt(QByteArray& out, int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, qsizetype(r.ptr - buf));
}

}  // namespace

QString DefaultExportFile(const QString& dtext1, const QString& dtext2) {
    return WorkPath(QStringLiteral("History/") + dtext1 + QLatin1Char('-') + dtext2 + QStringLiteral(".txt"));
}

bool ExportHistoryText(TSrQBase& service, const QString& fileName, const std::vector<TSymbolBasic*>& symbols, double dt1, double dt2,
                       bool progress, TExportReport& report) {
    std::unique_ptr<TProgressView> view;
    try {
        if (!service.Running()) throw EError(QStringLiteral("Для работы сервиса требуется работающий сервис History Database."));
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        QSaveFile file(fileName);
        if (!file.open(QIODevice::WriteOnly)) throw EError(QStringLiteral("cannot create ") + fileName + QStringLiteral(": ") + file.errorString());
        QByteArray out = "L";
        for (TSymbolBasic* s : symbols) out += ',' + s->Name.toUpper().toUtf8();
        out += "\r\n";
        if (progress) {
            view = ProgressFactory().CreateProgress(TProgressKind::Steps);
            view->SetCaption(QStringLiteral("Экспорт"));
            view->SetRange(0, int(symbols.size()));
            view->SetCancelVisible(true);
            view->ShowAtScreenCenter();
        }
        int n = 0;
        for (TSymbolBasic* s : symbols) {
            if (view) {
                view->SetMessage(QStringLiteral("Экспорт:") + QLatin1Char(' ') + s->Name);
                view->SetPosition(n++);
                if (view->CancelByUser()) report.Cancelled = true;
            }
            if (ProgressCancelled || ProgramClosing) report.Cancelled = true;
            if (report.Cancelled) break;
            service.SetComment(QStringLiteral("Экспорт:") + QLatin1Char(' ') + s->Name);
            THistList* list = nullptr;
            double last = 0;
            if (!service.GetHistory(list, 1, s->ID, last, dt1, dt2, false) || !list) continue;
            const int dec = std::clamp(s->Round(), 0, 8);
            out += "S," + s->Name.toUpper().toUtf8() + "\r\n";
            int64_t prevDay = INT64_MIN;
            for (const RHistBar& b : *list) {
                if (b.DT < dt1 - 1e-9 || b.DT > dt2 + 1e-9) continue;
                const int64_t day = int64_t(std::floor(b.DT));
                if (day != prevDay) {
                    out += "D,";
                    AppendInt(out, day);
                    out += "\r\n";
                    prevDay = day;
                }
                AppendInt(out, std::llround((b.DT - double(day)) * 1440.0));
                for (float v : {b.O, b.H, b.L, b.C}) {
                    out += ',';
                    AppendNumber(out, double(v), dec);
                }
                out += "\r\n";
                ++report.Bars;
                if (out.size() > (1 << 20)) {
                    if (file.write(out) != out.size()) throw EError(QStringLiteral("write failed: ") + file.errorString());
                    out.clear();
                }
            }
            ++report.Symbols;
            FreeHistory(list);
        }
        service.SetComment(QString());
        if (view) view->Close();
        if (report.Cancelled) {
            file.cancelWriting();
            return false;
        }
        if (file.write(out) != out.size()) throw EError(QStringLiteral("write failed: ") + file.errorString());
        if (!file.commit()) throw EError(QStringLiteral("cannot replace ") + fileName + QStringLiteral(": ") + file.errorString());
        return true;
    } catch (const std::exception& e) {
        if (view) view->Close();
        report.Error = ExceptionText(e);
        service.SetComment(QString());
        service.Eo(service.Caption + QStringLiteral(".Export2text: ") + report.Error);
        return false;
    }
}
