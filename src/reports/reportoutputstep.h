#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class CommonData;
class QSettings;
class QWidget;
class ReportOpener;
class ReportsJobsModel;
struct ReportJob;

// Hands a finished report job to the report generator: checks the job, the
// generator, both files and the format, asks once for the export folder of a
// file ("Reports/UseDefaultPath", "Reports/DefaultPath"), builds the command line
// and runs the generator through ReportOpener, which opens what it wrote; a
// written file that no program opens is shown with its folder and path, and
// a preview (a temporary file) that none opens can be saved as a copy into
// the export folder.
// While the generator starts the job reads "Запуск.." (status 101) for a few
// seconds.
//
// GUI thread only. Message boxes and folder dialogs never block.
class ReportOutputStep : public QObject
{
    Q_OBJECT
public:
    // Services; none is owned, any but model may be null.
    ReportOutputStep(ReportsJobsModel *model, QSettings *settings, CommonData *commonData, QObject *parent = nullptr);
    ~ReportOutputStep() override;

    // The folder of the report generator; the program's own folder unless set.
    void setProgramFolder(const QString &folder);
    QString programFolder() const;
    void setDialogParent(QWidget *parent);
    // Reads "Reports/UseDefaultPath" and "Reports/DefaultPath".
    void loadSettings();

    // format: "lm", "pdf" or "xls"; empty with formatError saying why (the
    // operator is told, and the job stays as it was).
    void openReport(const ReportJob *job, const QString &format, const QString &formatError);

    // Test-only: what starts the generator in place of the opener (nothing
    // is opened then) and how long a job shows "Запуск.." after it.
    void setReporterStarter(std::function<bool(const QString &program, const QStringList &arguments)> starter);
    void setOpeningDelay(int msec);
    ReportOpener *reportOpener() const;

signals:
    // A job's new status (101 while the generator starts, -1 for a job whose
    // files are gone); the second argument is the job id.
    void progressChanged(int progress, int uid);

private:
    QWidget *dialogParent() const;
    // The export folder: the default one, or the one the operator chooses
    // (and perhaps makes the default); chosen runs only with a folder.
    void chooseExportFolder(std::function<void(const QString &folder)> chosen);
    void startReporter(int id, QStringList arguments, const QString &folder);
    // The file name (without extension) of the job's report in an export folder.
    static QString exportName(const ReportJob &job);
    // path is the job's preview, written beside its result and gone with it.
    bool isPreview(int id, const QString &path) const;
    // The report was written but no program opened it: where it is, with
    // its folder to open and its path to copy; a preview instead offers
    // to save a copy, since it goes with the program.
    void showNotOpened(int id, const QString &path);
    void showPreviewNotOpened(int id, const QString &path);
    // Copies the preview into folder under the report's file name, then
    // opens the copy.
    void saveCopy(int id, const QString &preview, const QString &folder);

    ReportsJobsModel *m_model;
    QSettings *m_settings;
    CommonData *m_commonData;
    QString m_programFolder;
    QPointer<QWidget> m_dialogParent;
    bool m_useDefaultPath = false;
    QString m_defaultPath;
    int m_openingMs = 5000;
    std::function<bool(const QString &program, const QStringList &arguments)> m_startReporter;
    ReportOpener *m_opener;
};
