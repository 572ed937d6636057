/*
 * Gives a test a host window on the X server and acts on it as a user would. The constructor
 * creates and maps a top-level window on one connection shared by the whole process, and waits
 * until the map is done. The input methods move the pointer, press buttons and type keys as device
 * events through XTest, and each public one ends with XSync, so the server has handled them before
 * the call returns. The queries read back focus, children, sizes and pixels through the same
 * connection, which no code here ever closes.
 */
#include "X11HostWindow.h"

#include "XErrorLog.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>


namespace warble::test
{
    namespace
    {
        /** The host's one connection, open for as long as the program runs: an X server resets
            when its last client leaves (plug-ins close theirs with their editors), forgetting
            every atom and turning away whoever connects meanwhile. */
        ::Display* hostConnection()
        {
            // Opened on the first call only; if it fails, the null result is kept, and every later
            // window stays unopened.
            static auto* const display = XOpenDisplay (nullptr);
            return display;
        }
    }

    X11HostWindow::X11HostWindow (int width, int height)
        : display (hostConnection())
    {
        // A host keeps going past errors that a plug-in's requests meet.
        XErrorLog::install();

        // With no connection the window stays 0, so isOpen() reports false and the destructor does
        // nothing.
        if (display == nullptr)
            return;

        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, (unsigned) width, (unsigned) height, 0, 0, 0);
        // KeyPress is selected so takeKeyPresses can count presses; StructureNotify is selected
        // for the MapNotify wait below.
        XSelectInput (display, window, KeyPressMask | StructureNotifyMask);
        XMapWindow (display, window);

        // On a display without a window manager the window is mapped at once; with one, once the
        // manager has framed it. The plug-in, on a connection of its own, needs it to exist.
        XEvent event;
        // XWindowEvent blocks, and any other structure events that come first, such as a reparent
        // by a window manager, are taken off the queue and skipped.
        do
            XWindowEvent (display, window, StructureNotifyMask, &event);
        while (event.type != MapNotify);
    }

    X11HostWindow::~X11HostWindow()
    {
        if (display == nullptr)
            return;

        if (window != 0)
            XDestroyWindow (display, window);

        // Syncing makes the server remove the window before the caller goes on, while the shared
        // connection stays open for the next window.
        XSync (display, False);
    }

    void X11HostWindow::takeKeyboardFocus()
    {
        // If this window stops being viewable, focus reverts to its parent; the sync lets
        // keyboardFocus see the change at once.
        XSetInputFocus (display, window, RevertToParent, CurrentTime);
        XSync (display, False);
    }

    ::Window X11HostWindow::keyboardFocus() const
    {
        ::Window focus = 0;
        int revertTo = 0;
        XGetInputFocus (display, &focus, &revertTo);
        return focus;
    }

    void X11HostWindow::moveTo (int x, int y)
    {
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        // XTest moves the pointer in screen coordinates, so the point is first translated from
        // this window's pixels to the root window's.
        XTranslateCoordinates (display, window, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent (display, DefaultScreen (display), rootX, rootY, CurrentTime);
    }

    void X11HostWindow::movePointer (int x, int y)
    {
        // moveTo does not sync, so the motion only counts as handled once this sync returns.
        moveTo (x, y);
        XSync (display, False);
    }

    void X11HostWindow::click (int x, int y, int times)
    {
        moveTo (x, y);

        // All the presses are sent back to back before one sync, so times = 2 arrives as a
        // double-click.
        for (int i = 0; i < times; ++i)
        {
            XTestFakeButtonEvent (display, Button1, True, CurrentTime);
            XTestFakeButtonEvent (display, Button1, False, CurrentTime);
        }

        XSync (display, False);
    }

    void X11HostWindow::turnWheelUp (int x, int y)
    {
        moveTo (x, y);
        XTestFakeButtonEvent (display, Button4, True, CurrentTime);
        XTestFakeButtonEvent (display, Button4, False, CurrentTime);
        XSync (display, False);
    }

    void X11HostWindow::drag (int fromX, int fromY, int toX, int toY)
    {
        moveTo (fromX, fromY);
        XTestFakeButtonEvent (display, Button1, True, CurrentTime);

        constexpr int steps = 20;

        // The multiplication comes before the division, so the last step lands exactly on the
        // target. For example, from 0 to 7 gives 0 at step 1 and 7 at step 20.
        for (int step = 1; step <= steps; ++step)
            moveTo (fromX + (toX - fromX) * step / steps, fromY + (toY - fromY) * step / steps);

        XTestFakeButtonEvent (display, Button1, False, CurrentTime);
        XSync (display, False);
    }

    void X11HostWindow::typeKey (KeySym key)
    {
        const auto code = XKeysymToKeycode (display, key);
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        XSync (display, False);
    }

    int X11HostWindow::takeKeyPresses (KeySym key)
    {
        int presses = 0;
        XEvent event;

        // XCheckWindowEvent does not block. It drains every queued key press for this window,
        // including presses of other keys, which are dropped without being counted. Index 0 is the
        // unshifted symbol.
        while (XCheckWindowEvent (display, window, KeyPressMask, &event))
            if (XLookupKeysym (&event.xkey, 0) == key)
                ++presses;

        return presses;
    }

    ::Window X11HostWindow::embeddedWindow() const
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int numChildren = 0;
        ::Window found = 0;

        // Children come bottom to top in stacking order, so if several are viewable, the topmost
        // one is kept.
        if (XQueryTree (display, window, &root, &parent, &children, &numChildren) != 0)
        {
            for (unsigned int i = 0; i < numChildren; ++i)
            {
                XWindowAttributes attributes;

                if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                    found = children[i];
            }
        }

        // Xlib allocates the list, which must be freed with XFree; it is null when there are no
        // children.
        if (children != nullptr)
            XFree (children);

        return found;
    }

    X11HostWindow::Size X11HostWindow::sizeOf (::Window other) const
    {
        XWindowAttributes attributes;

        // A 0 window or a failed query both give a size of 0 by 0.
        if (other == 0 || XGetWindowAttributes (display, other, &attributes) == 0)
            return {};

        return { attributes.width, attributes.height };
    }

    X11HostWindow::Picture X11HostWindow::capture (::Window other) const
    {
        const auto size = sizeOf (other);
        Picture picture { size.width, size.height, {} };

        if (size.width == 0 || size.height == 0)
            return picture;

        auto* image = XGetImage (display, other, 0, 0, (unsigned) size.width, (unsigned) size.height, AllPlanes, ZPixmap);

        // A failed read returns a picture of size 0 by 0 with no pixels.
        if (image == nullptr)
            return {};

        picture.pixels.reserve ((size_t) (size.width * size.height));

        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                picture.pixels.push_back ((std::uint32_t) (XGetPixel (image, x, y) & 0xffffff));

        XDestroyImage (image);
        return picture;
    }
}
