/*
 * Turns a finished report job into a document the operator can see or keep. openReport checks the
 * job and its files, gets an export folder where the format needs one, and passes on to
 * startReporter, which runs the generator through ReportOpener or a replaced starter. A file that
 * no program opened comes back to showNotOpened, which offers either its folder and path or, for a
 * temporary preview, a saved copy. Dialogs answer through callbacks, so later steps carry the
 * job's id and look the job up again, since it may have been removed meanwhile.
 */
#include "reports/reportoutputstep.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>
#include <QtDebug>

#include "general/commondata.h"
#include "general/utils.h"
#include "reports/reportjob.h"
#include "reports/reportopener.h"
#include "reports/reportslib.h"
#include "reports/reportsoptions.h"
#include "reports/reportsjobsmodel.h"
#include "reports/reportsmessages.h"
#include "stores/reportresult.h"

namespace {

const QString Tag = QStringLiteral("[ReportsTab]");
const QString ErrorTitle = QStringLiteral("Ошибка");

// Both name the same file or folder (the generator prints resolved paths).
bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    // canonicalFilePath resolves links but is empty for a missing file, so two different missing
    // files would compare as equal. For those the cleaned absolute paths are compared, where
    // "/tmp/a/../r.html" equals "/tmp/r.html".
    if (first.exists() && second.exists())
        return first.canonicalFilePath() == second.canonicalFilePath();
    return QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath());
}

// Writes a copy of source at target; an existing target is replaced only
// once the copy is whole.
bool copyFile(const QString &source, const QString &target, QString *error)
{
    // error must point to a string: it is written on each failure and left alone on success.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    // QSaveFile writes to a temporary file beside the target, so a failure midway leaves an
    // existing target as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = out.errorString();
        return false;
    }
    while (!in.atEnd()) {
        // A 150 KB file goes over in pieces of 64, 64 and 22 KB, so memory use does not grow with
        // the report. An empty piece counts as a failure only together with a read error.
        const QByteArray chunk = in.read(64 * 1024);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            *error = in.errorString();
            out.cancelWriting();
            return false;
        }
        // A short write, for example on a full disk, counts as a failure and not as something to
        // continue.
        if (out.write(chunk) != chunk.size()) {
            *error = out.errorString();
            out.cancelWriting();
            return false;
        }
    }
    // Only commit puts the new file in the target's place. It can still fail, so success is not
    // reported before it.
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

} // namespace

ReportOutputStep::ReportOutputStep(ReportsJobsModel *model, QSettings *settings, CommonData *commonData,
                                   QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_settings(settings)
    , m_commonData(commonData)
    , m_programFolder(QCoreApplication::applicationDirPath())
    , m_opener(new ReportOpener(this))
{
    connect(m_opener, &ReportOpener::startFailed, this, [] {
        ReportsMessages::open(nullptr, QMessageBox::Critical, ErrorTitle,
                              QStringLiteral("Генератор отчетов не запускается."));
    });
    // The generator's last error line is added when there is one; otherwise the general sentence
    // stands alone.
    connect(m_opener, &ReportOpener::generatorFailed, this, [this](int, const QString &error) {
        QString text = QStringLiteral("Генератор отчетов не создал отчет.");
        if (!error.isEmpty())
            text += QStringLiteral("\n\n") + error;
        ReportsMessages::open(dialogParent(), QMessageBox::Warning, ErrorTitle, text);
    });
    // The opened signal has no handler here: a report that is on the screen needs no message.
    connect(m_opener, &ReportOpener::notOpened, this, &ReportOutputStep::showNotOpened);
}

ReportOutputStep::~ReportOutputStep() = default;

void ReportOutputStep::setProgramFolder(const QString &folder)
{
    m_programFolder = folder;
}

QString ReportOutputStep::programFolder() const
{
    return m_programFolder;
}

void ReportOutputStep::setDialogParent(QWidget *parent)
{
    m_dialogParent = parent;
}

QWidget *ReportOutputStep::dialogParent() const
{
    return m_dialogParent;
}

void ReportOutputStep::loadSettings()
{
    // Without settings the members keep their present values. A missing path key gives an empty
    // folder, which chooseExportFolder treats as no default chosen yet.
    if (!m_settings)
        return;
    m_useDefaultPath =
        m_settings->value(ReportsOptions::UseDefaultPathKey, ReportsOptions::UseDefaultPathDefault).toBool();
    m_defaultPath = m_settings->value(ReportsOptions::DefaultPathKey).toString();
}

void ReportOutputStep::setReporterStarter(std::function<bool(const QString &, const QStringList &)> starter)
{
    // A starter set here replaces ReportOpener for the generator run. It only tells whether the
    // program started, so no generatorFailed or notOpened follows from such a run.
    m_startReporter = std::move(starter);
}

void ReportOutputStep::setOpeningDelay(int msec)
{
    m_openingMs = msec;
}

ReportOpener *ReportOutputStep::reportOpener() const
{
    return m_opener;
}

// The checks go from the job's state to the program, the template, the result and the format, and
// the first one that fails shows its message and ends the call. No status changes to Opening and
// no folder is asked for before all of them have passed.
void ReportOutputStep::openReport(const ReportJob *job, const QString &format, const QString &formatError)
{
    if (!job)
        return;
    QWidget *parent = dialogParent();
    if (job->status < 0) {
        ReportsMessages::open(parent, QMessageBox::Information, ErrorTitle, QStringLiteral("Нет данных для отчета."));
        return;
    }
    // A running job shows at most 99, so a status below Finished means that its result is not
    // saved yet.
    if (job->status < ReportJob::Finished) {
        ReportsMessages::open(parent, QMessageBox::Information, ErrorTitle,
                              QStringLiteral("Отчет еще не сформирован."));
        return;
    }
    const QString program = ReportsLib::reporterProgram(m_programFolder);
    // A missing generator leaves the job's status alone, because the result itself is intact. A
    // missing template or result file below sets the job to Failed.
    if (!ReportsLib::reporterExists(m_programFolder)) {
        qWarning().noquote() << Tag << "Reporter not found" << program;
        ReportsMessages::open(parent, QMessageBox::Critical, ErrorTitle, QStringLiteral("Генератор отчетов не найден."));
        return;
    }
    if (!QFileInfo::exists(job->templateFile)) {
        qWarning().noquote() << Tag << "Report template not found" << job->templateFile;
        emit progressChanged(ReportJob::Failed, job->id);
        ReportsMessages::open(parent, QMessageBox::Warning, ErrorTitle, QStringLiteral("Шаблон отчета не найден."));
        return;
    }
    if (job->resultFile.isEmpty() || !QFileInfo::exists(job->resultFile)) {
        qWarning().noquote() << Tag << "Report DB not found" << job->resultFile;
        emit progressChanged(ReportJob::Failed, job->id);
        ReportsMessages::open(parent, QMessageBox::Warning, ErrorTitle, QStringLiteral("Нет данных."));
        return;
    }
    // The zone passed on is the sum of both offsets: 2 from the common data and 3 from the local
    // clock give "-tz 5". Without common data only the local offset counts.
    const int zone = (m_commonData ? m_commonData->timeOffset : 0) + localUtcOffset();
    QStringList arguments{QStringLiteral("-tz"), QString::number(zone), QStringLiteral("-db"), job->resultFile,
                          QStringLiteral("-f"), job->templateFile};
    // Without a usable format nothing starts: no export folder is asked for
    // (nor stored) and the job does not read "Запуск..", as the operator is
    // told to choose a format first.
    if (format.isEmpty()) {
        ReportsMessages::open(parent, QMessageBox::Warning, ErrorTitle,
                              formatError.isEmpty() ? QStringLiteral("Выберите формат вывода отчета.") : formatError);
        return;
    }
    arguments << QStringLiteral("-e") << format;
    // The id is kept instead of the pointer, because the folder dialogs may stay open while the
    // job is removed.
    const int id = job->id;
    // The "lm" format starts without a folder, so startReporter adds neither -path nor -file.
    // Other formats wait until a folder is chosen.
    if (format == QLatin1String("lm"))
        startReporter(id, arguments, QString());
    else
        chooseExportFolder([this, id, arguments](const QString &folder) { startReporter(id, arguments, folder); });
}

// chosen is called only with a folder to use. If the operator cancels, nothing is called and the
// action simply ends. With a valid default folder the call comes before this method returns.
void ReportOutputStep::chooseExportFolder(std::function<void(const QString &folder)> chosen)
{
    QWidget *parent = dialogParent();
    const QString documents = ReportsLib::exportStartFolder();
    // The dialog is opened without blocking and outlives this call. It therefore lives on the
    // heap, deletes itself on closing, and its callbacks hold copies of the local values.
    const auto folderDialog = [this, parent, documents](const QString &title, std::function<void(QString)> chosen) {
        auto *dialog = new QFileDialog(parent, title, documents);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QFileDialog::fileSelected, this, [chosen](const QString &folder) { chosen(folder); });
        dialog->open();
    };

    if (m_useDefaultPath) {
        // m_defaultPath is read when this runs and not when it is created. The same step thus
        // serves both the stored folder and a new one picked after the warning.
        const auto useDefault = [this, chosen] {
            if (m_defaultPath.isEmpty())
                return;
            if (m_settings)
                m_settings->setValue(ReportsOptions::DefaultPathKey, m_defaultPath);
            chosen(m_defaultPath);
        };
        // The folder is checked on each use, since it may have been deleted or be on a drive that
        // is not connected. In that case the folder dialog opens only after the warning is
        // answered.
        if (!m_defaultPath.isEmpty() && QFileInfo(m_defaultPath).isDir()) {
            useDefault();
            return;
        }
        qDebug().noquote() << Tag << "Unknown path" << m_defaultPath;
        ReportsMessages::open(parent, QMessageBox::Warning, ErrorTitle,
                              QStringLiteral("Папка для отчетов указана не верно. Укажите новый путь."),
                              QMessageBox::Ok, [this, folderDialog, useDefault](QMessageBox::StandardButton) {
                                  folderDialog(QStringLiteral("Выберите папку для сохранения отчетов"),
                                               [this, useDefault](const QString &folder) {
                                                   m_defaultPath = folder;
                                                   useDefault();
                                               });
                              });
        return;
    }

    folderDialog(QStringLiteral("Выберите папку для сохранения отчета"), [this, chosen, parent,
                                                                          documents](const QString &folder) {
        if (folder.isEmpty())
            return;
        // A default folder is known but its use is turned off. The picked folder then serves this
        // one time and the question about a default is not asked.
        if (!m_defaultPath.isEmpty()) {
            chosen(folder);
            return;
        }
        QMessageBox *box = ReportsMessages::open(
            parent, QMessageBox::Question, QStringLiteral("Сохранение"),
            QStringLiteral("Установить эту папку по умолчанию?"), QMessageBox::Yes | QMessageBox::No,
            [this, chosen, folder, documents](QMessageBox::StandardButton button) {
                // Either answer goes on with the picked folder; the answer only decides what is
                // stored. Yes stores that folder as the default. No stores the start folder of the
                // dialog, and once loadSettings has read it, the path is no longer empty and the
                // question is not asked.
                m_useDefaultPath = button == QMessageBox::Yes;
                if (m_settings)
                    m_settings->setValue(ReportsOptions::UseDefaultPathKey, m_useDefaultPath);
                if (m_useDefaultPath) {
                    m_defaultPath = folder;
                    if (m_settings)
                        m_settings->setValue(ReportsOptions::DefaultPathKey, folder);
                } else if (m_settings) {
                    m_settings->setValue(ReportsOptions::DefaultPathKey, documents);
                }
                chosen(folder);
            });
        box->setCheckBox(new QCheckBox(QStringLiteral("Больше не спрашивать")));
    });
}

void ReportOutputStep::startReporter(int id, QStringList arguments, const QString &folder)
{
    // The job may have been removed while a folder was being chosen; nothing is started then.
    const ReportJob *job = m_model->jobById(id);
    if (!job)
        return;
    // arguments is a private copy, so the folder and the file name are added for this run only. An
    // empty folder means that no export was asked for.
    if (!folder.isEmpty())
        arguments << QStringLiteral("-path") << folder << QStringLiteral("-file") << exportName(*job);
    if (m_commonData && m_commonData->debug)
        arguments << QStringLiteral("-debug");

    emit progressChanged(ReportJob::Opening, id);
    // The Opening status ends after a fixed delay, not when the generator does. The check leaves a
    // status alone that changed in the meantime, for example to Failed.
    QTimer::singleShot(m_openingMs, this, [this, id] {
        const ReportJob *opened = m_model->jobById(id);
        if (opened && opened->status == ReportJob::Opening)
            emit progressChanged(ReportJob::Finished, id);
    });

    const QString program = ReportsLib::reporterProgram(m_programFolder);
    qDebug().noquote() << Tag << "Start reporter args" << arguments;
    // ReportOpener reports its outcome later through the signals connected in the constructor,
    // whereas a replaced starter answers at once.
    if (!m_startReporter) {
        m_opener->run(id, program, arguments);
        return;
    }
    if (!m_startReporter(program, arguments))
        ReportsMessages::open(nullptr, QMessageBox::Critical, ErrorTitle,
                              QStringLiteral("Генератор отчетов не запускается."));
}

QString ReportOutputStep::exportName(const ReportJob &job)
{
    QString target = job.targetName;
    // Windows allows no colon in file names, so "Группа: Север" becomes "Группа - Север". Export
    // and saveCopy both take their name from here and so agree.
    target.replace(QStringLiteral("Группа:"), QStringLiteral("Группа -"));
    return ReportsLib::resultFileName(QString::fromStdString(job.request.name()), target, job.request.timestart(),
                                      job.request.timeend(), job.request.timezone());
}

bool ReportOutputStep::isPreview(int id, const QString &path) const
{
    const ReportJob *job = m_model->jobById(id);
    // The preview's path is derived from the job's result file. A job that is gone or has no
    // result file has no preview, and the path is then treated as an ordinary exported file.
    return job && !job->resultFile.isEmpty() && sameFile(path, ReportsLib::previewFile(job->resultFile));
}

// Reached from the opener's notOpened signal and from saveCopy, so path may be an export, a
// preview or a saved copy of one.
void ReportOutputStep::showNotOpened(int id, const QString &path)
{
    // A job removed from the journal meanwhile took its preview along.
    if (!QFileInfo(path).isFile()) {
        qInfo().noquote() << Tag << "The report file is gone before it was shown" << path;
        return;
    }
    // A preview is a temporary file, so pointing the operator to its folder would not help to keep
    // the report; a copy is offered instead.
    if (isPreview(id, path)) {
        showPreviewNotOpened(id, path);
        return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    QMessageBox *box = ReportsMessages::open(
        dialogParent(), QMessageBox::Information, QStringLiteral("Отчет"),
        QStringLiteral("Отчет сохранен в файл:\n%1\n\nОткрыть его не удалось: на компьютере нет программы "
                       "для просмотра файлов этого типа.")
            .arg(QDir::toNativeSeparators(path)),
        QMessageBox::Open | QMessageBox::Save | QMessageBox::Close,
        [this, path, folder](QMessageBox::StandardButton button) {
            // The standard buttons are used for other actions: Save copies the path to the
            // clipboard and Open shows the folder. Their texts are replaced below, but the ids
            // stay, and this callback depends on them.
            if (button == QMessageBox::Save) {
                QGuiApplication::clipboard()->setText(QDir::toNativeSeparators(path));
            } else if (button == QMessageBox::Open) {
                // open answers through this callback and not through notOpened, so a folder that
                // cannot be shown gives one warning and does not lead back to this box.
                m_opener->open(folder, [this, folder](bool opened) {
                    if (!opened)
                        ReportsMessages::open(dialogParent(), QMessageBox::Warning, ErrorTitle,
                                              QStringLiteral("Папку открыть не удалось:\n%1")
                                                  .arg(QDir::toNativeSeparators(folder)));
                });
            }
        });
    box->setObjectName(QStringLiteral("reportNotOpenedBox"));
    box->button(QMessageBox::Open)->setText(QStringLiteral("Открыть папку"));
    box->button(QMessageBox::Save)->setText(QStringLiteral("Скопировать путь"));
    box->button(QMessageBox::Close)->setText(QStringLiteral("Закрыть"));
    box->setDefaultButton(QMessageBox::Open);
    // The path can be marked and copied from the text by hand as well.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void ReportOutputStep::showPreviewNotOpened(int id, const QString &path)
{
    QMessageBox *box = ReportsMessages::open(
        dialogParent(), QMessageBox::Information, QStringLiteral("Просмотр отчета"),
        QStringLiteral("Открыть просмотр отчета не удалось: на компьютере нет программы для просмотра файлов "
                       "этого типа.\n\nПросмотр — временный файл, он будет удален при закрытии программы или "
                       "вместе с отчетом в журнале:\n%1\n\nЧтобы сохранить отчет, сохраните его копию в папку "
                       "отчетов.")
            .arg(QDir::toNativeSeparators(path)),
        QMessageBox::Save | QMessageBox::Close, [this, id, path](QMessageBox::StandardButton button) {
            // The copy goes through the same folder choice as an export, including the default
            // folder and the question about it.
            if (button == QMessageBox::Save)
                chooseExportFolder([this, id, path](const QString &folder) { saveCopy(id, path, folder); });
        });
    box->setObjectName(QStringLiteral("reportPreviewBox"));
    box->button(QMessageBox::Save)->setText(QStringLiteral("Сохранить копию"));
    box->button(QMessageBox::Close)->setText(QStringLiteral("Закрыть"));
    box->setDefaultButton(QMessageBox::Save);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void ReportOutputStep::saveCopy(int id, const QString &preview, const QString &folder)
{
    const ReportJob *job = m_model->jobById(id);
    // The box and the folder dialog may have been open for long, and the preview may have
    // disappeared in the meantime. Both the job, needed for the file name, and the file are
    // checked again.
    if (!job || !QFileInfo(preview).isFile()) {
        qWarning().noquote() << Tag << "Preview gone before its copy" << preview;
        QString text = QStringLiteral("Файла просмотра уже нет:\n%1").arg(QDir::toNativeSeparators(preview));
        // Opening the report again makes sense only while the job is still in the journal.
        if (job)
            text += QStringLiteral("\n\nОткройте отчет из журнала снова.");
        ReportsMessages::open(dialogParent(), QMessageBox::Warning, ErrorTitle, text);
        return;
    }
    // The preview is an HTML file, so the copy gets that ending. An existing file of the same name
    // in the folder is replaced once the copy is complete.
    const QString target = QDir(folder).filePath(exportName(*job) + QStringLiteral(".html"));
    QString error;
    if (!copyFile(preview, target, &error)) {
        qWarning().noquote() << Tag << "Preview copy failed" << target << error;
        ReportsMessages::open(dialogParent(), QMessageBox::Warning, ErrorTitle,
                              QStringLiteral("Копию отчета сохранить не удалось:\n%1\n\n%2")
                                  .arg(QDir::toNativeSeparators(target), error));
        return;
    }
    qInfo().noquote() << Tag << "Preview saved as" << target;
    // The copy is tried with the viewer too. If that fails, showNotOpened gets the copy's path,
    // which is not the preview's, and so shows the box with the folder and path instead of
    // offering another copy.
    m_opener->open(target, [this, id, target](bool opened) {
        if (!opened)
            showNotOpened(id, target);
    });
}
