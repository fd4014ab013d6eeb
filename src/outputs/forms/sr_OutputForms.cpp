#include "outputs/forms/sr_OutputForms.h"

#include "core/forms/mn_OpenUrl.h"
#include "core/mn_Error.h"
#include "outputs/sr_ExampleFile.h"
#include "outputs/sr_ItemHub.h"
#include "outputs/sr_RTDServer.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>


// All widgets get the tab as parent, so Qt deletes them with it and the struct owns nothing. The
// struct is no QObject and has no tr(), hence the explicit translation context.
void TItemServerPage::Make(QWidget* tab) {
    Tab = tab;
    lbHttpAddress = new QLabel(QCoreApplication::translate("TfrmItemServer", "Адрес HTTP-сервера:"), Tab);
    edHttpAddress = new QLineEdit(Tab);
    edHttpAddress->setObjectName(QStringLiteral("edHttpAddress"));
    edHttpAddress->setToolTip(QCoreApplication::translate("TfrmItemServer", "127.0.0.1 - только этот компьютер"));
    lbHttpPort = new QLabel(QCoreApplication::translate("TfrmItemServer", "Порт HTTP-сервера (0 - выключен):"), Tab);
    edHttpPort = new QSpinBox(Tab);
    edHttpPort->setObjectName(QStringLiteral("edHttpPort"));
    // A spin box stops at 99 by default, so without this range a port such as 2190 would be cut to
    // 99. 0 stays allowed because it switches the HTTP endpoint off.
    edHttpPort->setRange(0, 65535);
    lbHint = new QLabel(Tab);
    lbHint->setWordWrap(true);
    lbHint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The socket path is filled in once, when the page is made.
    lbHint->setText(QCoreApplication::translate("TfrmItemServer",
                                                "Значения читаются по адресу http://<адрес>:<порт>/<топик>/<элемент>, "
                                                "например /TBID/EURUSD или /BID,EURUSD. Локальный сокет: %1")
                        .arg(ItemSocketPath()));
}

// Labels span x 8 to 248 and the inputs start at 252, so a label text needing more than 240 pixels
// is cut off. The pointers are null until Make has run.
void TItemServerPage::Layout() {
    lbHttpAddress->setGeometry(8, 12, 240, 22);
    edHttpAddress->setGeometry(252, 10, 140, 24);
    lbHttpPort->setGeometry(8, 42, 240, 22);
    edHttpPort->setGeometry(252, 40, 100, 24);
    lbHint->setGeometry(8, 74, 420, 100);
}

namespace {
// Wrapping at the widget's width lets the help texts keep long paragraphs without a horizontal
// scroll bar.
QPlainTextEdit* helpMemo(QWidget* tab) {
    auto* m = new QPlainTextEdit(tab);
    m->setObjectName(QStringLiteral("mmHelp"));
    m->setReadOnly(true);
    m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return m;
}
}  // namespace

TfrmDDEServer::TfrmDDEServer(TService* service, QWidget* parent) : TfrmObject(service, parent) {
    Http.Make(AddPage(QStringLiteral("TabHttp"), QStringLiteral("HTTP")));
    TabHelp = AddPage(QStringLiteral("TabHelp"), tr("Помощь"));
    mmHelp = helpMemo(TabHelp);
    mmHelp->setPlainText(HelpText());
}

// Static, so the text is available without a window. The topic names are written out by hand: a
// change to the served topics has to be repeated here and in the translations.
QString TfrmDDEServer::HelpText() {
    return tr("Краткое описание параметров DDE.\n"
              "\n"
              "DDE Server передает данные только в текстовом формате. В данной версии \n"
              "в качестве имени DDE-сервера необходимо указывать Ravovazid. В \n"
              "предыдущих версиях в качестве имени сервера использовалось KV. Для \n"
              "передачи данных в Excel необходимо использовать сервис \"Excel RTD\".\n"
              "\n"
              "Поддерживаются Topic: TBID, TASK, TOpen, THigh, TLow, TPrice, TDate, \n"
              "TTime, TALL.\n"
              "\n"
              "В качестве Item необходимо использовать полное название символа. \n"
              "Например, EURUSD. Для топиков TBID, TASK, TPrice в качестве Item так же \n"
              "можно использовать ALL. \n"
              "\n"
              "Topic TALL передает полный набор всех данных для всех символов без учета \n"
              "значения Item.");
}

void TfrmDDEServer::LayoutPages() {
    TfrmObject::LayoutPages();
    Http.Layout();
    mmHelp->setGeometry(4, 4, 440, 300);
}

TfrmRTDServer::TfrmRTDServer(TService* service, QWidget* parent) : TfrmObject(service, parent) {
    Http.Make(AddPage(QStringLiteral("TabHttp"), QStringLiteral("HTTP")));
    TabHelp = AddPage(QStringLiteral("TabHelp"), tr("Помощь"));
    mmHelp = helpMemo(TabHelp);
    // Only the path of the example is worked out here; the file itself is asked for when the
    // button is clicked.
    mmHelp->setPlainText(HelpText(RTDExamplePath()));
    cmdOpenExample = new QPushButton(tr("Открыть пример"), TabHelp);
    cmdOpenExample->setObjectName(QStringLiteral("cmdOpenExample"));
    connect(cmdOpenExample, &QPushButton::clicked, this, &TfrmRTDServer::cmdOpenExampleClick);
}

// The path is appended outside tr(), so translations need no placeholder for it and a percent sign
// in a folder name is shown as it is.
QString TfrmRTDServer::HelpText(const QString& examplePath) {
    return tr("Краткое описание.\n"
              "\n"
              "Сервис \"Excel RTD\" передает данные в Excel с помощью библиотек RTDServer.dll для Excel x86 и "
              "RTDServer_x64.dll для Excel x64. Библиотеки находятся в рабочем каталоге Ravovazid. Регистрация "
              "библиотек выполняется автоматически во время запуска сервиса.\n"
              "\n"
              "Для правильного распознавания чисел, в качестве разделителя десятичных разрядов в региональных "
              "настройках системы, должна использоваться точка.\n"
              "\n"
              "Запросы осуществляются в формате: Topic,Symbol \n"
              "\n"
              "Например:\n"
              "\n"
              "=ДРВ(\"kv.cokv\",\"\",\"BID,AUDUSD\")\n"
              "=RTD(\"kv.cokv\",\"\",\"BID,AUDUSD\")\n"
              "\n"
              "Поддерживаются Topic: BID, ASK, OPEN, HIGH, LOW, DATE, TIME\n"
              "\n"
              "Готовый файл с примером находится здесь:") +
           QLatin1Char('\n') + examplePath;
}

void TfrmRTDServer::LayoutPages() {
    TfrmObject::LayoutPages();
    Http.Layout();
    // The memo ends at y 274 to leave room for the button at 280; the other window has no button
    // and lets its memo run to 304.
    mmHelp->setGeometry(4, 4, 440, 270);
    cmdOpenExample->setGeometry(4, 280, 160, 26);
}

void TfrmRTDServer::cmdOpenExampleClick() {
    try {
        QString error;
        const QString path = EnsureRTDExample(&error);
        if (path.isEmpty()) throw EError(error);
        if (!OpenExternalUrl(QUrl::fromLocalFile(path)))
            throw EError(tr("не удалось открыть %1 программой по умолчанию").arg(path));
    } catch (const std::exception& e) {
        if (Sr) Sr->Eo(windowTitle() + QStringLiteral(".cmdOpenExampleClick: ") + ExceptionText(e));
    }
}

// Each factory makes a new window without a parent for the service it is given.
void RegisterOutputServiceForms() {
    InstallServiceForms();
    RegisterServiceForm(QStringLiteral("TfrmDDEServer"), [](TService* s) { return new TfrmDDEServer(s); });
    RegisterServiceForm(QStringLiteral("TfrmRTDServer"), [](TService* s) { return new TfrmRTDServer(s); });
}
