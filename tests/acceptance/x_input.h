// Real input through the XTEST extension, as a user's mouse and keyboard give
// it, and the close message a title bar's button sends. Kept apart from the
// walk so that the X headers' macros never meet gtest's or Qt's.
#pragma once

#include <string>

namespace kestrovan::test {

class XInput {
public:
    explicit XInput(const std::string& display);
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;
    bool ok() const { return _dpy != nullptr; }
    void click(int x, int y);
    // One key by its X keysym name ("Return", "Escape", "Tab").
    void key(const std::string& keysym_name);
    // A key with a modifier held ("Control_L", "a").
    void chord(const std::string& modifier, const std::string& keysym_name);
    // Printable ASCII text, shift pressed where the keymap needs it.
    void type(const std::string& ascii);
    // WM_PROTOCOLS / WM_DELETE_WINDOW to a top-level window.
    void close_window(unsigned long window);

private:
    void _key(unsigned long sym);
    void* _dpy;
};

}  // namespace kestrovan::test
