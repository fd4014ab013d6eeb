#!/usr/bin/env python3
"""Fills translations/ravovazid_en.ts with the English texts of the program.

Run through translations/update.sh, which first extracts the Russian texts of
the whole source tree with lupdate:
    bash translations/update.sh

To add a text: put "Russian source": "English" into EN (or into a file of
translations/en.d/, see its README) (or into EN_CONTEXT
keyed by (context, source) when one Russian word needs different English in
different places) and run the script again.

Every source text found in the table below gets its English text and is marked
finished; texts missing from the table stay unfinished (the program then shows
the Russian text) and are listed on standard output.
"""
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

EN = {
    # Buttons and pages shared by the windows
    "&Ok": "&Ok",
    "Отме&на": "&Cancel",
    "&Применить": "&Apply",
    "Старт": "Start",
    "Стоп": "Stop",
    "Общие": "General",
    "Параметры": "Parameters",
    "Протокол": "Log",
    "Данные": "Data",
    "Нет": "None",
    "Подождите": "Please wait",
    "Инициализация": "Initialization",
    # Service settings window
    "Название сервиса:": "Service name:",
    "Тип сервиса:": "Service type:",
    "Сервис нельзя удалять": "The service cannot be deleted",
    "Запускать сервис сразу после запуска программы": "Start the service right after the program starts",
    "Кодовое название потока данных:": "Code name of the data stream:",
    "Контроль": "Watchdog",
    "Подключение": "Connection",
    "Не смогли подключиться к серверу:": "Could not connect to the server:",
    "сек.": "sec.",
    "Выдавать алерт через:": "Raise an alert after:",
    "От источника нет данных:": "No data from the source:",
    "Рестарт:": "Restart:",
    "Алерт:": "Alert:",
    "Дневной интервал": "Day interval",
    "Ночной интервал": "Night interval",
    "Меры": "Measures",
    "Выдавать звуковой сигнал": "Sound a signal",
    "Выводить предупреждение в протокол": "Write a warning to the log",
    "Запускать резервный сервис": "Start the reserve service",
    "По умолчанию": "Defaults",
    "Источник(и)": "Source(s)",
    "Источники": "Sources",
    "Источник": "Source",
    "Сервисы, предоставляющие котировки и новости.": "Services that provide quotes and news.",
    "Использовать синоним для определения имени символа:": "Use a synonym table to determine the symbol name:",
    "Новости": "News",
    "Получать новости": "Receive news",
    "Запрашивать новости за:": "Request news for:",
    "(дней)": "(days)",
    "Сохранять новости за:": "Keep news for:",
    "Запрашивать новости с:": "Request news from:",
    "Всплывать и открывать раздел новостей": "Pop up and open the news section",
    "Показывать последнюю новость ": "Show the latest news item ",
    "Звуковой сигнал по приходу новостей": "Sound on news arrival",
    "Очистить протокол": "Clear the log",
    "Настройки протоколирования": "Logging settings",
    "Не найден элемент: ": "Element not found: ",
    "Тип свойства неверный.": "Invalid property type.",
    "Запрашивать данные сервисов:": "Request data from services:",
    "Связь с сервисом отклонена: ": "Link to the service refused: ",
    # Random source
    "Частота генерации котировок в секундах:": "Quote generation period in seconds:",
    "Частота генерации котировок в секундах. Если требуется генерация данных чаще чем одна секунда, то надо указать "
    "дробное число. Например, 0.1 - генерация котировок 10 раз в секунду.":
        "Quote generation period in seconds. To generate data more often than once a second, enter a fraction. "
        "For example, 0.1 generates quotes 10 times a second.",
    # Program settings window
    "Запрашивать подтверждение перед": "Ask for confirmation before",
    "закрытием программы": "closing the program",
    "удалением сервиса": "deleting a service",
    "остановкой сервиса": "stopping a service",
    "Запуск": "Start",
    "Прятать программу в tray при сворачивании": "Hide the program to the tray when minimized",
    "Запускать при старте Windows": "Start with the desktop session",
    "Убирать программу с панели задач Windows": "Remove the program from the task bar",
    "Если флажок включен, то при сворачивании программа будет исчезать с панели задач Windows.":
        "If the checkbox is enabled, then when minimized, the program will disappear from the task bar.",
    "Обновление программы": "Program update",
    "Проверять наличие новой версии программы": "Check for a new version of the program",
    "Рабочая неделя": "Working week",
    "Понедельник": "Monday",
    "Вторник": "Tuesday",
    "Среда": "Wednesday",
    "Четверг": "Thursday",
    "Пятница": "Friday",
    "Суббота": "Saturday",
    "Воскресенье": "Sunday",
    "Определять рабочую неделю автоматически": "Determine the working week automatically",
    "Докачивать историю автоматически": "Download missing history automatically",
    "Анимация иконки в tray": "Animate the tray icon",
    "Плавающее окно": "Floating window",
    "Вид": "View",
    "Дизайн": "Design",
    "Масштаб:": "Scale:",
    "Новый масштаб будет применен при следующем запуске программы.": "The new scale takes effect at the next start of the program.",
    "Интерфейс": "Interface",
    "Отображать полученные сервисом данные": "Show the data received by a service",
    "Показывать всплывающие подсказки": "Show hints",
    "Шрифт": "Font",
    "Шрифт подписей и элементов управления:": "Font of labels and controls:",
    "Размер шрифта:": "Font size:",
    "Хранить протоколы в файлах": "Keep logs in files",
    "Ограничить размер файлов протокола:": "Limit the size of log files:",
    "Кб": "KB",
    "Уровень протоколирования": "Logging level",
    "Минимальный уровень протоколирования": "Minimum logging level",
    "Средний уровень протоколирования": "Normal logging level",
    "Максимальный уровень протоколирования": "Maximum logging level",
    "Выбор этого уровня может снизить производительность системы": "This level may slow the system down",
    "Разрешить установку размера шрифта": "Allow the font size",
    "Не удалось изменить автозапуск: ": "Could not change the start with the session: ",
    # Add-service dialog and the delete command
    "Установка нового сервиса": "Installing a new service",
    "Сервисы": "Services",
    "Только один сервис данного типа может быть установлен и он у Вас уже есть!":
        "Only one service of this type may be installed and you already have it!",
    "Сервис добавляется автоматически.": "The service is added automatically.",
    "Сервисы этого типа в данной версии программы не поддерживаются.":
        "Services of this type are not supported in this version of the program.",
    "Вы действительно хотите удалить сервис?": "Do you really want to delete the service?",
    "Сервис не может быть удален, т.к. необходим для полноценного функционирования программы.":
        "The service cannot be deleted because it is needed for the program to work fully.",
    "Сервис не может быть удален, пока включена опция \"Сервис нельзя удалять\" в настройках сервиса на закладке Общие.":
        "The service cannot be deleted while the option \"The service cannot be deleted\" is on, on the General page "
        "of its settings.",
    "Удалить файл базы котировок %1 ?": "Delete the quote base file %1 ?",
    "Не могу удалить файл ": "Cannot delete the file ",
    "Cервис позволяет получать через интернет с сервера компании Zodezura котировки основных валют и кроссов, новости, "
    "прогнозы и аналитические статьи на русском языке.":
        "The service receives from the Zodezura server over the Internet the quotes of the major currencies and "
        "crosses, news, forecasts and analytical articles in Russian.",
    "Данные, пропущенные когда программа была отключена от сервера, докачиваются автоматически.":
        "Data missed while the program was disconnected from the server are downloaded automatically.",
    "Сервис позволяет докачивать историю в форматах GlobalServer, MetaStock Ascii с сервера компании Zodezura. Также "
    "сервис позволяет организовывать архивы истории, которые могут быть использованы другими пользователями Ravovazid.":
        "The service downloads history in the GlobalServer and MetaStock ASCII formats from the Zodezura server. It "
        "also keeps history archives that other Ravovazid users can use.",
    "Сервис позволяет автоматически подключать для приема котировок и новостей такие программы технического анализа "
    "как Signal, ProSuite, MetaStock и другие. Он автоматически устанавливает сервис Portal Client, который и "
    "занимается обслуживанием программ технического анализа.":
        "The service connects technical analysis programs such as Signal, ProSuite, MetaStock and others to receive "
        "quotes and news. It installs the Portal Client services that serve those programs automatically.",
    "Сервис занимается обслуживанием программ технического анализа. Он автоматически устанавливается сервисом Portal "
    "Server и его лучше не устанавливать вручную. Для работы сервисов этого типа у Вас должен быть установлен и "
    "запущен сервис Portal Server.":
        "The service serves a technical analysis program. It is installed automatically by the Portal Server service "
        "and is better not installed by hand. Services of this type need the Portal Server service installed and "
        "started.",
    "Перенаправление MetaStock для получения данных с другого компьютера.":
        "MetaStock redirection to receive data from another computer.",
    "Источник данных для TradeStation 9.x.": "Data source for TradeStation 9.x.",
    "Сервис позволяет передавать данные в Microsoft Excel по технологии RTD server.":
        "The service passes data to Microsoft Excel through an RTD server.",
    "Сервис позволяет передавать тектстовые данные во внешнюю программу, поддерживающую DDE.":
        "The service passes text data to an outside program that supports DDE.",
    "База данных Ravovazid.": "Ravovazid database.",
    "Экспорт истории в текстовые файлы (ASCII).": "History export to text files (ASCII).",
    "Импорт котировок из текстового файла.": "Quote import from a text file.",
    "Генератор случайных чисел.": "Random number generator.",
    # Main window
    "Сервис": "Service",
    "Комментарий": "Comment",
    "Не могу создать каталог ": "Cannot create directory ",
    "Настройки": "Settings",
    "Ссылки": "Links",
    "Котировки и график": "Quotes and chart",
    "Портфель": "Portfolio",
    "Помощь": "Help",
    "Автостарт": "Auto start",
    "Создать": "Create",
    "Удалить": "Delete",
    "Свойства": "Properties",
    "Скрыть": "Hide",
    "&Старт": "&Start",
    "С&топ": "S&top",
    "C&войства": "P&roperties",
    "Перезагрузить историю": "Reload history",
    "Очистить": "Clear",
    "Автопоказ протокола": "Show the log automatically",
    "Звуковое уведомление": "Sound notification",
    "Оставить сообщения об ошибках": "Keep only error messages",
    "Показать главное окно": "Show the main window",
    "Показать плавающее окно": "Show the floating window",
    "&Выход": "E&xit",
    "Вы действительно хотите остановить сервис": "Do you really want to stop the service",
    "Вы действительно хотите изменить статус автозапуска сервиса": "Do you really want to change the auto start of the service",
    "Остановить сервис?": "Stop the service?",
    "Вы действительно хотите закрыть программу?": "Do you really want to close the program?",
    "Сохранение настроек": "Saving settings",
    "Остановка сервисов": "Stopping services",
    "Остановка сервиса ": "Stopping service ",
    "Сервис ": "Service ",
    " не остановлен!": " not stopped!",
    "Сервисы остановлены": "Services stopped",
    "Удаление сервисов": "Deleting services",
    "Освобождение ресурсов таймера": "Freeing timer resources",
    "Освобождение списков": "Freeing lists",
    "Загрузка сервисов": "Loading services",
    "Загрузка сервисов завершена": "Loading of services finished",
    "Запуск сервисов": "Starting services",
    "Сортировка сервисов": "Sorting services",
    "Расширен набор котируемых торговых инструментов. Хотите добавить новые символы в портфель?":
        "The set of quoted instruments was extended. Do you want to add the new symbols to the portfolio?",
    "Горячая клавиша Ctrl+Alt+Q": "Hot key Ctrl+Alt+Q",
    "Глобальная горячая клавиша Ctrl+Alt+Q недоступна на этом рабочем столе; она действует в окне программы.":
        "The global hot key Ctrl+Alt+Q is not available on this desktop; it works in the program's window.",
}


EN.update({
    # Start-up and the program frame
    "Ravovazid уже запущен. Хотите открыть несколько копий \r\nпрограммы?":
        "Ravovazid is already running. Do you want to start another copy of program?",
    "Вопрос: ": "Question: ",
    " Ответ: ": " Answer: ",
    "Да": "Yes",
    "Сообщение: ": "Message: ",
    "Другая копия программы подняла это окно": "Another copy of the program raised this window",
    "Создан сервис по умолчанию: Random": "Default service created: Random",
    "Получен сигнал %1, закрытие программы": "Signal %1 received, closing the program",
    # Main window
    "Звуки событий недоступны: ": "Event sounds are not available: ",
    "Сервисы и протокол": "Services and log",
    "Показать или скрыть панель сервисов и протокола": "Show or hide the services and log panel",
    "Панель сервисов и протокола скрыта.": "The services and log panel is hidden.",
    "Показать сервисы и протокол": "Show the services and the log",
    # Clock offsets
    "Не удается определить часовой пояс, установленный на компьютере.\r\nЛокальное время компьютера в программе будет "
    "отнесено к поясу GMT,\r\nпри этом время на графиках будет неправильным.\r\nПроверьте установки в разделе \"Дата и "
    "время\" Панели управления компьютера.":
        "Cannot determine the time zone set on the computer.\nThe computer's local time will be taken as GMT in the "
        "program,\nso the times on the charts will be wrong.\nCheck the time zone in the date and time settings of "
        "the system.",
    # Interval names
    "День": "Day",
    "Неделя": "Week",
    "Месяц": "Month",
    # Progress windows
    "Прошло / осталось: ": "Elapsed / remaining: ",
    # Checked file operations
    "Сбой при проверке файла.": "File check failed.",
    "Путь к файлу пуст.": "The file path is empty.",
    "Файл отсутствует.": "The file does not exist.",
    "Размер файла больше 2 Гб.": "The file is larger than 2 GB.",
    "Неверные границы диапазона для размера файла.": "Wrong limits of the file size range.",
    "Сбой при проверке папки.": "Folder check failed.",
    "Путь к папке пуст.": "The folder path is empty.",
    "Ошибка создания папки.": "Cannot create the folder.",
    "Ошибка удаления предыдущей *.bak копии файла.": "Cannot delete the previous *.bak copy of the file.",
    "Ошибка создания *.bak копии файла.": "Cannot create the *.bak copy of the file.",
    "Сбой при создании *.bak копии файла.": "Creating the *.bak copy of the file failed.",
    "Ошибка удаления файла.": "Cannot delete the file.",
    "Сбой при удалении файла.": "Deleting the file failed.",
    "Путь к исходному файлу пуст.": "The source file path is empty.",
    "Путь к конечному файлу пуст.": "The target file path is empty.",
    "Исходный файл отсутствует.": "The source file does not exist.",
    "Ошибка переименования/перемещения файла.": "Cannot rename or move the file.",
    "Сбой при переименовании/перемещении файла.": "Renaming or moving the file failed.",
    "Переименование/перемещение файла отменено пользователем.": "Renaming or moving the file was cancelled by the user.",
    "Путь к файлам пуст.": "The path of the files is empty.",
    "Пустая маска файлов.": "The file mask is empty.",
    "Ошибка при выполнении операции.": "The operation failed.",
    "Сбой при работе с файлами по маске.": "Working with the files of the mask failed.",
    # Symbol selection and history dialogs
    "Выбор символов": "Select symbols",
    "Экспорт": "Export",
    "Имя файла?": "File name?",
    "Импорт данных завершен.": "Data import finished.",
    "Выберите символ": "Choose a symbol",
    # Network client window
    "Сервер": "Server",
    "Сервер:": "Server:",
    "Порт:": "Port:",
    "Автоматически переключаться на другой сервер": "Switch to another server automatically",
    "Реальный клиент": "Real client",
    "Источник:": "Source:",
    "Заменять имя потока": "Replace the stream name",
    "Время котировок по локальным часам": "Quote times by the local clock",
    "Сжимать данные": "Compress data",
    "Прокси": "Proxy",
    "Тип:": "Type:",
    "Пользователь:": "User:",
    "Пароль:": "Password:",
    "Трафик": "Traffic",
    "Реальное время": "Real time",
    # History Database window
    "База данных": "Database",
    "Файл базы данных:": "Database file:",
    "Автоматически импортировать историю": "Import history automatically",
    "Каталог с файлами (SYM-1.txt):": "Folder with the files (SYM-1.txt):",
    "Частота импорта:": "Import period:",
    "(минут)": "(minutes)",
    "Показывать окно прогресса импорта данных": "Show the progress window of data imports",
    "Параметры загрузки истории": "History loading settings",
    "Импорт/Экспорт": "Import/Export",
    "Импорт": "Import",
    "Экспорт в формате Ravovazid": "Export in the Ravovazid format",
    "Экспорт в формате MetaTrader": "Export in the MetaTrader format",
    "Удаление": "Deletion",
    "Редактор": "Editor",
    "Символ": "Symbol",
    "Начало": "Start",
    "Конец": "End",
    "Дата/Время": "Date/Time",
    "Добавить": "Add",
    "Удалить бар": "Delete bar",
    "Файл базы данных": "Database file",
    "Не правильно заполнено поле Дата/Время.": "The Date/Time field is filled in wrongly.",
    "Не правильно заполнены поля High, Low: High < Low.": "The High and Low fields are filled in wrongly: High < Low.",
    "Бар не сохранен: Open и Close должны лежать между Low и High.": "The bar was not saved: Open and Close must lie between Low and High.",
    "Нельзя удалить данные: ни один символ не выбран.": "Cannot delete data: no symbol is selected.",
    "Нельзя удалить данные: начальная дата больше или равна конечной.": "Cannot delete data: the start date is not before the end date.",
    "Нельзя удалить данные: выбранный интервал времени меньше одной минуты.": "Cannot delete data: the chosen time interval is shorter than one minute.",
    "Нельзя удалить данные: даты выходят за допустимые пределы (1968-2104 гг).": "Cannot delete data: the dates are outside the allowed range (1968-2104).",
    "Выбран(о) %1 символ(а/ов). Начальная дата: %2 . Конечная дата: %3": "%1 symbol(s) selected. Start date: %2 . End date: %3",
    "Удалить данные?": "Delete the data?",
    "Для работы сервиса требуется работающий сервис History Database.": "The service needs a running History Database service.",
    "Удаление данных... ": "Deleting data... ",
    "Предполагаемое количество удаляемых баров: ": "Expected number of bars to delete: ",
    "Удаление данных ": "Deleting data ",
    " завершено. Удалено баров: ": " finished. Bars deleted: ",
    "Всего удалено баров: ": "Bars deleted in all: ",
    "Удаление данных завершено.": "Deleting data finished.",
    "Удаление данных завершено. Всего удалено баров:": "Deleting data finished. Bars deleted in all:",
    "Перед импортом данных необходимо запустить сервис": "Start the service before importing data",
    "Импорт данных.": "Data import.",
    "Открыть": "Open",
    "Экспорт: %1 символов, %2 баров": "Export: %1 symbols, %2 bars",
    "Экспорт отменен": "Export cancelled",
    "Имя файла базы данных изменено. Перезапустить сервис?": "The database file name has changed. Restart the service?",
})

EN.update({
    # Service list: loading, starting and stopping
    ": класс сервиса не найден": ": service class not found",
    "Загрузка сервиса ": "Loading service ",
    "Загрузка:": "Loading:",
    "Сервис History Database в этой программе недоступен": "The History Database service is not available in this program",
    "Подключение qClientList": "Linking qClientList",
    "Подключение nClientList": "Linking nClientList",
    "Запуск источников данных": "Starting data sources",
    "Запуск: ": "Starting: ",
    "Запуск клиентов": "Starting clients",
    "Пропуск запуска источников данных": "Skipping the start of data sources",
    "Инициализация интерфейса списка сервисов": "Initialising the service list interface",
    "Загрузка синонимов": "Loading synonyms",
    "Загрузка символов": "Loading symbols",
    # Service base: its log and watchdog
    "Нет связи": "No connection",
    "Нет данных": "No data",
    "До повторного подключения осталось": "Time left until reconnection",
    "Сервис запущен": "Service started",
    "Поступило котировок после запуска сервиса: %1": "Quotes received since the service started: %1",
    "Сервис остановлен": "Service stopped",
    "Остановка резервного сервиса": "Stopping the reserve service",
    ": связь образует цикл и не создаётся": ": the link would form a cycle and is not made",
    "Отброшено котировок после %1 пересылок: %2": "Quotes dropped after %1 hops: %2",
    "Поступила первая котировка": "The first quote arrived",
    "Связь установлена": "Connection established",
    "Алерт: перезапуск сервиса": "Alert: restarting the service",
    "Алерт: принимаем меры согласно настроек сервиса": "Alert: taking the measures set in the service settings",
    "не удалось сохранить секретный параметр ": "could not store the secret setting ",
    "Log файл относится к сервису: ": "The log file belongs to the service: ",
})

EN.update({
    # Sleep and wake-up
    "Уведомления о спящем режиме недоступны (нет системной шины)": "Sleep notifications are not available (no system bus)",
    "Переход в спящий режим": "Going to sleep",
    "Повторный вызов AfterSleep не производится.": "AfterSleep is not called again.",
    "Флаг Sleep снят. Вызов AfterSleep.": "Sleep flag cleared. Calling AfterSleep.",
})

EN.update({
    # Network client: log lines, status texts and traffic lines
    "цена не является числом": "the price is not a number",
    "время котировки неправдоподобно": "the quote time is implausible",
    "время новости неправдоподобно": "the news time is implausible",
    "время дневной статистики неправдоподобно": "the daily statistics time is implausible",
    "время сервера неправдоподобно": "the server time is implausible",
    "Все источники": "All sources",
    "Связь с сервером разорвана или сервер недоступен": "Connection to the server lost or the server is unavailable",
    "Отброшено значений от сервера: %1. Причина: %2. Всего отброшено: %3":
        "Values from the server dropped: %1. Reason: %2. Dropped in total: %3",
    "Запрос DNS: ": "DNS lookup: ",
    "Подключаемся к ": "Connecting to ",
    "Подключаемся к серверу ": "Connecting to the server ",
    "неверный порт: ": "invalid port: ",
    "неверный порт SOCKS: ": "invalid SOCKS port: ",
    "Запрос DNS: не найден": "DNS lookup: not found",
    "Сервис перезапускается. Причина: ": "The service is restarting. Reason: ",
    "Смена SOCKS: %1. Код: %2, %3": "SOCKS change: %1. Code: %2, %3",
    "%1 недоступен, код: %2": "%1 is unavailable, code: %2",
    "SocketError: %1. Код: %2, %3": "SocketError: %1. Code: %2, %3",
    "Отсылаем запрос на подключение, тип %1": "Sending the login request, type %1",
    "Связь с %1 разорвана. Код: %2": "Connection to %1 lost. Code: %2",
    "Сервер %1 не отвечает. Код: %2": "Server %1 does not respond. Code: %2",
    "Праздник": "Holiday",
    "Ответ на запрос подключения: ": "Reply to the login request: ",
    "В доступе отказано: ": "Access denied: ",
    "Отсылаем запрос данных": "Sending the data request",
    "Не был запрошен ни один символ для обновления в режиме реального времени.":
        "No symbol was requested for real-time updates.",
    "Получили список доступных источников": "Received the list of available sources",
    "Запрос новостей выполнен.": "News request completed.",
    "Получена: ": "Received: ",
    "Свежая, меняем время последней новости.": "Fresh, updating the time of the latest news.",
    "Неверное количество строк новости: ": "Wrong number of news lines: ",
    "Получена новость: ": "News received: ",
    "Время сервера gmt: %1,  локальное: %2": "Server time GMT: %1,  local: %2",
    "Возможно, локальное время неверно. Пожалуйста, сверьте\r\nвремя на Вашем компьютере с сигналами точного времени.\r\n"
    "Разница между локальным временем и временем сервера\r\nприведенным к локальному: %1 час. %2 мин.\r\n\r\n"
    "Локальное время: %3\r\nВремя сервера, приведенное к локальному: %4":
        "The local time may be wrong. Please check\r\nthe time on your computer against an exact time signal.\r\n"
        "Difference between the local time and the server time\r\nconverted to local time: %1 h %2 min.\r\n\r\n"
        "Local time: %3\r\nServer time converted to local time: %4",
    "Получено котировок: ": "Quotes received: ",
    "Получено новостей: ": "News received: ",
    "Отправлено: ": "Sent: ",
    "Получено: ": "Received: ",
    "Отброшено значений: ": "Values dropped: ",
    "Смена порта: ": "Port change: ",
    # Service framework and the Random service
    "Сервис %1 подключен источником котировок к сервису %2": "Service %1 connected as a quote source to service %2",
    "Пароль перенесен из файла настроек в хранилище секретов: ": "Password moved from the settings file to the secret store: ",
    "не удалось сохранить секретный параметр в хранилище, он остается в файле настроек: ":
        "could not save the secret setting in the store, it stays in the settings file: ",
    "Созданы сервисы по умолчанию: VA-Roruriz и History Database": "Default services created: VA-Roruriz and History Database",
    "Частота генерации котировок должна быть больше нуля: котировки не генерируются":
        "The quote generation rate must be greater than zero: no quotes are generated",
    # File operations
    "Неизвестный код завершения операции.": "Unknown operation result code.",
    "Успешное завершение операции.": "The operation completed successfully.",
    "Размер файла меньше минимального. Минимум: ": "The file is smaller than the minimum. Minimum: ",
    "Размер файла больше максимального. Максимум: ": "The file is larger than the maximum. Maximum: ",
    " б.": " B",
    " Кб.": " KB",
    " Mб.": " MB",
    " Гб.": " GB",
    " Тб.": " TB",
    "Файл для переноса не найден:": "File to move not found:",
    # Start-up, headless host and language switch
    "Приложение не может быть запущено, так как нет доступа или прав для записи в файл \"%1\".\n\n"
    "Попробуйте запустить приложение с правами администратора.\n\nThe application can not be started because there is "
    "no access or rights to write to the file \"%1\".\n\nTry running the application with administrator rights.":
        "The application can not be started because there is no access or rights to write to the file \"%1\".\n\n"
        "Try running the application with administrator rights.",
    "Приложение не может быть запущено, так как нет доступа или прав для записи в файл \"%1\".\n\n"
    "The application can not be started because there is no access or rights to write to the file \"%1\".":
        "The application can not be started because there is no access or rights to write to the file \"%1\".",
    "Статус: ": "Status: ",
    ", без окон, рабочая папка ": ", no windows, working folder ",
    "Получен сигнал %1, завершение работы": "Signal %1 received, shutting down",
    "Работа завершена": "Shutdown complete",
    "Язык будет изменен после перезапуска приложения. Выполнить перезапуск сейчас?\r\n"
    "The language will be changed after the application is restarted. Do you want to restart now?":
        "The language will be changed after the application is restarted. Do you want to restart now?",
})

EN.update({
    # History Database engine: service log, database check log, messages
    " - ошибка": " - error",
    "Log файл проверки базы данных Ravovazid (History Database).": "Ravovazid database check log file (History Database).",
    "База данных уже открыта другой копией программы: ": "The database is already open in another copy of the program: ",
    "Бар не сохранен. Неправильные данные: ": "Bar not saved. Invalid data: ",
    "Восстановление базы данных по методу  %1 завершено.": "Database recovery by method  %1 finished.",
    "Восстановление базы данных по методу %1 ...": "Database recovery by method %1 ...",
    "Время текущего бара real-time: ": "Time of the current real-time bar: ",
    "Все файлы (*);;ASCII (*.txt)": "All files (*);;ASCII (*.txt)",
    "Для задания параметров загрузки истории необходим сервис Zodezura History Server.":
        "The Zodezura History Server service is needed to set the history download parameters.",
    "Загрузка %1 истории при первом запуске программы": "Downloading %1 history at the first start of the program",
    "Загрузка базы данных:": "Loading the database:",
    "Загрузка пропущенной истории после отсутствия котировок (History Database: TXT)":
        "Downloading the missed history after a gap in quotes (History Database: TXT)",
    "Запрос истории: ": "History request: ",
    "Импорт данных. Файл %1 из %2 : %3": "Data import. File %1 of %2 : %3",
    "Импорт: ": "Import: ",
    "Использован кэш котировок": "Quote cache used",
    "Не найден LocalID для символа %1, SymbolID: %2": "LocalID not found for symbol %1, SymbolID: %2",
    "Не найден запрошенный блок данных.": "The requested data block was not found.",
    "Не правильно заполнено поле Open.": "The Open field is filled in incorrectly.",
    "Не правильно заполнено поле High.": "The High field is filled in incorrectly.",
    "Не правильно заполнено поле Low.": "The Low field is filled in incorrectly.",
    "Не правильно заполнено поле Close.": "The Close field is filled in incorrectly.",
    "Неверное расширение файла базы (должно быть *.q1).": "Wrong database file extension (must be *.q1).",
    "Неверный вызов функции.": "Invalid function call.",
    "Обновление графиков, реэкспорт истории ASCII Maker: ": "Updating charts, re-exporting ASCII Maker history: ",
    "Ошибка удаления данных из базы: зацикливание. Выход на проходе: %1":
        "Error deleting data from the database: endless loop. Stopped at pass: %1",
    "Последний бар интервала: %1,  №%2": "Last bar of the interval: %1,  No. %2",
    "Проверена БД в ": "Database checked in ",
    "Проверка базы данных Ravovazid завершена.": "Ravovazid database check finished.",
    "Проверка базы данных Ravovazid...": "Checking the Ravovazid database...",
    "Проверка базы данных": "Checking the database",
    "Проверка базы данных: ok": "Checking the database: ok",
    "Проверка базы данных: критическая ошибка": "Checking the database: critical error",
    "Проверка базы данных: отложена пользователем": "Checking the database: postponed by the user",
    "Проверка базы данных: отменена пользователем": "Checking the database: cancelled by the user",
    "Проверка базы данных: режим ручного восстановления": "Checking the database: manual recovery mode",
    "Производим считывание всей БД с целью проверки правильности построения баров.":
        "Reading the whole database to check that the bars are built correctly.",
    "Сбой при проверке/восстановлении базы данных Ravovazid.": "Failure while checking/recovering the Ravovazid database.",
    "Создание резервной (*.bak) копии файла: ": "Creating a backup (*.bak) copy of the file: ",
    "Строка: ": "Line: ",
    "Файл базы данных Ravovazid *.s1 поврежден.\r\nАвтоматическое восстановление невозможно.\r\nСоздана новая (пустая) база "
    "данных.\r\n\r\nДля бэкапа созданы резервные (*.bak) копии файлов старой базы данных.":
        "The Ravovazid database file *.s1 is damaged.\r\nAutomatic recovery is not possible.\r\nA new (empty) database "
        "was created.\r\n\r\nBackup (*.bak) copies of the old database files were made.",
    "Чтение индексного файла...": "Reading the index file...",
    "Чтение индексного файла: ok": "Reading the index file: ok",
    "Чтение файла s1...": "Reading the s1 file...",
    "Чтение файла s1: ok": "Reading the s1 file: ok",
    "Экспорт:": "Export:",
    "база данных не открыта: ": "the database is not open: ",
    "файл пропущен: ": "file skipped: ",
})

# One Russian text with different English in different places.
EN_CONTEXT = {
    ("RunDesktop", "Нет"): "No",
}


def source_text(msg) -> str:
    """The source text of a message; lupdate writes a carriage return as <byte value="xd"/>."""
    src = msg.find("source")
    if src is None:
        return ""
    out = src.text or ""
    for b in src:
        if b.tag == "byte":
            v = b.get("value", "")
            out += chr(int(v[1:], 16) if v.startswith("x") else int(v))
        out += b.tail or ""
    return out


def english(context: str, src: str):
    """The English text of a source text: a context's own entry first, then the shared table."""
    if (context, src) in EN_CONTEXT:
        return EN_CONTEXT[(context, src)]
    if src in EN:
        return EN[src]
    # A text that ends in a Windows line break is looked up without it.
    key = src.replace("\r\n", "\n")
    return EN.get(key)


def load_area_tables() -> None:
    """Adds the tables of translations/en.d/*.py: each area of the program may keep
    its texts in a file of its own there, defining EN and optionally EN_CONTEXT."""
    folder = Path(__file__).with_name("en.d")
    for f in sorted(folder.glob("*.py")) if folder.is_dir() else []:
        scope: dict = {}
        exec(compile(f.read_text(encoding="utf-8"), str(f), "exec"), scope)
        EN.update(scope.get("EN", {}))
        EN_CONTEXT.update(scope.get("EN_CONTEXT", {}))


def main() -> int:
    load_area_tables()
    ts = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("ravovazid_en.ts")
    tree = ET.parse(ts)
    missing = []
    for ctx in tree.getroot().iter("context"):
        cname = ctx.findtext("name")
        for msg in ctx.iter("message"):
            src = source_text(msg)
            tr = msg.find("translation")
            if tr is None:
                tr = ET.SubElement(msg, "translation")
            en = english(cname, src)
            if en is not None:
                tr.text = en
                tr.attrib.pop("type", None)
            else:
                tr.text = tr.text or ""
                if not tr.text:
                    tr.set("type", "unfinished")
                missing.append(f"{cname}: {src!r}")
    tree.write(ts, encoding="utf-8", xml_declaration=True)
    # lupdate writes a DOCTYPE line; keep the file in its usual shape.
    text = ts.read_text(encoding="utf-8")
    if "<!DOCTYPE TS>" not in text:
        text = text.replace("?>\n", "?>\n<!DOCTYPE TS>\n", 1)
    ts.write_text(text if text.endswith("\n") else text + "\n", encoding="utf-8")
    for m in missing:
        print("untranslated:", m)
    return 0


if __name__ == "__main__":
    sys.exit(main())
