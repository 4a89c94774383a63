/*
 * Gathers report templates from a local folder, from folders named by database rows and from a
 * standard folder, and keeps them both grouped under titles and as one flat list. load() empties
 * the old state, reads the sources in that order and hands each batch to append(), which sorts it
 * and extends the lists together. While reading the database folders it collects file stems, which
 * then filter the standard batch. The flat list and the movable paths share their indexes, and the
 * stored-name lookup relies on that.
 */
#include "reports/reporttemplatecatalogue.h"

#include <QFileInfo>
#include <QSet>
#include <QtDebug>

#include <algorithm>

#include "general/safepath.h"
#include "general/sharednames.h"
#include "reports/reportslib.h"
#include "stores/reporttemplatestore.h"

namespace {

// The directory part is cut off first, so templates from different folders compare by file name
// alone.
QString stemOfTemplate(const QJsonObject &description)
{
    return ReportsLib::templateStem(QFileInfo(description.value(QStringLiteral("fileName")).toString()).fileName());
}

} // namespace

void ReportTemplateCatalogue::clear()
{
    m_groups.clear();
    m_templates.clear();
    m_movablePaths.clear();
}

void ReportTemplateCatalogue::load(const QString &programFolder)
{
    clear();
    const QString localFolder = ReportsLib::localTemplatesFolder();
    QList<QJsonObject> local;
    ReportsLib::readTemplatesDir(localFolder, local);
    append(QStringLiteral("Пользовательские отчеты (локальные)"), local, localFolder);

    // Rows of one name in a row make one group.
    QSet<QString> serverStems;
    QString title;
    QList<QJsonObject> group;
    bool haveGroup = false;
    const QString content = ReportsLib::contentFolder();
    for (const ReportTemplateRow &row : ReportTemplateStore(SharedNames::MainDatabase).templates()) {
        // A group closes only when the name changes, so rows named A, A, B, A make the groups A, B
        // and A again, not two.
        if (haveGroup && row.name != title) {
            append(title, group, content);
            group.clear();
        }
        title = row.name;
        haveGroup = true;
        // An empty result means the row's path was refused: the row adds no templates, but loading
        // goes on with the next one.
        const QString folder = SafePath::resolveInside(content, row.path);
        QList<QJsonObject> found;
        if (folder.isEmpty())
            qWarning().noquote() << "[ReportsTab] Template folder refused:" << row.path;
        else
            ReportsLib::readTemplatesDir(folder, found);
        for (const QJsonObject &description : qAsConst(found))
            serverStems.insert(stemOfTemplate(description));
        group.append(found);
    }
    // The last group has no following row to close it, so it is appended here.
    if (haveGroup)
        append(title, group, content);

    const QString standardFolder = ReportsLib::standardTemplatesFolder(programFolder);
    QList<QJsonObject> standard;
    ReportsLib::readTemplatesDir(standardFolder, standard);
    // Without this, one server template lacking a usable file name would remove every standard
    // template that lacks one too.
    serverStems.remove(QString());
    standard.erase(std::remove_if(standard.begin(), standard.end(),
                                  [&serverStems](const QJsonObject &description) {
                                      return serverStems.contains(stemOfTemplate(description));
                                  }),
                   standard.end());
    append(QStringLiteral("Стандартные отчеты"), standard, standardFolder);
}

void ReportTemplateCatalogue::append(const QString &title, QList<QJsonObject> templates, const QString &root)
{
    if (templates.isEmpty())
        return;
    // Sorting comes before both lists are filled, so the flat index follows the group order;
    // templates of equal name keep the order they were read in.
    std::stable_sort(templates.begin(), templates.end(), templateNameLessThan);
    for (const QJsonObject &description : qAsConst(templates)) {
        m_templates.append(description);
        m_movablePaths.append(
            ReportsLib::movableTemplatePath(root, description.value(QStringLiteral("fileName")).toString()));
    }
    m_groups.append(Group{title, templates});
}

QStringList ReportTemplateCatalogue::fileNames() const
{
    QStringList names;
    for (const QJsonObject &description : m_templates)
        names.append(description.value(QStringLiteral("fileName")).toString());
    return names;
}

// The index fits templates() only until the next load() or clear().
int ReportTemplateCatalogue::indexOfStored(const QString &fileName) const
{
    return ReportsLib::storedTemplateIndex(fileName, fileNames(), m_movablePaths);
}
