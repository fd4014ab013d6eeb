#pragma once
// A per-user registry of the program's own keys, with the semantics of the
// Windows registry where the program relies on them: key paths and value
// names are case-insensitive (the first spelling is kept), a key is created
// by writing to it, and values are strings.
//
// The store lives in one text file in the format of a Windows ".reg" export
// ("[key]" sections with "\"name\"=\"value\"" lines), so that it can be read
// by people and scripts. Changes are collected in memory and written by
// flush(): a new file is written beside the old one, synced and renamed over
// it, so a reader sees either the old or the new file, never a mix.

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace pf {

class RegistryStore {
public:
    // A store backed by the file; nothing is read until load().
    explicit RegistryStore(QString filePath);
    // The user's store: $XDG_CONFIG_HOME (or ~/.config) + "/ravovazid/registry.reg".
    static QString defaultPath();

    // Reads the file (a missing file is an empty store). Lines that are not
    // understood are skipped and counted. False with an error text when the
    // file exists but cannot be read.
    bool load(QString* error = nullptr);
    int skippedLines() const { return skipped_; }

    bool keyExists(const QString& key) const;
    // Creates the key (and nothing else) if missing.
    void createKey(const QString& key);
    void setString(const QString& key, const QString& name, const QString& value);
    std::optional<QString> value(const QString& key, const QString& name) const;
    QStringList valueNames(const QString& key) const;
    bool deleteValue(const QString& key, const QString& name);

    // Whether there are changes flush() has not written yet.
    bool dirty() const { return dirty_; }
    // Writes the whole store atomically when dirty. False with an error text
    // on failure (the changes stay pending).
    bool flush(QString* error = nullptr);
    QString filePath() const { return path_; }

    // Normalised form of a key path: "\" separators, no empty parts.
    static QString normaliseKey(const QString& key);

private:
    struct Value {
        QString Name, Data;
    };
    struct Key {
        QString Name;
        std::map<QString, Value> Values;  // lower-case name -> value
    };
    using Keys = std::map<QString, Key>;  // lower-case path -> key
    // One change not yet written: a key created, a value set or deleted.
    struct Change {
        QString Key;              // as spelt
        QString Name;             // as spelt; empty with NameSet false for a key alone
        bool NameSet = false;
        std::optional<QString> Data;  // nullopt: the value was deleted
    };
    static void apply(Keys& keys, const Change& c);
    QString path_;
    Keys keys_;
    std::vector<Change> changes_;
    bool dirty_ = false;
    int skipped_ = 0;
};

// Parses the text of a store file, calling back for every key and value;
// false when lines were skipped (their count goes to `skipped`).
bool ParseRegistryText(const QByteArray& text, const std::function<void(const QString& key)>& onKey,
                       const std::function<void(const QString& key, const QString& name, const QString& value)>& onValue,
                       int* skipped);

}  // namespace pf
