/*
 * Runs the notices dock and the map page in one window against a demo server held by the test
 * itself. Notices put into the server's store reach the dock's model through its manager, and the
 * model's rows pass a filtering proxy. A click on a notice's map link goes out as showNoticePopup
 * to the map pop-up, which shows the notice on the page. The tests share the window and the store
 * and have to run in their declared order, since the later ones count on the notices left by the
 * earlier.
 */
#include <QDialog>
#include <QJsonArray>
#include <QMainWindow>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include "cachedatabase.h"
#include "general/commondata.h"
#include "general/useraccount.h"
#include "geocoder/geocoder.h"
#include "mappagefixture.h"
#include "notices/importantnoticeband.h"
#include "shell/presssettle.h"
#include "notices/noticemappopup.h"
#include "notices/noticesfiltermodel.h"
#include "notices/noticesinterface.h"
#include "notices/noticesmanager.h"
#include "notices/noticesmodel.h"
#include "notices/noticeswidget.h"
#include "noticesfixture.h"
#include "noticesserver.h"
#include "quickitems.h"
#include "webmap/mywebview.h"
#include "widgets/hintlayout.h"
#include "quiet.h"

using namespace NoticesFixture;

// The notices road against the demo server: the dock in a window with the
// map page in the middle, started after the login; the demo's notices
// arrive in batches, pushes follow, an important one pops up, and one is
// opened on the map. The dock and the map are kept as pictures.
class TestNoticesDemo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void openNoticesArriveInBatches();
    void pushesFollowAndImportantPopsUp();
    void noticeOpenedOnTheMap();

private:
    // Searches the dock's item tree anew at each call, so a caller that waits in a loop also sees
    // items created meanwhile.
    QList<QQuickItem *> items(const QString &name) const
    {
        return QuickItems::find(m_widget->quickWidget()->rootObject(), name);
    }

    // Declared first and so destroyed last: the settings file and the cache database are kept in
    // this folder.
    QTemporaryDir m_dir;
    NoticesServer m_server;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<QMainWindow> m_window;
    MyWebView *m_view = nullptr;
    HintLayout *m_hints = nullptr;
    NoticesWidget *m_widget = nullptr;
    std::unique_ptr<Geocoder> m_geocoder;
    NoticeMapPopup *m_popup = nullptr;
    NoticesInterface m_channels;
    CommonData m_common;
    UserAccount m_account;
};

void TestNoticesDemo::initTestCase()
{
    // The window is acknowledged as soon as it shows the alarm.
    PressSettle::setSettleTimeForTest(0);
    QVERIFY(CacheDatabase::open(m_dir.path()));
    QVERIFY(m_server.start());
    QVERIFY(m_server.server->startHttp(QStringLiteral(DEMOSERVER_WWW_DIR)));
    m_settings = std::make_unique<QSettings>(m_dir.filePath("options.ini"), QSettings::IniFormat);
    m_account.idUser = 1;
    m_account.idOrg = 1;
    m_channels.setListenChannels(NoticesInterface::defaultChannels());

    m_window = std::make_unique<QMainWindow>();
    m_window->resize(1100, 750);
    m_view = new MyWebView(m_settings.get());
    // With no delay the page counts as ready at once, which keeps the wait at the end of this
    // function short.
    m_view->scriptsManager()->setReadyDelay(0);
    m_window->setCentralWidget(m_view);
    m_hints = new HintLayout(m_view);
    m_geocoder = std::make_unique<Geocoder>(m_server.client.get());
    m_popup = new NoticeMapPopup(m_view->scriptsManager(), m_geocoder.get(), m_window.get());

    m_widget = new NoticesWidget(m_server.client.get(), &m_account, m_settings.get(), &m_common, m_hints,
                                 m_window.get());
    m_widget->setFloating(true);
    m_widget->setNoticesInterface(&m_channels);
    m_widget->setAnchorWidget(m_view);
    m_widget->setSoundPlayer([](const QString &) {});
    // This connection is the whole link between dock and map; without it the click in the last
    // test would change nothing on the page.
    connect(m_widget, &NoticesWidget::showNoticePopup, m_popup, &NoticeMapPopup::show);
    QVERIFY(m_widget->init());
    m_window->statusBar()->addPermanentWidget(m_widget->button());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    // The spy has to exist before start(), or an early ready signal would be missed.
    QSignalSpy ready(m_view->scriptsManager(), &AbstractWebScriptsManager::ready);
    m_view->start(MapPage::pageUrl(*m_server.server).toString());
    // wait() only notices a new emission, so the count is looked at first in case the signal has
    // already come.
    QVERIFY(ready.count() || ready.wait(10000));
}

void TestNoticesDemo::cleanupTestCase()
{
    // The window goes before the geocoder because the pop-up created for it was given a plain
    // pointer to that geocoder.
    m_window.reset();
    m_geocoder.reset();
    CacheDatabase::close();
}

void TestNoticesDemo::openNoticesArriveInBatches()
{
    // The demo's own examples and enough more for three batches.
    DemoNotices *store = m_server.store();
    store->seed();
    const int examples = store->notices().size();
    QVERIFY(examples > 0);
    QList<PBNotice> more;
    // Tops the store up to 450 in all: with 10 examples, 440 are added. More than 450 examples
    // would add none and fail the counts below.
    for (int i = 0; i < 450 - examples; ++i)
        more.append(notice(0, 0, QStringLiteral("ovlex.demo%1").arg(i % 5), i % 4));
    store->publish(more, 1);

    // Watches from before start(), so that the first batch is recorded too.
    QSignalSpy batches(m_widget->manager(), &NoticesManager::newNotices);
    m_widget->start();
    QCOMPARE(m_widget->button()->isEnabled(), true);
    QTRY_COMPARE_WITH_TIMEOUT(m_widget->model()->rowCount(), 450, 15000);
    QList<int> sizes;
    for (const QList<QVariant> &arguments : batches) {
        const int size = arguments.at(0).value<NoticeRecords>().size();
        // Empty batches are left out, so the comparison below sees just the ones that brought
        // notices: 200 + 200 + 50 = 450.
        if (size > 0)
            sizes << size;
    }
    QCOMPARE(sizes, (QList<int>{200, 200, 50}));
    QCOMPARE(m_widget->button()->text(), QStringLiteral(" 450"));
    // Newest on top: the notice changed last on the server.
    QCOMPARE(m_widget->model()->at(0).uid, 450);
    // Finds the id with the highest idupdate by a full scan, so the order in which the store keeps
    // its notices does not matter.
    int newest = 0;
    int newestUpdate = -1;
    for (const PBNotice &n : store->notices()) {
        if (n.idupdate() > newestUpdate) {
            newest = n.id();
            newestUpdate = n.idupdate();
        }
    }
    QCOMPARE(m_widget->model()->at(0).id, newest);
}

void TestNoticesDemo::pushesFollowAndImportantPopsUp()
{
    DemoNotices *store = m_server.store();
    ImportantNoticeBand *band = m_widget->importantBand();
    const int idDev = m_server.server->account().objects.first().idDev;
    // The first look at the objects reports those already offline.
    store->observe({});
    // How many objects start offline is up to the demo data, so it is measured. With 2 of them the
    // store holds 452 notices, the alarm makes 453 (451 + 2) and the withdrawal brings it back to
    // 452.
    const int offline = store->notices().size() - 450;
    QTRY_COMPARE_WITH_TIMEOUT(m_widget->model()->rowCount(), 450 + offline, 5000);
    // isVisibleTo() tells whether the band would show if its parent did, so the check holds even
    // while the parent is off screen.
    QCOMPARE(band->isVisibleTo(band->parentWidget()), false);
    // The chance is 1 for this single call and 0 again right after, so the band ends up holding
    // exactly one notice.
    store->setAlarmChance(1);
    store->observe({idDev});
    store->setAlarmChance(0);
    QTRY_COMPARE_WITH_TIMEOUT(band->heldIds().size(), 1, 5000);
    QCOMPARE(band->isVisibleTo(band->parentWidget()), true);
    QTRY_COMPARE_WITH_TIMEOUT(m_widget->button()->text(), QStringLiteral(" %1").arg(451 + offline), 5000);
    QCOMPARE(int(m_widget->model()->at(0).important), 1);
    QCOMPARE(int(m_widget->model()->at(0).isNew), 1);
    // The band asks for attention; the dock opens only when the settings ask for it.
    QCOMPARE(m_widget->isVisible(), false);
    band->acknowledgeCurrent();
    QCOMPARE(band->isVisibleTo(band->parentWidget()), false);

    // A withdrawal takes its row away.
    const int withdrawn = m_widget->model()->at(5).id;
    // Row 5 is clear of the alarm, which was found in row 0 above.
    QVERIFY(store->withdraw(withdrawn));
    QTRY_COMPARE_WITH_TIMEOUT(m_widget->button()->text(), QStringLiteral(" %1").arg(450 + offline), 5000);
    // The count alone would not tell which row went, so each remaining id is compared.
    for (int row = 0; row < m_widget->model()->rowCount(); ++row)
        QVERIFY(m_widget->model()->at(row).id != withdrawn);
}

void TestNoticesDemo::noticeOpenedOnTheMap()
{
    // Only the demo's examples, which carry a position.
    m_widget->setSearchText(QStringLiteral("вошёл"));
    QVERIFY(m_widget->proxy()->rowCount() > 0);
    m_widget->button()->setChecked(true);
    m_widget->resize(420, 520);
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    QTRY_VERIFY_WITH_TIMEOUT(!items("noticeEntry").isEmpty(), 3000);
    // Waits until the entries have grown to full size; while they are still scaling, a link's
    // position in the scene keeps moving and the click could miss it.
    for (QQuickItem *entry : items("noticeEntry"))
        QTRY_COMPARE_WITH_TIMEOUT(entry->scale(), 1.0, 3000);
    QQuickItem *link = nullptr;
    for (QQuickItem *candidate : items("noticeMapLink")) {
        // Takes the visible link with the smallest y in the scene. It has to be the topmost one
        // because the page is compared with the proxy's row 0 below, and the search result is not
        // relied on for order.
        if (candidate->isVisible() && (!link || candidate->mapToScene({0, 0}).y() < link->mapToScene({0, 0}).y()))
            link = candidate;
    }
    QVERIFY(link);
    const QJsonObject top = m_widget->proxy()->noticeAt(0)->toJson();
    // The scene of a QQuickWidget starts at the widget's top left corner, so a scene point can
    // serve as the click position.
    const QPointF centre = link->mapToScene(QPointF(link->width() / 2, link->height() / 2));
    QTest::mouseClick(m_widget->quickWidget(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());

    WebKitScriptsManager *runner = m_view->scriptsManager();
    // Waits for the address and not just for the open pop-up, as the page may show the notice
    // before its address has been looked up.
    QTRY_VERIFY_WITH_TIMEOUT(
        MapPage::dump(*runner).value("notice").toObject().value("addresses").toArray().size() == 1, 5000);
    const QJsonObject shown = MapPage::dump(*runner).value("notice").toObject();
    QCOMPARE(shown.value("open").toBool(), true);
    QCOMPARE(shown.value("title").toString(), top.value("title").toString());
    QCOMPARE(shown.value("message").toString(), top.value("message").toString());
    QVERIFY(!shown.value("addresses").toArray().first().toString().isEmpty());

    // Clears the search so that the pictures show the full list, then lets the animations finish
    // before grabbing.
    m_widget->setSearchText(QString());
    Quiet::wait(Quiet::animations);
    QVERIFY(m_widget->grab().save(QStringLiteral("notices-dock.png")));
    QVERIFY(m_window->grab().save(QStringLiteral("notices-map.png")));
}

QTEST_MAIN(TestNoticesDemo)
#include "tst_noticesdemo.moc"
