#include "app/rv_Headless.h"
#include "app/rv_Services.h"

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Error.h"
#include "core/mn_Host.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Language.h"
#include "core/mn_Startup.h"
#include "core/mn_Time.h"
#include "core/sr_Object.h"
#include "core/sr_ObjectMaker.h"
#include "core/sr_ObjectTools.h"
#include "platform/pf_Clock.h"
#include "sources/sr_SSMC.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Whether the program log's lines also go to the standard error output:
// when it is the systemd journal (JOURNAL_STREAM names its device and inode,
// as systemd sets it for a service; a child that inherited the variable but
// not the stream does not match), or when RAVOVAZID_LOG_STDERR=1.
bool logToStderr() {
    if (qEnvironmentVariable("RAVOVAZID_LOG_STDERR") == QLatin1String("1")) return true;
    const QByteArray journal = qgetenv("JOURNAL_STREAM");
    if (journal.isEmpty()) return false;
    struct stat st {};
    if (::fstat(STDERR_FILENO, &st) != 0) return false;
    return journal == QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
}

// What a window would show goes to the program log.
class HeadlessHost final : public THost {
public:
    using THost::ShowMessage;
    explicit HeadlessHost(bool toStderr) : toStderr_(toStderr) {}
    // The program log's lines, as the main window's log panel would show them.
    void LogLine(const QString& line, bool) override {
        if (!toStderr_) return;
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }
    void ShowStatus(const QString& text) override {
        if (text != last_) LogMainFile(QCoreApplication::translate("RunHeadless", "Статус: ") + text);
        last_ = text;
    }
    void HideStatus() override { last_.clear(); }
    void ShowMessage(const QString& text, TMsgKind) override { LogMain(QCoreApplication::translate("RunHeadless", "Сообщение: ") + text); }
    void AlertAdd(const QString& caption, const QString& text, bool) override {
        LogMain(caption.isEmpty() ? text : caption + QLatin1Char(' ') + text);
    }

private:
    QString last_;
    bool toStderr_;
};

int g_signalPipe[2] = {-1, -1};

void onSignal(int sig) {
    const char c = char(sig);
    // Only async-signal-safe work here: the main loop reads the pipe.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

bool installSignalPipe() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return false;
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &sa, nullptr) == 0 && ::sigaction(SIGINT, &sa, nullptr) == 0;
}

// The start-up write test; a settings file that cannot be written stops the
// start with the bilingual message on the error output (English alone in
// English mode).
bool settingsChecked() {
    QString why;
    if (CheckSettingsWritable(MainIni(), &why)) return true;
    const QString file = WorkPath(QString::fromLatin1(kMainIniName));
    std::fprintf(stderr, "%s\n",
                 (QCoreApplication::translate("RunHeadless", "Приложение не может быть запущено, так как нет доступа или прав для записи в файл \"%1\".\n\n"
                                                            "The application can not be started because there is no access or rights to "
                                                            "write to the file \"%1\".")
                      .arg(file) +
                  QStringLiteral("\n") + why)
                     .toUtf8()
                     .constData());
    return false;
}

void stopAndSave() {
    ProgramClosing = true;
    // The control-file check keeps the server time stamp of the local control
    // file, so that the next start asks the server with HEAD only.
    try {
        CloseControlFileCheck();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Headless.Close: ") + ExceptionText(e));
    }
    StopServicesInOrder();
    SaveDayData();
    SaveServiceOrder();
    LogMain(QCoreApplication::translate("RunHeadless", "Удаление сервисов"));
    ServiceList.Clear();
}
}  // namespace

int RunHeadless(const THeadlessOptions& options) {
    // Signals are caught first; one that arrives during start-up is handled
    // as soon as the event loop runs.
    if (!installSignalPipe()) {
        std::fprintf(stderr, "SIGTERM and SIGINT cannot be caught\n");
        return 1;
    }
    QString dir = options.WorkDir;
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "Cannot create the working directory %s\n", dir.toLocal8Bit().constData());
        return 1;
    }
    SetWorkDir(dir);
    OpenSettings();
    // The interface language of the desktop program, installed before the
    // first message or log line. Without a stored choice the host takes the
    // switch or Russian and stores nothing (the first desktop start asks).
    {
        int lang = ChosenLanguage(MainIni(), options.Lang);
        if (lang < 0) lang = options.Lang == 1 ? 1 : 0;
        LoadTranslation(lang);
    }
    if (!settingsChecked()) return 1;
    if (options.Who) return WriteVersionFile(WorkDir(), ProgramVersion()) ? 0 : 1;
    HeadlessHost host(logToStderr());
    SetHost(&host);
    InitConfig();
    SetProgramLogReady(true);
    InitTime(0, false);
    QDir().mkpath(WorkPath(QStringLiteral("Database")));
    LogMain(QStringLiteral("Ravovazid ") + ProgramVersion() + QStringLiteral(" ") + BuildText() +
            QCoreApplication::translate("RunHeadless", ", без окон, рабочая папка ") + WorkDir());

    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    bool stopping = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buf[16];
        const ssize_t n = ::read(g_signalPipe[0], buf, sizeof buf);
        if (stopping || n <= 0) return;
        stopping = true;
        LogMain(QCoreApplication::translate("RunHeadless", "Получен сигнал %1, завершение работы").arg(int(buf[0])));
        try {
            stopAndSave();
        } catch (const std::exception& e) {
            LogError(QStringLiteral("Headless.Close: ") + ExceptionText(e));
        }
        QCoreApplication::exit(0);
    });

    InitSynonym();
    InitSymbol();
    LoadDayData();
    EnsureDefaultServices();
    RegisterProgramServices();
    LoadServiceList(TLoadOptions{options.NoAutoStart});
    // As in the desktop program: the control-file check starts once the
    // services are loaded, so that it finds the download service.
    CreateControlFileCheck();

    // The main tick: the access tick and the services' quote markers.
    pf::Timer tick([] {
        if (ProgramClosing) return;
        ++AccessTick;
        for (TService* s : ServiceList) {
            if (!s->FQuote()) continue;
            if (++s->FlQuoteTM >= 4) s->SetFQuote(false);
        }
    });
    tick.start(1000);

    const int rc = QCoreApplication::exec();
    tick.stop();
    CloseControlFileCheck();
    LogMain(QCoreApplication::translate("RunHeadless", "Работа завершена"));
    SetHost(nullptr);
    CloseSettings();
    if (options.Ext) EndOtherCopies();
    return rc;
}
