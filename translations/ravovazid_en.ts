<?xml version='1.0' encoding='utf-8'?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>TfrmConfig</name>
    <message>
        <source>Параметры</source>
        <translation>Parameters</translation>
    </message>
    <message>
        <source>Общие</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Запрашивать подтверждение перед</source>
        <translation>Ask for confirmation before</translation>
    </message>
    <message>
        <source>закрытием программы</source>
        <translation>closing the program</translation>
    </message>
    <message>
        <source>удалением сервиса</source>
        <translation>deleting a service</translation>
    </message>
    <message>
        <source>остановкой сервиса</source>
        <translation>stopping a service</translation>
    </message>
    <message>
        <source>Запуск</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Прятать программу в tray при сворачивании</source>
        <translation>Hide the program to the tray when minimized</translation>
    </message>
    <message>
        <source>Запускать при старте Windows</source>
        <translation>Start with Windows</translation>
    </message>
    <message>
        <source>Убирать программу с панели задач Windows</source>
        <translation>Remove a program from the Windows taskbar</translation>
    </message>
    <message>
        <source>Если флажок включен, то при сворачивании программа будет исчезать с панели задач Windows.</source>
        <translation>If the checkbox is enabled, then when minimized, the program will disappear from the Windows taskbar.</translation>
    </message>
    <message>
        <source>Обновление программы</source>
        <translation>Program update</translation>
    </message>
    <message>
        <source>Проверять наличие новой версии программы</source>
        <translation>Check for a new version of the program</translation>
    </message>
    <message>
        <source>Рабочая неделя</source>
        <translation>Working week</translation>
    </message>
    <message>
        <source>Понедельник</source>
        <translation>Monday</translation>
    </message>
    <message>
        <source>Вторник</source>
        <translation>Tuesday</translation>
    </message>
    <message>
        <source>Среда</source>
        <translation>Wednesday</translation>
    </message>
    <message>
        <source>Четверг</source>
        <translation>Thursday</translation>
    </message>
    <message>
        <source>Пятница</source>
        <translation>Friday</translation>
    </message>
    <message>
        <source>Суббота</source>
        <translation>Saturday</translation>
    </message>
    <message>
        <source>Воскресенье</source>
        <translation>Sunday</translation>
    </message>
    <message>
        <source>Определять рабочую неделю автоматически</source>
        <translation>Determine the working week automatically</translation>
    </message>
    <message>
        <source>Докачивать историю автоматически</source>
        <translation>Download missing history automatically</translation>
    </message>
    <message>
        <source>Анимация иконки в tray</source>
        <translation>Animate the tray icon</translation>
    </message>
    <message>
        <source>Плавающее окно</source>
        <translation>Floating window</translation>
    </message>
    <message>
        <source>Вид</source>
        <translation>View</translation>
    </message>
    <message>
        <source>Дизайн</source>
        <translation>Design</translation>
    </message>
    <message>
        <source>Масштаб:</source>
        <translation>Scale:</translation>
    </message>
    <message>
        <source>Новый масштаб будет применен при следующем запуске программы.</source>
        <translation>The new scale takes effect at the next start of the program.</translation>
    </message>
    <message>
        <source>Интерфейс</source>
        <translation>Interface</translation>
    </message>
    <message>
        <source>Отображать полученные сервисом данные</source>
        <translation>Show the data received by a service</translation>
    </message>
    <message>
        <source>Показывать всплывающие подсказки</source>
        <translation>Show hints</translation>
    </message>
    <message>
        <source>Шрифт</source>
        <translation>Font</translation>
    </message>
    <message>
        <source>Шрифт подписей и элементов управления:</source>
        <translation>Font of labels and controls:</translation>
    </message>
    <message>
        <source>Размер шрифта:</source>
        <translation>Font size:</translation>
    </message>
    <message>
        <source>Протокол</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>Настройки протоколирования</source>
        <translation>Logging settings</translation>
    </message>
    <message>
        <source>Хранить протоколы в файлах</source>
        <translation>Keep logs in files</translation>
    </message>
    <message>
        <source>Ограничить размер файлов протокола:</source>
        <translation>Limit the size of log files:</translation>
    </message>
    <message>
        <source>Кб</source>
        <translation>KB</translation>
    </message>
    <message>
        <source>Уровень протоколирования</source>
        <translation>Logging level</translation>
    </message>
    <message>
        <source>Минимальный уровень протоколирования</source>
        <translation>Minimum logging level</translation>
    </message>
    <message>
        <source>Средний уровень протоколирования</source>
        <translation>Normal logging level</translation>
    </message>
    <message>
        <source>Максимальный уровень протоколирования</source>
        <translation>Maximum logging level</translation>
    </message>
    <message>
        <source>Выбор этого уровня может снизить производительность системы</source>
        <translation>This level may slow the system down</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;Ok</translation>
    </message>
    <message>
        <source>Отме&amp;на</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>&amp;Применить</source>
        <translation>&amp;Apply</translation>
    </message>
    <message>
        <source>Разрешить установку размера шрифта</source>
        <translation>Allow the font size</translation>
    </message>
    <message>
        <source>Не удалось изменить автозапуск: </source>
        <translation>Could not change the start with the session: </translation>
    </message>
</context>
<context>
    <name>TfrmMain</name>
    <message>
        <source>Сервис</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>Комментарий</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>Не могу создать каталог </source>
        <translation>Cannot create directory </translation>
    </message>
    <message>
        <source>Глобальная горячая клавиша Ctrl+Alt+Q недоступна на этом рабочем столе; она действует в окне программы.</source>
        <translation>The global hot key Ctrl+Alt+Q is not available on this desktop; it works in the program's window.</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Котировки и график</source>
        <translation>Quotes and chart</translation>
    </message>
    <message>
        <source>Портфель</source>
        <translation>Portfolio</translation>
    </message>
    <message>
        <source>Помощь</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Старт</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Стоп</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Автостарт</source>
        <translation>Auto start</translation>
    </message>
    <message>
        <source>Создать</source>
        <translation>Create</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Свойства</source>
        <translation>Properties</translation>
    </message>
    <message>
        <source>Скрыть</source>
        <translation>Hide</translation>
    </message>
    <message>
        <source>&amp;Старт</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>С&amp;топ</source>
        <translation>S&amp;top</translation>
    </message>
    <message>
        <source>C&amp;войства</source>
        <translation>P&amp;roperties</translation>
    </message>
    <message>
        <source>Очистить</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Автопоказ протокола</source>
        <translation>Show the log automatically</translation>
    </message>
    <message>
        <source>Звуковое уведомление</source>
        <translation>Sound notification</translation>
    </message>
    <message>
        <source>Оставить сообщения об ошибках</source>
        <translation>Keep only error messages</translation>
    </message>
    <message>
        <source>Загрузка сервисов</source>
        <translation>Loading services</translation>
    </message>
    <message>
        <source>Вы действительно хотите остановить сервис</source>
        <translation>Do you really want to stop the service</translation>
    </message>
    <message>
        <source>Вы действительно хотите изменить статус автозапуска сервиса</source>
        <translation>Do you really want to change the auto start of the service</translation>
    </message>
    <message>
        <source>Остановить сервис?</source>
        <translation>Stop the service?</translation>
    </message>
    <message>
        <source>Показать главное окно</source>
        <translation>Show the main window</translation>
    </message>
    <message>
        <source>&amp;Выход</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>Вы действительно хотите закрыть программу?</source>
        <translation>Do you really want to close the program?</translation>
    </message>
    <message>
        <source>Подождите</source>
        <translation>Please wait</translation>
    </message>
    <message>
        <source>Сохранение настроек</source>
        <translation>Saving settings</translation>
    </message>
    <message>
        <source>Остановка сервисов</source>
        <translation>Stopping services</translation>
    </message>
    <message>
        <source>Удаление сервисов</source>
        <translation>Deleting services</translation>
    </message>
    <message>
        <source>Освобождение ресурсов таймера</source>
        <translation>Freeing timer resources</translation>
    </message>
    <message>
        <source>Освобождение списков</source>
        <translation>Freeing lists</translation>
    </message>
    <message>
        <source>Горячая клавиша Ctrl+Alt+Q</source>
        <translation>Hot key Ctrl+Alt+Q</translation>
    </message>
</context>
<context>
    <name>TfrmObject</name>
    <message>
        <source>Старт</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;Ok</translation>
    </message>
    <message>
        <source>Отме&amp;на</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>&amp;Применить</source>
        <translation>&amp;Apply</translation>
    </message>
    <message>
        <source>Общие</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Название сервиса:</source>
        <translation>Service name:</translation>
    </message>
    <message>
        <source>Тип сервиса:</source>
        <translation>Service type:</translation>
    </message>
    <message>
        <source>Параметры</source>
        <translation>Parameters</translation>
    </message>
    <message>
        <source>Сервис нельзя удалять</source>
        <translation>The service cannot be deleted</translation>
    </message>
    <message>
        <source>Запускать сервис сразу после запуска программы</source>
        <translation>Start the service right after the program starts</translation>
    </message>
    <message>
        <source>Кодовое название потока данных:</source>
        <translation>Code name of the data stream:</translation>
    </message>
    <message>
        <source>Контроль</source>
        <translation>Watchdog</translation>
    </message>
    <message>
        <source>Подключение</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>Не смогли подключиться к серверу:</source>
        <translation>Could not connect to the server:</translation>
    </message>
    <message>
        <source>сек.</source>
        <translation>sec.</translation>
    </message>
    <message>
        <source>Выдавать алерт через:</source>
        <translation>Raise an alert after:</translation>
    </message>
    <message>
        <source>Данные</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>От источника нет данных:</source>
        <translation>No data from the source:</translation>
    </message>
    <message>
        <source>Рестарт:</source>
        <translation>Restart:</translation>
    </message>
    <message>
        <source>Алерт:</source>
        <translation>Alert:</translation>
    </message>
    <message>
        <source>Дневной интервал</source>
        <translation>Day interval</translation>
    </message>
    <message>
        <source>Ночной интервал</source>
        <translation>Night interval</translation>
    </message>
    <message>
        <source>Меры</source>
        <translation>Measures</translation>
    </message>
    <message>
        <source>Выдавать звуковой сигнал</source>
        <translation>Sound a signal</translation>
    </message>
    <message>
        <source>Выводить предупреждение в протокол</source>
        <translation>Write a warning to the log</translation>
    </message>
    <message>
        <source>Запускать резервный сервис</source>
        <translation>Start the reserve service</translation>
    </message>
    <message>
        <source>По умолчанию</source>
        <translation>Defaults</translation>
    </message>
    <message>
        <source>Источник(и)</source>
        <translation>Source(s)</translation>
    </message>
    <message>
        <source>Сервисы, предоставляющие котировки и новости.</source>
        <translation>Services that provide quotes and news.</translation>
    </message>
    <message>
        <source>Использовать синоним для определения имени символа:</source>
        <translation>Use a synonym table to determine the symbol name:</translation>
    </message>
    <message>
        <source>Новости</source>
        <translation>News</translation>
    </message>
    <message>
        <source>Получать новости</source>
        <translation>Receive news</translation>
    </message>
    <message>
        <source>Запрашивать новости за:</source>
        <translation>Request news for:</translation>
    </message>
    <message>
        <source>(дней)</source>
        <translation>(days)</translation>
    </message>
    <message>
        <source>Сохранять новости за:</source>
        <translation>Keep news for:</translation>
    </message>
    <message>
        <source>Запрашивать новости с:</source>
        <translation>Request news from:</translation>
    </message>
    <message>
        <source>Всплывать и открывать раздел новостей</source>
        <translation>Pop up and open the news section</translation>
    </message>
    <message>
        <source>Показывать последнюю новость </source>
        <translation>Show the latest news item </translation>
    </message>
    <message>
        <source>Звуковой сигнал по приходу новостей</source>
        <translation>Sound on news arrival</translation>
    </message>
    <message>
        <source>Протокол</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>Очистить протокол</source>
        <translation>Clear the log</translation>
    </message>
    <message>
        <source>Настройки протоколирования</source>
        <translation>Logging settings</translation>
    </message>
    <message>
        <source>Стоп</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Не найден элемент: </source>
        <translation>Element not found: </translation>
    </message>
    <message>
        <source>Тип свойства неверный.</source>
        <translation>Invalid property type.</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Источники</source>
        <translation>Sources</translation>
    </message>
    <message>
        <source>Запрашивать данные сервисов:</source>
        <translation>Request data from services:</translation>
    </message>
    <message>
        <source>Источник</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>Связь с сервисом отклонена: </source>
        <translation>Link to the service refused: </translation>
    </message>
</context>
<context>
    <name>TfrmProgress</name>
    <message>
        <source>Подождите</source>
        <translation>Please wait</translation>
    </message>
    <message>
        <source>Инициализация</source>
        <translation>Initialization</translation>
    </message>
    <message>
        <source>Отме&amp;на</source>
        <translation>&amp;Cancel</translation>
    </message>
</context>
<context>
    <name>TfrmRND</name>
    <message>
        <source>Частота генерации котировок в секундах:</source>
        <translation>Quote generation period in seconds:</translation>
    </message>
    <message>
        <source>Частота генерации котировок в секундах. Если требуется генерация данных чаще чем одна секунда, то надо указать дробное число. Например, 0.1 - генерация котировок 10 раз в секунду.</source>
        <translation>Quote generation period in seconds. To generate data more often than once a second, enter a fraction. For example, 0.1 generates quotes 10 times a second.</translation>
    </message>
</context>
<context>
    <name>TfrmService</name>
    <message>
        <source>Cервис позволяет получать через интернет с сервера компании Zodezura котировки основных валют и кроссов, новости, прогнозы и аналитические статьи на русском языке.</source>
        <translation>The service receives from the Zodezura server over the Internet the quotes of the major currencies and crosses, news, forecasts and analytical articles in Russian.</translation>
    </message>
    <message>
        <source>Данные, пропущенные когда программа была отключена от сервера, докачиваются автоматически.</source>
        <translation>Data missed while the program was disconnected from the server are downloaded automatically.</translation>
    </message>
    <message>
        <source>Сервис позволяет докачивать историю в форматах GlobalServer, MetaStock Ascii с сервера компании Zodezura. Также сервис позволяет организовывать архивы истории, которые могут быть использованы другими пользователями Ravovazid.</source>
        <translation>The service downloads history in the GlobalServer and MetaStock ASCII formats from the Zodezura server. It also keeps history archives that other Ravovazid users can use.</translation>
    </message>
    <message>
        <source>Сервис позволяет автоматически подключать для приема котировок и новостей такие программы технического анализа как Signal, ProSuite, MetaStock и другие. Он автоматически устанавливает сервис Portal Client, который и занимается обслуживанием программ технического анализа.</source>
        <translation>The service connects technical analysis programs such as Signal, ProSuite, MetaStock and others to receive quotes and news. It installs the Portal Client services that serve those programs automatically.</translation>
    </message>
    <message>
        <source>Сервис занимается обслуживанием программ технического анализа. Он автоматически устанавливается сервисом Portal Server и его лучше не устанавливать вручную. Для работы сервисов этого типа у Вас должен быть установлен и запущен сервис Portal Server.</source>
        <translation>The service serves a technical analysis program. It is installed automatically by the Portal Server service and is better not installed by hand. Services of this type need the Portal Server service installed and started.</translation>
    </message>
    <message>
        <source>Перенаправление MetaStock для получения данных с другого компьютера.</source>
        <translation>MetaStock redirection to receive data from another computer.</translation>
    </message>
    <message>
        <source>Источник данных для TradeStation 9.x.</source>
        <translation>Data source for TradeStation 9.x.</translation>
    </message>
    <message>
        <source>Сервис позволяет передавать данные в Microsoft Excel по технологии RTD server.</source>
        <translation>The service passes data to Microsoft Excel through an RTD server.</translation>
    </message>
    <message>
        <source>Сервис позволяет передавать тектстовые данные во внешнюю программу, поддерживающую DDE.</source>
        <translation>The service passes text data to an outside program that supports DDE.</translation>
    </message>
    <message>
        <source>База данных Ravovazid.</source>
        <translation>Ravovazid database.</translation>
    </message>
    <message>
        <source>Экспорт истории в текстовые файлы (ASCII).</source>
        <translation>History export to text files (ASCII).</translation>
    </message>
    <message>
        <source>Импорт котировок из текстового файла.</source>
        <translation>Quote import from a text file.</translation>
    </message>
    <message>
        <source>Генератор случайных чисел.</source>
        <translation>Random number generator.</translation>
    </message>
    <message>
        <source>Только один сервис данного типа может быть установлен и он у Вас уже есть!</source>
        <translation>Only one service of this type may be installed and you already have it!</translation>
    </message>
    <message>
        <source>Сервис добавляется автоматически.</source>
        <translation>The service is added automatically.</translation>
    </message>
    <message>
        <source>Сервисы этого типа в данной версии программы не поддерживаются.</source>
        <translation>Services of this type are not supported in this version of the program.</translation>
    </message>
    <message>
        <source>Установка нового сервиса</source>
        <translation>Installing a new service</translation>
    </message>
    <message>
        <source>Сервисы</source>
        <translation>Services</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;Ok</translation>
    </message>
    <message>
        <source>Отме&amp;на</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>Вы действительно хотите удалить сервис?</source>
        <translation>Do you really want to delete the service?</translation>
    </message>
    <message>
        <source>Сервис не может быть удален, т.к. необходим для полноценного функционирования программы.</source>
        <translation>The service cannot be deleted because it is needed for the program to work fully.</translation>
    </message>
    <message>
        <source>Сервис не может быть удален, пока включена опция "Сервис нельзя удалять" в настройках сервиса на закладке Общие.</source>
        <translation>The service cannot be deleted while the option "The service cannot be deleted" is on, on the General page of its settings.</translation>
    </message>
    <message>
        <source>Удалить файл базы котировок %1 ?</source>
        <translation>Delete the quote base file %1 ?</translation>
    </message>
    <message>
        <source>Не могу удалить файл </source>
        <translation>Cannot delete the file </translation>
    </message>
</context>
</TS>
