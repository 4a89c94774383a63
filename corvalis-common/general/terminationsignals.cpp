#include "general/terminationsignals.h"

#include <QSocketNotifier>
#include <QtDebug>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One pair per process: the handler can only reach globals.
int s_pipe[2] = {-1, -1};
// Whether an object reads the pipe; catchEarly() leaves it unread.
bool s_watched = false;

const int kSignals[] = {SIGTERM, SIGINT};

void onSignal(int number)
{
    // Only async-signal-safe calls here; SA_RESETHAND has put the default back.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (::write(s_pipe[0], &byte, 1) < 0) {
        // The pipe is full of earlier signals: one of them is enough.
    }
    errno = saved;
}

// The pipe and the handlers; false when either could not be set up.
bool installHandlers()
{
    if (s_pipe[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_pipe) != 0) {
        qWarning() << "[TerminationSignals] No pipe for the termination signals:" << strerror(errno);
        s_pipe[0] = s_pipe[1] = -1;
        return false;
    }
    ::fcntl(s_pipe[0], F_SETFL, ::fcntl(s_pipe[0], F_GETFL) | O_NONBLOCK);

    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    bool installed = true;
    for (const int number : kSignals) {
        if (::sigaction(number, &action, nullptr) != 0)
            installed = false;
    }
    return installed;
}

}

bool TerminationSignals::catchEarly()
{
    return installHandlers();
}

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (s_watched) {
        qWarning() << "[TerminationSignals] The termination signals are already watched";
        return;
    }
    m_installed = installHandlers();
    if (s_pipe[1] < 0)
        return;
    s_watched = true;
    m_notifier = new QSocketNotifier(s_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    for (const int number : kSignals)
        std::signal(number, SIG_DFL);
    delete m_notifier;
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
    s_watched = false;
}

bool TerminationSignals::isInstalled() const
{
    return m_installed;
}

void TerminationSignals::readSignal()
{
    unsigned char byte = 0;
    if (::read(s_pipe[1], &byte, 1) != 1)
        return;
    qInfo().noquote() << "[TerminationSignals] Received"
                      << (byte == SIGINT ? "SIGINT" : byte == SIGTERM ? "SIGTERM" : "a signal") << "- ending the program";
    emit received(int(byte));
}
