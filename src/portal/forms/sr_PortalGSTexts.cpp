// The explanation of the GlobalServer dialog in both languages. The
// dialog shows its own English text with any language other than Russian
// (not a translation of the Russian lines), so both live here side by side.

#include "portal/forms/sr_PortalGSForm.h"

#include <QStringList>

QString TfrmGS::RussianExplanation() {
    // Kept as the lines of the original text; the lines of a paragraph flow
    // together so that the memo wraps them once, to its own width.
    const QStringList lines{
        QStringLiteral("Эта настройка позволяют настроить GlobalServer на "),
        QStringLiteral("получение данных от выбранного компьютера локальной сети."),
        QString(),
        QStringLiteral("Дополнительно на удаленном компьютере в свойствах "),
        QStringLiteral("сервиса Portal Server на закладке Portal необходимо "),
        QStringLiteral("включить флажок \"Выступать в качестве сервера данных "),
        QStringLiteral("для подключения GlobalServer с других машин локальной "),
        QStringLiteral("сети\"."),
        QString(),
        QStringLiteral("После завершения настройки на получение данных от "),
        QStringLiteral("удаленного компьютера, запускать Ravovazid на локальной "),
        QStringLiteral("машине не надо. Данные в GlobalServer будут поступать от "),
        QStringLiteral("сервиса Portal Server с удаленного компьютера. "),
        QString(),
        QStringLiteral("Если в момент смены параметров GlobalServer был"),
        QStringLiteral("запущен, то его необходимо перезапустить, чтобы новые "),
        QStringLiteral("параметры вступили в силу."),
    };
    QString text;
    for (const QString& line : lines) {
        if (line.isEmpty()) {
            text += QStringLiteral("\n\n");
            continue;
        }
        if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')) && !text.endsWith(QLatin1Char(' '))) text += QLatin1Char(' ');
        text += line;
    }
    return text;
}

QString TfrmGS::EnglishExplanation() {
    const QStringList paragraphs{
        QStringLiteral("The setting allows you to adjust GlobalServer for obtaining data from a selected computer of a "
                       "local network."),
        QStringLiteral("Additionally to that it is necessary to switch on the \"Function as a data server to connect "
                       "GlobalServer from other computers of a local network\" checkbox in the Portal bookmark in the "
                       "Portal Server Tools properties of a remote computer."),
        QStringLiteral("You do not have to launch the Ravovazid in a local computer after you finish with adjustment of "
                       "data obtaining from a remote computer. Data will be transfered to GlobalServer from the Portal "
                       "Server service of a remote computer."),
        QStringLiteral("If GlobalServer has been launched while the parameters being changed, then it must be rebooted "
                       "for the new parameters to take effect."),
    };
    return paragraphs.join(QStringLiteral("\n\n"));
}
