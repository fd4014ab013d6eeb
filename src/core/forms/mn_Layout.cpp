/*
 * Arranges controls by pixel arithmetic on their current geometry, and keeps whole windows within
 * reach on the screen. The list helpers take one control as the reference and move or resize the
 * others against it, skipping null entries. Since they read sizes as they are at that moment,
 * fonts, texts and parent widths must be final before the calls, and a later resize needs a new
 * call. Helpers that change geometry run inside guarded, so a standard exception is logged under
 * the helper's name and does not reach the caller.
 */
#include "core/forms/mn_Layout.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QAbstractSpinBox>

namespace {
// Push buttons count as inputs because they set the height of a row; check boxes and radio buttons
// are aligned to it like labels.
bool isInput(QWidget* w) {
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w) ||
           (qobject_cast<QAbstractButton*>(w) && !qobject_cast<QCheckBox*>(w) && !qobject_cast<QRadioButton*>(w));
}
bool isCaption(QWidget* w) { return qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w); }

template <class F>
void guarded(const char* name, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        LogError(QString::fromLatin1(name) + QStringLiteral(": ") + ExceptionText(e));
    }
}
}  // namespace

// Lines controls up in a row: the first keeps its place and each next one starts 4 pixels after
// the one before, so x 8 and width 60 put the next at 72. Labels, check boxes and radio buttons
// are then centred on the tallest input, which itself keeps its height position.
void Acl(std::initializer_list<QWidget*> controls) {
    guarded("Acl", [&] {
        QWidget* prev = nullptr;
        QWidget* ref = nullptr;
        QWidget* refCheck = nullptr;
        for (QWidget* w : controls) {
            if (!w) continue;
            if (prev) w->move(prev->x() + prev->width() + 4, w->y());
            prev = w;
            if (isInput(w) && (!ref || w->height() > ref->height())) ref = w;
            if (qobject_cast<QCheckBox*>(w) && (!refCheck || w->height() > refCheck->height())) refCheck = w;
        }
        // Without an input the tallest check box is the reference. A row of labels or radio
        // buttons alone is only spaced horizontally.
        if (!ref) ref = refCheck;
        if (!ref) return;
        for (QWidget* w : controls) {
            // With the reference at y 10 and 24 high, a label 16 high moves to 10 + (24 - 16) / 2
            // = 14.
            if (w && w != ref && isCaption(w)) w->move(w->x(), ref->y() + (ref->height() - w->height()) / 2);
        }
    });
}

// Aligns right edges to the first control: if that ends at 110, a control 30 wide moves to x 80.
// Heights and rows stay as they are.
void Acr(std::initializer_list<QWidget*> controls) {
    guarded("Acr", [&] {
        QWidget* first = nullptr;
        for (QWidget* w : controls) {
            if (!w) continue;
            if (!first) first = w;
            else w->move(first->x() + first->width() - w->width(), w->y());
        }
    });
}

// Puts all the others at one height, 3 pixels below the first, so they form a row beneath it;
// AcbChain stacks them instead.
void Acb(std::initializer_list<QWidget*> controls) {
    guarded("Acb", [&] {
        QWidget* first = nullptr;
        for (QWidget* w : controls) {
            if (!w) continue;
            if (!first) first = w;
            else w->move(w->x(), first->y() + first->height() + 3);
        }
    });
}

void AcbChain(std::initializer_list<QWidget*> controls) {
    guarded("AcbChain", [&] {
        QWidget* prev = nullptr;
        for (QWidget* w : controls) {
            if (!w) continue;
            if (prev) w->move(w->x(), prev->y() + prev->height() + 3);
            prev = w;
        }
    });
}

// Ends the container 8 pixels below the control, so pass its lowest child: y 100 and height 20
// give 128.
void Ach(QWidget* control, QWidget* container) {
    guarded("Ach", [&] {
        if (control && container) container->resize(container->width(), control->y() + control->height() + 8);
    });
}

// Stretches the box to 5 pixels from the parent's right edge, but never below the width its text
// needs. In a parent 300 wide, a box at x 10 gets 285, or 320 if its hint is 320.
void Lch(QWidget* checkBox) {
    guarded("Lch", [&] {
        if (checkBox && checkBox->parentWidget())
            checkBox->resize(std::max(checkBox->sizeHint().width(), checkBox->parentWidget()->width() - checkBox->x() - 5),
                             checkBox->sizeHint().height());
    });
}

void Alw(std::initializer_list<QWidget*> controls) {
    guarded("Alw", [&] {
        for (QWidget* w : controls) {
            if (w && w->parentWidget()) w->resize(w->parentWidget()->width() - w->x() - 4, w->height());
        }
    });
}

// Moves the rectangle only when no more than a strip narrower than margin would remain on the
// area; a window partly outside otherwise stays put. QRect's right and bottom are the last pixels
// inside, hence the + 1: on an area ending at 1919, a window 400 wide at 1900 with margin 50 moves
// to 1520.
QRect KeepReachable(QRect r, const QRect& d, int margin) {
    if (r.bottom() - margin < d.top()) r.moveTop(d.top());
    if (r.right() - margin < d.left()) r.moveLeft(d.left());
    if (r.top() + margin > d.bottom()) r.moveTop(d.bottom() - r.height() + 1);
    if (r.left() + margin > d.right()) r.moveLeft(d.right() - r.width() + 1);
    return r;
}

void CheckSizeAndPosition(QWidget* window, int margin, bool enlarge, int minWidth, int minHeight) {
    guarded("CheckSizeAndPosition", [&] {
        if (!window) return;
        QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (!screen) return;
        // Growing comes first so that the position check below sees the final size; a window is
        // never shrunk here.
        if (enlarge && (window->width() < minWidth || window->height() < minHeight))
            window->resize(std::max(window->width(), minWidth), std::max(window->height(), minHeight));
        const QRect r = KeepReachable(window->frameGeometry(), screen->availableGeometry(), margin);
        // For a top-level window move sets the corner of the frame, which is why the frame's
        // geometry is compared and not the client area's.
        if (r.topLeft() != window->frameGeometry().topLeft()) window->move(r.topLeft());
    });
}

// The parent owns the new control, and the object name lets it be found with findChild.
QCheckBox* NamedCheck(QWidget* parent, const char* name, const QString& text) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

QLineEdit* NamedEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}
