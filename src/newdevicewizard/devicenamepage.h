#pragma once

#include <QWizardPage>

class IconsViewerButton;
class QLabel;
class QLineEdit;

// First page of the new-object wizard: the object's group (shown), name,
// registration number, vehicle make and icon. The name is mandatory and more
// than blanks; the status line says so while it is not.
class DeviceNamePage : public QWizardPage
{
    Q_OBJECT
public:
    DeviceNamePage(int idGroup, QWidget *parent = nullptr);

    bool isComplete() const override;

    QLabel *groupLabel() const { return m_group; }
    QLineEdit *nameEdit() const { return m_name; }
    QLineEdit *numberEdit() const { return m_number; }
    QLineEdit *modelEdit() const { return m_model; }
    IconsViewerButton *iconButton() const { return m_icon; }
    QLabel *statusLabel() const { return m_status; }

private:
    QLabel *m_group = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_number = nullptr;
    QLineEdit *m_model = nullptr;
    IconsViewerButton *m_icon = nullptr;
    QLabel *m_status = nullptr;
};
