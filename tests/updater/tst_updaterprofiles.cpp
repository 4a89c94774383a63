#include <QDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "demoserver.h"
#include "demoupdates.h"
#include "updatefixture.h"
#include "updater/applicationupdater.h"
#include "updater/updatebackend.h"
#include "updater/updatefiles.h"
#include "updater/updaterwidget.h"
#include "wireschema.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"

// The update check of one installation as its several profiles see it: a
// package refused for the program's folder is refused for every profile
// started from it, and nothing of a check comes over the login dialog.
class TstUpdaterProfiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refusalHoldsForEveryProfileOfTheFolder_data();
    void refusalHoldsForEveryProfileOfTheFolder();
    void nothingComesOverTheLoginDialog_data();
    void nothingComesOverTheLoginDialog();

private:
    QString folder() const { return m_program.path(); }
    // A profile of its own: its options.ini in its own folder.
    QSettings *profile(const QString &name);
    // Runs one check with the profile's settings until it has ended.
    void checkAndEnd(QSettings *settings, bool interactive);
    QList<QMessageBox *> visibleBoxes() const;

    QTemporaryDir m_program;
    QTemporaryDir m_profiles;
    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<DemoUpdates> m_updates;
    QMainWindow *m_window = nullptr;
    HintLayout *m_hints = nullptr;
    QPointer<QDialog> m_login;
    int m_loginAsked = 0;
    QPointer<ApplicationUpdater> m_updater;
};

void TstUpdaterProfiles::initTestCase()
{
    registerWireSchema();
    HintLabel::setDurationsForTest(10, 10);
    UpdateBackend::setTrustedKeyForTest(UpdateFixture::testPublicKey());
}

void TstUpdaterProfiles::init()
{
    QVERIFY(m_program.isValid());
    QVERIFY(m_profiles.isValid());
    m_server = std::make_unique<DemoServer>();
    m_updates = std::make_unique<DemoUpdates>(*m_server);
    m_window = new QMainWindow;
    auto *central = new QWidget(m_window);
    m_window->setCentralWidget(central);
    m_hints = new HintLayout(central);
    m_window->show();
    m_loginAsked = 0;
}

void TstUpdaterProfiles::cleanup()
{
    delete m_updater.data();
    delete m_window;
    m_window = nullptr;
    m_updates.reset();
    m_server.reset();
    QDir(folder()).removeRecursively();
    QDir().mkpath(folder());
    QDir(m_profiles.path()).removeRecursively();
    QDir().mkpath(m_profiles.path());
}

QSettings *TstUpdaterProfiles::profile(const QString &name)
{
    return new QSettings(m_profiles.filePath(name + QStringLiteral("/options.ini")), QSettings::IniFormat, m_window);
}

QList<QMessageBox *> TstUpdaterProfiles::visibleBoxes() const
{
    QList<QMessageBox *> found;
    for (QMessageBox *box : m_window->findChildren<QMessageBox *>())
        if (box->isVisible())
            found.append(box);
    return found;
}

void TstUpdaterProfiles::checkAndEnd(QSettings *settings, bool interactive)
{
    UpdaterHost host;
    host.window = m_window;
    host.settings = [settings] { return settings; };
    host.hintLayout = [this] { return m_hints; };
    m_updater = new ApplicationUpdater(host, interactive, false, folder());
    m_updater->doWork();
    QTRY_VERIFY_WITH_TIMEOUT(!m_updater, 5000);
}

void TstUpdaterProfiles::refusalHoldsForEveryProfileOfTheFolder_data()
{
    // Where the first profile's refusal is: the installation's file, as a
    // check refuses now, or the profile's own settings, as an older client
    // kept it there.
    QTest::addColumn<bool>("keptInProfile");
    QTest::newRow("refused-now") << false;
    QTest::newRow("refused-by-an-older-client") << true;
}

void TstUpdaterProfiles::refusalHoldsForEveryProfileOfTheFolder()
{
    QFETCH(bool, keptInProfile);
    DemoUpdates::Release release;
    release.version = QStringLiteral("2.5.0");
    release.description = QStringLiteral("Исправления 2.5.0");
    release.files.insert(QStringLiteral("docs/news.txt"), "news");
    QVERIFY(m_updates->publish(release, DemoUpdates::Fault::BadSignature));
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), m_updates->feedUrl()));

    // The first profile downloads the package at once and refuses it.
    QSettings *first = profile(QStringLiteral("first"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Download failed")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Refused Quillmar 2.5.0 ")));
    UpdaterHost host;
    host.window = m_window;
    host.settings = [first] { return first; };
    m_updater = new ApplicationUpdater(host, false, true, folder());
    m_updater->doWork();
    QTRY_VERIFY_WITH_TIMEOUT(!m_updater, 5000);
    QCOMPARE(visibleBoxes().size(), 1);
    visibleBoxes().first()->close();
    const QString file = UpdateFiles::refusedUpdatesFile(folder());
    QStringList refused = QSettings(file, QSettings::IniFormat).value(QStringLiteral("RefusedUpdates")).toStringList();
    QCOMPARE(refused.size(), 1);
    QVERIFY(refused.first().startsWith(QStringLiteral("Quillmar 2.5.0 ")));
    QCOMPARE(first->contains(QStringLiteral("RefusedUpdates")), false);
    if (keptInProfile) {
        // As an older client left it: in the profile only, with its reason.
        const QSettings installation(file, QSettings::IniFormat);
        first->setValue(QStringLiteral("RefusedUpdates"), installation.value(QStringLiteral("RefusedUpdates")));
        first->setValue(QStringLiteral("RefusedUpdateReasons"), installation.value(QStringLiteral("RefusedUpdateReasons")));
        first->sync();
        QVERIFY(QFile::remove(file));
        // That profile's next check passes the package over and moves the
        // refusal to the installation.
        checkAndEnd(first, false);
        QCOMPARE(m_window->findChild<UpdaterWidget *>(), static_cast<UpdaterWidget *>(nullptr));
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("RefusedUpdates")).toStringList(), refused);
        QCOMPARE(first->contains(QStringLiteral("RefusedUpdates")), false);
        QCOMPARE(first->contains(QStringLiteral("RefusedUpdateReasons")), false);
    }

    // A second profile of the same folder is offered nothing: no list, no
    // box; asked for, its check says why.
    QSettings *second = profile(QStringLiteral("second"));
    checkAndEnd(second, false);
    QCOMPARE(m_window->findChild<UpdaterWidget *>(), static_cast<UpdaterWidget *>(nullptr));
    QCOMPARE(visibleBoxes().size(), 0);
    checkAndEnd(second, true);
    QCOMPARE(visibleBoxes().size(), 1);
    QVERIFY2(visibleBoxes().first()->text().contains(
                 QStringLiteral("Найден пакет Quillmar 2.5.0, но он отклонён: подпись пакета Quillmar 2.5.0 не подтверждена.")),
             qPrintable(visibleBoxes().first()->text()));
    QCOMPARE(second->allKeys().contains(QStringLiteral("RefusedUpdates")), false);

    // The release signed anew is another package: it is offered, and the
    // refusal goes with the package the feed no longer offers.
    QVERIFY(m_updates->publish(release));
    visibleBoxes().first()->close();
    UpdaterHost secondHost;
    secondHost.window = m_window;
    secondHost.settings = [second] { return second; };
    m_updater = new ApplicationUpdater(secondHost, false, false, folder());
    m_updater->doWork();
    UpdaterWidget *list = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((list = m_window->findChild<UpdaterWidget *>()) != nullptr, 5000);
    QCOMPARE(list->table()->item(0, 1)->text(), QStringLiteral("2.5.0"));
    QCOMPARE(QSettings(file, QSettings::IniFormat).contains(QStringLiteral("RefusedUpdates")), false);
}

void TstUpdaterProfiles::nothingComesOverTheLoginDialog_data()
{
    // What the check has to show: the list of updates, the warning of a
    // server that does not answer, the news of an installation, the box of
    // an installation without its package list.
    QTest::addColumn<QString>("shows");
    QTest::newRow("list") << QStringLiteral("list");
    QTest::newRow("unreachable-server") << QStringLiteral("warning");
    QTest::newRow("installed-news") << QStringLiteral("news");
    QTest::newRow("no-package-list") << QStringLiteral("broken");
}

void TstUpdaterProfiles::nothingComesOverTheLoginDialog()
{
    QFETCH(QString, shows);
    if (shows == QLatin1String("warning")) {
        QVERIFY(UpdateFixture::makeProgramFolder(folder(), QStringLiteral("http://127.0.0.1:1/feed.json")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Update error 4 ")));
    } else {
        DemoUpdates::Release release;
        release.version = QStringLiteral("2.5.0");
        release.description = QStringLiteral("Исправления 2.5.0");
        QVERIFY(m_updates->publish(release));
        QVERIFY(UpdateFixture::makeProgramFolder(folder(), m_updates->feedUrl()));
        if (shows == QLatin1String("news"))
            QVERIFY(UpdateFiles::writeLastUpdate(folder(), QDateTime::currentDateTime()));
        if (shows == QLatin1String("broken")) {
            QVERIFY(QFile::remove(UpdateFiles::packagesFile(folder())));
            QTest::ignoreMessage(QtWarningMsg, "Update error: ./Packages.xml not found");
        }
    }
    // The login dialog as the window opens it at start: application-modal,
    // gone once closed.
    m_login = new QDialog(m_window);
    m_login->setWindowTitle(QStringLiteral("Авторизация"));
    m_login->setWindowModality(Qt::ApplicationModal);
    m_login->setAttribute(Qt::WA_DeleteOnClose);
    m_login->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_login));

    QSettings *settings = profile(QStringLiteral("first"));
    QList<int> news;
    UpdaterHost host;
    host.window = m_window;
    host.settings = [settings] { return settings; };
    host.hintLayout = [this] { return m_hints; };
    host.showWhatsNew = [&news](int delayMs) { news.append(delayMs); };
    host.loginDialog = [this]() -> QWidget * {
        ++m_loginAsked;
        return m_login.data();
    };
    m_updater = new ApplicationUpdater(host, false, false, folder());
    m_updater->doWork();
    // The check has what it would show, and asked first whether it may.
    QTRY_VERIFY_WITH_TIMEOUT(m_loginAsked > 0, 5000);
    QVERIFY(m_updater);
    QCOMPARE(m_window->findChild<UpdaterWidget *>(), static_cast<UpdaterWidget *>(nullptr));
    QCOMPARE(visibleBoxes().size(), 0);
    QCOMPARE(m_hints->hints().size(), 0);
    QCOMPARE(news, QList<int>());

    // Once the operator is through the login dialog, it shows.
    m_login->close();
    if (shows == QLatin1String("list")) {
        UpdaterWidget *list = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((list = m_window->findChild<UpdaterWidget *>()) && list->isVisible(), 5000);
    } else if (shows == QLatin1String("warning")) {
        QTRY_COMPARE_WITH_TIMEOUT(visibleBoxes().size(), 1, 5000);
        QVERIFY(visibleBoxes().first()->text().contains(QStringLiteral("Сервер обновлений недоступен.")));
    } else if (shows == QLatin1String("broken")) {
        QTRY_COMPARE_WITH_TIMEOUT(visibleBoxes().size(), 1, 5000);
        QCOMPARE(visibleBoxes().first()->icon(), QMessageBox::Critical);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(news, QList<int>{2000}, 5000);
        QCOMPARE(m_hints->hints().size(), 1);
    }
}

QTEST_MAIN(TstUpdaterProfiles)
#include "tst_updaterprofiles.moc"
