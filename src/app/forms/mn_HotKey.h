#pragma once
// The global hot key Ctrl+Alt+Q: grabbed on the X11 root window, so it works
// from any application. Other desktops (Wayland, offscreen) have no global
// grab; the caller logs that and keeps the key inside the program's windows.

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <functional>

class TGlobalHotKey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit TGlobalHotKey(QObject* parent = nullptr);
    ~TGlobalHotKey() override;
    // Grabs Ctrl+Alt+Q; false when the desktop offers no global grab or
    // another program holds the key.
    bool Register();
    bool Registered() const { return keycode_ != 0; }
    std::function<void()> onActivated;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void unregister();
    void* connection_ = nullptr;
    uint32_t root_ = 0;
    uint8_t keycode_ = 0;
};
