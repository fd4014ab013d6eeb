# Texts of the GlobalServer setup dialog (TfrmGS).
EN = {
    "Сервер данных для GlobalServer": "Data server for GlobalServer",
    " Источник данных для GlobalServer ": " Data source for GlobalServer ",
    "Локальный": "Local",
    "Удаленный:": "Remote:",
    "Отмена": "Cancel",
    "Чтение настроек GlobalServer...": "Reading the GlobalServer settings...",
    "Запись настроек GlobalServer...": "Writing the GlobalServer settings...",
    "Не удалось прочитать настройки GlobalServer: %1": "Could not read the GlobalServer settings: %1",
    "Не удалось записать настройки GlobalServer: %1": "Could not write the GlobalServer settings: %1",
    "Wine не найден: настройки GlobalServer не могут быть изменены":
        "Wine was not found: the GlobalServer settings cannot be changed",
    "Папка Wine %1 не найдена: настройки GlobalServer не могут быть изменены":
        "The Wine folder %1 was not found: the GlobalServer settings cannot be changed",
    "Укажите адрес удаленного компьютера.": "Enter the address of the remote computer.",
    "Неверный адрес удаленного компьютера. Укажите IP-адрес или имя компьютера: "
    "латинские буквы, цифры, знак '-' и точки, без пробелов.":
        "The address of the remote computer is not valid. Enter an IP address or a computer name: "
        "Latin letters, digits, '-' and dots, without blanks.",
}
