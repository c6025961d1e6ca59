#include "ActiveInterventionNotice.h"

#include "FormsLog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <mutex>
#include <string>

Q_LOGGING_CATEGORY(lcActiveNotice, "hz.forms.notice")

namespace HelpZelvanni {

namespace {

// Look-ups run on threads that the program's end does not wait for: a silent server would hold
// the exit for the look-up's time-outs. None of this is ever destroyed, so nothing joins those
// threads and the process ends with them; a look-up that ends after the application object has
// gone touches nothing of Qt's.
struct LookUps {
    QThreadPool pool;
    std::mutex lock;
    bool applicationGone = false;
};

LookUps& lookUps() {
    static LookUps* const shared = [] {
        auto* l = new LookUps;
        qAddPostRoutine([] {
            LookUps& gone = lookUps();
            const std::lock_guard guard(gone.lock);
            gone.applicationGone = true;
        });
        return l;
    }();
    return *shared;
}

} // namespace

ActiveInterventionNotice::ActiveInterventionNotice(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("ActiveInterventionNotice"));
    setFrameShape(QFrame::StyledPanel);
    setStyleSheet(QStringLiteral("#ActiveInterventionNotice { background: #fff4c2; "
                                 "border: 1px solid #d9b600; }"));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("LAvvisoIntervento"));
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_open = new QPushButton(QStringLiteral("A&pri"), this);
    m_open->setObjectName(QStringLiteral("BApriIntervento"));
    m_open->setAutoDefault(false);
    m_open->setAccessibleName(QStringLiteral("Apri l'intervento attivo"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->addWidget(m_text, 1);
    row->addWidget(m_open);
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (m_source && m_intervention)
            m_source->openCommunication(window(), *m_intervention);
    });
    hide();
}

ActiveInterventionNotice::~ActiveInterventionNotice() = default;

void ActiveInterventionNotice::lookUp(IActiveInterventions* source, const QString& vatNumber,
                                      const QString& reference, const QString& category) {
    m_source = source;
    const QString vat = vatNumber.trimmed();
    if (!source || vat.isEmpty() || (reference.trimmed().isEmpty() && category.trimmed().isEmpty()))
        return;
    // The answer comes back through the application object: the form may be gone by then, and
    // the guarded pointer says so; so may the application, and then the answer is dropped.
    QPointer<ActiveInterventionNotice> self(this);
    lookUps().pool.start([self, job = source->listJob(vat), reference, category] {
        std::optional<ActiveIntervention> match;
        std::string failure;
        try {
            match = findNamingIntervention(job(), reference, category);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        LookUps& l = lookUps();
        const std::lock_guard guard(l.lock);
        if (l.applicationGone)
            return;
        // No notice is the whole answer to a failed look-up: the form works without it.
        if (!failure.empty())
            qCInfo(lcActiveNotice) << "active interventions not read:" << failure.c_str();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, match] {
                if (self)
                    self->present(match);
            },
            Qt::QueuedConnection);
    });
}

void ActiveInterventionNotice::present(const std::optional<ActiveIntervention>& match) {
    m_intervention = match;
    if (match) {
        m_text->setText(
            QStringLiteral("Per questo riferimento c'è già un intervento attivo: #%1 %2")
                .arg(match->number, match->shortTitle));
        show();
    }
    emit lookUpFinished();
}

} // namespace HelpZelvanni
