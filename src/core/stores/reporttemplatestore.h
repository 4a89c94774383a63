#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class PBReportTemplate;

// One cached row of the server's report templates.
struct ReportTemplateRow
{
    int id = 0;
    QString name;
    quint32 version = 0;
    // Relative to the content folder, as the server sent it.
    QString path;
};

// The cache table of the server's report templates, on one named connection
// of the calling thread. A query that fails gives an empty result.
class ReportTemplateStore
{
public:
    explicit ReportTemplateStore(const QString &connectionName);

    // Every row, by name.
    QList<ReportTemplateRow> templates() const;
    std::optional<ReportTemplateRow> find(int id) const;
    // The paths of every row but id's.
    QStringList otherPaths(int id) const;

    // Replaces id's row in one transaction; false, with the previous row
    // kept, when a statement failed.
    bool record(const PBReportTemplate &entry) const;
    bool remove(int id) const;

private:
    QString m_connectionName;
};
