/*
 * Runs the desktop program from the first settings read to the exit code. The order of the start
 * matters: scale, application object, settings, prompter, write check, language, single-copy lock,
 * services, then the main window. Signals, a raise request from another copy and the end of the
 * session all reach the window through the event loop. After the loop the window is destroyed
 * first, then the settings are closed, and last the program either starts itself again or ends its
 * child processes. A build without RAVOVAZID_DESKTOP gets a stub.
 */
#include "app/rv_Desktop.h"

#ifdef RAVOVAZID_DESKTOP
#include "app/forms/mn_About.h"
#include "app/forms/mn_Main.h"
#include "app/rv_Headless.h"
#include "app/rv_Services.h"
#include "core/forms/mn_CreateMessageDialog2.h"
#include "core/forms/mn_Translate.h"
#include "core/forms/sr_RegLang.h"
#include "core/mn_Scale.h"
#include "core/forms/sr_RndForm.h"
#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Language.h"
#include "core/mn_Prompter.h"
#include "core/sr_ObjectMaker.h"
#include "core/sr_Rnd.h"
#include "platform/pf_Processes.h"
#include "platform/pf_SingleInstance.h"
#include "support/forms/mn_ProgressForm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A connected socket pair: the signal handler writes to end 1, and the notifier in RunDesktop
// reads from end 0.
int g_pipe[2] = {-1, -1};
// A handler may call only async-signal-safe functions, so it does nothing but write the signal
// number as one byte; SIGTERM arrives as 15. Logging and closing wait for the event loop. The
// write end is non-blocking, so a full buffer drops the byte instead of hanging the handler.
void onSignal(int sig) {
    const char c = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
}

bool installSignals() {
    // On failure no handler is installed and the signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) return false;
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // System calls that a signal interrupts are resumed where the system allows it, instead of
    // failing with EINTR in unrelated code.
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    return true;
}

// Unattended runs (scripts, tests): RAVOVAZID_ANSWER=yes|no answers every
// question without showing it, and writes the question to the program log.
class TUnattendedPrompter : public TPrompter {
public:
    explicit TUnattendedPrompter(int answer) : answer_(answer) {}
    // The buttons and the default offered are ignored: even a question with only an OK button gets
    // mrYes or mrNo back.
    int Ask(const QString& text, int, unsigned, int, const QString&) override {
        LogMain(QCoreApplication::translate("RunDesktop", "Вопрос: ") + QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")) +
                QCoreApplication::translate("RunDesktop", " Ответ: ") +
                (answer_ == mrYes ? QCoreApplication::translate("RunDesktop", "Да") : QCoreApplication::translate("RunDesktop", "Нет")));
        return answer_;
    }
    void Tell(const QString& text, int, const QString&) override {
        LogMain(QCoreApplication::translate("RunDesktop", "Сообщение: ") + text);
    }

private:
    int answer_;
};

// Errors the toolkit reports go to the program log, unless a font change in
// the program settings window has suppressed them for a while.
QtMessageHandler g_previousHandler = nullptr;
// Runs for each Qt message once installed. Only critical and fatal ones are logged, but every
// message is passed on to the earlier handler, so console output stays as it was.
void logToolkitErrors(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if ((type == QtCriticalMsg || type == QtFatalMsg) && !SuppressAppErrors && !message.contains(QLatin1String("Code: 1400")))
        LogMain(QStringLiteral("Application: ") + message);
    if (g_previousHandler) g_previousHandler(type, context, message);
}

// Ends this program's own child processes (never another copy the user started).
void endOwnChildren() {
    QList<pid_t> children;
    for (pid_t pid : pf::ProcessesOfExecutable(pf::OwnExecutable())) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this read; it is then skipped.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        // The second field of the stat line is the program name in parentheses, which may itself
        // hold spaces and parentheses, so the split starts after the last one. From "812 (a) b) S
        // 640 ..." the rest is "S 640 ...": field 0 is the state, field 1 the parent's process id.
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == ::getpid()) children << pid;
    }
    if (!children.isEmpty()) pf::EndProcesses(children);
}
}  // namespace

int RunDesktop(int& argc, char** argv, const TStartOptions& options, const QStringList& args) {
    // The interface scale applies from the start of the program.
    {
        // Read through a separate, short-lived ini object, because Qt takes QT_SCALE_FACTOR when
        // the application object is created, before OpenSettings has run. A value already in the
        // environment wins over the settings.
        TKVIniFile ini(options.WorkDir + QString::fromLatin1(kMainIniName));
        const double factor = ScaleFactorFor(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("ScaleMode"), 4),
                                             ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("PPI"), 96));
        if (factor > 0 && qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) qputenv("QT_SCALE_FACTOR", QByteArray::number(factor));
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zodezura Ravovazid"));
    QApplication::setApplicationVersion(VersionText());
    // The desktop matches the windows to the installed desktop entry (and its
    // icon) by this name.
    QGuiApplication::setDesktopFileName(AppId());
    QApplication::setWindowIcon(AppIcon());
    QApplication::setStyle(QStringLiteral("Fusion"));
    if (!QDir().mkpath(options.WorkDir)) return 1;
    SetWorkDir(options.WorkDir);
    OpenSettings();
    // Static, because SetPrompter is given only the address and questions can come up until the
    // program ends.
    static TWindowPrompter prompter;
    SetPrompter(&prompter);
    const QString unattended = qEnvironmentVariable("RAVOVAZID_ANSWER").toLower();
    // Case does not matter, and any value other than "yes" answers no. An empty or unset variable
    // leaves the window prompter in place.
    static TUnattendedPrompter scripted(unattended == QLatin1String("yes") ? mrYes : mrNo);
    if (!unattended.isEmpty()) SetPrompter(&scripted);
    static TWindowProgressFactory progress;
    SetProgressFactory(&progress);
    // A language already chosen applies from the first message on.
    if (const int chosen = ChosenLanguage(MainIni(), options.Lang); chosen >= 0) InstallTranslator(chosen);
    if (QString why; !CheckSettingsWritable(MainIni(), &why)) {
        const QString file = WorkPath(QString::fromLatin1(kMainIniName));
        std::fprintf(stderr, "%s: %s\n", file.toLocal8Bit().constData(), why.toLocal8Bit().constData());
        Prompter().Ask(QCoreApplication::translate("RunDesktop",
                                                   "Приложение не может быть запущено, так как нет доступа или прав для записи в файл "
                                                   "\"%1\".\n\nПопробуйте запустить приложение с правами администратора.\n\nThe "
                                                   "application can not be started because there is no access or rights to write to "
                                                   "the file \"%1\".\n\nTry running the application with administrator rights.")
                           .arg(file),
                       mtError, mbOK, mrOk);
        Prompter().Ask(QStringLiteral("Ravovazid.ini not loaded!"), mtWarning, mbOK, mrOk);
        return 1;
    }
    ReadLogOptions();
    SetProgramLogReady(true);
    g_previousHandler = qInstallMessageHandler(logToolkitErrors);
    TKVIniFile& ini = MainIni();
    // A cache reset empties the program's own cache folder, nothing else.
    if (ini.ReadBool(QStringLiteral("Main"), QStringLiteral("CacheReset"), false)) {
        // The flag is cleared before the folder is emptied, so one request gives one reset and not
        // one at each start.
        ini.WriteBool(QStringLiteral("Main"), QStringLiteral("CacheReset"), false);
        QDir(WorkPath(QStringLiteral("cache"))).removeRecursively();
    }
    QFile::remove(WorkPath(QStringLiteral("Restart.flag")));
    // This run ends here with the version file written, before the language choice, the
    // single-copy lock and any main window.
    if (options.Who) return WriteVersionFile(WorkDir(), ProgramVersion()) ? 0 : 1;
    // The interface language: chosen once, the switches override it for one run.
    int lang = ChosenLanguage(ini, options.Lang);
    if (lang < 0) {
        // An unattended run cannot answer the dialog, so it takes language 0. A cancelled dialog
        // ends the program with nothing stored, and the next start asks again.
        lang = qEnvironmentVariableIsEmpty("RAVOVAZID_ANSWER") ? ChooseLanguage(nullptr) : 0;
        if (lang < 0) return 0;
        ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("Lang"), lang);
    }
    InstallTranslator(lang);
    // One copy per user unless "OnlyOne" is off.
    pf::SingleInstance instance;
    bool ran = true;
    // With "OnlyOne" off the lock is not even tried.
    if (ini.ReadBool(QStringLiteral("Main"), QStringLiteral("OnlyOne"), true) && !instance.tryLock()) {
        const int answer = Prompter().Ask(
            QCoreApplication::translate("RunDesktop", "Ravovazid уже запущен. Хотите открыть несколько копий \r\nпрограммы?"),
            mtConfirmation, mbYes | mbNo, mrNo);
        if (answer != mrYes) {
            // The copy already running gets raiseRequested and brings its window back, while this
            // one leaves with code 0.
            instance.requestRaise();
            return 0;
        }
        ran = true;
    }
    RegisterProgramServices();
    RegisterProgramForms();
    EnsureDefaultServices();

    int code = 0;
    bool languageRestart = false;
    {
        // The inner block destroys the window before CloseSettings below; what is needed later is
        // copied out first.
        TfrmMain w(options);
        QObject::connect(&instance, &pf::SingleInstance::raiseRequested, &w, [&w] {
            if (ProgramClosing || w.ShutDown()) return;
            LogMain(QCoreApplication::translate("RunDesktop", "Другая копия программы подняла это окно"));
            w.RestoreFromTray();
        });
        // Once the services are gone this copy no longer counts as running:
        // a new start does not find it and does not ask.
        w.OnShutdown = [&instance] { instance.release(); };
        if (installSignals()) {
            auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, &w);
            QObject::connect(notifier, &QSocketNotifier::activated, &w, [&w] {
                char c = 0;
                // One byte is taken per activation. If more signals are waiting, the socket stays
                // readable and the notifier fires again.
                [[maybe_unused]] const ssize_t n = ::read(g_pipe[0], &c, 1);
                LogMain(QCoreApplication::translate("RunDesktop", "Получен сигнал %1, закрытие программы").arg(int(c)));
                w.CloseWithoutQuestion();
            });
        }
        // The end of the desktop session closes the program without the question.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &w, [&w](QSessionManager&) { w.CloseWithoutQuestion(); });
        w.show();
        code = app.exec();
        // The event loop can also end without the window's own close, so the shutdown steps are
        // run here if they have not been yet.
        if (!w.ShutDown()) w.Shutdown();
        languageRestart = w.LanguageRestart;
    }
    CloseSettings();
    if (options.Ext) EndOtherCopies();
    if (languageRestart) {
        // The lock must be free before the new process starts, or that process would find this
        // copy and ask about a second one.
        instance.release();
        QProcess::startDetached(pf::OwnExecutable(), RestartArguments(args));
    } else if (ran) {
        // Skipped on a language restart.
        endOwnChildren();
    }
    return code;
}
#else
int RunDesktop(int&, char**, const TStartOptions&, const QStringList&) { return 2; }
#endif
