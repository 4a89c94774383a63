#include <QApplication>
#include <QDateTimeEdit>
#include <QDockWidget>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QToolTip>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "appfixture.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "dialogdeviceeditor/dialogdeviceeditor.h"
#include "dialogdeviceeditor/wraplabel.h"
#include "formchild.h"
#include "mainwindow/mainwindow.h"
#include "monitoringsteps.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "objectinfo/objectinfowidget.h"
#include "reports/reportparametersform.h"
#include "reports/reportscomponent.h"
#include "reports/reportsjobswidget.h"
#include "reports/reportstab.h"

namespace {

// The widget shows whole: no scroll area, dock or window edge cuts it.
bool shownWhole(const QWidget *widget)
{
    return widget->isVisible() && widget->visibleRegion().boundingRect().size() == widget->size();
}

// The scroll area around a page, or null.
QScrollArea *scrollAreaOf(QWidget *page)
{
    for (QWidget *w = page->parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(w))
            return area;
    return nullptr;
}

// A name of that many characters, in words (or in one word) of a tanker's
// description.
QString longName(int length, bool words)
{
    const QString text = words ? QStringLiteral("Refrigerated milk tanker truck for transporting dairy products ")
                               : QStringLiteral("Refrigeratedmilktankertruckfortransportingdairyproducts");
    QString name;
    while (name.size() < length)
        name += text;
    name.truncate(length);
    return name.trimmed();
}

} // namespace

// Forms of the main window as the operator reads them on a 1280x720 screen:
// on a real X display (Xvfb), whose fonts and controls are those the
// operator sees, in a window of 1280x680 (a task bar takes the rest).
class TestSmallScreenForms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reportFormBesideTheCardWithJobs_data();
    void reportFormBesideTheCardWithJobs();
    void objectEditorShowsALongName_data();
    void objectEditorShowsALongName();

private:
    // An object of a nested group, made current as a click on its row does;
    // 0 when the tree has none.
    DevicesTab *devices() const { return m_window->monitoringWidget()->devicesTab(); }

    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<MainWindow> m_window;
};

void TestSmallScreenForms::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUILLMAR_UNDER_XVFB"))
        QSKIP("needs Xvfb (xvfb-run) for the fonts and controls of a real display");
    AppFixture::shortenStartUp();
}

void TestSmallScreenForms::init()
{
    m_app = std::make_unique<AppFixture>();
}

void TestSmallScreenForms::cleanup()
{
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app.reset();
}

void TestSmallScreenForms::reportFormBesideTheCardWithJobs_data()
{
    QTest::addColumn<bool>("guardMode");
    // The command console under the card too.
    QTest::addColumn<bool>("console");
    QTest::addColumn<QString>("templateFile");
    QTest::addColumn<int>("jobs");
    // A template with controls of its own, as the operator's "Мои поездки".
    const QString trips = QStringLiteral("std_trips_parkings.conf");
    // With its data partition under the dates.
    const QString mileage = QStringLiteral("std_daily_mileage.conf");
    QTest::newRow("guard-card-no-job") << true << false << trips << 0;
    QTest::newRow("guard-card-one-job") << true << false << trips << 1;
    QTest::newRow("guard-card-five-jobs") << true << false << trips << 5;
    QTest::newRow("card-console-no-job") << false << true << mileage << 0;
    QTest::newRow("card-console-one-job") << false << true << mileage << 1;
    QTest::newRow("card-console-five-jobs") << false << true << trips << 5;
}

// The information card (and the command console) under the monitoring
// dock, the reports page in its tab: whatever the journal lists, the form
// beside them keeps its template, its period, its format and "Создать
// отчет" in view, and the journal shows its first job whole and takes no
// more than its rows need; the console keeps its command line.
void TestSmallScreenForms::reportFormBesideTheCardWithJobs()
{
    QFETCH(bool, guardMode);
    QFETCH(bool, console);
    QFETCH(QString, templateFile);
    QFETCH(int, jobs);
    QVERIFY(m_app->prepareOperatorStart({{QStringLiteral("GuardMode"), guardMode}}));
    m_window = AppFixture::openWindow(QSize(1280, 720 - 40));
    QVERIFY(m_window);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), QSize(1280, 720 - 40), 2000);
    const int object = MonitoringSteps::selectNestedObject(m_window.get());
    QVERIFY(object > 0);
    // As the operator opens them: the card, the console, then the reports.
    devices()->showObjectInfo(object);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->findChild<ObjectInfoWidget *>()
                                 && m_window->findChild<ObjectInfoWidget *>()->isVisible(),
                             5000);
    QLineEdit *commandLine = nullptr;
    if (console) {
        QVERIFY(MonitoringSteps::runObjectMenuEntry(m_window.get(), QStringLiteral("SMS/GPRS команды")));
        QTRY_VERIFY_WITH_TIMEOUT((commandLine = m_window->findChild<QLineEdit *>(QStringLiteral("commandLine")))
                                     && commandLine->isVisible(),
                                 5000);
    }
    ReportsTab *reports = MonitoringSteps::openReportsWith(m_window.get(), templateFile);
    QVERIFY(reports);
    QWidget *page = reports->page();

    // Reports made: each finished, as the operator's "Создать отчет" left it.
    QVERIFY(MonitoringSteps::addFinishedReports(reports, jobs));

    QSplitter *splitter = reports->splitter();
    ReportsJobsWidget *journal = reports->jobsWidget();
    QVERIFY(splitter && journal);
    const QList<QWidget *> essentials{formChild<QWidget>(page, "btnReportTemplate"),
                                      formChild<QWidget>(page, "cmBoxReportIntervals"),
                                      formChild<QWidget>(page, "deRepStart"),
                                      formChild<QWidget>(page, "deRepEnd"),
                                      formChild<QWidget>(reports->form()->toolButtons(), "btnRepFormat"),
                                      formChild<QWidget>(reports->form()->toolButtons(), "btnRepCreate")};
    auto *area = formChild<QScrollArea>(page, "repScrollArea");
    const auto sizes = [&] {
        QStringList shown;
        for (const QWidget *w : essentials)
            shown << QStringLiteral("%1 %2 of %3").arg(w->objectName())
                         .arg(w->visibleRegion().boundingRect().height()).arg(w->height());
        QStringList docks;
        for (const QDockWidget *dock : m_window->findChildren<QDockWidget *>())
            if (dock->isVisible())
                docks << QStringLiteral("%1 %2 (min %3)").arg(dock->windowTitle()).arg(dock->height())
                             .arg(dock->minimumSizeHint().height());
        return QStringLiteral("window %1, splitter %2: form %3 (scroll box %4 of %5), journal %6 (rows need %7, "
                              "the first row %8); %9; docks: %10")
            .arg(m_window->height()).arg(splitter->height()).arg(page->height())
            .arg(area->viewport()->height()).arg(area->widget()->height()).arg(journal->height())
            .arg(journal->neededHeight()).arg(journal->leastHeight()).arg(shown.join(QStringLiteral(", ")))
            .arg(docks.join(QStringLiteral(", ")));
    };
    const auto formInView = [&] {
        return std::all_of(essentials.cbegin(), essentials.cend(), [](const QWidget *w) { return shownWhole(w); })
            && (!commandLine || shownWhole(commandLine));
    };
    const auto journalFits = [&] {
        return journal->neededHeight() == journal->emptyHeight() + jobs * journal->rowHeight()
            && journal->height() <= journal->neededHeight() && journal->height() >= journal->leastHeight();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(formInView() && journalFits(), qPrintable(sizes()), 5000);
    // The form has the rest: the room the journal leaves goes to nothing else.
    QCOMPARE(page->height() + splitter->handleWidth() + journal->height(), splitter->height());
    QCOMPARE(m_window->height(), 720 - 40);
}

void TestSmallScreenForms::objectEditorShowsALongName_data()
{
    QTest::addColumn<QString>("name");
    // Wrapped on the screen whole, else whole in the tool tip.
    QTest::addColumn<bool>("wholeOnScreen");
    QTest::newRow("85-characters") << longName(85, true) << true;
    QTest::newRow("190-characters") << longName(190, true) << true;
    QTest::newRow("190-characters-in-one-word") << longName(190, false) << false;
}

// "Свойства объекта" of an object with a long name: the name does not
// widen the "Объект" section (no sideways scroll bar, in the view and in
// the edit mode); its words wrap, and a word wider than the section is
// shortened in its middle with the whole name in the tool tip.
void TestSmallScreenForms::objectEditorShowsALongName()
{
    QFETCH(QString, name);
    QFETCH(bool, wholeOnScreen);
    constexpr int Object = 5;
    QVERIFY(m_app->prepareOperatorStart());
    m_app->server.account().object(Object)->name = name;
    m_window = AppFixture::openWindow(QSize(1280, 720 - 40));
    QVERIFY(m_window);
    QTRY_VERIFY_WITH_TIMEOUT(MonitoringSteps::treeLoaded(m_window.get()), 15000);
    QVERIFY(MonitoringSteps::selectObject(m_window.get(), Object));
    QVERIFY(MonitoringSteps::runObjectMenuEntry(m_window.get(), QStringLiteral("Свойства объекта")));
    DialogDeviceEditor *editor = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<DialogDeviceEditor *>(widget))
            editor = found;
    QVERIFY(editor);
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    auto *label = editor->findChild<WrapLabel *>(QStringLiteral("lbDeviceName"));
    auto *page = editor->findChild<QWidget *>(QStringLiteral("pageObject"));
    QVERIFY(label && page);
    QScrollArea *area = scrollAreaOf(page);
    QVERIFY(area);
    QCOMPARE(label->wholeText(), name);
    const auto sizes = [&] {
        return QStringLiteral("editor %1x%2, section %3 (view %4, scroll bar %5), name label %6x%7 at %8")
            .arg(editor->width()).arg(editor->height()).arg(page->width()).arg(area->viewport()->width())
            .arg(area->horizontalScrollBar()->isVisible()).arg(label->width()).arg(label->height())
            .arg(label->mapTo(area->viewport(), QPoint(0, 0)).x());
    };
    const auto withinTheSection = [&] {
        return label->isVisible() && !area->horizontalScrollBar()->isVisible()
            && page->width() <= area->viewport()->width()
            && label->mapTo(area->viewport(), QPoint(label->width(), 0)).x() <= area->viewport()->width();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(withinTheSection(), qPrintable(sizes()), 3000);
    QVERIFY2(editor->width() <= 1280 && editor->height() <= 720 - 40, qPrintable(sizes()));
    // All of it on the screen: every line has room.
    QTRY_COMPARE_WITH_TIMEOUT(label->isShortened(), !wholeOnScreen, 3000);
    QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(sizes()));
    if (wholeOnScreen)
        QCOMPARE(label->text(), name);
    else
        QVERIFY2(label->text().contains(QChar(0x2026)), qPrintable(label->text()));

    // Hovering the name: the whole of it where the section shows less.
    const QPoint at = label->rect().center();
    QHelpEvent hover(QEvent::ToolTip, at, label->mapToGlobal(at));
    QApplication::sendEvent(label, &hover);
    QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), wholeOnScreen ? QString() : name);
    QToolTip::hideText();

    // Editing: the name in its field, the section no wider.
    auto *edit = editor->findChild<QPushButton *>(QStringLiteral("btnReadOnly"));
    QVERIFY(edit);
    edit->click();
    auto *field = editor->findChild<QLineEdit *>(QStringLiteral("edDeviceName"));
    QVERIFY(field);
    QTRY_VERIFY2_WITH_TIMEOUT(field->isVisible() && !area->horizontalScrollBar()->isVisible()
                                  && page->width() <= area->viewport()->width(),
                              qPrintable(sizes()), 3000);
    QCOMPARE(field->text(), name);
    edit->click();
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestSmallScreenForms>(argc, argv, TestDisplay::Xvfb);
}

#include "tst_smallscreenforms.moc"
