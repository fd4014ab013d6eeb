/*
 * Register finds the key code that carries the letter q in the server's keyboard map, grabs it on
 * the root window once per lock-key combination and installs the object as a native event filter.
 * nativeEventFilter then runs onActivated for each press of that code with Control and Alt held. A
 * non-zero keycode_ means a live grab: without it the filter and unregister do nothing.
 */
#include "app/forms/mn_HotKey.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

namespace {
constexpr uint32_t kKeysymQ = 0x71;  // "q"
constexpr uint16_t kControl = XCB_MOD_MASK_CONTROL, kAlt = XCB_MOD_MASK_1;
// The grab must also hold with Caps Lock and Num Lock on.
constexpr uint16_t kExtra[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
}  // namespace

TGlobalHotKey::TGlobalHotKey(QObject* parent) : QObject(parent) {}

TGlobalHotKey::~TGlobalHotKey() { unregister(); }

bool TGlobalHotKey::Register() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return false;
    auto* c = x11->connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (!screen) return false;
    // The key code that carries "q".
    const uint8_t first = setup->min_keycode;
    // The count fits in a byte because X key codes start at 8: 8 to 255 gives 248.
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr);
    if (!map) return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    const int per = map->keysyms_per_keycode;
    uint8_t code = 0;
    for (int k = 0; k < count && !code; ++k) {
        for (int j = 0; j < per; ++j) {
            if (syms[k * per + j] == kKeysymQ) {
                code = uint8_t(first + k);
                break;
            }
        }
    }
    free(map);
    if (!code) return false;
    // All or nothing: if another client already holds one combination, the ones grabbed so far are
    // released, so the key never works only in some lock states.
    for (uint16_t extra : kExtra) {
        xcb_generic_error_t* err =
            xcb_request_check(c, xcb_grab_key_checked(c, 1, screen->root, kControl | kAlt | extra, code, XCB_GRAB_MODE_ASYNC,
                                                      XCB_GRAB_MODE_ASYNC));
        if (err) {
            free(err);
            for (uint16_t undo : kExtra) xcb_ungrab_key(c, code, screen->root, kControl | kAlt | undo);
            xcb_flush(c);
            return false;
        }
    }
    xcb_flush(c);
    connection_ = c;
    root_ = screen->root;
    keycode_ = code;
    qApp->installNativeEventFilter(this);
    return true;
}

void TGlobalHotKey::unregister() {
    if (!keycode_ || !connection_) return;
    auto* c = static_cast<xcb_connection_t*>(connection_);
    for (uint16_t extra : kExtra) xcb_ungrab_key(c, keycode_, root_, kControl | kAlt | extra);
    xcb_flush(c);
    if (qApp) qApp->removeNativeEventFilter(this);
    keycode_ = 0;
}

bool TGlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!keycode_ || eventType != "xcb_generic_event_t") return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off before the type is
    // compared.
    if ((ev->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
    // Only Control and Alt are compared; the lock bits in state may be anything.
    if (key->detail != keycode_ || (key->state & (kControl | kAlt)) != (kControl | kAlt)) return false;
    if (onActivated) onActivated();
    return true;
}
