#!/usr/bin/env bash
# Refreshes the English interface: extracts every translatable text of the
# whole source tree (engine code and windows) into translations/ravovazid_en.ts
# and fills in the English texts of translations/fill_en.py.
#
#     bash translations/update.sh
#
# Texts that the table does not know yet are listed as "untranslated:" and
# stay unfinished (the program then shows the Russian text); add them to the
# table in fill_en.py and run the script again. The build compiles the .ts
# file with lrelease.
set -euo pipefail
cd "$(dirname "$0")/.."
LUPDATE=${LUPDATE:-$(command -v lupdate6 || command -v lupdate || echo /usr/lib/qt6/bin/lupdate)}
[ -x "$LUPDATE" ] || LUPDATE=/usr/lib/qt6/bin/lupdate
"$LUPDATE" -silent -no-obsolete -locations none -source-language ru_RU -target-language en_US \
    -extensions cpp,h src -ts translations/ravovazid_en.ts
python3 translations/fill_en.py translations/ravovazid_en.ts
