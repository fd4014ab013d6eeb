#pragma once
// Desktop automation: finding other programs' windows by title and sending
// them keystrokes. Linux desktops offer no common way to do this, so the
// default implementation answers "unavailable"; tests install a scripted fake.

#include <QString>
#include <cstdint>

namespace pf {

// 0 means "no window".
using WindowHandle = uint64_t;

class DesktopAutomation {
public:
    virtual ~DesktopAutomation() = default;
    // Whether this implementation can see other programs' windows at all.
    virtual bool available() const { return false; }
    // The top-level window whose title equals `title`, or 0.
    virtual WindowHandle findWindowByTitle(const QString& /*title*/) { return 0; }
    // Sends keystrokes to a window; false when it cannot.
    virtual bool sendKeys(WindowHandle /*window*/, const QString& /*keys*/) { return false; }
    // Brings a window to the front; false when it cannot.
    virtual bool activateWindow(WindowHandle /*window*/) { return false; }
    // Minimises a window; false when it cannot.
    virtual bool minimizeWindow(WindowHandle /*window*/) { return false; }
};

// Never null: the unavailable implementation until another is installed.
DesktopAutomation& CurrentDesktopAutomation();
// Installs an implementation (not owned); nullptr restores the default.
void SetDesktopAutomation(DesktopAutomation* automation);

}  // namespace pf
