/*
 * Fills a fresh cache database with devices, fields and values, then checks what the dock shows
 * and what HTML infoHtml builds from the same rows. init and cleanup give each test its own
 * temporary folder, database and media path. The insert helpers must run before showObject or
 * infoHtml, since those calls read what is stored at that moment. Other helpers turn tabs, table
 * rows and row colours into string lists, so a single comparison covers both content and order.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>

#include "cachedatabase.h"
#include "gallery/gallerymanager.h"
#include "gallery/gallerywidget.h"
#include "objectinfo/objectinfowidget.h"
#include "testpictures.h"
#include "websocketclient/websocketclient.h"

namespace {

// The helpers look the connection up by this name, so it must be registered by the time
// CacheDatabase::open returns in init.
const QString Connection = QStringLiteral("MAINDB");

// Values are bound in list order to the question marks. A failed check leaves only this helper:
// the test is marked as failed, but its caller carries on with the next statement.
void run(const QString &statement, const QVariantList &values = {})
{
    QSqlQuery query(QSqlDatabase::database(Connection));
    QVERIFY2(query.prepare(statement), qPrintable(statement));
    for (const QVariant &value : values)
        query.addBindValue(value);
    QVERIFY2(query.exec(), qPrintable(statement));
}

// The default idMedia is an invalid QVariant, which is bound as SQL NULL and so means a device
// without a media record.
void addDevice(int idDev, const QString &name, const QVariant &idMedia = QVariant())
{
    run(QStringLiteral("insert into device (id_dev, name, id_media) values (?, ?, ?)"), {idDev, name, idMedia});
}

void addInfo(int idDev, int idField, const QString &value)
{
    run(QStringLiteral("insert into object_info (id_dev, id_field, value) values (?, ?, ?)"),
        {idDev, idField, value});
}

// The type matters to the summary: the tests expect type 1 values in its table, and a type 2 value
// such as field 5 left out.
void addField(int idField, const QString &name, int type)
{
    run(QStringLiteral("insert into object_info_fields (id_field, name, field_type) values (?, ?, ?)"),
        {idField, name, type});
}

// A questionnaire as a rich-text editor stores it: a whole document.
QString document(const QString &html)
{
    // The round trip through QTextDocument wraps any input in a full document with head and body.
    // Even document(QString()) therefore returns a non-empty string, which the cases without text
    // rely on.
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toHtml();
}

// Lists the tabs from left to right, so comparing the result also checks their positions.
QStringList tabTexts(const ObjectInfoWidget &dock)
{
    auto *tabs = dock.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    return texts;
}

// Joins the first two columns of each row as name=value, in the order the view's model gives them.
QStringList tableRows(const ObjectInfoWidget &dock)
{
    auto *view = dock.findChild<QTableView *>(QStringLiteral("tableView"));
    QStringList rows;
    QAbstractItemModel *model = view->model();
    // A view without a model counts as an empty table, so callers need not care which way the dock
    // empties it.
    if (!model)
        return rows;
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, 0).data().toString() + "=" + model->index(row, 1).data().toString();
    return rows;
}

QStringList rowBackgrounds(const QString &html)
{
    QStringList backgrounds;
    // Skips everything before the field table, so rows of the surrounding layout table are not
    // counted.
    const QString table = html.mid(html.indexOf(QLatin1String("<table width='100%'")));
    // The colour group is optional. A shaded row yields bgcolor='whitesmoke' once its leading
    // space is trimmed, while a plain row yields an empty string, so plain rows still take a place
    // in the list.
    QRegularExpression row(QStringLiteral("<tr( bgcolor='[a-z]+')?><td style"));
    for (auto it = row.globalMatch(table); it.hasNext();)
        backgrounds << it.next().captured(1).trimmed();
    return backgrounds;
}

}

// Slots ending in _data supply the rows for the slot of the same name; QtTest runs init and
// cleanup around each row, not just once per slot.
class TestObjectInfoWidget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void titleNamesTheObject_data();
    void titleNamesTheObject();
    void questionnaireTabOnlyWithContent_data();
    void questionnaireTabOnlyWithContent();
    void questionnaireTabReturnsBetweenInformationAndGallery();
    void tableLeavesOutHiddenFields();
    void clearForgetsTheObject();
    void pushedChangeOfTheObjectIsShown_data();
    void pushedChangeOfTheObjectIsShown();

    void summaryRowsAlternate();
    void summaryWithoutTextFieldsHasNoTable();
    void summaryShowsTextLiterally_data();
    void summaryShowsTextLiterally();
    void summaryPreview_data();
    void summaryPreview();
    void summaryQuestionnaire_data();
    void summaryQuestionnaire();

    void galleryTabHoldsReadOnlyGallery();

private:
    // Owns the folder that holds the database and the media files; destroying it removes them from
    // disk.
    QScopedPointer<QTemporaryDir> m_dir;
    // Only a path: init does not create the folder, and summaryPreview makes it when a case needs
    // a file.
    QString m_mediaDir;
};

// The fields added here are the common base. Tests insert values only, or add further fields under
// unused ids such as 40 and 41.
void TestObjectInfoWidget::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(CacheDatabase::open(m_dir->path()));
    m_mediaDir = m_dir->filePath(QStringLiteral("media"));

    addField(1, QStringLiteral("Водитель"), 1);
    addField(2, QStringLiteral("Телефон"), 1);
    addField(3, QStringLiteral("Служебное 3"), 1);
    addField(5, QStringLiteral("Модель"), 2);
    addField(22, QStringLiteral("Анкета"), 3);
    addField(23, QStringLiteral("Служебное 23"), 1);
    addField(27, QStringLiteral("Служебное 27"), 1);
    addField(28, QStringLiteral("Группа"), 1);
    addField(29, QStringLiteral("Служебное 29"), 1);
}

// The database is closed before its folder is deleted, so no open file is left inside. This also
// runs after a failed test.
void TestObjectInfoWidget::cleanup()
{
    CacheDatabase::close();
    m_dir.reset();
}

void TestObjectInfoWidget::titleNamesTheObject_data()
{
    QTest::addColumn<int>("idDev");
    QTest::addColumn<QString>("title");
    QTest::newRow("known-object") << 17 << QStringLiteral("[17] Грузовик <b>1</b>");
    // Only device 17 is ever inserted, so 18 has no row and the title falls back to the general
    // one.
    QTest::newRow("unknown-object") << 18 << QStringLiteral("Информация");
}

void TestObjectInfoWidget::titleNamesTheObject()
{
    QFETCH(int, idDev);
    QFETCH(QString, title);
    addDevice(17, QStringLiteral("Грузовик <b>1</b>"));

    // A null gallery manager is accepted; the dock then still works and keeps its gallery tab.
    ObjectInfoWidget dock(nullptr);
    dock.showObject(idDev);
    QCOMPARE(dock.windowTitle(), title);
    // The id is kept even when the object is unknown: showObject(18) finds no device, yet idDev()
    // returns 18.
    QCOMPARE(dock.idDev(), idDev);
}

void TestObjectInfoWidget::questionnaireTabOnlyWithContent_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<QString>("shownText");
    const QStringList withTab{"Информация", "Анкета", "Галерея"};
    const QStringList withoutTab{"Информация", "Галерея"};
    QTest::newRow("no-row") << false << QString() << withoutTab << QString();
    // A stored but empty value has to behave just like a missing row.
    QTest::newRow("empty-string") << true << QString() << withoutTab << QString();
    QTest::newRow("document") << true << document(QStringLiteral("<p>Стаж 10 лет</p>")) << withTab
                              << QStringLiteral("Стаж 10 лет");
    // The tab depends on the stored string, not on visible text: this document renders as nothing
    // but is not empty, so the tab appears.
    QTest::newRow("document-without-text") << true << document(QString()) << withTab << QString();
}

void TestObjectInfoWidget::questionnaireTabOnlyWithContent()
{
    QFETCH(bool, stored);
    QFETCH(QString, value);
    QFETCH(QStringList, tabs);
    QFETCH(QString, shownText);
    addDevice(17, QStringLiteral("Грузовик"));
    if (stored)
        addInfo(17, 22, value);

    ObjectInfoWidget dock(nullptr);
    dock.showObject(17);
    QCOMPARE(tabTexts(dock), tabs);
    // The lookup must succeed in the cases without the tab too, so textView has to remain a
    // descendant of the dock after its tab is taken out.
    QCOMPARE(dock.findChild<QTextEdit *>(QStringLiteral("textView"))->toPlainText().simplified(), shownText);
}

// Switches one dock from 18 to 17 and back to 18. The tab must come back at index 1 rather than at
// the end, and the second visit to 18 must not keep the text of 17.
void TestObjectInfoWidget::questionnaireTabReturnsBetweenInformationAndGallery()
{
    addDevice(17, QStringLiteral("С анкетой"));
    addDevice(18, QStringLiteral("Без анкеты"));
    addInfo(17, 22, document(QStringLiteral("<p>Анкета</p>")));

    ObjectInfoWidget dock(nullptr);
    dock.showObject(18);
    QCOMPARE(tabTexts(dock), (QStringList{"Информация", "Галерея"}));
    dock.showObject(17);
    QCOMPARE(tabTexts(dock), (QStringList{"Информация", "Анкета", "Галерея"}));
    dock.showObject(18);
    QCOMPARE(tabTexts(dock), (QStringList{"Информация", "Галерея"}));
    QCOMPARE(dock.findChild<QTextEdit *>(QStringLiteral("textView"))->toPlainText(), QString());
}

void TestObjectInfoWidget::tableLeavesOutHiddenFields()
{
    addDevice(17, QStringLiteral("Грузовик"));
    addDevice(18, QStringLiteral("Другой"));
    // These six fields must stay out of the table, even though each has a value. Field 22 is among
    // them because it is shown on its own tab.
    for (int field : {3, 22, 23, 27, 28, 29})
        addInfo(17, field, QStringLiteral("скрыто %1").arg(field));
    // Inserted in the order 2, 1, 5, while the expected rows are sorted by field name. Neither
    // insertion order nor id order would give Водитель, Модель, Телефон.
    addInfo(17, 2, QStringLiteral("+7 900"));
    addInfo(17, 1, QStringLiteral("Иванов"));
    addInfo(17, 5, QStringLiteral("КАМАЗ"));
    // Belongs to another object, so a query that ignored the device id would add a row.
    addInfo(18, 1, QStringLiteral("Петров"));

    ObjectInfoWidget dock(nullptr);
    dock.showObject(17);
    QCOMPARE(tableRows(dock), (QStringList{"Водитель=Иванов", "Модель=КАМАЗ", "Телефон=+7 900"}));
}

void TestObjectInfoWidget::pushedChangeOfTheObjectIsShown_data()
{
    QTest::addColumn<QJsonArray>("records");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("rows");
    const QString renamed = QStringLiteral("[17] Грузовик новый");
    const QString old = QStringLiteral("[17] Грузовик");
    // The expected row changes along with the title because a matching record makes the dock read
    // the fields again, not just the name.
    QTest::newRow("rename-of-the-object") << QJsonArray{QJsonObject{{"idDev", 17}, {"type", 3}}} << renamed
                                          << QStringList{"Водитель=Петров"};
    QTest::newRow("among-other-records")
        << QJsonArray{QJsonObject{{"idDev", 5}, {"type", 3}}, QJsonObject{{"idDev", 17}, {"type", 4}}} << renamed
        << QStringList{"Водитель=Петров"};
    // The test changes object 17 in the cache for this case as well. The old title and row must
    // stay, because the announcement names only 18.
    QTest::newRow("another-object") << QJsonArray{QJsonObject{{"idDev", 18}, {"type", 3}}} << old
                                    << QStringList{"Водитель=Иванов"};
    // Neither record names the shown object: the first is a string instead of an object, the
    // second has no idDev key. Both must be passed over without a refresh.
    QTest::newRow("garbage-record") << QJsonArray{QJsonValue("17"), QJsonObject{{"id", 17}}} << old
                                    << QStringList{"Водитель=Иванов"};
}

void TestObjectInfoWidget::pushedChangeOfTheObjectIsShown()
{
    QFETCH(QJsonArray, records);
    QFETCH(QString, title);
    QFETCH(QStringList, rows);
    addDevice(17, QStringLiteral("Грузовик"));
    addInfo(17, 1, QStringLiteral("Иванов"));
    ObjectInfoWidget dock(nullptr);
    dock.showObject(17);
    QCOMPARE(dock.windowTitle(), QStringLiteral("[17] Грузовик"));

    // The object list writes the pushed change into the cache, then announces it.
    run(QStringLiteral("update device set name = 'Грузовик новый' where id_dev = 17"));
    run(QStringLiteral("update object_info set value = 'Петров' where id_dev = 17 and id_field = 1"));
    // Called directly, with no connection involved. The cache must already hold the new values,
    // since the records carry only idDev and type.
    dock.onChangedDevices(records);
    QCOMPARE(dock.windowTitle(), title);
    QCOMPARE(tableRows(dock), rows);
    QCOMPARE(dock.idDev(), 17);
}

// Title, table and questionnaire are all filled first, so that clear has something to remove in
// each.
void TestObjectInfoWidget::clearForgetsTheObject()
{
    addDevice(17, QStringLiteral("Грузовик"));
    addInfo(17, 1, QStringLiteral("Иванов"));
    addInfo(17, 22, document(QStringLiteral("<p>Анкета</p>")));

    ObjectInfoWidget dock(nullptr);
    dock.showObject(17);
    dock.clear();
    QCOMPARE(dock.windowTitle(), QStringLiteral("Информация"));
    QCOMPARE(tableRows(dock), QStringList());
    QCOMPARE(dock.findChild<QTextEdit *>(QStringLiteral("textView"))->toPlainText(), QString());
}

void TestObjectInfoWidget::summaryRowsAlternate()
{
    addDevice(17, QStringLiteral("Грузовик"));
    addField(40, QStringLiteral("Г поле"), 1);
    addField(41, QStringLiteral("Д поле"), 1);
    addInfo(17, 1, QStringLiteral("Иванов"));
    addInfo(17, 2, QStringLiteral("+7 900"));
    addInfo(17, 40, QStringLiteral("третье"));
    addInfo(17, 41, QStringLiteral("четвёртое"));
    // A type 2 value: if it were let in, the list of backgrounds would have five entries instead
    // of four.
    addInfo(17, 5, QStringLiteral("не текст"));

    const QString html = ObjectInfoWidget::infoHtml(17, m_mediaDir);
    // Four text fields give shaded, plain, shaded, plain, so shading starts with the first row.
    QCOMPARE(rowBackgrounds(html),
             (QStringList{"bgcolor='whitesmoke'", "", "bgcolor='whitesmoke'", ""}));
    QVERIFY2(html.contains(QStringLiteral("<td style='color:#0C457D'>Водитель</td><td>Иванов</td>")), qPrintable(html));
    QCOMPARE(html.contains(QStringLiteral("не текст")), false);
}

// With no type 1 value the field table is left out altogether, while the outer layout table and
// the closing tags must still be complete.
void TestObjectInfoWidget::summaryWithoutTextFieldsHasNoTable()
{
    addDevice(17, QStringLiteral("Грузовик"));
    addInfo(17, 5, QStringLiteral("КАМАЗ"));

    const QString html = ObjectInfoWidget::infoHtml(17, m_mediaDir);
    QCOMPARE(html.contains(QLatin1String("<table width='100%'")), false);
    QVERIFY(html.startsWith(QLatin1String("<html><head><style type='text/css'>")));
    QVERIFY(html.endsWith(QLatin1String("</td></tr></table></body></html>")));
}

void TestObjectInfoWidget::summaryShowsTextLiterally_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fieldValue");
    QTest::newRow("markup") << QStringLiteral("Кран <b>5</b>") << QStringLiteral("<i>курсив</i>");
    // The name would close the surrounding cell and table and add an image if it were inserted
    // unescaped.
    QTest::newRow("broken-markup") << QStringLiteral("</td></table><img src='x'>") << QStringLiteral("a & b < c");
}

void TestObjectInfoWidget::summaryShowsTextLiterally()
{
    QFETCH(QString, name);
    QFETCH(QString, fieldValue);
    addDevice(17, name);
    addInfo(17, 1, fieldValue);

    const QString html = ObjectInfoWidget::infoHtml(17, m_mediaDir);
    // Two halves of one rule: the raw string must be absent from the HTML source, and the same
    // string must be readable once the HTML is rendered. Dropping the text would pass the first
    // check but fail the second.
    QCOMPARE(html.contains(name), false);
    QCOMPARE(html.contains(fieldValue), false);
    QTextDocument shown;
    shown.setHtml(html);
    const QString text = shown.toPlainText();
    QVERIFY2(text.contains(name), qPrintable(text));
    QVERIFY2(text.contains(fieldValue), qPrintable(text));
}

// An empty picture means that no file is written, and an invalid shown size means that the
// placeholder is expected.
void TestObjectInfoWidget::summaryPreview_data()
{
    QTest::addColumn<bool>("hasMedia");
    QTest::addColumn<QVariant>("previewPath");
    QTest::addColumn<QByteArray>("picture"); // the file at previewPath inside the media folder
    QTest::addColumn<QSize>("shown");        // the checked copy's size; invalid: the placeholder
    const QByteArray normal = TestPictures::png(320, 240);
    QTest::newRow("no-media-record") << false << QVariant() << QByteArray() << QSize();
    // A null string, bound as SQL NULL: the media row exists but has no preview path.
    QTest::newRow("no-preview-path") << true << QVariant(QVariant::String) << QByteArray() << QSize();
    // 320x240 is halved to 160x120, keeping its proportions. The 100x50 picture in the next case
    // already fits and must not be enlarged.
    QTest::newRow("inside-media-folder") << true << QVariant(QStringLiteral("17/prev 1.jpg")) << normal
                                         << QSize(160, 120);
    QTest::newRow("apostrophe-in-name") << true << QVariant(QStringLiteral("it's.jpg")) << TestPictures::png(100, 50)
                                        << QSize(100, 50);
    // The header claims 40000x40000 pixels, about 1.6 billion, so the picture must be turned down
    // in favour of the placeholder.
    QTest::newRow("huge-declared-size") << true << QVariant(QStringLiteral("17/huge.png"))
                                        << TestPictures::pngDeclaring(40000, 40000) << QSize();
    // The PNG signature and header chunk take 33 bytes, so the first 60 still declare a size but
    // the file ends early. A readable header alone must not be enough.
    QTest::newRow("truncated") << true << QVariant(QStringLiteral("17/cut.png")) << normal.left(60) << QSize();
    QTest::newRow("not-a-picture") << true << QVariant(QStringLiteral("17/page.jpg")) << QByteArray("<html>")
                                   << QSize();
    QTest::newRow("file-missing") << true << QVariant(QStringLiteral("17/gone.jpg")) << QByteArray() << QSize();
    // This and the next two cases name something outside the media folder; the summary must use
    // the placeholder and not repeat the path in its HTML.
    QTest::newRow("parent-escape") << true << QVariant(QStringLiteral("../../etc/passwd")) << QByteArray() << QSize();
    QTest::newRow("absolute-path") << true << QVariant(QStringLiteral("/etc/passwd")) << QByteArray() << QSize();
    QTest::newRow("url-instead-of-path") << true << QVariant(QStringLiteral("http://example.org/x.png"))
                                         << QByteArray() << QSize();
}

void TestObjectInfoWidget::summaryPreview()
{
    QFETCH(bool, hasMedia);
    QFETCH(QVariant, previewPath);
    QFETCH(QByteArray, picture);
    QFETCH(QSize, shown);
    // The 4 links the device to the media row inserted below; without media the column stays NULL.
    addDevice(17, QStringLiteral("Грузовик"), hasMedia ? QVariant(4) : QVariant());
    if (hasMedia)
        run(QStringLiteral("insert into media (id, preview_path) values (4, ?)"), {previewPath});
    if (!picture.isEmpty()) {
        const QString file = m_mediaDir + QLatin1Char('/') + previewPath.toString();
        // Creates the media folder and any subfolder in the path, such as 17, because opening a
        // file for writing does not create folders.
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        // Local to this block, so the file is flushed and closed before infoHtml reads it.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(picture);
    }

    const QString html = ObjectInfoWidget::infoHtml(17, m_mediaDir);
    // The captured source stops at the first apostrophe, so for it's.jpg the match succeeds only
    // if the summary's link contains no raw apostrophe.
    const QRegularExpression image(QStringLiteral("<table><tr><td><img src='([^']*)'></img></td><td>"));
    const QRegularExpressionMatch match = image.match(html);
    QVERIFY2(match.hasMatch(), qPrintable(html));
    const QString source = match.captured(1);
    if (!shown.isValid()) {
        QCOMPARE(source, QStringLiteral("qrc:///img/no-preview.png"));
        return;
    }
    // The summary names a checked, scaled copy, never the downloaded file.
    const QString copy = QUrl::fromEncoded(source.toUtf8()).toLocalFile();
    QVERIFY2(copy.startsWith(m_mediaDir + QStringLiteral("/.checked/")), qPrintable(source));
    // Loading the copy also proves that it can be decoded; a broken file would give an empty size.
    QCOMPARE(QImage(copy).size(), shown);
}

void TestObjectInfoWidget::summaryQuestionnaire_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shownText");
    QTest::newRow("editor-document") << document(QStringLiteral("<p>Водитель <b>Иванов</b></p>"))
                                     << QStringLiteral("Водитель Иванов");
    QTest::newRow("short-head") << QStringLiteral("<html><body><p>Коротко</p></body></html>")
                                << QStringLiteral("Коротко");
    // Without a body tag the whole stored string has to be taken as the content.
    QTest::newRow("fragment-without-body") << QStringLiteral("просто текст") << QStringLiteral("просто текст");
    // Only white space, so the summary adds no section. This is stricter than the dock, where a
    // document without text still gets its tab.
    QTest::newRow("blank-document") << document(QStringLiteral("<p>   </p>")) << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestObjectInfoWidget::summaryQuestionnaire()
{
    QFETCH(QString, stored);
    QFETCH(QString, shownText);
    addDevice(17, QStringLiteral("Грузовик"));
    addInfo(17, 22, stored);

    const QString html = ObjectInfoWidget::infoHtml(17, m_mediaDir);
    // The rule is the separator placed before the questionnaire, so its position marks the start
    // of that section and its absence means there is none.
    const int rule = html.indexOf(QLatin1String("<hr width='100%'></hr>"));
    QCOMPARE(rule >= 0, !shownText.isEmpty());
    // A stored document brings its own html and body tags. They must be stripped when it is
    // embedded, leaving only those of the summary.
    QCOMPARE(html.count(QLatin1String("<body")), 1);
    QCOMPARE(html.count(QLatin1String("</html>")), 1);
    if (shownText.isEmpty())
        return;
    QTextDocument section;
    // Renders only the part from the rule onward, so text found elsewhere in the summary cannot
    // satisfy the comparison.
    section.setHtml(html.mid(rule));
    QCOMPARE(section.toPlainText().simplified(), shownText);
}

void TestObjectInfoWidget::galleryTabHoldsReadOnlyGallery()
{
    // Declared before the manager, which is given its address, so it is destroyed after the
    // manager's last local reference is gone.
    WebSocketClient client(QUrl(), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("S0"));
    auto manager = QSharedPointer<GalleryManager>::create(&client, Connection, 1);
    {
        ObjectInfoWidget dock(manager);
        auto *tab = dock.findChild<QWidget *>(QStringLiteral("tabGallery"));
        QVERIFY(tab);
        auto *gallery = tab->findChild<GalleryWidget *>();
        QVERIFY(gallery);
        QCOMPARE(gallery->manager(), manager);
        QCOMPARE(gallery->isReadOnly(), true);
        // The dock's gallery is the manager's only view. The inner block ends the dock's life so
        // that the count can be seen to fall back to 0.
        QCOMPARE(manager->viewCount(), 1);
        // The dock does not tell the gallery which object to show.
        dock.showObject(17);
        QCOMPARE(manager->idLink(), 0);
    }
    QCOMPARE(manager->viewCount(), 0);
}

// The moc include after it is needed because the Q_OBJECT class is defined in a source file rather
// than in a header.
QTEST_MAIN(TestObjectInfoWidget)
#include "tst_objectinfowidget.moc"
