// A received e-mail read as a MIME message: headers unfolded, the subject's encoded words
// decoded, the first plain-text part as UTF-8 and every other part as an attachment.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace HelpZelvanni::Intake {

// A message that cannot be read as MIME; the text says why, in Italian.
class MalformedMessage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MimeAttachment {
    std::string fileName; // UTF-8, as the sender named it (may be empty)
    std::string content;  // decoded bytes
};

struct MimeMessage {
    std::string messageId; // without the angle brackets
    std::string subject;   // UTF-8
    std::string from;      // UTF-8
    std::string text;      // the first plain-text part, UTF-8, line ends as sent
    std::vector<MimeAttachment> attachments;
};

// Throws MalformedMessage.
MimeMessage parseMimeMessage(std::string_view raw);

// Helpers the parser is made of, exposed for their own tests.
std::string decodeEncodedWords(std::string_view header);
std::string decodeQuotedPrintable(std::string_view encoded);
std::string decodeBase64(std::string_view encoded);
// Text of a known charset to UTF-8; throws MalformedMessage for an unknown charset or for bytes
// that are not valid in it.
std::string toUtf8(std::string_view bytes, std::string_view charset);

} // namespace HelpZelvanni::Intake
