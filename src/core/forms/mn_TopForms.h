#pragma once
// The program's list of open top windows (dialogs, settings windows, message
// and progress windows). When the main window is restored, the windows of the
// list are shown again and brought to the top in list order.

#include <QList>
#include <QPointer>
#include <QWidget>

// Appends a window; when it is not already the last entry, an earlier entry
// of it is removed first. Does nothing once the program is closing.
void TopFormAdd(QWidget* window);
// Removes a window. Does nothing once the program is closing.
void TopFormRemove(QWidget* window);
// The live windows of the list, oldest first.
QList<QWidget*> TopForms();
bool TopFormsContain(const QWidget* window);
