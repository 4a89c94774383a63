/*
 * Waits for the client process to end, then installs and turns the outcome into an exit code. A
 * repeating timer and one immediate call share the same step, which counts time while the process
 * lives and afterwards installs, finishes and quits.
 */
#include <QCoreApplication>
#include <QTimer>

#include "general/numericlocale.h"
#include "general/updatefeed.h"
#include "updatertool.h"

namespace {
constexpr int kPollMs = 100;
constexpr int kWaitLimitMs = 60000;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    NumericLocale::useCNumbers();
    QCoreApplication::setApplicationName(QStringLiteral("Updater"));

    UpdaterTool::Options options;
    QString error;
    UpdaterTool tool(UpdateFeed::builtInPublicKey());
    if (!UpdaterTool::parseArguments(QCoreApplication::arguments().mid(1), &options, &error)) {
        tool.log(QStringLiteral("Usage: Updater -dir FOLDER [-pid N] [-restart PROGRAM] [-del 1]: %1").arg(error));
        return 2;
    }
    tool.begin(options);

    // Files of a running client are not replaced: wait for it to end.
    int waited = 0;
    bool done = false;
    QTimer poll;
    const auto step = [&] {
        if (done)
            return;
        if (UpdaterTool::processRunning(options.clientPid)) {
            // The immediate call counts as well as the timer ticks, so the 600th step that finds
            // the process gives up: 600 * 100 = 60000.
            waited += kPollMs;
            if (waited < kWaitLimitMs)
                return;
            tool.log(QStringLiteral("The client %1 is still running; nothing installed").arg(options.clientPid));
            done = true;
            QCoreApplication::exit(1);
            return;
        }
        done = true;
        const bool installed = tool.install();
        tool.finish();
        QCoreApplication::exit(installed ? 0 : 1);
    };
    QObject::connect(&poll, &QTimer::timeout, &app, step);
    poll.start(kPollMs);
    // Queued rather than called directly, since QCoreApplication::exit has no effect before exec
    // has started the loop.
    QTimer::singleShot(0, &app, step);
    return app.exec();
}
