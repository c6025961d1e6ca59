// The program's icon in the desktop's system tray, where there is one: a new request, the
// active interventions, the requests waiting to be sent, this computer's identity for the help desk
// on the phone, and exit. The main window keeps its own behaviour; the tray only calls into it.
#pragma once

#include <QDialog>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace HelpZelvanni {

// What the help desk asks to tell one computer from another.
// The program's name and release, "Help_Zelvanni 5.0".
QString programRelease();

struct SystemIdentity {
    QString computerName;
    QString userName;
    QStringList addresses;
    QString system;
    QString release;

    static SystemIdentity current();
    // One "Caption: value" line each, as "Copia" puts it on the clipboard.
    QString text() const;
};

// "Identifica questo PC": the identity, read-only, with "Copia".
class IdentityDialog : public QDialog {
public:
    explicit IdentityDialog(const SystemIdentity& identity, QWidget* parent = nullptr);
};

class TrayIcon : public QObject {
public:
    struct Actions {
        std::function<void()> newRequest;
        std::function<void()> interventions;
        std::function<void()> outbox;
        std::function<void()> quit;
    };
    // The icon shows only where the desktop has a tray; the menu is built in any case.
    TrayIcon(Actions actions, std::function<SystemIdentity()> identity, QObject* parent = nullptr);
    ~TrayIcon() override;

    QMenu* menu() const { return m_menu.get(); }
    bool shown() const;
    void showIdentity();

private:
    Actions m_actions;
    std::function<SystemIdentity()> m_identity;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_icon = nullptr;
};

} // namespace HelpZelvanni
