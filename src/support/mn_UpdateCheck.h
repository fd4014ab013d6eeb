#pragma once
// The update check: asks the maker's web site whether a newer version of the
// program exists and announces it. The answer is a short text of name=value
// lines fetched over HTTPS; it is checked field by field before anything of
// it is shown, and nothing it names is ever downloaded or run: a confirmed
// announcement only opens the configured download page in the browser.
//
// Automatic checks run at most once an hour, and only when the last check
// with a valid answer is more than a day old. What the check finds goes to
// "Log/Update.log"; only a check the user asked for shows message windows.
// The windows are reached through TUpdateUi, which the desktop program
// implements; the engine opens none itself.

#include <QByteArray>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace pf {
class Timer;
}

// Limits of the answer (bytes).
constexpr int kUpdateMinBytes = 30;
constexpr int kUpdateMaxBytes = 102400;
// The path of the update information on the update host.
inline constexpr const char* kUpdatePath = "/ravovazid/update";
// The maker's update host and download page (settings "UpdateHost" and
// "UpdatePage" of section "Main" replace them).
inline constexpr const char* kDefaultUpdateHost = "www.zodezura.example";
inline constexpr const char* kDefaultUpdatePage = "https://www.zodezura.example/ravovazid/download";
// How long one check may take before it is given up (setting "UpdateTimeout", seconds).
constexpr int kUpdateTimeoutMs = 30000;

// The name=value lines of an answer. Text that starts with a UTF-8
// byte-order mark is UTF-8; otherwise UTF-8 when it is valid UTF-8, else
// Windows-1251. Names compare without regard to case; the first line of a
// name counts; lines without "=" are skipped.
QMap<QString, QString> ParseUpdateText(const QByteArray& body);

// A version text as one number: major × 2^48 + minor × 2^32 + release ×
// 2^16 + build; parts are separated by "." or ",", missing or empty parts
// count 0, parts past the fourth are ignored. Throws EError for a part that
// is not a number (or does not fit 16 bits).
uint64_t UpdateVersionValue(const QString& text);

// Checks the three fields of an answer in their fixed order; the detail of
// the first failure (the text that follows "Ошибка проверки обновлений: "
// in the log), or an empty text when all pass.
QString ValidateUpdateFields(const QString& version, const QString& fileName, const QString& fileSize);

// The standard reason phrase of an HTTP status code (with the common
// unofficial ones); empty for an unknown code.
QString HttpReasonPhrase(int code);

// The description of the announcement in the interface language: the line
// of number 0 first, then those of 1 to 99 while they run on. Empty when
// line 0 is missing.
QStringList UpdateDescription(const QMap<QString, QString>& fields, bool english);

// Appends a line to "Log/Update.log": short date, time, "  Ravovazid: " and
// the message. A missing file, or one grown past the log size limit, starts
// anew with the header line and an empty line.
void UpdateLog(const QString& message);

// What a check found that is to be shown.
struct TUpdateAnnouncement {
    QString Version;
    QString Title;        // "Доступна новая версия %1"
    QStringList Description;  // see UpdateDescription
    QString Question;
    QString FileName;
    qint64 FileSize = 0;
    QString DownloadPage;  // opened by "Да"
};

// The windows of the check (the desktop program's main window).
class TUpdateUi {
public:
    virtual ~TUpdateUi() = default;
    // Whether the announcement window exists; ShowAnnouncementAgain shows it.
    virtual bool AnnouncementExists() = 0;
    virtual void ShowAnnouncementAgain() = 0;
    // Closes the message windows an earlier check left open.
    virtual void CloseCheckMessages() = 0;
    // A message window titled "Проверка обновлений Ravovazid" (error = true:
    // an error window, else information).
    virtual void ShowCheckMessage(const QString& text, bool error) = 0;
    // Restores a minimised main window and brings it to the front.
    virtual void BringMainWindowUp() = 0;
    virtual void ShowAnnouncement(const TUpdateAnnouncement& a) = 0;
};

class TUpdateChecker : public QObject {
    Q_OBJECT
public:
    explicit TUpdateChecker(QObject* parent = nullptr);
    ~TUpdateChecker() override;

    // ---- Settings (section "Main"; LoadSettings reads them) ----
    // "UpdateHost": host name or address, optionally ":port". Both address
    // slots hold it; a failed check switches to the other slot.
    QString HostSlots[2];
    // "UpdatePage": the download page opened by "Да" (http or https only).
    QString DownloadPage;
    // "UpdateCaFile": a PEM file of certificates trusted besides the
    // system's (private mirrors and tests).
    QString ExtraCaFile;
    int TimeoutMs = kUpdateTimeoutMs;
    // The program's own version (the file version text).
    QString OwnVersion;
    void LoadSettings();

    // ---- State ----
    int updHostIndex = 0;
    bool Manual = false;
    // Local date-times: the last attempt and "dtCheckUpdatesSuccess".
    double LastAttempt = 0;
    double LastSuccess = 0;
    // The start-up step: the last attempt 55 minutes ago (so the first
    // automatic check comes 5 minutes after the start) and the last success
    // as stored.
    void Prepare();

    TUpdateUi* Ui = nullptr;

    // A check: manual (the menu command) or automatic (gated: automatic
    // checks allowed, last success over a day old, last attempt over an
    // hour old). True when a request was sent.
    bool Check(bool manual);
    bool Running() const { return reply_ != nullptr; }
    // Whether the headers of the answer have arrived.
    bool AnswerStarted() const { return answerStarted_; }
    // The URL of the current slot.
    QString UpdateUrl() const;

    // Called after every finished check (tests).
    std::function<void()> OnFinished;

private:
    void send();
    void onReadyRead();
    void requestDone();
    void handleAnswer(QNetworkReply* r);
    // Steps of a failed exchange: switch the slot, and tell a manual check.
    void connectionFailed(const QString& detail);
    void invalidAnswer(const QString& detail);
    void finish();
    bool loadCa();

    std::unique_ptr<QNetworkAccessManager> nam_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<pf::Timer> timeout_;
    QByteArray body_;
    bool tooLarge_ = false;
    bool timedOut_ = false;
    bool answerStarted_ = false;
    QString url_;
    QSslConfiguration ssl_;
    bool sslReady_ = false;
};
