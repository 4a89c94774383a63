#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QComboBox>
#include <QDirIterator>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSignalSpy>

#include "general/displayformat.h"
#include "reports/reportopener.h"
#include "reports/reportperiod.h"
#include "reportsfixture.h"
#include "stores/reportresult.h"

namespace {

// The page with the real generator and a standard template over yesterday,
// written in format into exports without asking; a computer without a
// program for the files written.
void useGenerator(ReportsFixture &f, const QString &exports, const QString &stem, const QString &format)
{
    qputenv("REPORTER_NO_OPEN", "1");
    QVERIFY(QDir().mkpath(exports));
    f.settings->setValue(QStringLiteral("Reports/UseDefaultPath"), true);
    f.settings->setValue(QStringLiteral("Reports/DefaultPath"), exports);
    f.makeTab(QStringLiteral(APP_RUNTIME_DIR));
    f.tab->output()->setReporterStarter(nullptr);
    f.tab->output()->reportOpener()->setViewer(QString());

    const QString conf = QStringLiteral(APP_RUNTIME_DIR "/templates/") + stem + QStringLiteral(".conf");
    f.tab->form()->selectTemplate(conf);
    QCOMPARE(f.tab->form()->templateFileName(), conf);
    for (QAction *action : f.tab->form()->formatsMenu()->actions()) {
        if (action->text() == format)
            action->trigger();
    }
    QComboBox *presets = f.tab->page()->findChild<QComboBox *>(QStringLiteral("cmBoxReportIntervals"));
    presets->setCurrentIndex(presets->findData(ReportPeriod::Yesterday));
}

QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// Reports made end to end: the reports page asks the demo server for a
// report over yesterday, fills the addresses, saves the result and starts
// the real report generator, which writes the file. The trips PDF's first
// page is kept as a picture.
class TstReportsEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void tripsReportBecomesAPdf();
    void groupReportNamesTheGroup_data();
    void groupReportNamesTheGroup();
    void previewIsCleanedLikeTheResults();
    void weekNamesItsLastDay();
};

void TstReportsEndToEnd::tripsReportBecomesAPdf()
{
    ReportsFixture f;
    QVERIFY(f.login());
    const QString exports = f.dir.filePath(QStringLiteral("exports"));
    useGenerator(f, exports, QStringLiteral("std_trips_parkings"), QStringLiteral("PDF"));
    // An object that drives along its route.
    const DemoObject *driver = nullptr;
    for (int id = 1; id < 100 && !driver; ++id) {
        const DemoObject *object = f.server->account().object(id);
        if (object && object->route.size() > 1 && object->routeSpeed > 0 && object->idOrg == 1)
            driver = object;
    }
    QVERIFY(driver);
    f.devices->model()->appendItem(new QmlTreeModelItem(driver->idDev, driver->name));
    f.select(driver->idDev);
    f.tab->doWork();
    QCOMPARE(f.tab->queue()->jobsModel()->jobs().size(), 1);
    const ReportJob *job = f.tab->queue()->jobsModel()->jobs().first();
    QTRY_VERIFY_WITH_TIMEOUT(job->status >= 100 || job->status < 0, 30000);
    QVERIFY2(job->status >= 100, qPrintable(f.boxTexts().join(QLatin1Char('\n'))));

    // Every trip got its addresses from the demo server's map.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("checkDB"));
        db.setDatabaseName(job->resultFile);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("select kind, addr_start, addr_end from tbl_1")));
        int trips = 0;
        while (query.next()) {
            QVERIFY(!query.value(1).toString().isEmpty());
            if (query.value(0).toString() == QStringLiteral("Поездка")) {
                QVERIFY(!query.value(2).toString().isEmpty());
                ++trips;
            } else {
                QCOMPARE(query.value(2).toString(), QString());
            }
        }
        QVERIFY(trips > 0);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("checkDB"));

    // The generator writes the PDF into the default folder.
    QString pdf;
    QTRY_VERIFY_WITH_TIMEOUT(!(pdf = QDir(exports).entryList({QStringLiteral("*.pdf")}, QDir::Files).value(0)).isEmpty(),
                             60000);
    pdf = exports + QLatin1Char('/') + pdf;
    QVERIFY(pdf.contains(driver->name));

    // Nothing opened it: the operator is told where the file is.
    QTRY_VERIFY_WITH_TIMEOUT(f.tabs->findChild<QMessageBox *>(QStringLiteral("reportNotOpenedBox")), 10000);
    QMessageBox *notOpened = f.tabs->findChild<QMessageBox *>(QStringLiteral("reportNotOpenedBox"));
    const QString written = QDir::toNativeSeparators(QFileInfo(pdf).canonicalFilePath());
    QVERIFY2(notOpened->text().contains(written), qPrintable(notOpened->text()));
    QCOMPARE(notOpened->button(QMessageBox::Open)->text(), QStringLiteral("Открыть папку"));
    notOpened->button(QMessageBox::Save)->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), written);
    QTRY_VERIFY(!f.tabs->findChild<QMessageBox *>(QStringLiteral("reportNotOpenedBox")));
    // Opening it again writes it again and says so again; a folder no
    // program opens is reported too.
    f.tab->openReport(job);
    QTRY_VERIFY_WITH_TIMEOUT(f.tabs->findChild<QMessageBox *>(QStringLiteral("reportNotOpenedBox")), 60000);
    f.tabs->findChild<QMessageBox *>(QStringLiteral("reportNotOpenedBox"))->button(QMessageBox::Open)->click();
    QTRY_VERIFY(f.boxTexts().contains(QStringLiteral("Папку открыть не удалось:\n")
                                     + QDir::toNativeSeparators(QFileInfo(exports).canonicalFilePath())));
    const QString content = runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY(content.contains(QStringLiteral("Поездки и стоянки")));
    QVERIFY(content.contains(driver->name));

    const QString artifacts = QStringLiteral(REPORTJOBS_ARTIFACTS_DIR);
    QVERIFY(QDir().mkpath(artifacts));
    QProcess picture;
    picture.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("70"),
                                               QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                               QStringLiteral("1"), QStringLiteral("-singlefile"), pdf,
                                               artifacts + QStringLiteral("/reportjobs-trips-page1")});
    QVERIFY(picture.waitForFinished(30000));
    QCOMPARE(QFile::exists(artifacts + QStringLiteral("/reportjobs-trips-page1.png")), true);
}

void TstReportsEndToEnd::groupReportNamesTheGroup_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("pdf") << "PDF" << "pdf";
    QTest::newRow("spreadsheet") << "Excel" << "xlsx";
}

// A group report's heading names the group the operator chose and counts
// its objects; the server names only the count.
void TstReportsEndToEnd::groupReportNamesTheGroup()
{
    QFETCH(QString, format);
    QFETCH(QString, suffix);
    ReportsFixture f;
    QVERIFY(f.login());
    const QString exports = f.dir.filePath(QStringLiteral("exports"));
    useGenerator(f, exports, QStringLiteral("std_daily_mileage"), format);
    f.select(-1);
    f.tab->doWork();
    QCOMPARE(f.tab->queue()->jobsModel()->jobs().size(), 1);
    const ReportJob *job = f.tab->queue()->jobsModel()->jobs().first();
    QTRY_VERIFY_WITH_TIMEOUT(job->status >= 100 || job->status < 0, 30000);
    QVERIFY2(job->status >= 100, qPrintable(f.boxTexts().join(QLatin1Char('\n'))));

    QString file;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(file = QDir(exports).entryList({QStringLiteral("*.") + suffix}, QDir::Files).value(0)).isEmpty(), 60000);
    file = exports + QLatin1Char('/') + file;
    QVERIFY2(file.contains(QStringLiteral("Группа - 'Автопарк'")), qPrintable(file));
    const QString content = suffix == QLatin1String("pdf")
        ? runTool(QStringLiteral("pdftotext"), {file, QStringLiteral("-")})
        : runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), file, QStringLiteral("xl/sharedStrings.xml")});
    QVERIFY2(content.contains(QStringLiteral("Группа: Автопарк (объектов: 3)")), qPrintable(content.left(2000)));
    QVERIFY2(!content.contains(QStringLiteral("Объект: ")), qPrintable(content.left(2000)));
    // The rows still name their objects (a long name may wrap in its cell).
    QVERIFY(content.simplified().contains(f.server->account().object(2)->name));
}

// "Просмотр" writes its HTML beside the result in the data folder's "tmp":
// it goes with its job, and what a run left there (a run that was killed)
// goes at the next start, as the result files do.
void TstReportsEndToEnd::previewIsCleanedLikeTheResults()
{
    ReportsFixture f;
    QVERIFY(f.login());
    useGenerator(f, f.dir.filePath(QStringLiteral("exports")), QStringLiteral("std_daily_mileage"),
                 QStringLiteral("Просмотр"));
    f.select(-1);
    f.tab->doWork();
    QCOMPARE(f.tab->queue()->jobsModel()->jobs().size(), 1);
    const ReportJob *job = f.tab->queue()->jobsModel()->jobs().first();
    QTRY_VERIFY_WITH_TIMEOUT(job->status >= 100 || job->status < 0, 30000);
    QVERIFY2(job->status >= 100, qPrintable(f.boxTexts().join(QLatin1Char('\n'))));

    const QString temp = ReportsLib::tempFolder();
    const QString result = job->resultFile;
    const QString preview = ReportsLib::previewFile(result);
    QCOMPARE(QFileInfo(preview).absolutePath(), temp);
    QTRY_VERIFY_WITH_TIMEOUT(f.tabs->findChild<QMessageBox *>(QStringLiteral("reportPreviewBox")), 60000);
    QVERIFY(QFile::exists(preview));
    QMessageBox *previewBox = f.tabs->findChild<QMessageBox *>(QStringLiteral("reportPreviewBox"));
    QVERIFY2(previewBox->text().contains(QDir::toNativeSeparators(QFileInfo(preview).canonicalFilePath())),
             qPrintable(f.boxTexts().join(QLatin1Char('\n'))));
    // The operator keeps it: a copy in the reports folder, named as the
    // exported files are.
    previewBox->button(QMessageBox::Save)->click();
    const QString exports = f.dir.filePath(QStringLiteral("exports"));
    QString copy;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(copy = QDir(exports).entryList({QStringLiteral("*.html")}, QDir::Files).value(0)).isEmpty(), 10000);
    QVERIFY2(copy.startsWith(QStringLiteral("Суточный пробег (Группа - 'Автопарк')")), qPrintable(copy));
    copy = exports + QLatin1Char('/') + copy;
    QTRY_VERIFY_WITH_TIMEOUT(f.tabs->findChild<QMessageBox *>(QStringLiteral("reportNotOpenedBox")), 10000);

    // A killed run leaves a result and its preview behind; a picture staged
    // for upload is no report's.
    const QString leftResult = temp + QStringLiteral("/rpt9.db");
    const QString leftPreview = temp + QStringLiteral("/rpt9.html");
    const QString staged = temp + QStringLiteral("/photo.jpg");
    QVERIFY(QFile::copy(result, leftResult));
    QVERIFY(QFile::copy(preview, leftPreview));
    QVERIFY(ReportsFixture::writeFile(staged, "jpeg"));

    // The page ends with its job, then the program starts again.
    f.tab.reset();
    QCOMPARE(QFile::exists(result), false);
    QCOMPARE(QFile::exists(preview), false);
    QCOMPARE(QFile::exists(copy), true);
    QCOMPARE(QFile::exists(leftPreview), true);
    f.makeTab(QStringLiteral(APP_RUNTIME_DIR));
    QCOMPARE(QDir(temp).entryList(QDir::Files), QStringList{QStringLiteral("photo.jpg")});
}

// "Прошлая неделя" as the form shows it, 00:00 of its Monday to 23:59 of
// its Sunday: the report covers the whole Sunday (the request closes at
// the next Monday's 00:00), yet the heading, the file name and the journal
// name the Sunday, 23:59, as the operator set it.
void TstReportsEndToEnd::weekNamesItsLastDay()
{
    ReportsFixture f;
    QVERIFY(f.login());
    const QString exports = f.dir.filePath(QStringLiteral("exports"));
    useGenerator(f, exports, QStringLiteral("std_daily_mileage"), QStringLiteral("PDF"));
    QComboBox *presets = f.tab->page()->findChild<QComboBox *>(QStringLiteral("cmBoxReportIntervals"));
    presets->setCurrentIndex(presets->findData(ReportPeriod::PreviousWeek));
    QDate monday;
    QDate sunday;
    QVERIFY(ReportPeriod::presetDates(ReportPeriod::PreviousWeek, QDate::currentDate(), &monday, &sunday));
    QCOMPARE(f.tab->form()->periodEnd().date(), sunday);
    QCOMPARE(f.tab->form()->periodEnd().toString(QStringLiteral("HH:mm")), QStringLiteral("23:59"));
    const DemoObject *object = f.server->account().object(2);
    QVERIFY(object);
    f.devices->model()->appendItem(new QmlTreeModelItem(object->idDev, object->name));
    f.select(object->idDev);
    // The generator has ended and left the file written.
    QSignalSpy written(f.tab->output()->reportOpener(), &ReportOpener::notOpened);
    f.tab->doWork();
    QCOMPARE(f.tab->queue()->jobsModel()->jobs().size(), 1);
    const ReportJob *job = f.tab->queue()->jobsModel()->jobs().first();
    // The whole Sunday is asked for.
    QCOMPARE(qint64(job->request.timeend()),
             QDateTime(sunday.addDays(1), QTime(0, 0)).toSecsSinceEpoch() - f.common.timeOffset);
    QTRY_VERIFY_WITH_TIMEOUT(job->status >= 100 || job->status < 0, 30000);
    QVERIFY2(job->status >= 100, qPrintable(f.boxTexts().join(QLatin1Char('\n'))));

    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 60000);
    const QString file = QFileInfo(written.first().at(1).toString()).fileName();
    QCOMPARE(QDir(exports).entryList({QStringLiteral("*.pdf")}, QDir::Files), QStringList{file});
    const QString period = QStringLiteral(" с 00-00 %1 по 23-59 %2.pdf")
                               .arg(DisplayFormat::dateTime(QDateTime(monday, QTime(0, 0)), QStringLiteral("dd MMM yyyy")),
                                    DisplayFormat::dateTime(QDateTime(sunday, QTime(0, 0)), QStringLiteral("dd MMM yyyy")));
    QVERIFY2(file.endsWith(period), qPrintable(file + QStringLiteral(" / ") + period));
    const QString content =
        runTool(QStringLiteral("pdftotext"), {exports + QLatin1Char('/') + file, QStringLiteral("-")}).simplified();
    const QString heading = QStringLiteral("Период: с %1 00:00 по %2 23:59")
                                .arg(monday.toString(QStringLiteral("dd.MM.yyyy")),
                                     sunday.toString(QStringLiteral("dd.MM.yyyy")));
    QVERIFY2(content.contains(heading), qPrintable(content.left(600)));
    // The journal's row ends on the Sunday too.
    const qint64 shownEnd = f.tab->queue()->jobsModel()->itemByTag(job->id)->data(QStringLiteral("timeEnd")).toLongLong();
    QCOMPARE(QDateTime::fromSecsSinceEpoch(shownEnd + job->request.timezone(), Qt::UTC).toString(
                 QStringLiteral("dd.MM.yyyy HH:mm")),
             sunday.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" 23:59"));
}

QTEST_MAIN(TstReportsEndToEnd)
#include "tst_reportse2e.moc"
