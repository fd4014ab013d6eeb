#pragma once
// The interface language, shared by the desktop program and the headless
// host: 0 Russian (the default), 1 English.

class TKVIniFile;

// The language of this run: the one stored under "Main"/"Lang", overridden
// for this run by the first "/ENG" (1) or "/RUS" (0) switch (`switchLang`,
// -1 without one). -1 while no language has been chosen yet (first start):
// the desktop program then asks, the headless host takes the switch or
// Russian without storing anything.
int ChosenLanguage(TKVIniFile& ini, int switchLang);

// Installs the English translation (built into the program) for lang 1, so
// that every translated text from now on (windows, messages, program and
// service logs) is English; any other lang removes it. Returns whether the
// English translation is installed.
bool LoadTranslation(int lang);

// Whether the English translation is installed (the interface is English).
bool EnglishInterface();
