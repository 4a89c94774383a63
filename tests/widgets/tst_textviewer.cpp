/*
 * Checks a text viewer window: its fixed labels, how it decodes and shows a file, and that it
 * deletes itself when dismissed. The loading test writes each row's bytes into a temporary
 * directory and compares the text shown afterwards. A file that cannot be read makes load() return
 * false and leaves the text empty, but the window still opens and closes as usual.
 */
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTextEdit>
#include <QtTest>

#include "textviewer/textviewer.h"

class TestTextViewer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void form();
    void load_data();
    void load();
    void missingFileOpensEmpty();
    void okDeletesViewer();

private:
    // Lives as long as the test object and removes its files with it.
    QTemporaryDir m_dir;
};

void TestTextViewer::initTestCase()
{
    // The program runs with UTF-8 as its local 8-bit encoding.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    QVERIFY(m_dir.isValid());
}

void TestTextViewer::form()
{
    TextViewer viewer;
    QCOMPARE(viewer.windowTitle(), QStringLiteral("Информация"));
    QCOMPARE(viewer.findChild<QPushButton *>(QStringLiteral("btnOk"))->text(), QStringLiteral("ОК"));
    QCOMPARE(viewer.findChild<QTextEdit *>(QStringLiteral("textEdit"))->isReadOnly(), true);
}

void TestTextViewer::load_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expectedText");

    QTest::newRow("html-utf8-meta")
        << QByteArray("<html><head><meta charset=\"utf-8\"></head><body><h1>Версия 2.4.0</h1>"
                      "<p>Новые отчёты</p></body></html>")
        << QStringLiteral("Версия 2.4.0\nНовые отчёты");
    // The Russian text is stored as windows-1251 bytes, so it comes out right only if the charset
    // named in the meta tag wins over the local encoding set in initTestCase().
    QTest::newRow("html-cp1251-meta")
        << (QByteArray("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
                       "</head><body><p>")
            + QTextCodec::codecForName("windows-1251")->fromUnicode(QStringLiteral("Журнал изменений"))
            + QByteArray("</p></body></html>"))
        << QStringLiteral("Журнал изменений");
    QTest::newRow("plain-local-8bit")
        << QStringLiteral("Журнал изменений\n- исправлены ошибки").toUtf8()
        << QStringLiteral("Журнал изменений\n- исправлены ошибки");
    // A lone less-than sign must not make the file count as HTML, or the text after it could be
    // lost as a tag.
    QTest::newRow("plain-with-less-than")
        << QStringLiteral("цена < 100 руб.").toUtf8() << QStringLiteral("цена < 100 руб.");
    QTest::newRow("empty-file") << QByteArray() << QString();
}

void TestTextViewer::load()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expectedText);

    // The row's tag names the file, so rows do not overwrite one another. Plain text gets the .htm
    // ending too, so the choice between HTML and plain text has to come from the contents.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".htm");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the buffered bytes; without it the viewer could read an incomplete file.
    file.close();

    TextViewer viewer;
    QCOMPARE(viewer.load(path), true);
    // HTML shows without its tags; plain text keeps every character.
    QCOMPARE(viewer.text(), expectedText);
}

void TestTextViewer::missingFileOpensEmpty()
{
    TextViewer viewer;
    QCOMPARE(viewer.load(m_dir.filePath(QStringLiteral("changelog.htm"))), false);
    QCOMPARE(viewer.text(), QString());
    // A directory exists but cannot be read as a file, so it must fail like a missing path.
    QCOMPARE(viewer.load(m_dir.path()), false);
    QCOMPARE(viewer.text(), QString());
}

void TestTextViewer::okDeletesViewer()
{
    QPointer<TextViewer> viewer = new TextViewer;
    // The load fails here, and the OK button must work all the same.
    viewer->load(m_dir.filePath(QStringLiteral("missing.htm")));
    viewer->show();
    viewer->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    // QTRY_VERIFY runs the event loop, which a deferred deletion needs before the pointer turns
    // null.
    QTRY_VERIFY(viewer.isNull());

    QPointer<TextViewer> closed = new TextViewer;
    closed->show();
    // reject() is the way out that the Escape key takes in a dialog, and it must delete the viewer
    // just as OK does.
    closed->reject();
    QTRY_VERIFY(closed.isNull());
}

QTEST_MAIN(TestTextViewer)
#include "tst_textviewer.moc"
