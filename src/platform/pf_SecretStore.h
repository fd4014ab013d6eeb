#pragma once
// The secret store: proxy passwords and the like, kept out of the INI file
// and out of every log.
//
// The engine needs answers at once, without waiting for an event loop, so the
// store is synchronous. The backend is a file readable and writable only by
// the user (mode 0600), replaced atomically on every change. Values are
// encoded, not encrypted: the protection is the file's mode, as with the
// other per-user credential files of a Linux desktop. A desktop keyring
// reached through QtKeychain answers only through the event loop, so it
// cannot serve this interface; a keyring backend would plug in here as
// another SecretStore.

#include <QString>
#include <memory>

namespace pf {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret under `key`; false when there is none or it cannot be read.
    virtual bool get(const QString& key, QString& value) = 0;
    // Stores (or replaces) a secret; false when it could not be stored.
    virtual bool set(const QString& key, const QString& value) = 0;
    // Removes a secret; true when none is left under the key.
    virtual bool remove(const QString& key) = 0;
    virtual bool contains(const QString& key) {
        QString v;
        return get(key, v);
    }
};

// The file backend. The file holds a header line and one line per secret,
// key and value base64-encoded. Every call reads the file afresh, so other
// instances of the program see a change at once.
class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(QString filePath);
    bool get(const QString& key, QString& value) override;
    bool set(const QString& key, const QString& value) override;
    bool remove(const QString& key) override;
    const QString& filePath() const { return path_; }
    // The reason of the last failure (never holds a secret).
    const QString& lastError() const { return error_; }

private:
    QString path_;
    QString error_;
};

// The file name of the store inside a folder.
constexpr const char* kSecretFileName = "Ravovazid.secrets";

// Never null. Until OpenSecretStore is called, a closed store: it holds
// nothing and stores nothing (each working directory has its own store; there
// is no store shared by all working directories of a user).
SecretStore& CurrentSecretStore();
// Makes the file store of `folder` (normally the working directory) current.
void OpenSecretStore(const QString& folder);
// The file of the current file store; empty while no store is open.
QString CurrentSecretFile();
// Closes the file store (CurrentSecretStore is the closed store again).
void CloseSecretStore();
// Installs another store (not owned; tests); nullptr restores the file store.
void SetSecretStore(SecretStore* store);

}  // namespace pf
