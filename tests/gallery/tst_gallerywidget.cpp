/*
 * Drives the gallery page inside a real, exposed GalleryWidget and checks what the operator sees
 * against the model, the calls recorded by the fixture, the demo server's files and the local
 * cache. Before each test function the fixture is started and a fresh widget is built on its
 * manager; a test then adds pictures on the server, points the manager at an object and waits
 * until model rows and page cells agree. Page state is read by object name and property, and
 * changed by mouse clicks or by invoking the page's own functions. Most effects arrive through the
 * event loop, so they are polled with a time limit, while a plain compare marks something that
 * must already hold when the previous call returns.
 */
#include <QtTest>

#include <algorithm>

#include <QApplication>
#include <QColor>
#include <QFileDialog>
#include <QLayout>
#include <QTabWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSettings>

#include "deviceslist/deviceslist.h"
#include "deviceslist/deviceslistworker.h"
#include "gallery/gallerymodel.h"
#include "gallery/gallerywidget.h"
#include "galleryfixture.h"
#include "general/sqlfunctions.h"
#include "general/useraccount.h"
#include "mediahandlers.h"
#include "objectinfo/objectinfowidget.h"
#include "quickitems.h"
#include "testpictures.h"
#include "quiet.h"

namespace {

// A missing item reads as an invalid QVariant, which converts to an empty string, 0 or false. That
// lets the polling macros ask for an item that does not exist yet and simply try again.
QVariant prop(QObject *item, const char *name)
{
    return item ? item->property(name) : QVariant();
}

} // namespace

// QtTest runs the private slots as tests in the order of declaration, except init() and cleanup(),
// which it wraps around each test function and each data row, and the slot ending in _data, which
// supplies rows for its namesake.
class TestGalleryWidget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void clickShowsPreviewThenFullImage();
    void readOnlyHidesEditing();
    void arrowsWrapAround();
    void mainPhotoButton();
    void deleteFromPage();
    void addPanelUploadsOrIsDropped();
    void viewsCountedAndPageReloaded();
    void screenshotOfObjectGallery();
    void hostilePicturesShowThePlaceholder();
    void viewerButtonsEachReachable_data();
    void viewerButtonsEachReachable();
    void cardFitsThePictureIntoItsViewer();
    void openViewerCoversThePreviews();

private:
    QQuickItem *root() const { return m_widget->rootObject(); }
    // Looks the item up afresh on each call, because initQuickWidget() can replace the whole page
    // and leave older pointers dangling.
    QQuickItem *item(const QString &name) const;
    QQuickItem *viewer() const { return item(QStringLiteral("imageView")); }
    QList<QQuickItem *> cells() const { return QuickItems::find(root(), QStringLiteral("galleryCell")); }
    // Shows the object and waits until its cells are laid out.
    bool show(int idDev, int rows);
    void click(QQuickItem *target);
    bool shown(const QString &name) const;
    // The viewer has ended its expanding transition.
    bool expanded() const;

    // Declared before the widget so that it is destroyed after it: the widget is built on the
    // fixture's manager.
    GalleryFixture f;
    std::unique_ptr<GalleryWidget> m_widget;
};

// A failed check here makes QtTest skip the test function. The size matters to the tests that use
// fixed coordinates, such as the click at (400, 150) and the pixels at (50, 37) and (300, 300).
void TestGalleryWidget::init()
{
    QVERIFY(f.start());
    m_widget = std::make_unique<GalleryWidget>(f.manager);
    m_widget->resize(440, 330);
    m_widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_widget.get()));
    QVERIFY(root());
}

// The widget goes first, while the manager it was given still exists. This also runs when init()
// gave up early; resetting an empty pointer does nothing.
void TestGalleryWidget::cleanup()
{
    m_widget.reset();
    f.stop();
}

// value(0) of an empty list is a null pointer, so a name that is not on the page gives null
// instead of an out-of-range access.
QQuickItem *TestGalleryWidget::item(const QString &name) const
{
    return QuickItems::find(root(), name).value(0);
}

// The rows and the cells are both awaited because the page creates its cells from the model some
// time after the rows appear. With rows equal to 0 the condition may hold at the first check,
// without any waiting.
bool TestGalleryWidget::show(int idDev, int rows)
{
    f.manager->setIdLink(idDev);
    return QTest::qWaitFor([&] { return f.manager->model()->rowCount() == rows && cells().size() == rows; }, 5000);
}

// A failed QVERIFY leaves this helper, not the test that called it; the failure is recorded and
// the caller goes on. The click is sent to m_widget, so the target must belong to that widget's
// page.
void TestGalleryWidget::click(QQuickItem *target)
{
    QVERIFY(target);
    // The centre is converted to scene coordinates, which are used as the widget's own, since the
    // page's scene starts at the widget's top left corner.
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_widget.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// isVisible() is the effective visibility: an item inside a hidden parent counts as not shown,
// whatever its own setting. Opacity plays no part, so a fully faded item can still count as shown.
bool TestGalleryWidget::shown(const QString &name) const
{
    QQuickItem *found = item(name);
    return found && found->isVisible();
}

// The state name changes as soon as the transition starts, so the flag and the final width are
// checked as well. The viewer keeps 5 px free on either side: on a page 440 wide it ends at 430,
// and 430 + 10 matches the page.
bool TestGalleryWidget::expanded() const
{
    return prop(viewer(), "state").toString() == QLatin1String("expanded") && !prop(viewer(), "expanding").toBool()
        && qFuzzyCompare(prop(viewer(), "width").toDouble() + 10, double(root()->width()));
}

// Follows one photo from the click to the downloaded file, then closes and reopens it to show that
// the file on disk is used again.
void TestGalleryWidget::clickShowsPreviewThenFullImage()
{
    const QList<int> ids = f.addMedia(GalleryFixture::kObject, {"Первое", "Второе", "Третье"});
    QVERIFY(show(GalleryFixture::kObject, 3));
    // Forgets the calls made while loading, so that the file requests counted below come from the
    // click.
    f.sent.clear();

    QList<QQuickItem *> grid = cells();
    // Ordered by x, the three cells follow the model rows from left to right, so grid[1] is row 1
    // and has ids[1].
    std::sort(grid.begin(), grid.end(), [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
    click(grid[1]);
    QTRY_COMPARE_WITH_TIMEOUT(prop(viewer(), "state").toString(), QStringLiteral("expanded"), 2000);
    // Read before the event loop runs again. The checks that follow do not process events either,
    // so the full image cannot arrive between them and turn isPreview false too early.
    const QVariantMap row = f.manager->model()->get(1);
    QCOMPARE(prop(viewer(), "idMedia").toInt(), ids[1]);
    QCOMPARE(prop(viewer(), "name").toString(), QStringLiteral("Второе"));
    QCOMPARE(prop(viewer(), "isPreview").toBool(), true);
    QCOMPARE(prop(viewer(), "source").toUrl(), QUrl::fromLocalFile(row.value("previewPath").toString()));
    QCOMPARE(prop(root(), "currentIndex").toInt(), 1);

    // The full image was asked for; the viewer switches to it on arrival.
    QTRY_COMPARE_WITH_TIMEOUT(prop(viewer(), "isPreview").toBool(), false, 5000);
    // Comparing the whole list also limits the number: one request was sent, for the clicked
    // photo, and none for its neighbours.
    QCOMPARE(f.fileRequests(), QStringList{QStringLiteral("%1/2").arg(ids[1])});
    const QString full = f.manager->model()->get(1).value("path").toString();
    QVERIFY(QFileInfo::exists(full));
    QCOMPARE(prop(viewer(), "source").toUrl(), QUrl::fromLocalFile(full));
    QTRY_COMPARE_WITH_TIMEOUT(prop(item(QStringLiteral("viewerImage")), "status").toInt(), 1, 2000); // Image.Ready

    // A second click on a photo whose full image is on disk asks for nothing.
    // The viewer takes clicks once its expanding transition is over.
    QTRY_VERIFY_WITH_TIMEOUT(expanded(), 2000);
    click(viewer()); // collapses
    QTRY_COMPARE_WITH_TIMEOUT(prop(viewer(), "state").toString(), QStringLiteral("collapsed"), 2000);
    f.sent.clear();
    // The collapsing transition over: the viewer is out of the way of the grid.
    QTRY_VERIFY_WITH_TIMEOUT(prop(viewer(), "width").toDouble() == 0 && prop(viewer(), "opacity").toDouble() == 0, 2000);
    click(grid[1]);
    QTRY_COMPARE_WITH_TIMEOUT(prop(viewer(), "state").toString(), QStringLiteral("expanded"), 2000);
    QCOMPARE(prop(viewer(), "isPreview").toBool(), false);
    // A request that must not happen gives no signal to wait for, so the test lets time pass
    // before it looks at the list.
    Quiet::wait();
    QCOMPARE(f.fileRequests(), QStringList());
}

// Takes one object through three situations: empty and read-only, empty and editable, then with
// one photo whose viewer is opened in both modes.
void TestGalleryWidget::readOnlyHidesEditing()
{
    QVERIFY(show(GalleryFixture::kEmptyObject, 0));
    QCOMPARE(f.calls("media.get_device_media").size(), 1);
    // Read-only at load: the empty indicator, no controls.
    QCOMPARE(m_widget->isReadOnly(), true);
    QTRY_COMPARE_WITH_TIMEOUT(prop(root(), "emptyShown").toBool(), true, 2000);
    QVERIFY(shown(QStringLiteral("emptyText")));
    QCOMPARE(prop(item(QStringLiteral("emptyText")), "text").toString(), QStringLiteral("Нет изображений"));
    QCOMPARE(shown(QStringLiteral("controls")), false);

    // Editable and empty: only the controls.
    m_widget->setReadOnly(false);
    QCOMPARE(m_widget->isReadOnly(), false);
    QCOMPARE(shown(QStringLiteral("controls")), true);
    QTRY_COMPARE_WITH_TIMEOUT(shown(QStringLiteral("emptyIndicator")), false, 2000);

    // A photo: the main-photo button shows only while editable.
    f.addMedia(GalleryFixture::kEmptyObject, {"a"});
    // Setting the same object again loads it anew, which is how the photo just added on the server
    // gets into the model.
    QVERIFY(show(GalleryFixture::kEmptyObject, 1));
    click(cells().first());
    QTRY_COMPARE_WITH_TIMEOUT(prop(viewer(), "state").toString(), QStringLiteral("expanded"), 2000);
    QCOMPARE(shown(QStringLiteral("mainButton")), true);
    QCOMPARE(shown(QStringLiteral("controls")), false); // hidden under the open viewer
    // The viewer's state is compared without waiting, so switching to read-only has to collapse an
    // open viewer before the call returns. The photo must then be clicked again to look at the
    // buttons of the read-only viewer.
    m_widget->setReadOnly(true);
    QCOMPARE(prop(viewer(), "state").toString(), QStringLiteral("collapsed"));
    click(cells().first());
    QTRY_COMPARE_WITH_TIMEOUT(prop(viewer(), "state").toString(), QStringLiteral("expanded"), 2000);
    QCOMPARE(shown(QStringLiteral("mainButton")), false);
    QCOMPARE(shown(QStringLiteral("saveButton")), true);
    QCOMPARE(shown(QStringLiteral("controls")), false);
}

// With three photos, next from index 2 gives 0 and previous from 0 gives 2. The viewer's handlers
// are invoked by name, so the test does not depend on where the arrows are or on the viewer being
// expanded.
void TestGalleryWidget::arrowsWrapAround()
{
    f.addMedia(GalleryFixture::kObject, {"a", "b", "c"});
    QVERIFY(show(GalleryFixture::kObject, 3));
    // A function written in QML takes its parameters as QVariant, so the argument has to be
    // declared as one or invokeMethod() finds no match. Its result is not looked at; the compares
    // after it would show that nothing happened.
    QMetaObject::invokeMethod(root(), "setCurrentIndex", Q_ARG(QVariant, 2));
    QCOMPARE(shown(QStringLiteral("nextButton")), true);
    QMetaObject::invokeMethod(viewer(), "nextClicked");
    QCOMPARE(prop(root(), "currentIndex").toInt(), 0);
    QCOMPARE(prop(viewer(), "name").toString(), QStringLiteral("a"));
    QMetaObject::invokeMethod(viewer(), "previousClicked");
    QCOMPARE(prop(root(), "currentIndex").toInt(), 2);
    QCOMPARE(prop(viewer(), "name").toString(), QStringLiteral("c"));
    // Out of range: ignored.
    QMetaObject::invokeMethod(root(), "setCurrentIndex", Q_ARG(QVariant, 3));
    QCOMPARE(prop(root(), "currentIndex").toInt(), 2);

    QVERIFY(show(GalleryFixture::kEmptyObject, 0));
    f.addMedia(GalleryFixture::kEmptyObject, {"d"});
    QVERIFY(show(GalleryFixture::kEmptyObject, 1));
    QMetaObject::invokeMethod(root(), "setCurrentIndex", Q_ARG(QVariant, 0));
    // A single photo has no neighbour to move to, so both arrows disappear.
    QCOMPARE(shown(QStringLiteral("nextButton")), false);
    QCOMPARE(shown(QStringLiteral("previousButton")), false);
}

// Sets and then clears the main photo, following each change from the button to the server call,
// through the pushed object and the device list into the cache, and from there back to the model's
// flag.
void TestGalleryWidget::mainPhotoButton()
{
    // The object list keeps the cache's objects, as in the program.
    QVERIFY(f.server->startHttp(QStringLiteral(DEMOSERVER_WWW_DIR)));
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(QDir().mkpath(data));
    QSettings options(data + QStringLiteral("/options.ini"), QSettings::IniFormat);
    options.setValue(QStringLiteral("Map/Url"), f.server->httpBaseUrl() + QStringLiteral("/index.html"));
    // Writes the file at once instead of on a later pass of the event loop.
    options.sync();
    QVERIFY(SqlFunctions::install(QSqlDatabase::database(QStringLiteral("MAINDB"))));
    // The list keeps a pointer to the account, which is therefore declared first and destroyed
    // last.
    UserAccount account;
    account.login = QStringLiteral("tovik");
    account.idUser = f.client->lastAuth().iduser();
    DevicesList list(f.client.get(), &account);
    list.init();
    list.worker()->setBatchInterval(20);
    // The link that carries a changed object from the list to the gallery. Without it the server
    // and the cache would change while the model's main flag stayed as it was.
    connect(&list, &DevicesList::changedDevices, f.manager.data(), &GalleryManager::onChangedDevices);
    list.start();
    // The subscription must exist before the main photo is set, or the server would have nobody to
    // push the changed object to. The row count shows that the objects have reached the cache
    // table that is queried later.
    QTRY_VERIFY_WITH_TIMEOUT(f.server->subscriberCount(PTGetDeviceList) > 0 && !list.isReloading()
                                 && GalleryFixture::scalar("select count(*) from device").toInt() > 0,
                             10000);

    const QList<int> ids = f.addMedia(GalleryFixture::kObject, {"a", "b"});
    m_widget->setReadOnly(false);
    QVERIFY(show(GalleryFixture::kObject, 2));
    QMetaObject::invokeMethod(root(), "setCurrentIndex", Q_ARG(QVariant, 1));
    QQmlProperty(viewer(), "state").write(QStringLiteral("expanded"));
    // The button moves with the viewer while it expands, so its position is taken once the
    // transition has ended.
    QTRY_VERIFY_WITH_TIMEOUT(expanded() && shown(QStringLiteral("mainButton")), 2000);
    QCOMPARE(prop(item(QStringLiteral("mainButton")), "caption").toString(), QStringLiteral("Выбрать главным фото"));

    click(item(QStringLiteral("mainButton")));
    QTRY_COMPARE_WITH_TIMEOUT(f.calls("media.set_device_main_media").size(), 1, 2000);
    // Value 1 is the object and value 2 the photo. The case is checked too, because reading vint()
    // from a cell that holds another kind of value would just give 0.
    PBGetTable call = f.calls("media.set_device_main_media").last();
    QCOMPARE(call.values(1).vint(), GalleryFixture::kObject);
    QCOMPARE(call.values(2).Value_case(), PBTableCell::kVInt);
    QCOMPARE(call.values(2).vint(), ids[1]);
    QCOMPARE(prop(viewer(), "state").toString(), QStringLiteral("collapsed"));
    // The pushed object reaches the cache; the flag follows it.
    QTRY_VERIFY_WITH_TIMEOUT(f.manager->model()->rowCount() == 2 && f.manager->model()->get(1).value("main").toBool(), 5000);
    QCOMPARE(f.manager->model()->get(0).value("main").toBool(), false);
    QTRY_COMPARE_WITH_TIMEOUT(GalleryFixture::scalar("select id_media from device where id_dev = ?", {GalleryFixture::kObject}).toInt(),
                              ids[1], 5000);

    // The viewer collapsed after the first click and the model has changed since, so the cells are
    // awaited and the photo is selected and opened again.
    QVERIFY(QTest::qWaitFor([&] { return cells().size() == 2; }, 2000));
    QMetaObject::invokeMethod(root(), "setCurrentIndex", Q_ARG(QVariant, 1));
    QQmlProperty(viewer(), "state").write(QStringLiteral("expanded"));
    QTRY_VERIFY_WITH_TIMEOUT(expanded() && shown(QStringLiteral("mainButton")), 2000);
    QCOMPARE(prop(item(QStringLiteral("mainButton")), "caption").toString(), QStringLiteral("Главное фото"));
    click(item(QStringLiteral("mainButton")));
    QTRY_COMPARE_WITH_TIMEOUT(f.calls("media.set_device_main_media").size(), 2, 2000);
    call = f.calls("media.set_device_main_media").last();
    // The same button on the current main photo takes the choice back: the second value is now an
    // explicit null marker instead of a photo id.
    QCOMPARE(call.values(2).Value_case(), PBTableCell::kVDefined);
    QCOMPARE(call.values(2).vdefined(), DFNull);
    // coalesce turns a null id_media into 0, so the comparison holds for an object without a main
    // photo.
    QTRY_VERIFY_WITH_TIMEOUT(f.manager->model()->rowCount() == 2 && !f.manager->model()->get(1).value("main").toBool()
                                 && GalleryFixture::scalar("select coalesce(id_media, 0) from device where id_dev = ?",
                                                           {GalleryFixture::kObject}).toInt() == 0,
                             5000);
}

// Deleting is a state of the page: the button enters it, a click on a photo asks and deletes, and
// either a deletion or a click on free space leaves it.
void TestGalleryWidget::deleteFromPage()
{
    const QList<int> ids = f.addMedia(GalleryFixture::kObject, {"a", "b"});
    m_widget->setReadOnly(false);
    QVERIFY(show(GalleryFixture::kObject, 2));
    // The later check for no file requests is about the click on the cell, so earlier calls are
    // dropped.
    f.sent.clear();

    click(item(QStringLiteral("deleteButton")));
    QCOMPARE(prop(root(), "state").toString(), QStringLiteral("delete"));
    QTRY_COMPARE_WITH_TIMEOUT(QuickItems::find(root(), QStringLiteral("deleteMark")).value(0)->isVisible(), true, 1000);

    // A click on a cell in the delete state asks before deleting and does
    // not fetch the full image.
    QList<QQuickItem *> grid = cells();
    std::sort(grid.begin(), grid.end(), [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
    click(grid[0]);
    QMessageBox *question = nullptr;
    // The box is a window of its own and cannot be found through the page, so the top-level
    // widgets are searched on every try. The test itself has to answer it, which means the click
    // must return while the box is open; a handler that blocked in exec() would hold the test at
    // the click.
    QTRY_VERIFY_WITH_TIMEOUT((question = [] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box && box->isVisible() && box->text() == QStringLiteral("Удалить изображение?"))
                return box;
        }
        return static_cast<QMessageBox *>(nullptr);
    }()) != nullptr, 2000);
    QCOMPARE(question->windowTitle(), QStringLiteral("Предупреждение"));
    QCOMPARE(prop(viewer(), "state").toString(), QStringLiteral("collapsed"));
    QCOMPARE(f.fileRequests(), QStringList());
    question->button(QMessageBox::Ok)->click();
    // The confirmed deletion has to show in both places, the model without the row and the server
    // without the file, and the page must be back in its default state.
    QTRY_COMPARE_WITH_TIMEOUT(f.modelIds(), QList<int>{ids[1]}, 5000);
    QVERIFY(!f.server->files().file(ids[0]));
    QCOMPARE(prop(root(), "state").toString(), QString());

    // A click beside the cells leaves the delete state.
    click(item(QStringLiteral("deleteButton")));
    QCOMPARE(prop(root(), "state").toString(), QStringLiteral("delete"));
    // One photo is left at the start of the row, so this point in the 440 px wide widget is free
    // space to its right.
    QTest::mouseClick(m_widget.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 150));
    QCOMPARE(prop(root(), "state").toString(), QString());
}

// Offers the same file twice: the first time a model reset discards it, the second time it is
// uploaded with its comment.
void TestGalleryWidget::addPanelUploadsOrIsDropped()
{
    m_widget->setReadOnly(false);
    QVERIFY(show(GalleryFixture::kObject, 0));
    const QString source = f.dir->filePath(QStringLiteral("new.png"));
    QVERIFY(MediaHandlers::drawPicture(2, 320, 240).save(source));

    QMetaObject::invokeMethod(root(), "startAdd", Q_ARG(QVariant, QUrl::fromLocalFile(source)));
    QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("addPanel")), 2000);
    QCOMPARE(shown(QStringLiteral("saveButton")), false);
    // A reset of the model meanwhile drops the chosen file.
    f.manager->setIdLink(GalleryFixture::kObject);
    QCOMPARE(prop(viewer(), "state").toString(), QStringLiteral("collapsed"));
    QTRY_COMPARE_WITH_TIMEOUT(shown(QStringLiteral("addPanel")), false, 2000);
    Quiet::wait();
    // The server holds no file of this user, so dropping the choice did not upload it on the way.
    QCOMPARE(f.server->files().fileIds(GalleryFixture::kUser), QList<int>());

    QMetaObject::invokeMethod(root(), "startAdd", Q_ARG(QVariant, QUrl::fromLocalFile(source)));
    // Waits for the end of the transition, since the click below aims at the button's place at
    // that moment.
    QTRY_VERIFY_WITH_TIMEOUT(expanded() && shown(QStringLiteral("uploadButton")), 2000);
    QQmlProperty(item(QStringLiteral("commentField")), "text").write(QStringLiteral("Погрузка"));
    click(item(QStringLiteral("uploadButton")));
    QTRY_COMPARE_WITH_TIMEOUT(f.manager->model()->rowCount(), 1, 5000);
    QCOMPARE(f.manager->model()->index(0, 0).data().toString(), QStringLiteral("Погрузка"));
    // The field is emptied after the upload, so the comment does not carry over to the next
    // picture.
    QCOMPARE(prop(item(QStringLiteral("commentField")), "text").toString(), QString());
}

// Each widget counts itself in at the manager on construction and out on destruction; the one made
// in init() accounts for the first view.
void TestGalleryWidget::viewsCountedAndPageReloaded()
{
    QCOMPARE(f.manager->viewCount(), 1);
    {
        GalleryWidget second(f.manager);
        QCOMPARE(f.manager->viewCount(), 2);
    }
    QCOMPARE(f.manager->viewCount(), 1);

    f.addMedia(GalleryFixture::kObject, {"a"});
    QVERIFY(show(GalleryFixture::kObject, 1));
    // Made editable first, so that the read-only value found after the reload can only come from
    // the reload.
    m_widget->setReadOnly(false);
    m_widget->initQuickWidget();
    QVERIFY(root());
    // The page comes back read-only, wired to the same model.
    QCOMPARE(m_widget->isReadOnly(), true);
    QTRY_COMPARE_WITH_TIMEOUT(cells().size(), 1, 2000);
    // The spy is set up before the click so that it is already connected when the answer comes.
    // Its arrival in the reloaded page shows that the new page's clicks still reach the manager.
    QSignalSpy updated(f.manager.data(), &GalleryManager::dataUpdated);
    click(cells().first());
    QVERIFY(updated.wait(5000));
    QTRY_COMPARE_WITH_TIMEOUT(prop(viewer(), "isPreview").toBool(), false, 2000);
}

void TestGalleryWidget::screenshotOfObjectGallery()
{
    const QList<int> ids = MediaHandlers::addDemoPictures(*f.server);
    // Four demo pictures are added, but the object of the first one has three of them, hence the
    // three rows expected below.
    QCOMPARE(ids.size(), 4);
    const int idDev = f.server->files().file(ids.first())->idLink;
    m_widget->setReadOnly(false);
    QVERIFY(show(idDev, 3));
    // The cells faded in with their pictures, and drawn: the grid is not blank.
    const auto fadedIn = [this] {
        const QList<QQuickItem *> all = cells();
        return std::all_of(all.cbegin(), all.cend(), [](QQuickItem *cell) {
            QQuickItem *preview = QuickItems::find(cell, QStringLiteral("previewImage")).value(0);
            return cell->opacity() == 1.0 && preview && prop(preview, "status").toInt() == 1; // Image.Ready
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(fadedIn(), 5000);
    QImage grid;
    // On a blank page both points have the same colour, so a difference means that something was
    // painted. The frame is kept in grid, so the image saved below is the very one that passed.
    const auto drawn = [&] {
        grid = m_widget->grabFramebuffer();
        return grid.pixel(50, 37) != grid.pixel(300, 300);
    };
    QTRY_VERIFY_WITH_TIMEOUT(drawn(), 5000);
    QVERIFY(grid.save(QStringLiteral("gallery-object.png")));

    QMetaObject::invokeMethod(root(), "setCurrentIndex", Q_ARG(QVariant, 0));
    QQmlProperty(viewer(), "state").write(QStringLiteral("expanded"));
    QTRY_COMPARE_WITH_TIMEOUT(prop(viewer(), "isPreview").toBool(), false, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(expanded(), 2000);
    QVERIFY(m_widget->grabFramebuffer().save(QStringLiteral("gallery-viewer.png")));
    // Three cells with pictures: the grid is not blank.
    QVERIFY(grid.pixel(50, 37) != grid.pixel(300, 300));
}

void TestGalleryWidget::hostilePicturesShowThePlaceholder()
{
    // A picture declaring 40,000×40,000 pixels (the demo server cannot make
    // a preview of it and sends it as its own preview) and a page that is no
    // picture; neither is decoded, both show the placeholder.
    QList<int> ids;
    ids << MediaHandlers::addMedia(*f.server, GalleryFixture::kUser, GalleryFixture::kObject, QStringLiteral("Огромная"),
                                   TestPictures::pngDeclaring(40000, 40000));
    ids << MediaHandlers::addMedia(*f.server, GalleryFixture::kUser, GalleryFixture::kObject, QStringLiteral("Страница"),
                                   QByteArray("<html>не картинка</html>"));
    // Must be registered before the load that logs the warning. QtTest also fails the test if the
    // message never comes, so this checks the refusal as well as hiding its output.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("picture not shown")));
    QVERIFY(show(GalleryFixture::kObject, 2));
    const QUrl placeholder = GalleryModel::placeholderUrl();
    for (QQuickItem *cell : cells()) {
        QQuickItem *preview = QuickItems::find(cell, QStringLiteral("previewImage")).value(0);
        QTRY_COMPARE_WITH_TIMEOUT(prop(preview, "source").toUrl(), placeholder, 3000);
        // The placeholder itself has loaded; a picture that merely failed would have an error
        // status instead.
        QCOMPARE(prop(preview, "status").toInt(), 1); // Image.Ready
    }

    // The full picture, once it arrives, is refused the same way.
    click(cells().first());
    // The viewer has left the preview stage, which means the full file has arrived, and still its
    // source is the placeholder and not that file.
    QTRY_COMPARE_WITH_TIMEOUT(prop(viewer(), "isPreview").toBool(), false, 5000);
    QCOMPARE(prop(viewer(), "source").toUrl(), placeholder);
    // Written into the build tree for a person to look at; not compared with anything.
    Quiet::wait(Quiet::animations);
    QVERIFY(m_widget->grab().save(QStringLiteral("gallery-refused-picture.png")));
}

// Editable rows add the main-photo button, so the second row has to fit five buttons into the
// smallest card. The last row uses the plain widget from init().
void TestGalleryWidget::viewerButtonsEachReachable_data()
{
    QTest::addColumn<bool>("inCard");
    QTest::addColumn<bool>("readOnly");
    // The information card at the smallest size its layout allows.
    QTest::newRow("card-smallest") << true << true;
    QTest::newRow("card-smallest-editable") << true << false;
    // The object editor's gallery.
    QTest::newRow("editor-gallery") << false << false;
}

// No button of the viewer lies over another or outside the viewer, and a
// click on the download button downloads: it does not show the next picture.
void TestGalleryWidget::viewerButtonsEachReachable()
{
    QFETCH(bool, inCard);
    QFETCH(bool, readOnly);
    f.addMedia(GalleryFixture::kObject, {"Первое", "Второе", "Третье"});
    std::unique_ptr<ObjectInfoWidget> card;
    GalleryWidget *gallery = m_widget.get();
    if (inCard) {
        // The card's gallery shares the manager with m_widget, which stays open beside it. The
        // helpers look at m_widget's page, so from here on items are searched in the chosen
        // gallery's own page.
        card = std::make_unique<ObjectInfoWidget>(f.manager);
        card->findChild<QTabWidget *>(QStringLiteral("tabWidget"))
            ->setCurrentWidget(card->findChild<QWidget *>(QStringLiteral("tabGallery")));
        card->show();
        // Asking the layout for a size near 1x1 gives back the smallest size that it accepts.
        const QSize smallest = QLayout::closestAcceptableSize(card.get(), QSize(1, 1));
        card->resize(smallest);
        QVERIFY(QTest::qWaitForWindowExposed(card.get()));
        QTRY_COMPARE_WITH_TIMEOUT(card->size(), smallest, 2000);
        gallery = card->findChild<GalleryWidget *>();
        QVERIFY(gallery);
    }
    gallery->setReadOnly(readOnly);
    f.manager->setIdLink(GalleryFixture::kObject);
    QTRY_COMPARE_WITH_TIMEOUT(f.manager->model()->rowCount(), 3, 5000);
    QQuickItem *page = gallery->rootObject();
    QQuickItem *view = QuickItems::find(page, QStringLiteral("imageView")).value(0);
    QVERIFY(view);
    QMetaObject::invokeMethod(page, "setCurrentIndex", Q_ARG(QVariant, 0));
    QQmlProperty(view, "state").write(QStringLiteral("expanded"));
    // The same test as expanded(), made on this gallery's viewer and by height: the viewer plus 5
    // px above and below equals the page.
    QTRY_VERIFY_WITH_TIMEOUT(!prop(view, "expanding").toBool()
                                 && qFuzzyCompare(view->height() + 10, page->height()), 2000);

    QStringList names{"saveButton", "previousButton", "nextButton", "fitButton"};
    if (!readOnly)
        names << QStringLiteral("mainButton");
    // The viewer's rectangle in its own coordinates. The buttons are its direct children, so their
    // positions can be compared with it without conversion.
    const QRectF inside(0, 0, view->width(), view->height());
    QList<QRectF> taken;
    for (const QString &name : qAsConst(names)) {
        QQuickItem *button = QuickItems::find(view, name).value(0);
        QVERIFY2(button && button->isVisible(), qPrintable(name));
        const QRectF rect(button->position(), QSizeF(button->width(), button->height()));
        QVERIFY2(inside.contains(rect), qPrintable(QStringLiteral("%1 %2,%3 %4x%5 outside %6x%7")
                                                      .arg(name).arg(rect.x()).arg(rect.y()).arg(rect.width())
                                                      .arg(rect.height()).arg(inside.width()).arg(inside.height())));
        // Each button is compared with those before it, which covers every pair: six for four
        // buttons, ten for five. One rectangle is added per name, so index i means the same button
        // in both lists. Rectangles that only share an edge do not intersect.
        for (int i = 0; i < taken.size(); ++i)
            QVERIFY2(!rect.intersects(taken.at(i)), qPrintable(name + QStringLiteral(" over ") + names.at(i)));
        taken << rect;
        // Nothing of the viewer lies over its centre.
        QCOMPARE(view->childAt(rect.center().x(), rect.center().y()), button);
    }

    QQuickItem *save = QuickItems::find(view, QStringLiteral("saveButton")).value(0);
    const QPointF centre = save->mapToScene(QPointF(save->width() / 2, save->height() / 2));
    // Sent to the chosen gallery, which may be the card's, so the click() helper with its fixed
    // target is not used.
    QTest::mouseClick(gallery, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QFileDialog *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = gallery->window()->findChild<QFileDialog *>(QStringLiteral("gallerySaveDialog"))),
                             2000);
    // The suggested file name is made from the photo's name.
    QCOMPARE(dialog->selectedFiles().value(0).endsWith(QStringLiteral("Первое.jpg")), true);
    // Nothing is written to disk. The unchanged index then shows that the click did not also land
    // on the arrow for the next picture.
    dialog->reject();
    QCOMPARE(prop(page, "currentIndex").toInt(), 0);
}

// The information card at the smallest size its layout allows is at least
// 250 high; a 1024x768 picture shows whole in its viewer, scaled to fill it
// one way; the 1:1 view shows it at its own size, to be panned.
void TestGalleryWidget::cardFitsThePictureIntoItsViewer()
{
    MediaHandlers::addMedia(*f.server, GalleryFixture::kUser, GalleryFixture::kObject, QStringLiteral("Большое"),
                            GalleryFixture::picture(0, 1024, 768));
    // Lives on the stack, so it is gone before cleanup() stops the fixture whose manager it uses.
    ObjectInfoWidget card(f.manager);
    card.findChild<QTabWidget *>(QStringLiteral("tabWidget"))
        ->setCurrentWidget(card.findChild<QWidget *>(QStringLiteral("tabGallery")));
    card.show();
    const QSize smallest = QLayout::closestAcceptableSize(&card, QSize(1, 1));
    card.resize(smallest);
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QTRY_COMPARE_WITH_TIMEOUT(card.size(), smallest, 2000);
    // The constant is compared as well as the card's height, so lowering the minimum makes the
    // test fail even if the card stays larger.
    QVERIFY2(card.height() >= ObjectInfoWidget::MinimumHeight && ObjectInfoWidget::MinimumHeight == 250,
             qPrintable(QString::number(card.height())));

    GalleryWidget *gallery = card.findChild<GalleryWidget *>();
    QVERIFY(gallery);
    f.manager->setIdLink(GalleryFixture::kObject);
    QTRY_COMPARE_WITH_TIMEOUT(f.manager->model()->rowCount(), 1, 5000);
    QQuickItem *page = gallery->rootObject();
    QQuickItem *view = QuickItems::find(page, QStringLiteral("imageView")).value(0);
    QQuickItem *image = QuickItems::find(page, QStringLiteral("viewerImage")).value(0);
    QVERIFY(view && image);
    QMetaObject::invokeMethod(page, "setCurrentIndex", Q_ARG(QVariant, 0));
    QQmlProperty(view, "state").write(QStringLiteral("expanded"));
    // The full picture has come and the viewer has its size.
    QTRY_VERIFY_WITH_TIMEOUT(!prop(view, "isPreview").toBool() && !prop(view, "expanding").toBool()
                                 && prop(image, "status").toInt() == 1 // Image.Ready
                                 && qFuzzyCompare(view->height() + 10, page->height()),
                             5000);
    // A Flickable puts its children into an inner content item, so the Flickable is two parents
    // up. Its C++ class is not public, hence the check by class name.
    QQuickItem *flick = image->parentItem()->parentItem();
    QVERIFY(flick && flick->inherits("QQuickFlickable"));

    // Builds the failure message from the current sizes. Within this test the name hides the
    // member function shown().
    const auto shown = [&] {
        return QStringLiteral("picture %1x%2 in a viewer of %3x%4")
            .arg(prop(image, "paintedWidth").toDouble()).arg(prop(image, "paintedHeight").toDouble())
            .arg(flick->width()).arg(flick->height());
    };
    // Whole: no larger than the viewer; fitted: as wide or as high as it,
    // in its own proportions.
    const auto fitted = [&] {
        const double width = prop(image, "paintedWidth").toDouble();
        const double height = prop(image, "paintedHeight").toDouble();
        return width > 0 && width <= flick->width() + 0.5 && height <= flick->height() + 0.5
            && (qAbs(width - flick->width()) <= 1 || qAbs(height - flick->height()) <= 1)
            && qAbs(width * 3 - height * 4) <= 4 * 2;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(fitted(), qPrintable(shown()), 5000);
    // Not a thumbnail: the card's viewer gives it most of the card's height.
    QVERIFY2(prop(image, "paintedHeight").toDouble() >= 150 || prop(image, "paintedWidth").toDouble() >= 200,
             qPrintable(shown()));

    QQmlProperty(view, "fitImage").write(false);
    QTRY_VERIFY2_WITH_TIMEOUT(prop(image, "paintedWidth").toDouble() == 1024
                                  && prop(image, "paintedHeight").toDouble() == 768,
                              qPrintable(shown()), 5000);
    // At 1:1 the picture is larger than the viewer, so dragging must be on, and the content must
    // be as wide as the picture for its far edge to be reachable.
    QCOMPARE(prop(flick, "interactive").toBool(), true);
    QCOMPARE(prop(flick, "contentWidth").toDouble(), 1024.0);

    QQmlProperty(view, "fitImage").write(true);
    QTRY_VERIFY2_WITH_TIMEOUT(fitted(), qPrintable(shown()), 5000);
    // Going back to fitting turns dragging off again, as nothing is left outside the view.
    QCOMPARE(prop(flick, "interactive").toBool(), false);
}

// The open viewer stands 5 px inside the page; in that margin, above and
// left of the picture as much as right and below it, the operator sees no
// edge of the previews behind it: an opaque page lies over them, and a click
// there opens none of them.
void TestGalleryWidget::openViewerCoversThePreviews()
{
    f.addMedia(GalleryFixture::kObject, {"Первое", "Второе", "Третье", "Четвёртое"});
    QVERIFY(show(GalleryFixture::kObject, 4));
    // The third photo is opened so that a click getting through to the previews near the corner
    // would show up as a different index.
    QMetaObject::invokeMethod(root(), "setCurrentIndex", Q_ARG(QVariant, 2));
    QQmlProperty(viewer(), "state").write(QStringLiteral("expanded"));
    QTRY_VERIFY_WITH_TIMEOUT(expanded() && prop(viewer(), "opacity").toDouble() == 1.0, 2000);

    const double w = root()->width();
    const double h = root()->height();
    // The points lie 2 px from an edge, inside the 5 px margin and so beside the viewer: the top
    // left corner and the middle of each side. On a page of 440x330 they are (2, 2), (220, 2), (2,
    // 165), (438, 165) and (220, 328).
    const QList<QPointF> margin{{2, 2}, {w / 2, 2}, {2, h / 2}, {w - 2, h / 2}, {w / 2, h - 2}};
    for (const QPointF &point : margin) {
        // The topmost item of the page there, and what it is.
        QQuickItem *top = root()->childAt(point.x(), point.y());
        const QString at = QStringLiteral("at %1,%2").arg(point.x()).arg(point.y());
        QVERIFY2(top, qPrintable(at));
        QVERIFY2(top->objectName() == QLatin1String("viewerBackdrop"),
                 qPrintable(at + QStringLiteral(": ") + top->objectName()));
        // The item's opacity and the alpha of its colour both have to be full, since lowering
        // either one lets the previews show through.
        QCOMPARE(top->opacity(), 1.0);
        QCOMPARE(prop(top, "color").value<QColor>().alphaF(), 1.0);
        // Nothing of the grid lies over it.
        QVERIFY2(top->z() >= item(QStringLiteral("galleryGrid"))->z(), qPrintable(at));
    }
    // A click beside the picture opens no other preview.
    QTest::mouseClick(m_widget.get(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    // Gives a wrongly opened preview time to appear before the index and the state are compared.
    Quiet::wait();
    QCOMPARE(prop(root(), "currentIndex").toInt(), 2);
    QCOMPARE(prop(viewer(), "state").toString(), QStringLiteral("expanded"));

    // Closed, the page gives the grid back.
    QQmlProperty(viewer(), "state").write(QStringLiteral("collapsed"));
    // Waits until the backdrop is hidden, as it would otherwise take the click meant for the cell
    // below it.
    QTRY_VERIFY_WITH_TIMEOUT(!item(QStringLiteral("viewerBackdrop"))->isVisible(), 2000);
    QList<QQuickItem *> grid = cells();
    std::sort(grid.begin(), grid.end(), [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
    click(grid[0]);
    QTRY_COMPARE_WITH_TIMEOUT(prop(root(), "currentIndex").toInt(), 0, 2000);
}

// Creates a QApplication, which the widgets need. The .moc file is included after it because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestGalleryWidget)
#include "tst_gallerywidget.moc"
