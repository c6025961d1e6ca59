// The kit's date edit: accepts digits and the date separator, completes a date typed as 4, 6 or
// 8 digits when the user leaves it, and will not be left with a text that is no date.
#pragma once

#include "TKCustomEdit.h"

#include <QDate>

namespace Kit {

enum class TDataEditFormat { deDefault, deCorto, deLungo };

class TDataEdit : public TKCustomEdit {
public:
    explicit TDataEdit(QWidget* parent = nullptr);

    bool AccettaNulla() const { return m_accettaNulla; }
    void setAccettaNulla(bool value) { m_accettaNulla = value; }

    TDataEditFormat Formato() const { return m_formato; }
    // Stores the format and rewrites the text in it; throws when the text is no date (the
    // format stays set).
    void setFormato(TDataEditFormat value);
    const QString& formatoTesto() const { return m_sFormato; }

    Qt::Alignment Alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment value);

    // The date of the text; a null date for an empty text when AccettaNulla is on.
    QDate AsDateTime() const;

    void EseguiRicercaData() override;

    // The text completed to a date: 4, 6 or 8 digits without separator become day, month and
    // year; anything else is returned unchanged.
    static QString completa(const QString& text, QChar separator);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPress(QKeyEvent* event) override;
    bool isDateEdit() const override { return true; }

private:
    void buildFormat();

    bool m_accettaNulla = false;
    TDataEditFormat m_formato = TDataEditFormat::deDefault;
    QString m_sFormato;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_focused = false;
};

} // namespace Kit
