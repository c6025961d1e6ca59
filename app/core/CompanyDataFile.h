// The company-data file of the program folder: who the company is and how to reach the person
// who makes requests, under one section. Read whole; written key by key, as every settings file
// is, so that a key the program does not know survives.
#pragma once

#include <QString>
#include <utility>

namespace HelpZelvanni {

// The contact fields of a request form as the user left them.
struct ContactData {
    QString IndicazioniOrari;
    QString RichiestoDa;
    QString Telefono;
    QString Email;
};

// The company-data form's fields, as loaded from and saved to the company-data file.
struct CompanyData {
    QString IdAzienda;
    QString RagioneSociale;
    QString IndicazioniOrari;
    QString RichiestoDa;
    QString Telefono;
    QString Email;
    bool SMTP = false;
};

class CompanyDataFile {
public:
    static const QString kFileName; // "AssDefault.ini"
    // The section of the company-data file, and of the company's own file of references.
    static const QString kSection; // "Dati"

    explicit CompanyDataFile(QString path) : m_path(std::move(path)) {}
    // The company-data file of `programFolder`.
    static CompanyDataFile inFolder(const QString& programFolder);

    const QString& path() const { return m_path; }

    // Every field, read afresh; missing keys read empty and SMTP is set only by "1".
    CompanyData read() const;
    // The company code (IdAzienda) as written, blanks included.
    QString companyCode() const;
    // True when telephone, company code, company name and requester all hold more than blanks.
    bool complete() const;

    // The four contact keys, in the order contact time, requester, telephone, address.
    void writeContact(const ContactData& contact);
    // Every field, company code first, SMTP as "1" or "0".
    void writeAll(const CompanyData& data);

private:
    QString m_path;
};

} // namespace HelpZelvanni
