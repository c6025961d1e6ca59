// What the form tests share: a program folder of their own, the driver of modal windows, the
// recorder of the application's error box, and the SMTP peer of tests/support/SmtpTestPeer.h.
#pragma once

#include "Application.h"
#include "IniFile.h"
#include "QtPrinters.h"
#include "ServerConfig.h"
#include "SmtpTestPeer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace FormsTest {

using namespace SmtpTest;

// Runs `action` on the next modal window once it is up (polled, since exec() starts later).
// Disarmed when it goes out of scope, so a window that never came cannot be acted on later
// by a test that has already ended.
class OnNextModal {
public:
    explicit OnNextModal(std::function<void(QWidget*)> action)
        : m_state(std::make_shared<State>()) {
        m_state->action = std::move(action);
        poll(m_state, 150);
    }
    ~OnNextModal() { m_state->action = nullptr; }
    OnNextModal(const OnNextModal&) = delete;
    OnNextModal& operator=(const OnNextModal&) = delete;

private:
    struct State {
        std::function<void(QWidget*)> action;
    };
    static void poll(std::shared_ptr<State> state, int attempts) {
        QTimer::singleShot(20, [state, attempts] {
            if (!state->action)
                return;
            if (QWidget* modal = QApplication::activeModalWidget()) {
                auto action = std::move(state->action);
                state->action = nullptr;
                action(modal);
                return;
            }
            if (attempts > 0)
                poll(state, attempts - 1);
        });
    }
    std::shared_ptr<State> m_state;
};

// A program folder with the files the forms read.
class ProgramFolder {
public:
    ProgramFolder() { EXPECT_TRUE(m_dir.isValid()); }
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    void write(const QString& name, const QByteArray& content) const {
        QDir(m_dir.path()).mkpath(QFileInfo(file(name)).path());
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray read(const QString& name) const {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString dati(const char* key) const {
        return HelpZelvanni::IniFile(file(QStringLiteral("AssDefault.ini")))
            .readString(QStringLiteral("Dati"), QLatin1String(key));
    }

private:
    QTemporaryDir m_dir;
};

// The application's error box, recorded while the object lives.
class RecordedErrors {
public:
    RecordedErrors() {
        Kit::Application::instance()->setErrorSink([this](const QString& t) { shown << t; });
    }
    ~RecordedErrors() { Kit::Application::instance()->setErrorSink({}); }
    QStringList shown;
};

} // namespace FormsTest
