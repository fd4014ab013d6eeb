<?xml version='1.0' encoding='utf-8'?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>ChartTemplate</name>
    <message>
        <source>ключ "%1": %2</source>
        <translation>key "%1": %2</translation>
    </message>
    <message>
        <source>неизвестный ключ</source>
        <translation>unknown key</translation>
    </message>
    <message>
        <source>нет значения</source>
        <translation>missing</translation>
    </message>
    <message>
        <source>ожидается объект</source>
        <translation>an object is expected</translation>
    </message>
    <message>
        <source>ожидается цвет вида #rrggbb</source>
        <translation>a colour like #rrggbb is expected</translation>
    </message>
    <message>
        <source>ожидается true или false</source>
        <translation>true or false is expected</translation>
    </message>
    <message>
        <source>ожидается целое число от %1 до %2</source>
        <translation>a whole number from %1 to %2 is expected</translation>
    </message>
    <message>
        <source>ожидается имя шрифта</source>
        <translation>a font name is expected</translation>
    </message>
    <message>
        <source>не JSON (смещение %1): %2</source>
        <translation>not JSON (offset %1): %2</translation>
    </message>
    <message>
        <source>ожидается объект JSON</source>
        <translation>a JSON object is expected</translation>
    </message>
    <message>
        <source>это не шаблон графика (ожидается "format": "%1")</source>
        <translation>this is not a chart template ("format": "%1" expected)</translation>
    </message>
    <message>
        <source>неподдерживаемая версия шаблона: %1 (ожидается %2)</source>
        <translation>unsupported template version: %1 (%2 expected)</translation>
    </message>
    <message>
        <source>нет</source>
        <translation>none</translation>
    </message>
    <message>
        <source>файл не найден: %1</source>
        <translation>file not found: %1</translation>
    </message>
    <message>
        <source>размер файла %1 байт вне границ %2 … %3</source>
        <translation>file size %1 bytes outside %2 … %3</translation>
    </message>
    <message>
        <source>не удалось открыть файл %1: %2</source>
        <translation>cannot open the file %1: %2</translation>
    </message>
    <message>
        <source>не удалось создать папку %1</source>
        <translation>cannot create the folder %1</translation>
    </message>
    <message>
        <source>не удалось сохранить копию %1</source>
        <translation>cannot save the backup %1</translation>
    </message>
    <message>
        <source>не удалось записать файл %1: %2</source>
        <translation>cannot write the file %1: %2</translation>
    </message>
</context>
<context>
    <name>EnsureDefaultServices</name>
    <message>
        <source>Созданы сервисы по умолчанию: VA-Roruriz и History Database</source>
        <translation>Default services created: VA-Roruriz and History Database</translation>
    </message>
</context>
<context>
    <name>FileOperations</name>
    <message>
        <source>Сбой при проверке файла.</source>
        <translation>File check failed.</translation>
    </message>
    <message>
        <source>Путь к файлу пуст.</source>
        <translation>The file path is empty.</translation>
    </message>
    <message>
        <source>Файл отсутствует.</source>
        <translation>The file does not exist.</translation>
    </message>
    <message>
        <source>Размер файла больше 2 Гб.</source>
        <translation>The file is larger than 2 GB.</translation>
    </message>
    <message>
        <source>Неверные границы диапазона для размера файла.</source>
        <translation>Wrong limits of the file size range.</translation>
    </message>
    <message>
        <source>Сбой при проверке папки.</source>
        <translation>Folder check failed.</translation>
    </message>
    <message>
        <source>Путь к папке пуст.</source>
        <translation>The folder path is empty.</translation>
    </message>
    <message>
        <source>Ошибка создания папки.</source>
        <translation>Cannot create the folder.</translation>
    </message>
    <message>
        <source>Ошибка удаления предыдущей *.bak копии файла.</source>
        <translation>Cannot delete the previous *.bak copy of the file.</translation>
    </message>
    <message>
        <source>Ошибка создания *.bak копии файла.</source>
        <translation>Cannot create the *.bak copy of the file.</translation>
    </message>
    <message>
        <source>Сбой при создании *.bak копии файла.</source>
        <translation>Creating the *.bak copy of the file failed.</translation>
    </message>
    <message>
        <source>Ошибка удаления файла.</source>
        <translation>Cannot delete the file.</translation>
    </message>
    <message>
        <source>Сбой при удалении файла.</source>
        <translation>Deleting the file failed.</translation>
    </message>
    <message>
        <source>Путь к исходному файлу пуст.</source>
        <translation>The source file path is empty.</translation>
    </message>
    <message>
        <source>Путь к конечному файлу пуст.</source>
        <translation>The target file path is empty.</translation>
    </message>
    <message>
        <source>Исходный файл отсутствует.</source>
        <translation>The source file does not exist.</translation>
    </message>
    <message>
        <source>Ошибка переименования/перемещения файла.</source>
        <translation>Cannot rename or move the file.</translation>
    </message>
    <message>
        <source>Сбой при переименовании/перемещении файла.</source>
        <translation>Renaming or moving the file failed.</translation>
    </message>
    <message>
        <source>Переименование/перемещение файла отменено пользователем.</source>
        <translation>Renaming or moving the file was cancelled by the user.</translation>
    </message>
    <message>
        <source>Путь к файлам пуст.</source>
        <translation>The path of the files is empty.</translation>
    </message>
    <message>
        <source>Пустая маска файлов.</source>
        <translation>The file mask is empty.</translation>
    </message>
    <message>
        <source>Ошибка при выполнении операции.</source>
        <translation>The operation failed.</translation>
    </message>
    <message>
        <source>Сбой при работе с файлами по маске.</source>
        <translation>Working with the files of the mask failed.</translation>
    </message>
    <message>
        <source>Неизвестный код завершения операции.</source>
        <translation>Unknown operation result code.</translation>
    </message>
    <message>
        <source>Успешное завершение операции.</source>
        <translation>The operation completed successfully.</translation>
    </message>
    <message>
        <source>Размер файла меньше минимального. Минимум: </source>
        <translation>The file is smaller than the minimum. Minimum: </translation>
    </message>
    <message>
        <source>Размер файла больше максимального. Максимум: </source>
        <translation>The file is larger than the maximum. Maximum: </translation>
    </message>
    <message>
        <source> б.</source>
        <translation> B</translation>
    </message>
    <message>
        <source> Кб.</source>
        <translation> KB</translation>
    </message>
    <message>
        <source> Mб.</source>
        <translation> MB</translation>
    </message>
    <message>
        <source> Гб.</source>
        <translation> GB</translation>
    </message>
    <message>
        <source> Тб.</source>
        <translation> TB</translation>
    </message>
    <message>
        <source>Файл для переноса не найден:</source>
        <translation>File to move not found:</translation>
    </message>
</context>
<context>
    <name>GetHistory</name>
    <message>
        <source>Запрос истории: </source>
        <translation>History request: </translation>
    </message>
    <message>
        <source>Последний бар интервала: %1,  №%2</source>
        <translation>Last bar of the interval: %1,  No. %2</translation>
    </message>
    <message>
        <source>Время текущего бара real-time: </source>
        <translation>Time of the current real-time bar: </translation>
    </message>
    <message>
        <source>Использован кэш котировок</source>
        <translation>Quote cache used</translation>
    </message>
</context>
<context>
    <name>InitTime</name>
    <message>
        <source>Не удается определить часовой пояс, установленный на компьютере.<byte value="xd" />
Локальное время компьютера в программе будет отнесено к поясу GMT,<byte value="xd" />
при этом время на графиках будет неправильным.<byte value="xd" />
Проверьте установки в разделе "Дата и время" Панели управления компьютера.</source>
        <translation>Cannot determine the time zone set on the computer.
The computer's local time will be taken as GMT in the program,
so the times on the charts will be wrong.
Check the time zone in the date and time settings of the system.</translation>
    </message>
</context>
<context>
    <name>Interval</name>
    <message>
        <source>День</source>
        <translation>Day</translation>
    </message>
    <message>
        <source>Неделя</source>
        <translation>Week</translation>
    </message>
    <message>
        <source>Месяц</source>
        <translation>Month</translation>
    </message>
</context>
<context>
    <name>Progress</name>
    <message>
        <source>Прошло / осталось: </source>
        <translation>Elapsed / remaining: </translation>
    </message>
</context>
<context>
    <name>QBaseCheck</name>
    <message>
        <source>Log файл проверки базы данных Ravovazid (History Database).</source>
        <translation>Ravovazid database check log file (History Database).</translation>
    </message>
    <message>
        <source> - ошибка</source>
        <translation> - error</translation>
    </message>
    <message>
        <source>Проверка базы данных Ravovazid...</source>
        <translation>Checking the Ravovazid database...</translation>
    </message>
    <message>
        <source>Неверное расширение файла базы (должно быть *.q1).</source>
        <translation>Wrong database file extension (must be *.q1).</translation>
    </message>
    <message>
        <source>Восстановление базы данных по методу %1 ...</source>
        <translation>Database recovery by method %1 ...</translation>
    </message>
    <message>
        <source>Восстановление базы данных по методу  %1 завершено.</source>
        <translation>Database recovery by method  %1 finished.</translation>
    </message>
    <message>
        <source>Файл базы данных Ravovazid *.s1 поврежден.<byte value="xd" />
Автоматическое восстановление невозможно.<byte value="xd" />
Создана новая (пустая) база данных.<byte value="xd" />
<byte value="xd" />
Для бэкапа созданы резервные (*.bak) копии файлов старой базы данных.</source>
        <translation>The Ravovazid database file *.s1 is damaged.
Automatic recovery is impossible.
A new (empty) database has been created.

Backup (*.bak) copies of the old database files have been made.</translation>
    </message>
    <message>
        <source>Проверка базы данных Ravovazid завершена.</source>
        <translation>Ravovazid database check finished.</translation>
    </message>
    <message>
        <source>Сбой при проверке/восстановлении базы данных Ravovazid.</source>
        <translation>Failure while checking/recovering the Ravovazid database.</translation>
    </message>
    <message>
        <source>Создание резервной (*.bak) копии файла:</source>
        <translation>Creating a backup (*.bak) copy of the file:</translation>
    </message>
    <message>
        <source>Ошибка удаления поврежденных файлов базы данных (*.q1, *.i1).</source>
        <translation>Error deleting the damaged database files (*.q1, *.i1).</translation>
    </message>
    <message>
        <source>Перемещение восстановленных файлов базы данных (*.i1, *.q1):</source>
        <translation>Moving the recovered database files (*.i1, *.q1):</translation>
    </message>
    <message>
        <source>Ошибка перемещения восcтановленных файлов базы данных (*.q1.tmp, *.i1.tmp).</source>
        <translation>Error moving the recovered database files (*.q1.tmp, *.i1.tmp).</translation>
    </message>
    <message>
        <source>Сбор данных о файлах...</source>
        <translation>Gathering file data...</translation>
    </message>
    <message>
        <source>Данные файлов:</source>
        <translation>File data:</translation>
    </message>
    <message>
        <source>Сбор данных о файлах завершен.</source>
        <translation>Gathering file data finished.</translation>
    </message>
    <message>
        <source>Завершение прерванной замены файлов базы данных:</source>
        <translation>Finishing an interrupted replacement of the database files:</translation>
    </message>
    <message>
        <source>Удаление временных файлов прерванного восстановления базы данных:</source>
        <translation>Deleting the temporary files of an interrupted database recovery:</translation>
    </message>
    <message>
        <source>Сканирование файла *.s1...</source>
        <translation>Scanning the *.s1 file...</translation>
    </message>
    <message>
        <source>База данных не была закрыта при последнем завершении работы (Start=1).</source>
        <translation>The database was not closed when the program last ended (Start=1).</translation>
    </message>
    <message>
        <source>Результат сканирования файла *.s1:</source>
        <translation>Result of scanning the *.s1 file:</translation>
    </message>
    <message>
        <source>Сканирование файла *.s1 завершено.</source>
        <translation>Scanning the *.s1 file finished.</translation>
    </message>
    <message>
        <source>Сбой при сканировании файла *.s1.</source>
        <translation>Failure while scanning the *.s1 file.</translation>
    </message>
    <message>
        <source>Сканирование индекса...</source>
        <translation>Scanning the index...</translation>
    </message>
    <message>
        <source>Результат сканирования индекса:</source>
        <translation>Result of scanning the index:</translation>
    </message>
    <message>
        <source>Сканирование индекса завершено.</source>
        <translation>Scanning the index finished.</translation>
    </message>
    <message>
        <source>Сбой при сканировании индекса.</source>
        <translation>Failure while scanning the index.</translation>
    </message>
    <message>
        <source>Сканирование файла *.c1...</source>
        <translation>Scanning the *.c1 file...</translation>
    </message>
    <message>
        <source>Результат сканирования файла *.c1:</source>
        <translation>Result of scanning the *.c1 file:</translation>
    </message>
    <message>
        <source>Сканирование файла *.c1 завершено.</source>
        <translation>Scanning the *.c1 file finished.</translation>
    </message>
    <message>
        <source>Сбой при сканировании файла *.c1.</source>
        <translation>Failure while scanning the *.c1 file.</translation>
    </message>
    <message>
        <source>Проверка свободного места...</source>
        <translation>Checking free space...</translation>
    </message>
    <message>
        <source>Для восстановления базы данных не хватает свободного места.<byte value="xd" />
<byte value="xd" />
Пожалуйста, освободите место на диске с базой данных Ravovazid <byte value="xd" />
или на диске с системным каталогом для временных файлов<byte value="xd" />
и перезапустите сервис History Database.<byte value="xd" />
<byte value="xd" />
Необходимо:</source>
        <translation>There is not enough free space to recover the database.

Please free some space on the disk of the Ravovazid database 
or on the disk of the system folder for temporary files
and restart the History Database service.

Needed:</translation>
    </message>
    <message>
        <source>Свободно на диске </source>
        <translation>Free on disk </translation>
    </message>
    <message>
        <source>Удаление старых резервных файлов базы данных (*.?1.bak):</source>
        <translation>Deleting old database backup files (*.?1.bak):</translation>
    </message>
    <message>
        <source>Проверка свободного места завершена.</source>
        <translation>Checking free space finished.</translation>
    </message>
    <message>
        <source>Сбой при проверке свободного места.</source>
        <translation>Failure while checking free space.</translation>
    </message>
    <message>
        <source>Восстановление индекса</source>
        <translation>Recovering the index</translation>
    </message>
    <message>
        <source>Результат восстановления по методу %1 :</source>
        <translation>Result of recovery by method %1 :</translation>
    </message>
    <message>
        <source>Файлы базы данных Ravovazid повреждены.<byte value="xd" />
Процесс может занять длительное время (1-15 минут).<byte value="xd" />
<byte value="xd" />
Хотите запустить процедуру восстановления?</source>
        <translation>The Ravovazid database files are damaged.
The process may take a long time (1-15 minutes).

Do you want to start the recovery?</translation>
    </message>
    <message>
        <source>Восстановление базы данных отложено пользователем.</source>
        <translation>Database recovery deferred by the user.</translation>
    </message>
    <message>
        <source>Восстановление базы данных</source>
        <translation>Recovering the database</translation>
    </message>
    <message>
        <source>Удален день, создание которого было прервано:</source>
        <translation>Removed a day whose creation was cut short:</translation>
    </message>
    <message>
        <source>Файл базы данных Ravovazid *.c1 поврежден.<byte value="xd" />
Автоматическое восстановление невозможно.<byte value="xd" />
Создан новый (пустой) файл *.c1.</source>
        <translation>The Ravovazid database file *.c1 is damaged.
Automatic recovery is impossible.
A new (empty) *.c1 file has been created.</translation>
    </message>
    <message>
        <source>Замена поврежденных файлов базы данных восстановленными...</source>
        <translation>Replacing the damaged database files with the recovered ones...</translation>
    </message>
    <message>
        <source>Замена поврежденных файлов завершена.</source>
        <translation>Replacing the damaged files finished.</translation>
    </message>
    <message>
        <source>Сбой при замене поврежденных файлов.</source>
        <translation>Failure while replacing the damaged files.</translation>
    </message>
    <message>
        <source>Удаление временного файла из-за отмены восстановления базы данных:</source>
        <translation>Deleting a temporary file because the database recovery was cancelled:</translation>
    </message>
    <message>
        <source>Восстановление базы данных по методу %1 прервано пользователем.</source>
        <translation>Database recovery by method %1 cancelled by the user.</translation>
    </message>
    <message>
        <source>Сбой восстановления базы данных по методу %1 .</source>
        <translation>Failure of database recovery by method %1 .</translation>
    </message>
    <message>
        <source>Повторите попытку, перезапустив сервис History Databasе или Ravovazid.</source>
        <translation>Try again by restarting the History Database service or Ravovazid.</translation>
    </message>
</context>
<context>
    <name>QBaseExport</name>
    <message>
        <source>Для работы сервиса требуется работающий сервис History Database.</source>
        <translation>The service needs a running History Database service.</translation>
    </message>
    <message>
        <source>Экспорт</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Экспорт:</source>
        <translation>Export:</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Выбор символов</source>
        <translation>Select symbols</translation>
    </message>
    <message>
        <source>Экспорт</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Имя файла?</source>
        <translation>File name?</translation>
    </message>
    <message>
        <source>Импорт данных завершен.</source>
        <translation>Data import finished.</translation>
    </message>
    <message>
        <source>Выберите символ</source>
        <translation>Choose a symbol</translation>
    </message>
    <message>
        <source>Шрифт таблицы</source>
        <translation>Table font</translation>
    </message>
    <message>
        <source>Символ</source>
        <translation>Symbol</translation>
    </message>
    <message>
        <source>Время</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Выбрать все</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>Cнять выделение</source>
        <translation>Clear selection</translation>
    </message>
    <message>
        <source>Выделить основные валюты</source>
        <translation>Select major currencies</translation>
    </message>
    <message>
        <source>Выделить металлы</source>
        <translation>Select metals</translation>
    </message>
    <message>
        <source>Выделить кроссы EUR</source>
        <translation>Select EUR crosses</translation>
    </message>
    <message>
        <source>Выделить кроссы GBP</source>
        <translation>Select GBP crosses</translation>
    </message>
    <message>
        <source>Выделить кроссы JPY</source>
        <translation>Select JPY crosses</translation>
    </message>
    <message>
        <source>Выделить кроссы CHF</source>
        <translation>Select CHF crosses</translation>
    </message>
    <message>
        <source>Выделить кроссы CAD</source>
        <translation>Select CAD crosses</translation>
    </message>
    <message>
        <source>Выделить кроссы AUD</source>
        <translation>Select AUD crosses</translation>
    </message>
    <message>
        <source>Выделить кроссы NZD</source>
        <translation>Select NZD crosses</translation>
    </message>
</context>
<context>
    <name>RunDesktop</name>
    <message>
        <source>Вопрос: </source>
        <translation>Question: </translation>
    </message>
    <message>
        <source> Ответ: </source>
        <translation> Answer: </translation>
    </message>
    <message>
        <source>Да</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Сообщение: </source>
        <translation>Message: </translation>
    </message>
    <message>
        <source>Ravovazid уже запущен. Хотите открыть несколько копий <byte value="xd" />
программы?</source>
        <translation>Ravovazid is already running. Do you want to start another copy of program?</translation>
    </message>
    <message>
        <source>Другая копия программы подняла это окно</source>
        <translation>Another copy of the program raised this window</translation>
    </message>
    <message>
        <source>Получен сигнал %1, закрытие программы</source>
        <translation>Signal %1 received, closing the program</translation>
    </message>
    <message>
        <source>Приложение не может быть запущено, так как нет доступа или прав для записи в файл "%1".

Попробуйте запустить приложение с правами администратора.

The application can not be started because there is no access or rights to write to the file "%1".

Try running the application with administrator rights.</source>
        <translation>The application can not be started because there is no access or rights to write to the file "%1".

Try running the application with administrator rights.</translation>
    </message>
</context>
<context>
    <name>RunHeadless</name>
    <message>
        <source>Статус: </source>
        <translation>Status: </translation>
    </message>
    <message>
        <source>Сообщение: </source>
        <translation>Message: </translation>
    </message>
    <message>
        <source>Приложение не может быть запущено, так как нет доступа или прав для записи в файл "%1".

The application can not be started because there is no access or rights to write to the file "%1".</source>
        <translation>The application can not be started because there is no access or rights to write to the file "%1".</translation>
    </message>
    <message>
        <source>Удаление сервисов</source>
        <translation>Deleting services</translation>
    </message>
    <message>
        <source>, без окон, рабочая папка </source>
        <translation>, no windows, working folder </translation>
    </message>
    <message>
        <source>Получен сигнал %1, завершение работы</source>
        <translation>Signal %1 received, shutting down</translation>
    </message>
    <message>
        <source>Работа завершена</source>
        <translation>Shutdown complete</translation>
    </message>
</context>
<context>
    <name>ServiceList</name>
    <message>
        <source>: класс сервиса не найден</source>
        <translation>: service class not found</translation>
    </message>
    <message>
        <source>Сортировка сервисов</source>
        <translation>Sorting services</translation>
    </message>
    <message>
        <source>Загрузка сервисов</source>
        <translation>Loading services</translation>
    </message>
    <message>
        <source>Загрузка сервиса </source>
        <translation>Loading service </translation>
    </message>
    <message>
        <source>Загрузка:</source>
        <translation>Loading:</translation>
    </message>
    <message>
        <source>Сервис History Database в этой программе недоступен</source>
        <translation>The History Database service is not available in this program</translation>
    </message>
    <message>
        <source>Подключение qClientList</source>
        <translation>Linking qClientList</translation>
    </message>
    <message>
        <source>Подключение nClientList</source>
        <translation>Linking nClientList</translation>
    </message>
    <message>
        <source>Запуск сервисов</source>
        <translation>Starting services</translation>
    </message>
    <message>
        <source>Запуск источников данных</source>
        <translation>Starting data sources</translation>
    </message>
    <message>
        <source>Запуск: </source>
        <translation>Starting: </translation>
    </message>
    <message>
        <source>Запуск клиентов</source>
        <translation>Starting clients</translation>
    </message>
    <message>
        <source>Пропуск запуска источников данных</source>
        <translation>Skipping the start of data sources</translation>
    </message>
    <message>
        <source>Инициализация интерфейса списка сервисов</source>
        <translation>Initialising the service list interface</translation>
    </message>
    <message>
        <source>Загрузка сервисов завершена</source>
        <translation>Loading of services finished</translation>
    </message>
    <message>
        <source>Остановка сервисов</source>
        <translation>Stopping services</translation>
    </message>
    <message>
        <source>Остановка сервиса </source>
        <translation>Stopping service </translation>
    </message>
    <message>
        <source>Сервис </source>
        <translation>Service </translation>
    </message>
    <message>
        <source> не остановлен!</source>
        <translation> not stopped!</translation>
    </message>
    <message>
        <source>Сервисы остановлены</source>
        <translation>Services stopped</translation>
    </message>
</context>
<context>
    <name>SymbolList</name>
    <message>
        <source>Загрузка синонимов</source>
        <translation>Loading synonyms</translation>
    </message>
    <message>
        <source>Загрузка символов</source>
        <translation>Loading symbols</translation>
    </message>
</context>
<context>
    <name>TFlyChart</name>
    <message>
        <source>янв</source>
        <translation>Jan</translation>
    </message>
    <message>
        <source>фев</source>
        <translation>Feb</translation>
    </message>
    <message>
        <source>мар</source>
        <translation>Mar</translation>
    </message>
    <message>
        <source>апр</source>
        <translation>Apr</translation>
    </message>
    <message>
        <source>май</source>
        <translation>May</translation>
    </message>
    <message>
        <source>июн</source>
        <translation>Jun</translation>
    </message>
    <message>
        <source>июл</source>
        <translation>Jul</translation>
    </message>
    <message>
        <source>авг</source>
        <translation>Aug</translation>
    </message>
    <message>
        <source>сен</source>
        <translation>Sep</translation>
    </message>
    <message>
        <source>окт</source>
        <translation>Oct</translation>
    </message>
    <message>
        <source>ноя</source>
        <translation>Nov</translation>
    </message>
    <message>
        <source>дек</source>
        <translation>Dec</translation>
    </message>
</context>
<context>
    <name>TItemServer</name>
    <message>
        <source>нет личного каталога времени выполнения для локального сокета</source>
        <translation>no private runtime folder for the local socket</translation>
    </message>
    <message>
        <source>локальный сокет %1: %2</source>
        <translation>local socket %1: %2</translation>
    </message>
    <message>
        <source>Локальный сокет сервера элементов: %1</source>
        <translation>Item server local socket: %1</translation>
    </message>
    <message>
        <source>HTTP-сервер уже открыт другим сервисом: %1:%2</source>
        <translation>The HTTP server is already open by another service: %1:%2</translation>
    </message>
    <message>
        <source>неверный адрес</source>
        <translation>invalid address</translation>
    </message>
    <message>
        <source>HTTP-сервер элементов: http://%1:%2/</source>
        <translation>Item HTTP server: http://%1:%2/</translation>
    </message>
    <message>
        <source>Внимание: HTTP-сервер доступен с других компьютеров</source>
        <translation>Warning: the HTTP server can be reached from other computers</translation>
    </message>
</context>
<context>
    <name>TQBase</name>
    <message>
        <source>Не найден запрошенный блок данных.</source>
        <translation>The requested data block was not found.</translation>
    </message>
    <message>
        <source>База данных уже открыта другой копией программы: </source>
        <translation>The database is already open in another copy of the program: </translation>
    </message>
    <message>
        <source>Проверка базы данных</source>
        <translation>Checking the database</translation>
    </message>
    <message>
        <source>Проверка базы данных: ok</source>
        <translation>Checking the database: ok</translation>
    </message>
    <message>
        <source>Проверка базы данных: отложена пользователем</source>
        <translation>Checking the database: postponed by the user</translation>
    </message>
    <message>
        <source>Проверка базы данных: режим ручного восстановления</source>
        <translation>Checking the database: manual recovery mode</translation>
    </message>
    <message>
        <source>Проверка базы данных: отменена пользователем</source>
        <translation>Checking the database: cancelled by the user</translation>
    </message>
    <message>
        <source>Проверка базы данных: критическая ошибка</source>
        <translation>Checking the database: critical error</translation>
    </message>
    <message>
        <source>Загрузка базы данных:</source>
        <translation>Loading the database:</translation>
    </message>
    <message>
        <source>Чтение индексного файла...</source>
        <translation>Reading the index file...</translation>
    </message>
    <message>
        <source>Чтение индексного файла: ok</source>
        <translation>Reading the index file: ok</translation>
    </message>
    <message>
        <source>Чтение файла s1...</source>
        <translation>Reading the s1 file...</translation>
    </message>
    <message>
        <source>Чтение файла s1: ok</source>
        <translation>Reading the s1 file: ok</translation>
    </message>
    <message>
        <source>Проверена БД в </source>
        <translation>Database checked in </translation>
    </message>
    <message>
        <source>Не найден LocalID для символа %1, SymbolID: %2</source>
        <translation>LocalID not found for symbol %1, SymbolID: %2</translation>
    </message>
    <message>
        <source>Бар не сохранен. Неправильные данные: </source>
        <translation>Bar not saved. Invalid data: </translation>
    </message>
    <message>
        <source>Производим считывание всей БД с целью проверки правильности построения баров.</source>
        <translation>Reading the whole database to check that the bars are built correctly.</translation>
    </message>
</context>
<context>
    <name>TSSMC</name>
    <message>
        <source>Ошибка чтения</source>
        <translation>Read error</translation>
    </message>
    <message>
        <source>Ошибка загрузки</source>
        <translation>Download error</translation>
    </message>
    <message>
        <source>файл %1 отсутствует или имеет размер &lt; min, &gt; max.</source>
        <translation>file %1 is missing or its size is &lt; min, &gt; max.</translation>
    </message>
    <message>
        <source>неверный заголовок файла: %1 %2 %3 %4 %5 %6 %7 %8</source>
        <translation>wrong file header: %1 %2 %3 %4 %5 %6 %7 %8</translation>
    </message>
    <message>
        <source>неверная версия файла v.%1, необходима v.%2 и выше</source>
        <translation>wrong file version v.%1, v.%2 or later is required</translation>
    </message>
    <message>
        <source>неверный размер файла %1 %2</source>
        <translation>wrong file size %1 %2</translation>
    </message>
    <message>
        <source>неверные данные дня: %1 %2 %3</source>
        <translation>wrong day data: %1 %2 %3</translation>
    </message>
    <message>
        <source>неверные данные блока: </source>
        <translation>wrong block data: </translation>
    </message>
    <message>
        <source>данные не соответствуют контрольным суммам. Прочитанные: %1 %2 %3 %4 %5. Подсчитанные: %6 %7 %8 %9 %10</source>
        <translation>the data do not match the check sums. Read: %1 %2 %3 %4 %5. Computed: %6 %7 %8 %9 %10</translation>
    </message>
    <message>
        <source>Log файл контроля базы данных.</source>
        <translation>Ravovazid database control log file.</translation>
    </message>
    <message>
        <source>Чтение контрольного файла...</source>
        <translation>Reading the control file...</translation>
    </message>
    <message>
        <source>Дата контрольного файла: %1</source>
        <translation>Control file date: %1</translation>
    </message>
    <message>
        <source>Дата контрольного файла %1 не совпадает с локальной %2</source>
        <translation>Control file date %1 differs from the local date %2</translation>
    </message>
    <message>
        <source>Чтение контрольного файла завершено.</source>
        <translation>Reading the control file finished.</translation>
    </message>
    <message>
        <source>прерывание загрузки по тайм-ауту.</source>
        <translation>download aborted after the time-out.</translation>
    </message>
    <message>
        <source>запрет частого скачивания, ожидание до %1.</source>
        <translation>too frequent downloads are not allowed, waiting until %1.</translation>
    </message>
    <message>
        <source>Загрузка контрольного файла...</source>
        <translation>Downloading the control file...</translation>
    </message>
    <message>
        <source>адрес контрольного файла должен начинаться с https://</source>
        <translation>the control file URL must begin with https://</translation>
    </message>
    <message>
        <source>код %1.</source>
        <translation>code %1.</translation>
    </message>
    <message>
        <source>Получено байт: %1, адрес: %2.</source>
        <translation>Bytes received: %1, URL: %2.</translation>
    </message>
    <message>
        <source>файл не является zip-архивом.</source>
        <translation>the file is not a zip archive.</translation>
    </message>
    <message>
        <source>Дата/время контрольного файла на сервере: %1.</source>
        <translation>Date/time of the control file on the server: %1.</translation>
    </message>
    <message>
        <source>Загрузка контрольного файла завершена.</source>
        <translation>Downloading the control file finished.</translation>
    </message>
    <message>
        <source>Распаковка контрольного файла...</source>
        <translation>Unpacking the control file...</translation>
    </message>
    <message>
        <source>Ошибка распаковки файла: </source>
        <translation>Error unpacking file: </translation>
    </message>
    <message>
        <source>Ошибка распаковки %1 %2.</source>
        <translation>Unpacking error %1 %2.</translation>
    </message>
    <message>
        <source>Распаковка контрольного файла завершена.</source>
        <translation>Unpacking the control file finished.</translation>
    </message>
</context>
<context>
    <name>TService</name>
    <message>
        <source>Нет связи</source>
        <translation>No connection</translation>
    </message>
    <message>
        <source>Нет данных</source>
        <translation>No data</translation>
    </message>
    <message>
        <source>До повторного подключения осталось</source>
        <translation>Time left until reconnection</translation>
    </message>
    <message>
        <source>Сервис запущен</source>
        <translation>Service started</translation>
    </message>
    <message>
        <source>Поступило котировок после запуска сервиса: %1</source>
        <translation>Quotes received since the service started: %1</translation>
    </message>
    <message>
        <source>Сервис остановлен</source>
        <translation>Service stopped</translation>
    </message>
    <message>
        <source>Остановка резервного сервиса</source>
        <translation>Stopping the reserve service</translation>
    </message>
    <message>
        <source>: связь образует цикл и не создаётся</source>
        <translation>: the link would form a cycle and is not made</translation>
    </message>
    <message>
        <source>Отброшено котировок после %1 пересылок: %2</source>
        <translation>Quotes dropped after %1 hops: %2</translation>
    </message>
    <message>
        <source>Поступила первая котировка</source>
        <translation>The first quote arrived</translation>
    </message>
    <message>
        <source>Связь установлена</source>
        <translation>Connection established</translation>
    </message>
    <message>
        <source>Алерт: перезапуск сервиса</source>
        <translation>Alert: restarting the service</translation>
    </message>
    <message>
        <source>Алерт: принимаем меры согласно настроек сервиса</source>
        <translation>Alert: taking the measures set in the service settings</translation>
    </message>
    <message>
        <source>не удалось сохранить секретный параметр </source>
        <translation>could not store the secret setting </translation>
    </message>
    <message>
        <source>Log файл относится к сервису: </source>
        <translation>The log file belongs to the service: </translation>
    </message>
    <message>
        <source>Сервис %1 подключен источником котировок к сервису %2</source>
        <translation>Service %1 connected as a quote source to service %2</translation>
    </message>
    <message>
        <source>Пароль перенесен из файла настроек в хранилище секретов: </source>
        <translation>Password moved from the settings file to the secret store: </translation>
    </message>
    <message>
        <source>не удалось сохранить секретный параметр в хранилище, он остается в файле настроек: </source>
        <translation>could not save the secret setting in the store, it stays in the settings file: </translation>
    </message>
    <message>
        <source>цена не является числом</source>
        <translation>the price is not a number</translation>
    </message>
    <message>
        <source>время котировки раньше 1990 года</source>
        <translation>the quote time is before 1990</translation>
    </message>
    <message>
        <source>время котировки в будущем</source>
        <translation>the quote time is in the future</translation>
    </message>
    <message>
        <source>Отброшено неправдоподобных котировок: %1 (последняя: %2, %3)</source>
        <translation>Implausible quotes dropped: %1 (last: %2, %3)</translation>
    </message>
</context>
<context>
    <name>TSleepWatch</name>
    <message>
        <source>Уведомления о спящем режиме недоступны (нет системной шины)</source>
        <translation>Sleep notifications are not available (no system bus)</translation>
    </message>
    <message>
        <source>Переход в спящий режим</source>
        <translation>Going to sleep</translation>
    </message>
    <message>
        <source>Повторный вызов AfterSleep не производится.</source>
        <translation>AfterSleep is not called again.</translation>
    </message>
    <message>
        <source>Флаг Sleep снят. Вызов AfterSleep.</source>
        <translation>Sleep flag cleared. Calling AfterSleep.</translation>
    </message>
</context>
<context>
    <name>TSrDDEServer</name>
    <message>
        <source>Топик %1 уже существует</source>
        <translation>Topic %1 exists already</translation>
    </message>
    <message>
        <source>Символ "%1" пропущен: имя не подходит для элемента DDE</source>
        <translation>Symbol "%1" skipped: the name cannot be a DDE item</translation>
    </message>
    <message>
        <source>Символ "%1" пропущен: элемент с таким именем уже есть</source>
        <translation>Symbol "%1" skipped: an item of that name exists already</translation>
    </message>
    <message>
        <source>Сервер DDE "%1": топиков %2, элементов %3</source>
        <translation>DDE server "%1": %2 topics, %3 items</translation>
    </message>
</context>
<context>
    <name>TSrMtText</name>
    <message>
        <source>Файл не удален раз в 20 минут. Возможно файл блокирован.</source>
        <translation>The file was not deleted in the 20-minute deletion. The file may be locked.</translation>
    </message>
    <message>
        <source>Файл удален по удалению раз в 20 минут.</source>
        <translation>The file was deleted in the 20-minute deletion.</translation>
    </message>
    <message>
        <source>Неверная строка (%1): %2</source>
        <translation>Invalid line (%1): %2</translation>
    </message>
    <message>
        <source>Следующие неверные строки не записываются в журнал; их число показано в комментарии сервиса.</source>
        <translation>Further invalid lines are not written to the log; their number is shown in the service's comment.</translation>
    </message>
    <message>
        <source>строка длиннее 64 КБ</source>
        <translation>the line is longer than 64 KB</translation>
    </message>
    <message>
        <source>Символ %1 не найден в таблице синонимов %2; строки с ним пропускаются.</source>
        <translation>Symbol %1 is not in the alias table %2; its lines are skipped.</translation>
    </message>
    <message>
        <source>Котировок: %1, неверных строк: %2, пропущено: %3, отфильтровано: %4</source>
        <translation>Quotes: %1, invalid lines: %2, skipped: %3, filtered: %4</translation>
    </message>
    <message>
        <source>пустая строка</source>
        <translation>empty line</translation>
    </message>
    <message>
        <source>нужно 3 или 4 поля через ";"</source>
        <translation>3 or 4 fields separated by ";" are needed</translation>
    </message>
    <message>
        <source>неверное имя символа</source>
        <translation>invalid symbol name</translation>
    </message>
    <message>
        <source>неверная цена BID</source>
        <translation>invalid BID price</translation>
    </message>
    <message>
        <source>неверная цена ASK</source>
        <translation>invalid ASK price</translation>
    </message>
    <message>
        <source>цена ASK ниже BID</source>
        <translation>the ASK price is below the BID</translation>
    </message>
    <message>
        <source>неверное время</source>
        <translation>invalid time</translation>
    </message>
</context>
<context>
    <name>TSrNetClient</name>
    <message>
        <source>цена не является числом</source>
        <translation>the price is not a number</translation>
    </message>
    <message>
        <source>время котировки неправдоподобно</source>
        <translation>the quote time is implausible</translation>
    </message>
    <message>
        <source>время новости неправдоподобно</source>
        <translation>the news time is implausible</translation>
    </message>
    <message>
        <source>время дневной статистики неправдоподобно</source>
        <translation>the daily statistics time is implausible</translation>
    </message>
    <message>
        <source>время сервера неправдоподобно</source>
        <translation>the server time is implausible</translation>
    </message>
    <message>
        <source>Все источники</source>
        <translation>All sources</translation>
    </message>
    <message>
        <source>Связь с сервером разорвана или сервер недоступен</source>
        <translation>Connection to the server lost or the server is unavailable</translation>
    </message>
    <message>
        <source>Отброшено значений от сервера: %1. Причина: %2. Всего отброшено: %3</source>
        <translation>Values from the server dropped: %1. Reason: %2. Dropped in total: %3</translation>
    </message>
    <message>
        <source>Запрос DNS: </source>
        <translation>DNS lookup: </translation>
    </message>
    <message>
        <source>Подключаемся к </source>
        <translation>Connecting to </translation>
    </message>
    <message>
        <source>Подключаемся к серверу </source>
        <translation>Connecting to the server </translation>
    </message>
    <message>
        <source>неверный порт: </source>
        <translation>invalid port: </translation>
    </message>
    <message>
        <source>неверный порт SOCKS: </source>
        <translation>invalid SOCKS port: </translation>
    </message>
    <message>
        <source>Запрос DNS: не найден</source>
        <translation>DNS lookup: not found</translation>
    </message>
    <message>
        <source>Сервис перезапускается. Причина: </source>
        <translation>The service is restarting. Reason: </translation>
    </message>
    <message>
        <source>Смена SOCKS: %1. Код: %2, %3</source>
        <translation>SOCKS change: %1. Code: %2, %3</translation>
    </message>
    <message>
        <source>%1 недоступен, код: %2</source>
        <translation>%1 is unavailable, code: %2</translation>
    </message>
    <message>
        <source>SocketError: %1. Код: %2, %3</source>
        <translation>SocketError: %1. Code: %2, %3</translation>
    </message>
    <message>
        <source>Отсылаем запрос на подключение, тип %1</source>
        <translation>Sending the login request, type %1</translation>
    </message>
    <message>
        <source>Связь с %1 разорвана. Код: %2</source>
        <translation>Connection to %1 lost. Code: %2</translation>
    </message>
    <message>
        <source>Сервер %1 не отвечает. Код: %2</source>
        <translation>Server %1 does not respond. Code: %2</translation>
    </message>
    <message>
        <source>Праздник</source>
        <translation>Holiday</translation>
    </message>
    <message>
        <source>Ответ на запрос подключения: </source>
        <translation>Reply to the login request: </translation>
    </message>
    <message>
        <source>В доступе отказано: </source>
        <translation>Access denied: </translation>
    </message>
    <message>
        <source>Отсылаем запрос данных</source>
        <translation>Sending the data request</translation>
    </message>
    <message>
        <source>Не был запрошен ни один символ для обновления в режиме реального времени.</source>
        <translation>No symbol was requested for real-time updates.</translation>
    </message>
    <message>
        <source>Получили список доступных источников</source>
        <translation>Received the list of available sources</translation>
    </message>
    <message>
        <source>Запрос новостей выполнен.</source>
        <translation>News request completed.</translation>
    </message>
    <message>
        <source>Получена: </source>
        <translation>Received: </translation>
    </message>
    <message>
        <source>Свежая, меняем время последней новости.</source>
        <translation>Fresh, updating the time of the latest news.</translation>
    </message>
    <message>
        <source>Неверное количество строк новости: </source>
        <translation>Wrong number of news lines: </translation>
    </message>
    <message>
        <source>Получена новость: </source>
        <translation>News received: </translation>
    </message>
    <message>
        <source>Время сервера gmt: %1,  локальное: %2</source>
        <translation>Server time GMT: %1,  local: %2</translation>
    </message>
    <message>
        <source>Возможно, локальное время неверно. Пожалуйста, сверьте<byte value="xd" />
время на Вашем компьютере с сигналами точного времени.<byte value="xd" />
Разница между локальным временем и временем сервера<byte value="xd" />
приведенным к локальному: %1 час. %2 мин.<byte value="xd" />
<byte value="xd" />
Локальное время: %3<byte value="xd" />
Время сервера, приведенное к локальному: %4</source>
        <translation>The local time may be wrong. Please check
the time on your computer against an exact time signal.
Difference between the local time and the server time
converted to local time: %1 h %2 min.

Local time: %3
Server time converted to local time: %4</translation>
    </message>
    <message>
        <source>Получено котировок: </source>
        <translation>Quotes received: </translation>
    </message>
    <message>
        <source>Получено новостей: </source>
        <translation>News received: </translation>
    </message>
    <message>
        <source>Отправлено: </source>
        <translation>Sent: </translation>
    </message>
    <message>
        <source>Получено: </source>
        <translation>Received: </translation>
    </message>
    <message>
        <source>Отброшено значений: </source>
        <translation>Values dropped: </translation>
    </message>
</context>
<context>
    <name>TSrQBase</name>
    <message>
        <source>Импорт данных. Файл %1 из %2 : %3</source>
        <translation>Data import. File %1 of %2 : %3</translation>
    </message>
    <message>
        <source>Подождите</source>
        <translation>Please wait</translation>
    </message>
    <message>
        <source>Импорт</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>Импорт: </source>
        <translation>Import: </translation>
    </message>
    <message>
        <source>база данных не открыта: </source>
        <translation>the database is not open: </translation>
    </message>
    <message>
        <source>Загрузка пропущенной истории после отсутствия котировок (History Database: TXT)</source>
        <translation>Downloading the missed history after a gap in quotes (History Database: TXT)</translation>
    </message>
    <message>
        <source>файл пропущен: </source>
        <translation>file skipped: </translation>
    </message>
    <message>
        <source>Строка: </source>
        <translation>Line: </translation>
    </message>
    <message>
        <source>Обновление графиков, реэкспорт истории ASCII Maker: </source>
        <translation>Updating charts, re-exporting ASCII Maker history: </translation>
    </message>
    <message>
        <source>Загрузка %1 истории при первом запуске программы</source>
        <translation>Downloading %1 history at the first start of the program</translation>
    </message>
    <message>
        <source>Для задания параметров загрузки истории необходим сервис Zodezura History Server.</source>
        <translation>The Zodezura History Server service is needed to set the history download parameters.</translation>
    </message>
    <message>
        <source>Ошибка удаления данных из базы: зацикливание. Выход на проходе: %1</source>
        <translation>Error deleting data from the database: endless loop. Stopped at pass: %1</translation>
    </message>
</context>
<context>
    <name>TSrQBaseAscii</name>
    <message>
        <source>файл стал короче во время копирования</source>
        <translation>the file became shorter while it was copied</translation>
    </message>
    <message>
        <source>Не удалось создать каталог </source>
        <translation>Could not create the folder </translation>
    </message>
    <message>
        <source>Задание %1: недопустимые значения исправлены: %2</source>
        <translation>Task %1: invalid values corrected: %2</translation>
    </message>
    <message>
        <source>Для работы сервиса требуется работающий сервис History Database.</source>
        <translation>The service needs a running History Database service.</translation>
    </message>
    <message>
        <source>Старый алгоритм - через чтение файлов в память</source>
        <translation>Old algorithm - files read into memory</translation>
    </message>
    <message>
        <source>Новый алгоритм - через FileStream</source>
        <translation>New algorithm - through a file stream</translation>
    </message>
    <message>
        <source>Экспорт истории в текстовые файлы</source>
        <translation>Exporting history to text files</translation>
    </message>
    <message>
        <source>Сервис History Database остановлен</source>
        <translation>The History Database service has stopped</translation>
    </message>
    <message>
        <source>Генерация: </source>
        <translation>Generating: </translation>
    </message>
    <message>
        <source>Данные в файле c </source>
        <translation>Data in the file from </translation>
    </message>
    <message>
        <source>Запрос данных с </source>
        <translation>Requesting data from </translation>
    </message>
    <message>
        <source>Данные в базе: </source>
        <translation>Data in the database: </translation>
    </message>
    <message>
        <source>Проверяем наличие дополнительных данных в базе.</source>
        <translation>Checking the database for additional data.</translation>
    </message>
    <message>
        <source>Файл удаляется, т.к. есть данные для дополнения файла.</source>
        <translation>The file is deleted: the database holds data to complete it.</translation>
    </message>
    <message>
        <source>файл не удалён</source>
        <translation>the file was not deleted</translation>
    </message>
    <message>
        <source>Данные в базе отсутствуют</source>
        <translation>No data in the database</translation>
    </message>
    <message>
        <source>Данные от начала файла обрезаются. Требуемое начало данных: </source>
        <translation>Data at the start of the file are trimmed. Required start of the data: </translation>
    </message>
    <message>
        <source>Символ пропущен: его имя не годится для имени файла: </source>
        <translation>Symbol skipped: its name cannot be used in a file name: </translation>
    </message>
    <message>
        <source>Обработка: </source>
        <translation>Processing: </translation>
    </message>
    <message>
        <source>Запрос данных старше чем: </source>
        <translation>Requesting data later than: </translation>
    </message>
    <message>
        <source>Данные: %1  Количество: %2</source>
        <translation>Data: %1  Count: %2</translation>
    </message>
    <message>
        <source>Экспорт истории после окончания рабочей недели</source>
        <translation>History export after the end of the working week</translation>
    </message>
</context>
<context>
    <name>TSrRND</name>
    <message>
        <source>Частота генерации котировок должна быть больше нуля: котировки не генерируются</source>
        <translation>The quote generation rate must be greater than zero: no quotes are generated</translation>
    </message>
</context>
<context>
    <name>TSrRTDServer</name>
    <message>
        <source>Регистрация RTDServer.dll (regsvr32) не требуется в Linux: значения читаются из %1 и через HTTP</source>
        <translation>Registering RTDServer.dll (regsvr32) does not apply on Linux: the values are read from %1 and over HTTP</translation>
    </message>
    <message>
        <source>Регистрация RTDServer_x64.dll (regsvr32) не требуется в Linux</source>
        <translation>Registering RTDServer_x64.dll (regsvr32) does not apply on Linux</translation>
    </message>
</context>
<context>
    <name>TTickLineSeries</name>
    <message>
        <source>График %1: удалено живых тиков старше 14 дней: %2 (всего %3)</source>
        <translation>Chart %1: live ticks older than 14 days dropped: %2 (total %3)</translation>
    </message>
</context>
<context>
    <name>TUpdateChecker</name>
    <message>
        <source>Проверка обновлений вручную</source>
        <translation>Manual update check</translation>
    </message>
    <message>
        <source>Автоматическая проверка обновлений</source>
        <translation>Automatic update check</translation>
    </message>
    <message>
        <source>Окно уже отображается</source>
        <translation>The window is already shown</translation>
    </message>
    <message>
        <source>адрес: %1, код: %2, описание: %3</source>
        <translation>address: %1, code: %2, description: %3</translation>
    </message>
    <message>
        <source>не удалось прочитать файл сертификатов: </source>
        <translation>cannot read the certificate file: </translation>
    </message>
    <message>
        <source>неверный адрес сервера обновлений</source>
        <translation>invalid update server address</translation>
    </message>
    <message>
        <source>Ошибка подключения к сайту, проверьте интернет соединение</source>
        <translation>Error connecting to the site, check your Internet connection</translation>
    </message>
    <message>
        <source>Ошибка проверки обновлений</source>
        <translation>Update check error</translation>
    </message>
    <message>
        <source>неверный размер файла: RcvdCount: %1, ContentLength: %2, ContentType: %3, FileSize: %4</source>
        <translation>invalid file size: RcvdCount: %1, ContentLength: %2, ContentType: %3, FileSize: %4</translation>
    </message>
    <message>
        <source>адрес %1 не ответил за %2 с</source>
        <translation>address %1 did not answer within %2 s</translation>
    </message>
    <message>
        <source>адрес %1 недоступен, код: %2</source>
        <translation>address %1 is unreachable, code: %2</translation>
    </message>
    <message>
        <source>Версия: %1</source>
        <translation>Version: %1</translation>
    </message>
    <message>
        <source>Имя файла: %1</source>
        <translation>File name: %1</translation>
    </message>
    <message>
        <source>Размер файла: %1</source>
        <translation>File size: %1</translation>
    </message>
    <message>
        <source>Вы пользуетесь последней версией Ravovazid %1</source>
        <translation>You are using the latest version of Ravovazid %1</translation>
    </message>
    <message>
        <source>Доступна новая версия %1</source>
        <translation>New version %1 is available</translation>
    </message>
    <message>
        <source>Открыть страницу загрузки новой версии?</source>
        <translation>Open the download page of the new version?</translation>
    </message>
    <message>
        <source>неверная длина строки %1: %2</source>
        <translation>invalid string length %1: %2</translation>
    </message>
    <message>
        <source>неверный формат версии: %1</source>
        <translation>invalid version format: %1</translation>
    </message>
    <message>
        <source>неверное расширение файла: %1</source>
        <translation>invalid file extension: %1</translation>
    </message>
    <message>
        <source>неверный формат числа: %1</source>
        <translation>invalid number format: %1</translation>
    </message>
    <message>
        <source>неверный размер файла: %1</source>
        <translation>invalid file size: %1</translation>
    </message>
    <message>
        <source>Log файл обновления.</source>
        <translation>Update log file.</translation>
    </message>
</context>
<context>
    <name>TfrmAbout</name>
    <message>
        <source>Документация</source>
        <translation>Documentation</translation>
    </message>
    <message>
        <source>Документация не найдена. Она устанавливается вместе с программой в папку %1.</source>
        <translation>The documentation was not found. It is installed with the program into the folder %1.</translation>
    </message>
    <message>
        <source>Не удалось открыть документацию в браузере. Откройте файл %1 вручную.</source>
        <translation>The documentation could not be opened in the browser. Open the file %1 yourself.</translation>
    </message>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Версия %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Центр рыночных данных: получает котировки валют, металлов, энергоносителей, индексов и криптовалют с серверов котировок брокера, ведёт локальную базу истории и передаёт текущие и исторические данные программам анализа и торговли.</source>
        <translation>Market-data hub: receives quotes of currencies, metals, energy, indices and crypto from the broker's quote servers, keeps a local history database and hands live and historical data on to analysis and trading programs.</translation>
    </message>
    <message>
        <source>О Qt</source>
        <translation>About Qt</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Библиотеки</source>
        <translation>Libraries</translation>
    </message>
    <message>
        <source>Qt %1 (программа собрана с Qt %2): модули Core, Network, Gui, Widgets, DBus</source>
        <translation>Qt %1 (the program was built with Qt %2): modules Core, Network, Gui, Widgets, DBus</translation>
    </message>
    <message>
        <source>%1: чтение архивов истории (7z, ZIP)</source>
        <translation>%1: reading history archives (7z, ZIP)</translation>
    </message>
    <message>
        <source>libxcb: глобальная горячая клавиша в X11</source>
        <translation>libxcb: the global hot key on X11</translation>
    </message>
    <message>
        <source>Лицензии</source>
        <translation>Licences</translation>
    </message>
    <message>
        <source>Qt: GNU LGPL версии 3; библиотеки Qt подключаются динамически и заменяемы.</source>
        <translation>Qt: GNU LGPL version 3; the Qt libraries are linked dynamically and can be replaced.</translation>
    </message>
    <message>
        <source>libarchive: лицензия BSD из двух пунктов; libxcb: лицензия MIT/X11; GNU C Library: GNU LGPL версии 2.1 или более поздней.</source>
        <translation>libarchive: two-clause BSD licence; libxcb: MIT/X11 licence; GNU C Library: GNU LGPL version 2.1 or later.</translation>
    </message>
    <message>
        <source>Полные тексты лицензий установленных библиотек находятся в /usr/share/doc/&lt;пакет&gt;/copyright.</source>
        <translation>The full licence texts of the installed libraries are in /usr/share/doc/&lt;package&gt;/copyright.</translation>
    </message>
    <message>
        <source>Встроенные данные: данных сторонних авторов в программе нет; английский перевод интерфейса и пример таблицы для Excel RTD созданы в самом проекте.</source>
        <translation>Bundled data: the program holds no data of other authors; the English interface and the example spreadsheet for Excel RTD were made by the project itself.</translation>
    </message>
</context>
<context>
    <name>TfrmBaseExport</name>
    <message>
        <source>Параметры задания</source>
        <translation>Task settings</translation>
    </message>
    <message>
        <source>Локальное</source>
        <translation>Local</translation>
    </message>
    <message>
        <source>Включать данные за воскресенье</source>
        <translation>Include Sunday data</translation>
    </message>
    <message>
        <source>Файл:</source>
        <translation>File:</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;Ok</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Формат текстового файла:</source>
        <translation>Text file format:</translation>
    </message>
    <message>
        <source>Период данных:</source>
        <translation>Data period:</translation>
    </message>
    <message>
        <source>Начальная дата:</source>
        <translation>Start date:</translation>
    </message>
    <message>
        <source>Длина истории:</source>
        <translation>History length:</translation>
    </message>
    <message>
        <source>(дней)</source>
        <translation>(days)</translation>
    </message>
    <message>
        <source>Частота экспорта:</source>
        <translation>Export frequency:</translation>
    </message>
    <message>
        <source>(минут)</source>
        <translation>(minutes)</translation>
    </message>
    <message>
        <source>Время:</source>
        <translation>Time:</translation>
    </message>
    <message>
        <source>Каталог:</source>
        <translation>Folder:</translation>
    </message>
    <message>
        <source>Символы для экспорта:</source>
        <translation>Symbols to export:</translation>
    </message>
    <message>
        <source>Файл (каждый символ в отдельном файле):</source>
        <translation>File (each symbol in its own file):</translation>
    </message>
    <message>
        <source>Файл (все символы в одном файле):</source>
        <translation>File (all symbols in one file):</translation>
    </message>
    <message>
        <source>Идёт экспорт истории: задания можно изменить после его окончания.</source>
        <translation>A history export is running: the tasks can be changed when it ends.</translation>
    </message>
    <message>
        <source>Проверьте правильность заполнения поля "Период данных".</source>
        <translation>Check the "Data period" field.</translation>
    </message>
    <message>
        <source>Проверьте правильность заполнения поля "Длина истории".</source>
        <translation>Check the "History length" field.</translation>
    </message>
    <message>
        <source>Проверьте правильность заполнения поля "Частота экспорта".</source>
        <translation>Check the "Export frequency" field.</translation>
    </message>
    <message>
        <source>Не выбран ни один символ.</source>
        <translation>No symbol is selected.</translation>
    </message>
</context>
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
        <translation>Start with the desktop session</translation>
    </message>
    <message>
        <source>Убирать программу с панели задач Windows</source>
        <translation>Remove the program from the task bar</translation>
    </message>
    <message>
        <source>Если флажок включен, то при сворачивании программа будет исчезать с панели задач Windows.</source>
        <translation>If the checkbox is enabled, then when minimized, the program will disappear from the task bar.</translation>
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
    <name>TfrmDDEServer</name>
    <message>
        <source>Помощь</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Краткое описание параметров DDE.

DDE Server передает данные только в текстовом формате. В данной версии 
в качестве имени DDE-сервера необходимо указывать Ravovazid. В 
предыдущих версиях в качестве имени сервера использовалось KV. Для 
передачи данных в Excel необходимо использовать сервис "Excel RTD".

Поддерживаются Topic: TBID, TASK, TOpen, THigh, TLow, TPrice, TDate, 
TTime, TALL.

В качестве Item необходимо использовать полное название символа. 
Например, EURUSD. Для топиков TBID, TASK, TPrice в качестве Item так же 
можно использовать ALL. 

Topic TALL передает полный набор всех данных для всех символов без учета 
значения Item.</source>
        <translation>
Short description of the DDE parameters.

DDE Server only transmits data in text format. In this version, you must specify Ravovazid as the name of the DDE server. In previous versions, KV was used as the server name. For transmission data in Excel, you need to use the "Excel RTD" service.

Supported Topic: TBID, TASK, TOpen, THigh, TLow, TPrice, TDate, TTime, TALL.

The Item must use the full character name. For example, EURUSD. For the topics TBID, TASK, TPrice as Item, you can also use ALL.

Topic TALL provides a complete set of all data for all characters.</translation>
    </message>
</context>
<context>
    <name>TfrmFly</name>
    <message>
        <source>Котировки и график</source>
        <translation>Quotes and chart</translation>
    </message>
    <message>
        <source>Показать главное окно</source>
        <translation>Show the main window</translation>
    </message>
    <message>
        <source>&amp;Закрыть</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>&amp;Символы...</source>
        <translation>&amp;Symbols...</translation>
    </message>
    <message>
        <source>&amp;Прозрачность</source>
        <translation>&amp;Transparency</translation>
    </message>
    <message>
        <source>Без фона</source>
        <translation>No background</translation>
    </message>
    <message>
        <source>Таблица котировок</source>
        <translation>Quote table</translation>
    </message>
    <message>
        <source>Стол&amp;бцы...</source>
        <translation>&amp;Columns...</translation>
    </message>
    <message>
        <source>З&amp;аголовки столбцов</source>
        <translation>Column &amp;headers</translation>
    </message>
    <message>
        <source>&amp;Шрифт таблицы...</source>
        <translation>Table &amp;font...</translation>
    </message>
    <message>
        <source>Окно котировок было за пределами экранов и перенесено на ближайший экран</source>
        <translation>The quotes window was off every screen and has been moved to the nearest screen</translation>
    </message>
    <message>
        <source>Выбор символов</source>
        <translation>Select symbols</translation>
    </message>
    <message>
        <source>Загрузка истории в графики плавающего окна при добавлении символа %1</source>
        <translation>Loading history into the floating window charts on adding symbol %1</translation>
    </message>
    <message>
        <source>Выбор столбцов</source>
        <translation>Select columns</translation>
    </message>
    <message>
        <source>Символ</source>
        <translation>Symbol</translation>
    </message>
    <message>
        <source>Статус</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Время</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Прозрачный фон графика недоступен: оконная система не показывает прозрачные окна; фон рисуется непрозрачным</source>
        <translation>A see-through chart background is not available: the window system does not show translucent windows; the background is drawn opaque</translation>
    </message>
    <message>
        <source>Открыть</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>шаблон не загружен: </source>
        <translation>template not loaded: </translation>
    </message>
    <message>
        <source>Загрузка истории в графики плавающего окна после применении шаблона</source>
        <translation>Loading history into the floating window's charts after applying a template</translation>
    </message>
    <message>
        <source>График</source>
        <translation>Chart</translation>
    </message>
    <message>
        <source>Показывать график</source>
        <translation>Show chart</translation>
    </message>
    <message>
        <source>Шаблон...</source>
        <translation>Template...</translation>
    </message>
    <message>
        <source>Шрифт графика...</source>
        <translation>Chart font...</translation>
    </message>
    <message>
        <source>Цвет фона...</source>
        <translation>Background colour...</translation>
    </message>
    <message>
        <source>&amp;Цвет графика...</source>
        <translation>&amp;Line colour...</translation>
    </message>
    <message>
        <source>&amp;Ось времени</source>
        <translation>&amp;Time axis</translation>
    </message>
    <message>
        <source>С&amp;войства</source>
        <translation>P&amp;roperties</translation>
    </message>
    <message>
        <source>Шаблон &amp;1</source>
        <translation>Template &amp;1</translation>
    </message>
    <message>
        <source>Шаблон &amp;2</source>
        <translation>Template &amp;2</translation>
    </message>
    <message>
        <source>Тики за 1 минуту</source>
        <translation>Ticks for 1 minute</translation>
    </message>
    <message>
        <source>Тики за 5 минут</source>
        <translation>Ticks for 5 minutes</translation>
    </message>
    <message>
        <source>Тики за 10 минут</source>
        <translation>Ticks for 10 minutes</translation>
    </message>
    <message>
        <source>Тики за 30 минут</source>
        <translation>Ticks for 30 minutes</translation>
    </message>
    <message>
        <source>Тики за 1 час</source>
        <translation>Ticks for 1 hour</translation>
    </message>
    <message>
        <source>Тики за 2 часа</source>
        <translation>Ticks for 2 hours</translation>
    </message>
    <message>
        <source>Тики за 4 часа</source>
        <translation>Ticks for 4 hours</translation>
    </message>
    <message>
        <source>Тики за 8 часов</source>
        <translation>Ticks for 8 hours</translation>
    </message>
    <message>
        <source>Тики за 16 часов</source>
        <translation>Ticks for 16 hours</translation>
    </message>
    <message>
        <source>Тики за 1 день</source>
        <translation>Ticks for 1 day</translation>
    </message>
    <message>
        <source>Тики за 2 дня</source>
        <translation>Ticks for 2 days</translation>
    </message>
    <message>
        <source>Тики за 3 дня</source>
        <translation>Ticks for 3 days</translation>
    </message>
    <message>
        <source>Тики за 5 дней</source>
        <translation>Ticks for 5 days</translation>
    </message>
    <message>
        <source>Создание плавающего окна при запуске программы, загрузка истории не производится</source>
        <translation>Creating the floating window at program start, history is not loaded</translation>
    </message>
    <message>
        <source>Создание плавающего окна при его первом включении, загрузка истории</source>
        <translation>Creating the floating window when first shown, loading history</translation>
    </message>
    <message>
        <source>Загрузка истории в графики плавающего окна при старте сервиса History Database</source>
        <translation>Loading history into the floating window's charts at the start of the History Database service</translation>
    </message>
</context>
<context>
    <name>TfrmGS</name>
    <message>
        <source>Сервер данных для GlobalServer</source>
        <translation>Data server for GlobalServer</translation>
    </message>
    <message>
        <source> Источник данных для GlobalServer </source>
        <translation> Data source for GlobalServer </translation>
    </message>
    <message>
        <source>Локальный</source>
        <translation>Local</translation>
    </message>
    <message>
        <source>Удаленный:</source>
        <translation>Remote:</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;Ok</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Чтение настроек GlobalServer...</source>
        <translation>Reading the GlobalServer settings...</translation>
    </message>
    <message>
        <source>Не удалось прочитать настройки GlobalServer: %1</source>
        <translation>Could not read the GlobalServer settings: %1</translation>
    </message>
    <message>
        <source>Папка Wine %1 не найдена: настройки GlobalServer не могут быть изменены</source>
        <translation>The Wine folder %1 was not found: the GlobalServer settings cannot be changed</translation>
    </message>
    <message>
        <source>Wine не найден: настройки GlobalServer не могут быть изменены</source>
        <translation>Wine was not found: the GlobalServer settings cannot be changed</translation>
    </message>
    <message>
        <source>Укажите адрес удаленного компьютера.</source>
        <translation>Enter the address of the remote computer.</translation>
    </message>
    <message>
        <source>Неверный адрес удаленного компьютера. Укажите IP-адрес или имя компьютера: латинские буквы, цифры, знак '-' и точки, без пробелов.</source>
        <translation>The address of the remote computer is not valid. Enter an IP address or a computer name: Latin letters, digits, '-' and dots, without blanks.</translation>
    </message>
    <message>
        <source>Запись настроек GlobalServer...</source>
        <translation>Writing the GlobalServer settings...</translation>
    </message>
    <message>
        <source>Не удалось записать настройки GlobalServer: %1</source>
        <translation>Could not write the GlobalServer settings: %1</translation>
    </message>
</context>
<context>
    <name>TfrmHistoryServer</name>
    <message>
        <source>История</source>
        <translation>History</translation>
    </message>
    <message>
        <source>Загружать историю Bid (XPO)</source>
        <translation>Download Bid history (XPO)</translation>
    </message>
    <message>
        <source>Загружать историю Trade (XPO)</source>
        <translation>Download Trade history (XPO)</translation>
    </message>
    <message>
        <source>Загружать историю в базу данных</source>
        <translation>Download history into the database</translation>
    </message>
    <message>
        <source>Повторно скачивать файлы с сервера</source>
        <translation>Download files from the server again</translation>
    </message>
    <message>
        <source>Полностью замещать историю в базе данных</source>
        <translation>Fully replace the history in the database</translation>
    </message>
    <message>
        <source>Копировать файлы в общий каталог истории</source>
        <translation>Copy files to the shared history folder</translation>
    </message>
    <message>
        <source>Импортировать XPO в GlobalServer</source>
        <translation>Import XPO into GlobalServer</translation>
    </message>
    <message>
        <source>Сворачивать GlobalServer после импорта</source>
        <translation>Minimise GlobalServer after the import</translation>
    </message>
    <message>
        <source>Загрузить</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>Импорт</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>Перезагрузить историю за выбранную дату</source>
        <translation>Reload the history of the chosen date</translation>
    </message>
    <message>
        <source>Сервер</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>HTTP прокси</source>
        <translation>HTTP proxy</translation>
    </message>
    <message>
        <source>Загрузка истории за выбранный интервал дат</source>
        <translation>History download for the chosen date interval</translation>
    </message>
    <message>
        <source>Примерный объем данных к загрузке</source>
        <translation>Approximate volume to download</translation>
    </message>
    <message>
        <source>Загрузка %1 истории после смены интервала дат</source>
        <translation>Loading the %1 history after the date interval changed</translation>
    </message>
    <message>
        <source>Производить повторный импорт загруженных файлов</source>
        <translation>Import downloaded files again</translation>
    </message>
    <message>
        <source>Сервер истории</source>
        <translation>History server</translation>
    </message>
    <message>
        <source>Резервный сервер истории</source>
        <translation>Reserve history server</translation>
    </message>
    <message>
        <source>Адрес контрольного файла</source>
        <translation>Control file URL</translation>
    </message>
    <message>
        <source>Дополнительные сертификаты (PEM)</source>
        <translation>Additional certificates (PEM)</translation>
    </message>
    <message>
        <source>Наибольший размер файла, Мб</source>
        <translation>Largest file size, MB</translation>
    </message>
    <message>
        <source>Перерыв в котировках для дозагрузки XPO, мин</source>
        <translation>Quote gap before missed XPO history is fetched, min</translation>
    </message>
    <message>
        <source>Срок хранения кэша, дней</source>
        <translation>Cache retention, days</translation>
    </message>
    <message>
        <source>Прокси сервер</source>
        <translation>Proxy server</translation>
    </message>
    <message>
        <source>Порт</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Пользователь</source>
        <translation>User</translation>
    </message>
    <message>
        <source>Пароль</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Остановить</source>
        <translation>Stop</translation>
    </message>
</context>
<context>
    <name>TfrmItemServer</name>
    <message>
        <source>Адрес HTTP-сервера:</source>
        <translation>HTTP server address:</translation>
    </message>
    <message>
        <source>127.0.0.1 - только этот компьютер</source>
        <translation>127.0.0.1 - this computer only</translation>
    </message>
    <message>
        <source>Порт HTTP-сервера (0 - выключен):</source>
        <translation>HTTP server port (0 - off):</translation>
    </message>
    <message>
        <source>Значения читаются по адресу http://&lt;адрес&gt;:&lt;порт&gt;/&lt;топик&gt;/&lt;элемент&gt;, например /TBID/EURUSD или /BID,EURUSD. Локальный сокет: %1</source>
        <translation>Values are read at http://&lt;address&gt;:&lt;port&gt;/&lt;topic&gt;/&lt;item&gt;, for example /TBID/EURUSD or /BID,EURUSD. Local socket: %1</translation>
    </message>
</context>
<context>
    <name>TfrmMTText</name>
    <message>
        <source>Текстовый файл с котировками:</source>
        <translation>Text file with quotes:</translation>
    </message>
    <message>
        <source>Выбрать файл</source>
        <translation>Choose a file</translation>
    </message>
    <message>
        <source>По умолчанию</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>Разница c временем из файла:</source>
        <translation>Offset to the time in the file:</translation>
    </message>
    <message>
        <source>В минутах; прибавляется ко времени из файла, чтобы получить время GMT.</source>
        <translation>In minutes; added to the time in the file to give GMT.</translation>
    </message>
    <message>
        <source>Время устаревания котировки:</source>
        <translation>Quote expiry:</translation>
    </message>
    <message>
        <source>В секундах: строка, время которой отстает от самой новой прочитанной строки больше чем на это время, пропускается.</source>
        <translation>In seconds: a line whose time lies more than this behind the newest line read is skipped.</translation>
    </message>
    <message>
        <source>Левый префикс (xxxEURUSD):</source>
        <translation>Left prefix (xxxEURUSD):</translation>
    </message>
    <message>
        <source>Правый префикс (EURUSDxxx):</source>
        <translation>Right prefix (EURUSDxxx):</translation>
    </message>
    <message>
        <source>Принимать символы, которых нет в таблице синонимов</source>
        <translation>Accept symbols that are not in the alias table</translation>
    </message>
    <message>
        <source>Генерировать список символов KV.Set</source>
        <translation>Generate the KV.Set symbol list</translation>
    </message>
    <message>
        <source>Не запрашивать котировки кроссов</source>
        <translation>Do not request cross rates</translation>
    </message>
    <message>
        <source>Фильтр минимальных изменений входящих потоков</source>
        <translation>Filter of minimal changes of incoming streams</translation>
    </message>
    <message>
        <source>Минимальное изменение котировки BID/ASK:</source>
        <translation>Minimal change of BID/ASK:</translation>
    </message>
    <message>
        <source>Пропускать, если не было котировок:</source>
        <translation>Pass anyway after no quotes for:</translation>
    </message>
    <message>
        <source>Символы:</source>
        <translation>Symbols:</translation>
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
    <message>
        <source>Звуки событий недоступны: </source>
        <translation>Event sounds are not available: </translation>
    </message>
    <message>
        <source>Сервисы и протокол</source>
        <translation>Services and log</translation>
    </message>
    <message>
        <source>Показать или скрыть панель сервисов и протокола</source>
        <translation>Show or hide the services and log panel</translation>
    </message>
    <message>
        <source>Панель сервисов и протокола скрыта.</source>
        <translation>The services and log panel is hidden.</translation>
    </message>
    <message>
        <source>Показать сервисы и протокол</source>
        <translation>Show the services and the log</translation>
    </message>
    <message>
        <source>Показать плавающее окно</source>
        <translation>Show the floating window</translation>
    </message>
    <message>
        <source>Документация</source>
        <translation>Documentation</translation>
    </message>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Проверить наличие новой версии</source>
        <translation>Check for a new version</translation>
    </message>
</context>
<context>
    <name>TfrmNetClient</name>
    <message>
        <source>Сервер</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Сервер:</source>
        <translation>Server:</translation>
    </message>
    <message>
        <source>Порт:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Автоматически переключаться на другой сервер</source>
        <translation>Switch to another server automatically</translation>
    </message>
    <message>
        <source>Реальный клиент</source>
        <translation>Real client</translation>
    </message>
    <message>
        <source>Источник:</source>
        <translation>Source:</translation>
    </message>
    <message>
        <source>Заменять имя потока</source>
        <translation>Replace the stream name</translation>
    </message>
    <message>
        <source>Время котировок по локальным часам</source>
        <translation>Quote times by the local clock</translation>
    </message>
    <message>
        <source>Сжимать данные</source>
        <translation>Compress data</translation>
    </message>
    <message>
        <source>Прокси</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Тип:</source>
        <translation>Type:</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Пользователь:</source>
        <translation>User:</translation>
    </message>
    <message>
        <source>Пароль:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Трафик</source>
        <translation>Traffic</translation>
    </message>
    <message>
        <source>Реальное время</source>
        <translation>Real time</translation>
    </message>
</context>
<context>
    <name>TfrmNewVersion</name>
    <message>
        <source>Проверка обновлений Ravovazid</source>
        <translation>Check Ravovazid updates</translation>
    </message>
    <message>
        <source>Да</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Нет </source>
        <translation>No </translation>
    </message>
    <message>
        <source>Страница загрузки не задана или неверна: %1</source>
        <translation>The download page is not set or is invalid: %1</translation>
    </message>
    <message>
        <source>Страница загрузки новой версии не задана.</source>
        <translation>The download page of the new version is not set.</translation>
    </message>
    <message>
        <source>Открывается страница загрузки: %1</source>
        <translation>Opening the download page: %1</translation>
    </message>
    <message>
        <source>Не удалось открыть страницу %1 в браузере.</source>
        <translation>Could not open the page %1 in the browser.</translation>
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
        <translation>Default</translation>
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
    <name>TfrmPortalClient</name>
    <message>
        <source>Программа:</source>
        <translation>Program:</translation>
    </message>
    <message>
        <source>Подключение в режиме MetaStock 7.x</source>
        <translation>Connect in MetaStock 7.x mode</translation>
    </message>
    <message>
        <source>Формат передаваемых записей</source>
        <translation>Format of the records sent</translation>
    </message>
    <message>
        <source>Контроль подключения GlobalServer</source>
        <translation>GlobalServer connection control</translation>
    </message>
    <message>
        <source>Переводить GlobalServer в режим работы Online</source>
        <translation>Switch GlobalServer to Online mode</translation>
    </message>
    <message>
        <source>Автоматически запускать GlobalServer</source>
        <translation>Start GlobalServer automatically</translation>
    </message>
    <message>
        <source>До переподключения ожидать:</source>
        <translation>Wait before reconnecting:</translation>
    </message>
    <message>
        <source>Сворачивать GlobalServer после подключения</source>
        <translation>Minimize GlobalServer after it connects</translation>
    </message>
    <message>
        <source>Использовать редиректор для получения данных от запущенного на другом компьютере сервиса PortalServer</source>
        <translation>Use the redirector to take data from a Portal Server service running on another computer</translation>
    </message>
</context>
<context>
    <name>TfrmPortalServer</name>
    <message>
        <source>Выступать в качестве сервера данных:</source>
        <translation>Work as a data server:</translation>
    </message>
    <message>
        <source>Восстанавливать настройки программ анализа при остановке</source>
        <translation>Restore the analysis programs' settings on stop</translation>
    </message>
    <message>
        <source>Адрес:</source>
        <translation>Address:</translation>
    </message>
    <message>
        <source>Порт:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Клиенты:</source>
        <translation>Clients:</translation>
    </message>
    <message>
        <source>Отклонено подключений: %1</source>
        <translation>Connections refused: %1</translation>
    </message>
</context>
<context>
    <name>TfrmPortalSpy</name>
    <message>
        <source>Монитор трафика</source>
        <translation>Traffic monitor</translation>
    </message>
    <message>
        <source>Пауза</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Очистить</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>%1 байт</source>
        <translation>%1 bytes</translation>
    </message>
    <message>
        <source>От программы: %1 байт, от удалённого компьютера: %2 байт</source>
        <translation>From the program: %1 bytes, from the remote computer: %2 bytes</translation>
    </message>
</context>
<context>
    <name>TfrmPortalWoker</name>
    <message>
        <source>Ошибка обработки полученного блока</source>
        <translation>Error processing the received block</translation>
    </message>
    <message>
        <source>Символ %1 не передаётся: нет имени в таблице SIGNAL</source>
        <translation>Symbol %1 is not sent: it has no name in the SIGNAL table</translation>
    </message>
    <message>
        <source>Программа %1 не принимает данные, котировки пропущены: %2</source>
        <translation>Program %1 does not take data, quotes skipped: %2</translation>
    </message>
    <message>
        <source>Котировка %1 не передана: цена вне допустимого диапазона</source>
        <translation>Quote %1 not sent: price out of range</translation>
    </message>
</context>
<context>
    <name>TfrmPortfolio</name>
    <message>
        <source>Файл символов не записан: %1</source>
        <translation>The symbol file was not written: %1</translation>
    </message>
    <message>
        <source>Название не может быть пустым.</source>
        <translation>The name cannot be empty.</translation>
    </message>
    <message>
        <source>Название длиннее %1 знаков.</source>
        <translation>The name is longer than %1 characters.</translation>
    </message>
    <message>
        <source>Название не может содержать знак "%1".</source>
        <translation>The name cannot contain "%1".</translation>
    </message>
    <message>
        <source>Название не может содержать перевод строки.</source>
        <translation>The name cannot contain a line break.</translation>
    </message>
    <message>
        <source>Название не может начинаться со знака "%1".</source>
        <translation>The name cannot start with "%1".</translation>
    </message>
    <message>
        <source>Описание длиннее %1 знаков.</source>
        <translation>The description is longer than %1 characters.</translation>
    </message>
    <message>
        <source>Описание не может содержать знак "^".</source>
        <translation>The description cannot contain "^".</translation>
    </message>
    <message>
        <source>Описание не может содержать перевод строки.</source>
        <translation>The description cannot contain a line break.</translation>
    </message>
    <message>
        <source>Символ %1 уже есть в портфеле.</source>
        <translation>Symbol %1 is already in the portfolio.</translation>
    </message>
    <message>
        <source>Синоним %1 таблицы %2 уже занят символом %3.</source>
        <translation>Alias %1 of table %2 is already used by symbol %3.</translation>
    </message>
    <message>
        <source>Нет свободного номера символа.</source>
        <translation>No free symbol number is left.</translation>
    </message>
    <message>
        <source>Число десятичных знаков должно быть от 0 до 8.</source>
        <translation>The number of decimals must be from 0 to 8.</translation>
    </message>
    <message>
        <source>Таблица синонимов %1 уже есть.</source>
        <translation>Alias table %1 already exists.</translation>
    </message>
    <message>
        <source>Нет свободного номера таблицы синонимов.</source>
        <translation>No free alias table number is left.</translation>
    </message>
    <message>
        <source>Портфель</source>
        <translation>Portfolio</translation>
    </message>
    <message>
        <source>Добавить</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Добавить символ</source>
        <translation>Add symbol</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Удалить символ</source>
        <translation>Delete symbol</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Сохранить изменения</source>
        <translation>Save changes</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Отменить изменения</source>
        <translation>Cancel changes</translation>
    </message>
    <message>
        <source>Поиск:</source>
        <translation>Search:</translation>
    </message>
    <message>
        <source>Символ</source>
        <translation>Symbol</translation>
    </message>
    <message>
        <source>Дес. знаки</source>
        <translation>Decimals</translation>
    </message>
    <message>
        <source>Описание</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>Добавить синоним</source>
        <translation>Add alias table</translation>
    </message>
    <message>
        <source>Синоним</source>
        <translation>Alias table</translation>
    </message>
    <message>
        <source>Название символа</source>
        <translation>Symbol name</translation>
    </message>
    <message>
        <source>&amp;Закрыть</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>Удалить символ %1?</source>
        <translation>Delete symbol %1?</translation>
    </message>
    <message>
        <source>Удалить таблицу синонимов %1?</source>
        <translation>Delete alias table %1?</translation>
    </message>
</context>
<context>
    <name>TfrmPortfolioAdd</name>
    <message>
        <source>Добавление символа</source>
        <translation>Add symbol</translation>
    </message>
    <message>
        <source>Введите название символа</source>
        <translation>Enter the symbol name</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;Ok</translation>
    </message>
    <message>
        <source>Отме&amp;на</source>
        <translation>&amp;Cancel</translation>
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
    <name>TfrmQBase</name>
    <message>
        <source>База данных</source>
        <translation>Database</translation>
    </message>
    <message>
        <source>Файл базы данных:</source>
        <translation>Database file:</translation>
    </message>
    <message>
        <source>Автоматически импортировать историю</source>
        <translation>Import history automatically</translation>
    </message>
    <message>
        <source>Каталог с файлами (SYM-1.txt):</source>
        <translation>Folder with the files (SYM-1.txt):</translation>
    </message>
    <message>
        <source>Частота импорта:</source>
        <translation>Import period:</translation>
    </message>
    <message>
        <source>(минут)</source>
        <translation>(minutes)</translation>
    </message>
    <message>
        <source>Показывать окно прогресса импорта данных</source>
        <translation>Show the progress window of data imports</translation>
    </message>
    <message>
        <source>Параметры загрузки истории</source>
        <translation>History loading settings</translation>
    </message>
    <message>
        <source>Импорт/Экспорт</source>
        <translation>Import/Export</translation>
    </message>
    <message>
        <source>Импорт</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>Экспорт в формате Ravovazid</source>
        <translation>Export in the Ravovazid format</translation>
    </message>
    <message>
        <source>Экспорт в формате MetaTrader</source>
        <translation>Export in the MetaTrader format</translation>
    </message>
    <message>
        <source>Удаление</source>
        <translation>Deletion</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Редактор</source>
        <translation>Editor</translation>
    </message>
    <message>
        <source>Символ</source>
        <translation>Symbol</translation>
    </message>
    <message>
        <source>Начало</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Конец</source>
        <translation>End</translation>
    </message>
    <message>
        <source>Дата/Время</source>
        <translation>Date/Time</translation>
    </message>
    <message>
        <source>Добавить</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Удалить бар</source>
        <translation>Delete bar</translation>
    </message>
    <message>
        <source>Файл базы данных</source>
        <translation>Database file</translation>
    </message>
    <message>
        <source>Не правильно заполнено поле Дата/Время.</source>
        <translation>The Date/Time field is filled in wrongly.</translation>
    </message>
    <message>
        <source>Не правильно заполнены поля High, Low: High &lt; Low.</source>
        <translation>The High and Low fields are filled in wrongly: High &lt; Low.</translation>
    </message>
    <message>
        <source>Бар не сохранен: Open и Close должны лежать между Low и High.</source>
        <translation>The bar was not saved: Open and Close must lie between Low and High.</translation>
    </message>
    <message>
        <source>Нельзя удалить данные: ни один символ не выбран.</source>
        <translation>Cannot delete data: no symbol is selected.</translation>
    </message>
    <message>
        <source>Нельзя удалить данные: начальная дата больше или равна конечной.</source>
        <translation>Cannot delete data: the start date is not before the end date.</translation>
    </message>
    <message>
        <source>Нельзя удалить данные: выбранный интервал времени меньше одной минуты.</source>
        <translation>Cannot delete data: the chosen time interval is shorter than one minute.</translation>
    </message>
    <message>
        <source>Нельзя удалить данные: даты выходят за допустимые пределы (1968-2104 гг).</source>
        <translation>Cannot delete data: the dates are outside the allowed range (1968-2104).</translation>
    </message>
    <message>
        <source>Выбран(о) %1 символ(а/ов). Начальная дата: %2 . Конечная дата: %3</source>
        <translation>%1 symbol(s) selected. Start date: %2 . End date: %3</translation>
    </message>
    <message>
        <source>Удалить данные?</source>
        <translation>Delete the data?</translation>
    </message>
    <message>
        <source>Для работы сервиса требуется работающий сервис History Database.</source>
        <translation>The service needs a running History Database service.</translation>
    </message>
    <message>
        <source>Удаление данных... </source>
        <translation>Deleting data... </translation>
    </message>
    <message>
        <source>Предполагаемое количество удаляемых баров: </source>
        <translation>Expected number of bars to delete: </translation>
    </message>
    <message>
        <source>Удаление данных </source>
        <translation>Deleting data </translation>
    </message>
    <message>
        <source> завершено. Удалено баров: </source>
        <translation> finished. Bars deleted: </translation>
    </message>
    <message>
        <source>Всего удалено баров: </source>
        <translation>Bars deleted in all: </translation>
    </message>
    <message>
        <source>Удаление данных завершено.</source>
        <translation>Deleting data finished.</translation>
    </message>
    <message>
        <source>Удаление данных завершено. Всего удалено баров:</source>
        <translation>Deleting data finished. Bars deleted in all:</translation>
    </message>
    <message>
        <source>Перед импортом данных необходимо запустить сервис</source>
        <translation>Start the service before importing data</translation>
    </message>
    <message>
        <source>Импорт данных.</source>
        <translation>Data import.</translation>
    </message>
    <message>
        <source>Открыть</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Экспорт: %1 символов, %2 баров</source>
        <translation>Export: %1 symbols, %2 bars</translation>
    </message>
    <message>
        <source>Экспорт отменен</source>
        <translation>Export cancelled</translation>
    </message>
    <message>
        <source>Имя файла базы данных изменено. Перезапустить сервис?</source>
        <translation>The database file name has changed. Restart the service?</translation>
    </message>
    <message>
        <source>Все файлы (*);;ASCII (*.txt)</source>
        <translation>All files (*);;ASCII (*.txt)</translation>
    </message>
    <message>
        <source>Не правильно заполнено поле Open.</source>
        <translation>The Open field is filled in incorrectly.</translation>
    </message>
    <message>
        <source>Не правильно заполнено поле High.</source>
        <translation>The High field is filled in incorrectly.</translation>
    </message>
    <message>
        <source>Не правильно заполнено поле Low.</source>
        <translation>The Low field is filled in incorrectly.</translation>
    </message>
    <message>
        <source>Не правильно заполнено поле Close.</source>
        <translation>The Close field is filled in incorrectly.</translation>
    </message>
</context>
<context>
    <name>TfrmQBaseAscii</name>
    <message>
        <source>Экспорт</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Статус</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Формат</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>Период</source>
        <translation>Period</translation>
    </message>
    <message>
        <source>Длина</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>Выполнено</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Запуск</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Добавить</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Изменить</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Обновить информацию в текстовых файлах</source>
        <translation>Update the text files</translation>
    </message>
    <message>
        <source>Идёт экспорт истории: задания можно изменить после его окончания.</source>
        <translation>A history export is running: the tasks can be changed when it ends.</translation>
    </message>
    <message>
        <source>Вы действительно хотите удалить задание?</source>
        <translation>Do you really want to delete the task?</translation>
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
    <name>TfrmRTDServer</name>
    <message>
        <source>Помощь</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Открыть пример</source>
        <translation>Open example</translation>
    </message>
    <message>
        <source>Краткое описание.

Сервис "Excel RTD" передает данные в Excel с помощью библиотек RTDServer.dll для Excel x86 и RTDServer_x64.dll для Excel x64. Библиотеки находятся в рабочем каталоге Ravovazid. Регистрация библиотек выполняется автоматически во время запуска сервиса.

Для правильного распознавания чисел, в качестве разделителя десятичных разрядов в региональных настройках системы, должна использоваться точка.

Запросы осуществляются в формате: Topic,Symbol 

Например:

=ДРВ("kv.cokv","","BID,AUDUSD")
=RTD("kv.cokv","","BID,AUDUSD")

Поддерживаются Topic: BID, ASK, OPEN, HIGH, LOW, DATE, TIME

Готовый файл с примером находится здесь:</source>
        <translation>
Short description.

The "Excel RTD" service transfers data to Excel using libraries RTDServer.dll for Excel x86 and RTDServer_x64.dll for Excel x64. Libraries are placed in the working directory Ravovazid. Registration of libraries is performed automatically during the start of the service.

For correct recognition of numbers, a dot should be used as a decimal separator in the regional settings of the system.

Requests are made in the format: Topic,Symbol

For example:

=RTD("kv.cokv", "", "BID,AUDUSD")

Supported Topic: BID, ASK, OPEN, HIGH, LOW, DATE, TIME

File with examples are located here:</translation>
    </message>
    <message>
        <source>не удалось открыть %1 программой по умолчанию</source>
        <translation>could not open %1 with the default program</translation>
    </message>
</context>
<context>
    <name>TfrmRedirector</name>
    <message>
        <source>Редиректор</source>
        <translation>Redirector</translation>
    </message>
    <message>
        <source>Локальный адрес:</source>
        <translation>Local address:</translation>
    </message>
    <message>
        <source>Локальный порт:</source>
        <translation>Local port:</translation>
    </message>
    <message>
        <source>Удалённый компьютер:</source>
        <translation>Remote computer:</translation>
    </message>
    <message>
        <source>Удалённый порт:</source>
        <translation>Remote port:</translation>
    </message>
    <message>
        <source>По умолчанию</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>Монитор трафика...</source>
        <translation>Traffic monitor...</translation>
    </message>
    <message>
        <source>Подключения:</source>
        <translation>Connections:</translation>
    </message>
</context>
<context>
    <name>TfrmRegLang</name>
    <message>
        <source>Язык будет изменен после перезапуска приложения. Выполнить перезапуск сейчас?<byte value="xd" />
The language will be changed after the application is restarted. Do you want to restart now?</source>
        <translation>The language will be changed after the application is restarted. Do you want to restart now?</translation>
    </message>
</context>
<context>
    <name>TfrmSelect</name>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;Ok</translation>
    </message>
    <message>
        <source>Отме&amp;на</source>
        <translation>&amp;Cancel</translation>
    </message>
</context>
<context>
    <name>TfrmSelectSym</name>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;Ok</translation>
    </message>
    <message>
        <source>Отме&amp;на</source>
        <translation>&amp;Cancel</translation>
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
<context>
    <name>TfrmTS</name>
    <message>
        <source>Выступать в качестве постоянного источника данных для TradeStation 9.1.</source>
        <translation>Act as the permanent data source for TradeStation 9.1.</translation>
    </message>
    <message>
        <source>Запускать TradeStation после докачки истории сервисом Zodezura History Server.</source>
        <translation>Start TradeStation after the Zodezura History Server service has downloaded the history.</translation>
    </message>
    <message>
        <source>Запрашивать разрешение перед запуском</source>
        <translation>Ask for permission before starting</translation>
    </message>
    <message>
        <source>Параметр запуска TradeStation:</source>
        <translation>TradeStation launch parameter:</translation>
    </message>
    <message>
        <source>Если указан параметр запуска, он передается в строке запуска OrPlat.exe. В качестве параметра можно указать файл рабочего пространства или рабочего листа, чтобы они открывались при запуске TradeStation.</source>
        <translation>If a launch parameter is specified, it is passed in the launch line of OrPlat.exe. You can specify a workspace file or a worksheet file as a parameter to have these files open automatically during TradeStation startup.</translation>
    </message>
    <message>
        <source>Инструкция по установке и настройке TradeStation.</source>
        <translation>Instructions for installing and configuring TradeStation.</translation>
    </message>
    <message>
        <source>Внимание!

Работа сервиса обеспечивается для TradeStation 9.1. Информацию о поддержке более новых версий TradeStation можно найти на странице загрузки Ravovazid.

История котировок для TradeStation предоставляется сервисом History Database. Нажмите Ctrl + R, чтобы обновить историю в окнах графиков TradeStation после докачки истории.

Выберите «File / Work Online» в главном меню, чтобы переключить TradeStation в режим «Online / Offline».</source>
        <translation>Attention!

The service efficiency is provided for TradeStation 9.1. Information on the TradeStation newer versions support can be found on the Ravovazid download page.

The TradeStation quotes history is provided by the History Database service. Press Ctrl + R to update the history data in the TradeStation charts windows after the history’s been resumed.

Select “File / Work Online” in the main menu to switch TradeStation into the “Online / Offline” mode.</translation>
    </message>
</context>
<context>
    <name>TfrmTS_Start</name>
    <message>
        <source>Запрос разрешения</source>
        <translation>Permission request</translation>
    </message>
    <message>
        <source>Запустить TradeStation?</source>
        <translation>Start TradeStation?</translation>
    </message>
    <message>
        <source>Нет </source>
        <translation>No </translation>
    </message>
    <message>
        <source>Больше не запрашивать разрешение</source>
        <translation>Do not ask again</translation>
    </message>
    <message>
        <source>Да</source>
        <translation>Yes</translation>
    </message>
</context>
<context>
    <name>TsrHistoryServer</name>
    <message>
        <source>Ошибка: конечная дата меньше начальной (d2&lt;d1) #</source>
        <translation>Error: the end date is before the start date (d2&lt;d1) #</translation>
    </message>
    <message>
        <source>Список файлов: </source>
        <translation>File list: </translation>
    </message>
    <message>
        <source>Добавлен в запрос:</source>
        <translation>Added to the request:</translation>
    </message>
    <message>
        <source>Список файлов для загрузки:</source>
        <translation>Files to download:</translation>
    </message>
    <message>
        <source>Текущий файл: </source>
        <translation>Current file: </translation>
    </message>
    <message>
        <source>Файл удален из запроса: </source>
        <translation>File removed from the request: </translation>
    </message>
    <message>
        <source>Загрузка завершена.</source>
        <translation>Download finished.</translation>
    </message>
    <message>
        <source>История загружена</source>
        <translation>History loaded</translation>
    </message>
    <message>
        <source>Файл есть в кэше, копируем: </source>
        <translation>The file is in the cache, copying: </translation>
    </message>
    <message>
        <source>Файл есть в общем каталоге истории, копируем: </source>
        <translation>The file is in the shared history folder, copying: </translation>
    </message>
    <message>
        <source>не удалось прочитать файл сертификатов: </source>
        <translation>cannot read the certificate file: </translation>
    </message>
    <message>
        <source>Загружаем: </source>
        <translation>Downloading: </translation>
    </message>
    <message>
        <source>Подключаемся к серверу</source>
        <translation>Connecting to the server</translation>
    </message>
    <message>
        <source>Загрузка</source>
        <translation>Downloading</translation>
    </message>
    <message>
        <source>Файл неизвестного формата: %1,  размер: %2</source>
        <translation>File of unknown format: %1,  size: %2</translation>
    </message>
    <message>
        <source>Файла нет на сервере: </source>
        <translation>The file is not on the server: </translation>
    </message>
    <message>
        <source>Файла %1 нет на сервере. Попытка: %2 из %3</source>
        <translation>File %1 is not on the server. Attempt: %2 of %3</translation>
    </message>
    <message>
        <source>Ошибка HTTP запроса: </source>
        <translation>HTTP request error: </translation>
    </message>
    <message>
        <source>Файл не загружен: %1,  url: %2,  получено байт: %3,  ошибка: %4</source>
        <translation>File not downloaded: %1,  url: %2,  bytes received: %3,  error: %4</translation>
    </message>
    <message>
        <source>Загружен файл last: %1,  получено байт: %2,  url: %3</source>
        <translation>Downloaded file last: %1,  bytes received: %2,  url: %3</translation>
    </message>
    <message>
        <source>Битый файл last:</source>
        <translation>Damaged file last:</translation>
    </message>
    <message>
        <source>Файл загружен: %1,  размер: %2</source>
        <translation>File downloaded: %1,  size: %2</translation>
    </message>
    <message>
        <source>Обработка файла: </source>
        <translation>Processing file: </translation>
    </message>
    <message>
        <source>Импорт текста: </source>
        <translation>Text import: </translation>
    </message>
    <message>
        <source>Распаковка:</source>
        <translation>Unpacking:</translation>
    </message>
    <message>
        <source>История: Ошибка импорта: сервис остановлен или файл отсутствует</source>
        <translation>History: import error: the service stopped or the file is missing</translation>
    </message>
    <message>
        <source>Ошибка при распаковке файла:</source>
        <translation>Error unpacking the file:</translation>
    </message>
    <message>
        <source>История: Ошибка при распаковке файла:</source>
        <translation>History: error unpacking the file:</translation>
    </message>
    <message>
        <source>Не найден распакованный файл:</source>
        <translation>Unpacked file not found:</translation>
    </message>
    <message>
        <source>Битый файл: </source>
        <translation>Damaged file: </translation>
    </message>
    <message>
        <source>Импорт в базу данных: </source>
        <translation>Import into the database: </translation>
    </message>
    <message>
        <source>История: Импорт в базу данных: </source>
        <translation>History: import into the database: </translation>
    </message>
    <message>
        <source>История: Импорт завершен успешно</source>
        <translation>History: import finished successfully</translation>
    </message>
    <message>
        <source>История: Обновление тикового графика</source>
        <translation>History: refreshing the tick chart</translation>
    </message>
    <message>
        <source>История: Перемещение файла: </source>
        <translation>History: moving file: </translation>
    </message>
    <message>
        <source>История: Удаление файла после импорта: </source>
        <translation>History: deleting the file after the import: </translation>
    </message>
    <message>
        <source>Импорт завершен</source>
        <translation>Import finished</translation>
    </message>
    <message>
        <source>Перезагрузка истории за весь предыдущий день</source>
        <translation>Reloading the history of the whole previous day</translation>
    </message>
    <message>
        <source>Загрузка данных из-за смены рабочей недели</source>
        <translation>Downloading data because the working week changed</translation>
    </message>
    <message>
        <source>Тайм-аут загрузки</source>
        <translation>Download time-out</translation>
    </message>
    <message>
        <source>Отмена загрузки</source>
        <translation>Download cancelled</translation>
    </message>
    <message>
        <source>GlobalServer: импорт недоступен (нет управления окнами других программ)</source>
        <translation>GlobalServer: import unavailable (other programs' windows cannot be driven)</translation>
    </message>
    <message>
        <source>Необходим сервис KV-Server</source>
        <translation>The KV-Server service is required</translation>
    </message>
    <message>
        <source>Загрузка пропущенной %1 истории после запуска сервиса</source>
        <translation>Loading the %1 history missed before the service started</translation>
    </message>
    <message>
        <source>Загрузка пропущенной истории после запуска сервиса, нерабочее время</source>
        <translation>Loading the history missed before the service started, non-working time</translation>
    </message>
    <message>
        <source>Отмена загрузки файлов</source>
        <translation>Cancelling file downloads</translation>
    </message>
    <message>
        <source>Загрузка пропущенной истории после выхода из гибернации/спящего режима</source>
        <translation>Loading the history missed during hibernation/sleep</translation>
    </message>
    <message>
        <source>Удаление: </source>
        <translation>Deleting: </translation>
    </message>
    <message>
        <source>Ошибка:</source>
        <translation>Error:</translation>
    </message>
    <message>
        <source>не выбран тип истории</source>
        <translation>no history type chosen</translation>
    </message>
    <message>
        <source>начальная дата больше конечной</source>
        <translation>the start date is after the end date</translation>
    </message>
    <message>
        <source>не запущен сервис %1</source>
        <translation>service %1 is not running</translation>
    </message>
    <message>
        <source>Нет данных для загрузки с %1 по %2 или эти данные уже включены в очередь.</source>
        <translation>No data to download from %1 to %2, or these data are already queued.</translation>
    </message>
    <message>
        <source>Загрузка начата.<byte value="xd" />
Интервал c %1 по %2, всего %3 Мб.</source>
        <translation>Download started.
Interval from %1 to %2, %3 MB in total.</translation>
    </message>
    <message>
        <source>Нет файлов XPO для импорта:</source>
        <translation>No XPO files to import:</translation>
    </message>
    <message>
        <source>GlobalServer: шаг 2 - перемещение файлов для импорта</source>
        <translation>GlobalServer: step 2 - moving files for the import</translation>
    </message>
    <message>
        <source>Импорт в GlobalServer...</source>
        <translation>Import into GlobalServer...</translation>
    </message>
    <message>
        <source>Импорт в GlobalServer: проход %1 из %2...</source>
        <translation>Import into GlobalServer: pass %1 of %2...</translation>
    </message>
    <message>
        <source>GlobalServer: шаг 2 - нажатие клавиш для импорта</source>
        <translation>GlobalServer: step 2 - pressing the import keys</translation>
    </message>
    <message>
        <source>GlobalServer: шаг 3 - импорт данных</source>
        <translation>GlobalServer: step 3 - importing data</translation>
    </message>
    <message>
        <source>GlobalServer: шаг 3 - данные не найдены, перезапуск импорта</source>
        <translation>GlobalServer: step 3 - no data found, restarting the import</translation>
    </message>
    <message>
        <source>GlobalServer: шаг 4a - чтение доступных символов</source>
        <translation>GlobalServer: step 4a - reading available symbols</translation>
    </message>
    <message>
        <source>GlobalServer: шаг 4b</source>
        <translation>GlobalServer: step 4b</translation>
    </message>
    <message>
        <source>GlobalServer: шаг 5 - сброс из-за тайм-аута 60 с</source>
        <translation>GlobalServer: step 5 - reset after the 60 s time-out</translation>
    </message>
    <message>
        <source>Импорт в GlobalServer прерван. Сброс из-за таймаута.</source>
        <translation>Import into GlobalServer interrupted. Reset after the time-out.</translation>
    </message>
    <message>
        <source>GlobalServer: шаг 5 - импорт в GlobalServer</source>
        <translation>GlobalServer: step 5 - import into GlobalServer</translation>
    </message>
    <message>
        <source>GlobalServer: шаг 6 - нажатие OK</source>
        <translation>GlobalServer: step 6 - pressing OK</translation>
    </message>
    <message>
        <source>GlobalServer: шаг 6 - перемещение импортированных файлов</source>
        <translation>GlobalServer: step 6 - moving the imported files</translation>
    </message>
    <message>
        <source>Импорт в GlobalServer: проход %1 из %2 завершен.</source>
        <translation>Import into GlobalServer: pass %1 of %2 finished.</translation>
    </message>
    <message>
        <source>GlobalServer: шаг 6 - возврат к шагу 2, есть еще *.xpo файлы</source>
        <translation>GlobalServer: step 6 - back to step 2, more *.xpo files wait</translation>
    </message>
    <message>
        <source>GlobalServer: шаг 6 - зацикливание, принудительное завершение импорта</source>
        <translation>GlobalServer: step 6 - looping, the import is ended</translation>
    </message>
    <message>
        <source>Импорт в GlobalServer завершен.</source>
        <translation>Import into GlobalServer finished.</translation>
    </message>
    <message>
        <source>GlobalServer: шаг 6 - импорт завершен.</source>
        <translation>GlobalServer: step 6 - import finished.</translation>
    </message>
    <message>
        <source>Файл есть в кэше, повторный импорт отключен: </source>
        <translation>The file is in the cache, re-import is off: </translation>
    </message>
    <message>
        <source>3aгpyжeно %1%2% из %3 Мб</source>
        <translation>Downloaded %1%2% of %3 MB</translation>
    </message>
    <message>
        <source>Загрузка остановлена.<byte value="xd" />
Загружено %1%%2.</source>
        <translation>Download stopped.
Downloaded %1%%2.</translation>
    </message>
</context>
<context>
    <name>TsrNetClientFX</name>
    <message>
        <source>Смена порта: </source>
        <translation>Port change: </translation>
    </message>
</context>
<context>
    <name>TsrPortalClient</name>
    <message>
        <source>Сервис автоматически запускает Portal Server</source>
        <translation>The service is started automatically by the Portal Server</translation>
    </message>
    <message>
        <source>Перезапуск источников пропущен: предыдущий был меньше минуты назад</source>
        <translation>Restart of the sources skipped: the previous one was less than a minute ago</translation>
    </message>
    <message>
        <source>Переподключение для генерации XPO.</source>
        <translation>Reconnecting to produce XPO files.</translation>
    </message>
    <message>
        <source>Перезапуск докачки истории.</source>
        <translation>Restarting the history download.</translation>
    </message>
    <message>
        <source>Загрузка пропущенной истории после отсутствия котировок (Portal Client: XPO)</source>
        <translation>Loading the history missed while quotes were absent (Portal Client: XPO)</translation>
    </message>
    <message>
        <source>Portal Client для %1 не создан: с адреса %2 уже создано %3 сервисов</source>
        <translation>Portal Client for %1 not created: %3 services were already created from address %2</translation>
    </message>
</context>
<context>
    <name>TsrPortalServer</name>
    <message>
        <source>Адрес %1, необходимый для работы сервиса, уже используется другой программой</source>
        <translation>The address %1 needed by the service is already used by another program</translation>
    </message>
    <message>
        <source>Адрес 127.0.0.1, необходимый для работы сервиса, уже используется другой программой</source>
        <translation>The address 127.0.0.1 needed by the service is already used by another program</translation>
    </message>
    <message>
        <source>Настройки программ анализа под Wine установлены</source>
        <translation>The analysis programs' settings under Wine are set</translation>
    </message>
    <message>
        <source>Папка Wine %1 не найдена: настройки программ анализа не изменены, порт обслуживается</source>
        <translation>The Wine folder %1 was not found: the analysis programs' settings are unchanged, the port is served</translation>
    </message>
    <message>
        <source>Wine не найден: настройки программ анализа не изменены, порт обслуживается</source>
        <translation>Wine was not found: the analysis programs' settings are unchanged, the port is served</translation>
    </message>
    <message>
        <source>Ошибка Portal Server.<byte value="xd" />
Для правильной работы сервиса сделайте настройки,<byte value="xd" />
описанные в разделе помощи<byte value="xd" />
  "Установка Ravovazid в Windows Vista" -<byte value="xd" />
    "Настройки для Portal Server".</source>
        <translation>Portal Server error.
For the service to work, make the settings
described in the help section
  "Installing Ravovazid in Windows Vista" -
    "Settings for Portal Server".</translation>
    </message>
    <message>
        <source>Ошибка настройки программ анализа под Wine, подробности в журнале</source>
        <translation>Setting up the analysis programs under Wine failed, see the log for details</translation>
    </message>
    <message>
        <source>Настройки программ анализа под Wine восстановлены</source>
        <translation>The analysis programs' settings under Wine are restored</translation>
    </message>
    <message>
        <source>Настройки программ анализа под Wine не восстановлены: Wine или его папка не найдены</source>
        <translation>The analysis programs' settings under Wine were not restored: Wine or its folder was not found</translation>
    </message>
    <message>
        <source>адрес не входит в список разрешённых</source>
        <translation>the address is not on the allow-list</translation>
    </message>
    <message>
        <source>обслуживается наибольшее число подключений (%1)</source>
        <translation>the largest number of connections (%1) is being served</translation>
    </message>
    <message>
        <source>Подключение с адреса %1 отклонено: %2. Отклонено подключений: %3 (с прошлой записи: %4)</source>
        <translation>Connection from %1 refused: %2. Connections refused: %3 (since the last line: %4)</translation>
    </message>
    <message>
        <source>GlobalServer: Перезапуск</source>
        <translation>GlobalServer: Restart</translation>
    </message>
    <message>
        <source>Управление окнами других программ на этой системе недоступно: GlobalServer только запускается, клавиши ему не посылаются</source>
        <translation>Other programs' windows cannot be controlled on this system: GlobalServer is only started, no keys are sent to it</translation>
    </message>
    <message>
        <source>GlobalServer: Запуск</source>
        <translation>GlobalServer: Start</translation>
    </message>
    <message>
        <source>До переподключения GlobalServer:</source>
        <translation>Until GlobalServer reconnects:</translation>
    </message>
    <message>
        <source>GlobalServer уже запущен (процесс %1)</source>
        <translation>GlobalServer is already running (process %1)</translation>
    </message>
    <message>
        <source>GlobalServer не запущен: Wine не найден</source>
        <translation>GlobalServer was not started: Wine was not found</translation>
    </message>
</context>
<context>
    <name>TsrRedirector</name>
    <message>
        <source>удалённый компьютер не ответил за %1 с</source>
        <translation>the remote computer did not answer within %1 s</translation>
    </message>
    <message>
        <source>Неверный порт: %1</source>
        <translation>Invalid port: %1</translation>
    </message>
    <message>
        <source>Адрес необходимый для работы сервиса уже используется другой программой</source>
        <translation>The address needed by the service is already used by another program</translation>
    </message>
    <message>
        <source>неверный адрес: %1</source>
        <translation>invalid address: %1</translation>
    </message>
    <message>
        <source>неверный адрес удалённого компьютера: %1:%2</source>
        <translation>invalid address of the remote computer: %1:%2</translation>
    </message>
    <message>
        <source>Подключился клиент</source>
        <translation>Client connected</translation>
    </message>
    <message>
        <source>Подключено:</source>
        <translation>Connected:</translation>
    </message>
</context>
<context>
    <name>TsrTS</name>
    <message>
        <source>Вызов %1 библиотеки TradeStation длился %2 мс (предел TSTimeOut %3 мс), медленных вызовов: %4</source>
        <translation>The TradeStation library call %1 took %2 ms (TSTimeOut limit %3 ms), slow calls: %4</translation>
    </message>
    <message>
        <source>Библиотека TradeStation не успевает принимать котировки, отброшено: %1</source>
        <translation>The TradeStation library cannot keep up with the quotes, dropped: %1</translation>
    </message>
    <message>
        <source>Библиотека TradeStation не вернула управление, она остается загруженной: %1</source>
        <translation>The TradeStation library has not returned; it stays loaded: %1</translation>
    </message>
    <message>
        <source>Для работы сервиса требуется активная версия TradeStation %1 или выше.</source>
        <translation>The service requires an active version of TradeStation %1 or higher.</translation>
    </message>
    <message>
        <source>Не найден файл: %1. Требуется переустановка Ravovazid.</source>
        <translation>File not found: %1. Ravovazid must be reinstalled.</translation>
    </message>
    <message>
        <source>Для работы с TradeStation необходима библиотека Microsoft Visual C++ 2010. Требуется установка vcredist_x86.exe</source>
        <translation>TradeStation requires the Microsoft Visual C++ 2010 library. Install vcredist_x86.exe</translation>
    </message>
    <message>
        <source>Ошибка установки пути автозапуска Ravovazid.</source>
        <translation>Error setting the Ravovazid start path.</translation>
    </message>
    <message>
        <source>Не удалось загрузить библиотеку TradeStation: %1</source>
        <translation>Could not load the TradeStation library: %1</translation>
    </message>
    <message>
        <source>Ожидается подключение TradeStation 9.1</source>
        <translation>Waiting for TradeStation 9.1 to connect</translation>
    </message>
    <message>
        <source>Не удалось инициализировать TS SDK. Возможно требуется переустановка Ravovazid.</source>
        <translation>Could not initialise the TS SDK. Ravovazid may need to be reinstalled.</translation>
    </message>
    <message>
        <source>Проход тикового файла: </source>
        <translation>Reading the tick file: </translation>
    </message>
    <message>
        <source>Найдено подходящих тиков:</source>
        <translation>Matching ticks found:</translation>
    </message>
    <message>
        <source>Слишком много истории запрашивается. Число минут: </source>
        <translation>Too much history requested. Minutes: </translation>
    </message>
    <message>
        <source>Объем памяти GetHistory: </source>
        <translation>GetHistory memory: </translation>
    </message>
    <message>
        <source>Объем памяти TS Hist:    </source>
        <translation>TS Hist memory:    </translation>
    </message>
    <message>
        <source>Запрошен объем памяти GetHistory(Mb): </source>
        <translation>GetHistory memory requested (Mb): </translation>
    </message>
    <message>
        <source>Запрошен объем памяти TS Hist(Mb): </source>
        <translation>TS Hist memory requested (Mb): </translation>
    </message>
    <message>
        <source>OrPlat уже загружен.</source>
        <translation>OrPlat is already running.</translation>
    </message>
    <message>
        <source>Запустить TradeStation?</source>
        <translation>Start TradeStation?</translation>
    </message>
    <message>
        <source>Запрос разрешения</source>
        <translation>Permission request</translation>
    </message>
    <message>
        <source>Не найден файл: %1</source>
        <translation>File not found: %1</translation>
    </message>
    <message>
        <source>Отсутствует файл</source>
        <translation>Missing file</translation>
    </message>
</context>
<context>
    <name>WeekNum</name>
    <message>
        <source>Неверный вызов функции.</source>
        <translation>Invalid function call.</translation>
    </message>
</context>
<context>
    <name>pf::ItemServer</name>
    <message>
        <source>Сервер элементов: достигнут предел подключений (%1), отклонено подключений: %2</source>
        <translation>Item server: connection limit reached (%1), connections refused: %2</translation>
    </message>
    <message>
        <source>Сервер элементов: клиент не успевает читать данные и отключён (буфер %1 байт), отключено клиентов: %2</source>
        <translation>Item server: a client that did not keep up was disconnected (buffer %1 bytes), clients disconnected: %2</translation>
    </message>
</context>
</TS>
