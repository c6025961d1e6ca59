/*
 * Connects the update pass to the main window. The callback given to setUpdatePass makes, for each
 * run, a MainWindowHost over the window and an UpdatePass on it, then runs SB_UpdateClick.
 * MainWindowHost only forwards each IUpdateHost call to the matching TForm1 member, so UpdatePass
 * sees the window only through IUpdateHost.
 */
#include "MainWindowUpdate.h"

#include "Seams.h"
#include "TForm1.h"
#include "UpdatePass.h"

#include <QScopeGuard>

namespace HelpZelvanni {
namespace {

class MainWindowHost : public IUpdateHost {
public:
    // Holds only a reference to the window and is made anew for each pass, on the callback's
    // stack.
    explicit MainWindowHost(TForm1& form) : m_form(form) {}

    const FixedSettings& updateSettings() const override { return m_form.settings(); }
    IMessages& messages() override { return *m_form.services().messages; }
    QWidget* dialogParent() override { return &m_form; }
    void setProgressRange(int minimum, int maximum) override {
        m_form.setUpdateProgressRange(minimum, maximum);
    }
    void setProgressPosition(int position) override { m_form.showUpdateProgress(position); }
    void setProgressVisible(bool visible) override { m_form.setUpdateProgressVisible(visible); }
    void setNewRelLines(const QStringList& lines) override { m_form.setNewReleaseLines(lines); }
    void setAttRelLines(const QStringList& lines) override { m_form.setCurrentReleaseLines(lines); }
    void F_comando(const QString& a_TipoInvio, const QString& a_CmdInvio, const QString& a_Par1,
                   const QString& a_Par2, const QString& a_Categoria,
                   const QString& a_Riferimento) override {
        m_form.F_comando(a_TipoInvio, a_CmdInvio, a_Par1, a_Par2, a_Categoria, a_Riferimento);
    }
    void requestEnd() override { m_form.requestEnd(); }
    void showFullLayout() override { m_form.showFullLayout(); }

private:
    TForm1& m_form;
};

} // namespace

void installUpdatePass(TForm1& form, std::function<void()> afterPass) {
    // afterPass is moved into the stored callback, so the same function runs after every pass and
    // is not used up by the first.
    form.setUpdatePass([afterPass = std::move(afterPass)](TForm1& window) {
        // What follows the pass runs however the pass ends.
        const auto after = qScopeGuard([&afterPass] {
            if (afterPass)
                afterPass();
        });
        MainWindowHost host(window);
        UpdatePass pass(host);
        pass.SB_UpdateClick();
    });
}

} // namespace HelpZelvanni
