#pragma once

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QSettings;
class QVariant;
class QVBoxLayout;

// One page of the settings dialog: its group boxes, the keys of "options.ini"
// it shows (load) and writes (save), and the check of what the operator typed
// before anything is written. The dialog composes the pages into its tabs and
// runs them in turn; what a page needs of the program comes in through its
// constructor.
class SettingsPage : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsPage(const QString &objectName, QWidget *parent = nullptr);

    virtual void load(QSettings &settings) = 0;
    // False when a field holds what cannot be stored: the page then says why
    // beside the field and focuses it, and the dialog writes nothing.
    virtual bool check() { return true; }
    virtual void save(QSettings &settings) = 0;
    // A changed value that acts only after the program starts again.
    virtual bool isRestartRequired(const QSettings &settings) const;
    // The hidden key combination shows the page's support-only fields.
    virtual void showSystemFields() {}

    // Places another page among this page's groups, before the group at
    // index (-1: after the last one).
    void insertSection(int index, QWidget *section, int stretch = 0);

protected:
    QVBoxLayout *sections() const { return m_layout; }

    // Saving writes only what the operator changed: value goes under key only
    // when it differs from what the file holds now, read with the default the
    // key's readers use (the default the page showed). An untouched key,
    // absent or not, is left as it is.
    static void writeChanged(QSettings &settings, const QString &key, const QVariant &value,
                             const QVariant &readerDefault);
    // Removes key when the file has it.
    static void removeKey(QSettings &settings, const QString &key);

private:
    QVBoxLayout *m_layout = nullptr;
};

// The widgets the pages are built of, named and spaced alike.
namespace SettingsWidgets {

// Spacing 4, margins 3.
void tighten(QLayout *layout);
QCheckBox *checkBox(const char *objectName, const QString &text, QWidget *parent);
QLineEdit *lineEdit(const char *objectName, const QString &placeholder, QWidget *parent);
// Not a default button: Enter in the dialog saves nothing by accident.
QPushButton *button(const char *objectName, const QString &text, QWidget *parent);
QGroupBox *group(const QString &title, QWidget *parent);
QLabel *rightLabel(const QString &text, QWidget *parent);

} // namespace SettingsWidgets
