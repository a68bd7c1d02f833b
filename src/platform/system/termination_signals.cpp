#include "platform/system/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace plenvo {

namespace {

int g_pipe[2] = {-1, -1};

// Only async-signal-safe calls here.
void OnSignal(int signo)
{
    const int saved = errno;
    const char byte = char(signo);
    if (g_pipe[1] >= 0)
        (void)::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool WatchTerminationSignals(std::function<void()> onSignal)
{
    if (g_pipe[0] >= 0 || !QCoreApplication::instance())
        return false;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSignal = std::move(onSignal)] {
        char bytes[16];
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
        }
        onSignal();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &sa, nullptr) == 0 && ::sigaction(SIGHUP, &sa, nullptr) == 0;
}

} // namespace plenvo
