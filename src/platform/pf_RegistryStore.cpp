#include "platform/pf_RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <functional>

namespace pf {

namespace {

// Line breaks must become \n and \r because the parser splits the text into lines before it looks
// at quotes. A quote or backslash gets a backslash in front, so a"b is stored as a\"b.
QString escape(const QString& s) {
    QString out;
    out.reserve(s.size() + 2);
    for (QChar c : s) {
        if (c == u'\\' || c == u'"') out += u'\\';
        if (c == u'\n') {
            out += QLatin1String("\\n");
            continue;
        }
        if (c == u'\r') {
            out += QLatin1String("\\r");
            continue;
        }
        out += c;
    }
    return out;
}

// Reads a quoted string starting at pos (at the opening quote); pos ends after the closing quote.
bool readQuoted(const QString& line, qsizetype& pos, QString& out) {
    if (pos >= line.size() || line[pos] != u'"') return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        const QChar c = line[pos++];
        if (c == u'"') return true;
        if (c == u'\\') {
            if (pos >= line.size()) return false;
            const QChar e = line[pos++];
            if (e == u'n') out += u'\n';
            else if (e == u'r') out += u'\r';
            else out += e;
        } else {
            out += c;
        }
    }
    return false;
}

}  // namespace

bool ParseRegistryText(const QByteArray& text, const std::function<void(const QString&)>& onKey,
                       const std::function<void(const QString&, const QString&, const QString&)>& onValue, int* skipped) {
    int bad = 0;
    QString key;
    const QString all = QString::fromUtf8(text);
    qsizetype start = 0;
    bool first = true;
    // The <= lets empty text and a last line without a line break pass through once; the checks on
    // end then leave the loop.
    while (start <= all.size()) {
        qsizetype end = all.indexOf(u'\n', start);
        if (end < 0) end = all.size();
        QString line = all.mid(start, end - start);
        start = end + 1;
        if (line.endsWith(u'\r')) line.chop(1);
        // The header is accepted on the first line alone; further down it counts as a skipped
        // line. A first line that is no header is parsed like the rest.
        if (first) {
            first = false;
            if (line.startsWith(QChar(0xFEFF))) line.remove(0, 1);
            if (line.startsWith(QLatin1String("Windows Registry Editor"))) continue;
        }
        if (line.trimmed().isEmpty() || line.startsWith(u';')) {
            if (end == all.size()) break;
            continue;
        }
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // A section with an empty path, such as "[]", clears the current key, so the values
            // below it are counted as skipped until a usable section comes.
            key = RegistryStore::normaliseKey(line.mid(1, line.size() - 2));
            if (key.isEmpty()) ++bad;
            else onKey(key);
        } else if (!key.isEmpty() && line.startsWith(u'"')) {
            qsizetype pos = 0;
            QString name, value;
            // For "a"="b" pos is 3 after the name, 4 past the equals sign and 7 at the end, which
            // is the line's length. Trailing text or an unquoted value fails the test, and the
            // line is counted as skipped.
            if (readQuoted(line, pos, name) && pos < line.size() && line[pos] == u'=' && readQuoted(line, ++pos, value) &&
                pos == line.size())
                onValue(key, name, value);
            else
                ++bad;
        } else {
            ++bad;
        }
        if (end == all.size()) break;
    }
    if (skipped) *skipped = bad;
    return bad == 0;
}

RegistryStore::RegistryStore(QString filePath) : path_(std::move(filePath)) {}

QString RegistryStore::defaultPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, so the path does not depend on the working folder.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/ravovazid/registry.reg");
}

// Turns "/a//b/" into "a\b". Case is kept here; callers lower it themselves for the map lookup and
// store this form as the spelling to show.
QString RegistryStore::normaliseKey(const QString& key) {
    QString k = key;
    k.replace(u'/', u'\\');
    const QStringList parts = k.split(u'\\', Qt::SkipEmptyParts);
    return parts.join(u'\\');
}

void RegistryStore::apply(Keys& keys, const Change& c) {
    auto [kit, added] = keys.try_emplace(c.Key.toLower());
    if (added) kit->second.Name = c.Key;
    if (!c.NameSet) return;
    if (!c.Data) {
        kit->second.Values.erase(c.Name.toLower());
        return;
    }
    auto [vit, vadded] = kit->second.Values.try_emplace(c.Name.toLower());
    if (vadded) vit->second.Name = c.Name;
    vit->second.Data = *c.Data;
}

bool RegistryStore::load(QString* error) {
    keys_.clear();
    changes_.clear();
    dirty_ = false;
    skipped_ = 0;
    QFile f(path_);
    if (!f.exists()) return true;
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    const QByteArray text = f.read(64LL << 20);  // a registry of our own keys is small; cap what is read
    ParseRegistryText(
        text, [this](const QString& k) { createKey(k); },
        [this](const QString& k, const QString& n, const QString& v) { setString(k, n, v); }, &skipped_);
    changes_.clear();
    dirty_ = false;
    return true;
}

bool RegistryStore::keyExists(const QString& key) const { return keys_.count(normaliseKey(key).toLower()) > 0; }

void RegistryStore::createKey(const QString& key) {
    const QString n = normaliseKey(key);
    if (n.isEmpty()) return;
    auto [it, added] = keys_.try_emplace(n.toLower());
    if (added) {
        it->second.Name = n;
        changes_.push_back({n, QString(), false, std::nullopt});
        dirty_ = true;
    }
}

void RegistryStore::setString(const QString& key, const QString& name, const QString& value) {
    const QString n = normaliseKey(key);
    if (n.isEmpty()) return;
    auto [kit, added] = keys_.try_emplace(n.toLower());
    if (added) kit->second.Name = n;
    auto [vit, vadded] = kit->second.Values.try_emplace(name.toLower());
    if (vadded) vit->second.Name = name;
    if (!added && !vadded && vit->second.Data == value) return;
    vit->second.Data = value;
    changes_.push_back({n, name, true, value});
    dirty_ = true;
}

// A missing key or value gives nullopt, which callers can tell from a stored empty string.
std::optional<QString> RegistryStore::value(const QString& key, const QString& name) const {
    auto kit = keys_.find(normaliseKey(key).toLower());
    if (kit == keys_.end()) return std::nullopt;
    auto vit = kit->second.Values.find(name.toLower());
    if (vit == kit->second.Values.end()) return std::nullopt;
    return vit->second.Data;
}

// Names come in the order of their lower-case forms, each in its first spelling.
QStringList RegistryStore::valueNames(const QString& key) const {
    QStringList out;
    auto kit = keys_.find(normaliseKey(key).toLower());
    if (kit == keys_.end()) return out;
    for (const auto& [k, v] : kit->second.Values) out << v.Name;
    return out;
}

bool RegistryStore::deleteValue(const QString& key, const QString& name) {
    auto kit = keys_.find(normaliseKey(key).toLower());
    if (kit == keys_.end()) return false;
    if (kit->second.Values.erase(name.toLower()) == 0) return false;
    changes_.push_back({kit->second.Name, name, true, std::nullopt});
    dirty_ = true;
    return true;
}

bool RegistryStore::flush(QString* error) {
    if (!dirty_) return true;
    // What the file holds now (another writer may have changed it since it
    // was read), with this store's own changes applied in their order.
    Keys merged;
    {
        QFile current(path_);
        if (current.exists()) {
            if (!current.open(QIODevice::ReadOnly)) {
                if (error) *error = current.errorString();
                return false;
            }
            const QByteArray text = current.read(64LL << 20);
            ParseRegistryText(
                text, [&merged](const QString& k) { apply(merged, {k, QString(), false, std::nullopt}); },
                [&merged](const QString& k, const QString& n, const QString& v) { apply(merged, {k, n, true, v}); }, nullptr);
        }
    }
    for (const Change& c : changes_) apply(merged, c);
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\n");
    for (const auto& [lk, k] : merged) {
        text += QStringLiteral("\n[") + k.Name + QStringLiteral("]\n");
        for (const auto& [ln, v] : k.Values)
            text += QLatin1Char('"') + escape(v.Name) + QStringLiteral("\"=\"") + escape(v.Data) + QStringLiteral("\"\n");
    }
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = text.toUtf8();
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    keys_ = std::move(merged);
    changes_.clear();
    dirty_ = false;
    return true;
}

}  // namespace pf
