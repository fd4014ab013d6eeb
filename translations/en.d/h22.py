# English texts of the TradeStation service and its settings window.
EN = {
    "Для работы сервиса требуется активная версия TradeStation %1 или выше.":
        "The service requires an active version of TradeStation %1 or higher.",
    "Не найден файл: %1. Требуется переустановка Ravovazid.": "File not found: %1. Ravovazid must be reinstalled.",
    "Для работы с TradeStation необходима библиотека Microsoft Visual C++ 2010. Требуется установка vcredist_x86.exe":
        "TradeStation requires the Microsoft Visual C++ 2010 library. Install vcredist_x86.exe",
    "Ошибка установки пути автозапуска Ravovazid.": "Error setting the Ravovazid start path.",
    "Не удалось загрузить библиотеку TradeStation: %1": "Could not load the TradeStation library: %1",
    "Ожидается подключение TradeStation 9.1": "Waiting for TradeStation 9.1 to connect",
    "Не удалось инициализировать TS SDK. Возможно требуется переустановка Ravovazid.":
        "Could not initialise the TS SDK. Ravovazid may need to be reinstalled.",
    "Вызов %1 библиотеки TradeStation длился %2 мс (предел TSTimeOut %3 мс), медленных вызовов: %4":
        "The TradeStation library call %1 took %2 ms (TSTimeOut limit %3 ms), slow calls: %4",
    "Библиотека TradeStation не успевает принимать котировки, отброшено: %1":
        "The TradeStation library cannot keep up with the quotes, dropped: %1",
    "Библиотека TradeStation не вернула управление, она остается загруженной: %1":
        "The TradeStation library has not returned; it stays loaded: %1",
    "Проход тикового файла: ": "Reading the tick file: ",
    "Найдено подходящих тиков:": "Matching ticks found:",
    "Слишком много истории запрашивается. Число минут: ": "Too much history requested. Minutes: ",
    "Объем памяти GetHistory: ": "GetHistory memory: ",
    "Объем памяти TS Hist:    ": "TS Hist memory:    ",
    "Запрошен объем памяти GetHistory(Mb): ": "GetHistory memory requested (Mb): ",
    "Запрошен объем памяти TS Hist(Mb): ": "TS Hist memory requested (Mb): ",
    "OrPlat уже загружен.": "OrPlat is already running.",
    "Запустить TradeStation?": "Start TradeStation?",
    "Запрос разрешения": "Permission request",
    "Не найден файл: %1": "File not found: %1",
    "Отсутствует файл": "Missing file",
    "Выступать в качестве постоянного источника данных для TradeStation 9.1.":
        "Act as the permanent data source for TradeStation 9.1.",
    "Запускать TradeStation после докачки истории сервисом Zodezura History Server.":
        "Start TradeStation after the Zodezura History Server service has downloaded the history.",
    "Запрашивать разрешение перед запуском": "Ask for permission before starting",
    "Параметр запуска TradeStation:": "TradeStation launch parameter:",
    "Если указан параметр запуска, он передается в строке запуска OrPlat.exe. В качестве параметра можно "
    "указать файл рабочего пространства или рабочего листа, чтобы они открывались при запуске TradeStation.":
        "If a launch parameter is specified, it is passed in the launch line of OrPlat.exe. You can specify a workspace "
        "file or a worksheet file as a parameter to have these files open automatically during TradeStation startup.",
    "Инструкция по установке и настройке TradeStation.": "Instructions for installing and configuring TradeStation.",
    "Внимание!\n"
    "\n"
    "Работа сервиса обеспечивается для TradeStation 9.1. Информацию о поддержке более новых версий TradeStation "
    "можно найти на странице загрузки Ravovazid.\n"
    "\n"
    "История котировок для TradeStation предоставляется сервисом History Database. Нажмите Ctrl + R, чтобы "
    "обновить историю в окнах графиков TradeStation после докачки истории.\n"
    "\n"
    "Выберите «File / Work Online» в главном меню, чтобы переключить TradeStation в режим «Online / Offline».":
        "Attention!\n"
        "\n"
        "The service efficiency is provided for TradeStation 9.1. Information on the TradeStation newer versions support "
        "can be found on the Ravovazid download page.\n"
        "\n"
        "The TradeStation quotes history is provided by the History Database service. Press Ctrl + R to update the "
        "history data in the TradeStation charts windows after the history\u2019s been resumed.\n"
        "\n"
        "Select \u201cFile / Work Online\u201d in the main menu to switch TradeStation into the \u201cOnline / Offline\u201d mode.",
}
