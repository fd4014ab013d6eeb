#pragma once
// Layout helpers shared by every window: rows and columns of controls, and
// keeping a window reachable on the desktop.

#include <QWidget>

class QCheckBox;
class QLineEdit;
#include <initializer_list>

// Each next control starts 4 pixels right of the previous one; labels and
// check boxes are centred on the tallest input control (or check box).
void Acl(std::initializer_list<QWidget*> controls);
// Every further control is right-aligned with the first one.
void Acr(std::initializer_list<QWidget*> controls);
// Every further control is placed 3 pixels below the first one.
void Acb(std::initializer_list<QWidget*> controls);
// Each next control is placed 3 pixels below the previous one.
void AcbChain(std::initializer_list<QWidget*> controls);
// The container's height ends 8 pixels below the control.
void Ach(QWidget* control, QWidget* container);
// A check box as wide as its parent allows.
void Lch(QWidget* checkBox);
// Controls as wide as their parents allow.
void Alw(std::initializer_list<QWidget*> controls);
// Keeps a window reachable: no edge further than `margin` outside the
// available desktop; with `enlarge` at least minWidth x minHeight.
void CheckSizeAndPosition(QWidget* window, int margin, bool enlarge = false, int minWidth = 0, int minHeight = 0);
// The same rule on plain rectangles (the desktop's available area).
QRect KeepReachable(QRect window, const QRect& desktop, int margin);

// A check box or a line edit with the object name that tests and settings
// code find it by.
QCheckBox* NamedCheck(QWidget* parent, const char* name, const QString& text);
QLineEdit* NamedEdit(QWidget* parent, const char* name);
