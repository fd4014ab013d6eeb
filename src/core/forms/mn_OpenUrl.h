#pragma once
// Opening a web page or a file with the desktop's default program (the
// browser, the spreadsheet program): one place for every window that does
// it, so that tests replace one hook instead of a copy per window.

#include <QUrl>
#include <functional>

// Opens the URL through the hook when one is set, else with QDesktopServices.
// False when nothing could open it.
bool OpenExternalUrl(const QUrl& url);
// Replaces the desktop (tests); an empty function restores it.
extern std::function<bool(const QUrl&)> ExternalUrlOpener;
