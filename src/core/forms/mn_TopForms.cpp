/*
 * Keeps the open top windows as guarded pointers, so an entry whose window was destroyed turns
 * null instead of dangling. Adding a window moves it to the end, which leaves the most recently
 * added one last.
 */
#include "core/forms/mn_TopForms.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"

namespace {
QList<QPointer<QWidget>> g_topForms;

void DropDead() {
    g_topForms.removeIf([](const QPointer<QWidget>& p) { return p.isNull(); });
}
}  // namespace

void TopFormAdd(QWidget* window) {
    if (ProgramClosing || !window) return;
    DropDead();
    // Window activation can call this repeatedly; the last entry already has its place.
    if (!g_topForms.isEmpty() && g_topForms.last() == window) return;
    g_topForms.removeIf([window](const QPointer<QWidget>& p) { return p == window; });
    g_topForms.append(QPointer<QWidget>(window));
}

void TopFormRemove(QWidget* window) {
    if (ProgramClosing) return;
    try {
        g_topForms.removeIf([window](const QPointer<QWidget>& p) { return p.isNull() || p == window; });
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TopFormRemove: ") + ExceptionText(e));
    }
}

QList<QWidget*> TopForms() {
    QList<QWidget*> out;
    for (const auto& p : g_topForms)
        if (p) out.append(p.data());
    return out;
}

bool TopFormsContain(const QWidget* window) {
    for (const auto& p : g_topForms)
        if (p && p.data() == window) return true;
    return false;
}
