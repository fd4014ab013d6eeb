/*
 * Builds the About dialog and finds and opens the installed HTML documentation. The application id
 * names both the desktop theme icon and the built-in PNG resources. Opening the documentation
 * takes the first existing file from a replaceable candidate list and reports either failure
 * through the prompter. The dialog fills its library list once, while it is constructed, and
 * ShowAbout keeps at most one dialog of its own open at a time.
 */
#include "app/forms/mn_About.h"

#include "core/forms/mn_OpenUrl.h"
#include "core/mn_Config.h"
#include "core/mn_Prompter.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <archive.h>
#include <gnu/libc-version.h>

#ifndef RAVOVAZID_APP_ID
#define RAVOVAZID_APP_ID "com.zodezura.Ravovazid"
#endif
#ifndef RAVOVAZID_DOCS_FROM_BINDIR
#define RAVOVAZID_DOCS_FROM_BINDIR "../share/doc/ravovazid/html"
#endif
#ifndef RAVOVAZID_BUILD_DOCS_HTML
#define RAVOVAZID_BUILD_DOCS_HTML ""
#endif

QString AppId() { return QStringLiteral(RAVOVAZID_APP_ID); }

// The theme's icon wins; the built-in set is only the fallback for when the theme has none under
// this id. The first arg call replaces both %1 markers, so size 16 gives ":/icons/16x16/" followed
// by the id and ".png".
QIcon AppIcon() {
    QIcon builtIn;
    for (int size : {16, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/icons/%1x%1/%2.png").arg(size).arg(AppId()), QSize(size, size));
    return QIcon::fromTheme(AppId(), builtIn);
}

QStringList DefaultDocsIndexCandidates() {
    QStringList list;
    const QString bin = QCoreApplication::applicationDirPath();
    // The directory is empty while no application object exists, and the relative part would then
    // be resolved from the root. With the default define, /usr/bin leads to
    // /usr/share/doc/ravovazid/html/index.html once cleanPath has folded the "..".
    if (!bin.isEmpty())
        list << QDir::cleanPath(bin + QLatin1Char('/') + QStringLiteral(RAVOVAZID_DOCS_FROM_BINDIR) + QStringLiteral("/index.html"));
    const QString build = QStringLiteral(RAVOVAZID_BUILD_DOCS_HTML);
    // Without this test an empty build path would add "/index.html" at the file system root.
    if (!build.isEmpty()) list << build + QStringLiteral("/index.html");
    return list;
}

// A variable, so the search places can be replaced at run time. It must always hold a callable,
// because calling an empty std::function throws. Order matters: earlier paths win, and the first
// one is named when nothing is found.
std::function<QStringList()> DocsIndexCandidates = DefaultDocsIndexCandidates;

// Returns the first candidate that is a regular file, so a directory of that name is passed over;
// an empty string means none was found.
QString FindDocsIndex() {
    for (const QString& path : DocsIndexCandidates())
        if (QFileInfo(path).isFile()) return path;
    return QString();
}

bool OpenDocumentation() {
    // The explicit context lets this free function share the dialog's translations.
    const QString caption = QCoreApplication::translate("TfrmAbout", "Документация");
    const QString index = FindDocsIndex();
    if (index.isEmpty()) {
        const QStringList where = DocsIndexCandidates();
        // Only the first candidate's folder is shown, with the file name cut off; an empty list
        // leaves the folder blank.
        const QString folder = where.isEmpty() ? QString() : QFileInfo(where.first()).absolutePath();
        Prompter().Tell(QCoreApplication::translate("TfrmAbout", "Документация не найдена. Она устанавливается вместе с программой в папку %1.")
                            .arg(QDir::toNativeSeparators(folder)),
                        mtWarning, caption);
        return false;
    }
    // fromLocalFile builds a proper file URL, so characters such as "#" in the path are not taken
    // for URL syntax.
    if (!OpenExternalUrl(QUrl::fromLocalFile(index))) {
        Prompter().Tell(QCoreApplication::translate("TfrmAbout", "Не удалось открыть документацию в браузере. Откройте файл %1 вручную.")
                            .arg(QDir::toNativeSeparators(index)),
                        mtWarning, caption);
        return false;
    }
    return true;
}

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(tr("О программе"));
    setWindowIcon(AppIcon());
    auto* v = new QVBoxLayout(this);

    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcon().pixmap(64, 64));
    head->addWidget(icon, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    lbName = new QLabel(QStringLiteral("Zodezura Ravovazid"), this);
    QFont big = lbName->font();
    // Scales from the default font, so a 10 point font gives a 16 point name.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    lbName->setFont(big);
    lbVersion = new QLabel(tr("Версия %1").arg(VersionText()), this);
    lbVersion->setObjectName(QStringLiteral("lbVersion"));
    lbVersion->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbDescription = new QLabel(tr("Центр рыночных данных: получает котировки валют, металлов, энергоносителей, индексов и "
                                  "криптовалют с серверов котировок брокера, ведёт локальную базу истории и передаёт текущие "
                                  "и исторические данные программам анализа и торговли."),
                               this);
    lbDescription->setWordWrap(true);
    names->addWidget(lbName);
    names->addWidget(lbVersion);
    names->addWidget(lbDescription);
    head->addLayout(names, 1);
    v->addLayout(head);

    Libraries = new QTextBrowser(this);
    Libraries->setObjectName(QStringLiteral("Libraries"));
    // Keeps the browser from navigating away from the list when a link is activated.
    Libraries->setOpenLinks(false);
    Libraries->setHtml(LibrariesHtml());
    v->addWidget(Libraries, 1);

    auto* buttons = new QHBoxLayout;
    cmdAboutQt = new QPushButton(tr("О Qt"), this);
    cmdClose = new QPushButton(tr("Закрыть"), this);
    cmdClose->setDefault(true);
    buttons->addWidget(cmdAboutQt);
    buttons->addStretch(1);
    buttons->addWidget(cmdClose);
    v->addLayout(buttons);
    connect(cmdAboutQt, &QPushButton::clicked, this, [this] { QMessageBox::aboutQt(this, tr("О Qt")); });
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);
    resize(560, 460);
}

QString TfrmAbout::LibrariesHtml() {
    // Escaping is needed: the "<пакет>" in the licence path below would otherwise be parsed as a
    // tag and vanish.
    auto esc = [](const QString& s) { return s.toHtmlEscaped(); };
    auto item = [&](const QString& s) { return QStringLiteral("<li>") + esc(s) + QStringLiteral("</li>"); };
    QString h;
    h += QStringLiteral("<h3>") + esc(tr("Библиотеки")) + QStringLiteral("</h3><ul>");
    // qVersion reports the library loaded at run time and QT_VERSION_STR the headers compiled
    // against, so the two may differ.
    h += item(tr("Qt %1 (программа собрана с Qt %2): модули Core, Network, Gui, Widgets, DBus")
                  .arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR)));
    h += item(tr("%1: чтение архивов истории (7z, ZIP)").arg(QString::fromLatin1(archive_version_details())));
    h += item(tr("libxcb: глобальная горячая клавиша в X11"));
    h += item(QStringLiteral("GNU C Library ") + QString::fromLatin1(gnu_get_libc_version()));
    h += QStringLiteral("</ul><h3>") + esc(tr("Лицензии")) + QStringLiteral("</h3><ul>");
    h += item(tr("Qt: GNU LGPL версии 3; библиотеки Qt подключаются динамически и заменяемы."));
    h += item(tr("libarchive: лицензия BSD из двух пунктов; libxcb: лицензия MIT/X11; GNU C Library: GNU LGPL версии 2.1 "
                 "или более поздней."));
    h += item(tr("Полные тексты лицензий установленных библиотек находятся в /usr/share/doc/<пакет>/copyright."));
    h += item(tr("Встроенные данные: данных сторонних авторов в программе нет; английский перевод интерфейса и пример "
                 "таблицы для Excel RTD созданы в самом проекте."));
    h += QStringLiteral("</ul>");
    return h;
}

TfrmAbout* ShowAbout(QWidget* parent) {
    // QPointer turns null when the dialog is destroyed, so the next call builds a new one. While a
    // dialog is open, the parent argument is ignored.
    static QPointer<TfrmAbout> open;
    if (!open) {
        open = new TfrmAbout(parent);
        // Closing, also through accept, deletes the dialog, so callers must not keep the returned
        // pointer past that.
        open->setAttribute(Qt::WA_DeleteOnClose);
    }
    open->show();
    open->raise();
    open->activateWindow();
    return open;
}
