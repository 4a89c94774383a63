#pragma once

#include <QCoreApplication>
#include <QMap>
#include <QProcess>
#include <QString>

#include <csignal>

#include "localdatabase/localdatabase.h"

// A start of the program killed (kill -9, a power cut) while it replaces an
// unusable cache file: the test program runs itself again as a child that
// prepares the file as a start does and dies at the step named. The test's
// main() hands its arguments to runChild() first.
namespace CutShortStart {

inline const char Argument[] = "--start-cut-short-while-replacing";

// The steps a start is killed after ("recorded", "file-moved", "kept",
// "fresh-copy-made", "fresh-copy-tuned", "fresh-copy-marked"); "prepared"
// ends it once the file is prepared, before anything is told, as closing
// the program then would.
inline const QMap<QString, LocalDatabase::ReplaceStep> &killSteps()
{
    static const QMap<QString, LocalDatabase::ReplaceStep> steps{
        {QStringLiteral("recorded"), LocalDatabase::ReplaceStep::Recorded},
        {QStringLiteral("file-moved"), LocalDatabase::ReplaceStep::FileMoved},
        {QStringLiteral("kept"), LocalDatabase::ReplaceStep::Kept},
        {QStringLiteral("fresh-copy-made"), LocalDatabase::ReplaceStep::FreshCopyMade},
        {QStringLiteral("fresh-copy-tuned"), LocalDatabase::ReplaceStep::FreshCopyTuned},
        {QStringLiteral("fresh-copy-marked"), LocalDatabase::ReplaceStep::FreshCopyMarked},
    };
    return steps;
}

// The child: prepares argv[2] from the reference argv[3], killed at the step
// argv[4]. -1 when the arguments do not ask for it.
inline int runChild(int argc, char **argv)
{
    if (argc != 5 || qstrcmp(argv[1], Argument) != 0)
        return -1;
    QCoreApplication app(argc, argv);
    const QString when = QString::fromLocal8Bit(argv[4]);
    if (killSteps().contains(when)) {
        const LocalDatabase::ReplaceStep due = killSteps().value(when);
        LocalDatabase::setReplaceStepHook([due](LocalDatabase::ReplaceStep step) {
            if (step == due)
                std::raise(SIGKILL);
        });
    }
    return LocalDatabase::prepareDatabase(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]))
                   .path.isEmpty()
               ? 2
               : 0;
}

// Runs the child on path and waits for it; true when it ended as asked:
// killed at the step (which it reached), or ended after the preparation.
inline bool run(const QString &path, const QString &reference, const QString &step)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(Argument), path, reference, step});
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return false;
    }
    if (killSteps().contains(step))
        return child.exitStatus() == QProcess::CrashExit;
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

}
