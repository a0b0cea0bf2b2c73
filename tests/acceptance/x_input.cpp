/*
 * Sends mouse, key and close events to an X display over one Xlib connection that is opened on
 * construction and closed on destruction. Text for keys becomes keysyms, and _key turns each into
 * a press and release through XTEST, adding Shift if needed. Requests wait in Xlib's buffer until
 * XFlush, so the senders flush before they return. The senders require ok() to be true.
 */
#include "x_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace kestrovan::test {

namespace {
Display* d(void* p) { return static_cast<Display*>(p); }
}  // namespace

XInput::XInput(const std::string& display) : _dpy(XOpenDisplay(display.c_str())) {}

XInput::~XInput() {
    if (_dpy) XCloseDisplay(d(_dpy));
}

void XInput::click(int x, int y) {
    XTestFakeMotionEvent(d(_dpy), -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d(_dpy), 1, True, CurrentTime);
    XTestFakeButtonEvent(d(_dpy), 1, False, CurrentTime);
    XFlush(d(_dpy));
}

void XInput::_key(unsigned long sym) {
    const KeyCode code = XKeysymToKeycode(d(_dpy), sym);
    // Keycode 0 means the keymap has no key for this keysym, so nothing is sent.
    if (code == 0) return;
    // Level 0 is the unshifted symbol: on a US layout the key for "A" gives "a" there, so Shift is
    // held.
    const bool shift = XkbKeycodeToKeysym(d(_dpy), code, 0, 0) != sym;
    const KeyCode shift_code = XKeysymToKeycode(d(_dpy), XK_Shift_L);
    if (shift) XTestFakeKeyEvent(d(_dpy), shift_code, True, CurrentTime);
    XTestFakeKeyEvent(d(_dpy), code, True, CurrentTime);
    XTestFakeKeyEvent(d(_dpy), code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d(_dpy), shift_code, False, CurrentTime);
    XFlush(d(_dpy));
}

void XInput::key(const std::string& keysym_name) { _key(XStringToKeysym(keysym_name.c_str())); }

void XInput::chord(const std::string& modifier, const std::string& keysym_name) {
    const KeyCode mod = XKeysymToKeycode(d(_dpy), XStringToKeysym(modifier.c_str()));
    XTestFakeKeyEvent(d(_dpy), mod, True, CurrentTime);
    _key(XStringToKeysym(keysym_name.c_str()));
    XTestFakeKeyEvent(d(_dpy), mod, False, CurrentTime);
    XFlush(d(_dpy));
}

void XInput::type(const std::string& ascii) {
    // Printable ASCII keysyms equal their character codes, so 'a' goes in as 0x61.
    for (char c : ascii) _key(c == ' ' ? XK_space : static_cast<unsigned long>(static_cast<unsigned char>(c)));
}

void XInput::close_window(unsigned long window) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d(_dpy), "WM_PROTOCOLS", False);
    // With format 32 the payload is read as longs: l[0] the protocol, l[1] the time.
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d(_dpy), "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d(_dpy), window, False, NoEventMask, &ev);
    XFlush(d(_dpy));
}

}  // namespace kestrovan::test
