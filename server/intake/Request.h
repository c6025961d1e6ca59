// What a received request says: the kind, the keyed "[#appint#]" block and the lines the
// client's composer writes around it, read back from the subject and the plain-text body.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace HelpZelvanni::Intake {

// A message the intake will not turn into data; the text is the reason, in Italian.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class RequestKind { NewRequest, Offer, Communication };

struct Request {
    RequestKind kind = RequestKind::NewRequest;
    std::int64_t interventionNumber = 0; // communications only
    std::string title;
    std::string description; // the description lines, joined by CR LF
    std::string contactPreference;
    std::string requester;
    std::string telephone;
    // The keyed block.
    std::string vatNumber;
    std::string senderAddress;
    std::string reference;
    std::string category;
};

// Reads subject and body as the client writes them; throws Refusal.
Request readRequest(std::string_view subject, std::string_view body);

// The code the database keeps for a kind: "RA", "OF" or "CM".
const char* kindCode(RequestKind kind);

} // namespace HelpZelvanni::Intake
