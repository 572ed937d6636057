#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace warble::test
{
    /** A plug-in host's own top-level window on the X server, made on a connection of the host's
        for a plug-in's editor to be embedded in, and the user in front of it: the pointer and the
        keys reach the server through XTest, as a real mouse's and keyboard's do, so that the
        plug-in meets them exactly as it meets a user's. Points are in the window's own pixels. */
    class X11HostWindow
    {
    public:
        X11HostWindow (int width, int height);
        ~X11HostWindow();

        X11HostWindow (const X11HostWindow&) = delete;
        X11HostWindow& operator= (const X11HostWindow&) = delete;

        bool isOpen() const noexcept            { return window != 0; }
        ::Display* getDisplay() const noexcept  { return display; }
        ::Window getWindow() const noexcept     { return window; }

        /** Gives this window the keyboard, as a host's window has it while the user works in it. */
        void takeKeyboardFocus();

        /** The window that has the keyboard focus now, as the server tells it. */
        ::Window keyboardFocus() const;

        /** A press and release of the left button at a point; twice in a row is a double-click. */
        void click (int x, int y, int times = 1);

        /** The left button pressed at one point, moved to another in small steps and let go. */
        void drag (int fromX, int fromY, int toX, int toY);

        void movePointer (int x, int y);

        /** The mouse wheel turned a notch up (X's button 4) with the pointer at a point. */
        void turnWheelUp (int x, int y);

        /** A press and release of the key that types this symbol. */
        void typeKey (KeySym key);

        /** How many presses of this key this window has received since it was last asked. */
        int takeKeyPresses (KeySym key);

        /** The one viewable window that a plug-in embedded in this one, or 0. */
        ::Window embeddedWindow() const;

        struct Size { int width = 0, height = 0; };
        Size sizeOf (::Window other) const;

        /** A window's pixels as 0xRRGGBB, row by row. */
        struct Picture
        {
            int width = 0, height = 0;
            std::vector<std::uint32_t> pixels;

            std::uint32_t at (int x, int y) const  { return pixels[(size_t) (y * width + x)]; }
        };

        Picture capture (::Window other) const;

    private:
        void moveTo (int x, int y);

        ::Display* display = nullptr;
        ::Window window = 0;
        std::vector<XEvent> keyEvents;
    };
}
