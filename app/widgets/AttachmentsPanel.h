// The attachments list of the request forms: the file paths the user attached, the "..." button
// that adds one, and the context menu that removes, adds and opens them.
#pragma once

#include "TXZRKPanel.h"

#include <QStringList>

class QAbstractButton;
class QAction;
class QFont;
class QMenu;
class QToolButton;
class QTreeWidget;
class QVBoxLayout;

namespace Kit {
class TKLabel;
}

namespace HelpZelvanni {

class IFileDialog;
class IShell;

class AttachmentsPanel : public Kit::TXZRKPanel {
public:
    static const QString kFilter;
    static constexpr int kFilterAllFiles = 4; // "Tutti i File", counted from 1

    // The dialog and the shell outlive the panel.
    AttachmentsPanel(IFileDialog& files, IShell& shell, QWidget* parent = nullptr);

    // The attached paths, first to last, as the list shows them.
    QStringList entries() const;
    void clear();
    // Appends a file made by the program itself (a screenshot), checked by its maker.
    void appendFile(const QString& path);
    // Places `button` under the caption and `paste` in the context menu and on the list's keys.
    void addPictureControls(QAbstractButton* button, QAction* paste);

    // "..." and "Inserisci Allegato": asks for a file and appends its full path; throws
    // Kit::Error "File non esite" when the chosen file does not exist.
    void SBAllegatoClick();
    // "Cancella Allegato": the selected entry goes; nothing happens without one.
    void CancellaAllegatoClick();
    // "Cacella Tutti gli allegati".
    void CancellaTuttiClick();
    // "Visualizza Allegato" and the double click: the selected file opened by the shell.
    void VisualizzaAllegatoClick();

    // Lines the caption and the list up with the rows of the form around the panel: the caption
    // `width` wide (its text `rightMargin` from its right edge) and in `font`.
    void alignCaption(int width, int rightMargin, const QFont& font);
    void alignCaption(int width, int rightMargin);
    void setListWidth(int width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Kit::TKLabel* KLabelAllegati = nullptr;
    QTreeWidget* TvAllegati = nullptr;
    QToolButton* SBAllegato = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* CancellaAllegato = nullptr;
    QAction* CancellaTutti = nullptr;
    QAction* InserisciAllegato = nullptr;
    QAction* VisualizzaAllegato = nullptr;

    QVBoxLayout* m_side = nullptr; // the caption and the buttons under it
    IFileDialog& m_files;
    IShell& m_shell;
};

} // namespace HelpZelvanni
