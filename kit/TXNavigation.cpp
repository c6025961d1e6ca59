/*
 * Maps search names, folded to upper case, to form openers, so "clienti" and "Clienti" share one
 * entry. It also keeps one process-wide registry pointer.
 */
#include "TXNavigation.h"

namespace Kit {

void TXNavigation::RegisterForm(const QString& ricerca, NavigationForm form) {
    FForms.insert(ricerca.toUpper(), std::move(form));
}

bool TXNavigation::IsActiveNavigation(const QString& ricerca) const {
    return FForms.contains(ricerca.toUpper());
}

void TXNavigation::Navigate(const QString& ricerca, const QString& idRecord) {
    const auto it = FForms.constFind(ricerca.toUpper());
    if (it == FForms.constEnd())
        return;
    // Recorded as spelled by the caller, before the form runs; repeated calls add the name again.
    FActiveForms << ricerca;
    it.value()(idRecord);
}

namespace {
TXNavigation* g_navigation = nullptr;
}

TXNavigation* navigation() {
    return g_navigation;
}
void setNavigation(TXNavigation* registry) {
    g_navigation = registry;
}

} // namespace Kit
