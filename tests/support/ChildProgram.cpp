/*
 * Runs a command through posix_spawnp, with its standard output, its standard error (or both in
 * one stream) and, when asked, its standard input on pipes. A reader thread polls the read ends
 * until they close, appending each chunk under outputLock to its own stream and to the combined
 * output. The end is found either by a non-blocking waitpid in isRunning or by a blocking one
 * after SIGKILL in killAndReap. Either way recordEnd stores the status, sets programEnded so the
 * reader stops waiting on silent pipes, and joins the reader, so the output is complete once an
 * end is recorded.
 */
#include "support/ChildProgram.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared here because the standard headers need not declare it; environmentFor copies the test's
// variables from it.
extern char** environ;

namespace warble::test
{
    namespace
    {
        /** The spawn settings, released however the start goes. */
        struct SpawnSettings
        {
            // The destructor releases both objects on every return from the constructor once they
            // are made, including a failed spawn.
            SpawnSettings()
            {
                posix_spawn_file_actions_init (&actions);
                posix_spawnattr_init (&attributes);
            }

            ~SpawnSettings()
            {
                posix_spawn_file_actions_destroy (&actions);
                posix_spawnattr_destroy (&attributes);
            }

            posix_spawn_file_actions_t actions;
            posix_spawnattr_t attributes;
        };

        // Keeps inherited variables that are neither removed nor overridden, then appends the
        // overrides; with HOME and DISPLAY inherited, DISPLAY removed and HOME set to /x, the
        // child gets only HOME=/x.
        std::vector<std::string> environmentFor (const ChildProgram::Settings& settings)
        {
            std::vector<std::string> environment;

            for (auto** variable = environ; *variable != nullptr; ++variable)
            {
                // A variable with no '=' is matched by its whole text.
                const auto name = juce::String (*variable).upToFirstOccurrenceOf ("=", false, false);

                if (! settings.removedEnvironment.contains (name) && settings.environment.count (name) == 0)
                    environment.emplace_back (*variable);
            }

            for (const auto& [name, value] : settings.environment)
                environment.push_back ((name + "=" + value).toStdString());

            return environment;
        }

        // The pointers point into the strings' own buffers, so the strings must stay alive and
        // unchanged until the spawn returns; the final null ends the array as argv and envp
        // require.
        std::vector<char*> pointersTo (std::vector<std::string>& strings)
        {
            std::vector<char*> pointers;

            for (auto& string : strings)
                pointers.push_back (string.data());

            pointers.push_back (nullptr);
            return pointers;
        }

        // Setting -1 afterwards makes a second call harmless, which the cleanup paths and the
        // reader's final loop rely on.
        void closeIfOpen (int& descriptor)
        {
            if (descriptor >= 0)
                close (descriptor);

            descriptor = -1;
        }
    }

    ChildProgram::ChildProgram (const juce::StringArray& command, const Settings& settings)
    {
        if (command.isEmpty())
        {
            exitStatus = ExitStatus::couldNotStart ("no command");
            return;
        }

        // -1 marks a pipe that was not made, so the cleanup below closes only the ends that exist.
        int outputPipe[2] { -1, -1 }, errorPipe[2] { -1, -1 }, typedPipe[2] { -1, -1 };

        // Close-on-exec keeps these ends out of the child; the dup2 actions below give descriptors
        // 0 to 2 without the flag. The error pipe is made only when not merged, the typed pipe
        // only with typedInput.
        if (pipe2 (outputPipe, O_CLOEXEC) != 0 || (! settings.mergeStandardError && pipe2 (errorPipe, O_CLOEXEC) != 0)
            || (settings.typedInput && pipe2 (typedPipe, O_CLOEXEC) != 0))
        {
            exitStatus = ExitStatus::couldNotStart ("no pipe: " + juce::String (std::strerror (errno)));

            for (auto* descriptor : { &outputPipe[0], &outputPipe[1], &errorPipe[0], &errorPipe[1], &typedPipe[0], &typedPipe[1] })
                closeIfOpen (*descriptor);

            return;
        }

        SpawnSettings spawn;

        // As from a shell: nothing to read (or what the test types), every signal at its default
        // and none blocked, and a process group of its own so that a kill reaches whatever it
        // starts.
        if (settings.typedInput)
            posix_spawn_file_actions_adddup2 (&spawn.actions, typedPipe[0], STDIN_FILENO);
        else
            posix_spawn_file_actions_addopen (&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

        posix_spawn_file_actions_adddup2 (&spawn.actions, outputPipe[1], STDOUT_FILENO);
        // When merged, both descriptors duplicate the same write end, so writes to either keep
        // their order in one stream.
        posix_spawn_file_actions_adddup2 (&spawn.actions, settings.mergeStandardError ? outputPipe[1] : errorPipe[1], STDERR_FILENO);

        if (settings.workingDirectory != juce::File())
            posix_spawn_file_actions_addchdir_np (&spawn.actions, settings.workingDirectory.getFullPathName().toRawUTF8());

        sigset_t noSignals, allSignals;
        sigemptyset (&noSignals);
        sigfillset (&allSignals);
        // An empty mask and every signal reset to default undo whatever the test process blocked
        // or handled; group 0 makes the child's pid its group id, which kill() signals as -pid.
        posix_spawnattr_setsigmask (&spawn.attributes, &noSignals);
        posix_spawnattr_setsigdefault (&spawn.attributes, &allSignals);
        posix_spawnattr_setpgroup (&spawn.attributes, 0);
        posix_spawnattr_setflags (&spawn.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

        std::vector<std::string> arguments;

        for (const auto& argument : command)
            arguments.push_back (argument.toStdString());

        auto environment = environmentFor (settings);
        auto argumentPointers = pointersTo (arguments);
        auto environmentPointers = pointersTo (environment);

        // posix_spawnp returns an error number instead of setting errno, hence strerror (failure)
        // below.
        const auto failure = posix_spawnp (&pid, argumentPointers[0], &spawn.actions, &spawn.attributes,
                                           argumentPointers.data(), environmentPointers.data());
        // The parent drops the child's ends at once: the read ends reach end-of-file only when
        // every writer has closed, and the child's stdin sees end-of-file once inputPipe closes.
        closeIfOpen (outputPipe[1]);
        closeIfOpen (errorPipe[1]);
        closeIfOpen (typedPipe[0]);
        inputPipe = typedPipe[1];

        if (failure != 0)
        {
            pid = -1;
            exitStatus = ExitStatus::couldNotStart (command[0] + ": " + juce::String (std::strerror (failure)));
            closeIfOpen (outputPipe[0]);
            closeIfOpen (errorPipe[0]);
            closeIfOpen (inputPipe);
            return;
        }

        // The error read end is -1 when merged; poll skips negative descriptors.
        reader = std::thread ([this, out = outputPipe[0], err = errorPipe[0]] { readUntilClosed (out, err); });
    }

    ChildProgram::ChildProgram (const juce::StringArray& command)
        : ChildProgram (command, Settings {})
    {
    }

    ChildProgram::~ChildProgram()
    {
        // Closing the input first lets a program reading it see end-of-file before any kill.
        closeIfOpen (inputPipe);

        if (isRunning())
            killAndReap (std::nullopt);
    }

    bool ChildProgram::isRunning()
    {
        // Once a status is recorded the pid has been reaped, so it is never waited for again.
        if (pid <= 0 || exitStatus.has_value())
            return false;

        int waitStatus = 0;
        const auto waited = waitpid (pid, &waitStatus, WNOHANG);

        // EINTR counts as still running for now; any other error records an end so that callers
        // never loop forever.
        if (waited == pid)
            recordEnd (ExitStatus::fromWaitStatus (waitStatus));
        else if (waited < 0 && errno != EINTR)
            recordEnd (ExitStatus::couldNotStart ("lost track of process " + juce::String (pid) + ": " + juce::String (std::strerror (errno))));

        return ! exitStatus.has_value();
    }

    std::optional<ExitStatus> ChildProgram::waitForExit (int timeoutMs)
    {
        // Pauses double from 1 ms up to 20 ms, cut to the time left: for 10 ms it sleeps 1, 2, 4,
        // then 3, and returns nothing.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        auto pauseMs = 1;

        while (isRunning())
        {
            const auto remainingMs = deadline - juce::Time::getMillisecondCounterHiRes();

            if (remainingMs <= 0.0)
                return std::nullopt;

            juce::Thread::sleep (juce::jmin (pauseMs, (int) std::ceil (remainingMs)));
            pauseMs = juce::jmin (pauseMs * 2, 20);
        }

        return exitStatus;
    }

    ExitStatus ChildProgram::waitForExitOrKill (int timeoutMs)
    {
        if (const auto ended = waitForExit (timeoutMs))
            return *ended;

        // The timeout status replaces the wait status, unless the program ended by itself just
        // before the kill.
        killAndReap (ExitStatus::timedOut (timeoutMs));
        return *exitStatus;
    }

    void ChildProgram::terminate()
    {
        // Unlike kill(), this reaches only the program, not its process group.
        if (isRunning())
            ::kill (pid, SIGTERM);
    }

    bool ChildProgram::type (const juce::String& text)
    {
        // Also -1 without typedInput.
        if (inputPipe < 0)
            return false;

        // A program that has closed its input raises SIGPIPE for the writer: held back on this
        // thread and taken out again, so that it fails the write rather than ending the test.
        sigset_t pipeSignal, previous;
        sigemptyset (&pipeSignal);
        sigaddset (&pipeSignal, SIGPIPE);
        // Blocked, SIGPIPE stays pending and the write fails with EPIPE, which ends the loop with
        // a short count.
        pthread_sigmask (SIG_BLOCK, &pipeSignal, &previous);

        const auto utf8 = text.toStdString();
        size_t written = 0;

        // Partial writes are continued from where they stopped.
        while (written < utf8.size())
        {
            const auto numWritten = write (inputPipe, utf8.data() + written, utf8.size() - written);

            if (numWritten < 0 && errno == EINTR)
                continue;

            if (numWritten <= 0)
                break;

            written += (size_t) numWritten;
        }

        const timespec noWait {};

        // Drains the pending SIGPIPE with a zero timeout, so it is not delivered when the old mask
        // returns.
        while (sigtimedwait (&pipeSignal, nullptr, &noWait) == SIGPIPE)
        {
        }

        pthread_sigmask (SIG_SETMASK, &previous, nullptr);
        return written == utf8.size();
    }

    void ChildProgram::kill()
    {
        // The negative pid signals every process in the group.
        if (isRunning())
            ::kill (-pid, SIGKILL);
    }

    juce::String ChildProgram::getOutput() const
    {
        const std::scoped_lock lock (outputLock);
        // The whole buffer is decoded at once, so a chunk that split a character is joined again.
        return juce::String::fromUTF8 (output.data(), (int) output.size());
    }

    juce::String ChildProgram::getStandardOutput() const
    {
        const std::scoped_lock lock (outputLock);
        return juce::String::fromUTF8 (standardOutput.data(), (int) standardOutput.size());
    }

    juce::String ChildProgram::getStandardError() const
    {
        const std::scoped_lock lock (outputLock);
        return juce::String::fromUTF8 (standardError.data(), (int) standardError.size());
    }

    void ChildProgram::killAndReap (const std::optional<ExitStatus>& reportedEnd)
    {
        // kill() calls isRunning(), which can itself record the end.
        kill();

        // It may have ended by itself just before the kill.
        if (exitStatus.has_value())
            return;

        int waitStatus = 0;

        while (waitpid (pid, &waitStatus, 0) < 0 && errno == EINTR)
        {
        }

        // A reported end, such as a timeout, wins over the wait status.
        recordEnd (reportedEnd.value_or (ExitStatus::fromWaitStatus (waitStatus)));
    }

    void ChildProgram::recordEnd (const ExitStatus& status)
    {
        exitStatus = status;
        // Tells the reader to switch to its grace timeout; the join below then waits at most about
        // graceMs past the last output.
        programEnded = true;

        // Once the reader returns, the output is complete.
        if (reader.joinable())
            reader.join();
    }

    void ChildProgram::readUntilClosed (int outputPipe, int errorPipe)
    {
        // Index 0 is standard output and 1 standard error, matching destinations.
        pollfd streams[2] { { outputPipe, POLLIN, 0 }, { errorPipe, POLLIN, 0 } };
        std::string* const destinations[2] { &standardOutput, &standardError };
        std::vector<char> buffer (65536);

        // Until both pipes close. Once the program has ended, what is left in them is read, and a
        // process it left behind that keeps them open in silence stops the reading after a
        // moment instead of holding it forever.
        constexpr int pollMs = 50, graceMs = 200;

        while (streams[0].fd >= 0 || streams[1].fd >= 0)
        {
            const auto ended = programEnded.load();
            // While running, a 50 ms timeout rechecks programEnded; after the end, 200 ms of
            // silence stops the reading.
            const auto ready = poll (streams, 2, ended ? graceMs : pollMs);

            if (ready < 0 && errno != EINTR)
                break;

            if (ready == 0 && ended)
                break;

            for (int index = 0; index < 2 && ready > 0; ++index)
            {
                auto& stream = streams[index];

                // A closed stream has fd -1, which poll leaves with no events.
                if (stream.fd < 0 || stream.revents == 0)
                    continue;

                // One read per ready stream per poll; a hang-up makes read return 0, which closes
                // that stream.
                const auto numRead = read (stream.fd, buffer.data(), buffer.size());

                if (numRead > 0)
                {
                    const std::scoped_lock lock (outputLock);
                    destinations[index]->append (buffer.data(), (size_t) numRead);
                    output.append (buffer.data(), (size_t) numRead);
                }
                else if (numRead == 0 || (errno != EINTR && errno != EAGAIN))
                {
                    closeIfOpen (stream.fd);
                }
            }
        }

        // Closes whatever the grace timeout or a poll error left open.
        for (auto& stream : streams)
            closeIfOpen (stream.fd);
    }
}
