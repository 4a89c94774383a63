/*
 * Drives a real main window through three scenes and photographs the screen in each. Every test
 * gets its own demo server from init(), writes the client's settings before creating the window,
 * and works the widgets as a user would, finding them by object name or visible text. The login
 * test stays at the password dialog, while the editor and report tests first wait for the object
 * tree and then select an object in it. Results arrive asynchronously, so the steps wait with time
 * limits before checking state and saving a picture. cleanup() takes the window down before the
 * server.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBox>
#include <QtTest>

#include "appfixture.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "devicestabactions/devicestabactions.h"
#include "dialogauth/dialogauth.h"
#include "dialogdeviceeditor/dialogdeviceeditor.h"
#include "general/appinfo.h"
#include "mainwindow/mainwindow.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "reports/reportjob.h"
#include "reports/reportopener.h"
#include "reports/reportscomponent.h"
#include "reports/reportsjobsmodel.h"
#include "reports/reportoutputstep.h"
#include "reports/reportparametersform.h"
#include "reports/reportqueuecontroller.h"
#include "reports/reportstab.h"
#include "widgets/hintlabel.h"
#include "quiet.h"

// The real client against the demo server on a real X server: the login
// dialog after a refused password, the object editor after a save and the
// reports journal with a finished report. Each state is checked, and the
// whole screen is kept as a picture named by the screen's size, for a person
// to look at (run it under Xvfb at other sizes to see those).
class TestDialogScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loginAfterWrongPassword();
    void editorAfterSave();
    void journalWithFinishedReport();

private:
    // Returns false when a wait runs out instead of checking by itself: QVERIFY expands to a plain
    // return, which a function returning bool can't use. The caller wraps the call in QVERIFY,
    // which ends the test there.
    bool loginAndLoadTree();
    void choose(int idDev);
    void saveScreen(const QString &name);

    std::unique_ptr<AppFixture> m_app;
    // Owned by hand: created inside a test, deleted in cleanup(), and null between tests.
    MainWindow *m_window = nullptr;
    QString m_output;
};

void TestDialogScreenshots::initTestCase()
{
    // Made absolute once, so a later change of the working directory does not move the pictures.
    m_output = QDir::current().absolutePath();
    QVERIFY(AppFixture::useRuntimeFolder());
    AppFixture::shortenStartUp();
}

void TestDialogScreenshots::init()
{
    AppFixture::clearDataFolder();
    m_app.reset(new AppFixture);
    QVERIFY(m_app->startServer());
}

void TestDialogScreenshots::cleanup()
{
    // The window goes first, while the fixture it was started against still exists. If a test
    // stopped before creating one, the pointer is null and the delete does nothing.
    delete m_window;
    m_window = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->deleteLater();
    // deleteLater() only posts an event, so the list can be walked without widgets vanishing from
    // under the loop. The events are delivered here by hand, for all receivers, so that no window
    // is left for the next test or outlives the fixture.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app.reset();
}

void TestDialogScreenshots::saveScreen(const QString &name)
{
    // Let the last changes paint before the picture.
    Quiet::wait(Quiet::animations);
    QScreen *screen = QGuiApplication::primaryScreen();
    // Window id 0 means the whole screen, so dialogs and message boxes standing beside the main
    // window are in the picture too.
    const QPixmap picture = screen->grabWindow(0);
    QVERIFY(!picture.isNull());
    // For example, "login-refused" on a 1280x720 screen becomes login-refused-1280x720.png in the
    // output folder. Another run at the same size replaces the picture.
    const QString file = QStringLiteral("%1/%2-%3x%4.png")
                             .arg(m_output, name)
                             .arg(screen->size().width())
                             .arg(screen->size().height());
    QVERIFY(picture.save(file));
    qInfo().noquote() << "Screenshot:" << file << "platform" << QGuiApplication::platformName();
}

bool TestDialogScreenshots::loginAndLoadTree()
{
    AppFixture::writeSettings(m_app->operatorSettings());
    m_window = new MainWindow;
    m_window->showMaximized();
    // The monitoring widget and its list may not exist yet, so each pointer is tested before the
    // next is used.
    if (!QTest::qWaitFor([this] { return m_window->monitoringWidget() && m_window->monitoringWidget()->devicesList(); },
                         3000))
        return false;
    const QSharedPointer<DevicesList> list = m_window->monitoringWidget()->devicesList();
    // Both conditions matter: object 5, which the editor test renames, must be in the tree, and
    // the reload must be over so that the items are settled.
    return QTest::qWaitFor([&list] { return list->model()->itemByTag(5)->tag().toInt() == 5 && !list->isReloading(); },
                           10000);
}

void TestDialogScreenshots::choose(int idDev)
{
    QmlTreeModel *model = m_window->monitoringWidget()->devicesList()->model();
    QmlTreeModelItem *item = model->itemByTag(idDev);
    // Opens the enclosing groups from the nearest outwards, until an item has no parent, before
    // the item is made current.
    for (QmlTreeModelItem *group = item->parent(); group; group = group->parent())
        model->expandItem(model->indexOfItem(group));
    QVERIFY(model->setCurrentItem(item, true));
}

void TestDialogScreenshots::loginAfterWrongPassword()
{
    // The demonstration login opens the dialog.
    AppFixture::writeSettings(m_app->serverSettings());
    m_window = new MainWindow;
    m_window->showMaximized();
    DialogAuth *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = m_window->findChild<DialogAuth *>()) != nullptr, 3000);
    auto *user = dialog->findChild<QLineEdit *>(QStringLiteral("editUser"));
    QCOMPARE(user->text(), QStringLiteral("tovik@s0"));
    // The spy is attached before the click, so it is already listening when the refusal comes.
    QSignalSpy authFailed(m_window, &MainWindow::authFailed);
    dialog->findChild<QLineEdit *>(QStringLiteral("editPass"))->setText(QStringLiteral("wrong"));
    auto *button = dialog->findChild<QPushButton *>(QStringLiteral("btnOk"));
    button->click();
    QVERIFY(authFailed.wait(5000));
    // After a refusal the button must be ready for another try, with the user name kept.
    QCOMPARE(button->text(), QStringLiteral("OK"));
    QCOMPARE(button->isEnabled(), true);
    QCOMPARE(user->text(), QStringLiteral("tovik@s0"));
    saveScreen(QStringLiteral("login-refused"));
}

void TestDialogScreenshots::editorAfterSave()
{
    QVERIFY(loginAndLoadTree());
    choose(5);
    QAction *properties = nullptr;
    for (QAction *action : m_window->monitoringWidget()->devicesTab()->actions()->deviceMenu()->actions()) {
        if (action->text() == QStringLiteral("Свойства объекта"))
            properties = action;
    }
    QVERIFY(properties);
    properties->trigger();
    DialogDeviceEditor *editor = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((editor = m_window->findChild<DialogDeviceEditor *>()) != nullptr, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(editor->isVisible(), true, 3000);
    // This size also sets how much width the type box gets for the check below.
    editor->resize(420, 460);

    // The terminal page in edit mode: the type box shows the whole name.
    editor->findChild<QPushButton *>(QStringLiteral("btnReadOnly"))->click();
    auto *toolBox = editor->findChild<QToolBox *>(QStringLiteral("toolBox"));
    toolBox->setCurrentWidget(editor->terminalPage());
    auto *type = editor->terminalPage()->findChild<QComboBox *>(QStringLiteral("cmBoxDeviceType"));
    QVERIFY(type->width() > type->fontMetrics().horizontalAdvance(type->currentText()));
    saveScreen(QStringLiteral("editor-terminal"));

    toolBox->setCurrentIndex(0);
    editor->findChild<QLineEdit *>(QStringLiteral("edDeviceName"))->setText(QStringLiteral("МАЗ переименован"));
    editor->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!editor->isSaving(), 5000);
    // Saved: back in view mode with the saved name.
    QCOMPARE(editor->isEditMode(), false);
    QCOMPARE(editor->findChild<QLabel *>(QStringLiteral("lbDeviceName"))->text(), QStringLiteral("МАЗ переименован"));
    // The tree learns the new name separately from the editor, so it has its own wait. The item is
    // looked up again on each try rather than held across updates.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->monitoringWidget()->devicesList()->model()->itemByTag(5)->name(),
                              QStringLiteral("МАЗ переименован"), 5000);
    saveScreen(QStringLiteral("editor-saved"));

    auto *tabs = editor->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    // The tab is found by its page, so the order of the tabs does not matter.
    tabs->setCurrentIndex(tabs->indexOf(editor->findChild<QWidget *>(QStringLiteral("tabDescription"))));
    QCOMPARE(editor->findChild<QTextEdit *>(QStringLiteral("tEdDeviceDescription"))->placeholderText(),
             QStringLiteral("Анкета не заполнена"));
    saveScreen(QStringLiteral("editor-questionnaire"));
}

void TestDialogScreenshots::journalWithFinishedReport()
{
    QVERIFY(loginAndLoadTree());
    ReportsComponent *reports = m_window->findChild<ReportsComponent *>();
    QVERIFY(reports);
    ReportsTab *page = reports->reportsTab();
    QVERIFY(page);
    page->setProgramFolder(QStringLiteral(APP_RUNTIME_DIR));
    // A computer without a program for the preview.
    page->output()->reportOpener()->setViewer(QString());
    QTabWidget *tabs = m_window->monitoringWidget()->tabWidget();
    tabs->setCurrentIndex(ReportsTab::ReportsTabIndex);
    const QString conf = QStringLiteral(APP_RUNTIME_DIR "/templates/std_trips_parkings.conf");
    // The shipped templates, without waiting for the server's to download.
    page->loadTemplates();
    QVERIFY(!page->form()->templates().isEmpty());
    page->form()->selectTemplate(conf);
    QCOMPARE(page->form()->templateFileName(), conf);
    for (QAction *action : page->form()->formatsMenu()->actions()) {
        if (action->text() == QStringLiteral("Просмотр"))
            action->trigger();
    }
    const DemoObject *driver = m_app->firstObject(true);
    QVERIFY(driver);
    choose(driver->idDev);
    // Selecting in the tree must have reached the form, or the report would be for another object.
    QCOMPARE(page->form()->reportTargetText(),
             m_window->monitoringWidget()->devicesList()->model()->itemByTag(driver->idDev)->name());
    page->doWork();
    QTRY_VERIFY_WITH_TIMEOUT(!page->queue()->jobsModel()->jobs().isEmpty(), 3000);
    const ReportJob *job = page->queue()->jobsModel()->jobs().first();
    // A negative status also ends the wait, so a failed job is reported at once by the next check
    // instead of after 30 seconds. The status may already be past Finished here, hence the
    // comparison by order.
    QTRY_VERIFY_WITH_TIMEOUT(job->status >= ReportJob::Finished || job->status < 0, 30000);
    QVERIFY(job->status >= ReportJob::Finished);
    // The preview was written but nothing opened it: the box says it is
    // kept only while the program runs and offers a copy.
    QMessageBox *box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = m_window->findChild<QMessageBox *>(QStringLiteral("reportPreviewBox"))), 30000);
    QVERIFY(box->text().contains(QStringLiteral(".html")));
    saveScreen(QStringLiteral("journal-not-opened"));
    box->button(QMessageBox::Close)->click();
    // Only once the box is closed must the status settle at exactly Finished, and the journal row
    // is pictured in that state.
    QTRY_COMPARE_WITH_TIMEOUT(job->status, int(ReportJob::Finished), 10000);
    saveScreen(QStringLiteral("journal-row"));
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestDialogScreenshots>(argc, argv, TestDisplay::Xvfb);
}

#include "tst_dialogscreenshots.moc"
