/*
 * Picks the interface language from the stored setting and the command-line switch, and holds the
 * installed QTranslator, whose presence is itself the "interface is English" flag.
 */
#include "core/mn_Language.h"

#include "core/mn_Config.h"
#include "core/mn_IniFiles.h"

#include <QCoreApplication>
#include <QTranslator>
#include <memory>

namespace {
std::unique_ptr<QTranslator> g_translator;
}

int ChosenLanguage(TKVIniFile& ini, int switchLang) {
    const int stored = ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("Lang"), -1);
    // Checked before the switch, so without a stored 0 or 1 even "/ENG" yields -1.
    if (stored != 0 && stored != 1) return -1;
    return switchLang == 0 || switchLang == 1 ? switchLang : stored;
}

bool LoadTranslation(int lang) {
    // Uninstalled before it is destroyed; a repeated call therefore reloads cleanly.
    if (g_translator) {
        QCoreApplication::removeTranslator(g_translator.get());
        g_translator.reset();
    }
    if (lang != 1) return false;
    auto t = std::make_unique<QTranslator>();
    if (!t->load(QStringLiteral(":/i18n/ravovazid_en.qm"))) {
        LogMain(QStringLiteral("InstallTranslator: English translation not found"));
        return false;
    }
    if (!QCoreApplication::installTranslator(t.get())) return false;
    g_translator = std::move(t);
    return true;
}

bool EnglishInterface() { return bool(g_translator); }
