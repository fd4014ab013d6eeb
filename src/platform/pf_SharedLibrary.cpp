/*
 * Loads a shared library after checking who may write to it, and hands out addresses of its
 * symbols. Load() drops the library held before, runs CheckFile() and opens the real file behind
 * links, so a refused or failed load leaves the object empty. Resolve() works on the handle until
 * Unload() closes it.
 */
#include "platform/pf_SharedLibrary.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <sys/stat.h>

namespace pf {

namespace {
// Gives a reason, or an empty string when the mode passes: 0755 passes, 0775 is refused for its
// group write bit.
QString modeProblem(const QByteArray& path, const char* what) {
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) return QStringLiteral("%1 not found: %2").arg(QLatin1String(what), QString::fromLocal8Bit(path));
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("%1 is writable by other users: %2").arg(QLatin1String(what), QString::fromLocal8Bit(path));
    return QString();
}
}  // namespace

QString SharedLibrary::CheckFile(const QString& absolutePath) {
    if (absolutePath.isEmpty() || !QDir::isAbsolutePath(absolutePath)) return QStringLiteral("not an absolute path: ") + absolutePath;
    const QFileInfo fi(absolutePath);
    if (!fi.exists()) return QStringLiteral("file not found: ") + absolutePath;
    if (!fi.isFile()) return QStringLiteral("not a regular file: ") + absolutePath;
    // The real file behind a link is what gets loaded: check it and its folder.
    const QString real = fi.canonicalFilePath();
    QString p = modeProblem(QFile::encodeName(real), "library");
    if (p.isEmpty()) p = modeProblem(QFile::encodeName(QFileInfo(real).absolutePath()), "library folder");
    // Whoever can write to the folder of a link could point it at another file, so that folder is
    // checked as well.
    if (p.isEmpty() && real != absolutePath) p = modeProblem(QFile::encodeName(fi.absolutePath()), "library folder");
    return p;
}

bool SharedLibrary::Load(const QString& absolutePath, QString* error) {
    Unload();
    QString why = CheckFile(absolutePath);
    if (why.isEmpty()) {
        const QByteArray real = QFile::encodeName(QFileInfo(absolutePath).canonicalFilePath());
        ::dlerror();
        // RTLD_NOW makes missing symbols fail here and not at a later call; RTLD_LOCAL keeps the
        // library's symbols from resolving those of libraries loaded later.
        handle_ = ::dlopen(real.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* e = ::dlerror();
            why = QStringLiteral("cannot load %1: %2").arg(absolutePath, QString::fromLocal8Bit(e ? e : "unknown error"));
        }
    }
    if (!why.isEmpty()) {
        if (error) *error = why;
        return false;
    }
    path_ = absolutePath;
    return true;
}

void* SharedLibrary::Resolve(const char* name) const {
    if (!handle_) return nullptr;
    return ::dlsym(handle_, name);
}

void SharedLibrary::Unload() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
    path_.clear();
}

}  // namespace pf
