// The program's contacts with the desktop: plain message boxes, the open-file dialog and the
// system shell's "open". Windows receive them from outside, so tests record instead of showing.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>

class QWidget;

namespace HelpZelvanni {

class IMessages {
public:
    virtual ~IMessages() = default;
    // A plain message box with an OK button, titled with the program name; returns when closed.
    virtual void information(QWidget* parent, const QString& text) = 0;
    // A question with Sì and No buttons, No the default; true for Sì. Doubles that script no
    // answer say Sì.
    virtual bool confirm(QWidget* parent, const QString& text) {
        (void)parent;
        (void)text;
        return true;
    }
};

class IShell {
public:
    virtual ~IShell() = default;
    // "open" on a path or address, not awaited: the desktop's open for documents and addresses,
    // a detached start for an executable file. Failures are not reported.
    virtual void open(const QString& target) = 0;
};

class IFileDialog {
public:
    virtual ~IFileDialog() = default;
    // Asks for an existing file; `filter` is in the "Name|pattern|Name|pattern" form and
    // `selectedFilter` counts from 1. Returns the chosen path, empty when cancelled.
    virtual QString openFile(QWidget* parent, const QString& filter, int selectedFilter) = 0;
    // Asks where to save, starting from `suggested`; `filter` as above. Empty when cancelled.
    virtual QString saveFile(QWidget* parent, const QString& suggested, const QString& filter) = 0;
};

class IActiveInterventions;
class IScreenCapture;

struct Services {
    IMessages* messages = nullptr;
    IShell* shell = nullptr;
    IFileDialog* fileDialog = nullptr;
    // The company's active interventions for the request form's notice; none: no notice.
    IActiveInterventions* activeInterventions = nullptr;
    // Screenshots for the attachments; none: no "Cattura schermata" button.
    IScreenCapture* screenCapture = nullptr;
};

// The real desktop implementations, alive for the whole run.
Services desktopServices();

// Test doubles: they record what would have been shown or opened.
class RecordingMessages : public IMessages {
public:
    void information(QWidget*, const QString& text) override { shown << text; }
    bool confirm(QWidget*, const QString& text) override {
        asked << text;
        return answer;
    }
    QStringList shown;
    QStringList asked;
    bool answer = true;
};

class RecordingShell : public IShell {
public:
    void open(const QString& target) override { opened << target; }
    QStringList opened;
};

class ScriptedFileDialog : public IFileDialog {
public:
    QString openFile(QWidget*, const QString& filter, int selectedFilter) override {
        lastFilter = filter;
        lastSelectedFilter = selectedFilter;
        if (answers.empty())
            return {};
        QString next = answers.front();
        answers.pop_front();
        return next;
    }
    QString saveFile(QWidget*, const QString& suggested, const QString& filter) override {
        lastSuggested = suggested;
        return openFile(nullptr, filter, 1);
    }
    std::deque<QString> answers;
    QString lastFilter;
    QString lastSuggested;
    int lastSelectedFilter = 0;
};

} // namespace HelpZelvanni
