# English texts of the spreadsheet outputs: the DDE Server and Excel RTD
# services, their settings windows and the local item server.

DDE_HELP_RU = (
    "Краткое описание параметров DDE.\n"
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
    "значения Item."
)

DDE_HELP_EN = (
    "\n"
    "Short description of the DDE parameters.\n"
    "\n"
    "DDE Server only transmits data in text format. In this version, you must specify Ravovazid as the name of the "
    "DDE server. In previous versions, KV was used as the server name. For transmission data in Excel, you need to "
    "use the \"Excel RTD\" service.\n"
    "\n"
    "Supported Topic: TBID, TASK, TOpen, THigh, TLow, TPrice, TDate, TTime, TALL.\n"
    "\n"
    "The Item must use the full character name. For example, EURUSD. For the topics TBID, TASK, TPrice as Item, "
    "you can also use ALL.\n"
    "\n"
    "Topic TALL provides a complete set of all data for all characters."
)

RTD_HELP_RU = (
    "Краткое описание.\n"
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
    "Готовый файл с примером находится здесь:"
)

RTD_HELP_EN = (
    "\n"
    "Short description.\n"
    "\n"
    "The \"Excel RTD\" service transfers data to Excel using libraries RTDServer.dll for Excel x86 and "
    "RTDServer_x64.dll for Excel x64. Libraries are placed in the working directory Ravovazid. Registration of "
    "libraries is performed automatically during the start of the service.\n"
    "\n"
    "For correct recognition of numbers, a dot should be used as a decimal separator in the regional settings of "
    "the system.\n"
    "\n"
    "Requests are made in the format: Topic,Symbol\n"
    "\n"
    "For example:\n"
    "\n"
    "=RTD(\"kv.cokv\", \"\", \"BID,AUDUSD\")\n"
    "\n"
    "Supported Topic: BID, ASK, OPEN, HIGH, LOW, DATE, TIME\n"
    "\n"
    "File with examples are located here:"
)

EN = {
    DDE_HELP_RU: DDE_HELP_EN,
    RTD_HELP_RU: RTD_HELP_EN,
    "Открыть пример": "Open example",
    "не удалось открыть %1 программой по умолчанию": "could not open %1 with the default program",
    "HTTP-сервер уже открыт другим сервисом: %1:%2": "The HTTP server is already open by another service: %1:%2",
    "HTTP-сервер элементов: http://%1:%2/": "Item HTTP server: http://%1:%2/",
    "Внимание: HTTP-сервер доступен с других компьютеров": "Warning: the HTTP server can be reached from other computers",
    "Локальный сокет сервера элементов: %1": "Item server local socket: %1",
    "локальный сокет %1: %2": "local socket %1: %2",
    "неверный адрес": "invalid address",
    "нет личного каталога времени выполнения для локального сокета": "no private runtime folder for the local socket",
    "Сервер DDE \"%1\": топиков %2, элементов %3": "DDE server \"%1\": %2 topics, %3 items",
    "Символ \"%1\" пропущен: имя не подходит для элемента DDE": "Symbol \"%1\" skipped: the name cannot be a DDE item",
    "Символ \"%1\" пропущен: элемент с таким именем уже есть": "Symbol \"%1\" skipped: an item of that name exists already",
    "Топик %1 уже существует": "Topic %1 exists already",
    "Регистрация RTDServer.dll (regsvr32) не требуется в Linux: значения читаются из %1 и через HTTP":
        "Registering RTDServer.dll (regsvr32) does not apply on Linux: the values are read from %1 and over HTTP",
    "Регистрация RTDServer_x64.dll (regsvr32) не требуется в Linux": "Registering RTDServer_x64.dll (regsvr32) does not apply on Linux",
    "127.0.0.1 - только этот компьютер": "127.0.0.1 - this computer only",
    "Адрес HTTP-сервера:": "HTTP server address:",
    "Порт HTTP-сервера (0 - выключен):": "HTTP server port (0 - off):",
    "Значения читаются по адресу http://<адрес>:<порт>/<топик>/<элемент>, например /TBID/EURUSD или /BID,EURUSD. Локальный сокет: %1":
        "Values are read at http://<address>:<port>/<topic>/<item>, for example /TBID/EURUSD or /BID,EURUSD. Local socket: %1",
    "Сервер элементов: достигнут предел подключений (%1), отклонено подключений: %2":
        "Item server: connection limit reached (%1), connections refused: %2",
    "Сервер элементов: клиент не успевает читать данные и отключён (буфер %1 байт), отключено клиентов: %2":
        "Item server: a client that did not keep up was disconnected (buffer %1 bytes), clients disconnected: %2",
}
