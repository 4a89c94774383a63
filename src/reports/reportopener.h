#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Runs the report generator for a job and opens the file it wrote. The
// generator is told only to write (REPORTER_NO_OPEN) and prints the written
// file's path; this class then opens that file with the desktop's viewer,
// so that a file no program opens is noticed and reported with its path
// instead of being lost silently.
//
// GUI thread. Nothing blocks: the outcome of each run comes as one of the
// signals. A run still going when the opener is destroyed is stopped.
class ReportOpener : public QObject
{
    Q_OBJECT
public:
    explicit ReportOpener(QObject *parent = nullptr);
    ~ReportOpener() override;

    void run(int jobId, const QString &program, const QStringList &arguments);
    // Opens a file or folder with the viewer; done gets whether a program
    // took it.
    void open(const QString &path, std::function<void(bool opened)> done);

    // The program that opens files and folders ("xdg-open" on Linux, found
    // on the PATH); empty when there is none. Settable for tests.
    QString viewer() const;
    void setViewer(const QString &program);

signals:
    void startFailed(int jobId);
    void generatorFailed(int jobId, const QString &error);
    void opened(int jobId, const QString &path);
    // The report was written to path, but no program opened it.
    void notOpened(int jobId, const QString &path);

private:
    QString m_viewer;
    bool m_viewerSet = false;
};
