#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "appfixture.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "formchild.h"
#include "mainwindow/mainwindow.h"
#include "monitoringsteps.h"
#include "monitoringwidget/monitoringwidget.h"
#include "quickitems.h"
#include "reports/reportjob.h"
#include "reports/reportopener.h"
#include "reports/reportoutputstep.h"
#include "reports/reportparametersform.h"
#include "reports/reportperiod.h"
#include "reports/reportqueuecontroller.h"
#include "reports/reportsjobsmodel.h"
#include "reports/reportsjobswidget.h"
#include "reports/reportstab.h"

namespace {

// The folder dialogs and message boxes the program shows, in order.
class ShownDialogs : public QObject
{
public:
    QStringList shown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *dialog = qobject_cast<QFileDialog *>(watched))
                shown.append(QStringLiteral("folder: ") + dialog->windowTitle());
            else if (auto *box = qobject_cast<QMessageBox *>(watched))
                shown.append(QStringLiteral("box: ") + box->text());
        }
        return false;
    }
};

const QString NoFormat = QStringLiteral("Выберите формат вывода отчета.");
const QString ReportKeys[] = {QStringLiteral("Reports/DefaultPath"), QStringLiteral("Reports/UseDefaultPath")};

QStringList storedReportPaths()
{
    QSettings settings(AppFixture::dataFolder() + QStringLiteral("/options.ini"), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    QStringList found;
    for (const QString &key : ReportKeys) {
        if (settings.contains(key))
            found.append(key + QLatin1Char('=') + settings.value(key).toString());
    }
    return found;
}

// The bus of the demo account, made current in the object list; 0 when it
// did not come.
int selectBus(AppFixture &app, MainWindow *window)
{
    const DemoObject *bus = nullptr;
    for (const DemoObject &object : app.server.account().objects) {
        if (object.name == QStringLiteral("ПАЗ В845ЕО16"))
            bus = &object;
    }
    if (!bus || !MonitoringSteps::selectObject(window, bus->idDev))
        return 0;
    return bus->idDev;
}

QAction *formatAction(ReportsTab *reports, const QString &text)
{
    for (QAction *action : reports->form()->formatsMenu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// A click on the item of the journal's page, where the operator clicks it.
void clickJournal(ReportsJobsWidget *journal, const QString &name)
{
    QQuickWidget *view = journal->view();
    const QList<QQuickItem *> items = QuickItems::findShown(view->rootObject(), name);
    QCOMPARE(items.size(), 1);
    QQuickItem *item = items.first();
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centre);
}

} // namespace

// The first report of a new profile, as a new operator makes it in the whole
// program against the demo server: nothing ticked in "Формат", "Создать
// отчет". The operator is told to choose a format before any folder is asked
// for, and the report that was not made leaves nothing in options.ini; with a
// format chosen, the export folder is asked for next.
class TstReportsFirstReport : public QObject
{
    Q_OBJECT

private slots:
    void formatIsCheckedBeforeTheFolder();
    void formatChosenAfterTheReportOpensIt();
};

void TstReportsFirstReport::formatIsCheckedBeforeTheFolder()
{
    AppFixture app;
    QVERIFY(app.prepareOperatorStart());
    QCOMPARE(storedReportPaths(), QStringList());
    ShownDialogs dialogs;
    qApp->installEventFilter(&dialogs);
    {
        const std::unique_ptr<MainWindow> window = AppFixture::openWindow();
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(MonitoringSteps::treeLoaded(window.get()), 30000);
        const DemoObject *bus = nullptr;
        for (const DemoObject &object : app.server.account().objects) {
            if (object.name == QStringLiteral("ПАЗ В845ЕО16"))
                bus = &object;
        }
        QVERIFY(bus);
        QmlTreeModel *tree = window->monitoringWidget()->devicesTab()->devicesList()->model();
        QTRY_VERIFY_WITH_TIMEOUT(tree->itemByTag(bus->idDev), 10000);
        window->monitoringWidget()->devicesTab()->selectObject(bus->idDev);
        QTRY_COMPARE_WITH_TIMEOUT(tree->currentItem()->tag().toInt(), bus->idDev, 5000);

        ReportsTab *reports = MonitoringSteps::openReportsWith(window.get(), QStringLiteral("std_fuel.conf"));
        QVERIFY(reports);
        // A new profile has no format ticked.
        for (QAction *action : reports->form()->formatsMenu()->actions())
            QVERIFY2(!action->isChecked(), qPrintable(action->text()));
        auto *presets = formChild<QComboBox>(reports->page(), "cmBoxReportIntervals");
        // Yesterday: a whole day of the bus' fuel, whatever the hour.
        presets->setCurrentIndex(presets->findData(ReportPeriod::Yesterday));
        ReportsJobsModel *jobs = reports->queue()->jobsModel();

        dialogs.shown.clear();
        formChild<QPushButton>(reports->page(), "btnRepCreate")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.shown, QStringList{QStringLiteral("box: ") + NoFormat}, 30000);
        const QList<QMessageBox *> boxes = AppFixture::visibleBoxes(window.get(), QStringLiteral("Ошибка"));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(jobs->jobs().size(), 1);
        QVERIFY(jobs->jobs().first()->status >= ReportJob::Finished);
        QCOMPARE(storedReportPaths(), QStringList());
        boxes.first()->button(QMessageBox::Ok)->click();
        QTRY_COMPARE_WITH_TIMEOUT(AppFixture::visibleBoxes(window.get(), QStringLiteral("Ошибка")).size(), 0, 5000);

        // With a format chosen, the same report asks for its folder; a
        // cancelled folder dialog stores nothing either.
        for (QAction *action : reports->form()->formatsMenu()->actions()) {
            if (action->text() == QLatin1String("PDF"))
                action->trigger();
        }
        formChild<QPushButton>(reports->page(), "btnRepCreate")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.shown.size(), 2, 30000);
        QCOMPARE(dialogs.shown.last(), QStringLiteral("folder: Выберите папку для сохранения отчета"));
        QFileDialog *folder = window->findChild<QFileDialog *>();
        QVERIFY(folder);
        folder->reject();
        QTRY_COMPARE_WITH_TIMEOUT(window->findChildren<QFileDialog *>().size(), 0, 5000);
        QCOMPARE(jobs->jobs().size(), 2);
    }
    qApp->removeEventFilter(&dialogs);
    // The window has stored its settings on closing.
    QCOMPARE(storedReportPaths(), QStringList());
    QCOMPARE(dialogs.shown.size(), 2);
}

// The first report of a new profile made with no format ticked: the
// operator is told to choose one, and the job stays ready to open (it does
// not read "Запуск.."). "PDF" chosen, "Открыть" in the journal writes the
// report as a PDF into the folder the operator picks and opens it there;
// the journal then names the job's format.
void TstReportsFirstReport::formatChosenAfterTheReportOpensIt()
{
    AppFixture app;
    QVERIFY(app.prepareOperatorStart());
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString exports = work.filePath(QStringLiteral("exports"));
    QVERIFY(QDir().mkpath(exports));
    // The desktop's opener, as a program that notes what it was given.
    const QString viewer = work.filePath(QStringLiteral("viewer.sh"));
    const QString viewed = work.filePath(QStringLiteral("viewed.txt"));
    {
        QFile script(viewer);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(viewed).toUtf8());
    }
    QVERIFY(QFile::setPermissions(viewer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ShownDialogs dialogs;
    qApp->installEventFilter(&dialogs);

    const std::unique_ptr<MainWindow> window = AppFixture::openWindow();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(MonitoringSteps::treeLoaded(window.get()), 30000);
    QVERIFY(selectBus(app, window.get()) > 0);
    ReportsTab *reports = MonitoringSteps::openReportsWith(window.get(), QStringLiteral("std_daily_mileage.conf"));
    QVERIFY(reports);
    reports->output()->reportOpener()->setViewer(viewer);
    QSignalSpy opened(reports->output()->reportOpener(), &ReportOpener::opened);
    for (QAction *action : reports->form()->formatsMenu()->actions())
        QVERIFY2(!action->isChecked(), qPrintable(action->text()));
    auto *presets = formChild<QComboBox>(reports->page(), "cmBoxReportIntervals");
    presets->setCurrentIndex(presets->findData(ReportPeriod::Yesterday));
    ReportsJobsModel *jobs = reports->queue()->jobsModel();

    formChild<QPushButton>(reports->page(), "btnRepCreate")->click();
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.shown, QStringList{QStringLiteral("box: ") + NoFormat}, 30000);
    QCOMPARE(jobs->jobs().size(), 1);
    const int id = jobs->jobs().first()->id;
    // Refused: the job is ready to open again at once.
    QCOMPARE(jobs->jobById(id)->status, int(ReportJob::Finished));
    QCOMPARE(jobs->jobById(id)->format, QString());
    const QList<QMessageBox *> boxes = AppFixture::visibleBoxes(window.get(), QStringLiteral("Ошибка"));
    QCOMPARE(boxes.size(), 1);
    boxes.first()->button(QMessageBox::Ok)->click();
    QTRY_COMPARE_WITH_TIMEOUT(AppFixture::visibleBoxes(window.get(), QStringLiteral("Ошибка")).size(), 0, 5000);

    formatAction(reports, QStringLiteral("PDF"))->trigger();
    ReportsJobsWidget *journal = reports->jobsWidget();
    QVERIFY(journal);
    QTRY_COMPARE_WITH_TIMEOUT(QuickItems::findShown(journal->view()->rootObject(), QStringLiteral("openLink")).size(),
                              1, 5000);
    clickJournal(journal, QStringLiteral("openLink"));
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QFileDialog *>(), 5000);
    QCOMPARE(dialogs.shown.last(), QStringLiteral("folder: Выберите папку для сохранения отчета"));
    QFileDialog *folder = window->findChild<QFileDialog *>();
    folder->setDirectory(exports);
    folder->selectFile(exports);
    // As the dialog's "Choose" button does.
    static_cast<QDialog *>(folder)->accept();
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.shown.last(), QStringLiteral("box: Установить эту папку по умолчанию?"), 5000);
    const QList<QMessageBox *> question = AppFixture::visibleBoxes(window.get(), QStringLiteral("Сохранение"));
    QCOMPARE(question.size(), 1);
    question.first()->button(QMessageBox::Yes)->click();

    // The generator wrote a PDF into the folder and the viewer was given it.
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, 60000);
    const QString written = opened.first().at(1).toString();
    QCOMPARE(opened.first().at(0).toInt(), id);
    QCOMPARE(QFileInfo(written).absolutePath(), QFileInfo(exports).canonicalFilePath());
    QVERIFY2(written.endsWith(QStringLiteral(".pdf")), qPrintable(written));
    QFile pdf(written);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QCOMPARE(pdf.read(5), QByteArray("%PDF-"));
    QFile noted(viewed);
    QVERIFY(noted.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(noted.readAll()).trimmed(), written);
    QCOMPARE(jobs->jobById(id)->format, QStringLiteral("pdf"));
    QCOMPARE(jobs->itemByTag(id)->data(QStringLiteral("format")).toString(), QStringLiteral("PDF"));
    // No box besides the folder and its question.
    QCOMPARE(dialogs.shown.size(), 3);
    qApp->removeEventFilter(&dialogs);
}

int main(int argc, char *argv[])
{
    return runWindowTest<TstReportsFirstReport>(argc, argv);
}

#include "tst_reportsfirstreport.moc"
