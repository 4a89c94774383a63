/*
 * Exercises the client's update check from the search for a feed to the record of an installed
 * package, and judges it by what a user or the next start would find: boxes, hints, buttons,
 * signals and files. init() builds a temporary program folder, a demo server and a window for each
 * test, and m_host carries callbacks that note what the updater asks of that window. A test
 * usually publishes a release, makes the program folder, calls startCheck() and waits until
 * m_updater turns null, which marks the end of the check. The later tests go on to the hand-over,
 * where the updater runs as a process of its own and leaves its results in files. Expected
 * warnings are announced before the step that logs them, since Qt Test fails a test whose
 * announced message never comes.
 */
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressDialog>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "democlient.h"
#include "general/appinfo.h"
#include "demoserver.h"
#include "demoupdates.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"
#include "updatefixture.h"
#include "updater/applicationupdater.h"
#include "updater/updatebackend.h"
#include "updater/updatefiles.h"
#include "updater/updaterwidget.h"
#include "wireschema.h"
#include "quiet.h"

// One update check as the window runs it, against the demo server's update
// source, with the hand-over to the updater program (its test build) and the
// news after the installation.
class TstApplicationUpdater : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the tests, while init() and cleanup() run around every test function and
    // around every row of its data table, so rows share no folder, server or window.
    void initTestCase();
    void init();
    void cleanup();

    void missingPackageListShowsCriticalBox();
    void noSourceIsToldOnlyWhenAsked_data();
    void noSourceIsToldOnlyWhenAsked();
    void workingFolderIsNeverTouched();
    void nothingNewIsToldOnlyWhenAsked_data();
    void nothingNewIsToldOnlyWhenAsked();
    void unreachableServerWarns();
    void unusableDownloadsFolder();
    void listDeclinedOffersUpdatesLater();
    void downloadWritesListThenAsks_data();
    void downloadWritesListThenAsks();
    void automaticDownloadSkipsTheList();
    void unwritableListAsksNothing();
    void refusedPackageEndsWithDownloadError_data();
    void refusedPackageEndsWithDownloadError();
    void refusedPackageIsNotOfferedAgain_data();
    void refusedPackageIsNotOfferedAgain();
    void failedDownloadOnTheWayIsOfferedAgain();
    void folderSourceReadsItsFeed_data();
    void folderSourceReadsItsFeed();
    void failedSearchShowsOneBox_data();
    void failedSearchShowsOneBox();
    void loginOfferReachesOnlyThatSession();
    void cancelledSearchAborts();
    void pushedSourceIsCheckedSilently();
    void handOverInstallsAndNewsShowsOnce();
    void demoServerOffersAMadeFeedToInstall();
    void updaterThatCannotStartShowsNoNews();
    void userCheckIgnoresInstallNotice();
    void completionRecordsValidRecordsOnly();
    void completionWaitsForDownloadsFolder();

private:
    // Valid only between init() and cleanup(), because m_dir is null outside them.
    QString folder() const { return m_dir->path(); }
    // folder: the program's folder given to the check; null: the default
    // (the program's folder as the client finds it).
    ApplicationUpdater *startCheck(bool interactive, bool autoDownload, const QString *programFolder = nullptr);
    // Both box finders look below m_window, so a box with another parent or with none would go
    // unnoticed.
    QList<QMessageBox *> boxes(const QString &title) const;
    QList<QMessageBox *> visibleBoxes() const;
    // The refusals of the installation, beside the program.
    QStringList refused() const { return installationRefusals().value(QStringLiteral("RefusedUpdates")).toStringList(); }
    QVariantMap installationRefusals() const;
    QStringList hintTexts() const;
    bool publish(const QString &version, DemoUpdates::Fault fault = DemoUpdates::Fault::None);
    // True when the download was announced and the updater's list was already on disk at that
    // moment.
    bool downloadAutomatically();

    std::unique_ptr<QTemporaryDir> m_dir;
    // Must outlive m_updates, which is built on a reference to it.
    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<DemoUpdates> m_updates;
    // Owned by the fixture and deleted in cleanup(). m_hints and m_settings belong to its object
    // tree and go with it.
    QMainWindow *m_window = nullptr;
    HintLayout *m_hints = nullptr;
    QSettings *m_settings = nullptr;
    UpdaterHost m_host;
    // One entry for each request to show the news, holding the delay asked for, so the size tells
    // how often and the value how late.
    QList<int> m_newsDelays;
    int m_installRequests = 0;
    // A QPointer, because the check object deletes itself when it is done. Tests read the null as
    // "the check has ended".
    QPointer<ApplicationUpdater> m_updater;
    // The spies are separate from the updater, so their counts can still be read after it has
    // gone. They are null until the first startCheck() of a test.
    std::unique_ptr<QSignalSpy> m_offered;
    std::unique_ptr<QSignalSpy> m_downloaded;
    // Set in init() and by the download signal, not by startCheck(), so a second check in one test
    // starts with the value the first one left.
    bool m_listWrittenBeforeSignal = false;
};

void TstApplicationUpdater::initTestCase()
{
    registerWireSchema();
    HintLabel::setDurationsForTest(10, 10);
    // Packages are verified against the test key from here on, which lets tests sign their own
    // releases and lets one signed with another key count as refused.
    UpdateBackend::setTrustedKeyForTest(UpdateFixture::testPublicKey());
}

// Builds everything anew in order of dependence: the folder first, since the settings file lies in
// it, then the server, the update source on top of it, and the window.
void TstApplicationUpdater::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<DemoServer>();
    m_updates = std::make_unique<DemoUpdates>(*m_server);
    m_window = new QMainWindow;
    auto *central = new QWidget(m_window);
    m_window->setCentralWidget(central);
    m_hints = new HintLayout(central);
    // The window is the parent, so deleting it also deletes the settings object, which may still
    // write to its file. The folder therefore has to exist until the window is gone.
    m_settings = new QSettings(folder() + QStringLiteral("/options.ini"), QSettings::IniFormat, m_window);
    m_window->show();
    m_newsDelays.clear();
    m_installRequests = 0;
    m_listWrittenBeforeSignal = false;
    // Starts from an empty host so that no callback of the previous test is left in it.
    m_host = UpdaterHost();
    m_host.window = m_window;
    // Returns the member as it is at the time of the call. A test can thus replace m_settings
    // midway, and the next check gets the new object.
    m_host.settings = [this] { return m_settings; };
    m_host.hintLayout = [this] { return m_hints; };
    m_host.showWhatsNew = [this](int delayMs) { m_newsDelays.append(delayMs); };
    m_host.installRequested = [this] { ++m_installRequests; };
}

// Takes things down against the order of dependence: the updater before the window it uses, the
// update source before its server, and the folder last. A test that failed midway may leave a
// check running, hence the explicit delete, which does nothing on a null pointer.
void TstApplicationUpdater::cleanup()
{
    delete m_updater.data();
    delete m_window;
    m_window = nullptr;
    m_offered.reset();
    m_downloaded.reset();
    m_updates.reset();
    m_server.reset();
    m_dir.reset();
}

// Starts one check and watches it from before its first step. Earlier spies are replaced, so the
// counts start at zero with each call. The previous updater is not deleted here, so tests that
// check repeatedly first wait for m_updater to turn null.
ApplicationUpdater *TstApplicationUpdater::startCheck(bool interactive, bool autoDownload,
                                                     const QString *programFolder)
{
    // Two kinds of null meet here: a null pointer picks the test's folder(), while a pointer to a
    // null QString hands that null on, so that the client finds the program's folder by itself.
    m_updater = new ApplicationUpdater(m_host, interactive, autoDownload, programFolder ? *programFolder : folder());
    m_offered = std::make_unique<QSignalSpy>(m_updater.data(), &UpdateCheck::newUpdatesAvaible);
    m_downloaded = std::make_unique<QSignalSpy>(m_updater.data(), &UpdateCheck::updatesDownloaded);
    // Looks for the list inside the signal, as a receiver in the window would. Looking after the
    // wait would also accept a list written too late.
    connect(m_updater.data(), &UpdateCheck::updatesDownloaded, this, [this] {
        m_listWrittenBeforeSignal = QFile::exists(UpdateFiles::packageListFile(folder()));
    });
    // Comes after the spies and the connection, because the check may show boxes or emit signals
    // before doWork() returns.
    m_updater->doWork();
    // The QPointer yields null if the object was already deleted during doWork().
    return m_updater;
}

// Titles are compared exactly, including trailing spaces. Hidden boxes are left out, since a
// closed box can remain a child of the window until it is deleted.
QList<QMessageBox *> TstApplicationUpdater::boxes(const QString &title) const
{
    QList<QMessageBox *> found;
    for (QMessageBox *box : m_window->findChildren<QMessageBox *>())
        if (box->windowTitle() == title && box->isVisible())
            found.append(box);
    return found;
}

// Ignores the title, so a count of 1 also proves that no second box with another title stands
// beside the expected one.
QList<QMessageBox *> TstApplicationUpdater::visibleBoxes() const
{
    QList<QMessageBox *> found;
    for (QMessageBox *box : m_window->findChildren<QMessageBox *>())
        if (box->isVisible())
            found.append(box);
    return found;
}

// Reads the refusals from their own file beside the program, not from m_settings. A missing file
// gives an empty map, and refused() then gives an empty list.
QVariantMap TstApplicationUpdater::installationRefusals() const
{
    const QSettings file(UpdateFiles::refusedUpdatesFile(folder()), QSettings::IniFormat);
    QVariantMap values;
    for (const QString &key : file.allKeys())
        values.insert(key, file.value(key));
    return values;
}

QStringList TstApplicationUpdater::hintTexts() const
{
    QStringList texts;
    for (HintLabel *hint : m_hints->hints())
        texts.append(hint->text());
    return texts;
}

// Both texts carry the version so that tests can trace it: "2.4.1" shows as "Исправления 2.4.1" in
// the list of updates, and as "news of 2.4.1" in docs/news.txt once installed.
bool TstApplicationUpdater::publish(const QString &version, DemoUpdates::Fault fault)
{
    DemoUpdates::Release release;
    release.version = version;
    release.description = QStringLiteral("Исправления %1").arg(version);
    release.files.insert(QStringLiteral("docs/news.txt"), "news of " + version.toUtf8());
    return m_updates->publish(release, fault);
}

bool TstApplicationUpdater::downloadAutomatically()
{
    startCheck(false, true);
    // The signal may already have come during doWork(). wait() counts only later emissions, so
    // without the first test it would run into its five seconds and report a failure.
    if (m_downloaded->isEmpty() && !m_downloaded->wait(5000))
        return false;
    // The spy and the lambda of startCheck() are both called within the same emission, so the flag
    // is settled by the time wait() returns.
    return m_listWrittenBeforeSignal;
}

void TstApplicationUpdater::missingPackageListShowsCriticalBox()
{
    QVERIFY(publish(QStringLiteral("2.4.1")));
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), m_updates->feedUrl()));
    // makeProgramFolder() writes the list of installed packages. Removing it leaves a folder that
    // is complete but for this file.
    QVERIFY(QFile::remove(UpdateFiles::packagesFile(folder())));

    QTest::ignoreMessage(QtWarningMsg, "Update error: ./Packages.xml not found");
    startCheck(false, false);
    // Read without waiting: the error has to be shown before doWork() returns, and although nobody
    // asked for this check.
    const QList<QMessageBox *> found = boxes(QStringLiteral("Ошибка"));
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first()->icon(), QMessageBox::Critical);
    QCOMPARE(found.first()->text(), QStringLiteral("<b><font color='red'>ВНИМАНИЕ!</font><br>Сбой проверки обновлений программы "
                                                   "[1].</b><br><br>Необходимо переустановить программу."));
    // The check ends while the box is still open, so its life does not hang on the user closing
    // the box.
    QTRY_VERIFY(!m_updater);
    QCOMPARE(m_offered->size(), 0);
}

void TstApplicationUpdater::noSourceIsToldOnlyWhenAsked_data()
{
    QTest::addColumn<QByteArray>("sources");
    QTest::addColumn<bool>("interactive");
    // An empty QByteArray: no source file at all.
    QTest::newRow("no-file-asked") << QByteArray() << true;
    // The rows pair two ways of having no source file or no entry with both kinds of check. What
    // decides whether the user is told is "interactive", not the way the source is missing.
    QTest::newRow("no-file-silent") << QByteArray() << false;
    QTest::newRow("empty-list-asked") << QByteArray("<UpdateSources/>") << true;
    // The address is a single blank, which has to count as no address rather than be tried as one.
    QTest::newRow("empty-url-silent") << QByteArray("<UpdateSources><UpdateSource><Url> </Url></UpdateSource>"
                                                    "</UpdateSources>")
                                      << false;
}

// The box about the missing source must appear for an interactive check and stay away for a silent
// one. Both end without an offer.
void TstApplicationUpdater::noSourceIsToldOnlyWhenAsked()
{
    QFETCH(QByteArray, sources);
    QFETCH(bool, interactive);
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), QStringLiteral("http://127.0.0.1:1/feed.json")));
    // The folder comes with a source file naming an unreachable server. If that source were still
    // used, the check would end in an "Ошибка" box, which the test rules out below.
    QVERIFY(QFile::remove(UpdateFiles::sourcesFile(folder())));
    if (!sources.isEmpty())
        QVERIFY(UpdateFixture::writeFile(UpdateFiles::sourcesFile(folder()), sources));

    startCheck(interactive, false);
    QTRY_VERIFY(!m_updater);
    const QList<QMessageBox *> told = boxes(QStringLiteral("Обновление программы"));
    QCOMPARE(told.size(), interactive ? 1 : 0);
    if (interactive)
        QCOMPARE(told.first()->text(), QStringLiteral("Источник обновлений не задан"));
    QCOMPARE(boxes(QStringLiteral("Ошибка")).size(), 0);
    QCOMPARE(m_offered->size(), 0);
}

// Guards against paths taken relative to the current folder. Everything is run with defaults
// instead of an explicit folder, and the decoy folder must look the same afterwards.
void TstApplicationUpdater::workingFolderIsNeverTouched()
{
    // The program is started from another folder that happens to hold what
    // the updater uses: a downloads folder, a package list and an "Updater".
    QTemporaryDir working;
    QVERIFY(working.isValid());
    const QString w = working.path();
    QVERIFY(UpdateFixture::writeFile(w + QStringLiteral("/updates/keep.txt"), "mine"));
    QVERIFY(UpdateFiles::writePackageList(w, {{QStringLiteral("d"), QStringLiteral("p.exe"), QStringLiteral("p"),
                                               QStringLiteral("9")}}));
    const QString record = w + QStringLiteral("/started.log");
    QVERIFY(UpdateFixture::writeStandIn(UpdateFiles::updaterProgram(w), record));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(w));
    // Calls without a folder argument take the program's folder from here, while the current
    // folder is the decoy.
    AppInfo::setProgramFolder(folder());
    QVERIFY(publish(QStringLiteral("2.4.1")));
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), m_updates->feedUrl(), QStringLiteral("2.4.1")));

    // Start-up: nothing to hand over in the program's folder.
    QCOMPARE(ApplicationUpdater::installUpdates(), false);
    // The program's folder has no downloads folder yet, but the decoy has one. The warning
    // therefore also proves which of the two was looked at.
    QTest::ignoreMessage(QtWarningMsg, "Update dir not exists");
    ApplicationUpdater::completeInstallUpdates();
    // The silent check after start.
    const QString defaultFolder;
    // Points to a null string, so startCheck() passes the null on instead of putting in folder().
    startCheck(false, false, &defaultFolder);
    QTRY_VERIFY(!m_updater);
    QCOMPARE(boxes(QStringLiteral("Ошибка")).size(), 0);

    // The downloads folder now exists beside the program, so the check did its work there and the
    // untouched decoy is not merely the result of doing nothing.
    QVERIFY(QFileInfo(UpdateFiles::updatesFolder(folder())).isDir());
    QCOMPARE(UpdateFixture::readFile(w + QStringLiteral("/updates/keep.txt")), QByteArray("mine"));
    QVERIFY(QFile::exists(UpdateFiles::packageListFile(w)));
    QVERIFY(!QFile::exists(UpdateFiles::lastUpdateFile(w)));
    QVERIFY(!QFile::exists(UpdateFiles::sourcesFile(w)));
    QVERIFY(!QFile::exists(record));

    // The program folder and the current folder are settings of the whole process, so they are put
    // back for the tests that follow.
    AppInfo::setProgramFolder(QString());
    QVERIFY(QDir::setCurrent(previous));
}

void TstApplicationUpdater::nothingNewIsToldOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("interactive");
    QTest::newRow("interactive") << true;
    QTest::newRow("silent") << false;
}

void TstApplicationUpdater::nothingNewIsToldOnlyWhenAsked()
{
    QFETCH(bool, interactive);
    QVERIFY(publish(QStringLiteral("2.4.1")));
    // The third argument is the installed version. It equals the published one, so the feed is
    // read successfully and still has nothing to offer.
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), m_updates->feedUrl(), QStringLiteral("2.4.1")));
    startCheck(interactive, false);
    QTRY_VERIFY(!m_updater);
    const QList<QMessageBox *> told = boxes(QStringLiteral("Обновление программы"));
    QCOMPARE(told.size(), interactive ? 1 : 0);
    if (interactive) {
        QCOMPARE(told.first()->text(), QStringLiteral("Нет доступных обновлений"));
        // As wide as its title and the title bar's icon and buttons (about six
        // lines of the bold title font): the window manager shows it whole.
        QFont font = QApplication::font("QMdiSubWindowTitleBar");
        font.setBold(true);
        const QFontMetrics metrics(font);
        // The width is settled when the box is shown, so it is measured after the window is
        // exposed.
        QVERIFY(QTest::qWaitForWindowExposed(told.first()));
        // With a title font 20 pixels high, for example, the box must be at least 120 pixels wider
        // than its title.
        QVERIFY(told.first()->width() >= metrics.horizontalAdvance(told.first()->windowTitle()) + 6 * metrics.height());
    }
    QCOMPARE(m_offered->size(), 0);
    QCOMPARE(boxes(QStringLiteral("Ошибка")).size(), 0);
}

void TstApplicationUpdater::unreachableServerWarns()
{
    // Port 1 of the local machine is expected to have no listener, so the connection fails quickly
    // and without any outside network.
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), QStringLiteral("http://127.0.0.1:1/feed.json")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Update error 4 ")));
    // A silent check, and yet the failure is shown: silence covers "nothing new" and "no source",
    // not a server that cannot be reached.
    startCheck(false, false);
    QTRY_VERIFY(!m_updater);
    const QList<QMessageBox *> found = boxes(QStringLiteral("Ошибка"));
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first()->icon(), QMessageBox::Warning);
    QVERIFY(found.first()->text().contains(QStringLiteral("Сервер обновлений недоступен.")));
}

void TstApplicationUpdater::unusableDownloadsFolder()
{
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), QStringLiteral("http://127.0.0.1:1/feed.json")));
    // A file where the downloads folder belongs.
    QVERIFY(UpdateFixture::writeFile(UpdateFiles::updatesFolder(folder()), "not a folder"));
    QTest::ignoreMessage(QtWarningMsg, "Cannot create update dir");
    startCheck(true, false);
    // Read straight after startCheck(), so the folder is tried and the refusal shown before
    // doWork() returns, ahead of any answer from the feed.
    const QList<QMessageBox *> found = boxes(QStringLiteral("Обновление программы"));
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first()->text(), QStringLiteral("Невозможно загрузить обновления, нет доступа к папке с программой."));
    QTRY_VERIFY(!m_updater);
}

// Follows the list of updates from its contents to being closed with Escape. Declining must leave
// nothing to install, but still signal that updates exist and keep the choice made in the check
// box.
void TstApplicationUpdater::listDeclinedOffersUpdatesLater()
{
    QVERIFY(publish(QStringLiteral("2.4.1")));
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), m_updates->feedUrl()));
    startCheck(false, false);
    UpdaterWidget *list = nullptr;
    // The assignment is part of the condition, so each retry searches again and leaves the found
    // widget in the variable.
    QTRY_VERIFY((list = m_window->findChild<UpdaterWidget *>()) != nullptr);
    QVERIFY(list->isVisible());
    QCOMPARE(list->windowTitle(), QStringLiteral("Доступны обновления программы"));
    QCOMPARE(list->size(), QSize(400, 250));
    QCOMPARE(list->windowModality(), Qt::ApplicationModal);
    QTableWidget *table = list->table();
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Исправления 2.4.1"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("2.4.1"));
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Обновление"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Версия"));
    QCOMPARE(list->autoInstallBox()->isChecked(), false);

    // Ticked just before declining, to show that the setting is stored even when the download is
    // turned down.
    list->autoInstallBox()->setChecked(true);
    QTest::ignoreMessage(QtWarningMsg, "Abort update");
    QTest::keyClick(list, Qt::Key_Escape);
    QTRY_VERIFY(!m_updater);
    // The offer signal comes once, on declining. After a successful download it does not come at
    // all, as the next test checks.
    QCOMPARE(m_offered->size(), 1);
    QCOMPARE(m_downloaded->size(), 0);
    QCOMPARE(m_settings->value(QStringLiteral("AutoInstall")).toBool(), true);
    QVERIFY(!QFile::exists(UpdateFiles::packageListFile(folder())));
    // The widget may be deleted a little after the check has ended, hence the retry. The cast
    // gives both sides of the comparison the same type.
    QTRY_COMPARE(m_window->findChild<UpdaterWidget *>(), static_cast<UpdaterWidget *>(nullptr));
}

void TstApplicationUpdater::downloadWritesListThenAsks_data()
{
    QTest::addColumn<bool>("installNow");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

// Follows an accepted download to the question about installing, and then either answer. "No" must
// not lose the update: it leaves a button in the status bar that asks for the same installation.
void TstApplicationUpdater::downloadWritesListThenAsks()
{
    QFETCH(bool, installNow);
    QVERIFY(publish(QStringLiteral("2.4.1")));
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), m_updates->feedUrl()));
    // Kept for comparison: downloading must not change the record of installed packages, which is
    // updated by completeInstallUpdates() after the installation.
    const QByteArray packagesBefore = UpdateFixture::readFile(UpdateFiles::packagesFile(folder()));
    startCheck(true, false);
    UpdaterWidget *list = nullptr;
    QTRY_VERIFY((list = m_window->findChild<UpdaterWidget *>()) != nullptr);
    list->downloadButton()->click();
    // wait() sees only signals that come after it is called, so this relies on click() returning
    // before the download is finished.
    QVERIFY(m_downloaded->wait(5000));
    // The updater's list was on disk before the window heard of the download.
    QVERIFY(m_listWrittenBeforeSignal);
    // Compared byte for byte, since another program reads this file. It names the .exe to install,
    // although the server offers the package as a .kvz file.
    QCOMPARE(UpdateFixture::readFile(UpdateFiles::packageListFile(folder())),
             QStringLiteral("{\"packages\":[{\"description\":\"Исправления 2.4.1\",\"filename\":\"Quillmar-2.4.1.exe\","
                            "\"name\":\"Quillmar\",\"version\":\"2.4.1\"}]}").toUtf8());
    QCOMPARE(UpdateFixture::readFile(UpdateFiles::packagesFile(folder())), packagesBefore);
    QVERIFY(!QFile::exists(UpdateFiles::packagesCopyFile(folder())));
    QVERIFY(hintTexts().contains(QStringLiteral("Загрузка обновлений программы")));
    // The question outlives the check. The updater object is already gone when a button is
    // pressed, so the answer has to reach installRequested without it.
    QTRY_VERIFY(!m_updater);
    QCOMPARE(m_offered->size(), 0);

    const QList<QMessageBox *> asked = boxes(QStringLiteral("Обновление программы"));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first()->text(), QStringLiteral("Обновления готовы к установке, обновить программу сейчас?"));
    asked.first()->button(installNow ? QMessageBox::Yes : QMessageBox::No)->click();
    // Searched for without waiting, so "No" has to create the button before click() returns.
    auto *button = m_window->statusBar()->findChild<QPushButton *>(QStringLiteral("installUpdatesButton"));
    QCOMPARE(m_installRequests, installNow ? 1 : 0);
    // The button must exist exactly when the answer was "No". This comparison also guards the use
    // of the pointer below.
    QCOMPARE(button != nullptr, !installNow);
    if (!installNow) {
        QCOMPARE(button->text(), QStringLiteral(" Установить обновления "));
        // The button leads to the same request as "Yes", so both rows end with one request.
        button->click();
        QCOMPARE(m_installRequests, 1);
    }
}

// With automatic download the list of updates is left out, but the question about installing is
// not: nothing is installed without asking.
void TstApplicationUpdater::automaticDownloadSkipsTheList()
{
    QVERIFY(publish(QStringLiteral("2.4.1")));
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), m_updates->feedUrl()));
    QVERIFY(downloadAutomatically());
    QCOMPARE(m_window->findChild<UpdaterWidget *>(), static_cast<UpdaterWidget *>(nullptr));
    QVERIFY(QFile::exists(UpdateFiles::updatesFolder(folder()) + QStringLiteral("/Quillmar-2.4.1.exe")));
    QCOMPARE(boxes(QStringLiteral("Обновление программы")).size(), 1);
}

void TstApplicationUpdater::unwritableListAsksNothing()
{
    QVERIFY(publish(QStringLiteral("2.4.1")));
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), m_updates->feedUrl()));
    // A folder where the updater's list belongs.
    QVERIFY(QDir().mkpath(UpdateFiles::packageListFile(folder())));
    startCheck(false, true);
    QTRY_VERIFY(!m_updater);
    const QList<QMessageBox *> told = boxes(QStringLiteral("Обновление программы"));
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first()->text(), QStringLiteral("Ошибка загрузки обновлений"));
    // Nothing to hand over, so nothing is offered for installing; the updates
    // are offered again instead.
    QCOMPARE(m_downloaded->size(), 0);
    QCOMPARE(m_offered->size(), 1);
    QVERIFY(!QFile::exists(UpdateFiles::packagesCopyFile(folder())));
}

void TstApplicationUpdater::refusedPackageEndsWithDownloadError_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("otherKey");
    // The enum travels through the data table as an int and is cast back in the test, so it needs
    // no registration as a meta type.
    QTest::newRow("bad-signature") << int(DemoUpdates::Fault::BadSignature) << false;
    QTest::newRow("feed-signed-by-another-key") << int(DemoUpdates::Fault::None) << true;
    QTest::newRow("tampered-package") << int(DemoUpdates::Fault::TamperedPackage) << false;
}

// Three ways for a package to fail verification must end alike: one error box, no list for the
// updater, no offer, and one remembered refusal.
void TstApplicationUpdater::refusedPackageEndsWithDownloadError()
{
    QFETCH(int, fault);
    QFETCH(bool, otherKey);
    // The key is changed before publish(), so the release is signed with a key the check does not
    // accept.
    if (otherKey)
        m_updates->setSigningKey(UpdateFeed::newSeed());
    QVERIFY(publish(QStringLiteral("2.4.1"), DemoUpdates::Fault(fault)));
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), m_updates->feedUrl()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Download failed")));
    startCheck(false, true);
    QTRY_VERIFY(!m_updater);
    // The title ends in a colon and a blank, and boxes() compares it exactly.
    const QList<QMessageBox *> found = boxes(QStringLiteral("Ошибка загрузки обновлений: "));
    QCOMPARE(found.size(), 1);
    QVERIFY(!found.first()->text().isEmpty());
    QVERIFY(!QFile::exists(UpdateFiles::packageListFile(folder())));
    QCOMPARE(m_downloaded->size(), 0);
    // A package that can never be accepted is no update to offer: it is
    // remembered instead of lighting the update button.
    QCOMPARE(m_offered->size(), 0);
    QCOMPARE(refused().size(), 1);
    // The blank after the version matters: "Quillmar 2.4.1 " does not match an entry for 2.4.10.
    QVERIFY(refused().first().startsWith(QStringLiteral("Quillmar 2.4.1 ")));
    // No copy of the package list stays behind, and the list itself is kept.
    QVERIFY(!QFile::exists(UpdateFiles::packagesCopyFile(folder())));
    // The list of installed packages must survive the failure, or the next check would report that
    // the program has to be installed again.
    QVERIFY(QFile::exists(UpdateFiles::packagesFile(folder())));
    QCOMPARE(boxes(QStringLiteral("Обновление программы")).size(), 0);
}

void TstApplicationUpdater::refusedPackageIsNotOfferedAgain_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("reason");
    // What the feed offers next: the same version signed anew replaces the
    // refused entry; a tampered file's entry is the honest one, so only a
    // new version is another package.
    QTest::addColumn<QString>("next");
    QTest::newRow("bad-signature") << int(DemoUpdates::Fault::BadSignature)
                                   << QStringLiteral("подпись пакета Quillmar 2.4.1 не подтверждена")
                                   << QStringLiteral("2.4.1");
    QTest::newRow("tampered-package") << int(DemoUpdates::Fault::TamperedPackage)
                                      << QStringLiteral("пакет Quillmar-2.4.1.exe повреждён: контрольная сумма не совпадает")
                                      << QStringLiteral("2.4.2");
}

// Plays several starts in one test: the package is refused, a silent check passes it over, an
// asked-for check explains why, and a different package is offered as usual.
void TstApplicationUpdater::refusedPackageIsNotOfferedAgain()
{
    QFETCH(int, fault);
    QFETCH(QString, reason);
    QFETCH(QString, next);
    QVERIFY(publish(QStringLiteral("2.4.1"), DemoUpdates::Fault(fault)));
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), m_updates->feedUrl()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Download failed")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Refused Quillmar 2.4.1 ")));
    // The start's check lists it; "Загрузить" refuses it.
    startCheck(false, false);
    UpdaterWidget *list = nullptr;
    QTRY_VERIFY((list = m_window->findChild<UpdaterWidget *>()) != nullptr);
    list->findChild<QPushButton *>(QStringLiteral("btnDownload"))->click();
    QTRY_VERIFY(!m_updater);
    QCOMPARE(boxes(QStringLiteral("Ошибка загрузки обновлений: ")).size(), 1);
    // Closed so that the counts of visible boxes below start from zero.
    boxes(QStringLiteral("Ошибка загрузки обновлений: ")).first()->close();
    QCOMPARE(m_offered->size(), 0);

    // The next start reads the refusal from the installation's file: its check
    // passes the package over, with no list, no button and no box.
    m_settings->sync();
    // Deleting the object takes it out of the window's children, so it is not deleted twice.
    // m_host gets the new one through its callback at the next check.
    delete m_settings;
    m_settings = new QSettings(folder() + QStringLiteral("/options.ini"), QSettings::IniFormat, m_window);
    QCOMPARE(refused().size(), 1);
    QVERIFY(refused().first().startsWith(QStringLiteral("Quillmar 2.4.1 ")));
    startCheck(false, false);
    QTRY_VERIFY(!m_updater);
    QCOMPARE(m_window->findChild<UpdaterWidget *>(), static_cast<UpdaterWidget *>(nullptr));
    QCOMPARE(m_offered->size(), 0);
    QCOMPARE(visibleBoxes().size(), 0);
    // Asked for, the check says there is nothing to install, and that it
    // found the package and refused it, and why.
    startCheck(true, false);
    QTRY_VERIFY(!m_updater);
    QCOMPARE(visibleBoxes().size(), 1);
    // value(0) gives null for an empty list, so a missing box fails the next line instead of
    // crashing the test.
    QMessageBox *box = boxes(QStringLiteral("Обновление программы")).value(0);
    QVERIFY(box);
    const QString told = QStringLiteral("Нет доступных обновлений\n\nНайден пакет Quillmar 2.4.1, но он отклонён: ")
        + reason
        + QStringLiteral(".\n\nОтклонённый пакет не будет предложен снова, пока источник обновлений не предложит другой.");
    // The whole text is printed on a mismatch, because the box joins a fixed message with the
    // reason of the row.
    QVERIFY2(box->text() == told, qPrintable(box->text()));
    box->close();

    // Another package is offered.
    QVERIFY(publish(next));
    startCheck(false, false);
    QTRY_VERIFY((list = m_window->findChild<UpdaterWidget *>()) != nullptr);
    QCOMPARE(list->table()->item(0, 1)->text(), next);
    // A refusal is forgotten once the feed no longer offers its package.
    QCOMPARE(refused().isEmpty(), next == QLatin1String("2.4.1"));
    // The stored reasons follow the refusals. In the first case the key itself must be gone, not
    // merely be empty.
    QCOMPARE(installationRefusals().contains(QStringLiteral("RefusedUpdateReasons")), next != QLatin1String("2.4.1"));
}

// The counterpart of a refused package: a download that failed for want of the file says nothing
// about the package, so it is offered again and not remembered as refused.
void TstApplicationUpdater::failedDownloadOnTheWayIsOfferedAgain()
{
    QVERIFY(publish(QStringLiteral("2.4.1")));
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), m_updates->feedUrl()));
    // The package is gone from the server: the way failed, not the package.
    QVERIFY(QFile::remove(m_updates->folder() + QStringLiteral("/Quillmar-2.4.1.kvz")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Download failed")));
    startCheck(false, true);
    QTRY_VERIFY(!m_updater);
    QCOMPARE(boxes(QStringLiteral("Ошибка загрузки обновлений: ")).size(), 1);
    QCOMPARE(m_offered->size(), 1);
    QCOMPARE(refused(), QStringList());
}

void TstApplicationUpdater::folderSourceReadsItsFeed_data()
{
    QTest::addColumn<bool>("asUrl");
    QTest::newRow("folder-path") << false;
    QTest::newRow("file-url-of-folder") << true;
}

// A source may be a folder, given as a plain path or as a file URL, with no name of the feed in
// it. Both must lead through the same list and download as a server does.
void TstApplicationUpdater::folderSourceReadsItsFeed()
{
    QFETCH(bool, asUrl);
    // The folder the feed maker wrote, named as the update source.
    QVERIFY(publish(QStringLiteral("2.4.1")));
    const QString source = asUrl ? QUrl::fromLocalFile(m_updates->folder()).toString() : m_updates->folder();
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), source));
    startCheck(true, false);
    UpdaterWidget *list = nullptr;
    QTRY_VERIFY((list = m_window->findChild<UpdaterWidget *>()) != nullptr);
    QCOMPARE(list->table()->rowCount(), 1);
    QCOMPARE(list->table()->item(0, 1)->text(), QStringLiteral("2.4.1"));
    QCOMPARE(visibleBoxes().size(), 0);
    list->downloadButton()->click();
    QVERIFY(m_downloaded->wait(5000));
    QVERIFY(QFile::exists(UpdateFiles::updatesFolder(folder()) + QStringLiteral("/Quillmar-2.4.1.exe")));
}

void TstApplicationUpdater::failedSearchShowsOneBox_data()
{
    QTest::addColumn<QString>("source");
    // "empty" is a marker, not a path: the temporary folder it stands for is made in the test
    // itself.
    QTest::newRow("folder-without-feed") << QStringLiteral("empty");
    QTest::newRow("unreachable-server") << QStringLiteral("http://127.0.0.1:1/feed.json");
}

void TstApplicationUpdater::failedSearchShowsOneBox()
{
    QFETCH(QString, source);
    QTemporaryDir empty;
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), source == QLatin1String("empty") ? empty.path() : source));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Update error 4 ")));
    startCheck(true, false);
    QTRY_VERIFY(!m_updater);
    // Counts boxes of any title, so an interactive check must not add "no updates" or a second
    // error to the first one.
    const QList<QMessageBox *> shown = visibleBoxes();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first()->windowTitle(), QStringLiteral("Ошибка"));
    QVERIFY(shown.first()->text().contains(QStringLiteral("Сервер обновлений недоступен.")));
}

// Both sessions log in as the same user, so the test tells sessions apart, not users: an offer
// sent to everybody at the second login would raise the first client's count to 2.
void TstApplicationUpdater::loginOfferReachesOnlyThatSession()
{
    QVERIFY(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    QVERIFY(m_server->listen());
    QVERIFY(publish(QStringLiteral("2.4.1")));
    m_updates->offerOnLogin();
    // Counts the offers a client has received so far, so it can be asked again as packets arrive.
    const auto offers = [](const DemoClient &client) {
        int count = 0;
        for (const PBPacket &packet : client.received)
            count += packet.type() == PTRunAppUpdate ? 1 : 0;
        return count;
    };
    DemoClient first;
    QVERIFY(first.open(m_server->url()));
    QVERIFY(first.loginAndWait(QStringLiteral("tovik"), QStringLiteral("tovik")));
    QTRY_COMPARE_WITH_TIMEOUT(offers(first), 1, 5000);
    DemoClient second;
    QVERIFY(second.open(m_server->url()));
    QVERIFY(second.loginAndWait(QStringLiteral("tovik"), QStringLiteral("tovik")));
    QTRY_COMPARE_WITH_TIMEOUT(offers(second), 1, 5000);
    // The first was told at its own login, not again at another's.
    Quiet::wait();
    // A missing packet cannot be waited for, so the count is taken after a quiet spell that gives
    // a stray offer time to arrive.
    QCOMPARE(offers(first), 1);
    // A refused login hears of no feed.
    DemoClient refused;
    // In this scope the name means the client and hides the refused() helper of the class.
    QVERIFY(refused.open(m_server->url()));
    QVERIFY(refused.waitFor(refused.login(QStringLiteral("tovik"), QStringLiteral("wrong"))));
    Quiet::wait();
    QCOMPARE(offers(refused), 0);
    QCOMPARE(offers(first), 1);
}

void TstApplicationUpdater::cancelledSearchAborts()
{
    // Listens but never answers. The connection is made and the request stays open, which keeps
    // the search running until it is cancelled.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), QStringLiteral("http://127.0.0.1:%1/feed.json").arg(silent.serverPort())));
    startCheck(true, false);
    auto *progress = m_window->findChild<QProgressDialog *>(QStringLiteral("updateSearchProgress"));
    QVERIFY(progress);
    QCOMPARE(progress->windowTitle(), QStringLiteral("Поиск обновлений"));
    // Placed between the start and the click: the spy needs a living updater, and the signal is
    // expected before click() returns.
    QSignalSpy aborted(m_updater.data(), &ApplicationUpdater::aborted);
    QTest::ignoreMessage(QtWarningMsg, "Abort update");
    auto *cancel = progress->findChild<QPushButton *>();
    QVERIFY(cancel);
    cancel->click();
    QCOMPARE(aborted.size(), 1);
    QTRY_VERIFY(!m_updater);
    QCOMPARE(m_offered->size(), 0);
    // A cancelled search must not be reported as one that found nothing, although the user asked
    // for it.
    QCOMPARE(boxes(QStringLiteral("Обновление программы")).size(), 0);
}

void TstApplicationUpdater::pushedSourceIsCheckedSilently()
{
    QVERIFY(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    QVERIFY(m_server->listen());
    QVERIFY(publish(QStringLiteral("2.4.1")));
    // The delivered source points elsewhere until the server names its own.
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), QStringLiteral("http://127.0.0.1:1/feed.json")));
    std::unique_ptr<MyWebSocketClient> client;
    QVERIFY(DemoClient::login(client, m_server->url()));
    // Does what the window does on such a push: the new source is stored first, because the check
    // reads it from the program's folder. The connection ends with the local client, so no later
    // push can start a check in another test.
    connect(client.get(), &MyWebSocketClient::newAppUpdatesAvaible, this, [this](const PBAppUpdates &updates) {
        UpdateFiles::setUpdatesPath(QString::fromStdString(updates.source()), folder());
        startCheck(false, true);
    });
    m_updates->offer();
    // No check has been started yet at this point, so m_downloaded is null until the push arrives.
    QTRY_VERIFY(m_downloaded && m_downloaded->size() == 1);
    QCOMPARE(UpdateFiles::readUpdatesPath(folder(), QString()), m_updates->feedUrl());
    QVERIFY(m_listWrittenBeforeSignal);
}

// Goes the whole way: download, hand-over to the updater process, installation, restart, record
// and news. The marker file and the note of the last update link the steps, since each may happen
// in another run of the client.
void TstApplicationUpdater::handOverInstallsAndNewsShowsOnce()
{
    QVERIFY(publish(QStringLiteral("2.4.1")));
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), m_updates->feedUrl()));
    QVERIFY(downloadAutomatically());
    QTRY_VERIFY(!m_updater);

    // The updater delivered beside the client (its test build) and a stand-in
    // client that records being started again.
    QVERIFY(QFile::copy(QStringLiteral(UPDATER_TESTKEY_PROGRAM), UpdateFiles::updaterProgram(folder())));
    const QString client = folder() + QStringLiteral("/Quillmar");
    const QString relaunched = folder() + QStringLiteral("/relaunched.txt");
    QVERIFY(UpdateFixture::writeStandIn(client, relaunched));

    QVERIFY(ApplicationUpdater::installUpdates(folder(), client, 0));
    // The note is written by the hand-over itself. It is what later makes a silent check tell
    // about the installation.
    QVERIFY(QFile::exists(UpdateFiles::lastUpdateFile(folder())));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(relaunched), 10000);
    // Compared in canonical form, so a symbolic link in the path of the temporary folder makes no
    // difference.
    QCOMPARE(UpdateFixture::readFile(relaunched).split('\n').first(), QFileInfo(folder()).canonicalFilePath().toUtf8());
    QCOMPARE(UpdateFixture::readFile(folder() + QStringLiteral("/docs/news.txt")), QByteArray("news of 2.4.1"));
    const QByteArray log = UpdateFixture::readFile(UpdateFiles::updaterLogFile(folder()));
    QVERIFY(log.contains("Installed Quillmar 2.4.1"));
    // It ran as a copy in a private temporary folder, which it removed.
    const QRegularExpression copy(QStringLiteral("Started: (%1/quillmar-updater-\\w+)/Updater\\.tmp -del 1 -dir ")
                                      .arg(QRegularExpression::escape(QDir::tempPath())));
    // The temporary path is escaped in the pattern because it may contain characters with a
    // meaning there. Group 1 holds the private folder, whose removal is checked next.
    const QRegularExpressionMatch started = copy.match(QString::fromUtf8(log));
    QVERIFY2(started.hasMatch(), log.constData());
    // Retried, because the updater may still be cleaning up when the restarted client is already
    // running.
    QTRY_VERIFY(!QFileInfo::exists(started.captured(1)));
    QVERIFY(QFile::exists(UpdateFiles::installedMarker(folder())));
    // Marker present: a second start does not hand over again.
    QCOMPARE(ApplicationUpdater::installUpdates(folder(), client, 0), false);

    // The restarted client records the installation.
    ApplicationUpdater::completeInstallUpdates(folder());
    bool ok = false;
    const QList<UpdateFiles::InstalledPackage> installed =
        UpdateFiles::readPackages(UpdateFiles::packagesFile(folder()), &ok);
    QVERIFY(ok);
    // Still one package, so the old entry was replaced and no second one added.
    QCOMPARE(installed.size(), 1);
    QCOMPARE(installed.first().version, QStringLiteral("2.4.1"));
    QCOMPARE(installed.first().releaseDate, QDate(2026, 1, 15));
    QVERIFY(!QFile::exists(UpdateFiles::packageListFile(folder())));
    QVERIFY(!QFile::exists(UpdateFiles::installedMarker(folder())));
    QCOMPARE(QDir(UpdateFiles::updatesFolder(folder())).entryList({QStringLiteral("*.installed")}, QDir::Files), QStringList());

    // The first silent check tells about it and shows the news, once.
    startCheck(false, false);
    QTRY_VERIFY(!m_updater);
    QCOMPARE(hintTexts().count(QStringLiteral("Были установлены обновления программы")), 1);
    QCOMPARE(m_newsDelays, QList<int>{2000});
    startCheck(false, false);
    QTRY_VERIFY(!m_updater);
    // The first check used up the note, so the second one adds neither a hint nor a request for
    // the news.
    QCOMPARE(hintTexts().count(QStringLiteral("Были установлены обновления программы")), 1);
    QCOMPARE(m_newsDelays.size(), 1);
    QCOMPARE(m_offered->size(), 0);
}

// Joins the feed maker, the demo server, the login push and the updater, none of which the other
// tests run together in this way.
void TstApplicationUpdater::demoServerOffersAMadeFeedToInstall()
{
    // A folder made by the feed maker, as a user hands it to "demoserver --updates".
    QTemporaryDir made;
    QVERIFY(UpdateFixture::writeFile(made.filePath(QStringLiteral("release/docs/news.txt")), "news of 2.6.0"));
    QProcess maker;
    maker.start(QStringLiteral(UPDATER_MAKE_FEED_PROGRAM),
                {QStringLiteral("--key"), QStringLiteral(UPDATER_TEST_KEY_DIR "/test.key"), QStringLiteral("--version"),
                 QStringLiteral("2.6.0"), QStringLiteral("--date"), QStringLiteral("2026-03-01"), QStringLiteral("--out"),
                 made.filePath(QStringLiteral("feed")), made.filePath(QStringLiteral("release"))});
    // False also when the program could not be started, so the exit code is read only after a real
    // end.
    QVERIFY(maker.waitForFinished(10000));
    QCOMPARE(maker.exitCode(), 0);
    QVERIFY(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    QVERIFY(m_server->listen());
    QString error;
    QVERIFY2(m_updates->serveFolder(made.filePath(QStringLiteral("feed")), &error), qPrintable(error));
    m_updates->offerOnLogin();

    // The delivered source names no reachable feed; the login brings the server's.
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), QStringLiteral("http://127.0.0.1:1/feed.json")));
    DemoClient client;
    QVERIFY(client.open(m_server->url()));
    QVERIFY(client.loginAndWait(QStringLiteral("tovik"), QStringLiteral("tovik")));
    // Returns a copy of the first offer, or an empty packet while none has come, so it can be
    // called again until the type fits.
    const auto pushed = [&client] {
        for (const PBPacket &packet : client.received)
            if (packet.type() == PTRunAppUpdate)
                return packet;
        return PBPacket();
    };
    QTRY_COMPARE_WITH_TIMEOUT(int(pushed().type()), int(PTRunAppUpdate), 5000);
    PBAppUpdates updates;
    QVERIFY(updates.ParseFromString(pushed().data()));
    QCOMPARE(QString::fromStdString(updates.source()), m_updates->feedUrl());
    // DemoClient merely collects packets, so the test stores the pushed source itself before it
    // starts the check.
    UpdateFiles::setUpdatesPath(QString::fromStdString(updates.source()), folder());
    QVERIFY(downloadAutomatically());
    QTRY_VERIFY(!m_updater);

    QVERIFY(QFile::copy(QStringLiteral(UPDATER_TESTKEY_PROGRAM), UpdateFiles::updaterProgram(folder())));
    const QString relaunched = folder() + QStringLiteral("/relaunched.txt");
    QVERIFY(UpdateFixture::writeStandIn(folder() + QStringLiteral("/Quillmar"), relaunched));
    QVERIFY(ApplicationUpdater::installUpdates(folder(), folder() + QStringLiteral("/Quillmar"), 0));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(relaunched), 10000);
    QCOMPARE(UpdateFixture::readFile(folder() + QStringLiteral("/docs/news.txt")), QByteArray("news of 2.6.0"));
    QVERIFY(UpdateFixture::readFile(UpdateFiles::updaterLogFile(folder())).contains("Installed Quillmar 2.6.0"));
}

// A hand-over that fails must leave no note of an update, or the next check would announce an
// installation that never took place.
void TstApplicationUpdater::updaterThatCannotStartShowsNoNews()
{
    QVERIFY(publish(QStringLiteral("2.4.1")));
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), m_updates->feedUrl()));
    QVERIFY(downloadAutomatically());
    QTRY_VERIFY(!m_updater);

    // No updater program beside the client.
    QCOMPARE(ApplicationUpdater::installUpdates(folder(), folder() + QStringLiteral("/Quillmar"), 0), false);
    QVERIFY(!QFile::exists(UpdateFiles::lastUpdateFile(folder())));
    // The downloaded list stays for the next start.
    ApplicationUpdater::completeInstallUpdates(folder());
    // Without the marker nothing was installed, and completion must not throw the list away.
    QVERIFY(QFile::exists(UpdateFiles::packageListFile(folder())));

    startCheck(false, false);
    UpdaterWidget *list = nullptr;
    // Waiting for the list shows that the check has got past the point of telling news, so the two
    // comparisons below are not made too early.
    QTRY_VERIFY((list = m_window->findChild<UpdaterWidget *>()) != nullptr);
    QCOMPARE(hintTexts().contains(QStringLiteral("Были установлены обновления программы")), false);
    QCOMPARE(m_newsDelays, QList<int>());
}

void TstApplicationUpdater::userCheckIgnoresInstallNotice()
{
    QVERIFY(publish(QStringLiteral("2.4.1")));
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), m_updates->feedUrl()));
    // Writes the note a hand-over would leave, without running an updater.
    QVERIFY(UpdateFiles::writeLastUpdate(folder(), QDateTime::currentDateTime()));
    startCheck(true, false);
    QTRY_VERIFY(m_window->findChild<UpdaterWidget *>() != nullptr);
    // The note must still be there, because it is kept for the next silent check.
    QVERIFY(QFile::exists(UpdateFiles::lastUpdateFile(folder())));
    QCOMPARE(hintTexts(), QStringList());
    QCOMPARE(m_newsDelays, QList<int>());
}

// Gives completion three records: one in order, one whose date is written day first, and one
// without the [Package] section. Just the first may reach the package list.
void TstApplicationUpdater::completionRecordsValidRecordsOnly()
{
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), QStringLiteral("http://127.0.0.1:1/feed.json")));
    const QString updates = UpdateFiles::updatesFolder(folder());
    QVERIFY(UpdateFiles::writePackageList(folder(), {{QString(), QStringLiteral("a.exe"), QStringLiteral("Quillmar"),
                                                      QStringLiteral("2.4.1")}}));
    // The marker is empty: its being there is what counts.
    QVERIFY(UpdateFixture::writeFile(UpdateFiles::installedMarker(folder()), QByteArray()));
    QVERIFY(UpdateFixture::writeFile(updates + QStringLiteral("/Quillmar.installed"),
                                     "[Package]\nName=Quillmar\nVersion=2.4.1\nReleaseDate=2026-01-15\n"));
    QVERIFY(UpdateFixture::writeFile(updates + QStringLiteral("/Templates.installed"),
                                     "[Package]\nName=Templates\nVersion=1.1\nReleaseDate=15.01.2026\n"));
    QVERIFY(UpdateFixture::writeFile(updates + QStringLiteral("/Other.installed"), "Name=Other\nVersion=1\n"));

    // The updater has run (marker): no second hand-over.
    QCOMPARE(ApplicationUpdater::installUpdates(folder(), folder() + QStringLiteral("/Quillmar"), 0), false);
    ApplicationUpdater::completeInstallUpdates(folder());
    bool ok = false;
    const QList<UpdateFiles::InstalledPackage> installed =
        UpdateFiles::readPackages(UpdateFiles::packagesFile(folder()), &ok);
    QVERIFY(ok);
    // Neither of the bad records is added, and the good one updates the existing entry.
    QCOMPARE(installed.size(), 1);
    QCOMPARE(installed.first().name, QStringLiteral("Quillmar"));
    QCOMPARE(installed.first().version, QStringLiteral("2.4.1"));
    // The bad records are removed along with the good one and the marker, so they are not read
    // again at every start.
    QCOMPARE(QDir(updates).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(!QFile::exists(UpdateFiles::packageListFile(folder())));
}

// Without a downloads folder completion warns and stops before it touches the list, so the list is
// there for a later start.
void TstApplicationUpdater::completionWaitsForDownloadsFolder()
{
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), QStringLiteral("http://127.0.0.1:1/feed.json")));
    QVERIFY(UpdateFiles::writePackageList(folder(), {{QString(), QStringLiteral("a.exe"), QStringLiteral("Quillmar"),
                                                      QStringLiteral("2.4.1")}}));
    QTest::ignoreMessage(QtWarningMsg, "Update dir not exists");
    ApplicationUpdater::completeInstallUpdates(folder());
    QVERIFY(QFile::exists(UpdateFiles::packageListFile(folder())));
}

// Creates the QApplication the widgets need and runs the private slots in the order they are
// declared. The moc file is included below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TstApplicationUpdater)
#include "tst_applicationupdater.moc"
