# Texts of the quote path and other shared engine code.
EN = {
    "цена не является числом": "the price is not a number",
    "время котировки раньше 1990 года": "the quote time is before 1990",
    "время котировки в будущем": "the quote time is in the future",
    "Отброшено неправдоподобных котировок: %1 (последняя: %2, %3)": "Implausible quotes dropped: %1 (last: %2, %3)",
}
