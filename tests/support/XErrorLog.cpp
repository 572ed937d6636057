/*
 * Records X errors for the whole process. install() sets a handler that formats each error and
 * appends it, under a mutex, to one static list shared by every connection and thread. Each log
 * notes the list's length when it is made and returns only the entries added after that.
 */
#include "XErrorLog.h"

#include <X11/Xlib.h>

#include <mutex>

namespace warble::test
{
    namespace
    {
        std::mutex& logLock()
        {
            static std::mutex lock;
            return lock;
        }

        std::vector<std::string>& loggedErrors()
        {
            static std::vector<std::string> errors;
            return errors;
        }

        int recordError (Display* display, XErrorEvent* event)
        {
            char text[160] {};
            XGetErrorText (display, event->error_code, text, sizeof (text));

            char request[80] {};
            const auto code = std::to_string (event->request_code);
            // The request's own number is also the default text, used when the database has no
            // name for it.
            XGetErrorDatabaseText (display, "XRequest", code.c_str(), code.c_str(), request, sizeof (request));

            const std::scoped_lock lock (logLock());
            loggedErrors().push_back (std::string (text) + " in " + request);
            // Returning 0 lets Xlib carry on instead of ending the process.
            return 0;
        }
    }

    XErrorLog::XErrorLog()
    {
        install();
        const std::scoped_lock lock (logLock());
        start = loggedErrors().size();
    }

    void XErrorLog::install()
    {
        XSetErrorHandler (recordError);
    }

    std::vector<std::string> XErrorLog::errors() const
    {
        const std::scoped_lock lock (logLock());
        const auto& all = loggedErrors();
        // The list is never cleared, so start stays a valid offset.
        return { all.begin() + (std::ptrdiff_t) start, all.end() };
    }
}
