#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The report templates the reports page offers, in menu order: the local
// templates, each server template's group, then the standard templates of
// the program folder without those a server template replaces (same exact
// stem); each group sorted by name. It remembers where each description was
// read from, so that a "fileName" stored by an installation in another
// folder still names its template.
//
// Reads the account database's template rows (SharedNames::MainDatabase).
// GUI thread.
class ReportTemplateCatalogue
{
public:
    struct Group
    {
        QString title;
        QList<QJsonObject> templates;
    };

    void load(const QString &programFolder);
    void clear();

    // The groups that hold templates, in menu order.
    const QList<Group> &groups() const { return m_groups; }
    // Every template of the groups, in the same order.
    const QList<QJsonObject> &templates() const { return m_templates; }
    QStringList fileNames() const;
    // The index of the template a stored "fileName" names: the one of that
    // path, else the one at the same path below its templates folder (see
    // ReportsLib::storedTemplateIndex); -1 for none.
    int indexOfStored(const QString &fileName) const;

private:
    void append(const QString &title, QList<QJsonObject> templates, const QString &root);

    QList<Group> m_groups;
    QList<QJsonObject> m_templates;
    QStringList m_movablePaths;
};
