#include "core/forms/mn_Translate.h"

#include "core/forms/mn_CreateMessageDialog2.h"
#include "core/mn_Config.h"

#include <QCoreApplication>
#include <QTranslator>
#include <memory>

namespace {
std::unique_ptr<QTranslator> g_translator;
}

bool InstallTranslator(int lang) {
    if (g_translator) {
        QCoreApplication::removeTranslator(g_translator.get());
        g_translator.reset();
    }
    SetInterfaceLanguageEnglish(false);
    if (lang != 1) return false;
    auto t = std::make_unique<QTranslator>();
    if (!t->load(QStringLiteral(":/i18n/ravovazid_en.qm"))) {
        LogMain(QStringLiteral("InstallTranslator: English translation not found"));
        return false;
    }
    if (!QCoreApplication::installTranslator(t.get())) return false;
    g_translator = std::move(t);
    SetInterfaceLanguageEnglish(true);
    return true;
}
