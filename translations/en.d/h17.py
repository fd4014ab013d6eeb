# The floating quote board and the symbol selection dialogs.
EN = {
    "Выбрать все": "Select all",
    "Cнять выделение": "Clear selection",
    "Выделить основные валюты": "Select major currencies",
    "Выделить металлы": "Select metals",
    "Выделить кроссы EUR": "Select EUR crosses",
    "Выделить кроссы GBP": "Select GBP crosses",
    "Выделить кроссы JPY": "Select JPY crosses",
    "Выделить кроссы CHF": "Select CHF crosses",
    "Выделить кроссы CAD": "Select CAD crosses",
    "Выделить кроссы AUD": "Select AUD crosses",
    "Выделить кроссы NZD": "Select NZD crosses",
    "Время": "Time",
    "Статус": "Status",
    "Шрифт таблицы": "Table font",
    "&Закрыть": "&Close",
    "&Прозрачность": "&Transparency",
    "&Символы...": "&Symbols...",
    "&Шрифт таблицы...": "Table &font...",
    "Без фона": "No background",
    "Выбор столбцов": "Select columns",
    "З&аголовки столбцов": "Column &headers",
    "Стол&бцы...": "&Columns...",
    "Таблица котировок": "Quote table",
    "Загрузка истории в графики плавающего окна при добавлении символа %1":
        "Loading history into the floating window charts on adding symbol %1",
    "Окно котировок было за пределами экранов и перенесено на ближайший экран":
        "The quotes window was off every screen and has been moved to the nearest screen",
    "Прозрачный фон графика недоступен: оконная система не показывает прозрачные окна; фон рисуется непрозрачным":
        "A see-through chart background is not available: the window system does not show translucent windows; the background is drawn opaque",
}
