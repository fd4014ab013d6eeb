#pragma once
// The database's background flusher: the fdatasync of the base, index and
// corrected files after a save pass runs on a thread of its own, so that a
// slow disk never holds the thread that stores bars (the GUI thread in the
// program). The save pass itself has written everything with pwrite and
// rename by then, so what it saved survives a killed process at once; the
// flush adds durability against a power failure.
//
// The save journal names the blocks written since the last completed flush;
// the flusher clears it once the base and index files holding them are on
// the disk, unless a newer journal has been written meanwhile.
//
// Jobs waiting behind a running one merge into one. Errors are kept until the
// owner collects them.

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class TQBaseFlusher {
public:
    TQBaseFlusher(int fdBase, int fdIndex, QString correctedFile, int fdJournal = -1);
    // Finishes the submitted work, then stops the thread.
    ~TQBaseFlusher();
    TQBaseFlusher(const TQBaseFlusher&) = delete;
    TQBaseFlusher& operator=(const TQBaseFlusher&) = delete;

    // Flush the base and index files, then (when asked) the corrected file;
    // `journal` is the number of the journal naming the blocks written (0:
    // none), cleared once they are flushed.
    void Submit(bool flushData, bool flushCorrected, int64_t journal = 0);
    // Writes the journal (serialised with its clearing) and returns its
    // number. The caller flushes it before writing the blocks it names.
    int64_t WriteJournal(const void* data, int64_t len);
    // The number of the last journal whose blocks are flushed.
    int64_t FlushedJournal();
    // True when nothing is waiting or running.
    bool Idle();
    // Waits until everything submitted so far is done.
    void Drain();
    // Error texts of finished jobs since the last call.
    QStringList TakeErrors();
    // Jobs run so far (for tests and statistics).
    int64_t JobsRun();

private:
    void run();

    const int fdBase_, fdIndex_, fdJournal_;
    const QString correctedFile_;
    std::mutex mu_;
    std::condition_variable wake_, done_;
    bool pending_ = false, busy_ = false, stop_ = false;
    bool flushData_ = false;
    bool flushCorrected_ = false;
    int64_t journal_ = 0;         // number of the journal last written
    int64_t jobJournal_ = 0;      // journal of the submitted work
    int64_t flushedJournal_ = 0;  // journal whose blocks are on the disk
    QStringList errors_;
    int64_t jobs_ = 0;
    std::thread thread_;
};
