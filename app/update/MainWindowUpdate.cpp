#include "MainWindowUpdate.h"

#include "Seams.h"
#include "TForm1.h"
#include "UpdatePass.h"

#include <QListWidget>
#include <QProgressBar>

namespace HelpZelvanni {
namespace {

class MainWindowHost : public IUpdateHost {
public:
    explicit MainWindowHost(TForm1& form) : m_form(form) {}

    UpdateSettings updateSettings() const override {
        const TForm1::FixedSettings& f = m_form.settings();
        UpdateSettings s;
        s._Host = f._Host;
        s.ftpPort = f.ftpPort;
        s._Passive = f._Passive;
        s._Username = f._Username;
        s._Password = f._Password;
        s._ConnectTimeout = f._ConnectTimeout;
        s._DirFpt = f._DirFpt;
        s._FileFptRel = f._FileFptRel;
        s._FileRelAtt = f._FileRelAtt;
        s._Help_Zelvanni_FTP = f._Help_Zelvanni_FTP;
        s._Help_Comandi = f._Help_Comandi;
        s._AssDefault = f._AssDefault;
        s._FileIsl = f._FileIsl;
        s._FileDLL1 = f._FileDLL1;
        s._FileDLL2 = f._FileDLL2;
        s._FileUpdate = f._FileUpdate;
        s._GetCurrentDir = f._GetCurrentDir;
        return s;
    }
    IMessages& messages() override { return *m_form.services().messages; }
    QWidget* dialogParent() override { return &m_form; }
    void setProgressRange(int minimum, int maximum) override {
        m_form.ProgressBar1->setRange(minimum, maximum);
    }
    void setProgressPosition(int position) override { m_form.ProgressBar1->setValue(position); }
    void setProgressVisible(bool visible) override { m_form.ProgressBar1->setVisible(visible); }
    void setNewRelLines(const QStringList& lines) override { fill(m_form.LB_NewRel, lines); }
    void setAttRelLines(const QStringList& lines) override { fill(m_form.LB_AttRel, lines); }
    void F_comando(const QString& _TipoInvio, const QString& _CmdInvio, const QString& _Par1,
                   const QString& _Par2, const QString& _Categoria,
                   const QString& _Riferimento) override {
        m_form.F_comando(_TipoInvio, _CmdInvio, _Par1, _Par2, _Categoria, _Riferimento);
    }
    void requestEnd() override { m_form.requestEnd(); }
    void showFullLayout() override { m_form.showFullLayout(); }

private:
    static void fill(QListWidget* list, const QStringList& lines) {
        list->clear();
        list->addItems(lines);
    }

    TForm1& m_form;
};

} // namespace

void installUpdatePass(TForm1& form) {
    form.setUpdatePass([](TForm1& window) {
        MainWindowHost host(window);
        UpdatePass pass(host);
        pass.SB_UpdateClick();
    });
}

} // namespace HelpZelvanni
