/*
 * Starts the report generator as a child process, reads the written file's path from its output
 * and hands that path to a viewer. run leads to startFailed, to generatorFailed, or through open
 * to opened or notOpened. open can also be called alone and then answers only through its
 * callback. Each process belongs to the opener and deletes itself once its outcome is known.
 */
#include "reports/reportopener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QtDebug>

namespace {

const char kTag[] = "[ReportOpener]";

// The last non-empty line of a program's output: the generator prints the
// written file's path last, and its reason last when it fails.
QString lastLine(const QByteArray &output)
{
    // Trimming also removes the carriage return of Windows line ends. From
    // "a\r\n/tmp/r.html\r\n\r\n" the last piece trims to nothing and is skipped, and "/tmp/r.html"
    // is returned.
    const QStringList lines = QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = it->trimmed();
        if (!line.isEmpty())
            return line;
    }
    return QString();
}

} // namespace

ReportOpener::ReportOpener(QObject *parent)
    : QObject(parent)
{
}

ReportOpener::~ReportOpener() = default;

QString ReportOpener::viewer() const
{
    // The flag is separate from the text, so that an empty program can be set on purpose to mean
    // that there is no viewer. Without it the PATH is searched on each call.
    if (m_viewerSet)
        return m_viewer;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
#else
    return QString();
#endif
}

void ReportOpener::setViewer(const QString &program)
{
    m_viewer = program;
    m_viewerSet = true;
}

void ReportOpener::run(int jobId, const QString &program, const QStringList &arguments)
{
    auto *process = new QProcess(this);
    // setProcessEnvironment replaces the child's whole environment, so the variable is added to a
    // copy of the current one. The application's own environment stays unchanged.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("REPORTER_NO_OPEN"), QStringLiteral("1"));
    process->setProcessEnvironment(environment);
    connect(process, &QProcess::errorOccurred, this, [this, process, jobId](QProcess::ProcessError error) {
        // Only a failed start is handled here, because QProcess sends no finished signal after it.
        // A crash does reach finished, and handling it here as well would report the run twice.
        if (error != QProcess::FailedToStart)
            return;
        qWarning().noquote() << kTag << "the report generator does not start:" << process->errorString();
        process->deleteLater();
        emit startFailed(jobId);
    });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, process, jobId](int exitCode, QProcess::ExitStatus status) {
                // The deletion waits for the event loop, so the output can still be read below.
                process->deleteLater();
                const QString path = lastLine(process->readAllStandardOutput());
                // Exit code 0 alone is not enough: the last output line must also name an existing
                // file. A generator that ends with 0 but prints "Done" last counts as failed
                // unless a file of that name exists.
                if (status != QProcess::NormalExit || exitCode != 0 || path.isEmpty()
                    || !QFileInfo(path).isFile()) {
                    const QString error = lastLine(process->readAllStandardError());
                    qWarning().noquote() << kTag << "the report generator failed, code" << exitCode << error;
                    emit generatorFailed(jobId, error);
                    return;
                }
                open(path, [this, jobId, path](bool done) {
                    if (done)
                        emit opened(jobId, path);
                    else
                        emit notOpened(jobId, path);
                });
            });
    process->start(program, arguments);
}

// Without a viewer program done is called before this method returns; otherwise it is called
// later, from the viewer's process signals. Callers must cope with both.
void ReportOpener::open(const QString &path, std::function<void(bool)> done)
{
    const QString program = viewer();
    if (program.isEmpty()) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        // Without the desktop's opener there is nothing that would show it.
        qInfo().noquote() << kTag << "no program opens" << path;
        done(false);
#else
        done(QDesktopServices::openUrl(QUrl::fromLocalFile(path)));
#endif
        return;
    }
    auto *process = new QProcess(this);
    connect(process, &QProcess::errorOccurred, this, [process, done](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        done(false);
    });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [process, path, done](int exitCode, QProcess::ExitStatus status) {
                process->deleteLater();
                // The viewer's exit code decides: an opener such as xdg-open ends with a non-zero
                // code when no program takes the file.
                const bool ok = status == QProcess::NormalExit && exitCode == 0;
                if (!ok)
                    qInfo().noquote() << kTag << "no program opened" << path << "code" << exitCode;
                done(ok);
            });
    // The path is passed as one argument without a shell, so spaces and quotes in it need no
    // escaping.
    process->start(program, {path});
}
