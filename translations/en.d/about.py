# Texts of the Help menu, the About window and the documentation messages.
EN = {
    "Документация": "Documentation",
    "О программе": "About",
    "Документация не найдена. Она устанавливается вместе с программой в папку %1.":
        "The documentation was not found. It is installed with the program into the folder %1.",
    "Не удалось открыть документацию в браузере. Откройте файл %1 вручную.":
        "The documentation could not be opened in the browser. Open the file %1 yourself.",
    "Версия %1": "Version %1",
    "Центр рыночных данных: получает котировки валют, металлов, энергоносителей, индексов и "
    "криптовалют с серверов котировок брокера, ведёт локальную базу истории и передаёт текущие "
    "и исторические данные программам анализа и торговли.":
        "Market-data hub: receives quotes of currencies, metals, energy, indices and crypto from "
        "the broker's quote servers, keeps a local history database and hands live and historical "
        "data on to analysis and trading programs.",
    "О Qt": "About Qt",
    "Закрыть": "Close",
    "Библиотеки": "Libraries",
    "Qt %1 (программа собрана с Qt %2): модули Core, Network, Gui, Widgets, DBus":
        "Qt %1 (the program was built with Qt %2): modules Core, Network, Gui, Widgets, DBus",
    "%1: чтение архивов истории (7z, ZIP)": "%1: reading history archives (7z, ZIP)",
    "libxcb: глобальная горячая клавиша в X11": "libxcb: the global hot key on X11",
    "Лицензии": "Licences",
    "Qt: GNU LGPL версии 3; библиотеки Qt подключаются динамически и заменяемы.":
        "Qt: GNU LGPL version 3; the Qt libraries are linked dynamically and can be replaced.",
    "libarchive: лицензия BSD из двух пунктов; libxcb: лицензия MIT/X11; GNU C Library: GNU LGPL версии 2.1 "
    "или более поздней.":
        "libarchive: two-clause BSD licence; libxcb: MIT/X11 licence; GNU C Library: GNU LGPL version 2.1 "
        "or later.",
    "Полные тексты лицензий установленных библиотек находятся в /usr/share/doc/<пакет>/copyright.":
        "The full licence texts of the installed libraries are in /usr/share/doc/<package>/copyright.",
    "Встроенные данные: данных сторонних авторов в программе нет; английский перевод интерфейса и пример "
    "таблицы для Excel RTD созданы в самом проекте.":
        "Bundled data: the program holds no data of other authors; the English interface and the example "
        "spreadsheet for Excel RTD were made by the project itself.",
}
