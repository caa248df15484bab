#pragma once

// For tests that put windows on an X display when there is one (they are run
// under Xvfb too): a bare X server without a window manager needs a little help.

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace XDisplaySupport
{
/** A display no X server offers. JUCE opens ":0" when DISPLAY is unset, so a
    run meant to be headless would use whatever server another test started
    there, and die when that test stops it. */
inline constexpr const char* absentDisplay = ":65535";

inline bool haveDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0 && std::strcmp (display, absentDisplay) != 0;
}

/** Call first in main: without a display of its own, the run stays headless. */
inline void keepHeadlessRunsHeadless()
{
    if (! haveDisplay())
        setenv ("DISPLAY", absentDisplay, 1);
}

/** JUCE looks up the window-manager atoms without creating them, and a bare X
    server with no window manager has none, so its windows would send property
    requests for atom 0. Before JUCE opens its display, this creates them on a
    connection of its own that stays open, since the server drops its atoms
    when the last client leaves. X is loaded the way JUCE loads it, at run time.
    Declare one at namespace scope, so it runs before JUCE opens its display. */
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        if (! haveDisplay())
            return;
        auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr)
            return;
        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
        if (openDisplay == nullptr || internAtom == nullptr || (display = openDisplay (nullptr)) == nullptr)
            return;
        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                  "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                  "_NET_WM_STATE_HIDDEN" })
            internAtom (display, name, 0);
    }

    void* display = nullptr;
};

/** The pointer moved and pressed through the XTest extension: the X server
    sends the windows the same events a user's mouse makes. Screen coordinates. */
class FakePointer
{
public:
    FakePointer()
    {
        if (! haveDisplay())
            return;
        auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        auto* xtest = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr || xtest == nullptr)
            return;
        auto openDisplay = reinterpret_cast<void* (*) (const char*)> (dlsym (x11, "XOpenDisplay"));
        flush = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XFlush"));
        fakeMotion = reinterpret_cast<int (*) (void*, int, int, int, unsigned long)> (dlsym (xtest, "XTestFakeMotionEvent"));
        fakeButton = reinterpret_cast<int (*) (void*, unsigned int, int, unsigned long)> (dlsym (xtest, "XTestFakeButtonEvent"));
        if (openDisplay != nullptr && flush != nullptr && fakeMotion != nullptr && fakeButton != nullptr)
            display = openDisplay (nullptr);
    }

    bool isAvailable() const { return display != nullptr; }

    void moveTo (int x, int y)
    {
        fakeMotion (display, -1, x, y, 0);
        flush (display);
    }

    /** The left button goes down (true) or up (false). */
    void setLeftButton (bool down)
    {
        fakeButton (display, 1, down ? 1 : 0, 0);
        flush (display);
    }

private:
    void* display = nullptr;
    int (*flush) (void*) = nullptr;
    int (*fakeMotion) (void*, int, int, int, unsigned long) = nullptr;
    int (*fakeButton) (void*, unsigned int, int, unsigned long) = nullptr;
};
} // namespace XDisplaySupport
