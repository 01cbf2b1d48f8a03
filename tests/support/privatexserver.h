#pragma once

// A private Xvfb for the tests that look at windows on a real X server.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace jdl::test {

// An Xvfb of this test's own. It picks a free display itself (-displayfd) and
// writes the display's number once it accepts connections, so that tests
// running side by side never meet.
class PrivateXServer
{
public:
    ~PrivateXServer() { stop(); }

    // screen: the screen's size and depth, as Xvfb takes it.
    bool start(std::string *why, const char *screen = "1280x1024x24")
    {
        int fds[2];
        if (pipe(fds) != 0) {
            *why = std::string("pipe: ") + std::strerror(errno);
            return false;
        }
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const std::string fd = std::to_string(fds[1]);
        const char *argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp",
                              "-screen", "0", screen, nullptr};
        // The server never outlives the test (aborted by a sanitizer or
        // killed by a timeout) and keeps none of the test's descriptors but
        // the display pipe, so it holds no build lock nor CTest's output
        // pipe: only async-signal-safe calls between fork and exec.
        const int displayFd = fds[1];
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (int other = 3; other < 1024; ++other) {
                if (other != displayFd)
                    close(other);
            }
            execvp("Xvfb", const_cast<char **>(argv));
            _exit(127);
        }
        const int spawnError = errno;
        close(fds[1]);
        if (m_pid < 0) {
            close(fds[0]);
            m_pid = -1;
            *why = std::string("Xvfb cannot be started: ") + std::strerror(spawnError);
            return false;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && poll(&p, 1, 30000) > 0) {
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            number.append(buffer, static_cast<size_t>(n));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            stop();
            *why = "Xvfb started but gave no display";
            return false;
        }
        m_display = ":" + number.substr(0, number.find('\n'));
        return true;
    }

    void stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    const std::string &display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace jdl::test
