/*
 * Turns the English flag off before loading and on again only if loading succeeds.
 */
#include "core/forms/mn_Translate.h"

#include "core/forms/mn_CreateMessageDialog2.h"
#include "core/mn_Language.h"

bool InstallTranslator(int lang) {
    SetInterfaceLanguageEnglish(false);
    const bool english = LoadTranslation(lang);
    SetInterfaceLanguageEnglish(english);
    return english;
}
