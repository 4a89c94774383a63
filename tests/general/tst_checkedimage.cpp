/*
 * Feeds generated PNG data to CheckedImage, both from memory and by file name, and checks the
 * resulting size or the refusal. readData and check are run on the same bytes, so the cheap check
 * and the full read are held to one verdict wherever the declared size decides. scaledCopy is
 * tested on files, with its results kept in a cache directory.
 */
#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

#include "general/checkedimage.h"
#include "testpictures.h"

// Pictures from outside are checked by their declared size before they are
// decoded, and large ones are scaled while they are read.
class TstCheckedImage : public QObject
{
    Q_OBJECT
private slots:
    void declaredSize_data();
    void declaredSize();
    void scaledCopyForViewsThatLoadByName();
};

// An invalid fitInto asks for no scaling. 4000x1000 into 400x400 is scaled by 0.1 to 400x100. The
// row with a side of 100000 has just 1,000,000 pixels, so it is refused for its length, while
// 8000x8001 is refused for its 64,008,000 pixels.
void TstCheckedImage::declaredSize_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSize>("fitInto");
    QTest::addColumn<QSize>("shown"); // invalid: refused

    QTest::newRow("normal-picture") << TestPictures::png(320, 240) << QSize() << QSize(320, 240);
    QTest::newRow("large-picture-scaled-while-read") << TestPictures::png(4000, 1000) << QSize(400, 400)
                                                     << QSize(400, 100);
    QTest::newRow("small-picture-not-enlarged") << TestPictures::png(50, 20) << QSize(400, 400) << QSize(50, 20);
    QTest::newRow("huge-declared-size") << TestPictures::pngDeclaring(40000, 40000) << QSize(160, 120) << QSize();
    QTest::newRow("one-side-too-long") << TestPictures::pngDeclaring(100000, 10) << QSize() << QSize();
    QTest::newRow("too-many-pixels") << TestPictures::pngDeclaring(8000, 8001) << QSize() << QSize();
    QTest::newRow("truncated") << TestPictures::png(320, 240).left(60) << QSize() << QSize();
    QTest::newRow("not-a-picture") << QByteArray("<html>no picture here</html>") << QSize() << QSize();
    QTest::newRow("empty") << QByteArray() << QSize() << QSize();
}

void TstCheckedImage::declaredSize()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, fitInto);
    QFETCH(QSize, shown);
    QString error;
    const QImage image = CheckedImage::readData(data, fitInto, &error);
    // A null QImage reports 0x0 while a default QSize is -1x-1, so the refused case has to be
    // translated.
    QCOMPARE(image.size(), shown.isValid() ? shown : QSize(0, 0));
    QCOMPARE(error.isEmpty(), shown.isValid());

    // The check alone decodes nothing and agrees for the sizes it can see.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    const QString checked = CheckedImage::check(&buffer);
    // The truncated row is left out: its 60 bytes still include the whole PNG header, so the
    // damage lies beyond the declared size.
    if (shown.isValid())
        QCOMPARE(checked, QString());
    else if (QByteArray(QTest::currentDataTag()) != "truncated")
        QVERIFY(!checked.isEmpty());
}

void TstCheckedImage::scaledCopyForViewsThatLoadByName()
{
    QTemporaryDir dir;
    const QString cache = dir.filePath(QStringLiteral("cache"));
    // Returns the full path, or an empty string if the file could not be opened or written in
    // full. QFile closes on leaving the lambda, so the data is on disk before it is read.
    const auto write = [&dir](const QString &name, const QByteArray &data) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() ? file.fileName() : QString();
    };
    const QString big = write(QStringLiteral("big.png"), TestPictures::png(1600, 1200));
    QString error;
    const QString copy = CheckedImage::scaledCopy(big, QSize(160, 160), cache, &error);
    QVERIFY2(!copy.isEmpty(), qPrintable(error));
    // The test never creates the cache directory, so scaledCopy has to do it.
    QVERIFY(copy.startsWith(cache + QLatin1Char('/')));
    QCOMPARE(QImage(copy).size(), QSize(160, 120));
    // The same source gives the same copy.
    QCOMPARE(CheckedImage::scaledCopy(big, QSize(160, 160), cache), copy);

    const QString huge = write(QStringLiteral("huge.png"), TestPictures::pngDeclaring(40000, 40000));
    QCOMPARE(CheckedImage::scaledCopy(huge, QSize(160, 160), cache, &error), QString());
    QVERIFY(!error.isEmpty());
    QCOMPARE(CheckedImage::scaledCopy(dir.filePath(QStringLiteral("missing.png")), QSize(160, 160), cache, &error),
             QString());
    QVERIFY(!error.isEmpty());
}

// QImage, unlike QPixmap, works without a GUI application.
QTEST_GUILESS_MAIN(TstCheckedImage)
#include "tst_checkedimage.moc"
