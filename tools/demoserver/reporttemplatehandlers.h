#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

class DemoServer;
struct DemoUser;

// One report template the demo server offers: its list entry and the files
// of its package (a zip archive served over HTTP at the login's "data"
// address followed by "/" and path).
struct DemoReportTemplate
{
    struct Entry
    {
        QString name;
        QByteArray content;
        // Unix mode of the entry, 0 for none (0120777 marks a link).
        quint32 mode = 0;
    };

    int id = 0;
    // 0: the list entry does not carry the field.
    int idOrg = 0;
    int idUser = 0;
    // The group title the client shows the template's descriptions under.
    QString name;
    QString path;
    quint32 version = 1;
    QList<Entry> entries;
};

// The report templates of one DemoServer, kept as its child object. Each
// organisation gets one template of its own and each user one, made on the
// first list request; tests publish, change and withdraw templates and their
// packages. Packages are written below "data" of a temporary folder that the
// server's HTTP server serves beside its own pages.
class DemoReportTemplates : public QObject
{
    Q_OBJECT
public:
    explicit DemoReportTemplates(DemoServer &server);
    ~DemoReportTemplates() override;

    // The store installed on server; null before ReportTemplateHandlers::install.
    static DemoReportTemplates *of(DemoServer &server);

    // What the list request of this user gets: the templates of its
    // organisation without a user, and its own.
    QList<DemoReportTemplate> templatesFor(const DemoUser &user);

    // Adds the template or replaces the one with its id, and writes its
    // package (the path must be a plain relative name).
    bool publish(const DemoReportTemplate &entry);
    // Publishes the template again with a new version.
    bool setVersion(int id, quint32 version);
    void withdraw(int id);
    const DemoReportTemplate *find(int id) const;

    QString packagePath(const QString &path) const { return m_folder.path() + QStringLiteral("/data/") + path; }

    // The templates made for an organisation and a user on first use.
    static DemoReportTemplate organisationTemplate(int idOrg);
    static DemoReportTemplate userTemplate(int idUser);

private:
    bool writePackage(const DemoReportTemplate &entry);

    QTemporaryDir m_folder;
    QList<DemoReportTemplate> m_templates;
    QSet<int> m_orgsMade;
    QSet<int> m_usersMade;
};

namespace ReportTemplateHandlers {

void install(DemoServer &server);

} // namespace ReportTemplateHandlers
