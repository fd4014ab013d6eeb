/*
 * Returns the path of a spreadsheet in the work folder and, when no file is there yet, first
 * writes it from the program's embedded resources; an existing copy, edited or not, is kept.
 */
#include "outputs/sr_ExampleFile.h"

#include "outputs/sr_RTDServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

// Qt requires this macro to be used outside a namespace, hence a global function.
static void initExampleResource() { Q_INIT_RESOURCE(outputs_examples); }

QString EnsureRTDExample(QString* error) {
    const QString path = RTDExamplePath();
    if (QFileInfo::exists(path)) return path;
    initExampleResource();
    QFile src(QStringLiteral(":/outputs/Ravovazid_RTD.ods"));
    if (!src.open(QIODevice::ReadOnly)) {
        if (error) *error = src.errorString();
        return {};
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile renames its temporary file into place in commit(), so a failed write leaves no
    // partial file for the exists() check to accept next time.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(src.readAll()) < 0 || !out.commit()) {
        if (error) *error = out.errorString();
        return {};
    }
    return path;
}
