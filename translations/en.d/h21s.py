# English texts of the Portal Server service, its settings window and the
# setup of the analysis programs under Wine.
EN = {
    "Адрес %1, необходимый для работы сервиса, уже используется другой программой":
        "The address %1 needed by the service is already used by another program",
    "Адрес 127.0.0.1, необходимый для работы сервиса, уже используется другой программой":
        "The address 127.0.0.1 needed by the service is already used by another program",
    "Настройки программ анализа под Wine установлены": "The analysis programs' settings under Wine are set",
    "Папка Wine %1 не найдена: настройки программ анализа не изменены, порт обслуживается":
        "The Wine folder %1 was not found: the analysis programs' settings are unchanged, the port is served",
    "Wine не найден: настройки программ анализа не изменены, порт обслуживается":
        "Wine was not found: the analysis programs' settings are unchanged, the port is served",
    "Ошибка Portal Server.\r\nДля правильной работы сервиса сделайте настройки,\r\nописанные в разделе помощи\r\n  \"Установка Ravovazid в Windows Vista\" -\r\n    \"Настройки для Portal Server\".":
        "Portal Server error.\r\nFor the service to work, make the settings\r\ndescribed in the help section\r\n  \"Installing Ravovazid in Windows Vista\" -\r\n    \"Settings for Portal Server\".",
    "Ошибка настройки программ анализа под Wine, подробности в журнале":
        "Setting up the analysis programs under Wine failed, see the log for details",
    "Настройки программ анализа под Wine восстановлены": "The analysis programs' settings under Wine are restored",
    "Настройки программ анализа под Wine не восстановлены: Wine или его папка не найдены":
        "The analysis programs' settings under Wine were not restored: Wine or its folder was not found",
    "адрес не входит в список разрешённых": "the address is not on the allow-list",
    "обслуживается наибольшее число подключений (%1)": "the largest number of connections (%1) is being served",
    "Подключение с адреса %1 отклонено: %2. Отклонено подключений: %3 (с прошлой записи: %4)":
        "Connection from %1 refused: %2. Connections refused: %3 (since the last line: %4)",
    "GlobalServer: Перезапуск": "GlobalServer: Restart",
    "Управление окнами других программ на этой системе недоступно: GlobalServer только запускается, клавиши ему не посылаются":
        "Other programs' windows cannot be controlled on this system: GlobalServer is only started, no keys are sent to it",
    "GlobalServer: Запуск": "GlobalServer: Start",
    "До переподключения GlobalServer:": "Until GlobalServer reconnects:",
    "GlobalServer уже запущен (процесс %1)": "GlobalServer is already running (process %1)",
    "GlobalServer не запущен: Wine не найден": "GlobalServer was not started: Wine was not found",
    "Выступать в качестве сервера данных:": "Work as a data server:",
    "Восстанавливать настройки программ анализа при остановке": "Restore the analysis programs' settings on stop",
    "Адрес:": "Address:",
    "Порт:": "Port:",
    "Окно настройки GlobalServer пока недоступно": "The GlobalServer setup window is not available yet",
    "Клиенты:": "Clients:",
    "Отклонено подключений: %1": "Connections refused: %1",
}
