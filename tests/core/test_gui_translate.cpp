// The English interface and the language choice: the built-in translation,
// the windows in English, the language dialog and the language-switch
// questions.

#include "core/forms/mn_ConfigForm.h"
#include "core/forms/mn_CreateMessageDialog2.h"
#include "core/forms/mn_Translate.h"
#include "core/forms/sr_ObjectForm.h"
#include "core/forms/sr_RegLang.h"
#include "core/forms/sr_RndForm.h"
#include "core/forms/sr_ServiceAdd.h"
#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Prompter.h"
#include "core/mn_Time.h"
#include "core/sr_ObjectMaker.h"
#include "core/sr_ObjectTools.h"
#include "core/sr_Rnd.h"
#include "platform/pf_VirtualClock.h"
#include "core/mn_Language.h"
#include "core/mn_Text.h"
#include "rv_test.h"
#include "support_service_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QTimer>
#include <QXmlStreamReader>
#include <deque>
#include <optional>

namespace {

class TranslateTest : public ServiceWindowTest {
protected:
    void SetUp() override {
        ServiceWindowTest::SetUp();
        SetPrompter(&prompter_);
    }
    void TearDown() override {
        InstallTranslator(0);
        SetPrompter(nullptr);
        ServiceWindowTest::TearDown();
    }
    TService* random() {
        TService* s = CreateService(QStringLiteral("TSrRND"), GetID(QStringLiteral("ServiceID")));
        s->Caption = QStringLiteral("Random");
        ServiceList.Append(s);
        ServiceList.Renumber();
        return s;
    }
    ScriptPrompter prompter_;
};

}  // namespace

TEST_F(TranslateTest, EnglishWindowsWithTheTranslatorInstalled) {
    ASSERT_TRUE(InstallTranslator(1));
    EXPECT_TRUE(InterfaceLanguageEnglish()) << "the message windows follow the language";
    EXPECT_TRUE(EnglishInterface());
    // Interval names as the windows show them read back as their codes.
    for (int code : {-1, -2, -3}) {
        EXPECT_LT(IntervalNameRu(code).at(0).unicode(), 0x400) << "shown in English";
        EXPECT_EQ(ParseInterval(IntervalNameRu(code)), code) << IntervalNameRu(code).toStdString();
    }

    TService* s = random();
    TfrmObject* f = OpenServiceSettings(s, false);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->cmdStartStop->text(), QStringLiteral("Start"));
    EXPECT_EQ(f->cmdApply->text(), QStringLiteral("&Apply"));
    EXPECT_EQ(f->cmdCancel->text(), QStringLiteral("&Cancel"));
    EXPECT_EQ(f->Page->tabText(0), QStringLiteral("General"));
    EXPECT_EQ(f->cmdLogSettingsOpen->text(), QStringLiteral("Logging settings"));

    TfrmConfig config;
    EXPECT_EQ(config.windowTitle(), QStringLiteral("Parameters"));
    EXPECT_EQ(config.Page->tabText(TfrmConfig::pgView), QStringLiteral("View"));
    // Options that name Windows name the Linux desktop's equivalent.
    EXPECT_EQ(config.chConfHideWinTB->text(), QStringLiteral("Remove the program from the task bar"));
    EXPECT_EQ(config.chConfHideWinTB->toolTip(),
              QStringLiteral("If the checkbox is enabled, then when minimized, the program will disappear from the task bar."));
    EXPECT_EQ(config.chConfAutoStart->text(), QStringLiteral("Start with the desktop session"));
    EXPECT_EQ(config.chLogSave->text(), QStringLiteral("Keep logs in files"));
    EXPECT_EQ(config.cmdApply->text(), QStringLiteral("&Apply"));

    // The add dialog translates the descriptions paragraph by paragraph.
    TfrmService dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Installing a new service"));
    EXPECT_TRUE(dlg.sn->toPlainText().contains(QStringLiteral("\n\nData missed while the program was disconnected")))
        << dlg.sn->toPlainText().toStdString();
    dlg.slist->setCurrentRow(3);  // Portal Client
    EXPECT_EQ(ServiceTypeViewOf(*ServiceTypeList[3], true).Warning, QStringLiteral("The service is added automatically."));

    // Back to Russian.
    EXPECT_FALSE(InstallTranslator(0));
    EXPECT_FALSE(InterfaceLanguageEnglish());
    TfrmConfig russian;
    EXPECT_EQ(russian.windowTitle(), QStringLiteral("Параметры"));
}

// Every text extracted from the whole tree (engine code and windows) has its
// English text; translations/update.sh refreshes the file.
TEST_F(TranslateTest, EveryExtractedTextHasItsEnglishText) {
    QFile ts(QStringLiteral(RV_TESTDATA "/../../translations/ravovazid_en.ts"));
    ASSERT_TRUE(ts.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&ts);
    QString context, source;
    QStringList missing, contexts;
    int checked = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
            contexts << context;
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.name() == QLatin1String("translation")) {
            const bool unfinished = xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            if (unfinished || text.isEmpty()) missing << context + ": " + source;
            static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
            if (text.contains(cyrillic)) missing << context + ": " + source + " -> " + text;
            ++checked;
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_GT(checked, 250);
    // Engine code is extracted too, not only the windows.
    for (const char* c : {"InitTime", "FileOperations", "Interval", "RunDesktop", "TfrmMain", "TfrmObject"})
        EXPECT_TRUE(contexts.contains(QLatin1String(c))) << c;
    EXPECT_TRUE(missing.isEmpty()) << missing.join("\n").toStdString();
}

namespace {
// The source texts of the translation file, without carriage returns (the
// file keeps them as <byte> elements).
QSet<QString> translationSources() {
    QSet<QString> out;
    QFile ts(QStringLiteral(RV_TESTDATA "/../../translations/ravovazid_en.ts"));
    if (!ts.open(QIODevice::ReadOnly)) return out;
    QXmlStreamReader xml(&ts);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("source"))
            out.insert(xml.readElementText(QXmlStreamReader::IncludeChildElements).remove(QLatin1Char('\r')));
    }
    return out;
}

struct TLiteral {
    int line;
    QString text;
    bool wrapped;  // the argument of tr(), translate() or a translation marker
};

// The Russian string literals of a C++ source file (adjacent literals joined),
// outside comments, with their line numbers.
QList<TLiteral> russianLiterals(const QString& code) {
    QList<TLiteral> out;
    static const QRegularExpression marker(QStringLiteral(
        R"((?:\btr\(|\bQT_TR_NOOP\(|\b(?:translate|QT_TRANSLATE_NOOP)\(\s*(?:"[^"]*"|\w+)\s*,)\s*$)"));
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    int line = 1;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == QLatin1Char('\n')) {
            ++line;
        } else if (c == QLatin1Char('/') && i + 1 < code.size() && code[i + 1] == QLatin1Char('/')) {
            while (i + 1 < code.size() && code[i + 1] != QLatin1Char('\n')) ++i;
        } else if (c == QLatin1Char('\'')) {
            i += code[i + 1] == QLatin1Char('\\') ? 3 : 2;
        } else if (c == QLatin1Char('"')) {
            const int first = line;
            const qsizetype start = i;
            QString text;
            for (;;) {
                for (++i; i < code.size() && code[i] != QLatin1Char('"'); ++i) {
                    if (code[i] != QLatin1Char('\\')) {
                        text += code[i];
                        continue;
                    }
                    const QChar e = code[++i];
                    text += e == QLatin1Char('n') ? QChar(u'\n') : e == QLatin1Char('t') ? QChar(u'\t') : e == QLatin1Char('r') ? QChar(u'\r') : e;
                }
                // A literal continued by the next one after white space.
                qsizetype j = i + 1;
                while (j < code.size() && code[j].isSpace()) ++j;
                if (j >= code.size() || code[j] != QLatin1Char('"')) break;
                line += int(code.mid(i, j - i).count(QLatin1Char('\n')));
                i = j;
            }
            if (text.contains(cyrillic)) {
                const QString before = code.mid(std::max<qsizetype>(0, start - 200), std::min<qsizetype>(start, 200));
                out.append({first, text.remove(QLatin1Char('\r')), marker.match(before).hasMatch()});
            }
        }
    }
    return out;
}
}  // namespace

// Every Russian text of the source tree that a user can read goes through the
// translator: it is written as the argument of tr(), translate() or a
// translation marker, and the translation file has it. The exceptions are
// texts that carry their English with them or that no user reads as such.
TEST_F(TranslateTest, EveryRussianTextOfTheSourceIsTranslatable) {
    const QSet<QString> sources = translationSources();
    ASSERT_GT(sources.size(), 250);
    // Whole files: the instrument table (Russian and English names side by
    // side), the message window's button table (the same) and the
    // GlobalServer dialog's explanation (its own English beside the Russian).
    const QStringList ownEnglish{QStringLiteral("core/mn_Const.cpp"), QStringLiteral("core/forms/mn_CreateMessageDialog2.cpp"),
                                 QStringLiteral("portal/forms/sr_PortalGSTexts.cpp")};
    const QSet<QString> notShown{
        QStringLiteral("ДЕНЬ"), QStringLiteral("НЕДЕЛЯ"), QStringLiteral("МЕСЯЦ"),  // interval words read from input
        QStringLiteral("Русский"),                                                // the language dialog's own button
        QStringLiteral("Вы хотите изменить язык на английский?"),                 // asked only in Russian
        QStringLiteral("Все источники"),  // the stored name of the network client's "all sources" choice
    };
    // Service type descriptions: registered as data, the service dialog
    // translates them paragraph by paragraph (the paragraphs are marked there).
    const QStringList translatedWhereShown{QStringLiteral("core/sr_ObjectMaker.cpp")};
    const QString root = QStringLiteral(RV_TESTDATA "/../../src/");
    QStringList untranslated;
    int files = 0;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = path.mid(root.size());
        if (ownEnglish.contains(rel)) continue;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        ++files;
        for (const TLiteral& l : russianLiterals(QString::fromUtf8(f.readAll()))) {
            if (notShown.contains(l.text)) continue;
            if ((l.wrapped || translatedWhereShown.contains(rel)) && sources.contains(l.text)) continue;
            untranslated << rel + QLatin1Char(':') + QString::number(l.line) + QStringLiteral(": ") + l.text.left(80) +
                                (l.wrapped ? QStringLiteral(" (not in the translation file)") : QString());
        }
    }
    EXPECT_GT(files, 50);
    EXPECT_TRUE(untranslated.isEmpty()) << untranslated.join(QLatin1Char('\n')).toStdString();
}

TEST_F(TranslateTest, LanguageDialogReturnsTheChoice) {
    struct Case {
        const char* button;  // null: closed otherwise
        int result;
    };
    for (const Case& c : {Case{"cmdEnglish", 1}, Case{"cmdRussian", 0}, Case{nullptr, -1}}) {
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<TfrmRegLang*>(w);
                if (!d || !d->isVisible()) continue;
                EXPECT_EQ(d->windowTitle(), QStringLiteral("Zodezura Ravovazid"));
                if (c.button)
                    d->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
                else
                    d->reject();
            }
        });
        EXPECT_EQ(ChooseLanguage(nullptr), c.result) << (c.button ? c.button : "closed");
    }
    TfrmRegLang d;
    EXPECT_FALSE(d.cmdEnglish->icon().isNull()) << "picture buttons";
    EXPECT_LT(d.layout()->indexOf(d.cmdEnglish), d.layout()->indexOf(d.cmdRussian)) << "English first";
}

TEST_F(TranslateTest, LanguageSwitchQuestions) {
    struct Case {
        int current;
        std::deque<int> answers;
        int storedLang;  // -1: not written
        bool restart;
        int questions;
    };
    const Case cases[] = {
        {0, {mrYes, mrYes}, 1, true, 2},
        {0, {mrYes, mrNo}, 1, false, 2},
        {0, {mrNo}, -1, false, 1},
        {1, {mrYes, mrYes}, 0, true, 2},
    };
    for (const Case& c : cases) {
        MainIni().DeleteKey(QStringLiteral("Main"), QStringLiteral("Lang"));
        prompter_.asked.clear();
        prompter_.answers = c.answers;
        bool changed = false;
        EXPECT_EQ(AskLanguageSwitch(c.current, &changed), c.restart);
        EXPECT_EQ(changed, c.storedLang >= 0);
        EXPECT_EQ(MainIni().ReadInteger(QStringLiteral("Main"), QStringLiteral("Lang"), -1), c.storedLang);
        ASSERT_EQ(prompter_.asked.size(), c.questions);
        EXPECT_EQ(prompter_.asked[0], c.current == 1 ? QStringLiteral("Do you want to change the language to Russian?")
                                                     : QStringLiteral("Вы хотите изменить язык на английский?"));
        if (c.questions > 1) {
            EXPECT_TRUE(prompter_.asked[1].startsWith(QStringLiteral("Язык будет изменен после перезапуска приложения.")));
            EXPECT_TRUE(prompter_.asked[1].contains(QStringLiteral("\r\nThe language will be changed")));
        }
    }
    // In English the restart question is English alone.
    ASSERT_TRUE(InstallTranslator(1));
    prompter_.asked.clear();
    prompter_.answers = {mrYes, mrNo};
    EXPECT_FALSE(AskLanguageSwitch(1));
    ASSERT_EQ(prompter_.asked.size(), 2);
    EXPECT_EQ(prompter_.asked[1],
              QStringLiteral("The language will be changed after the application is restarted. Do you want to restart now?"));
}
