#pragma once
// Loading a shared library that another vendor ships into the working folder
// (the trading platform's data-provider library). Only an absolute path is
// accepted, so the dynamic loader never searches its own paths; a file, or
// the folder holding it, that users other than the owner may write to is
// refused, because whoever can replace it could run code in the hub.

#include <QString>

namespace pf {

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary() { Unload(); }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads the library at `absolutePath` after the checks above. False with
    // `error` set (an untranslated reason) when it is refused or fails.
    bool Load(const QString& absolutePath, QString* error);
    // The address of an exported symbol, or null.
    void* Resolve(const char* name) const;
    bool Loaded() const { return handle_ != nullptr; }
    const QString& Path() const { return path_; }
    void Unload();
    // Lets go of the library without unloading it (code of it still runs).
    void Forget() {
        handle_ = nullptr;
        path_.clear();
    }

    // Why a file may not be loaded (empty when it may): not absolute, missing,
    // not a regular file, or writable by group or others (the file or its folder).
    static QString CheckFile(const QString& absolutePath);

private:
    void* handle_ = nullptr;
    QString path_;
};

}  // namespace pf
