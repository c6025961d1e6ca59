// The navigation registry: forms that show a record, registered by search name. Nothing in this
// program registers one, so every search name answers "not active".
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

namespace Kit {

class TXNavigation {
public:
    // Opens the form of a search name on the record with the given identifier.
    using NavigationForm = std::function<void(const QString& idRecord)>;

    struct NavigationActive {
        int FLastUserId = -99999;
        bool FIsActive = false;
    };

    void RegisterForm(const QString& ricerca, NavigationForm form);
    bool IsActiveNavigation(const QString& ricerca) const;
    void Navigate(const QString& ricerca, const QString& idRecord);

    // The framework's database, empty until the framework registers one.
    QObject* Database() const { return FDatabase; }
    void setDatabase(QObject* database) { FDatabase = database; }
    const NavigationActive& navigationActive() const { return FNavigationActive; }
    // Names of the forms opened through Navigate, latest last.
    const QStringList& activeForms() const { return FActiveForms; }

private:
    QMap<QString, NavigationForm> FForms;
    QStringList FActiveForms;
    QObject* FDatabase = nullptr;
    NavigationActive FNavigationActive;
};

// The registry created at start-up; null before it and after the finalisation.
TXNavigation* navigation();
void setNavigation(TXNavigation* registry);

} // namespace Kit
