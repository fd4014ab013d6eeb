#include "history/sr_QBaseObject.h"

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Text.h"
#include "core/mn_Time.h"
#include "history/sr_QBaseFlush.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int kReleaseTicks = 3;
constexpr int kReadOnlyReleaseDays = 120;
// Translated when used (the interface language is chosen after static initialisation).
QString notFound() { return QCoreApplication::translate("TQBase", "Не найден запрошенный блок данных."); }

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// Whole milliseconds, rounded once (half away from zero, as llround).
inline int64_t ToMs(double dt) {
    const double v = dt * double(kMsPerDay);
    return v >= 0 ? int64_t(v + 0.5) : std::llround(v);
}

QString DateTimeText(double dt) { return FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), dt); }

void LogToProgram(const QString& text) { LogMain(text); }

bool ValidAddress(int64_t addr, int64_t fileSize) { return addr >= 0 && addr % kBlockSize == 0 && addr + kBlockSize <= fileSize; }

// The aggregation rule of derived bars: the first non-empty bar gives O, H
// and L, later ones raise H and lower L, the last gives C. When every source
// bar is empty only O is cleared; H, L and C keep what they held.
template <int N>
inline void Aggregate(const RBar* src, RBar& out) {
    int i = 0;
    while (i < N && src[i].O == 0) ++i;
    if (i == N) {
        out.O = 0;
        return;
    }
    float o = src[i].O, h = src[i].H, l = src[i].L, c = src[i].C;
    for (++i; i < N; ++i) {
        const RBar& b = src[i];
        if (b.O == 0) continue;
        h = b.H > h ? b.H : h;
        l = b.L < l ? b.L : l;
        c = b.C;
    }
    out = RBar{o, h, l, c};
}

// One step of the same rule: folds bar b into acc (acc.O == 0: nothing yet).
inline void Fold(RBar& acc, const RBar& b) {
    if (b.O == 0) return;
    if (acc.O == 0) {
        acc = b;
        return;
    }
    acc.H = b.H > acc.H ? b.H : acc.H;
    acc.L = b.L < acc.L ? b.L : acc.L;
    acc.C = b.C;
}

// The aggregate of row[0..n) after bar k of the row changed, through the
// row's running aggregate: the bars before k are taken from it (extending
// it up to k), the others are folded in. The result is Aggregate's over the
// row's first n bars (none when n <= 0).
inline void AggregateFrom(const RBar* row, int n, int k, int rowId, RdbData::RFold& fold, RBar& out) {
    if (fold.Row != rowId || k < fold.Count) {
        fold.Row = int16_t(rowId);
        fold.Count = 0;
        fold.Acc = RBar{};
    }
    while (fold.Count < k && fold.Count < n) Fold(fold.Acc, row[fold.Count++]);
    RBar acc = fold.Acc;
    for (int i = fold.Count; i < n; ++i) Fold(acc, row[i]);
    if (acc.O == 0) out.O = 0;
    else out = acc;
}

// The exact bounds of the filled five-minute and hour bars of a block.
void FindTops(RdbData& data) {
    int k = kQBaseFives - 1;
    while (k >= 0 && data.m5()[k].O == 0) --k;
    data.Top5 = int16_t(k);
    k = kQBaseHours - 1;
    while (k >= 0 && data.mH()[k].O == 0) --k;
    data.TopH = int16_t(k);
}

}  // namespace

// ---- Owner defaults ----

void TQBaseOwner::lg(const QString& text) { LogMain(text); }
void TQBaseOwner::lgd(const QString& text) { LogMain(text); }
void TQBaseOwner::Eo(const QString& text) { LogError(text); }

// ---- Opening and closing ----

TQBase::TQBase(const QString& BaseFile, TQBaseOwner* pPar) : Par_(pPar ? pPar : &defaultOwner_), baseFile_(BaseFile) {
    try {
        open();
    } catch (const std::exception& e) {
        report(QStringLiteral("QBase.Create: "), ExceptionText(e));
        Started_ = false;
        close();
    }
}

TQBase::~TQBase() {
    try {
        if (Started_) {
            SaveData(false);
            DecodeIni_->WriteString(QStringLiteral("Start"), QStringLiteral("Start"), QStringLiteral("0"));
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("QBase.Destroy: "), ExceptionText(e));
    }
    close();
}

void TQBase::report(const QString& prefix, const QString& message) const { Par_->Eo(prefix + message); }

void TQBase::reportFlushErrors() {
    if (!flusher_) return;
    for (const QString& e : flusher_->TakeErrors()) report(QStringLiteral("QBase.SaveData.Flush: "), e);
}

void TQBase::WaitFlushed() {
    if (!flusher_) return;
    flusher_->Drain();
    reportFlushErrors();
}

int64_t TQBase::FlushesRun() const { return flusher_ ? flusher_->JobsRun() : 0; }

int64_t TQBase::today() const { return FloorDiv(ToMs(NowGmt1()), kMsPerDay); }

void TQBase::open() {
    Started_ = false;
    CorrectedHeader_ = TCorrectedHeader{};
    CorrectedList_.clear();
    CorrectedChange_ = false;

    const QFileInfo fi(baseFile_);
    QDir().mkpath(fi.path());
    // One process at a time: the lock is taken before the check may touch
    // the files and held until the engine closes.
    lockFile_ = fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".lock");
    fdLock_ = ::open(QFile::encodeName(lockFile_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fdLock_ < 0) throw EError(QStringLiteral("cannot open ") + lockFile_ + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
    if (::flock(fdLock_, LOCK_EX | LOCK_NB) != 0)
        throw EError(QCoreApplication::translate("TQBase", "База данных уже открыта другой копией программы: ") + baseFile_);

    Par_->lg(QCoreApplication::translate("TQBase", "Проверка базы данных"));
    const int check = QBaseCheck(baseFile_);
    switch (check) {
        case qcrOk: Par_->lg(QCoreApplication::translate("TQBase", "Проверка базы данных: ok")); break;
        case qcrDeferred: Par_->lg(QCoreApplication::translate("TQBase", "Проверка базы данных: отложена пользователем")); break;
        case qcrMaintenance: Par_->lg(QCoreApplication::translate("TQBase", "Проверка базы данных: режим ручного восстановления")); return;
        case qcrCancelled: Par_->lg(QCoreApplication::translate("TQBase", "Проверка базы данных: отменена пользователем")); return;
        default: Par_->lg(QCoreApplication::translate("TQBase", "Проверка базы данных: критическая ошибка")); return;
    }

    Par_->lg(QCoreApplication::translate("TQBase", "Загрузка базы данных:") + QLatin1Char(' ') + baseFile_);
    indexFile_ = QBaseSiblingFile(baseFile_, QStringLiteral(".i1"));
    baseIdFile_ = QBaseSiblingFile(baseFile_, QStringLiteral(".s1"));
    correctedFile_ = QBaseSiblingFile(baseFile_, QStringLiteral(".c1"));
    journalFile_ = fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".j1");
    BaseID_.assign(kMaxBaseID + 1, 0);
    LocalID_.assign(kMaxSymbolID + 1, 0);

    auto openRw = [](const QString& path, int flags) {
        const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0644);
        if (fd < 0) throw EError(QStringLiteral("cannot open ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
        return fd;
    };
    fdQ_ = openRw(baseFile_, O_RDWR);
    fdI_ = openRw(indexFile_, O_RDWR);
    const bool newJournal = !QFileInfo::exists(journalFile_);
    fdJ_ = openRw(journalFile_, O_RDWR | O_CREAT);
    if (newJournal && sync_) {
        try {
            SyncFolderOf(journalFile_);
        } catch (const std::exception& e) {
            report(QStringLiteral("QBase.Create: "), ExceptionText(e));
        }
    }
    flusher_ = std::make_unique<TQBaseFlusher>(fdQ_, fdI_, correctedFile_, fdJ_);
    unflushed_.clear();
    lastJournal_ = 0;
    DecodeIni_ = std::make_unique<TKVIniFile>(baseIdFile_);

    // Every symbol starts with an empty day list that already spans the
    // coming days.
    const int64_t t = today();
    symbols_.clear();
    for (TSymbol* s : SymbolList) {
        s->QBaseMin = 0;
        s->QBaseMax = 0;
        s->DayList.Clear();
        s->DayList.Put(int(t + 10), nullptr);
        symbols_.push_back(s);
    }

    // Base numbers of the BaseID file. Symbols of the same upper-case name (a
    // deleted one and its new twin) share one number and one history: days
    // are filed under the first symbol of the name in list order that is not
    // marked deleted (or the first of the name), and every symbol of the name
    // takes the name's lowest number for its new days. A name listed under
    // several numbers (as an earlier build wrote for twins) keeps all its
    // days under the same symbol.
    {
        QHash<QString, TSymbolBasic*> preferred;
        for (TSymbol* s : SymbolList) {
            if (s->ID < 1 || s->ID > kMaxSymbolID) continue;
            auto it = preferred.find(s->UpperName);
            if (it == preferred.end()) preferred.insert(s->UpperName, s);
            else if ((*it)->Deleted && !s->Deleted) *it = s;
        }
        QHash<QString, int> lowest;
        const QStringList keys = DecodeIni_->ReadSection(QStringLiteral("Main"));
        for (const QString& k : keys) {
            bool ok = false;
            const int n = k.trimmed().toInt(&ok);
            if (!ok || n < 1 || n > kMaxBaseID) continue;
            const QString name = DecodeIni_->ReadString(QStringLiteral("Main"), k, QString()).trimmed().toUpper();
            auto p = preferred.constFind(name);
            if (name.isEmpty() || p == preferred.constEnd()) continue;
            BaseID_[size_t(n)] = (*p)->ID;
            auto it = lowest.find(name);
            if (it == lowest.end() || n < *it) lowest.insert(name, n);
        }
        for (TSymbol* s : SymbolList) {
            if (s->ID < 1 || s->ID > kMaxSymbolID) continue;
            auto it = lowest.constFind(s->UpperName);
            if (it != lowest.constEnd()) LocalID_[size_t(s->ID)] = *it;
        }
    }

    Par_->lg(QCoreApplication::translate("TQBase", "Чтение индексного файла..."));
    readCorrected();
    recoverJournal();
    reconcileSizes();
    readIndex();
    BlockListCheck(CorrectedList_, QStringLiteral("QBase.Create.BlockList1: "), &LogToProgram);
    Par_->lg(QCoreApplication::translate("TQBase", "Чтение индексного файла: ok"));

    Par_->lg(QCoreApplication::translate("TQBase", "Чтение файла s1..."));
    bool debug = false;
    if (QCoreApplication::instance()) {
        const QStringList args = QCoreApplication::arguments();
        debug = args.size() > 1 && args[1].compare(QLatin1String("/DEBUG"), Qt::CaseInsensitive) == 0;
    }
    {
        // An earlier build kept a section "LocalID" here; the file holds only
        // its own sections again from this write on.
        TKVIniFile::Batch batch(*DecodeIni_);
        if (DecodeIni_->SectionExists(QStringLiteral("LocalID"))) DecodeIni_->EraseSection(QStringLiteral("LocalID"));
        DecodeIni_->WriteString(QStringLiteral("Start"), QStringLiteral("Start"), debug ? QStringLiteral("0") : QStringLiteral("1"));
        batch.Commit();
    }
    if (!DecodeIni_->ReadBool(QStringLiteral("Start"), QStringLiteral("Check"), false)) {
        DecodeIni_->WriteBool(QStringLiteral("Start"), QStringLiteral("Check"), true);
        BaseCheck();
    }
    if (CorrectedChange_) {
        writeCorrected(sync_);
        CorrectedChange_ = false;
    }
    Par_->lg(QCoreApplication::translate("TQBase", "Чтение файла s1: ok"));
    Par_->lg(QCoreApplication::translate("TQBase", "Проверена БД в ") + baseFile_);
    Started_ = true;
}

void TQBase::close() {
    for (RldDay& d : days_) {
        delete d.Data;
        d.Data = nullptr;
    }
    // Only symbols still in the list can hold our days.
    for (TSymbol* s : SymbolList) {
        if (std::find(symbols_.begin(), symbols_.end(), s) == symbols_.end() && s->DayList.Count() == 0) continue;
        s->DayList.Clear();
        s->QBaseMin = 0;
        s->QBaseMax = 0;
    }
    symbols_.clear();
    days_.clear();
    dirty_.clear();
    loaded_.clear();
    DecodeIni_.reset();
    // The flusher finishes its work before the files it flushes are closed.
    if (flusher_) {
        flusher_->Drain();
        reportFlushErrors();
        flusher_.reset();
    }
    for (int* fd : {&fdQ_, &fdI_, &fdJ_, &fdLock_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    Started_ = false;
}

void TQBase::readCorrected() {
    QFile f(correctedFile_);
    if (!f.open(QIODevice::ReadOnly)) throw EError(QStringLiteral("cannot open ") + correctedFile_);
    const QByteArray bytes = f.readAll();
    if (bytes.size() < kCorrectedHeaderSize) return;  // an empty file is an empty list
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    CorrectedHeader_ = DecodeCorrectedHeader(p);
    int64_t count = CorrectedHeader_.SpikeCount;
    const int64_t room = (int64_t(bytes.size()) - kCorrectedHeaderSize) / kBlockRecordSize;
    if (count < 0 || count > room) {
        LogMain(QStringLiteral("QBase.Create.Corrected: SpikeCount %1, records %2").arg(count).arg(room));
        count = std::clamp<int64_t>(count, 0, room);
        CorrectedChange_ = true;
    }
    CorrectedList_.reserve(size_t(count));
    for (int64_t i = 0; i < count; ++i) CorrectedList_.push_back(DecodeBlock(p + kCorrectedHeaderSize + kBlockRecordSize * i));
}

void TQBase::recoverJournal() {
    // A save pass cut short may have written a block only in part (a killed
    // process stops a write between two pages) or without its index record.
    // Every block the journal names gets its derived bars and daily values
    // rebuilt from its minute bars, and its header copied into its index
    // record, so each block and its record agree again.
    const int64_t size = FdSize(fdJ_);
    if (size < 8) return;
    uint8_t head[8];
    PreadAll(fdJ_, head, 8, 0, "journal");
    int64_t count = GetI64(head);
    if (count <= 0) return;
    count = std::min(count, (size - 8) / 8);
    std::vector<uint8_t> buf(size_t(count * 8));
    if (count > 0) PreadAll(fdJ_, buf.data(), count * 8, 8, "journal");
    const int64_t qSize = FdSize(fdQ_), iSize = FdSize(fdI_);
    int fixed = 0;
    std::vector<uint8_t> block(static_cast<size_t>(kBlockSize));
    auto data = std::make_unique<RdbData>();
    for (int64_t k = 0; k < count; ++k) {
        const int64_t addr = GetI64(buf.data() + 8 * k);
        const int64_t rec = addr / kBlockSize * kIndexRecordSize;
        if (!ValidAddress(addr, qSize) || rec + kIndexRecordSize > iSize) continue;
        PreadAll(fdQ_, block.data(), kBlockSize, addr, "base file");
        RdbDay d = DecodeDayHeader(block.data());
        if (!CheckDayHeader(d)) continue;
        DecodeBarBlock(block.data() + kDayHeaderSize, *data);
        for (int b = 0; b < kQBaseFives; ++b) Aggregate<5>(data->m1() + 5 * b, data->m5()[b]);
        for (int a = 0; a < kQBaseHours; ++a) Aggregate<12>(data->m5() + 12 * a, data->mH()[a]);
        RBar day{d.O, d.H, d.L, d.C};
        Aggregate<kQBaseHours>(data->mH(), day);
        d.O = day.O;
        d.H = day.H;
        d.L = day.L;
        d.C = day.C;
        std::vector<uint8_t> rebuilt(static_cast<size_t>(kBlockSize));
        EncodeDayHeader(d, rebuilt.data());
        EncodeBarBlock(*data, rebuilt.data() + kDayHeaderSize);
        if (rebuilt != block) PwriteAll(fdQ_, rebuilt.data(), kBlockSize, addr, "base file");
        uint8_t out[kIndexRecordSize];
        EncodeIndexRecord(addr, d, out);
        PwriteAll(fdI_, out, kIndexRecordSize, rec, "index file");
        ++fixed;
    }
    uint8_t zero[8] = {};
    PwriteAll(fdJ_, zero, 8, 0, "journal");
    if (fixed) Par_->lgd(QStringLiteral("QBase.Create.Journal: %1").arg(fixed));
}

void TQBase::reconcileSizes() {
    const int64_t q = FdSize(fdQ_), i = FdSize(fdI_);
    const int64_t cB = CorrectedHeader_.BaseFileSize, cI = CorrectedHeader_.IndexFileSize;
    if (q == cB && i == cI) return;
    auto consistent = [](int64_t qs, int64_t is) { return qs % kBlockSize == 0 && is % kIndexRecordSize == 0 && qs / kBlockSize == is / kIndexRecordSize; };
    if (consistent(cB, cI) && cB <= q && q <= cB + kBlockSize && cI <= i && i <= cI + kIndexRecordSize) {
        // A day creation was cut short. Its block holds no bars yet.
        bool emptyTail = true;
        if (q == cB + kBlockSize) {
            std::vector<uint8_t> bars(static_cast<size_t>(kBarBlockSize));
            PreadAll(fdQ_, bars.data(), kBarBlockSize, cB + kDayHeaderSize, "base file");
            emptyTail = std::all_of(bars.begin(), bars.end(), [](uint8_t b) { return b == 0; });
        }
        if (emptyTail) {
            if (!consistent(q, i)) {
                if (::ftruncate(fdQ_, off_t(cB)) != 0 || ::ftruncate(fdI_, off_t(cI)) != 0)
                    throw EError(QStringLiteral("ftruncate: ") + QString::fromLocal8Bit(strerror(errno)));
                Par_->lgd(QStringLiteral("QBase.Create: unfinished day removed at %1").arg(cB));
            }
            CorrectedChange_ = true;
            return;
        }
    }
    if (consistent(q, i)) {
        CorrectedChange_ = true;  // the sizes recorded in the corrected file are brought up to date
        return;
    }
    LogMain(QStringLiteral("QBase.Create.Sizes: base %1, index %2, recorded %3, %4").arg(q).arg(i).arg(cB).arg(cI));
}

void TQBase::readIndex(const std::vector<bool>* only) {
    // At opening the files' sizes are the engine's; later (a filtered read
    // while running) the engine's own sizes stand and only what is on disk
    // is read.
    if (!only) {
        qSize_ = FdSize(fdQ_);
        iSize_ = FdSize(fdI_);
    }
    const int64_t records = std::min(iSize_, FdSize(fdI_)) / kIndexRecordSize;
    const int64_t tick = AccessTick;
    constexpr int64_t kChunk = 32768;  // records per read
    std::vector<uint8_t> buf(size_t(std::min(records, kChunk) * kIndexRecordSize));
    for (int64_t first = 0; first < records; first += kChunk) {
        const int64_t n = std::min(kChunk, records - first);
        PreadAll(fdI_, buf.data(), n * kIndexRecordSize, first * kIndexRecordSize, "index file");
        for (int64_t k = 0; k < n; ++k) {
            int64_t addr = 0;
            RdbDay hdr;
            DecodeIndexRecord(buf.data() + k * kIndexRecordSize, addr, hdr);
            if (!CheckDayHeader(hdr)) {
                Par_->lgd(QStringLiteral("QBase.Create.InvalidData1: ") + DateTimeText(hdr.Day) + QStringLiteral(" SymbolID ") + QString::number(hdr.BaseID));
                continue;
            }
            // Record c describes block c and nothing else: a record naming
            // another address is damage, and its day is left out rather
            // than written through into another day's block.
            if (addr != (first + k) * kBlockSize || !ValidAddress(addr, qSize_)) {
                Par_->lgd(QStringLiteral("QBase.Create.InvalidAddr: ") + DateTimeText(hdr.Day) + QStringLiteral(" SymbolID ") +
                          QString::number(hdr.BaseID) + QStringLiteral(" Addr ") + QString::number(addr));
                continue;
            }
            if (only && (size_t(hdr.BaseID) >= only->size() || !(*only)[size_t(hdr.BaseID)])) continue;
            const int id = BaseID_[size_t(hdr.BaseID)];
            if (id == 0) continue;
            TSymbolBasic* s = GetSymbolByID(id);
            if (!s) continue;
            RldDay& d = days_.emplace_back();
            d.Addr = addr;
            d.Day = hdr;
            d.LastAccess = tick;
            d.LocalID = id;
            s->DayList.Put(hdr.Day, &d);
            MinMax(&d);
        }
    }
}

// ---- Base numbers ----

namespace {
// Gives the old name's base numbers in a BaseID file the new name; returns
// how many were renamed.
int renameNumbers(TKVIniFile& ids, TSymbolBasic* symbol, const QString& oldUpper) {
    if (oldUpper.isEmpty() || oldUpper == symbol->UpperName) return 0;
    // A live twin of the old name keeps the history.
    for (TSymbol* s : SymbolList) {
        if (s != symbol && !s->Deleted && s->UpperName == oldUpper) return 0;
    }
    int renamed = 0;
    TKVIniFile::Batch batch(ids);
    for (const QString& k : ids.ReadSection(QStringLiteral("Main"))) {
        bool ok = false;
        const int n = k.trimmed().toInt(&ok);
        if (!ok || n < 1 || n > kMaxBaseID) continue;
        if (ids.ReadString(QStringLiteral("Main"), k, QString()).trimmed().toUpper() != oldUpper) continue;
        ids.WriteString(QStringLiteral("Main"), k, symbol->UpperName);
        ++renamed;
    }
    batch.Commit();
    return renamed;
}
}  // namespace

void TQBase::RenameSymbol(TSymbolBasic* symbol, const QString& oldUpperName) {
    try {
        if (!Started_ || !symbol || !DecodeIni_) return;
        if (renameNumbers(*DecodeIni_, symbol, oldUpperName) > 0)
            Par_->lgd(QStringLiteral("QBase.RenameSymbol: ") + oldUpperName + QStringLiteral(" -> ") + symbol->UpperName);
    } catch (const std::exception& e) {
        report(QStringLiteral("QBase.RenameSymbol: "), ExceptionText(e));
    }
}

void TQBase::RenameInFiles(const QString& baseFile, TSymbolBasic* symbol, const QString& oldUpperName) {
    const QString idFile = QBaseSiblingFile(baseFile, QStringLiteral(".s1"));
    if (!symbol || !QFileInfo::exists(idFile)) return;
    TKVIniFile ids(idFile);
    renameNumbers(ids, symbol, oldUpperName);
}

void TQBase::AdoptSymbol(TSymbolBasic* symbol) {
    try {
        if (!Started_ || !symbol || symbol->ID < 1 || symbol->ID > kMaxSymbolID) return;
        if (size_t(symbol->ID) >= LocalID_.size()) return;
        if (std::find(symbols_.begin(), symbols_.end(), symbol) == symbols_.end()) {
            symbols_.push_back(symbol);
            if (symbol->DayList.Count() == 0) symbol->DayList.Put(int(today() + 10), nullptr);
        }
        const QString upper = symbol->UpperName;
        std::vector<int> numbers;
        for (const QString& k : DecodeIni_->ReadSection(QStringLiteral("Main"))) {
            bool ok = false;
            const int n = k.trimmed().toInt(&ok);
            if (!ok || n < 1 || n > kMaxBaseID || size_t(n) >= BaseID_.size()) continue;
            if (DecodeIni_->ReadString(QStringLiteral("Main"), k, QString()).trimmed().toUpper() == upper) numbers.push_back(n);
        }
        if (numbers.empty()) return;  // a new name: its first day gets a number
        std::sort(numbers.begin(), numbers.end());
        LocalID_[size_t(symbol->ID)] = numbers.front();
        // A live symbol of the name keeps the history; the new one shares the number.
        for (const int n : numbers) {
            const int holder = BaseID_[size_t(n)];
            if (holder == 0 || holder == symbol->ID) continue;
            const TSymbolBasic* h = GetSymbolByID(holder);
            if (h && !h->Deleted) return;
        }
        std::vector<bool> unloaded(BaseID_.size(), false);
        bool anyUnloaded = false;
        std::vector<bool> mine(BaseID_.size(), false);
        for (const int n : numbers) {
            mine[size_t(n)] = true;
            if (BaseID_[size_t(n)] == 0) {
                unloaded[size_t(n)] = true;
                anyUnloaded = true;
            }
            BaseID_[size_t(n)] = symbol->ID;
        }
        // Days held by the deleted twin move over to the new symbol.
        for (RldDay& d : days_) {
            if (d.LocalID == symbol->ID || d.Day.BaseID < 1 || size_t(d.Day.BaseID) >= mine.size() || !mine[size_t(d.Day.BaseID)]) continue;
            if (TSymbolBasic* old = GetSymbolByID(d.LocalID)) {
                if (old->DayList.Get(d.Day.Day) == &d) old->DayList.Put(d.Day.Day, nullptr);
            }
            d.LocalID = symbol->ID;
            symbol->DayList.Put(d.Day.Day, &d);
            MinMax(&d);
        }
        // Numbers no loaded symbol held (the deleted twin was not loaded at
        // this start): their days are read from the index now.
        if (anyUnloaded) readIndex(&unloaded);
        Par_->lgd(QStringLiteral("QBase.AdoptSymbol: ") + symbol->Name + QStringLiteral(" SymbolID ") + QString::number(symbol->ID));
    } catch (const std::exception& e) {
        report(QStringLiteral("QBase.AdoptSymbol: "), ExceptionText(e));
    }
}

int TQBase::BaseNumberOf(int symbolID) const {
    return (symbolID >= 1 && size_t(symbolID) < LocalID_.size()) ? LocalID_[size_t(symbolID)] : 0;
}

int TQBase::SymbolOfBaseNumber(int baseID) const {
    return (baseID >= 1 && size_t(baseID) < BaseID_.size()) ? BaseID_[size_t(baseID)] : 0;
}

int TQBase::freeID(const QString& upperName) {
    if (upperName.isEmpty()) return -1;
    int highest = 0;
    const QStringList keys = DecodeIni_->ReadSection(QStringLiteral("Main"));
    for (const QString& k : keys) {
        bool ok = false;
        const int n = k.trimmed().toInt(&ok);
        if (!ok || n <= 0) continue;
        highest = std::max(highest, n);
        if (DecodeIni_->ReadString(QStringLiteral("Main"), k, QString()).trimmed().toUpper() == upperName) return n;
    }
    return highest + 1;
}

int TQBase::GetFreeID(const QString& SymbolName) {
    try {
        return freeID(SymbolName.toUpper());
    } catch (const std::exception& e) {
        report(QStringLiteral("QBase.GetFreeID: "), ExceptionText(e));
        return -1;
    }
}

// ---- Days ----

void TQBase::MinMax(PldDay Day) {
    if (!Day) return;
    TSymbolBasic* s = GetSymbolByID(Day->LocalID);
    if (!s) return;
    const int d = Day->Day.Day;
    if (s->QBaseMin == 0 || d < s->QBaseMin) s->QBaseMin = d;
    if (s->QBaseMax == 0 || d > s->QBaseMax) s->QBaseMax = d;
}

void TQBase::markChanged(PldDay Day) {
    Day->Change = true;
    if (!Day->Queued) {
        Day->Queued = true;
        dirty_.push_back(Day);
    }
}

void TQBase::freeData(PldDay Day) {
    delete Day->Data;
    Day->Data = nullptr;
}

void TQBase::ClearDay(PldDay Day) {
    if (!Day) return;
    if (Day->Data) {
        std::fill(std::begin(Day->Data->bars), std::end(Day->Data->bars), RBar{});
        Day->Data->HourFold = Day->Data->DayFold = RdbData::RFold{};
    }
    Day->Day.O = Day->Day.H = Day->Day.L = Day->Day.C = 0;
}

void TQBase::loadData(PldDay Day, bool ReadOnly) {
    if (Day->Data) return;
    if (!ValidAddress(Day->Addr, qSize_))
        throw EError(QStringLiteral("invalid block address %1 (base file %2 bytes)").arg(Day->Addr).arg(qSize_));
    auto data = std::make_unique<RdbData>();
    std::vector<uint8_t> buf(static_cast<size_t>(kBarBlockSize));
    PreadAll(fdQ_, buf.data(), kBarBlockSize, Day->Addr + kDayHeaderSize, "base file");
    DecodeBarBlock(buf.data(), *data);
    FindTops(*data);
    Day->Data = data.release();
    Day->LastAccess = AccessTick;
    if (!Day->Change) Day->ReadOnly = ReadOnly;
    if (!Day->Listed) {
        Day->Listed = true;
        loaded_.push_back(Day);
    }
}

void TQBase::LoadData(PldDay& Day, bool ReadOnly) {
    try {
        if (Day) loadData(Day, ReadOnly);
    } catch (const std::exception& e) {
        report(QStringLiteral("QBase.LoadData: "), ExceptionText(e));
    }
}

bool TQBase::findDayNumber(int SymbolID, int dayNo, bool flCreate, PldDay& ADay, bool fLoad, bool ReadOnly) {
    PldDay d = ADay;
    if (!(d && d->LocalID == SymbolID && d->Day.Day == dayNo)) {
        TSymbolBasic* s = GetSymbolByID(SymbolID);
        if (!s) return false;
        d = static_cast<PldDay>(s->DayList.Get(dayNo));
        if (!d) {
            if (!flCreate) return false;
            ADay = createDay(SymbolID, dayNo);
            return ADay != nullptr;
        }
        ADay = d;
    }
    if (!d->Data && (fLoad || flCreate)) loadData(d, ReadOnly);
    d->LastAccess = AccessTick;
    // A block with unsaved changes is never marked read-only: reads must not
    // make it releasable.
    d->ReadOnly = ReadOnly && !d->Change;
    return true;
}

bool TQBase::FindDay(int SymbolID, double DT, bool flCreate, PldDay& ADay, bool fLoad, bool ReadOnly) {
    try {
        const int64_t dayNo = FloorDiv(ToMs(DT), kMsPerDay);
        if (dayNo < kMinDayNumber || dayNo > kMaxDayNumber || SymbolID < 1 || SymbolID > kMaxSymbolID) {
            report(QStringLiteral("QBase.FindDay: "), DateTimeText(DT) + QStringLiteral("  ") + QString::number(dayNo) + QStringLiteral("  ") +
                                                         QString::number(SymbolID));
            return false;
        }
        return findDayNumber(SymbolID, int(dayNo), flCreate, ADay, fLoad, ReadOnly);
    } catch (const std::exception& e) {
        report(QStringLiteral("QBase.FindDay: "), ExceptionText(e));
        return false;
    }
}

PldDay TQBase::createDay(int SymbolID, int dayNo) {
    TSymbolBasic* s = GetSymbolByID(SymbolID);
    if (!s) throw EError(QStringLiteral("SymbolID %1 not found").arg(SymbolID));
    // Nothing is entered into the day list until the block and its index
    // record are on disk, so a failure leaves no day behind.
    int base = BaseNumberOf(SymbolID);
    if (base == 0) {
        const QString upper = s->Name.toUpper();
        base = freeID(upper);
        if (base < 1 || base > kMaxBaseID)
            throw EError(QCoreApplication::translate("TQBase", "Не найден LocalID для символа %1, SymbolID: %2").arg(s->Name).arg(SymbolID));
        if (DecodeIni_->ReadString(QStringLiteral("Main"), QString::number(base), QString()).trimmed().toUpper() != upper)
            DecodeIni_->WriteString(QStringLiteral("Main"), QString::number(base), upper);
        // A twin of the same name shares the number; the number's days stay
        // filed under the symbol that holds it.
        LocalID_[size_t(SymbolID)] = base;
        if (BaseID_[size_t(base)] == 0) BaseID_[size_t(base)] = SymbolID;
    }

    const int64_t oldQ = qSize_, oldI = iSize_;
    int64_t addr = 0;
    if (qSize_ >= kBlockSize) addr = (qSize_ % kBlockSize == 0) ? qSize_ : (qSize_ / kBlockSize + 1) * kBlockSize;
    const int64_t rec = addr / kBlockSize * kIndexRecordSize;

    RdbDay hdr;
    hdr.Day = dayNo;
    hdr.BaseID = base;
    auto data = std::make_unique<RdbData>();
    data->Top5 = data->TopH = -1;
    uint8_t head[kDayHeaderSize];
    EncodeDayHeader(hdr, head);
    uint8_t idx[kIndexRecordSize];
    EncodeIndexRecord(addr, hdr, idx);
    try {
        // The new block's bars are zeros: the file is extended over them
        // (they read back as zeros) and only the header is written, so a
        // new day costs no write of 28 KB that its first save repeats.
        if (addr + kBlockSize > FdSize(fdQ_) && ::ftruncate(fdQ_, off_t(addr + kBlockSize)) != 0)
            throw EError(QStringLiteral("base file: cannot extend to %1: %2").arg(addr + kBlockSize).arg(QString::fromLocal8Bit(strerror(errno))));
        PwriteAll(fdQ_, head, kDayHeaderSize, addr, "base file");
        PwriteAll(fdI_, idx, kIndexRecordSize, rec, "index file");
    } catch (...) {
        // Take back what was appended.
        if (addr + kBlockSize > oldQ && ::ftruncate(fdQ_, off_t(oldQ)) != 0) LogMain(QStringLiteral("QBase.CreateDay: ftruncate failed"));
        if (rec + kIndexRecordSize > oldI && ::ftruncate(fdI_, off_t(oldI)) != 0) LogMain(QStringLiteral("QBase.CreateDay: ftruncate failed"));
        throw;
    }
    qSize_ = std::max(qSize_, addr + kBlockSize);
    iSize_ = std::max(iSize_, rec + kIndexRecordSize);

    RldDay& d = days_.emplace_back();
    d.Addr = addr;
    d.Day = hdr;
    d.LastAccess = AccessTick;
    d.ReadOnly = false;
    d.LocalID = SymbolID;
    d.Data = data.release();
    d.Listed = true;
    loaded_.push_back(&d);
    s->DayList.Put(dayNo, &d);
    MinMax(&d);
    markChanged(&d);

    // The corrected file records the new sizes at once, so the files agree
    // with each other whenever the program stops.
    try {
        if (CorrectedChange_) {
            writeCorrected(false);
        } else {
            // Only the sizes change: the 32-byte header is rewritten in place
            // with one write, the records stay as they are.
            CorrectedHeader_.BaseFileSize = qSize_;
            CorrectedHeader_.IndexFileSize = iSize_;
            BlockListCountSum(CorrectedList_, CorrectedHeader_.SpikeCount, CorrectedHeader_.SpikeSum);
            uint8_t head[kCorrectedHeaderSize];
            EncodeCorrectedHeader(CorrectedHeader_, head);
            const int fd = ::open(QFile::encodeName(correctedFile_).constData(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) throw EError(QStringLiteral("cannot open ") + correctedFile_ + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
            try {
                PwriteAll(fd, head, kCorrectedHeaderSize, 0, "corrected file");
            } catch (...) {
                ::close(fd);
                throw;
            }
            ::close(fd);
        }
    } catch (const std::exception& e) {
        CorrectedChange_ = true;
        report(QStringLiteral("QBase.CreateDay: "), ExceptionText(e));
    }
    return &d;
}

PldDay TQBase::CreateDay(int SymbolID, double DT) {
    try {
        const int64_t dayNo = FloorDiv(ToMs(DT), kMsPerDay);
        if (dayNo < kMinDayNumber || dayNo > kMaxDayNumber || SymbolID < 1 || SymbolID > kMaxSymbolID)
            throw EError(DateTimeText(DT) + QStringLiteral("  ") + QString::number(dayNo) + QStringLiteral("  ") + QString::number(SymbolID));
        return createDay(SymbolID, int(dayNo));
    } catch (const std::exception& e) {
        report(QStringLiteral("QBase.CreateDay: "), ExceptionText(e));
        return nullptr;
    }
}

// ---- Writing bars ----

void TQBase::putSlot(PldDay Day, TSymbolBasic* sym, int slot, float O, float H, float L, float C) {
    RdbData& data = *Day->Data;
    data.m1()[slot] = RBar{O, H, L, C};
    Day->LastAccess = AccessTick;
    if (sym && (Day->Day.Day < sym->QBaseMin || Day->Day.Day > sym->QBaseMax || sym->QBaseMin == 0)) MinMax(Day);
    const int b = slot / 5;
    Aggregate<5>(data.m1() + b * 5, data.m5()[b]);
    if (data.m5()[b].O != 0 && b > data.Top5) data.Top5 = int16_t(b);
    // The bars above the tops are empty: each level is aggregated over its
    // filled part only, which gives the same bars as the whole range, and
    // bars written in time order find the aggregate of the bars before them
    // in the running folds.
    const int a = slot / 60;
    AggregateFrom(data.m5() + a * 12, std::min(12, data.Top5 - a * 12 + 1), b - a * 12, a, data.HourFold, data.mH()[a]);
    if (data.mH()[a].O != 0 && a > data.TopH) data.TopH = int16_t(a);
    RBar day{Day->Day.O, Day->Day.H, Day->Day.L, Day->Day.C};
    AggregateFrom(data.mH(), data.TopH + 1, a, 0, data.DayFold, day);
    Day->Day.O = day.O;
    Day->Day.H = day.H;
    Day->Day.L = day.L;
    Day->Day.C = day.C;
    Day->ReadOnly = false;
    markChanged(Day);
}

void TQBase::putDayMs(PldDay& Day, int64_t ms, float O, float H, float L, float C) {
    if (!Day) throw EError(notFound());
    int64_t dayNo = FloorDiv(ms, kMsPerDay);
    const int minuteOfDay = int((ms - dayNo * kMsPerDay) / 60000);
    int slot = minuteOfDay - 1;
    if (minuteOfDay == 0) {
        // A bar stamped 00:00 closes the day before.
        dayNo -= 1;
        slot = kQBaseMinutes - 1;
    }
    TSymbolBasic* sym = GetSymbolByID(Day->LocalID);
    if (!CheckBar(O, H, L, C, true)) {
        const double DT = double(ms) / double(kMsPerDay);
        Par_->lg(QStringLiteral("%1  %2  %3  %4,%5,%6,%7")
                     .arg(QCoreApplication::translate("TQBase", "Бар не сохранен. Неправильные данные: "), sym ? sym->Name : QStringLiteral("???"),
                          FormatDateTime(QStringLiteral("  dd.mm.yyyy  hh:nn"), DT), SingleToText(O), SingleToText(H), SingleToText(L),
                          SingleToText(C)));
        return;
    }
    if (Day->Day.Day != dayNo) {
        if (dayNo < kMinDayNumber || dayNo > kMaxDayNumber || !findDayNumber(Day->LocalID, int(dayNo), true, Day, true, false)) {
            report(QStringLiteral("QBase.PutDay: "), notFound());
            return;
        }
    }
    if (!Day->Data) loadData(Day, false);
    try {
        putSlot(Day, sym, slot, O, H, L, C);
    } catch (const std::exception& e) {
        report(QStringLiteral("QBase.PutDay1: "), ExceptionText(e));
    }
}

void TQBase::PutDay(PldDay& Day, double DT, float O, float H, float L, float C) {
    try {
        putDayMs(Day, ToMs(DT), O, H, L, C);
    } catch (const std::exception& e) {
        report(QStringLiteral("QBase.PutDay2: "), ExceptionText(e));
    }
}

void TQBase::Put(int SymbolID, double DT, float O, float H, float L, float C) {
    try {
        const int64_t ms = ToMs(DT);
        const int64_t dayNo = FloorDiv(ms, kMsPerDay);
        PldDay day = nullptr;
        bool found = false;
        if (dayNo < kMinDayNumber || dayNo > kMaxDayNumber || SymbolID < 1 || SymbolID > kMaxSymbolID)
            report(QStringLiteral("QBase.FindDay: "), DateTimeText(DT) + QStringLiteral("  ") + QString::number(dayNo) + QStringLiteral("  ") +
                                                         QString::number(SymbolID));
        else
            found = findDayNumber(SymbolID, int(dayNo), true, day, true, false);
        if (!found || !day) {
            report(QStringLiteral("QBase.Put: "), notFound());
            return;
        }
        try {
            putDayMs(day, ms, O, H, L, C);
        } catch (const std::exception& e) {
            report(QStringLiteral("QBase.PutDay2: "), ExceptionText(e));
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("QBase.Put: "), ExceptionText(e));
    }
}

// ---- Saving and releasing ----

void TQBase::writeCorrected(bool sync) {
    CorrectedHeader_.BaseFileSize = FdSize(fdQ_);
    CorrectedHeader_.IndexFileSize = FdSize(fdI_);
    const std::vector<uint8_t> bytes = CorrectedFileBytes(CorrectedHeader_, CorrectedList_);
    ReplaceFileAtomic(correctedFile_, bytes.data(), int64_t(bytes.size()), sync);
}

void TQBase::SaveData(bool fSaveCorrected) {
    if (SaveFlag_) {
        // A save is already running further up the stack: it runs another
        // pass when it is done instead of this call waiting for it.
        saveAgain_ = true;
        return;
    }
    SaveFlag_ = true;
    reportFlushErrors();
    try {
        bool withCorrected = fSaveCorrected;
        do {
            saveAgain_ = false;
            savePass(withCorrected);
            withCorrected = false;
        } while (saveAgain_);
    } catch (const std::exception& e) {
        report(QStringLiteral("QBase.SaveData: "), ExceptionText(e));
    }
    SaveFlag_ = false;
}

void TQBase::savePass(bool fSaveCorrected) {
    // The days stay queued until the journal naming them is written: a pass
    // that fails before leaves every unsaved day queued for the next one.
    std::vector<PldDay> batch;
    batch.reserve(dirty_.size());
    for (PldDay d : dirty_)
        if (d->Change) batch.push_back(d);
    std::sort(batch.begin(), batch.end(), [](PldDay a, PldDay b) { return a->Addr < b->Addr; });

    int64_t journalNo = 0;
    if (!batch.empty()) {
        // The journal names the blocks of this pass, and of the passes not
        // yet flushed to the disk, until they are there. With synced writes
        // it reaches the disk before the blocks it names.
        const bool durable = sync_ && flusher_;
        if (!durable || flusher_->FlushedJournal() >= lastJournal_) unflushed_.clear();
        std::vector<int64_t> addrs = unflushed_;
        for (PldDay d : batch) addrs.push_back(d->Addr);
        std::sort(addrs.begin(), addrs.end());
        addrs.erase(std::unique(addrs.begin(), addrs.end()), addrs.end());
        std::vector<uint8_t> journal(size_t(8 + 8 * addrs.size()));
        PutI64(journal.data(), int64_t(addrs.size()));
        for (size_t k = 0; k < addrs.size(); ++k) PutI64(journal.data() + 8 + 8 * k, addrs[k]);
        if (durable) {
            journalNo = flusher_->WriteJournal(journal.data(), int64_t(journal.size()));
            SyncFd(fdJ_, "journal sync");
            lastJournal_ = journalNo;
            unflushed_ = std::move(addrs);
        } else {
            PwriteAll(fdJ_, journal.data(), int64_t(journal.size()), 0, "journal");
        }
    }
    for (PldDay d : dirty_) d->Queued = false;
    dirty_.clear();

    if (!batch.empty()) {
        std::vector<uint8_t> block(static_cast<size_t>(kBlockSize));
        for (PldDay d : batch) {
            try {
                if (!CheckDayHeader(d->Day)) {
                    report(QStringLiteral("QBase.SaveData.InvalidData1: "), DateTimeText(d->Day.Day) + QStringLiteral(" SymbolID ") + QString::number(d->Day.BaseID));
                    markChanged(d);
                    continue;
                }
                if (!ValidAddress(d->Addr, qSize_)) throw EError(QStringLiteral("invalid block address %1").arg(d->Addr));
                EncodeDayHeader(d->Day, block.data());
                int64_t len = kDayHeaderSize;
                if (d->Data) {
                    EncodeBarBlock(*d->Data, block.data() + kDayHeaderSize);
                    len = kBlockSize;
                }
                PwriteAll(fdQ_, block.data(), len, d->Addr, "base file");
                uint8_t idx[kIndexRecordSize];
                EncodeIndexRecord(d->Addr, d->Day, idx);
                PwriteAll(fdI_, idx, kIndexRecordSize, d->Addr / kBlockSize * kIndexRecordSize, "index file");
                d->Change = false;
                CorrectedChange_ = true;
            } catch (const std::exception& e) {
                report(QStringLiteral("QBase.SaveData1: "), ExceptionText(e));
                markChanged(d);
            }
        }
        // Without synced writes the journal is cleared now (a killed process
        // finds everything written); with them, by the flusher once the
        // blocks are on the disk.
        if (journalNo == 0) {
            uint8_t zero[8] = {};
            PwriteAll(fdJ_, zero, 8, 0, "journal");
        }
    }

    bool correctedWritten = false;
    if (CorrectedChange_ || fSaveCorrected) {
        try {
            BlockListCheck(CorrectedList_, QStringLiteral("QBase.SaveData.BlockList1: "), &LogToProgram);
            writeCorrected(false);
            correctedWritten = true;
        } catch (const std::exception& e) {
            report(QStringLiteral("QBase.SaveData2: "), ExceptionText(e));
        }
        CorrectedChange_ = false;
    }
    // Everything is written: a killed process loses nothing from here on.
    // The flush to the disk follows on the flusher's thread.
    if (sync_ && flusher_) flusher_->Submit(!batch.empty(), correctedWritten, journalNo);
}

void TQBase::Unload() {
    try {
        const int64_t tick = AccessTick;
        const int64_t t = today();
        size_t w = 0;
        for (size_t k = 0; k < loaded_.size(); ++k) {
            PldDay d = loaded_[k];
            if (!d->Data) {
                d->Listed = false;
                continue;
            }
            if (d->Day.Day != t && !d->Change && tick - d->LastAccess >= kReleaseTicks) {
                freeData(d);
                d->Listed = false;
                continue;
            }
            loaded_[w++] = d;
        }
        loaded_.resize(w);
    } catch (const std::exception& e) {
        report(QStringLiteral("QBase.Unload: "), ExceptionText(e));
    }
}

// ---- Corrected list ----

void TQBase::CorrectedListUpdate(std::vector<RBlock>& SpikeList, int dayNumber, int part, double endTime, bool onBoundary) {
    try {
        BlockListCheck(SpikeList, QStringLiteral("TQBase.BlockList: "), &LogToProgram);
        BlockListCheck(CorrectedList_, QStringLiteral("TQBase.BlockList1: "), &LogToProgram);
        const int day = dayNumber - kBlockDayBase;
        bool any = false;
        for (const RBlock& spike : SpikeList) {
            if (spike.Day != day) continue;
            if (part != 8 && (spike.Part != part || !(onBoundary || endTime > spike.DT))) continue;
            any = true;
            auto it = std::find_if(CorrectedList_.begin(), CorrectedList_.end(),
                                   [&](const RBlock& b) { return b.Day == spike.Day && b.Part == spike.Part; });
            if (it != CorrectedList_.end()) it->DT = spike.DT;
            else CorrectedList_.push_back(spike);
        }
        if (any) {
            BlockListCountSum(CorrectedList_, CorrectedHeader_.SpikeCount, CorrectedHeader_.SpikeSum);
            CorrectedChange_ = true;
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("TQBase.BlockList1Update: "), ExceptionText(e));
    }
}

// ---- One-time bar check ----

void TQBase::BaseCheck() {
    try {
        Par_->lg(QCoreApplication::translate("TQBase", "Производим считывание всей БД с целью проверки правильности построения баров."));
        const int64_t blocks = qSize_ / kBlockSize;
        std::vector<uint8_t> buf(static_cast<size_t>(kBlockSize));
        RdbData fileBars;
        for (int64_t b = 0; b < blocks; ++b) {
            PreadAll(fdQ_, buf.data(), kBlockSize, b * kBlockSize, "base file");
            const RdbDay hdr = DecodeDayHeader(buf.data());
            // Only blocks whose base number is known, and only the block
            // that is that symbol's day: a repair never lands in another
            // instrument's history.
            const int id = SymbolOfBaseNumber(hdr.BaseID);
            if (id == 0) continue;
            TSymbolBasic* s = GetSymbolByID(id);
            if (!s) continue;
            PldDay d = static_cast<PldDay>(s->DayList.Get(hdr.Day));
            if (!d || d->Addr != b * kBlockSize) continue;
            const RdbData* bars = d->Data;
            if (!bars) {
                DecodeBarBlock(buf.data() + kDayHeaderSize, fileBars);
                bars = &fileBars;
            }
            const int dec = s->Round();
            auto num = [dec](float v) { return QString::number(double(v), 'f', dec); };
            for (int i = 0; i < kQBaseMinutes; ++i) {
                const RBar bar = bars->m1()[i];
                if (CheckBar(bar.O, bar.H, bar.L, bar.C, true)) continue;
                const double T = double(hdr.Day) + double(i + 1) / 1440.0;
                const QString head = s->FXName + QLatin1Char(' ') + DateTimeText(T) + QLatin1Char(' ');
                const float O = bar.O, H = bar.H, L = bar.L, C = bar.C;
                RBar fixed = bar;
                auto rule = [&](bool applies, const QString& text, RBar out) {
                    if (!applies) return;
                    Par_->lg(head + text);
                    fixed = out;  // built from the original values; the last rule that applies stands
                };
                rule(O < L, QStringLiteral("O(") + num(O) + QStringLiteral(") < L(") + num(L) + QStringLiteral(")"), RBar{O, H, O, C});
                rule(O > H, QStringLiteral("O(") + num(O) + QStringLiteral(") > H(") + num(H) + QStringLiteral(")"), RBar{O, O, L, C});
                rule(C < L, QStringLiteral("C(") + num(C) + QStringLiteral(") < L(") + num(L) + QStringLiteral(")"), RBar{O, H, C, C});
                rule(C > H, QStringLiteral("C(") + num(C) + QStringLiteral(") > H(") + num(H) + QStringLiteral(")"), RBar{O, C, L, C});
                rule(L > H, QStringLiteral("L(") + num(L) + QStringLiteral(") > H(") + num(H) + QStringLiteral(")"), RBar{O, L, H, C});
                // A bar the rules leave invalid spans all four of its prices.
                if (!CheckBar(fixed.O, fixed.H, fixed.L, fixed.C, false))
                    fixed = RBar{O, std::max({O, H, L, C}), std::min({O, H, L, C}), C};
                PldDay target = d;
                PutDay(target, T, fixed.O, fixed.H, fixed.L, fixed.C);
                bars = d->Data ? d->Data : bars;
            }
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("QBase.BaseCheck: "), ExceptionText(e));
    }
}

// ---- Reading cursor ----

bool TQBase::GetRequest(int SymbolID, double DT1, double DT2, uint16_t BarType, QGet& Sym) {
    try {
        if (BarType < 1 || BarType > 4) return false;
        Sym.SymbolID = SymbolID;
        Sym.CurrDay = 0;
        Sym.CurrMin = 0;
        Sym.Day = nullptr;
        Sym.BarType = BarType;
        const int64_t loMs = ToMs(std::min(DT1, DT2)) - 60000;
        const int64_t hiMs = ToMs(std::max(DT1, DT2));
        const int64_t d1 = FloorDiv(loMs, kMsPerDay), d2 = FloorDiv(hiMs, kMsPerDay);
        int m1 = int((loMs - d1 * kMsPerDay) / 60000), m2 = int((hiMs - d2 * kMsPerDay) / 60000);
        switch (BarType) {
            case 2: m1 /= 5; m2 /= 5; break;
            case 3: m1 /= 60; m2 /= 60; break;
            case 4: m1 = 0; m2 = 0; break;
            default: break;
        }
        Sym.d1 = int32_t(std::clamp<int64_t>(d1, INT32_MIN, INT32_MAX));
        Sym.d2 = int32_t(std::clamp<int64_t>(d2, INT32_MIN, INT32_MAX));
        Sym.m1 = uint16_t(m1);
        Sym.m2 = uint16_t(m2);
        TSymbolBasic* s = GetSymbolByID(SymbolID);
        if (!s) return true;
        if (s->QBaseMin == 0) return false;
        if (Sym.d1 < s->QBaseMin) {
            Sym.d1 = s->QBaseMin;
            Sym.m1 = 0;
        }
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("QBase.GetRequest: "), ExceptionText(e));
        return false;
    }
}

bool TQBase::Get(QGet& Sym, bool ReadOnly) {
    try {
        if (Sym.BarType < 1 || Sym.BarType > 4) return false;
        static constexpr int kLast[4] = {1439, 287, 23, 0};
        static constexpr int kStep[4] = {1, 5, 60, 0};
        static constexpr int kOffset[4] = {0, kM5Offset, kMHOffset, 0};
        const int type = Sym.BarType - 1;
        const int last = kLast[type];
        TSymbolBasic* s = GetSymbolByID(Sym.SymbolID);
        if (!s) return false;
        int64_t oldest = INT64_MIN;  // computed once, when first needed
        for (;;) {
            if (Sym.CurrDay == 0) {
                Sym.CurrDay = Sym.d1;
                Sym.CurrMin = Sym.m1;
            } else if (Sym.CurrMin < last) {
                ++Sym.CurrMin;
            } else {
                Sym.CurrMin = 0;
                ++Sym.CurrDay;
            }
            if (Sym.CurrDay > Sym.d2 || (Sym.CurrDay == Sym.d2 && Sym.CurrMin > Sym.m2)) return false;
            // Nothing lies past the symbol's last stored day.
            if (Sym.CurrDay > s->QBaseMax) return false;

            PldDay prev = Sym.Day;
            if (prev && prev->Day.Day != Sym.CurrDay && prev->ReadOnly && prev->Data && !prev->Change &&
                prev->Day.Day <= (oldest == INT64_MIN ? (oldest = today() - kReadOnlyReleaseDays) : oldest)) {
                freeData(prev);
                prev->ReadOnly = false;
            }
            PldDay d = (prev && prev->LocalID == Sym.SymbolID && prev->Day.Day == Sym.CurrDay) ? prev : static_cast<PldDay>(s->DayList.Get(Sym.CurrDay));
            if (!d) {
                if (Sym.CurrDay < Sym.d2) {
                    Sym.CurrMin = uint16_t(last);
                    continue;
                }
                return false;
            }
            Sym.Day = d;
            if (Sym.BarType != 4 && !d->Data) loadData(d, ReadOnly);
            d->LastAccess = AccessTick;
            d->ReadOnly = ReadOnly && !d->Change;
            if (Sym.BarType == 4) {
                if (d->Day.O == 0) continue;
                Sym.o = d->Day.O;
                Sym.h = d->Day.H;
                Sym.l = d->Day.L;
                Sym.c = d->Day.C;
                Sym.BarMinute = int64_t(Sym.CurrDay) * 1440;
            } else {
                // Scan the rest of this day for the next non-empty bar.
                const int end = (Sym.CurrDay == Sym.d2) ? std::min<int>(Sym.m2, last) : last;
                const RBar* bars = d->Data->bars + kOffset[type];
                int j = Sym.CurrMin;
                while (j <= end && bars[j].O == 0) ++j;
                if (j > end) {
                    if (Sym.CurrDay >= Sym.d2) {
                        Sym.CurrMin = uint16_t(end);
                        return false;
                    }
                    Sym.CurrMin = uint16_t(last);
                    continue;
                }
                Sym.CurrMin = uint16_t(j);
                const RBar& b = bars[j];
                Sym.o = b.O;
                Sym.h = b.H;
                Sym.l = b.L;
                Sym.c = b.C;
                Sym.BarMinute = int64_t(Sym.CurrDay) * 1440 + int64_t(j + 1) * kStep[type];
            }
            Sym.BarDT = double(Sym.BarMinute) / 1440.0;
            return true;
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("QBase.Get: "), ExceptionText(e));
        return false;
    }
}
