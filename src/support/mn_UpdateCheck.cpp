/*
 * Fetches a short name=value text from the update host over HTTPS, checks it, and reports a newer
 * version to the log and the user interface. Check applies the gates and calls send, which starts
 * one asynchronous request; its signals and a timer then lead to requestDone, handleAnswer and
 * finish. reply_ marks the request in progress, while body_ and the tooLarge_ and timedOut_ flags
 * carry its result to handleAnswer. LoadSettings and Prepare should run before the first Check,
 * since they supply the host, the time limit and the times the automatic gate compares. The free
 * functions parse and validate the answer without touching the checker's state.
 */
#include "support/mn_UpdateCheck.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Language.h"
#include "core/mn_Time.h"
#include "platform/pf_Clock.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QUrl>
#include <algorithm>

namespace {

const QString kMain = QStringLiteral("Main");

// "Ошибка проверки обновлений: " + detail.
QString errorLine(const QString& detail) { return QCoreApplication::translate("TUpdateChecker", "Ошибка проверки обновлений") + QStringLiteral(": ") + detail; }

// A value from the answer as it may stand in a log line: control characters
// shown as "?", at most 200 characters.
QString loggable(const QString& v) {
    // The cut comes before the replacement, so a long value costs no more than 200 characters of
    // work. A value of 250 characters comes out as 203: the first 200 and the three dots.
    QString out = v.left(200);
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = u'?';
    if (v.size() > 200) out += QStringLiteral("...");
    return out;
}

// Transport errors that mean the address could not be reached at all.
bool unreachable(QNetworkReply::NetworkError e) {
    // Consulted only when no HTTP status arrived. It selects the shorter "unavailable" log text;
    // errors outside the list are logged with Qt's own description instead.
    switch (e) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError: return true;
        default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The answer

QMap<QString, QString> ParseUpdateText(const QByteArray& body) {
    QMap<QString, QString> out;
    const QString text = DecodeText(body);
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Zero is refused along with -1, so a line that starts with "=" and has no name is skipped
        // too. Only the first "=" separates: "FileName = a=b.exe" gives the name "filename" and
        // the value "a=b.exe". Trimming also removes the carriage return left by CRLF line ends.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) continue;
        // Names are stored in lower case, so look-ups in the returned map must use lower-case
        // keys, as handleAnswer and UpdateDescription do.
        const QString name = line.left(eq).trimmed().toString().toLower();
        if (name.isEmpty() || out.contains(name)) continue;
        out.insert(name, line.mid(eq + 1).trimmed().toString());
    }
    return out;
}

// Packs four 16-bit parts with the first one highest, so plain integer comparison orders versions
// part by part. "1.10" gives 0x0001000A00000000 and "1.9" gives 0x0001000900000000, so 1.10 is the
// newer one, which a text comparison would get wrong.
uint64_t UpdateVersionValue(const QString& text) {
    static const QRegularExpression sep(QStringLiteral("[.,]"));
    const QStringList parts = text.split(sep);
    uint64_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const QString p = i < parts.size() ? parts[i].trimmed() : QString();
        uint64_t n = 0;
        if (!p.isEmpty()) {
            bool ok = false;
            n = p.toULongLong(&ok);
            // A part above 65,535 would spill into the bits of the part before it and spoil the
            // order, so it is refused rather than cut down.
            if (!ok || n > 0xFFFF) throw EError(QStringLiteral("'%1' is not a valid version part").arg(loggable(p)));
        }
        value = (value << 16) | n;
    }
    return value;
}

QString ValidateUpdateFields(const QString& version, const QString& fileName, const QString& fileSize) {
    const QString badLength = QCoreApplication::translate("TUpdateChecker", "неверная длина строки %1: %2");
    if (version.size() < 12 || version.size() > 16) return badLength.arg(QStringLiteral("Version"), loggable(version));
    // Up to four numbers of at most five digits, each at most 65,535.
    static const QRegularExpression form(QStringLiteral("^\\d{1,5}([.,]\\d{1,5}){0,3}$"));
    bool formOk = form.match(version).hasMatch();
    if (formOk) {
        static const QRegularExpression sep(QStringLiteral("[.,]"));
        // The pattern limits digits, not values, so 99999 would match it. This loop refuses such
        // parts, which also means UpdateVersionValue can't throw for a version that passed here.
        for (const QString& p : version.split(sep))
            if (p.toUInt() > 0xFFFF) formOk = false;
    }
    if (!formOk) return QCoreApplication::translate("TUpdateChecker", "неверный формат версии: %1").arg(loggable(version));
    if (fileName.size() < 5 || fileName.size() > 240) return badLength.arg(QStringLiteral("FileName"), loggable(fileName));
    if (!fileName.toLower().endsWith(QLatin1String(".exe"))) return QCoreApplication::translate("TUpdateChecker", "неверное расширение файла: %1").arg(loggable(fileName));
    // The text length is only a first filter, and the numeric range below decides. "99999" has the
    // five characters required but is under 102400 and fails there; "104857600" has nine and is
    // the largest size accepted.
    if (fileSize.size() < 5 || fileSize.size() > 9) return badLength.arg(QStringLiteral("FileSize"), loggable(fileSize));
    bool ok = false;
    const qint64 size = fileSize.toLongLong(&ok);
    if (!ok) return QCoreApplication::translate("TUpdateChecker", "неверный формат числа: %1").arg(loggable(fileSize));
    if (size < 102400 || size > 104857600) return QCoreApplication::translate("TUpdateChecker", "неверный размер файла: %1").arg(size);
    return {};
}

QString HttpReasonPhrase(int code) {
    // Built once, on the first call. The phrases are plain ASCII, so the Latin-1 conversion below
    // loses nothing.
    static const QMap<int, const char*> phrases = {
        {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
        {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"}, {204, "No Content"},
        {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"}, {208, "Already Reported"}, {226, "IM Used"},
        {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"}, {304, "Not Modified"},
        {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
        {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
        {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
        {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"},
        {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
        {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
        {424, "Failed Dependency"}, {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
        {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"}, {440, "Login Time-out"}, {444, "No Response"},
        {449, "Retry With"}, {450, "Blocked by Windows Parental Controls"}, {451, "Unavailable For Legal Reasons"},
        {495, "SSL Certificate Error"}, {496, "SSL Certificate Required"}, {497, "HTTP Request Sent to HTTPS Port"},
        {498, "Invalid Token"}, {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
        {509, "Bandwidth Limit Exceeded"}, {510, "Not Extended"}, {511, "Network Authentication Required"},
        {520, "Web Server Returned an Unknown Error"}, {521, "Web Server Is Down"}, {522, "Connection Timed Out"},
        {523, "Origin Is Unreachable"}, {524, "A Timeout Occurred"}, {525, "SSL Handshake Failed"},
        {526, "Invalid SSL Certificate"}, {530, "Site Frozen"},
    };
    // The null default tells an unknown code apart; the caller then logs the number with an empty
    // description.
    const char* p = phrases.value(code, nullptr);
    return p ? QString::fromLatin1(p) : QString();
}

QStringList UpdateDescription(const QMap<QString, QString>& fields, bool english) {
    // The keys are "lineru0", "lineru1" and so on, or "lineen0" for English. They are found
    // whatever case the answer used, because ParseUpdateText has lowered the names.
    const QString prefix = QStringLiteral("line") + (english ? QStringLiteral("en") : QStringLiteral("ru"));
    QStringList out;
    for (int n = 0; n <= 99; ++n) {
        auto it = fields.constFind(prefix + QString::number(n));
        if (it == fields.constEnd()) break;
        out << *it;
    }
    return out;
}

void UpdateLog(const QString& message) {
    const double now = NowLocal();
    const QString line = FormatDateTime(QStringLiteral("dd.mm.yyyy"), now) + QLatin1Char(' ') + FormatDateTime(QStringLiteral("hh:nn:ss"), now) +
                         QStringLiteral("  Ravovazid: ") + message;
    // The update log starts anew once it is past the size limit, even at the
    // first line of a run.
    bool first = false;
    WriteLogFile(line, QStringLiteral("Update.log"), QCoreApplication::translate("TUpdateChecker", "Log файл обновления."), false, first);
}

// ---------------------------------------------------------------------------
// The check

TUpdateChecker::TUpdateChecker(QObject* parent) : QObject(parent) {
    OwnVersion = ProgramVersion();
    HostSlots[0] = HostSlots[1] = QString::fromLatin1(kDefaultUpdateHost);
    DownloadPage = QString::fromLatin1(kDefaultUpdatePage);
    timeout_ = std::make_unique<pf::Timer>([this] {
        if (!reply_) return;
        // The flag must be set before the abort: abort() emits finished at once, so handleAnswer
        // runs inside that call and would otherwise report a cancelled request instead of a
        // timeout.
        timedOut_ = true;
        reply_->abort();
    });
    timeout_->setSingleShot(true);
}

TUpdateChecker::~TUpdateChecker() {
    if (reply_) {
        // Disconnecting first keeps the finished signal of abort() from calling requestDone on an
        // object being destroyed. The reply is deleted here, while the manager that created it
        // still exists.
        reply_->disconnect(this);
        reply_->abort();
        delete reply_.data();
    }
}

void TUpdateChecker::LoadSettings() {
    TKVIniFile& ini = MainIni();
    const QString host = ini.ReadString(kMain, QStringLiteral("UpdateHost"), QString::fromLatin1(kDefaultUpdateHost)).trimmed();
    HostSlots[0] = HostSlots[1] = host;
    DownloadPage = ini.ReadString(kMain, QStringLiteral("UpdatePage"), QString::fromLatin1(kDefaultUpdatePage)).trimmed();
    ExtraCaFile = ini.ReadString(kMain, QStringLiteral("UpdateCaFile"), QString()).trimmed();
    const int seconds = ini.ReadInteger(kMain, QStringLiteral("UpdateTimeout"), kUpdateTimeoutMs / 1000);
    // The setting is held to 5 to 600 seconds, so 0 becomes 5 s and 1000 becomes 600 s. Clamping
    // before the multiplication also keeps the result within an int.
    TimeoutMs = std::clamp(seconds, 5, 600) * 1000;
    // Makes loadCa build the TLS configuration again, so that a changed certificate file takes
    // effect at the next request.
    sslReady_ = false;
}

void TUpdateChecker::Prepare() {
    // The gate in Check opens after 60 minutes, so 55 of them count as already past. Without this
    // call both times stay 0 and neither would hold back the first automatic check.
    LastAttempt = NowLocal() - 55.0 / 1440.0;
    LastSuccess = MainIni().ReadDateTime(kMain, QStringLiteral("dtCheckUpdatesSuccess"), 0);
}

QString TUpdateChecker::UpdateUrl() const {
    // Only a host (and port) comes from the setting: the scheme is always https.
    QUrl url(QStringLiteral("https://") + HostSlots[updHostIndex & 1] + QString::fromLatin1(kUpdatePath), QUrl::StrictMode);
    // The host setting is pasted in as text, so the parsed URL is compared with what was meant.
    // "host:8443" passes; "host/x" changes the path, "user@host" adds user information, and
    // "host?x" moves the fixed path into the query, so all three give an empty result. send treats
    // that as a wrong address.
    if (!url.isValid() || url.host().isEmpty() || url.path() != QLatin1String(kUpdatePath) || !url.userInfo().isEmpty() ||
        url.hasQuery() || url.hasFragment())
        return {};
    return url.toString();
}

// Returns true only when a request is under way; its outcome comes later through requestDone. The
// gates apply to automatic checks alone, but an existing announcement window stops a manual check
// as well, which then just shows that window again. Exceptions do not leave this method: they are
// logged and the result is false.
bool TUpdateChecker::Check(bool manual) {
    try {
        const double now = NowLocal();
        if (manual) {
            UpdateLog(QCoreApplication::translate("TUpdateChecker", "Проверка обновлений вручную"));
        } else {
            // A last success in the future (the clock was set back, or the
            // settings file says so) would bar automatic checks for good.
            const bool recentSuccess = LastSuccess <= now && now - LastSuccess <= 1.0;
            if (!Config.ConfAutoCheckUpdates || recentSuccess || now - LastAttempt <= 1.0 / 24.0) return false;
            UpdateLog(QCoreApplication::translate("TUpdateChecker", "Автоматическая проверка обновлений"));
        }
        Manual = manual;
        if (Ui && Ui->AnnouncementExists()) {
            UpdateLog(QCoreApplication::translate("TUpdateChecker", "Окно уже отображается"));
            // An automatic check never brings back an announcement the user put away.
            if (manual) Ui->ShowAnnouncementAgain();
            LastAttempt = now;
            return false;
        }
        if (Ui) Ui->CloseCheckMessages();
        // A new check replaces one still running. Clearing reply_ and disconnecting before the
        // abort keep the old request from being handled as a failure, so it neither switches the
        // host slot nor calls OnFinished.
        if (reply_) {
            QNetworkReply* old = reply_;
            reply_ = nullptr;
            old->disconnect(this);
            old->abort();
            old->deleteLater();
        }
        body_.clear();
        // Set before sending, so a failed attempt also holds back the next automatic check for an
        // hour.
        LastAttempt = now;
        try {
            send();
        } catch (const std::exception& e) {
            // send can throw before any request exists, for example on a bad address or an
            // unreadable certificate file. No finished signal will follow then, so the failure is
            // reported and finish is called here. Code 0 stands for the absence of a network error
            // code.
            connectionFailed(QCoreApplication::translate("TUpdateChecker", "адрес: %1, код: %2, описание: %3").arg(url_).arg(0).arg(ExceptionText(e)));
            finish();
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmMain.mnuCheckUpdatesClick: ") + ExceptionText(e));
        return false;
    }
}

bool TUpdateChecker::loadCa() {
    // The configuration is built once and reused until LoadSettings clears the flag. When the
    // certificate file can't be read, the exception leaves the flag false, so the next check tries
    // the file again.
    if (sslReady_) return true;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!ExtraCaFile.isEmpty()) {
        const QList<QSslCertificate> certs = QSslCertificate::fromPath(ExtraCaFile, QSsl::Pem);
        if (certs.isEmpty()) throw EError(QCoreApplication::translate("TUpdateChecker", "не удалось прочитать файл сертификатов: ") + ExtraCaFile);
        conf.addCaCertificates(certs);
    }
    ssl_ = conf;
    sslReady_ = true;
    return true;
}

void TUpdateChecker::send() {
    url_ = UpdateUrl();
    if (url_.isEmpty()) {
        // url_ goes into the log text of the failure, so the raw setting is put there in place of
        // the empty URL.
        url_ = HostSlots[updHostIndex & 1];
        throw EError(QCoreApplication::translate("TUpdateChecker", "неверный адрес сервера обновлений"));
    }
    loadCa();
    if (!nam_) nam_ = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest req{QUrl(url_)};
    req.setSslConfiguration(ssl_);
    // Redirects are not followed: the answer must come from the update host itself.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // No compressed answers: the sizes checked are the sizes sent.
    req.setRawHeader("Accept-Encoding", "identity");
    req.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Ravovazid/") + OwnVersion);
    // The flags and the buffer belong to one request and must be cleared before get(), or a
    // timeout of the previous check would be blamed on this one.
    body_.clear();
    tooLarge_ = false;
    timedOut_ = false;
    answerStarted_ = false;
    reply_ = nam_->get(req);
    // The handlers compare this captured pointer with reply_, so a signal from a request that has
    // since been replaced is ignored.
    QNetworkReply* r = reply_;
    connect(r, &QNetworkReply::metaDataChanged, this, [this, r] {
        if (r != reply_) return;
        answerStarted_ = true;
        bool ok = false;
        const qint64 announced = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        // An answer announced as too long is dropped before its body is read. tooLarge_ is set
        // ahead of abort(), which runs requestDone before it returns.
        if (ok && announced > kUpdateMaxBytes) {
            tooLarge_ = true;
            r->abort();
        }
    });
    connect(r, &QNetworkReply::readyRead, this, [this, r] {
        if (r == reply_) onReadyRead();
    });
    connect(r, &QNetworkReply::finished, this, [this, r] {
        if (r == reply_) requestDone();
    });
    // Started once per request and not restarted by arriving data, so a slow trickle can't extend
    // the limit.
    timeout_->start(TimeoutMs);
}

void TUpdateChecker::onReadyRead() {
    if (!reply_ || tooLarge_) return;
    // Reads at most one byte past the limit, which is enough to detect an excess without storing
    // it. With 102400 bytes held, one more is requested, and receiving it makes the answer too
    // large.
    body_ += reply_->read(qint64(kUpdateMaxBytes) + 1 - body_.size());
    if (body_.size() > kUpdateMaxBytes) {
        tooLarge_ = true;
        reply_->abort();
    }
}

void TUpdateChecker::requestDone() {
    timeout_->stop();
    QNetworkReply* r = reply_;
    // Cleared before the answer is handled, so Running() is already false when OnFinished is
    // called and a new check may start from there. The reply itself must outlive this call, as its
    // own signal is still being delivered; hence deleteLater.
    reply_ = nullptr;
    if (!r) return;
    r->deleteLater();
    // Exceptions are stopped here because they must not pass through Qt's signal delivery. finish
    // runs either way.
    try {
        handleAnswer(r);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmMain.httpCheckUpdatesRequestDone: ") + ExceptionText(e));
        UpdateLog(errorLine(ExceptionText(e)));
    }
    finish();
}

void TUpdateChecker::finish() {
    if (OnFinished) OnFinished();
}

void TUpdateChecker::connectionFailed(const QString& detail) {
    UpdateLog(errorLine(detail));
    // The other slot is used by the next check; nothing is sent again now. invalidAnswer leaves
    // the slot alone, since in that case the host did answer.
    updHostIndex = updHostIndex == 0 ? 1 : 0;
    if (Manual && Ui) Ui->ShowCheckMessage(QCoreApplication::translate("TUpdateChecker", "Ошибка подключения к сайту, проверьте интернет соединение"), true);
}

void TUpdateChecker::invalidAnswer(const QString& detail) {
    UpdateLog(errorLine(detail));
    if (Manual && Ui) Ui->ShowCheckMessage(QCoreApplication::translate("TUpdateChecker", "Ошибка проверки обновлений"), true);
}

// Goes from transport to content and stops at the first failure. The order matters: an aborted
// request also carries a network error, so the two flags are tested first to log the real cause.
void TUpdateChecker::handleAnswer(QNetworkReply* r) {
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    bool lengthKnown = false;
    const qint64 contentLength = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&lengthKnown);
    const QString contentType = loggable(r->header(QNetworkRequest::ContentTypeHeader).toString());
    // Takes what is still buffered after the last readyRead, under the same limit as onReadyRead.
    if (!tooLarge_ && !timedOut_ && r->isReadable()) body_ += r->read(qint64(kUpdateMaxBytes) + 1 - body_.size());
    if (body_.size() > kUpdateMaxBytes) tooLarge_ = true;
    const QString sizeDetail = QCoreApplication::translate("TUpdateChecker", "неверный размер файла: RcvdCount: %1, ContentLength: %2, ContentType: %3, FileSize: %4")
                                   .arg(body_.size())
                                   .arg(lengthKnown ? contentLength : -1)
                                   .arg(contentType)
                                   .arg(0);
    // 1-4: the exchange itself.
    if (tooLarge_) return connectionFailed(sizeDetail);
    if (timedOut_) return connectionFailed(QCoreApplication::translate("TUpdateChecker", "адрес %1 не ответил за %2 с").arg(url_).arg(TimeoutMs / 1000));
    // Without a status no HTTP answer came at all, so the cause is described by the network error
    // alone.
    if (!status.isValid()) {
        const int code = int(r->error());
        if (unreachable(r->error())) return connectionFailed(QCoreApplication::translate("TUpdateChecker", "адрес %1 недоступен, код: %2").arg(url_).arg(code));
        return connectionFailed(QCoreApplication::translate("TUpdateChecker", "адрес: %1, код: %2, описание: %3").arg(url_).arg(code).arg(r->errorString()));
    }
    const int code = status.toInt();
    // Tested before r->error(), because Qt also reports statuses such as 404 as errors and the log
    // should show the HTTP code. A redirect ends here too: a 301 is logged as "Moved Permanently".
    if (code != 200) return connectionFailed(QCoreApplication::translate("TUpdateChecker", "адрес: %1, код: %2, описание: %3").arg(url_).arg(code).arg(HttpReasonPhrase(code)));
    if (r->error() != QNetworkReply::NoError)
        return connectionFailed(QCoreApplication::translate("TUpdateChecker", "адрес: %1, код: %2, описание: %3").arg(url_).arg(int(r->error())).arg(r->errorString()));
    // A length that is not announced cannot be compared; the limits still hold.
    if ((lengthKnown && body_.size() != contentLength) || body_.size() < kUpdateMinBytes || body_.size() > kUpdateMaxBytes)
        return connectionFailed(sizeDetail);

    // 5-6: the fields.
    const QMap<QString, QString> fields = ParseUpdateText(body_);
    const QString version = fields.value(QStringLiteral("version"));
    const QString fileName = fields.value(QStringLiteral("filename"));
    const QString fileSize = fields.value(QStringLiteral("filesize"));
    UpdateLog(QCoreApplication::translate("TUpdateChecker", "Версия: %1").arg(loggable(version)));
    UpdateLog(QCoreApplication::translate("TUpdateChecker", "Имя файла: %1").arg(loggable(fileName)));
    UpdateLog(QCoreApplication::translate("TUpdateChecker", "Размер файла: %1").arg(loggable(fileSize)));
    const QString invalid = ValidateUpdateFields(version, fileName, fileSize);
    if (!invalid.isEmpty()) return invalidAnswer(invalid);

    // 7: a valid answer.
    LastSuccess = NowLocal();
    MainIni().WriteDateTime(kMain, QStringLiteral("dtCheckUpdatesSuccess"), LastSuccess);

    // 8: nothing newer.
    if (UpdateVersionValue(version) <= UpdateVersionValue(OwnVersion)) {
        const QString text = QCoreApplication::translate("TUpdateChecker", "Вы пользуетесь последней версией Ravovazid %1").arg(OwnVersion);
        UpdateLog(text);
        if (Manual && Ui) Ui->ShowCheckMessage(text, false);
        return;
    }
    // 9: a version announced before is announced again only on request.
    const QString shownKey = QStringLiteral("CheckUpdatesVersionShown") + version;
    // The key contains the version text, so each announced version is remembered separately in the
    // settings. An automatic check ends silently here when the version is already known, while a
    // manual one goes on to the announcement.
    if (MainIni().ValueExists(kMain, shownKey)) {
        if (!Manual) return;
    } else {
        MainIni().WriteBool(kMain, shownKey, true);
    }
    // 10-13: the announcement.
    if (Ui) Ui->BringMainWindowUp();
    TUpdateAnnouncement a;
    a.Version = version;
    a.Title = QCoreApplication::translate("TUpdateChecker", "Доступна новая версия %1").arg(version);
    UpdateLog(a.Title);
    a.Description = UpdateDescription(fields, EnglishInterface());
    a.FileName = fileName;
    // Needs no check of its own, as ValidateUpdateFields has already converted the same text and
    // tested its range.
    a.FileSize = fileSize.toLongLong();
    // Comes from the settings and not from the answer, so the host's text has no influence on
    // which page is opened.
    a.DownloadPage = DownloadPage;
    a.Question = QCoreApplication::translate("TUpdateChecker", "Открыть страницу загрузки новой версии?");
    UpdateLog(a.Question);
    if (Ui) Ui->ShowAnnouncement(a);
}
