/*
 * Hands URLs to the desktop's default program unless a hook is installed.
 */
#include "core/forms/mn_OpenUrl.h"

#include <QDesktopServices>

std::function<bool(const QUrl&)> ExternalUrlOpener;

bool OpenExternalUrl(const QUrl& url) { return ExternalUrlOpener ? ExternalUrlOpener(url) : QDesktopServices::openUrl(url); }
