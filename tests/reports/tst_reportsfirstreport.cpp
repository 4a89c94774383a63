#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "appfixture.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "formchild.h"
#include "mainwindow/mainwindow.h"
#include "monitoringsteps.h"
#include "monitoringwidget/monitoringwidget.h"
#include "reports/reportjob.h"
#include "reports/reportparametersform.h"
#include "reports/reportperiod.h"
#include "reports/reportqueuecontroller.h"
#include "reports/reportsjobsmodel.h"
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

int main(int argc, char *argv[])
{
    return runWindowTest<TstReportsFirstReport>(argc, argv);
}

#include "tst_reportsfirstreport.moc"
