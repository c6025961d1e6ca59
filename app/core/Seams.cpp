/*
 * Puts the desktop behind the message, shell and file-dialog interfaces, and `desktopServices`
 * hands them out together as one `Services` value. Message boxes are titled with the application
 * name. The shell starts executable files directly and gives everything else to the desktop's URL
 * opener. The file dialog turns the "Name|pattern" filter form into Qt's filter strings before
 * showing Qt's own dialogs.
 */
#include "Seams.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

namespace HelpZelvanni {
namespace {

class DesktopMessages : public IMessages {
public:
    void information(QWidget* parent, const QString& text) override {
        QMessageBox::information(parent, QApplication::applicationName(), text);
    }
    bool confirm(QWidget* parent, const QString& text) override {
        return QMessageBox::question(parent, QApplication::applicationName(), text,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    }
};

class DesktopShell : public IShell {
public:
    void open(const QString& target) override {
        const QFileInfo info(target);
        // An executable file is started with no arguments and an empty working-directory argument,
        // and the call does not wait for it.
        if (info.isFile() && info.isExecutable()) {
            QProcess::startDetached(info.absoluteFilePath(), {}, QString());
            return;
        }
        // A path that exists opens as a file URL; anything else goes through `fromUserInput`,
        // which also accepts addresses typed without a scheme.
        const QUrl url = info.exists() ? QUrl::fromLocalFile(info.absoluteFilePath())
                                       : QUrl::fromUserInput(target);
        QDesktopServices::openUrl(url);
    }
};

// "PDF|*.PDF|Word|*.DOC*" becomes Qt's "PDF (*.PDF);;Word (*.DOC*)".
QStringList qtFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Filter parts are read in name/pattern pairs, and a last name without a pattern is dropped:
    // "PDF|*.PDF|Word" gives only "PDF (*.PDF)". Semicolons become spaces because Qt separates
    // patterns with spaces: "*.DOC;*.RTF" gives "*.DOC *.RTF".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + QStringLiteral(" (") +
                   QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                   QLatin1Char(')');
    return out;
}

class DesktopFileDialog : public IFileDialog {
public:
    QString openFile(QWidget* parent, const QString& filter, int selectedFilter) override {
        const QStringList filters = qtFilters(filter);
        // `selectedFilter` counts from 1, so 2 picks `filters[1]`; 0 or a number past the list
        // leaves the selection empty.
        QString selected = selectedFilter >= 1 && selectedFilter <= filters.size()
                               ? filters[selectedFilter - 1]
                               : QString();
        return QFileDialog::getOpenFileName(parent, QString(), QString(),
                                            filters.join(QStringLiteral(";;")), &selected);
    }
    QString saveFile(QWidget* parent, const QString& suggested, const QString& filter) override {
        return QFileDialog::getSaveFileName(parent, QString(), suggested,
                                            qtFilters(filter).join(QStringLiteral(";;")));
    }
};

} // namespace

Services desktopServices() {
    // Function statics keep the returned pointers valid until the program ends. The
    // active-interventions and screen-capture fields of the result stay null.
    static DesktopMessages messages;
    static DesktopShell shell;
    static DesktopFileDialog files;
    return Services{&messages, &shell, &files};
}

} // namespace HelpZelvanni
