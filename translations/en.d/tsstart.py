# Texts of the TradeStation permission window.
EN = {
    "Запрос разрешения": "Permission request",
    "Запустить TradeStation?": "Start TradeStation?",
    "Да": "Yes",
    "Нет ": "No ",
    "Больше не запрашивать разрешение": "Do not ask again",
}
