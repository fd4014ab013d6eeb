/*
 * Keeps a local control file of minute counts per symbol and day plus a list of spike blocks, and
 * requests history blocks for the spikes not yet corrected. Each timer tick may start a request
 * through send, whose result arrives later in requestDone. A downloaded archive is unpacked to a
 * temporary file, and Read and ParseControlFile must accept it before it replaces the old one.
 * Downloading, reply_ and body_ describe the request in flight, while DownloadFinish, ServerLM and
 * ServerDT decide what later ticks do. BuildControlFile writes the same format that
 * ParseControlFile reads.
 */
#include "sources/sr_SSMC.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Time.h"
#include "history/sr_QBaseFiles.h"
#include "history/ws_DateTimeUtils.h"
#include "sources/sr_HistArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <cmath>

namespace {
QString readErr() { return QCoreApplication::translate("TSSMC", "Ошибка чтения") + QStringLiteral(": "); }
QString loadErr() { return QCoreApplication::translate("TSSMC", "Ошибка загрузки") + QStringLiteral(": "); }
QString dateText(double d) { return FormatDateTime(QStringLiteral("dd.mm.yyyy"), d); }
QString dtText(double d) { return FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), d); }
constexpr double kMinute = 1.0 / 1440.0;
// Bounds the archive as received; the unpacked member has its own limit, kSSMCMaxSize.
constexpr int64_t kZipCap = 96ll * 1024 * 1024;
}  // namespace

// Five 32-bit fields at 0 to 16 are followed by five 64-bit fields from 20, which is not a
// multiple of 8. Reading by offset avoids struct padding. EncodeSSMCHeader must keep the same
// offsets.
TSSMCHeader DecodeSSMCHeader(const uint8_t* p) {
    TSSMCHeader h;
    h.Version = GetI32(p);
    h.SymbolCount = GetI32(p + 4);
    h.MaxDate = GetI32(p + 8);
    h.SpikeCount = GetI32(p + 12);
    h.EndBlockSize = GetI32(p + 16);
    h.SymbolSum = GetI64(p + 20);
    h.DateSum = GetI64(p + 28);
    h.MinuteSum = GetI64(p + 36);
    h.SpikeSum = GetI64(p + 44);
    h.EndBlockSum = GetI64(p + 52);
    return h;
}

void EncodeSSMCHeader(const TSSMCHeader& h, uint8_t* p) {
    PutI32(p, h.Version);
    PutI32(p + 4, h.SymbolCount);
    PutI32(p + 8, h.MaxDate);
    PutI32(p + 12, h.SpikeCount);
    PutI32(p + 16, h.EndBlockSize);
    PutI64(p + 20, h.SymbolSum);
    PutI64(p + 28, h.DateSum);
    PutI64(p + 36, h.MinuteSum);
    PutI64(p + 44, h.SpikeSum);
    PutI64(p + 52, h.EndBlockSum);
}

namespace {
// Lets the plain function blockLog reach the caller's log object; it is set just around the
// BlockListCheck call in ParseControlFile.
std::function<void(const QString&)>* gBlockLog = nullptr;
void blockLog(const QString& t) {
    if (gBlockLog) (*gBlockLog)(t);
}
}  // namespace

// Accepts a file when its header is in range, its size fits the header exactly and the recomputed
// sums agree. Out is assigned only on success, so a failure leaves the caller's data as it was.
bool ParseControlFile(const QByteArray& data, TSSMCData& out, const std::function<void(const QString&)>& log) {
    const int64_t size = data.size();
    if (size < kSSMCMinSize || size > kSSMCMaxSize) {
        log(readErr() + QCoreApplication::translate("TSSMC", "файл %1 отсутствует или имеет размер < min, > max.").arg(QStringLiteral("hstmntbr.bin")));
        return false;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
    const TSSMCHeader h = DecodeSSMCHeader(p);
    if (h.Version < 1 || h.Version > 1024 || h.SymbolCount < 1 || h.SymbolCount > kSSMCMaxSymbolCount || h.MaxDate < kSSMCMinMaxDate ||
        h.MaxDate > kMaxDayNumber || h.SpikeCount < 0 || h.SpikeCount > kMaxBlockListCount || h.EndBlockSize < 0 || h.EndBlockSize > 38841344 ||
        h.SymbolSum < 0 || h.DateSum < 0 || h.MinuteSum < 0) {
        log(readErr() + QCoreApplication::translate("TSSMC", "неверный заголовок файла: %1 %2 %3 %4 %5 %6 %7 %8")
                            .arg(h.Version)
                            .arg(h.SymbolCount)
                            .arg(h.MaxDate)
                            .arg(h.SpikeCount)
                            .arg(h.EndBlockSize)
                            .arg(h.SymbolSum)
                            .arg(h.DateSum)
                            .arg(h.MinuteSum));
        return false;
    }
    // Versions 1 and 2 pass the range test above so that they get this clearer message about the
    // version.
    if (h.Version <= 2) {
        log(readErr() + QCoreApplication::translate("TSSMC", "неверная версия файла v.%1, необходима v.%2 и выше").arg(h.Version).arg(3));
        return false;
    }
    // D is the index of the last day, so each symbol has D + 1 values of two bytes. With D = 9 and
    // 2 symbols the table takes 10 * 2 * 2 = 40 bytes.
    const int64_t D = int64_t(h.MaxDate) - kBlockDayBase;
    const int64_t N = h.SymbolCount;
    const int64_t expected = int64_t(h.EndBlockSize) + (D + 1) * N * 2 + int64_t(h.SpikeCount) * kBlockRecordSize + kSSMCHeaderSize;
    // The exact match keeps the pointer walk below inside the data. The EndBlockSize bytes after
    // the spikes count towards the size but are not read.
    if (size != expected) {
        log(readErr() + QCoreApplication::translate("TSSMC", "неверный размер файла %1 %2").arg(size).arg(expected));
        return false;
    }
    TSSMCData d;
    for (auto& v : d.Counts) v.assign(size_t(D + 1), 0);
    int64_t symSum = 0, dateSum = 0, minSum = 0, maxDate = 0;
    const uint8_t* m = p + kSSMCHeaderSize;
    for (int64_t i = 1; i <= N; ++i) {
        for (int64_t j = 0; j <= D; ++j) {
            const uint16_t v = uint16_t(m[0] | (m[1] << 8));
            m += 2;
            // A day has 1440 minutes, so 1441 and above cannot be a count. Such a value is logged,
            // stays 0 in Counts and is left out of the sums; it does not reject the file by
            // itself, since BuildControlFile leaves it out too.
            if (v >= 1441) {
                log(readErr() + QCoreApplication::translate("TSSMC", "неверные данные дня: %1 %2 %3").arg(i).arg(j).arg(v));
                continue;
            }
            // A count of 0 is valid and still adds its symbol and day numbers. Two symbols over
            // three valid days give a symbol sum of 3 * 1 + 3 * 2 = 9 and a day sum of 2 * (0 + 1
            // + 2) = 6.
            symSum += i;
            dateSum += j;
            minSum += v;
            maxDate = std::max<int64_t>(maxDate, kBlockDayBase + j);
            // Symbols beyond kSSMCSymbols take part in the sums but are not stored.
            if (i <= kSSMCSymbols) d.Counts[size_t(i - 1)][size_t(j)] = v;
        }
    }
    d.Spikes.reserve(size_t(h.SpikeCount));
    for (int32_t k = 0; k < h.SpikeCount; ++k, m += kBlockRecordSize) d.Spikes.push_back(DecodeBlock(m));
    std::function<void(const QString&)> lf = [&](const QString& t) { log(t); };
    gBlockLog = &lf;
    BlockListCheck(d.Spikes, readErr() + QCoreApplication::translate("TSSMC", "неверные данные блока: "), &blockLog);
    gBlockLog = nullptr;
    int32_t cnt = 0;
    int64_t spikeSum = 0;
    BlockListCountSum(d.Spikes, cnt, spikeSum);
    // maxDate is the last day with at least one valid count, so the header date must be backed by
    // the table itself.
    if (symSum == h.SymbolSum && dateSum == h.DateSum && minSum == h.MinuteSum && maxDate == h.MaxDate && spikeSum == h.SpikeSum) {
        d.Header = h;
        out = std::move(d);
        return true;
    }
    log(readErr() + QCoreApplication::translate("TSSMC", "данные не соответствуют контрольным суммам. Прочитанные: %1 %2 %3 %4 %5. Подсчитанные: %6 %7 %8 %9 %10")
                        .arg(h.SymbolSum)
                        .arg(h.DateSum)
                        .arg(h.MinuteSum)
                        .arg(h.MaxDate)
                        .arg(h.SpikeSum)
                        .arg(symSum)
                        .arg(dateSum)
                        .arg(minSum)
                        .arg(maxDate)
                        .arg(spikeSum));
    return false;
}

// ---- TSSMC ----

TSSMC::TSSMC(TSSMCLinks links) : links_(std::move(links)) {
    try {
        Timer = std::make_unique<pf::Timer>([this] { TimerEvent(); });
        // The first ticks come every 30 seconds, so work starts soon after the services are up;
        // TimerEvent slows the timer after its first request.
        Timer->start(30000);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSSMC.Create: ") + ExceptionText(e));
    }
}

TSSMC::~TSSMC() {
    try {
        // The timer goes first so that no tick can start a request while the current one is being
        // aborted.
        Timer.reset();
        if (reply_) reply_->abort();
        body_.reset();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSSMC.Destroy: ") + ExceptionText(e));
    }
}

QString TSSMC::BinFile() { return QBaseFolder() + QStringLiteral("/hstmntbr.bin"); }
QString TSSMC::ZipFile() { return QBaseFolder() + QStringLiteral("/hstmntbr3.zip"); }

void TSSMC::Log(const QString& text) {
    const double now = NowLocal();
    // An empty text gives a blank separator line in the log file, without a time stamp.
    const QString line = text.isEmpty() ? QString() : FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), now) + QStringLiteral("  ") + text;
    LogLines << text;
    if (LogLines.size() > 500) LogLines.removeFirst();
    WriteLogFile(line, QStringLiteral("SSMC.log"), QCoreApplication::translate("TSSMC", "Log файл контроля базы данных."), false, logFirst_);
}

void TSSMC::reset() {
    Data = TSSMCData{};
    fContainData = false;
}

bool TSSMC::Read(const QString& fileName) {
    try {
        // The data counts as absent until the whole file is accepted, and a failure also clears
        // Data. A caller that wants to keep the old content must save it first, as requestDone
        // does.
        fContainData = false;
        Log(QCoreApplication::translate("TSSMC", "Чтение контрольного файла..."));
        QFile f(fileName);
        const int64_t size = QFileInfo(fileName).size();
        if (!QFileInfo::exists(fileName) || size < kSSMCMinSize || size > kSSMCMaxSize || !f.open(QIODevice::ReadOnly)) {
            Log(readErr() + QCoreApplication::translate("TSSMC", "файл %1 отсутствует или имеет размер < min, > max.").arg(QFileInfo(fileName).fileName()));
            reset();
            return false;
        }
        TSSMCData d;
        if (!ParseControlFile(f.readAll(), d, [this](const QString& t) { Log(t); })) {
            reset();
            return false;
        }
        Data = std::move(d);
        const int lwd = LastWorkDay(GmtToGmt1(NowGmt()));
        // A date other than the last working day is only logged; the file is still used.
        if (Data.Header.MaxDate == lwd) Log(QCoreApplication::translate("TSSMC", "Дата контрольного файла: %1").arg(dateText(Data.Header.MaxDate)));
        else Log(QCoreApplication::translate("TSSMC", "Дата контрольного файла %1 не совпадает с локальной %2").arg(dateText(Data.Header.MaxDate), dateText(lwd)));
        fContainData = true;
        Log(QCoreApplication::translate("TSSMC", "Чтение контрольного файла завершено."));
        Log(QString());
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSSMC.Read: ") + ExceptionText(e));
        reset();
        return false;
    }
}

void TSSMC::ResetTimer(bool) {
    try {
        // Returns to the short interval, so the next tick comes within 30 seconds rather than 15
        // minutes. The pause after a recent download still applies.
        if (Timer) Timer->start(30000);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSSMC.ResetTimer: ") + ExceptionText(e));
    }
}

void TSSMC::TimerEvent() {
    if (ProgramClosing) return;
    try {
        const double now = NowLocal();
        if (Downloading) {
            // Times are in days, so a factor of 1440 gives minutes. Once the timer runs at 15
            // minutes, a stuck request is normally noticed at the next tick, not after exactly 3
            // minutes.
            if ((now - DownloadStart) * 1440.0 > 3.0) {
                Log(loadErr() + QCoreApplication::translate("TSSMC", "прерывание загрузки по тайм-ауту."));
                QNetworkReply* r = reply_;
                // Cleared before abort, because abort makes the reply emit finished; the handler
                // then sees a different reply_ and does not run requestDone.
                reply_ = nullptr;
                // There is no reply if send threw after setting Downloading, for example when the
                // archive could not be opened for writing.
                if (r) {
                    r->abort();
                    r->deleteLater();
                }
                body_.reset();
                QFile::remove(ZipFile());
                Downloading = false;
                DownloadStart = 0;
            }
            return;
        }
        // Tried on every idle tick until it reports that it is done. It stands before the pause
        // test so that a fresh file's spikes are handled during the pause.
        if (!SpikeDownloaded) SpikeDownloaded = SpikeDownloadStart();
        // The pause is shorter than the 15-minute timer, so regular ticks pass and the 30-second
        // ones are held back. After a finish at 12:00:00 the next request is possible from
        // 12:13:30. DownloadPaused keeps the message to one per pause.
        if (DownloadFinish > 0 && (now - DownloadFinish) * 1440.0 < 13.5) {
            if (!DownloadPaused) {
                Log(loadErr() + QCoreApplication::translate("TSSMC", "запрет частого скачивания, ожидание до %1.").arg(dtText(DownloadFinish + 13.5 * kMinute)));
                DownloadPaused = true;
            }
            return;
        }
        DownloadPaused = false;
        if (!(links_.DownloaderRunning && links_.DownloaderRunning())) return;
        Log(QCoreApplication::translate("TSSMC", "Загрузка контрольного файла..."));
        // With accepted data and a known server time, a HEAD request first finds out whether the
        // file changed; otherwise the file is fetched at once.
        send(fContainData && ServerLM > kSSMCMinMaxDate);
        if (Timer && Timer->interval() == 30000) Timer->start(15 * 60 * 1000);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSSMC.TimerEvent: ") + ExceptionText(e));
    }
}

void TSSMC::send(bool head) {
    if (!nam_) nam_ = std::make_unique<QNetworkAccessManager>();
    // Applied before each request, so a change of the proxy settings takes effect without a new
    // manager.
    if (links_.ApplyProxy) links_.ApplyProxy(*nam_);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    const QString ca = links_.ExtraCaFile ? links_.ExtraCaFile() : QString();
    if (!ca.isEmpty()) conf.addCaCertificates(QSslCertificate::fromPath(ca, QSsl::Pem));
    const QUrl url(links_.Url ? links_.Url() : QString());
    // Returns before Downloading is set, so a wrong address leaves no request pending.
    if (url.scheme() != QLatin1String("https")) {
        Log(loadErr() + QCoreApplication::translate("TSSMC", "адрес контрольного файла должен начинаться с https://"));
        return;
    }
    QNetworkRequest req(url);
    req.setSslConfiguration(conf);
    // This policy refuses redirects from https to http, which would otherwise get round the scheme
    // test above.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setTransferTimeout(3 * 60 * 1000);
    DownloadStart = NowLocal();
    Downloading = true;
    ++Requests;
    bodyBytes_ = 0;
    tooLarge_ = false;
    body_.reset();
    if (!head) {
        QDir().mkpath(QBaseFolder());
        // body_ exists for a GET only; the readyRead handler uses its absence to ignore data of a
        // HEAD. Truncation removes what an earlier attempt left.
        body_ = std::make_unique<QFile>(ZipFile());
        if (!body_->open(QIODevice::WriteOnly | QIODevice::Truncate)) throw EError(QStringLiteral("cannot write ") + ZipFile());
    }
    reply_ = head ? nam_->head(req) : nam_->get(req);
    QNetworkReply* r = reply_;
    QObject::connect(r, &QNetworkReply::readyRead, r, [this, r] {
        // Signals of a reply that was given up after a time-out must not write into the file of a
        // newer request.
        if (r != reply_ || !body_) return;
        const QByteArray chunk = r->readAll();
        bodyBytes_ += chunk.size();
        // Tested before writing, so the file does not exceed the cap. The abort leads to finished
        // with reply_ unchanged, and requestDone then deletes the partial archive.
        if (bodyBytes_ > kZipCap) {
            tooLarge_ = true;
            r->abort();
            return;
        }
        body_->write(chunk);
    });
    QObject::connect(r, &QNetworkReply::finished, r, [this, r, head] {
        if (r != reply_) return;
        requestDone(head);
    });
}

// Handles the end of both request kinds: a HEAD may lead on to a GET, and a GET goes through the
// signature test, unpacking and verification.
void TSSMC::requestDone(bool head) {
    QNetworkReply* r = reply_;
    reply_ = nullptr;
    try {
        // Takes bytes that arrived after the last readyRead, under the same cap.
        if (body_ && r->bytesAvailable() > 0 && !tooLarge_) {
            const QByteArray rest = r->readAll();
            bodyBytes_ += rest.size();
            if (bodyBytes_ > kZipCap) tooLarge_ = true;
            else body_->write(rest);
        }
        QStringList headers;
        for (const auto& pair : r->rawHeaderPairs()) headers << QString::fromLatin1(pair.first + ": " + pair.second);
        const double date = HTTPHeaderGetDT(headers, 1), lm = HTTPHeaderGetDT(headers, 2);
        r->deleteLater();
        // Cleared before the HEAD branch, because a following send sets both fields again for the
        // GET.
        Downloading = false;
        DownloadStart = 0;
        if (head) {
            // A HEAD starts the pause even if it failed. A failed GET does not set it.
            DownloadFinish = NowLocal();
            ServerDT = date;
            if (r->error() != QNetworkReply::NoError) {
                Log(loadErr() + QCoreApplication::translate("TSSMC", "код %1.").arg(int(r->error())));
                return;
            }
            // No usable time, or one within 3 seconds of ServerLM, means there is nothing to
            // fetch. A difference of 2 seconds counts as unchanged, one of an hour starts the GET.
            if (lm <= kSSMCMinMaxDate || std::fabs(lm - ServerLM) * 86400.0 < 3.0) return;
            send(false);
            // Must leave here: the lines at the end would clear Downloading while the GET is still
            // running.
            return;
        }
        // Closing flushes the data, which is read back from disk below.
        if (body_) body_->close();
        body_.reset();
        Log(QCoreApplication::translate("TSSMC", "Получено байт: %1, адрес: %2.").arg(bodyBytes_).arg(r->url().toString()));
        if (r->error() != QNetworkReply::NoError || tooLarge_) {
            Log(loadErr() + QCoreApplication::translate("TSSMC", "код %1.").arg(tooLarge_ ? -1 : int(r->error())));
            QFile::remove(ZipFile());
            return;
        }
        QFile z(ZipFile());
        QByteArray sig;
        if (z.open(QIODevice::ReadOnly)) sig = z.read(4);
        z.close();
        // A non-empty zip archive starts with this local header signature. An error page sent with
        // a success code, or a file under 4 bytes, stops here.
        if (sig != QByteArray("PK\x03\x04", 4)) {
            Log(loadErr() + QCoreApplication::translate("TSSMC", "файл не является zip-архивом."));
            QFile::remove(ZipFile());
            return;
        }
        ServerDT = date;
        Log(QCoreApplication::translate("TSSMC", "Дата/время контрольного файла на сервере: %1.").arg(dtText(lm)));
        Log(QCoreApplication::translate("TSSMC", "Загрузка контрольного файла завершена."));
        Log(QString());
        Log(QCoreApplication::translate("TSSMC", "Распаковка контрольного файла..."));
        // Only the control file, as a regular file, to a temporary name; it
        // replaces the good copy only after it has been verified.
        const QString tmp = BinFile() + QStringLiteral(".new");
        const THistExtractResult x = ExtractArchiveMember(ZipFile(), QStringLiteral("hstmntbr.bin"), tmp, kSSMCMaxSize);
        QFile::remove(ZipFile());
        if (!x.Ok) {
            LogMain(QCoreApplication::translate("TSSMC", "Ошибка распаковки файла: ") + QStringLiteral("hstmntbr.bin (") + x.Error + QLatin1Char(')'));
            Log(QCoreApplication::translate("TSSMC", "Ошибка распаковки %1 %2.").arg(0).arg(1));
            Log(QString());
            QFile::remove(tmp);
            return;
        }
        Log(QCoreApplication::translate("TSSMC", "Распаковка контрольного файла завершена."));
        Log(QString());
        // Read overwrites Data on success and clears it on failure, so the old content is copied
        // beforehand.
        TSSMCData keep = Data;
        const bool had = fContainData;
        if (Read(tmp)) {
            // QFile::rename does not overwrite an existing file, so the old one has to go first.
            QFile::remove(BinFile());
            QFile::rename(tmp, BinFile());
            DownloadFinish = NowLocal();
            // Stored only for an accepted file. After a rejected one the old value remains, so the
            // next HEAD still sees a difference and the file is fetched again.
            if (lm > kSSMCMinMaxDate) ServerLM = lm;
            SpikeDownloaded = false;
        } else {
            // The last good copy stays, and so does what was read from it.
            QFile::remove(tmp);
            Data = std::move(keep);
            fContainData = had;
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSSMC.HttpCliRequestDone: ") + ExceptionText(e));
    }
    // Also reached after an exception, so a failure in the steps above does not block later ticks.
    Downloading = false;
    DownloadStart = 0;
}

// Returns true when the spikes have been dealt with, even if nothing had to be requested, and
// false when a condition is not met yet and TimerEvent should try again.
bool TSSMC::SpikeDownloadStart() {
    try {
        if (!(links_.HistoryRunning && links_.HistoryRunning()) || !(links_.DownloaderRunning && links_.DownloaderRunning()) || !fContainData)
            return false;
        // Works only within 30 minutes of the last finished check, so that ServerDT is recent
        // enough to tell the current working day.
        if (DownloadFinish <= 0 || (NowLocal() - DownloadFinish) * 1440.0 > 30.0 || ServerDT <= kSSMCMinMaxDate) return false;
        std::vector<RBlock>* corrected = links_.CorrectedList ? links_.CorrectedList() : nullptr;
        if (!corrected) return false;
        const int c = LastWorkDay(GmtToGmt1(ServerDT));
        const int maxDate = Data.Header.MaxDate;
        const bool current = c == maxDate;
        // Days up to the limit are requested whole. If the file is dated the last working day, the
        // limit is its own date; otherwise it is the earlier of the two dates.
        const int limit = current ? maxDate : std::min(c, maxDate);
        std::vector<RBlock> want;
        for (const RBlock& b : Data.Spikes) {
            const int d = kBlockDayBase + b.Day;
            bool done = false;
            for (const RBlock& x : *corrected)
                if (x.Day == b.Day && x.Part == b.Part && std::fabs(x.DT - b.DT) * 86400.0 < 3.0) {
                    done = true;
                    break;
                }
            if (done) continue;
            if (!(links_.HasDay && links_.HasDay(d))) continue;
            // Part 8 stands for the whole day, with the time set to its start.
            RBlock whole{b.Day, 8, double(d)};
            if (d <= limit) {
                want.push_back(whole);
                continue;
            }
            // Past the limit the day is not complete, so a whole-day block is not requested yet.
            if (b.Part == 8) continue;
            const int64_t stepMs = int64_t(kHistFileStepMinutes) * 60000;
            const int64_t ms = pf::DateTimeToMs(b.DT);
            // Rounds up to a multiple of the step in whole milliseconds, leaving exact multiples
            // alone. With a step of 10 minutes 10:03 would become 10:10, and 10:10 would stay.
            const int64_t up = (ms + stepMs - 1) / stepMs * stepMs;
            // The added 1e-7 day, about 9 ms, keeps a time that should be exactly midnight from
            // falling just below it, where floor would give the day before.
            const double t = pf::MsToDateTime(up - int64_t(pf::kUnixEpochDays) * pf::kMsPerDay) + 1e-7;
            const bool friEnd = DayOfWeek(d) == 6 && (t - d) >= DayEndTime(kDayEndByDate, d) - 1e-9;
            // If rounding passes midnight or reaches the end of Friday's trading, the day is over
            // and is requested whole. With a 10-minute step 23:58 would round to 00:00 of the next
            // day. Otherwise a part is requested only when the file is current.
            if (int(std::floor(t)) > d || friEnd) want.push_back(whole);
            else if (current) want.push_back(RBlock{b.Day, b.Part, t});
        }
        LastRequested = want;
        if (!want.empty() && links_.RequestBlocks) links_.RequestBlocks(want);
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSSMC.BlockDownloadStart: ") + ExceptionText(e));
        return false;
    }
}

// Restores ServerLM after a restart if the file on disk is still the one PutZipOnServerDT
// recorded: same size and a modification time within 3 seconds. Otherwise ServerLM is left alone,
// and without a known value TimerEvent fetches the file in full.
void TSSMC::GetZipOnServerDT(const QString& fileName) {
    try {
        TKVIniFile& ini = MainIni();
        const double lm = ini.ReadFloat(QStringLiteral("Main"), QStringLiteral("ServerLM"), 0);
        const double dt = ini.ReadFloat(QStringLiteral("Main"), QStringLiteral("SSMCDT"), 0);
        const qint64 size = ini.ReadInt64(QStringLiteral("Main"), QStringLiteral("SSMCSize"), 0);
        const QFileInfo fi(fileName);
        if (lm <= kSSMCMinMaxDate || dt <= kSSMCMinMaxDate || size < kSSMCMinSize || size > kSSMCMaxSize || !fi.exists()) return;
        const double mt = UnixMsToDateTime(fi.lastModified().toMSecsSinceEpoch());
        if (mt <= kSSMCMinMaxDate || fi.size() != size || std::fabs(mt - dt) * 86400.0 > 3.0) return;
        ServerLM = lm;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSSMC.GetZipOnServerDT: ") + ExceptionText(e));
    }
}

// Stores the server time together with the local file's size and time, so that GetZipOnServerDT
// can tell whether they still belong together. Call it after the file has reached its final name
// and content.
void TSSMC::PutZipOnServerDT(const QString& fileName) {
    try {
        const QFileInfo fi(fileName);
        if (!fi.exists() || fi.size() < kSSMCMinSize || fi.size() > kSSMCMaxSize) return;
        TKVIniFile& ini = MainIni();
        ini.WriteFloat(QStringLiteral("Main"), QStringLiteral("ServerLM"), ServerLM);
        ini.WriteFloat(QStringLiteral("Main"), QStringLiteral("SSMCDT"), UnixMsToDateTime(fi.lastModified().toMSecsSinceEpoch()));
        ini.WriteInt64(QStringLiteral("Main"), QStringLiteral("SSMCSize"), fi.size());
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSSMC.PutZipOnServerDT: ") + ExceptionText(e));
    }
}

QByteArray BuildControlFile(int symbolCount, int maxDate, const std::function<uint16_t(int, int)>& count, const std::vector<RBlock>& spikes,
                            int version) {
    const int D = maxDate - kBlockDayBase;
    QByteArray out(qsizetype(kSSMCHeaderSize + int64_t(D + 1) * symbolCount * 2 + int64_t(spikes.size()) * kBlockRecordSize), '\0');
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    TSSMCHeader h;
    h.Version = version;
    h.SymbolCount = symbolCount;
    h.MaxDate = maxDate;
    h.SpikeCount = int32_t(spikes.size());
    uint8_t* m = p + kSSMCHeaderSize;
    for (int i = 1; i <= symbolCount; ++i) {
        for (int j = 0; j <= D; ++j, m += 2) {
            // Without a count function the table is all zeros, which are valid counts.
            const uint16_t v = count ? count(i, j) : 0;
            m[0] = uint8_t(v);
            m[1] = uint8_t(v >> 8);
            // The value is still written, since the table has a fixed size, but it is left out of
            // the sums just as ParseControlFile leaves it out.
            if (v >= 1441) continue;
            h.SymbolSum += i;
            h.DateSum += j;
            h.MinuteSum += v;
        }
    }
    for (const RBlock& b : spikes) {
        EncodeBlock(b, m);
        m += kBlockRecordSize;
        // Blocks that fail the check are still stored and counted in SpikeCount, because the file
        // size depends on it. A valid block of day 10, part 3 adds 13.
        if (CheckBlockData(b)) h.SpikeSum += int64_t(b.Day) + b.Part;
    }
    // The header is written last because its sums are collected in the loops above.
    EncodeSSMCHeader(h, p);
    return out;
}
