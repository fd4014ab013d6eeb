# English of the portal connection worker and the Portal Client service.
EN = {
    "Ошибка обработки полученного блока": "Error processing the received block",
    "Символ %1 не передаётся: нет имени в таблице SIGNAL": "Symbol %1 is not sent: it has no name in the SIGNAL table",
    "Программа %1 не принимает данные, котировки пропущены: %2": "Program %1 does not take data, quotes skipped: %2",
    "Котировка %1 не передана: цена вне допустимого диапазона": "Quote %1 not sent: price out of range",
    "Сервис автоматически запускает Portal Server": "The service is started automatically by the Portal Server",
    "Перезапуск источников пропущен: предыдущий был меньше минуты назад": "Restart of the sources skipped: the previous one was less than a minute ago",
    "Переподключение для генерации XPO.": "Reconnecting to produce XPO files.",
    "Перезапуск докачки истории.": "Restarting the history download.",
    "Загрузка пропущенной истории после отсутствия котировок (Portal Client: XPO)": "Loading the history missed while quotes were absent (Portal Client: XPO)",
    "Portal Client для %1 не создан: с адреса %2 уже создано %3 сервисов": "Portal Client for %1 not created: %3 services were already created from address %2",
}
