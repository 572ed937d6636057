#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace warble::test
{
    /** The tests' one handler for X errors. Xlib's error handler belongs to the whole process, and
        its default ends the process at the first error; a window made on a bare X server (no
        window manager, as under Xvfb) can meet errors that are not the test's concern, and a
        plug-in loaded into a test's process reports its errors to the same handler. This one
        records every error instead, from any thread and any connection, so that a test can look
        at the errors met while it ran, or only survive them.

        Constructing a log installs the handler (it then stays for the process) and starts reading
        from that moment. */
    class XErrorLog
    {
    public:
        XErrorLog();

        /** Installs the handler without watching, for a test that only needs to survive errors. */
        static void install();

        /** The errors met since this log was made, each as "BadAtom (invalid Atom parameter) in
            ChangeProperty". */
        std::vector<std::string> errors() const;

    private:
        std::size_t start;
    };
}
