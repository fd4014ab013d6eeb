#pragma once
// TKVIniFile: the program's settings file with the semantics of Windows
// profile files.
//
// - Sections and keys are matched without regard to case; the first match
//   wins; values are trimmed.
// - Every write goes through to the disk at once, atomically: a temporary
//   file in the same folder is written, flushed and renamed over the old one.
//   A batch (BeginUpdate/EndUpdate or TKVIniFile::Batch) collects the writes
//   and replaces the file once at its end.
// - Reads see changes that another program made to the file: the file is
//   parsed again whenever its size, time or inode changed.
// - UTF-8 (with or without BOM) and CP1251 are read; CRLF and LF line ends
//   are accepted. The file is written in UTF-8 with its own line ends.
// - Existing keys keep their spelling; comments and unknown lines are kept.
// - A new file is created readable by its owner only; a replaced file keeps
//   its permissions.
//
// Dates, times and date-times under key K are stored twice: as a number of
// days under K + "f" and as text under K.

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// A section or key name that hashes and compares without regard to case,
// so lookups need no folded copy of the name.
struct TIniName {
    QString s;
    bool operator==(const TIniName& o) const { return s.compare(o.s, Qt::CaseInsensitive) == 0; }
};
size_t qHash(const TIniName& key, size_t seed = 0) noexcept;

class TKVIniFile {
public:
    explicit TKVIniFile(const QString& fileName);
    ~TKVIniFile();
    TKVIniFile(const TKVIniFile&) = delete;
    TKVIniFile& operator=(const TKVIniFile&) = delete;

    const QString& FileName() const { return fileName_; }

    // Base reads and writes. Writes raise EError when the file cannot be
    // written; the change stays in memory and is written with the next write.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    void WriteString(const QString& section, const QString& key, const QString& value);
    int ReadInteger(const QString& section, const QString& key, int def) const;
    void WriteInteger(const QString& section, const QString& key, int value);
    qint64 ReadInt64(const QString& section, const QString& key, qint64 def) const;
    void WriteInt64(const QString& section, const QString& key, qint64 value);
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    void WriteBool(const QString& section, const QString& key, bool value);
    double ReadFloat(const QString& section, const QString& key, double def) const;
    void WriteFloat(const QString& section, const QString& key, double value);
    // A 32-bit price written in its own shortest form ("1.1", not 1.10000002384186).
    void WriteSingle(const QString& section, const QString& key, float value);

    // The date pair: number under key + "f", text under key.
    double ReadDate(const QString& section, const QString& key, double def) const;
    double ReadDateTime(const QString& section, const QString& key, double def) const;
    double ReadTime(const QString& section, const QString& key, double def) const;
    void WriteDate(const QString& section, const QString& key, double value);
    void WriteDateTime(const QString& section, const QString& key, double value);
    void WriteTime(const QString& section, const QString& key, double value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    // Keys of a section in file order, as spelled in the file (first of duplicates only).
    QStringList ReadSection(const QString& section) const;
    QStringList ReadSections() const;
    // "key=value" lines of a section.
    QStringList ReadSectionValues(const QString& section) const;
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);

    // Batch: writes inside are kept in memory and the file is replaced once at
    // the outermost EndUpdate. EndUpdate raises EError when that write fails.
    void BeginUpdate();
    void EndUpdate();
    bool InUpdate() const { return updateDepth_ > 0; }
    class Batch {
    public:
        explicit Batch(TKVIniFile& ini) : ini_(&ini) { ini_->BeginUpdate(); }
        // Ends the batch and raises on a failed write.
        void Commit();
        // Ends the batch if Commit was not called; a failure is logged.
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        TKVIniFile* ini_;
    };

    // Parses the file again now.
    void Reload();
    // Whether the file exists on disk.
    bool FileExists() const;

    // Durable writes flush the temporary file to the disk before the rename.
    // On by default; tests that write thousands of single keys may turn it off.
    static void SetDurableWrites(bool on);

private:
    struct Line {
        QString raw;     // the line as written in the file (for unknown lines and comments)
        QString key;     // key as spelled; empty for other lines
        QString value;   // trimmed value
        bool isKey = false;
    };
    struct Section {
        QString name;    // as spelled; empty for the lines before the first header
        QString header;  // raw header line
        bool hasHeader = false;
        std::vector<Line> lines;
        QHash<TIniName, int> index;  // key -> first line
        void reindex();
    };

    void refresh() const;
    void parse(const QByteArray& data);
    QByteArray serialize() const;
    void flush();
    void changed();
    const Section* findSection(const QString& section) const;
    Section* findSection(const QString& section);
    Section& sectionForWrite(const QString& section);
    const Line* findLine(const QString& section, const QString& key) const;
    void setValue(const QString& section, const QString& key, const QString& value);
    double readPair(const QString& section, const QString& key, double def, int kind) const;
    void writePair(const QString& section, const QString& key, double value, int kind);
    void reindexSections();

    QString fileName_;
    std::vector<Section> sections_;
    QHash<TIniName, int> sectionIndex_;
    bool crlf_ = false;
    bool bom_ = false;
    bool dirty_ = false;
    int updateDepth_ = 0;
    struct Signature {
        qint64 size = -1, mtimeNs = 0, inode = 0;
        bool operator==(const Signature&) const = default;
    };
    mutable Signature sig_;
    mutable bool loaded_ = false;
};

// CP1251 and UTF-8 readers shared with other text readers of the program.
QString DecodeCp1251(const QByteArray& data);
// Decodes UTF-8 when the bytes are valid UTF-8 (a BOM is dropped), else CP1251.
QString DecodeText(const QByteArray& data, bool* hadBom = nullptr);
