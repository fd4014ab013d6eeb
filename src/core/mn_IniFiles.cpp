/*
 * Keeps a settings file in memory as sections of lines and reads and edits it by name. Reads and
 * edits first call refresh(), which compares the file's stat data with the last known signature
 * and runs parse() on a difference. Edits alter the lines, then changed() sets dirty_ and, outside
 * a batch, calls flush(), which serializes the whole copy and renames a temporary file over the
 * old one. Lookups go through hash indexes that hold positions in the vectors, so code that shifts
 * elements must rebuild them. Nothing here takes a lock.
 */
#include "core/mn_IniFiles.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_Text.h"
#include "core/mn_Time.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// One switch for the whole process, read by flush() of each TKVIniFile.
bool g_durable = true;

// Indexed by byte minus 0x80, so byte 0xC0 takes entry 64, the first one of the fifth row. Lower
// bytes never reach the table.
const char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Chooses the text format in writePair() and which part of a parsed text readPair() returns.
enum PairKind { kDate = 0, kDateTime = 1, kTime = 2 };
}  // namespace

// One byte gives exactly one UTF-16 unit, so the result is sized up front and filled in place. It
// cannot fail, which is why DecodeText() can use it as the last resort.
QString DecodeCp1251(const QByteArray& data) {
    QString out(data.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < data.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        d[i] = c < 0x80 ? QChar(c) : QChar(kCp1251High[c - 0x80]);
    }
    return out;
}

// UTF-8 has to be tried first, because the CP1251 path accepts any bytes and would never report a
// mismatch. The choice covers the whole text: a single invalid sequence sends all of it through
// CP1251, while plain ASCII comes out the same either way.
QString DecodeText(const QByteArray& data, bool* hadBom) {
    const bool bom = data.startsWith("\xEF\xBB\xBF");
    if (hadBom) *hadBom = bom;
    const QByteArray body = bom ? data.mid(3) : data;
    // Stateless makes a sequence cut off at the end of the data count as an error instead of being
    // held back for a further call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError()) return text;
    return DecodeCp1251(body);
}

// Names that operator== treats as equal must hash alike, or lookups would miss them; hence the
// folding before mixing. "Key" and "KEY" both feed in 'k', 'e', 'y', since 'K' (75) + 32 = 107 =
// 'k'. The ASCII branch just spares the Unicode lookup.
size_t qHash(const TIniName& key, size_t seed) noexcept {
    size_t h = seed ^ 0x9e3779b97f4a7c15ULL;
    for (QChar c : key.s) {
        char16_t u = c.unicode();
        if (u < 128) {
            if (u >= 'A' && u <= 'Z') u = char16_t(u + 32);
        } else {
            u = QChar::toCaseFolded(u);
        }
        h = (h ^ u) * 0x100000001b3ULL;
    }
    return h;
}

void TKVIniFile::SetDurableWrites(bool on) { g_durable = on; }

TKVIniFile::TKVIniFile(const QString& fileName) : fileName_(fileName) { refresh(); }

// dirty_ is still set here if an earlier write failed or a batch was left open, so this is the
// last attempt to save. An exception must not leave a destructor, so a failure is dropped.
TKVIniFile::~TKVIniFile() {
    if (dirty_) {
        try {
            flush();
        } catch (...) {
        }
    }
}

// The index holds positions, so it must be rebuilt after a line is erased or inserted anywhere but
// at the end. With keys A, B, a at 0, 1, 2, the walk stores 2 for "a", 1 for "B", then overwrites
// the first with 0.
void TKVIniFile::Section::reindex() {
    // QHash::insert replaces, so walk backwards to keep the first match.
    index.clear();
    for (int i = int(lines.size()) - 1; i >= 0; --i) {
        if (lines[size_t(i)].isKey) index.insert(TIniName{lines[size_t(i)].key}, i);
    }
}

// The headerless block at the front is left out, so its lines cannot be reached by name and are
// only carried along for writing back.
void TKVIniFile::reindexSections() {
    sectionIndex_.clear();
    for (int i = int(sections_.size()) - 1; i >= 0; --i) {
        if (sections_[size_t(i)].hasHeader) sectionIndex_.insert(TIniName{sections_[size_t(i)].name}, i);
    }
}

bool TKVIniFile::FileExists() const { return QFileInfo::exists(fileName_); }

// Clearing loaded_ gets past both the batch check and the signature check in refresh(). Unsaved
// changes still stop the parse there.
void TKVIniFile::Reload() {
    loaded_ = false;
    refresh();
}

// Const because the read methods call it; the cached state it replaces is either mutable or
// reached through the const_cast. A parse invalidates pointers and references into sections_, so
// callers must look up again after it.
void TKVIniFile::refresh() const {
    // Inside a batch the memory copy is the truth until the batch ends.
    if (updateDepth_ > 0 && loaded_) return;
    const QByteArray path = QFile::encodeName(fileName_);
    struct stat st {};
    // Size stays -1 when stat fails, which tells a missing file from an empty one. A missing file
    // is parsed as empty data.
    Signature now;
    if (::stat(path.constData(), &st) == 0) {
        now.size = st.st_size;
        now.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        now.inode = int64_t(st.st_ino);
    }
    // loaded_ matters on the first call: for a missing file the fresh signature equals the default
    // sig_, yet parse() must still run to set up sections_.
    if (loaded_ && now == sig_) return;
    auto* self = const_cast<TKVIniFile*>(this);
    if (self->dirty_) return;  // unsaved changes win over the file
    QByteArray data;
    if (now.size >= 0) {
        QFile f(fileName_);
        if (f.open(QIODevice::ReadOnly)) data = f.readAll();
    }
    self->parse(data);
    // The signature was taken before the read, so a change made in between differs from it at the
    // next call and causes another parse.
    sig_ = now;
    loaded_ = true;
}

void TKVIniFile::parse(const QByteArray& data) {
    sections_.clear();
    const QString text = DecodeText(data, &bom_);
    crlf_ = data.contains("\r\n");
    // With this entry in place sections_.back() is valid for a key or comment that precedes any
    // header.
    sections_.emplace_back();  // lines before the first header
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
        // A last line without a line feed is still taken, and serialize() will then end it with
        // one. A final line feed does not produce an extra empty line.
        if (end < 0) end = n;
        qsizetype lineEnd = end;
        if (lineEnd > pos && text[lineEnd - 1] == QLatin1Char('\r')) --lineEnd;
        const QString raw = text.mid(pos, lineEnd - pos);
        pos = end + 1;
        const QString t = raw.trimmed();
        if (t.startsWith(QLatin1Char('['))) {
            // "[ Main ] x" has its bracket at 7, so mid(1, 6) trimmed gives "Main"; the raw header
            // keeps the rest. Without a closing bracket the remainder of the line is the name.
            const qsizetype close = t.indexOf(QLatin1Char(']'));
            Section s;
            s.name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
            s.header = raw;
            s.hasHeader = true;
            sections_.push_back(std::move(s));
            continue;
        }
        Line line;
        line.raw = raw;
        // Only the first '=' separates: "Rate = 1=2" gives key "Rate" and value "1=2". A line
        // starting with '=' has eq == 0 and is kept as raw text, as are comments and lines without
        // '='.
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        if (!t.isEmpty() && !t.startsWith(QLatin1Char(';')) && eq > 0) {
            line.isKey = true;
            line.key = t.left(eq).trimmed();
            line.value = t.mid(eq + 1).trimmed();
        }
        sections_.back().lines.push_back(std::move(line));
    }
    for (Section& s : sections_) s.reindex();
    reindexSections();
}

// Key lines are rebuilt from key and value, so "a = 1" comes out as "a=1", while other lines and
// headers are copied as read. One CRLF found by parse() is enough to give the whole output CRLF
// ends.
QByteArray TKVIniFile::serialize() const {
    QString out;
    const QString eol = crlf_ ? QStringLiteral("\r\n") : QStringLiteral("\n");
    for (const Section& s : sections_) {
        if (s.hasHeader) {
            out += s.header;
            out += eol;
        }
        for (const Line& l : s.lines) {
            if (l.isKey) {
                out += l.key;
                out += QLatin1Char('=');
                out += l.value;
            } else {
                out += l.raw;
            }
            out += eol;
        }
    }
    QByteArray data = out.toUtf8();
    if (bom_) data.prepend("\xEF\xBB\xBF");
    return data;
}

// Either the old file or the complete new one is under the name at any moment. On failure the
// temporary file is removed and EError is thrown with dirty_ still set, so the change is retried
// by a later flush.
void TKVIniFile::flush() {
    const QByteArray data = serialize();
    const QByteArray path = QFile::encodeName(fileName_);
    const QFileInfo fi(fileName_);
    // The temporary file sits in the target's folder because rename() cannot cross file systems.
    // mkostemp() replaces the X's in place, so tmpl afterwards holds the real name for rename()
    // and unlink().
    QByteArray tmpl = QFile::encodeName(fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // created 0600
    if (fd < 0)
        throw EError(QStringLiteral("Unable to write to ") + fileName_ + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    bool ok = true;
    struct stat st {};
    // The rename would otherwise leave the file with the temporary one's 0600. The mask keeps the
    // permission bits and drops the file type.
    if (::stat(path.constData(), &st) == 0) ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    const char* p = data.constData();
    qsizetype left = data.size();
    // write() may take only part of the data or be interrupted by a signal, so the loop goes on
    // from where it stopped.
    while (ok && left > 0) {
        const ssize_t w = ::write(fd, p, size_t(left));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else {
            p += w;
            left -= w;
        }
    }
    // Must come before the rename; otherwise a crash could leave the new name pointing at data
    // that never reached the disk.
    if (ok && g_durable) ok = ::fdatasync(fd) == 0;
    const int err = errno;
    // close() stands first in the condition so that the descriptor is released even when an
    // earlier step failed.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmpl.constData(), path.constData()) == 0;
    if (!ok) {
        const int e = errno ? errno : err;
        ::unlink(tmpl.constData());
        throw EError(QStringLiteral("Unable to write to ") + fileName_ + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(e)));
    }
    dirty_ = false;
    // Taking over the new file's signature keeps the next refresh() from treating this write as a
    // change by another program and parsing it again.
    struct stat after {};
    if (::stat(path.constData(), &after) == 0) {
        sig_.size = after.st_size;
        sig_.mtimeNs = int64_t(after.st_mtim.tv_sec) * 1000000000 + after.st_mtim.tv_nsec;
        sig_.inode = int64_t(after.st_ino);
    }
    loaded_ = true;
}

// To be called after the lines and indexes are consistent, since outside a batch it writes at once
// and may throw.
void TKVIniFile::changed() {
    dirty_ = true;
    if (updateDepth_ == 0) flush();
}

// Only the outermost call refreshes, because refresh() returns early while a batch is open. Edits
// in the batch thus build on the file as it was at this point.
void TKVIniFile::BeginUpdate() {
    if (updateDepth_ == 0) refresh();
    ++updateDepth_;
}

// An unmatched call is ignored. The depth drops before flush(), so a failed write still leaves the
// batch closed, and a batch without changes does not touch the file.
void TKVIniFile::EndUpdate() {
    if (updateDepth_ == 0) return;
    if (--updateDepth_ == 0 && dirty_) flush();
}

// ini_ is cleared before EndUpdate() so that, if the write throws, the destructor does not end an
// enclosing batch as well.
void TKVIniFile::Batch::Commit() {
    TKVIniFile* ini = std::exchange(ini_, nullptr);
    if (ini) ini->EndUpdate();
}

TKVIniFile::Batch::~Batch() {
    if (!ini_) return;
    try {
        ini_->EndUpdate();
    } catch (const std::exception& e) {
        LogMain(QStringLiteral("TKVIniFile: ") + ExceptionText(e));
    }
}

const TKVIniFile::Section* TKVIniFile::findSection(const QString& section) const {
    const auto it = sectionIndex_.constFind(TIniName{section.trimmed()});
    return it == sectionIndex_.constEnd() ? nullptr : &sections_[size_t(*it)];
}

TKVIniFile::Section* TKVIniFile::findSection(const QString& section) {
    const auto it = sectionIndex_.constFind(TIniName{section.trimmed()});
    return it == sectionIndex_.constEnd() ? nullptr : &sections_[size_t(*it)];
}

// A new section goes to the end, so existing positions stay valid and one index insert is enough.
// The returned reference lasts only until sections_ next changes.
TKVIniFile::Section& TKVIniFile::sectionForWrite(const QString& section) {
    if (Section* s = findSection(section)) return *s;
    Section s;
    s.name = section.trimmed();
    s.header = QLatin1Char('[') + s.name + QLatin1Char(']');
    s.hasHeader = true;
    sections_.push_back(std::move(s));
    sectionIndex_.insert(TIniName{sections_.back().name}, int(sections_.size()) - 1);
    return sections_.back();
}

// Returns a pointer into sections_, good only until the next refresh or edit; the readers here use
// it at once.
const TKVIniFile::Line* TKVIniFile::findLine(const QString& section, const QString& key) const {
    refresh();
    const Section* s = findSection(section);
    if (!s) return nullptr;
    const auto it = s->index.constFind(TIniName{key.trimmed()});
    return it == s->index.constEnd() ? nullptr : &s->lines[size_t(*it)];
}

// Refreshing first merges the edit into what another program may have written. Key and value are
// trimmed, so outer spaces do not survive.
void TKVIniFile::setValue(const QString& section, const QString& key, const QString& value) {
    refresh();
    Section& s = sectionForWrite(section);
    const QString k = key.trimmed();
    const TIniName name{k};
    const auto it = s.index.constFind(name);
    const QString v = value.trimmed();
    if (it != s.index.constEnd()) {
        Line& l = s.lines[size_t(*it)];
        // An unchanged value causes no write, which leaves the file and its time alone.
        if (l.value == v) return;
        l.value = v;
    } else {
        // After the last non-empty line of the section.
        qsizetype at = qsizetype(s.lines.size());
        while (at > 0 && s.lines[size_t(at - 1)].raw.trimmed().isEmpty() && !s.lines[size_t(at - 1)].isKey) --at;
        // raw stays empty for a key made here, so the loop above also has to test isKey, or it
        // would take such a key for a blank line.
        Line l;
        l.isKey = true;
        l.key = k;
        l.value = v;
        s.lines.insert(s.lines.begin() + at, std::move(l));
        // For "a=1", "b=2" and a blank line, at is 2 and the size becomes 4: the blank line has
        // moved, so a full reindex is needed. Only a line added at the very end can skip it.
        if (at == qsizetype(s.lines.size()) - 1) s.index.insert(name, int(at));
        else s.reindex();
    }
    changed();
}

// A key present with an empty value returns that empty value; def is for a missing key only.
QString TKVIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const Line* l = findLine(section, key);
    return l ? l->value : def;
}

void TKVIniFile::WriteString(const QString& section, const QString& key, const QString& value) { setValue(section, key, value); }

int TKVIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    const Line* l = findLine(section, key);
    return l ? StrToIntDef(l->value, def) : def;
}

void TKVIniFile::WriteInteger(const QString& section, const QString& key, int value) { setValue(section, key, QString::number(value)); }

qint64 TKVIniFile::ReadInt64(const QString& section, const QString& key, qint64 def) const {
    const Line* l = findLine(section, key);
    return l ? StrToInt64Def(l->value, def) : def;
}

void TKVIniFile::WriteInt64(const QString& section, const QString& key, qint64 value) { setValue(section, key, QString::number(value)); }

// Accepts the words true and false in any case, otherwise a number where non-zero means true.
// Other text falls back to def, passed through as 1 or 0.
bool TKVIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    const Line* l = findLine(section, key);
    if (!l) return def;
    if (l->value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (l->value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    return StrToIntDef(l->value, def ? 1 : 0) != 0;
}

void TKVIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    setValue(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TKVIniFile::ReadFloat(const QString& section, const QString& key, double def) const {
    const Line* l = findLine(section, key);
    if (!l || l->value.isEmpty()) return def;
    double v = 0;
    return TextToFloat(l->value, v) ? v : def;
}

void TKVIniFile::WriteFloat(const QString& section, const QString& key, double value) { setValue(section, key, FloatToText(value)); }
void TKVIniFile::WriteSingle(const QString& section, const QString& key, float value) { setValue(section, key, SingleToText(value)); }

// The number key wins and is returned as stored, whatever the kind. The default -246.9 lies below
// the -123.45 limit, so a missing or unreadable number leads on to the text key. From a text
// parsed as 45000.75, a date read gives 45000 and a time read 0.75.
double TKVIniFile::readPair(const QString& section, const QString& key, double def, int kind) const {
    const double v = ReadFloat(section, key + QLatin1Char('f'), -246.9);
    if (v >= -123.45) return v;
    const Line* l = findLine(section, key);
    if (!l) return def;
    double parsed = 0;
    if (!ParseDateTimeText(l->value, parsed)) return def;
    if (kind == kDate) return std::floor(parsed);
    if (kind == kTime) return parsed - std::floor(parsed);
    return parsed;
}

// The kind shapes only the text; the number is written from the value as given. 86400000 is the
// milliseconds in a day, so a remainder of 0 means there is no time part to show.
void TKVIniFile::writePair(const QString& section, const QString& key, double value, int kind) {
    QString format = QStringLiteral("dd.mm.yyyy hh:nn:ss");
    if (kind == kDate) format = QStringLiteral("dd.mm.yyyy");
    else if (kind == kTime) format = QStringLiteral("hh:nn:ss");
    else if (DateTimeToUnixMs(value) % 86400000 == 0) format = QStringLiteral("dd.mm.yyyy");  // midnight: the date alone
    // Both keys reach the file in one replace; inside a batch nothing is written yet.
    BeginUpdate();
    setValue(section, key + QLatin1Char('f'), FloatToText(value));
    setValue(section, key, FormatDateTime(format, value));
    EndUpdate();
}

double TKVIniFile::ReadDate(const QString& s, const QString& k, double def) const { return readPair(s, k, def, kDate); }
double TKVIniFile::ReadDateTime(const QString& s, const QString& k, double def) const { return readPair(s, k, def, kDateTime); }
double TKVIniFile::ReadTime(const QString& s, const QString& k, double def) const { return readPair(s, k, def, kTime); }
void TKVIniFile::WriteDate(const QString& s, const QString& k, double v) { writePair(s, k, v, kDate); }
void TKVIniFile::WriteDateTime(const QString& s, const QString& k, double v) { writePair(s, k, v, kDateTime); }
void TKVIniFile::WriteTime(const QString& s, const QString& k, double v) { writePair(s, k, v, kTime); }

bool TKVIniFile::SectionExists(const QString& section) const {
    refresh();
    return findSection(section) != nullptr;
}

bool TKVIniFile::ValueExists(const QString& section, const QString& key) const { return findLine(section, key) != nullptr; }

// The index knows only the first line of each key, so comparing positions drops duplicates: with
// "A=1" and "a=2" at 0 and 1, both look up 0 and the second is skipped.
QStringList TKVIniFile::ReadSection(const QString& section) const {
    refresh();
    QStringList keys;
    if (const Section* s = findSection(section)) {
        for (int i = 0; i < int(s->lines.size()); ++i) {
            const Line& l = s->lines[size_t(i)];
            if (l.isKey && s->index.value(TIniName{l.key}, -1) == i) keys.append(l.key);
        }
    }
    return keys;
}

// Of sections with the same name only the first is listed, the same one findSection() returns.
QStringList TKVIniFile::ReadSections() const {
    refresh();
    QStringList names;
    for (int i = 0; i < int(sections_.size()); ++i) {
        const Section& s = sections_[size_t(i)];
        if (s.hasHeader && sectionIndex_.value(TIniName{s.name}, -1) == i) names.append(s.name);
    }
    return names;
}

QStringList TKVIniFile::ReadSectionValues(const QString& section) const {
    refresh();
    QStringList out;
    if (const Section* s = findSection(section)) {
        for (int i = 0; i < int(s->lines.size()); ++i) {
            const Line& l = s->lines[size_t(i)];
            if (l.isKey && s->index.value(TIniName{l.key}, -1) == i) out.append(l.key + QLatin1Char('=') + l.value);
        }
    }
    return out;
}

// Compares names across the whole vector instead of using the index, which knows just the first
// match; a later section of the same name would otherwise come into view. If nothing matches, no
// write happens.
void TKVIniFile::EraseSection(const QString& section) {
    refresh();
    const TIniName name{section.trimmed()};
    bool any = false;
    for (size_t i = 0; i < sections_.size();) {
        if (sections_[i].hasHeader && TIniName{sections_[i].name} == name) {
            // The next section moves into position i, so i is not advanced here.
            sections_.erase(sections_.begin() + qsizetype(i));
            any = true;
        } else {
            ++i;
        }
    }
    if (!any) return;
    reindexSections();
    changed();
}

void TKVIniFile::DeleteKey(const QString& section, const QString& key) {
    refresh();
    Section* s = findSection(section);
    if (!s) return;
    const auto it = s->index.constFind(TIniName{key.trimmed()});
    if (it == s->index.constEnd()) return;
    s->lines.erase(s->lines.begin() + *it);
    // Lines after the erased one have moved up by one, so the stored positions must be rebuilt
    // before changed() or another lookup.
    s->reindex();
    changed();
}
