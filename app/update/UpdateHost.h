// What the update pass needs of the main window: its fixed settings, the progress bar, the
// two hidden release lists, the message box, F_comando and the request to end.
#pragma once

#include "FixedSettings.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace HelpZelvanni {

class IMessages;

class IUpdateHost {
public:
    virtual ~IUpdateHost() = default;

    // The main window's fixed settings, which the pass reads.
    virtual const FixedSettings& updateSettings() const = 0;
    virtual IMessages& messages() = 0;
    // Parent of the message box; may be null.
    virtual QWidget* dialogParent() = 0;

    // ProgressBar1.
    virtual void setProgressRange(int minimum, int maximum) = 0;
    virtual void setProgressPosition(int position) = 0;
    virtual void setProgressVisible(bool visible) = 0;

    // LB_NewRel and LB_AttRel.
    virtual void setNewRelLines(const QStringList& lines) = 0;
    virtual void setAttRelLines(const QStringList& lines) = 0;

    virtual void F_comando(const QString& a_TipoInvio, const QString& a_CmdInvio,
                           const QString& a_Par1, const QString& a_Par2, const QString& a_Categoria,
                           const QString& a_Riferimento) = 0;
    // As "Exit" does: the program ends when control returns to the message loop.
    virtual void requestEnd() = 0;
    // Height 720, progress bar hidden, the five panels shown, the window sized to its content.
    virtual void showFullLayout() = 0;
};

} // namespace HelpZelvanni
