/*
 * Reads and writes the company data kept in section "Dati" of AssDefault.ini. Every call opens the
 * file again at m_path through IniFile, so nothing is cached between calls, and a write is seen by
 * the next read. writeAll stores all seven keys, while writeContact changes only the four contact
 * keys and leaves the company identity and the SMTP flag as they were.
 */
#include "CompanyDataFile.h"

#include "IniFile.h"

#include <QDir>

namespace HelpZelvanni {
namespace {

// The key names are shared by the readers and the writers, so a rename here changes both sides at
// once.
const QString kIdAzienda = QStringLiteral("IdAzienda");
const QString kRagioneSociale = QStringLiteral("RagioneSociale");
const QString kIndicazioniOrari = QStringLiteral("IndicazioniOrari");
const QString kRichiestoDa = QStringLiteral("RichiestoDa");
const QString kTelefono = QStringLiteral("Telefono");
const QString kEmail = QStringLiteral("Email");
const QString kSmtp = QStringLiteral("SMTP");

// Both writers go through this helper, so the contact keys are always written in the same way.
void writeContactKeys(IniFile& ini, const QString& indicazioniOrari, const QString& richiestoDa,
                      const QString& telefono, const QString& email) {
    const QString& section = CompanyDataFile::kSection;
    ini.writeString(section, kIndicazioniOrari, indicazioniOrari);
    ini.writeString(section, kRichiestoDa, richiestoDa);
    ini.writeString(section, kTelefono, telefono);
    ini.writeString(section, kEmail, email);
}

} // namespace

const QString CompanyDataFile::kFileName = QStringLiteral("AssDefault.ini");
const QString CompanyDataFile::kSection = QStringLiteral("Dati");

CompanyDataFile CompanyDataFile::inFolder(const QString& programFolder) {
    return CompanyDataFile(QDir(programFolder).filePath(kFileName));
}

CompanyData CompanyDataFile::read() const {
    const IniFile ini(m_path);
    const auto value = [&](const QString& key) { return ini.readString(kSection, key); };
    // SMTP is true only for exactly "1": "true" or " 1" read as false. writeAll stores "1" or "0",
    // so its own values round-trip.
    return CompanyData{value(kIdAzienda),
                       value(kRagioneSociale),
                       value(kIndicazioniOrari),
                       value(kRichiestoDa),
                       value(kTelefono),
                       value(kEmail),
                       value(kSmtp) == QLatin1String("1")};
}

QString CompanyDataFile::companyCode() const {
    return IniFile(m_path).readString(kSection, kIdAzienda);
}

bool CompanyDataFile::complete() const {
    const IniFile ini(m_path);
    // Only these four keys have to be non-blank after trimming; the email, the hours note and SMTP
    // may be empty.
    for (const QString& key : {kTelefono, kIdAzienda, kRagioneSociale, kRichiestoDa}) {
        if (ini.readString(kSection, key).trimmed().isEmpty())
            return false;
    }
    return true;
}

void CompanyDataFile::writeContact(const ContactData& contact) {
    // The company code, the name and the SMTP flag are not written here and keep their stored
    // values.
    IniFile ini(m_path);
    writeContactKeys(ini, contact.IndicazioniOrari, contact.RichiestoDa, contact.Telefono,
                     contact.Email);
}

void CompanyDataFile::writeAll(const CompanyData& data) {
    IniFile ini(m_path);
    ini.writeString(kSection, kIdAzienda, data.IdAzienda);
    ini.writeString(kSection, kRagioneSociale, data.RagioneSociale);
    writeContactKeys(ini, data.IndicazioniOrari, data.RichiestoDa, data.Telefono, data.Email);
    ini.writeString(kSection, kSmtp, data.SMTP ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace HelpZelvanni
