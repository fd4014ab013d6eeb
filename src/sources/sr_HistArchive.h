#pragma once
// Extraction of one expected member from a downloaded archive (7z or ZIP)
// with libarchive: the member must sit in the archive's root under exactly
// the expected name and be a regular file no larger than the cap. It is
// written to a private temporary file beside the destination and renamed
// into place only when complete, so a reader never sees a half-written file
// and nothing is written anywhere else.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

struct THistExtractResult {
    bool Ok = false;
    QString Error;     // why it failed (for the log)
    int64_t Size = 0;  // bytes of the extracted member
};

// Extracts `member` of `archive` to `destFile` (replaced when it exists).
THistExtractResult ExtractArchiveMember(const QString& archive, const QString& member, const QString& destFile, int64_t cap);

// The same on a worker thread; `done` runs on the main thread afterwards,
// unless `alive` has been cleared by then.
void ExtractArchiveMemberAsync(const QString& archive, const QString& member, const QString& destFile, int64_t cap,
                               std::shared_ptr<bool> alive, std::function<void(const THistExtractResult&)> done);
