#pragma once
// The English interface: the program's texts are Russian in the source and
// translated at run time from the English translation built into the program.

// Installs the English translator when lang == 1 (and switches the message
// windows to English); returns whether it did. With lang 0 the Russian texts
// stay and an installed translator is removed.
bool InstallTranslator(int lang);
