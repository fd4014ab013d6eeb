/*
 * Follows a growing text file of quote lines and posts a quote for each line that passes its
 * checks. Each timer tick goes through readNew and readOpen, which feed raw bytes to a line
 * assembler; the assembler hands lines to ProcessStr, which parses, matches, filters and posts
 * them. The open descriptor fd_ and the offset fPos carry the reading position from tick to tick,
 * while a line cut by a block end waits in asm_. Start must run before ticks read anything, as it
 * clears this state and removes the old file. The source file is also deleted periodically, after
 * its unread part has been taken in.
 */
#include "sources/sr_MtText.h"

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Text.h"
#include "core/mn_Time.h"
#include "core/sr_ObjectMaker.h"
#include "core/sr_ObjectTools.h"
#include "platform/pf_Clock.h"
#include "platform/pf_Wine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <vector>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr int64_t kBlock = 20000;
// At most this much is read in one tick; the rest follows on the next ones,
// so a large backlog never holds up the event loop.
constexpr int64_t kMaxPerTick = 200 * kBlock;
// Local times are counted in days, so 20 minutes are 20 / 1440 of a day; the free space interval
// below is in milliseconds of the monotonic clock instead.
constexpr double kDeleteEvery = 20.0 / 1440.0;
constexpr int64_t kFreeSpaceEveryMs = 5 * 60000;
constexpr int64_t kMinFreeBytes = 10000000;
constexpr int kInvalidLogLimit = 10;
const char* const kTerminalFile = "C:\\Program Files\\MetaTrader\\experts\\files\\quote.txt";

int64_t monoMs() { return pf::CurrentClock().monotonicMs(); }

}  // namespace

// The static flag turns repeated calls into no-ops, so the class is registered once.
void RegisterTexterClass() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterServiceClass(QStringLiteral("TSrMtText"), [] { return new TSrMtText; });
}

// Falls back to the Windows form of the path when it has no Unix equivalent, so the result is not
// empty.
QString TSrMtText::DefaultTerminalFile() {
    const QString unixPath = pf::WinePathToUnix(QString::fromLatin1(kTerminalFile));
    return unixPath.isEmpty() ? QString::fromLatin1(kTerminalFile) : unixPath;
}

void TSrMtText::Create() {
    TService::Create();
    try {
        qServer = true;
        nServer = true;
        MustData = true;
        Default(QStringLiteral("ZODEZURA"), QStringLiteral("MT"));
        svStr(&SrcFile, QStringLiteral("SrcFile"), QStringLiteral("quote.txt"));
        svFloat(&ProtoDelta, QStringLiteral("ProtoDelta"), 0);
        svFloat(&ExpDelta, QStringLiteral("ExpDelta"), 0.1f);
        svStr(&LPref, QStringLiteral("LPref"), QString());
        svStr(&RPref, QStringLiteral("RPref"), QString());
        svBool(&AddZodezura, QStringLiteral("AddZodezura"), false);
        svBool(&MakeSet, QStringLiteral("MakeSet"), false);
        svBool(&SkipCross, QStringLiteral("SkipCross"), true);
        svBool(&FltMinChange, QStringLiteral("FltMinChange"), false);
        svFloat(&MinChange, QStringLiteral("MinChange"), 0.3f);
        svFloat(&NoQuote, QStringLiteral("NoQuote"), 3);
        // An older installation kept the folder and the file apart.
        TKVIniFile& ini = MainIni();
        const QString temp = ini.ReadString(Sini, QStringLiteral("Temp"), QString());
        // Joins the two old keys into SrcFile with the separator style the folder already uses:
        // C:\MT and quote.txt give C:\MT\quote.txt, while /srv/mt gets a forward slash. Clearing
        // Temp makes the conversion happen once; otherwise the next start would overwrite a newer
        // SrcFile.
        if (!temp.isEmpty()) {
            const QString file = ini.ReadString(Sini, QStringLiteral("TempFile"), QString());
            QString joined = temp;
            if (!file.isEmpty() && !joined.endsWith(QLatin1Char('\\')) && !joined.endsWith(QLatin1Char('/')))
                joined += temp.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
            SrcFile = joined + file;
            TKVIniFile::Batch batch(ini);
            ini.WriteString(Sini, QStringLiteral("Temp"), QString());
            ini.WriteString(Sini, QStringLiteral("SrcFile"), SrcFile);
            batch.Commit();
        }
        loadSwitches();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#Create ") + ExceptionText(e));
    }
}

// Only switched-off symbols are stored. A missing key reads as true, so a symbol new to the list
// starts enabled.
void TSrMtText::loadSwitches() {
    disabled_.clear();
    TKVIniFile& ini = MainIni();
    for (TSymbol* s : SymbolList) {
        if (!ini.ReadBool(Sini, QStringLiteral("Symbol") + QString::number(s->ID), true)) disabled_.insert(s->ID, true);
    }
}

void TSrMtText::SetSymbolEnabled(int id, bool on) {
    MainIni().WriteBool(Sini, QStringLiteral("Symbol") + QString::number(id), on);
    if (on) {
        disabled_.remove(id);
    } else {
        disabled_.insert(id, true);
        // Forgets the last posted prices, so the first quote after the symbol is switched on again
        // is not held back by FltMinChange.
        filter_.remove(id);
    }
}

QString TSrMtText::FilePath() const {
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    // Drive paths are tested first because on Unix C:\dir\quote.txt does not count as absolute and
    // would end up under the work folder.
    if (drive.match(SrcFile).hasMatch()) {
        const QString unixPath = pf::WinePathToUnix(SrcFile);
        return unixPath.isEmpty() ? SrcFile : unixPath;
    }
    if (QDir::isAbsolutePath(SrcFile)) return SrcFile;
    return WorkPath(SrcFile);
}

void TSrMtText::resetLine() {
    asm_.Reset();
    fStrLast.clear();
}

// Begins from an empty state: counters of logged errors, filter memory and half-read lines of an
// earlier run are dropped, and the old descriptor is closed before the file is removed. Lines
// written before the start are not posted.
void TSrMtText::Start() {
    TService::Start();
    try {
        resetLine();
        filter_.clear();
        newestFileTime_ = 0;
        invalidLogged_ = 0;
        closeFile();
        deletedByUs_ = false;
        fPos = 0;
        const QString path = FilePath();
        QFile::remove(path);
        // A file that could not be deleted is read from its current end.
        const QByteArray p = QFile::encodeName(path);
        fd_ = ::open(p.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ >= 0) {
            struct stat st {};
            if (::fstat(fd_, &st) == 0) fPos = int64_t(st.st_size);
        }
        LastDel = NowLocal();
        // Zero means not yet checked, so the first tick tests the free space at once.
        LastFS = 0;
        if (MakeSet) {
            QString error;
            if (!WriteSymbolSet(&error)) Eo(Caption + QStringLiteral(".KV.Set: ") + error);
        }
        gTimer->setInterval(20);
        gTimer->start();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start: ") + ExceptionText(e));
    }
}

void TSrMtText::Stop() {
    TService::Stop();
    closeFile();
}

TSrMtText::~TSrMtText() { closeFile(); }

void TSrMtText::Apply() {
    TService::Apply();
    try {
        loadSwitches();
        // The thresholds may have changed, so the next quote of each symbol passes and becomes the
        // new base for comparison.
        filter_.clear();
        if (Started() && MakeSet) {
            QString error;
            if (!WriteSymbolSet(&error)) Eo(Caption + QStringLiteral(".KV.Set: ") + error);
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Apply: ") + ExceptionText(e));
    }
}

// The timer is stopped while the tick works. Errors are caught before the base class Timer is
// called, so that call is made even after a failed read.
void TSrMtText::Timer() {
    gTimer->stop();
    try {
        // Sunday 23:00-23:30: the terminal's week has not begun; no alerts.
        const double now = NowLocal();
        const double tod = now - std::floor(now);
        // Day 6 is Sunday here. The window is half open: 23:00 belongs to it, 23:30 does not.
        if (WeekDay0(now) == 6 && tod >= 23.0 / 24.0 && tod < 23.5 / 24.0) {
            CanMakeAlert = false;
            HaveData();
        } else {
            CanMakeAlert = true;
        }
        if (Started()) {
            readNew();
            deleteEvery20Minutes();
            checkFreeSpace();
            showCounters();
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".gTimer: ") + ExceptionText(e));
    }
    TService::Timer();
}

void TSrMtText::closeFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Reads what is new in the open file, at most kMaxPerTick bytes.
void TSrMtText::readOpen() {
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return;
    // The same file cut back (truncated by the writer): from its start.
    if (int64_t(st.st_size) < fPos) {
        fPos = 0;
        asm_.Reset();
    }
    if (int64_t(st.st_size) == fPos) return;
    std::vector<char> buf(static_cast<size_t>(kBlock));
    int64_t readNow = 0;
    for (;;) {
        const ssize_t n = ::pread(fd_, buf.data(), size_t(kBlock), off_t(fPos));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Moved on before the lines are handled, so an exception from ProcessStr does not make the
        // next tick read the same block again.
        fPos += n;
        readNow += n;
        asm_.Feed(buf.data(), n, [this](const QString& line, bool tooLong) { ProcessStr(line, tooLong); });
        // A short block means the end was reached for now. The cap is tested after whole blocks,
        // so a backlog stops after 200 of them, 4,000,000 bytes.
        if (n < kBlock || readNow >= kMaxPerTick) break;
    }
}

// The file is kept open between ticks. While it is open its inode cannot be
// given to another file, so a file recreated under the name is always seen
// as another file; and a file deleted while a writer still holds it open is
// read to its end through the descriptor.
void TSrMtText::readNew() {
    const QByteArray p = QFile::encodeName(FilePath());
    struct stat path {};
    const bool exists = ::stat(p.constData(), &path) == 0;
    if (fd_ >= 0) {
        struct stat open {};
        // Device and inode together identify a file; the name alone would not reveal a
        // replacement.
        const bool same = exists && ::fstat(fd_, &open) == 0 && open.st_dev == path.st_dev && open.st_ino == path.st_ino;
        if (same) {
            readOpen();
            return;
        }
        // Another file under the name, or none: finish the one we have.
        readOpen();
        // With no successor yet, the old descriptor stays open, and later ticks still pick up what
        // a writer adds to the deleted file.
        if (!exists) return;
        closeFile();
        fPos = 0;
        // A line begun before our own deletion goes on in the new file; after
        // the writer recreated the file it starts anew.
        if (!deletedByUs_) asm_.Reset();
        deletedByUs_ = false;
    }
    if (!exists) return;
    fd_ = ::open(p.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) return;  // the next tick tries again
    readOpen();
}

void TSrMtText::deleteEvery20Minutes() {
    const double now = NowLocal();
    if (now - LastDel < kDeleteEvery) return;
    const QString path = FilePath();
    const QFileInfo before(path);
    if (!before.exists()) {
        // Nothing to delete counts as done, so the next attempt comes 20 minutes later.
        LastDel = now;
        return;
    }
    const qint64 sizeBefore = before.size();
    // What is still unread in the file is read first.
    readOpen();
    QFile::remove(path);
    const QFileInfo after(path);
    // A smaller file under the name was recreated by the writer in the meantime and counts as
    // deleted: 80000 bytes before and 300 after is a success. On failure LastDel keeps its value,
    // so the next tick tries again.
    if (after.exists() && after.size() >= sizeBefore) {
        lgd(QCoreApplication::translate("TSrMtText", "Файл не удален раз в 20 минут. Возможно файл блокирован."), 1);
        return;
    }
    LastDel = now;
    // Tells readNew to keep the partial line when it moves to the next file. The descriptor is
    // left open on purpose, for lines the writer still adds to the deleted file.
    deletedByUs_ = true;
    lgd(QCoreApplication::translate("TSrMtText", "Файл удален по удалению раз в 20 минут."), 1);
}

void TSrMtText::checkFreeSpace() {
    const int64_t now = monoMs();
    if (LastFS != 0 && now - LastFS < kFreeSpaceEveryMs) return;
    LastFS = now;
    const QString folder = QFileInfo(FilePath()).absolutePath();
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &vfs) != 0) return;
    // Blocks open to ordinary users times the fragment size: 2000 blocks of 4096 bytes are
    // 8,192,000, below the limit, and raise the alert.
    const int64_t free = int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize);
    if (free >= kMinFreeBytes) return;
    // A separate stamp from LastFS: Start clears only the latter, so restarting the service does
    // not repeat an alert within five minutes.
    if (LastFSAlert != 0 && now - LastFSAlert < kFreeSpaceEveryMs) return;
    LastFSAlert = now;
    LogError(QStringLiteral("Low free space: ") + folder);
}

// Counts every bad line but logs only the first ten after a start; the tenth is followed by a
// notice that logging stops.
void TSrMtText::invalid(const QString& line, const QString& reason) {
    ++LinesInvalid;
    if (invalidLogged_ < kInvalidLogLimit) {
        ++invalidLogged_;
        lg(QCoreApplication::translate("TSrMtText", "Неверная строка (%1): %2").arg(reason, line.left(120)));
        if (invalidLogged_ == kInvalidLogLimit)
            lg(QCoreApplication::translate("TSrMtText", "Следующие неверные строки не записываются в журнал; их число показано в комментарии сервиса."));
    }
}

// Each non-blank line adds to LinesRead and then, unless an exception interrupts it, to exactly
// one of LinesInvalid, LinesSkipped, LinesFiltered or QuotesPosted. A new early return must keep
// this balance.
void TSrMtText::ProcessStr(const QString& line, bool tooLong) {
    fStrLast = line;
    if (line.trimmed().isEmpty()) return;
    ++LinesRead;
    if (tooLong) {
        invalid(line.left(120), QCoreApplication::translate("TSrMtText", "строка длиннее 64 КБ"));
        return;
    }
    TTexterLine l;
    // The parser returns null on success, otherwise the reason as untranslated text.
    if (const char* reason = ParseTexterLine(line, l)) {
        invalid(line, QCoreApplication::translate("TSrMtText", reason));
        return;
    }
    QString name = l.Symbol.toUpper();
    // Affixes are compared in upper case and removed only if something remains. With LPref m and
    // RPref .x, mEURUSD.x becomes EURUSD, while a name equal to the prefix stays whole. This must
    // precede the cross pair test and the look-ups, which need the bare name.
    if (!LPref.isEmpty() && name.startsWith(LPref.toUpper()) && name.size() > LPref.size()) name = name.mid(LPref.size());
    if (!RPref.isEmpty() && name.endsWith(RPref.toUpper()) && name.size() > RPref.size()) name.chop(RPref.size());
    if (SkipCross && IsCrossPair(name)) {
        ++LinesSkipped;
        return;
    }
    TSymbolBasic* s = NeedSyn ? NeedSyn->FindLiveByUpperName(name) : nullptr;
    // The full symbol list is a fallback, used when AddZodezura permits it or no synonym table is
    // set.
    if (!s && (AddZodezura || !NeedSyn)) s = SymbolList.FindLiveUpper(name);
    if (!s || !SymbolEnabled(s->ID)) {
        ++LinesSkipped;
        // One stamp serves all unknown names, so at most one such message a minute is logged.
        // Symbols switched off are skipped silently.
        if (!s && monoMs() - filterLogMs_ >= 60000) {
            filterLogMs_ = monoMs();
            lg(QCoreApplication::translate("TSrMtText", "Символ %1 не найден в таблице синонимов %2; строки с ним пропускаются.").arg(name, NeedSyn ? NeedSyn->Name : QString()));
        }
        return;
    }
    // Lines without a time of their own take the current GMT time, and ProtoDelta is not applied
    // to them.
    double dt = NowGmt();
    if (l.HasTime) {
        // A line that lags behind the newest line read by more than the
        // expiry is stale (written out of order).
        if (newestFileTime_ > 0 && l.Time < newestFileTime_ - double(ExpDelta) / 86400.0 - 1e-9) {
            ++LinesSkipped;
            return;
        }
        // Kept in the file's own time, before the ProtoDelta shift, so that it compares directly
        // with l.Time. ProtoDelta is in minutes: 60 adds 1/24 of a day.
        newestFileTime_ = std::max(newestFileTime_, l.Time);
        dt = l.Time + double(ProtoDelta) / 1440.0;
    }
    const float bid = float(l.Bid), ask = float(l.Ask);
    if (FltMinChange) {
        // MinChange is in points: with 4 decimals and 0.3 the move must reach 0.00003. A quote is
        // dropped only if both prices moved less than that and NoQuote seconds have not yet
        // passed.
        const double point = s->Round() > 0 ? std::pow(10.0, -s->Round()) : 1.0;
        const double minMove = double(MinChange) * point;
        const int64_t now = monoMs();
        auto it = filter_.find(s->ID);
        if (it != filter_.end() && std::fabs(bid - it->Bid) < minMove && std::fabs(ask - it->Ask) < minMove &&
            now - it->SentMs < int64_t(double(NoQuote) * 1000.0)) {
            ++LinesFiltered;
            return;
        }
        // Stored only for quotes that pass, so small moves add up against the last one let through
        // and a slow drift is still reported.
        filter_.insert(s->ID, Filter{bid, ask, now});
    }
    TQuote q;
    QuoteCreate(q);
    q.SymbolID = s->ID;
    q.Symbol = s;
    q.DT = dt;
    q.ExpireDT = dt + double(ExpDelta) / 86400.0;
    q.Value1 = bid;
    q.Value2 = ask;
    QuotePost(q);
    ++QuotesPosted;
}

void TSrMtText::showCounters() {
    if (LinesRead == 0) return;
    const QString text = QCoreApplication::translate("TSrMtText", "Котировок: %1, неверных строк: %2, пропущено: %3, отфильтровано: %4")
                             .arg(QuotesPosted)
                             .arg(LinesInvalid)
                             .arg(LinesSkipped)
                             .arg(LinesFiltered);
    // Ticks come every few milliseconds, so the comment is set only when a number has changed.
    if (text == shownComment_) return;
    shownComment_ = text;
    SetComment(text);
}

// Writes the names as the source file spells them, putting back the affixes ProcessStr strips:
// EURUSD with m and .x becomes mEURUSD.x. Duplicates are dropped and table order is kept; without
// a synonym table the result is an empty file.
bool TSrMtText::WriteSymbolSet(QString* error) {
    const QString folder = QFileInfo(FilePath()).absolutePath();
    QStringList names;
    if (NeedSyn) {
        for (const TSymLink& l : NeedSyn->SymList()) {
            if (!l.Symbol || l.Symbol->Deleted || !SymbolEnabled(l.Symbol->ID) || l.Name.isEmpty()) continue;
            if (SkipCross && IsCrossPair(l.UpperName)) continue;
            const QString n = LPref + l.Name + RPref;
            if (!names.contains(n)) names << n;
        }
    }
    // QSaveFile writes to a temporary file and replaces KV.Set on commit, so a failure leaves the
    // old set intact. Write errors surface at commit, which is why single writes are not checked.
    QSaveFile f(folder + QStringLiteral("/KV.Set"));
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    for (const QString& n : names) f.write(n.toLatin1() + "\r\n");
    if (!f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}
