#include "history/sr_QBaseFlush.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

TQBaseFlusher::TQBaseFlusher(int fdBase, int fdIndex, QString correctedFile)
    : fdBase_(fdBase), fdIndex_(fdIndex), correctedFile_(std::move(correctedFile)), thread_([this] { run(); }) {}

TQBaseFlusher::~TQBaseFlusher() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void TQBaseFlusher::Submit(bool flushData, bool flushCorrected) {
    if (!flushData && !flushCorrected) return;
    {
        std::lock_guard<std::mutex> lock(mu_);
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
        flushData_ = false;
        flushCorrected_ = false;
        pending_ = false;
        busy_ = true;
        lock.unlock();

        QStringList errors;
        if (flushData) {
            for (int fd : {fdBase_, fdIndex_})
                if (::fdatasync(fd) != 0) errors << QStringLiteral("fdatasync: ") + QString::fromLocal8Bit(strerror(errno));
        }
        if (flushCorrected) {
            // The save pass replaced the file by a rename; the file that now
            // bears the name is the one to flush.
            const int fd = ::open(QFile::encodeName(correctedFile_).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::fdatasync(fd) != 0)
                errors << QStringLiteral("fdatasync ") + correctedFile_ + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno));
            if (fd >= 0) ::close(fd);
        }

        lock.lock();
        errors_ << errors;
        ++jobs_;
        busy_ = false;
        done_.notify_all();
    }
}
