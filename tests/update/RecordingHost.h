// A main window stand-in that records what the update pass did to it, in order.
#pragma once

#include "Seams.h"
#include "UpdateHost.h"

#include <QStringList>

namespace HelpZelvanni::Test {

class RecordingHost : public IUpdateHost {
public:
    FixedSettings settings;
    RecordingMessages shown;
    // Everything the pass did, e.g. "range 0 4", "position 2", "visible 1", "message ...",
    // "F_comando I <path>", "end", "layout".
    QStringList events;
    QStringList newRel;
    QStringList attRel;
    // Called when the message box would open (the test may look at the folder then).
    std::function<void()> onMessage;

    const FixedSettings& updateSettings() const override { return settings; }
    IMessages& messages() override {
        events << QStringLiteral("message");
        if (onMessage)
            onMessage();
        return shown;
    }
    QWidget* dialogParent() override { return nullptr; }
    void setProgressRange(int minimum, int maximum) override {
        events << QStringLiteral("range %1 %2").arg(minimum).arg(maximum);
    }
    void setProgressPosition(int position) override {
        events << QStringLiteral("position %1").arg(position);
    }
    void setProgressVisible(bool visible) override {
        events << QStringLiteral("visible %1").arg(int(visible));
    }
    void setNewRelLines(const QStringList& lines) override { newRel = lines; }
    void setAttRelLines(const QStringList& lines) override { attRel = lines; }
    void F_comando(const QString& tipo, const QString& cmd, const QString& par1,
                   const QString& par2, const QString& categoria,
                   const QString& riferimento) override {
        events << QStringLiteral("F_comando %1 %2").arg(tipo, cmd);
        EXPECT_TRUE(par1.isEmpty() && par2.isEmpty() && categoria.isEmpty() &&
                    riferimento.isEmpty());
    }
    void requestEnd() override { events << QStringLiteral("end"); }
    void showFullLayout() override { events << QStringLiteral("layout"); }

    QStringList positions() const { return events.filter(QStringLiteral("position ")); }
};

} // namespace HelpZelvanni::Test
