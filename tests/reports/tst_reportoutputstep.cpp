/*
 * Takes a finished report job through ReportOutputStep and checks what the operator sees, what
 * would be started and what is left on disk. A recording function takes the place of the process
 * start, and the opener's signal is emitted by hand where a file could not be opened. Jobs live in
 * a ReportsJobsModel, which receives the step's status changes through a signal connection.
 * Message boxes and folder dialogs are found as children of one parent widget and are answered by
 * clicking their buttons or emitting their signals. Settings and files are kept in a temporary
 * folder that is made anew for each row.
 */
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "general/commondata.h"
#include "reports/reportjob.h"
#include "reports/reportopener.h"
#include "reports/reportoutputstep.h"
#include "reports/reportsjobsmodel.h"
#include "reports/reportslib.h"
#include "stores/reportresult.h"

// The hand-over of a finished job to the report generator, on its own: what
// it refuses and tells, and the command line it starts.
class TstReportOutputStep : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void outcome_data();
    void outcome();
    void withoutFormatNoFolderIsAsked_data();
    void withoutFormatNoFolderIsAsked();
    void unopenedFileIsDescribed_data();
    void unopenedFileIsDescribed();
    void previewIsSavedAsACopy_data();
    void previewIsSavedAsACopy();

private:
    QStringList boxTexts() const;
    QMessageBox *box(const char *name) const;
    // A finished job over one day whose result has a preview beside it.
    int previewedJob(QString *preview);
    QString exportName() const;
    // A job of that name whose template and result files are in the test's folder.
    ReportJob *jobWithFiles(const char *name) const;

    // The step gets plain pointers to the model and the settings, so both must outlive it;
    // cleanup() resets these members in the order that needs.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<QWidget> m_parent;
    std::unique_ptr<ReportsJobsModel> m_model;
    std::unique_ptr<ReportOutputStep> m_output;
    CommonData m_common;
    // One entry for each start: the program's file name without its folder, then the arguments.
    QList<QStringList> m_started;
};

// Qt Test calls this before each data row, not just once for each test function, so no row sees
// the settings, jobs or boxes of another.
void TstReportOutputStep::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_settings = std::make_unique<QSettings>(m_dir->filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    m_parent = std::make_unique<QWidget>();
    m_parent->show();
    m_model = std::make_unique<ReportsJobsModel>();
    m_output = std::make_unique<ReportOutputStep>(m_model.get(), m_settings.get(), &m_common);
    m_output->setDialogParent(m_parent.get());
    // 100 ms is long enough for outcome() to catch the job in the Opening status and short enough
    // for its return to Finished to fit in the 1000 ms wait.
    m_output->setOpeningDelay(100);
    // The status checks read the model, so without this connection they would never see the step's
    // changes.
    connect(m_output.get(), &ReportOutputStep::progressChanged, m_model.get(), &ReportsJobsModel::onProgressChanged);
    // An executable script is put where reporterProgram() places the generator under the test's
    // folder. The starter set below only records the call, so the script itself is not run by it.
    const QString program = ReportsLib::reporterProgram(m_dir->filePath(QStringLiteral("program")));
    QDir().mkpath(QFileInfo(program).absolutePath());
    QFile file(program);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_output->setProgramFolder(m_dir->filePath(QStringLiteral("program")));
    m_started.clear();
    // Returning true reports a successful start, which lets the step go on as if the generator
    // were running.
    m_output->setReporterStarter([this](const QString &program, const QStringList &arguments) {
        m_started.append(QStringList{QFileInfo(program).fileName()} + arguments);
        return true;
    });
}

void TstReportOutputStep::cleanup()
{
    // The step goes first because it was given pointers to the others. The temporary folder goes
    // last: QSettings may still write its file when destroyed, and the dialogs are deleted with
    // their parent.
    m_output.reset();
    m_model.reset();
    m_parent.reset();
    m_settings.reset();
    m_dir.reset();
}

QStringList TstReportOutputStep::boxTexts() const
{
    QStringList texts;
    // A closed box can stay a child of the parent until it is deleted, so only visible ones count
    // as shown.
    for (QMessageBox *box : m_parent->findChildren<QMessageBox *>()) {
        if (box->isVisible())
            texts.append(box->text());
    }
    return texts;
}

void TstReportOutputStep::outcome_data()
{
    // An empty "box" means no message may appear, and an empty "tail" means nothing may be
    // started. The tail holds the arguments from the output format on.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("formatError");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("tail");
    QTest::newRow("failed-job") << -1 << "lm" << QString() << "Нет данных для отчета." << QStringList();
    QTest::newRow("job-still-running") << 40 << "lm" << QString() << "Отчет еще не сформирован." << QStringList();
    QTest::newRow("preview") << 100 << "lm" << QString() << QString() << QStringList({"-e", "lm"});
    QTest::newRow("opened-a-moment-ago") << 101 << "lm" << QString() << QString() << QStringList({"-e", "lm"});
    // FOLDER and NAME are replaced in outcome(), because the temporary folder is not known when
    // the table is built. The "lm" rows expect neither -path nor -file, even though a default
    // folder is set for them as well.
    QTest::newRow("pdf-into-the-default-folder")
        << 100 << "pdf" << QString() << QString() << QStringList({"-e", "pdf", "-path", "FOLDER", "-file", "NAME"});
    // With an empty format the step is expected to show the given error text word for word.
    QTest::newRow("no-format-ticked") << 100 << QString() << "Выберите формат вывода отчета."
                                      << "Выберите формат вывода отчета." << QStringList();
    QTest::newRow("no-format-offered") << 100 << QString() << "Формат вывода задан некорректно."
                                       << "Формат вывода задан некорректно." << QStringList();
}

void TstReportOutputStep::outcome()
{
    QFETCH(int, status);
    QFETCH(QString, format);
    QFETCH(QString, formatError);
    QFETCH(QString, box);
    QFETCH(QStringList, tail);
    const QString folder = m_dir->filePath(QStringLiteral("exports"));
    QVERIFY(QDir().mkpath(folder));
    m_settings->setValue(QStringLiteral("Reports/UseDefaultPath"), true);
    m_settings->setValue(QStringLiteral("Reports/DefaultPath"), folder);
    m_output->loadSettings();

    ReportJob *job = jobWithFiles("Поездки");
    QVERIFY(job);
    // The period is 86400 seconds long, one day. The same two numbers go into the expected file
    // name below, so they must be changed together.
    job->request.set_timestart(1772668800);
    job->request.set_timeend(1772668800 + 86400);
    // The colon is there on purpose: the expected file name has "Группа - 'Север'", with " -" in
    // its place.
    job->targetName = QStringLiteral("Группа: 'Север'");
    const int id = m_model->appendJob(job);
    // The status comes first and the job number second, the same order in which progressChanged
    // delivers them.
    m_model->onProgressChanged(status, id);
    const QString result = job->resultFile;
    QSignalSpy progress(m_output.get(), &ReportOutputStep::progressChanged);
    m_output->openReport(m_model->jobById(id), format, formatError);

    QTRY_COMPARE_WITH_TIMEOUT(boxTexts(), box.isEmpty() ? QStringList() : QStringList{box}, 1000);
    if (tail.isEmpty()) {
        QCOMPARE(m_started.size(), 0);
    } else {
        tail.replaceInStrings(QStringLiteral("FOLDER"), folder);
        tail.replaceInStrings(QStringLiteral("NAME"),
                              ReportsLib::resultFileName(QStringLiteral("Поездки"), QStringLiteral("Группа - 'Север'"),
                                                         1772668800, 1772668800 + 86400, 0));
        QCOMPARE(m_started.size(), 1);
        // Entry 0 is the program name, entries 3 to 6 are the -db and -f pairs, and the tail
        // starts at 7. For the pdf row the tail has 6 entries, so the whole record has 13. Entries
        // 1 and 2 are not compared.
        QCOMPARE(m_started.first().mid(7), tail);
        QCOMPARE(m_started.first().mid(3, 4), (QStringList{"-db", result, "-f", job->templateFile}));
    }
    // A job that opens reads "Запуск.." for a moment, then is finished
    // again; one refused (no format among others) stays as it was.
    if (!tail.isEmpty()) {
        QCOMPARE(progress.first().at(0).toInt(), int(ReportJob::Opening));
        QCOMPARE(m_model->jobById(id)->status, int(ReportJob::Opening));
        // The row that began with status 101 must end as Finished too, not go back to 101.
        QTRY_COMPARE_WITH_TIMEOUT(m_model->jobById(id)->status, int(ReportJob::Finished), 1000);
    } else {
        QCOMPARE(progress.count(), 0);
        QCOMPARE(m_model->jobById(id)->status, status);
    }
}

void TstReportOutputStep::withoutFormatNoFolderIsAsked_data()
{
    QTest::addColumn<QString>("defaultFolder");
    QTest::addColumn<QString>("formatError");
    // "none": a new profile; "gone": a default folder that no longer exists.
    QTest::newRow("new-profile-nothing-ticked") << "none" << "Выберите формат вывода отчета.";
    QTest::newRow("new-profile-no-format-offered") << "none" << "Формат вывода задан некорректно.";
    QTest::newRow("default-folder-gone-nothing-ticked") << "gone" << "Выберите формат вывода отчета.";
}

// The format is checked before the export folder: without one the operator
// is told at once, no folder dialog or question comes, and the settings
// file is left as it was.
void TstReportOutputStep::withoutFormatNoFolderIsAsked()
{
    QFETCH(QString, defaultFolder);
    QFETCH(QString, formatError);
    // The "gone" folder is only written to the settings and never created. For "none" the settings
    // stay without a single key.
    if (defaultFolder == QLatin1String("gone")) {
        m_settings->setValue(QStringLiteral("Reports/UseDefaultPath"), true);
        m_settings->setValue(QStringLiteral("Reports/DefaultPath"), m_dir->filePath(QStringLiteral("removed")));
    }
    m_output->loadSettings();
    m_settings->sync();
    // Takes a copy of all keys and values, so that a key added, removed or changed later shows up
    // as a difference between two maps.
    const auto stored = [this] {
        QMap<QString, QVariant> values;
        for (const QString &key : m_settings->allKeys())
            values.insert(key, m_settings->value(key));
        return values;
    };
    const QMap<QString, QVariant> before = stored();

    ReportJob *job = jobWithFiles("Расход топлива");
    QVERIFY(job);
    const int id = m_model->appendJob(job);
    m_model->onProgressChanged(ReportJob::Finished, id);
    m_output->openReport(m_model->jobById(id), QString(), formatError);

    // Compared without waiting: the box must already be visible when openReport() returns.
    // outcome() allows up to a second for the same thing.
    QCOMPARE(boxTexts(), QStringList{formatError});
    // Counts hidden dialogs as well, so one that was created and closed again would also fail the
    // test.
    QCOMPARE(m_parent->findChildren<QFileDialog *>().size(), 0);
    QCOMPARE(m_started.size(), 0);
    // Nothing started, so the job does not read "Запуск..".
    QCOMPARE(m_model->jobById(id)->status, int(ReportJob::Finished));
    // Syncing first brings the settings object and its file together, so the comparison covers
    // what is stored and not just what is in memory.
    m_settings->sync();
    QCOMPARE(stored(), before);
    if (defaultFolder == QLatin1String("none"))
        QCOMPARE(m_settings->allKeys(), QStringList());
    // Acknowledging the message asks nothing more and stores nothing.
    for (QMessageBox *box : m_parent->findChildren<QMessageBox *>()) {
        if (box->isVisible())
            box->button(QMessageBox::Ok)->click();
    }
    QTRY_COMPARE_WITH_TIMEOUT(boxTexts(), QStringList(), 1000);
    QCOMPARE(m_parent->findChildren<QFileDialog *>().size(), 0);
    m_settings->sync();
    QCOMPARE(stored(), before);
}

// Looks a box up by its object name and treats a hidden one as absent. Callers can therefore poll
// it until the box appears.
QMessageBox *TstReportOutputStep::box(const char *name) const
{
    QMessageBox *found = m_parent->findChild<QMessageBox *>(QLatin1String(name));
    return found && found->isVisible() ? found : nullptr;
}

// Returns 0 when a file could not be written, which is why callers check for a number above 0
// before going on. The preview's path is derived from the result file, and its text is compared
// later with the saved copy.
int TstReportOutputStep::previewedJob(QString *preview)
{
    ReportJob *job = jobWithFiles("Поездки");
    if (!job)
        return 0;
    job->request.set_timestart(1772668800);
    job->request.set_timeend(1772668800 + 86400);
    job->targetName = QStringLiteral("Группа: 'Север'");
    *preview = ReportsLib::previewFile(job->resultFile);
    QFile file(*preview);
    if (!file.open(QIODevice::WriteOnly) || file.write("<html>Поездки</html>") <= 0)
        return 0;
    file.close();
    const int id = m_model->appendJob(job);
    m_model->onProgressChanged(ReportJob::Finished, id);
    // A computer without a program for the report's files.
    m_output->reportOpener()->setViewer(QString());
    return id;
}

// Gives the name without an extension; callers add ".pdf" or ".html". It has to be built from the
// same name, target and period that previewedJob() gives the job.
QString TstReportOutputStep::exportName() const
{
    return ReportsLib::resultFileName(QStringLiteral("Поездки"), QStringLiteral("Группа - 'Север'"), 1772668800,
                                      1772668800 + 86400, 0);
}

void TstReportOutputStep::unopenedFileIsDescribed_data()
{
    // "box" is the object name of the expected message box, not its text. An empty one means that
    // no box may appear.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("says");
    QTest::newRow("preview") << "preview" << "reportPreviewBox" << QStringList{"Сохранить копию", "Закрыть"}
                             << "временный файл, он будет удален при закрытии программы";
    QTest::newRow("exported-file") << "export" << "reportNotOpenedBox"
                                   << QStringList{"Открыть папку", "Скопировать путь", "Закрыть"}
                                   << "Отчет сохранен в файл:";
    // A job removed from the journal meanwhile took its preview along.
    QTest::newRow("preview-of-a-removed-job") << "removed" << QString() << QStringList() << QString();
}

// A file that no program opened is described as what it is: an exported
// file stays where it was written, a preview goes with the program, so
// only a saved copy keeps it.
void TstReportOutputStep::unopenedFileIsDescribed()
{
    QFETCH(QString, file);
    QFETCH(QString, box);
    QFETCH(QStringList, buttons);
    QFETCH(QString, says);
    QString preview;
    const int id = previewedJob(&preview);
    QVERIFY(id > 0);
    // Both preview rows report the preview's path; only the exported file has a path of its own.
    QString path = preview;
    if (file == QLatin1String("export")) {
        path = m_dir->filePath(QStringLiteral("exports/") + exportName() + QStringLiteral(".pdf"));
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::WriteOnly));
    } else if (file == QLatin1String("removed")) {
        // The preview must be gone before the signal comes, as it would be if the operator removed
        // the job while a viewer was being tried.
        QVERIFY(m_model->removeJob(id));
        QCOMPARE(QFile::exists(preview), false);
    }
    // Emitting the opener's signal from here stands in for a viewer that failed, so no process is
    // run and any path can be reported.
    emit m_output->reportOpener()->notOpened(id, path);

    if (box.isEmpty()) {
        QCOMPARE(boxTexts(), QStringList());
        return;
    }
    // The local string "box" hides the method of that name, hence "this->".
    QTRY_VERIFY_WITH_TIMEOUT(this->box(box.toLatin1().constData()), 1000);
    QMessageBox *shown = this->box(box.toLatin1().constData());
    QCOMPARE(boxTexts().size(), 1);
    QVERIFY2(shown->text().contains(says), qPrintable(shown->text()));
    QVERIFY2(shown->text().contains(QDir::toNativeSeparators(path)), qPrintable(shown->text()));
    QStringList texts;
    for (QAbstractButton *button : shown->buttons())
        texts.append(button->text());
    // The order of buttons in a message box depends on the platform's style, so both lists are
    // sorted and only the set of texts is compared.
    std::sort(texts.begin(), texts.end());
    std::sort(buttons.begin(), buttons.end());
    QCOMPARE(texts, buttons);
}

void TstReportOutputStep::previewIsSavedAsACopy_data()
{
    // Without a default folder the save has to go through the folder dialog. The other two columns
    // prepare the disk: a file already under the copy's name, or a preview deleted before the
    // save.
    QTest::addColumn<bool>("defaultFolder");
    QTest::addColumn<bool>("olderCopy");
    QTest::addColumn<bool>("previewGone");
    QTest::newRow("into-the-default-folder") << true << false << false;
    QTest::newRow("first-copy-asks-the-folder") << false << false << false;
    QTest::newRow("replaces-an-older-copy") << true << true << false;
    QTest::newRow("preview-gone-meanwhile") << true << false << true;
}

// "Сохранить копию" writes the preview into the reports folder under the
// report's name, as an exported file is written: the default folder, or
// the folder dialog and the default question of a first export.
void TstReportOutputStep::previewIsSavedAsACopy()
{
    QFETCH(bool, defaultFolder);
    QFETCH(bool, olderCopy);
    QFETCH(bool, previewGone);
    const QString folder = m_dir->filePath(QStringLiteral("exports"));
    QVERIFY(QDir().mkpath(folder));
    if (defaultFolder) {
        m_settings->setValue(QStringLiteral("Reports/UseDefaultPath"), true);
        m_settings->setValue(QStringLiteral("Reports/DefaultPath"), folder);
    }
    m_output->loadSettings();
    // The copy takes the name an exported file would have, with the preview's ".html" extension.
    const QString copy = folder + QLatin1Char('/') + exportName() + QStringLiteral(".html");
    // The text differs from the preview's, so the final comparison fails if the old file is kept
    // or appended to. The inner block closes the file, which writes the text out before the save
    // begins.
    if (olderCopy) {
        QFile older(copy);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older");
    }
    QString preview;
    const int id = previewedJob(&preview);
    QVERIFY(id > 0);
    emit m_output->reportOpener()->notOpened(id, preview);
    QTRY_VERIFY_WITH_TIMEOUT(box("reportPreviewBox"), 1000);
    // Deleted after the box is shown and before the button is pressed, so the loss can only be
    // noticed while saving.
    if (previewGone)
        QVERIFY(QFile::remove(preview));
    box("reportPreviewBox")->button(QMessageBox::Save)->click();

    if (!defaultFolder) {
        // The dialog is looked up without waiting, so it must exist as soon as the click returns.
        QFileDialog *dialog = m_parent->findChild<QFileDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Выберите папку для сохранения отчета"));
        // The signal passes the folder on as if the operator had picked it; the dialog's own
        // widgets are not used.
        emit dialog->fileSelected(folder);
        dialog->close();
        QTRY_COMPARE_WITH_TIMEOUT(boxTexts(), QStringList{QStringLiteral("Установить эту папку по умолчанию?")}, 1000);
        // Answering No turns down the default folder only. The copy is still expected in the
        // chosen folder below.
        for (QMessageBox *question : m_parent->findChildren<QMessageBox *>()) {
            if (question->isVisible())
                question->button(QMessageBox::No)->click();
        }
    }

    if (previewGone) {
        QTRY_COMPARE_WITH_TIMEOUT(boxTexts(),
                                  QStringList{QStringLiteral("Файла просмотра уже нет:\n%1\n\nОткройте отчет из журнала снова.")
                                                  .arg(QDir::toNativeSeparators(preview))},
                                  1000);
        // A failed save must not leave an empty or partial file behind.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
        return;
    }
    // Nothing opens the copy either: the operator is told where it is.
    QTRY_VERIFY_WITH_TIMEOUT(box("reportNotOpenedBox"), 1000);
    QVERIFY2(box("reportNotOpenedBox")->text().contains(QDir::toNativeSeparators(copy)),
             qPrintable(box("reportNotOpenedBox")->text()));
    // Exactly one file may be there. In the older-copy row this shows that the file was replaced
    // under its own name and that no second one was written beside it.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(copy).fileName()});
    QFile saved(copy);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), QStringLiteral("<html>Поездки</html>"));
    // The preview itself stays the job's until the job or the program goes.
    QCOMPARE(QFile::exists(preview), true);
}

// Creates both files empty, since the tests here compare only their paths. If one cannot be
// opened, the job is freed and nullptr returned; otherwise the caller takes ownership and hands
// the job to the model.
ReportJob *TstReportOutputStep::jobWithFiles(const char *name) const
{
    auto job = std::make_unique<ReportJob>();
    job->request.set_name(name);
    job->templateFile = m_dir->filePath(QStringLiteral("t.conf"));
    job->resultFile = m_dir->filePath(QStringLiteral("rpt0.db"));
    for (const QString &path : {job->templateFile, job->resultFile}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return nullptr;
    }
    return job.release();
}

// The widgets used here need a QApplication, which this macro creates when Qt Widgets is linked
// in. The .moc include below is needed because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(TstReportOutputStep)
#include "tst_reportoutputstep.moc"
