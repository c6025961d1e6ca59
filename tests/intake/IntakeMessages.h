// Request messages laid out as the client's composer writes them, for the intake's tests and
// benchmark: multipart/mixed, the text part in UTF-8, attachments in base64.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace IntakeTest {

// Default fields make a complete new request from VAT number 01234567890 with Riferimento and
// Categoria in its block. Tests change one field at a time to build variants, then send wire().
struct ClientMessage {
    std::string messageId = "req-1@client.example";
    std::string subject = "Zelvanni S.r.l. Help-Desk, richiesta: Stampante non stampa";
    std::string firstLine = "Descrizione Problema:";
    std::vector<std::string> description = {"La stampante segnala carta inceppata.",
                                            "Anche a vassoio vuoto."};
    std::string vatNumber = "01234567890";
    bool withBlock = true;
    bool newOrOffer = true; // the block carries Riferimento and Categoria
    std::string reference = "STAMP-01";
    std::string category = "HARDWARE";
    std::vector<std::pair<std::string, std::string>> attachments; // base64 text already

    // Builds a follow-up for an existing intervention. For example, 31011 gives a subject starting
    // "#31011 - ". Because newOrOffer is false, the block carries only PartitaIva and mittente.
    static ClientMessage communication(int intervention, std::string id) {
        ClientMessage m;
        m.messageId = std::move(id);
        m.subject = "#" + std::to_string(intervention) +
                    " - Zelvanni S.r.l.  Comunicazione : Ancora guasta";
        m.firstLine = "Comunicazione :";
        m.description = {"Il problema si ripresenta."};
        m.newOrOffer = false;
        return m;
    }

    // Every line ends in CRLF, and a blank line separates the contact lines from the block. With
    // withBlock false the text stops there, so the message has no [#appint#] marker at all.
    // Otherwise the same marker line both opens and closes the block.
    std::string body() const {
        std::string b = firstLine + "\r\n";
        for (const std::string& line : description) {
            b += line + "\r\n";
        }
        b += "Indicazioni Preferenza orario contatto: mattina\r\n"
             "Richiesto da: Mario Rossi\r\nRecapito telefonico: 039 6081042\r\n\r\n";
        if (!withBlock) {
            return b;
        }
        b += "[#appint#]\r\nPartitaIva=" + vatNumber +
             "\r\nmittente=mario.rossi@officinedemo.example\r\n";
        if (newOrOffer) {
            b += "Riferimento=" + reference + "\r\nCategoria=" + category + "\r\n";
        }
        return b + "[#appint#]\r\n";
    }

    // The boundary parameter is "------sep", so each delimiter line is "--" plus that, and the
    // closing one adds a final "--". messageId is put between angle brackets as it is, so an empty
    // id yields "Message-ID: <>".
    std::string wire() const {
        std::string w = "From: App Richiesta Assistenza <helpdesk@zelvanni.example>\r\n"
                        "To: helpdesk@zelvanni.example\r\n"
                        "Reply-To: mario.rossi@officinedemo.example\r\n"
                        "Subject: " +
                        subject + "\r\nMessage-ID: <" + messageId +
                        ">\r\nMIME-Version: 1.0\r\n"
                        "Content-Type: multipart/mixed; boundary=\"------sep\"\r\n\r\n"
                        "--------sep\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                        "Content-Transfer-Encoding: 8bit\r\n\r\n" +
                        body() + "\r\n";
        // Each attachment gets its own part, with its name and base64 text copied unchanged, so a
        // name containing "../" reaches the intake exactly as written.
        for (const auto& [name, base64] : attachments) {
            w += "--------sep\r\nContent-Type: application/octet-stream\r\n"
                 "Content-Disposition: attachment; filename=\"" +
                 name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64 + "\r\n";
        }
        return w + "--------sep--\r\n";
    }
};

} // namespace IntakeTest
