/*
 * Turns logind's sleep signal into one callback per sleep. Connect subscribes PrepareForSleep on
 * the system bus; a call with true sets sleeping_, and the next call with false clears it and runs
 * AfterSleep. The constructor presets AfterSleep to notify the history download service if that
 * service exists and is started.
 */
#include "app/forms/mn_Sleep.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "sources/sr_HistoryServer.h"

#include <QCoreApplication>
#include <QDBusConnection>

TSleepWatch::TSleepWatch(QObject* parent) : QObject(parent) {
    // After a wake-up the history download service fills the gap.
    AfterSleep = [] {
        if (TsrHistoryServer* h = HistoryServerService(); h && h->Started()) h->AfterSleep();
    };
}

bool TSleepWatch::Connect() {
    QDBusConnection bus = QDBusConnection::systemBus();
    const bool ok = bus.isConnected() &&
                    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                                SLOT(PrepareForSleep(bool)));
    if (!ok) LogMainFile(QCoreApplication::translate("TSleepWatch", "Уведомления о спящем режиме недоступны (нет системной шины)"));
    return ok;
}

void TSleepWatch::PrepareForSleep(bool start) {
    try {
        if (start) {
            LogMainMax(QCoreApplication::translate("TSleepWatch", "Переход в спящий режим"));
            sleeping_ = true;
            return;
        }
        // A false with no sleep before it, or a second false in a row, ends here, so the callback
        // runs at most once per sleep.
        if (!sleeping_) {
            LogMain(QCoreApplication::translate("TSleepWatch", "Повторный вызов AfterSleep не производится."));
            return;
        }
        // Cleared before the callback, so that an AfterSleep that throws does not leave the watch
        // in the sleeping state.
        sleeping_ = false;
        LogMain(QCoreApplication::translate("TSleepWatch", "Флаг Sleep снят. Вызов AfterSleep."));
        if (AfterSleep) AfterSleep();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("WMPOWERBROADCAST: ") + ExceptionText(e));
    }
}
