#pragma once

#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>

#include "stores/searchclause.h"
#include "advancedsearch/searchprompts.h"
#include "general/sharednames.h"

class IconsViewerButton;
class InfoFieldsWidget;
class QAction;
class QComboBox;
class QLineEdit;
class QListWidget;
class QWidget;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;
class SimpleDevicesListWidget;

// The advanced object search: a tool window whose criteria become a search
// clause (see SearchClause). Every change of the form searches again a moment
// after the last change; a clause that differs from the last one is emitted.
// The saved lists tab bar applies and stores what it emits, and loads the
// clause of the list being shown back into the form.
class DialogAdvancedSearch : public QDialog
{
    Q_OBJECT
public:
    static constexpr int DefaultSearchDelayMs = 1000;

    explicit DialogAdvancedSearch(QWidget *parent);
    ~DialogAdvancedSearch() override;

    static SearchClause::Condition clauseToSql(const QJsonObject &clause);

    QJsonObject currentClause() const { return m_clause; }
    // Replaces the message and input boxes (tests answer them).
    void setPrompts(const SearchPrompts &prompts) { m_prompts = prompts; }
    // Test-only: shortens the pause between the last edit and the search.
    void setSearchDelay(int ms);

signals:
    void clauseChanged(QJsonObject obj);
    void clauseSave(QString name);

public slots:
    void reset();
    void reset(bool showGroups);
    void loadClause(QJsonObject obj);
    void doSearch();
    void onMenuSaveClicked(QAction *act);
    void onSearchEdited();

private:
    void buildForm();
    QJsonObject formClause() const;
    void clearForm();
    QJsonArray selectIds(const SearchClause::Condition &condition) const;
    void onClear();

    QTabWidget *m_tabs = nullptr;
    SimpleDevicesListWidget *m_devices = nullptr;
    QLineEdit *m_name = nullptr;
    QComboBox *m_owner = nullptr;
    IconsViewerButton *m_icons = nullptr;
    InfoFieldsWidget *m_infoFields = nullptr;
    QLineEdit *m_serial = nullptr;
    QLineEdit *m_sim = nullptr;
    QListWidget *m_types = nullptr;
    QPushButton *m_showGroups = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_clear = nullptr;
    QMenu *m_saveMenu = nullptr;
    QTimer *m_timer = nullptr;

    QJsonObject m_clause;
    bool m_suspended = true;
    SearchPrompts m_prompts = SearchPrompts::standard();
    QString m_connectionName = SharedNames::MainDatabase;
};
