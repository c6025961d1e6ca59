/*
 * Gathers what tells this computer apart and offers it from a tray menu. SystemIdentity::current
 * collects the host name, user, routable network addresses, system description and program
 * release; text() formats them, and IdentityDialog shows that text read-only with a button that
 * copies it to the clipboard. TrayIcon always builds its menu, but creates the tray icon only when
 * the desktop has a tray. Each menu entry calls the matching Actions callback when it is set;
 * "Identifica questo PC" opens the identity dialog from the injected identity source, or from the
 * current machine.
 */
#include "TrayIcon.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace HelpZelvanni {
namespace {

// The machine's IPv4 and IPv6 addresses, loopback and link-local ones left out. Read from the
// system directly: the network module of Qt would be loaded at start for this alone.
QStringList networkAddresses() {
    QStringList addresses;
    ifaddrs* list = nullptr;
    // When the interfaces cannot be listed, the result is empty, and text() then shows
    // "(nessuno)"; nothing was allocated, so there is nothing to free.
    if (getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        const sockaddr* address = entry->ifa_addr;
        // Entries without an address map to AF_UNSPEC and fall through to the final else, which
        // skips them.
        const int family = address ? address->sa_family : AF_UNSPEC;
        // Sized for the longer IPv6 form, so one zeroed buffer serves both families.
        char text[INET6_ADDRSTRLEN] = {};
        if (family == AF_INET) {
            const in_addr& ip = reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
            const quint32 host = ntohl(ip.s_addr);
            if ((host >> 24) == 127 || (host >> 16) == 0xA9FE) // 127/8, 169.254/16
                continue;
            inet_ntop(AF_INET, &ip, text, sizeof text);
        } else if (family == AF_INET6) {
            const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
            if (IN6_IS_ADDR_LOOPBACK(&ip) || IN6_IS_ADDR_LINKLOCAL(&ip))
                continue;
            inet_ntop(AF_INET6, &ip, text, sizeof text);
        } else {
            continue; // no address, or one of another family (packet sockets)
        }
        // The same address can come from more than one interface entry; only its first appearance
        // is kept, in listing order.
        if (!addresses.contains(QLatin1String(text)))
            addresses << QLatin1String(text);
    }
    // Every continue stays inside the loop, so the list is always freed once it has been obtained.
    freeifaddrs(list);
    return addresses;
}

} // namespace

QString programRelease() {
    return QCoreApplication::applicationName() + QLatin1Char(' ') +
           QStringLiteral(HZ_PROGRAM_RELEASE);
}

SystemIdentity SystemIdentity::current() {
    SystemIdentity id;
    id.computerName = QSysInfo::machineHostName();
    // USER is read first, then USERNAME; when neither is set the name stays empty and text() shows
    // "(nessuno)".
    id.userName = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    id.addresses = networkAddresses();
    // Built as "product (kernel type kernel version, architecture)".
    id.system = QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() +
                QLatin1Char(' ') + QSysInfo::kernelVersion() + QStringLiteral(", ") +
                QSysInfo::currentCpuArchitecture() + QLatin1Char(')');
    id.release = programRelease();
    return id;
}

QString SystemIdentity::text() const {
    // Only the user and the addresses get the placeholder; an empty computer name or system prints
    // as empty.
    const QString none = QStringLiteral("(nessuno)");
    return QStringLiteral("Nome computer: %1\nUtente: %2\nIndirizzi di rete: %3\nSistema: %4\n"
                          "Programma: %5\n")
        .arg(computerName, userName.isEmpty() ? none : userName,
             addresses.isEmpty() ? none : addresses.join(QStringLiteral(", ")), system, release);
}

IdentityDialog::IdentityDialog(const SystemIdentity& identity, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("IdentityDialog"));
    setWindowTitle(QStringLiteral("Identifica questo PC"));
    auto* text = new QPlainTextEdit(identity.text(), this);
    text->setObjectName(QStringLiteral("TestoIdentita"));
    text->setReadOnly(true);
    text->setAccessibleName(QStringLiteral("Dati di questo PC"));
    text->setMinimumSize(460, 140);
    auto* copy = new QPushButton(QStringLiteral("&Copia"), this);
    copy->setObjectName(QStringLiteral("BCopia"));
    auto* close = new QPushButton(QStringLiteral("C&hiudi"), this);
    close->setObjectName(QStringLiteral("BChiudi"));
    // The default button, so Enter closes the dialog.
    close->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(copy);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(buttons);
    // Captured by value: `identity` may be a temporary, as in showIdentity, and is gone before the
    // button is clicked.
    const QString all = identity.text();
    connect(copy, &QPushButton::clicked, this, [all] { QApplication::clipboard()->setText(all); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

TrayIcon::TrayIcon(Actions actions, std::function<SystemIdentity()> identity, QObject* parent)
    : QObject(parent), m_actions(std::move(actions)), m_identity(std::move(identity)),
      m_menu(std::make_unique<QMenu>()) {
    m_menu->setObjectName(QStringLiteral("MenuTray"));
    // Each entry runs its callback only if the callback is set, so an unset member of Actions
    // leaves an entry that does nothing.
    const auto add = [this](const QString& text, const char* name, std::function<void()> run) {
        QAction* a = m_menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [run = std::move(run)] {
            if (run)
                run();
        });
    };
    add(QStringLiteral("Nuova richiesta..."), "TrayNuovaRichiesta", m_actions.newRequest);
    add(QStringLiteral("Interventi attivi"), "TrayInterventi", m_actions.interventions);
    add(QStringLiteral("Richieste in uscita"), "TrayRichiesteInUscita", m_actions.outbox);
    add(QStringLiteral("Identifica questo PC"), "TrayIdentifica", [this] { showIdentity(); });
    m_menu->addSeparator();
    add(QStringLiteral("Esci"), "TrayEsci", m_actions.quit);
    // With no tray, m_icon stays null, shown() returns false, and the menu is still reachable
    // through menu().
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_icon = new QSystemTrayIcon(QApplication::windowIcon(), this);
    m_icon->setToolTip(QCoreApplication::applicationName());
    m_icon->setContextMenu(m_menu.get());
    // A click on the icon brings the program up, as "Nuova richiesta..." does.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // Only a plain click reacts; context-menu and other activations do not run newRequest.
        if (r == QSystemTrayIcon::Trigger && m_actions.newRequest)
            m_actions.newRequest();
    });
    m_icon->show();
}

// Defaulted here, where QMenu is a complete type, as the unique_ptr member needs.
TrayIcon::~TrayIcon() = default;

bool TrayIcon::shown() const {
    return m_icon && m_icon->isVisible();
}

void TrayIcon::showIdentity() {
    // The dialog is modal; exec returns when it closes, so the stack object outlives its use.
    IdentityDialog dialog(m_identity ? m_identity() : SystemIdentity::current());
    dialog.exec();
}

} // namespace HelpZelvanni
