/*
 * Runs the disk flushes that follow a save pass on one worker thread, steered by flags that mu_
 * guards. Submit sets the flags and wakes run, which copies and clears them, does the slow
 * flushing unlocked, then locks again to record the results, clear the save journal and signal
 * done_. The caller writes a journal first, then the blocks it names, and hands the journal's
 * number to Submit, so that the clearing can be matched to the right journal.
 */
#include "history/sr_QBaseFlush.h"

#include "history/sr_QBaseFiles.h"

#include <QFile>
#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// The thread member is declared last, so it starts after the mutex, flags and descriptors that run
// reads are initialised.
TQBaseFlusher::TQBaseFlusher(int fdBase, int fdIndex, QString correctedFile, int fdJournal)
    : fdBase_(fdBase), fdIndex_(fdIndex), fdJournal_(fdJournal), correctedFile_(std::move(correctedFile)), thread_([this] { run(); }) {}

TQBaseFlusher::~TQBaseFlusher() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// Holding mu_ keeps run from zeroing a journal while it is being written. A failed write throws
// before the number rises.
int64_t TQBaseFlusher::WriteJournal(const void* data, int64_t len) {
    std::lock_guard<std::mutex> lock(mu_);
    PwriteAll(fdJournal_, data, len, 0, "journal");
    return ++journal_;
}

int64_t TQBaseFlusher::FlushedJournal() {
    std::lock_guard<std::mutex> lock(mu_);
    return flushedJournal_;
}

void TQBaseFlusher::Submit(bool flushData, bool flushCorrected, int64_t journal) {
    if (!flushData && !flushCorrected) return;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // The larger number wins, so a later submission with journal 0 does not lose the number of
        // one still waiting.
        jobJournal_ = std::max(jobJournal_, journal);
        flushData_ = flushData_ || flushData;
        flushCorrected_ = flushCorrected_ || flushCorrected;
        pending_ = true;
    }
    wake_.notify_one();
}

bool TQBaseFlusher::Idle() {
    std::lock_guard<std::mutex> lock(mu_);
    return !pending_ && !busy_;
}

void TQBaseFlusher::Drain() {
    std::unique_lock<std::mutex> lock(mu_);
    done_.wait(lock, [this] { return !pending_ && !busy_; });
}

QStringList TQBaseFlusher::TakeErrors() {
    std::lock_guard<std::mutex> lock(mu_);
    QStringList out;
    out.swap(errors_);
    return out;
}

int64_t TQBaseFlusher::JobsRun() {
    std::lock_guard<std::mutex> lock(mu_);
    return jobs_;
}

void TQBaseFlusher::run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        // A stop request still finishes what was submitted before it.
        wake_.wait(lock, [this] { return pending_ || stop_; });
        if (!pending_) return;
        const bool flushData = flushData_;
        const bool flushCorrected = flushCorrected_;
        const int64_t journal = jobJournal_;
        // Cleared before unlocking, so a Submit that arrives during the flush becomes a new job
        // instead of being lost.
        flushData_ = false;
        flushCorrected_ = false;
        pending_ = false;
        busy_ = true;
        lock.unlock();

        QStringList errors;
        bool dataFlushed = false;
        if (flushData) {
            dataFlushed = true;
            // A failure of one file does not skip the other, but either failure leaves the journal
            // in place.
            for (auto [fd, what] : {std::pair{fdBase_, "base file"}, std::pair{fdIndex_, "index file"}}) {
                try {
                    SyncFd(fd, what);
                } catch (const std::exception& e) {
                    errors << QString::fromUtf8(e.what());
                    dataFlushed = false;
                }
            }
        }
        if (flushCorrected) {
            // The save pass replaced the file by a rename; the file that now
            // bears the name is the one to flush, and the rename lives in
            // the folder.
            const int fd = ::open(QFile::encodeName(correctedFile_).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::fdatasync(fd) != 0)
                errors << QStringLiteral("fdatasync ") + correctedFile_ + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno));
            if (fd >= 0) ::close(fd);
            try {
                SyncFolderOf(correctedFile_);
            } catch (const std::exception& e) {
                errors << QString::fromUtf8(e.what());
            }
        }

        lock.lock();
        // The blocks the journal names are on the disk: the journal is
        // cleared, unless a newer one names blocks not yet flushed.
        if (dataFlushed && journal > 0) {
            flushedJournal_ = std::max(flushedJournal_, journal);
            // Example: the job of journal 4 ends after journal 5 was written, so flushedJournal_
            // becomes 4 and journal 5 stays. Test and clearing share one lock, so no newer journal
            // can slip in between.
            if (journal == journal_ && fdJournal_ >= 0) {
                static const uint8_t zero[8] = {};
                try {
                    PwriteAll(fdJournal_, zero, 8, 0, "journal");
                } catch (const std::exception& e) {
                    errors << QString::fromUtf8(e.what());
                }
            }
        }
        errors_ << errors;
        ++jobs_;
        busy_ = false;
        done_.notify_all();
    }
}
