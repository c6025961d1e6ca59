// The client writes a fixed layout: a first line naming the kind, the text lines, three lines
// about the requester, an empty line and the block. Anything else is refused, never guessed.
#include "Request.h"

#include <charconv>
#include <map>
#include <vector>

namespace HelpZelvanni::Intake {

namespace {

constexpr std::string_view kMarker = "[#appint#]";
constexpr std::string_view kNewRequestLine = "Descrizione Problema:";
constexpr std::string_view kOfferLine = "Richiesta Offerta :";
constexpr std::string_view kCommunicationLine = "Comunicazione :";
constexpr std::string_view kContactPrefix = "Indicazioni Preferenza orario contatto: ";
constexpr std::string_view kRequesterPrefix = "Richiesto da: ";
constexpr std::string_view kTelephonePrefix = "Recapito telefonico: ";
constexpr std::string_view kNewRequestSubject = "Zelvanni S.r.l. Help-Desk, richiesta: ";
constexpr std::string_view kOfferSubject = "Zelvanni S.r.l. Richiesta Offerta : ";
constexpr std::string_view kOfferCategory = " / Categoria : ";
constexpr std::string_view kCommunicationSubject = " - Zelvanni S.r.l.  Comunicazione : ";

// Splits on LF and drops one CR before it, so CR LF and LF bodies read alike. A final line end
// adds no empty line: "a\r\nb\n" gives "a" and "b", and an empty body gives no lines.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        pos = end + 1;
    }
    return lines;
}

// Trailing spaces and tabs are ignored but leading ones are not: "[#appint#]  " is a marker, while
// " [#appint#]" is not.
bool isMarker(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    return line == kMarker;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

std::string afterPrefix(std::string_view line, std::string_view prefix) {
    return std::string(line.substr(prefix.size()));
}

} // namespace

const char* kindCode(RequestKind kind) {
    switch (kind) {
    case RequestKind::NewRequest:
        return "RA";
    case RequestKind::Offer:
        return "OF";
    case RequestKind::Communication:
        return "CM";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

Request readRequest(std::string_view subject, std::string_view body) {
    const std::vector<std::string_view> lines = splitLines(body);

    // The block is the last pair of markers: a description may quote an earlier message.
    std::size_t close = lines.size();
    std::size_t open = lines.size();
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (isMarker(lines[i])) {
            if (close == lines.size()) {
                close = i;
            } else {
                open = i;
                break;
            }
        }
    }
    if (close == lines.size()) {
        throw Refusal("nessun blocco [#appint#] nel testo");
    }
    if (open == lines.size()) {
        throw Refusal("blocco [#appint#] non chiuso");
    }

    // std::less<> lets the key lambda look names up by string_view without building a string.
    std::map<std::string, std::string, std::less<>> keys;
    for (std::size_t i = open + 1; i < close; ++i) {
        // Only the first "=" splits, so a value may hold more: "a=b=c" gives key "a" and value
        // "b=c". Keys are not trimmed, so " PartitaIva" would be a different key.
        const std::size_t eq = lines[i].find('=');
        if (eq == std::string_view::npos) {
            throw Refusal("riga senza \"=\" nel blocco [#appint#]: \"" +
                          std::string(lines[i].substr(0, 60)) + "\"");
        }
        if (!keys.emplace(std::string(lines[i].substr(0, eq)), std::string(lines[i].substr(eq + 1)))
                 .second) {
            throw Refusal("chiave ripetuta nel blocco [#appint#]: " +
                          std::string(lines[i].substr(0, eq)));
        }
    }
    const auto key = [&keys](std::string_view name) -> const std::string* {
        const auto found = keys.find(name);
        return found == keys.end() ? nullptr : &found->second;
    };

    Request request;
    // PartitaIva must be present and non-empty, while mittente only has to be present and may be
    // empty.
    if (const std::string* vat = key("PartitaIva"); vat != nullptr && !vat->empty()) {
        request.vatNumber = *vat;
    } else {
        throw Refusal("blocco [#appint#] senza PartitaIva");
    }
    if (const std::string* sender = key("mittente")) {
        request.senderAddress = *sender;
    } else {
        throw Refusal("blocco [#appint#] senza mittente");
    }

    if (lines.empty()) {
        throw Refusal("testo vuoto");
    }
    const std::string_view first = lines.front();
    // The kind line must match exactly, trailing spaces included.
    if (first == kCommunicationLine) {
        request.kind = RequestKind::Communication;
    } else if (first == kOfferLine) {
        request.kind = RequestKind::Offer;
    } else if (first == kNewRequestLine) {
        request.kind = RequestKind::NewRequest;
    } else {
        throw Refusal("prima riga del testo non riconosciuta: \"" +
                      std::string(first.substr(0, 60)) + "\"");
    }

    // The three requester lines stand right before the empty line that precedes the block.
    if (open < 5 || !lines[open - 1].empty() || !startsWith(lines[open - 2], kTelephonePrefix) ||
        !startsWith(lines[open - 3], kRequesterPrefix) ||
        !startsWith(lines[open - 4], kContactPrefix)) {
        throw Refusal("righe di contatto (orario, richiedente, telefono) mancanti o fuori posto");
    }
    request.telephone = afterPrefix(lines[open - 2], kTelephonePrefix);
    request.requester = afterPrefix(lines[open - 3], kRequesterPrefix);
    request.contactPreference = afterPrefix(lines[open - 4], kContactPrefix);
    for (std::size_t i = 1; i + 4 < open; ++i) {
        if (i > 1) {
            request.description += "\r\n";
        }
        request.description += lines[i];
    }

    if (request.kind == RequestKind::Communication) {
        // "#<n> - ...": the number stands right after "#".
        if (subject.empty() || subject.front() != '#') {
            throw Refusal("comunicazione senza \"#<numero intervento>\" all'inizio dell'oggetto");
        }
        // digits ends just past the last digit after "#": for "#42 - x" it is 3, and from_chars
        // reads "42". No digit leaves it at 1, an overflow sets an error, and "#0" reads as 0; all
        // three are refused, as is a number not followed by " - ".
        std::size_t digits = 1;
        while (digits < subject.size() && subject[digits] >= '0' && subject[digits] <= '9') {
            ++digits;
        }
        const auto [end, error] = std::from_chars(subject.data() + 1, subject.data() + digits,
                                                  request.interventionNumber);
        if (digits == 1 || error != std::errc() || request.interventionNumber <= 0 ||
            !startsWith(subject.substr(digits), " - ")) {
            throw Refusal("numero di intervento non valido nell'oggetto");
        }
        // rest starts with " - ". The full communication prefix is stripped when present,
        // otherwise only those three characters, so "#42 - Stampante" gives the title "Stampante".
        const std::string_view rest = subject.substr(digits);
        request.title = std::string(startsWith(rest, kCommunicationSubject)
                                        ? rest.substr(kCommunicationSubject.size())
                                        : rest.substr(3));
        return request;
    }

    // Communications have already returned above. The other kinds need both keys present, though
    // either may be empty.
    const std::string* reference = key("Riferimento");
    const std::string* category = key("Categoria");
    if (reference == nullptr || category == nullptr) {
        throw Refusal("blocco [#appint#] senza Riferimento o Categoria");
    }
    request.reference = *reference;
    request.category = *category;
    std::string_view title = subject;
    // For an offer, the title is what lies between the prefix and the last category separator, so
    // a title that itself holds that separator keeps only its earlier part. A subject without the
    // prefix for its kind is kept whole.
    if (request.kind == RequestKind::Offer && startsWith(title, kOfferSubject)) {
        title.remove_prefix(kOfferSubject.size());
        const std::size_t cut = title.rfind(kOfferCategory);
        if (cut != std::string_view::npos) {
            title = title.substr(0, cut);
        }
    } else if (request.kind == RequestKind::NewRequest && startsWith(title, kNewRequestSubject)) {
        title.remove_prefix(kNewRequestSubject.size());
    }
    request.title = std::string(title);
    return request;
}

} // namespace HelpZelvanni::Intake
