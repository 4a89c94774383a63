#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

// The updater program's work, started by the client as a copy of itself:
// waits until the client process has ended, checks every package listed in
// "updates.json" (its signed description against the key built into this
// program, the file's SHA-256 against the signed one), unpacks the packages
// into the program folder through the safe unzip, writes one "*.installed"
// record per installed package and the marker "updates/.installed", starts
// the client again and, asked to, removes its own copy. Every step goes to
// "updater.log" in the program folder and to the standard error.
class UpdaterTool
{
public:
    struct Options
    {
        QString folder;
        qint64 clientPid = 0;
        QString restartProgram;
        bool deleteSelf = false;
    };

    explicit UpdaterTool(const QByteArray &publicKey);

    // -dir FOLDER (required, an existing folder), -pid N, -restart PROGRAM, -del 1.
    static bool parseArguments(const QStringList &arguments, Options *options, QString *error);
    static bool processRunning(qint64 pid);

    // Opens the log in the folder; false when the folder is unusable.
    bool begin(const Options &options);
    // Checks and installs; true when every listed package was installed.
    bool install();
    // Starts the client again (when asked) and removes the copy (when asked).
    void finish();
    void log(const QString &text);

private:
    struct Checked
    {
        QString path;
        QString name;
        QString version;
        QString releaseDate;
    };

    bool checkPackages(QList<Checked> *checked);
    void endInstall(int installed);

    QByteArray m_publicKey;
    Options m_options;
    QFile m_log;
};
