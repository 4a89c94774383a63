/*
 * Adds the map entries to the menu sections it knows and saves a picture of the host's central
 * area. The two home entries only emit signals, leaving the work to whoever is connected. The
 * screenshot is handled here: grab the area, propose a file name, ask for the place, then write
 * the file and open it.
 */
#include "mapactions/mapactions.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMenu>
#include <QPixmap>
#include <QUrl>
#include <QtDebug>

#include "general/userfolders.h"
#include "shell/shellhost.h"

void MapActions::addMenuEntries(MenuSection section, QMenu *menu)
{
    if (section == MenuSection::MapHomeView) {
        menu->addAction(QStringLiteral("Домой"), this, &MapActions::homeRequested)
            ->setObjectName(QStringLiteral("actionMapHome"));
        menu->addAction(QStringLiteral("Запомнить текущий вид как домашний"), this, &MapActions::homeViewRequested);
    }
    else if (section == MenuSection::MapScreenshot)
        menu->addAction(QStringLiteral("Сделать скриншот"), this, &MapActions::takeScreenshot);
}

void MapActions::setCurrentObjectName(std::function<QString()> name)
{
    m_currentObjectName = std::move(name);
}

QString MapActions::screenshotFileName(const QString &folder, const QString &objectName, const QDateTime &time)
{
    // An object name is text from the server: it may name a file, never a folder.
    const QString safe = UserFolders::fileNamePart(objectName);
    QString name = QStringLiteral("Карта ");
    if (!safe.isEmpty())
        name += QLatin1Char('\'') + safe + QStringLiteral("' ");
    // Hyphens stand in for the colon, which Windows does not allow in file names: 14:07 becomes
    // 14-07. The suffix is left to the dialog.
    name += time.toString(QStringLiteral("dd-MM-yy HH-mm"));
    return folder + QLatin1Char('/') + name;
}

void MapActions::takeScreenshot()
{
    ShellHost *host = services().host;
    if (!host)
        return;
    QWidget *area = host->centralArea();
    // Grabbed before the dialog exists, so the dialog cannot be in the picture. Without a central
    // area the pixmap is null, and saving it ends in the warning below.
    const QPixmap pixmap = area ? area->grab() : QPixmap();
    // The name source is optional, and calling an empty std::function would throw.
    const QString objectName = m_currentObjectName ? m_currentObjectName() : QString();
    // The documents folder, made when missing: a dialog given a folder that
    // does not exist opens in the working folder, the program's own.
    const QString proposed = screenshotFileName(UserFolders::saveFolder(QStandardPaths::DocumentsLocation),
                                                objectName, QDateTime::currentDateTime());
    auto *dialog = new QFileDialog(host->mainWidget(), QStringLiteral("Сохранение"), proposed,
                                   QStringLiteral("Изображения (*.png)"));
    dialog->setObjectName(QStringLiteral("screenshotDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("png"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The lambda holds its own copy of the pixmap because it runs after this method has returned.
    connect(dialog, &QFileDialog::fileSelected, this, [pixmap](const QString &file) {
        if (!pixmap.save(file, "PNG")) {
            qWarning().noquote() << "[MapActions] Screenshot not saved:" << file;
            return;
        }
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    });
    // Returns at once, without waiting for an answer; the dialog deletes itself when closed, and
    // cancelling writes nothing.
    dialog->open();
}
