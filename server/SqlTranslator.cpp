// A tokenizer and a small tree of parenthesised groups and calls: enough structure to rewrite
// calls by their arguments and to tell string concatenation from addition, without a full parser.
#include "SqlTranslator.h"

#include "ServerError.h"
#include "TSqlFunctions.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <vector>

namespace Kestova::CloudDb::Server {

namespace {

// Space also stands for comments, each replaced by one blank. QuotedName keeps its double quotes,
// and a bracketed name is converted to that form. Word takes '#' and any byte from 0x80 up, so
// UTF-8 letters stay inside names.
enum class TokenKind { Space, Word, QuotedName, String, Number, Parameter, Punct };

// What the output is for: the engine's dialect, whether DDL type names are mapped (scripts), and
// on PostgreSQL the parameter names in the order of their $n.
struct Context {
    // One Context is passed by reference through every emit function of a translation, so
    // parameters grows as new names are met. Each name's $n is therefore its position of first
    // emission.
    SqlDialect dialect = SqlDialect::Sqlite;
    bool script = false;
    std::vector<std::string> parameters;
    bool postgres() const { return dialect == SqlDialect::Postgres; }
};

// text is the exact slice of the input, with three exceptions: comments become " ", the N before a
// literal is dropped, and bracketed names are rebuilt with double quotes.
struct Token {
    TokenKind kind;
    std::string text;
};

// '#' may start a word, so a name such as #t is one Word rather than a Punct followed by a Word.
bool isWordStart(unsigned char c) {
    return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80;
}
// '$' may continue a word but not start one, so "a$b" is one Word, while "$1" becomes Punct "$"
// followed by Number "1".
bool isWordChar(unsigned char c) {
    return isWordStart(c) || std::isdigit(c) || c == '$';
}

// Keyword and function matching throughout compares this upper-cased copy, which makes it
// case-insensitive. Bytes are passed to toupper as unsigned char, so bytes from 0x80 up are valid
// arguments.
std::string upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Marked noreturn so functions such as parseTargetType and emitDateAdd can end with a call to it
// instead of a return statement.
[[noreturn]] void invalid(const std::string& why) {
    throw ServerError("Testo SQL non valido: " + why);
}

// A single left-to-right pass in which every branch consumes at least one character. Joining the
// token texts gives back the input, apart from comments, the N prefix and bracket names. An
// unclosed comment, string, quoted name or bracket name throws.
std::vector<Token> tokenize(std::string_view sql) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    const std::size_t n = sql.size();
    // Given the index just after an opening quote, it returns the index past the matching close,
    // or npos when the input ends first. In 'it''s' the doubled quote is stepped over as a pair,
    // and the scan ends after the final quote.
    auto quoted = [&](char close, std::size_t start) {
        // Returns the index just past the closing quote; a doubled quote stands for itself.
        std::size_t j = start;
        while (true) {
            if (j >= n) {
                return std::string::npos;
            }
            if (sql[j] == close) {
                if (j + 1 < n && sql[j + 1] == close) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
    };
    while (i < n) {
        const auto c = static_cast<unsigned char>(sql[i]);
        const char next = i + 1 < n ? sql[i + 1] : '\0';
        // A whole run of whitespace becomes one Space token, kept verbatim so the output keeps the
        // original layout.
        if (std::isspace(c)) {
            std::size_t j = i;
            while (j < n && std::isspace(static_cast<unsigned char>(sql[j]))) {
                ++j;
            }
            tokens.push_back({TokenKind::Space, std::string(sql.substr(i, j - i))});
            i = j;
        } else if (c == '-' && next == '-') {
            const std::size_t j = sql.find('\n', i);
            tokens.push_back({TokenKind::Space, " "});
            i = j == std::string_view::npos ? n : j;
        } else if (c == '/' && next == '*') {
            const std::size_t j = sql.find("*/", i + 2);
            if (j == std::string_view::npos) {
                invalid("commento non chiuso.");
            }
            tokens.push_back({TokenKind::Space, " "});
            i = j + 2;
        } else if (c == '\'' || ((c == 'N' || c == 'n') && next == '\'')) {
            // N'...' is a Unicode literal there; every SQLite text is Unicode already.
            const std::size_t open = c == '\'' ? i : i + 1;
            const std::size_t end = quoted('\'', open + 1);
            if (end == std::string::npos) {
                invalid("stringa non chiusa.");
            }
            // open points at the quote, so N'abc' comes out as the String 'abc', doubled quotes
            // inside kept as written.
            tokens.push_back({TokenKind::String, std::string(sql.substr(open, end - open))});
            i = end;
        } else if (c == '"') {
            const std::size_t end = quoted('"', i + 1);
            if (end == std::string::npos) {
                invalid("nome tra virgolette non chiuso.");
            }
            tokens.push_back({TokenKind::QuotedName, std::string(sql.substr(i, end - i))});
            i = end;
        } else if (c == '[') {
            const std::size_t end = quoted(']', i + 1);
            if (end == std::string::npos) {
                invalid("nome tra parentesi quadre non chiuso.");
            }
            std::string name = "\"";
            for (std::size_t k = i + 1; k + 1 < end; ++k) {
                if (sql[k] == ']' && sql[k + 1] == ']') {
                    ++k;
                }
                if (sql[k] == '"') {
                    name += '"';
                }
                name += sql[k];
            }
            name += '"';
            tokens.push_back({TokenKind::QuotedName, name});
            i = end;
        } else if (std::isdigit(c) ||
                   (c == '.' && std::isdigit(static_cast<unsigned char>(next)))) {
            std::size_t j = i;
            while (j < n && (std::isdigit(static_cast<unsigned char>(sql[j])) || sql[j] == '.')) {
                ++j;
            }
            if (j < n && (sql[j] == 'e' || sql[j] == 'E')) {
                std::size_t k = j + 1;
                if (k < n && (sql[k] == '+' || sql[k] == '-')) {
                    ++k;
                }
                if (k < n && std::isdigit(static_cast<unsigned char>(sql[k]))) {
                    j = k;
                    while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) {
                        ++j;
                    }
                }
            }
            tokens.push_back({TokenKind::Number, std::string(sql.substr(i, j - i))});
            i = j;
        } else if (isWordStart(c)) {
            std::size_t j = i;
            while (j < n && isWordChar(static_cast<unsigned char>(sql[j]))) {
                ++j;
            }
            tokens.push_back({TokenKind::Word, std::string(sql.substr(i, j - i))});
            i = j;
        } else if ((c == ':' || c == '@') && isWordChar(static_cast<unsigned char>(next))) {
            // Parameters keep their form: SQLite binds :name and @name by name.
            std::size_t j = i + 1;
            while (j < n && isWordChar(static_cast<unsigned char>(sql[j]))) {
                ++j;
            }
            tokens.push_back({TokenKind::Parameter, std::string(sql.substr(i, j - i))});
            i = j;
        } else {
            // The listed two-character operators stay single tokens. "||" stays one Punct, so the
            // + rewriting in emitSequence never takes it for a lone character. Anything else is
            // one character.
            static constexpr std::string_view kTwoChar[] = {"<=", ">=", "<>", "!=", "||"};
            std::size_t len = 1;
            for (auto op : kTwoChar) {
                if (sql.substr(i, 2) == op) {
                    len = 2;
                }
            }
            tokens.push_back({TokenKind::Punct, std::string(sql.substr(i, len))});
            i += len;
        }
    }
    return tokens;
}

// Only these names, in any case, turn a word followed by a group into a Call node. All other words
// stay plain leaves before their group.
bool isRewrittenFunction(std::string_view word) {
    static constexpr std::string_view kNames[] = {
        "LEN",    "LEFT",    "SUBSTRING", "CONCAT", "CONVERT", "CAST",  "CHAR",  "NCHAR",
        "ISNULL", "GETDATE", "REPLACE",   "UPPER",  "LOWER",   "LTRIM", "RTRIM", "DATEADD"};
    const std::string name = upper(word);
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// A parenthesised group keeps its tokens as children; a call is the name of a function that is
// rewritten followed by such a group. Other words before a group (IN, JOIN, COUNT) stay apart.
struct Node {
    // A Leaf carries its token. A Group's token stays the default empty Space. A Call's token is
    // the function's name word, and its children are the tokens inside the parentheses.
    enum class Kind { Leaf, Group, Call } kind = Kind::Leaf;
    Token token{TokenKind::Space, {}};
    std::vector<Node> children;
};

// pos is shared across the recursion and left just past the ')' that closes a nested level. A ')'
// at the top level, or input that ends inside a group, throws. For example "LEN ( x )" becomes one
// Call LEN whose children are Space, x and Space.
std::vector<Node> buildTree(const std::vector<Token>& tokens, std::size_t& pos, bool nested) {
    std::vector<Node> nodes;
    while (pos < tokens.size()) {
        const Token& t = tokens[pos];
        if (t.kind == TokenKind::Punct && t.text == ")") {
            if (!nested) {
                invalid("parentesi non bilanciate.");
            }
            ++pos;
            return nodes;
        }
        ++pos;
        if (t.kind == TokenKind::Punct && t.text == "(") {
            Node group;
            group.kind = Node::Kind::Group;
            group.children = buildTree(tokens, pos, true);
            // A word right before the group (blanks allowed) makes it a call.
            std::size_t k = nodes.size();
            while (k > 0 && nodes[k - 1].kind == Node::Kind::Leaf &&
                   nodes[k - 1].token.kind == TokenKind::Space) {
                --k;
            }
            // When the last non-blank node before the group is a rewritten function's name, that
            // name and the blanks after it are cut off by resize(k - 1). The group then becomes
            // the Call and takes the name's token.
            if (k > 0 && nodes[k - 1].kind == Node::Kind::Leaf &&
                nodes[k - 1].token.kind == TokenKind::Word &&
                isRewrittenFunction(nodes[k - 1].token.text)) {
                group.kind = Node::Kind::Call;
                group.token = nodes[k - 1].token;
                nodes.resize(k - 1);
            }
            nodes.push_back(std::move(group));
        } else {
            Node leaf;
            leaf.token = t;
            nodes.push_back(std::move(leaf));
        }
    }
    if (nested) {
        invalid("parentesi non bilanciate.");
    }
    return nodes;
}

// One output fragment of a level in emitSequence. The flags drive the + pass: isString starts true
// for string literals and for groups or calls known to give text, and spreads to the operands of
// each + turned into ||.
struct Piece {
    std::string text;
    bool isString = false; // a character value for certain: + next to it concatenates
    bool isSpace = false;
    bool isPlus = false;
};

// The text made for a node sequence, and whether the sequence is certainly text. A caller uses
// this to decide whether a + beside it concatenates.
struct Emitted {
    std::string text;
    bool isString = false;
};

Emitted emitSequence(const std::vector<Node>& nodes, Context& ctx);

// Splits only at commas that are direct children; commas inside nested groups or calls are hidden
// in those nodes. "(a, (b, c))" therefore gives two arguments. All-blank children give zero
// arguments, so GETDATE() counts 0, while "f(a,)" counts two, the second empty.
std::vector<std::vector<Node>> splitArguments(const std::vector<Node>& children) {
    std::vector<std::vector<Node>> args(1);
    for (const Node& node : children) {
        if (node.kind == Node::Kind::Leaf && node.token.kind == TokenKind::Punct &&
            node.token.text == ",") {
            args.emplace_back();
        } else {
            args.back().push_back(node);
        }
    }
    if (args.size() == 1 && std::all_of(args[0].begin(), args[0].end(), [](const Node& n) {
            return n.kind == Node::Kind::Leaf && n.token.kind == TokenKind::Space;
        })) {
        args.clear();
    }
    return args;
}

// Only space, tab, CR and LF are removed. An all-blank string gives an empty result.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// length only matters for Text. Every other kind comes back with no length, whatever size was
// written.
struct TargetType {
    enum class Kind { Text, Integer, Real, DateTime, Date, Time } kind;
    std::optional<long> length; // text only; none = no limit
};

// Reads a target type such as VARCHAR, VARCHAR(256), NVARCHAR(MAX), INT or DECIMAL(10,2).
TargetType parseTargetType(const std::vector<Node>& nodes, const std::string& function,
                           Context& ctx) {
    // Blanks are dropped first, so "VARCHAR (10)" and "VARCHAR(10)" reach the same checks.
    std::vector<const Node*> significant;
    for (const Node& node : nodes) {
        if (!(node.kind == Node::Kind::Leaf && node.token.kind == TokenKind::Space)) {
            significant.push_back(&node);
        }
    }
    // VARCHAR(256) arrives as a word and a group; CHAR(10) as a call, CHAR being a function too.
    const bool wordWithGroup = significant.size() == 2 &&
                               significant[0]->kind == Node::Kind::Leaf &&
                               significant[1]->kind == Node::Kind::Group;
    // Three shapes are accepted: one word (INT), one Call (CHAR(10), since CHAR is also a
    // rewritten function), or a word followed by a group (VARCHAR(10)). A group first, a number or
    // a third node fails.
    if (significant.empty() || (significant.size() != 1 && !wordWithGroup) ||
        significant[0]->kind == Node::Kind::Group ||
        (significant[0]->kind == Node::Kind::Leaf &&
         significant[0]->token.kind != TokenKind::Word)) {
        invalid("tipo di destinazione di " + function + " non riconosciuto.");
    }
    const Node& node = *significant[0];
    const std::string name = upper(node.token.text);
    std::optional<long> length;
    bool max = false;
    const std::vector<Node>* sizeNodes = nullptr;
    if (node.kind == Node::Kind::Call) {
        sizeNodes = &node.children;
    } else if (wordWithGroup) {
        sizeNodes = &significant[1]->children;
    }
    // Only the first size argument is read, so DECIMAL(10,2) yields a length of 10 that the Real
    // branch ignores. A size that is neither MAX nor 1 to 9 digits, such as (@n), leaves the
    // length unset, and the 30-character default then applies. The 9-digit limit keeps stol in
    // range.
    if (sizeNodes != nullptr) {
        const auto args = splitArguments(*sizeNodes);
        if (!args.empty()) {
            const std::string first = upper(trimmed(emitSequence(args[0], ctx).text));
            if (first == "MAX") {
                max = true;
            } else if (!first.empty() && first.size() <= 9 &&
                       std::all_of(first.begin(), first.end(),
                                   [](unsigned char c) { return std::isdigit(c); })) {
                length = std::stol(first);
            }
        }
    }
    using K = TargetType::Kind;
    if (name == "VARCHAR" || name == "NVARCHAR" || name == "CHAR" || name == "NCHAR") {
        // Without a length the character types of CONVERT and CAST hold 30 characters.
        if (!length && !max) {
            length = 30;
        }
        // MAX gives no length, so no truncation is emitted. VARCHAR(5) gives 5, and a bare VARCHAR
        // gives 30.
        return {K::Text, max ? std::nullopt : length};
    }
    if (name == "INT" || name == "INTEGER" || name == "BIGINT" || name == "SMALLINT" ||
        name == "TINYINT" || name == "BIT") {
        return {K::Integer, std::nullopt};
    }
    if (name == "FLOAT" || name == "REAL" || name == "DECIMAL" || name == "NUMERIC" ||
        name == "MONEY" || name == "SMALLMONEY") {
        return {K::Real, std::nullopt};
    }
    if (name == "DATETIME" || name == "DATETIME2" || name == "SMALLDATETIME") {
        return {K::DateTime, std::nullopt};
    }
    if (name == "DATE") {
        return {K::Date, std::nullopt};
    }
    if (name == "TIME") {
        return {K::Time, std::nullopt};
    }
    // Any other type name, such as VARBINARY, stops the translation with an error.
    invalid("tipo " + node.token.text + " non supportato in " + function + ".");
}

// The pattern of to_char that writes a numbered date style, as tsql_datestyle does on SQLite.
std::string postgresDateStyle(const std::string& value, const std::string& styleText) {
    // The value is cast to timestamp again inside every to_char call, so the text of value appears
    // several times in the result.
    const std::string stamp = "CAST(" + value + " AS timestamp)";
    auto pattern = [&](const char* p) { return "to_char(" + stamp + ", '" + p + "')"; };
    // The style must be 1 to 4 digits. The check comes before stoi, so stoi below can neither
    // throw nor overflow.
    if (styleText.empty() || styleText.size() > 4 ||
        !std::all_of(styleText.begin(), styleText.end(),
                     [](unsigned char c) { return std::isdigit(c); })) {
        invalid("lo stile di CONVERT deve essere un numero.");
    }
    // to_char's Mon is always English; the Italian names are picked by the month's number.
    std::string month = pattern("Mon");
    // With Italian chosen by dateLanguage() at translation time, the month is picked from an ARRAY
    // literal of the short names. It is indexed by EXTRACT(MONTH), which counts from 1, as
    // PostgreSQL arrays do.
    if (dateLanguage() == DateLanguage::Italian) {
        month = "(ARRAY[";
        for (int m = 1; m <= 12; ++m) {
            month += std::string(m > 1 ? ", " : "") + "'" +
                     shortMonthName(m, DateLanguage::Italian) + "'";
        }
        month += "])[EXTRACT(MONTH FROM " + stamp + ")::int]";
    }
    // Styles 0 and 100 give the month, the day padded to two with a blank, the year with a blank
    // on each side, the 12-hour hour padded with a blank, then minutes and AM/PM. FM removes
    // to_char's leading zeros, and lpad puts a blank back in their place.
    switch (std::stoi(styleText)) {
    case 0:
    case 100:
        return month + " || ' ' || lpad(" + pattern("FMDD") + ", 2) || " + pattern(" YYYY ") +
               " || lpad(" + pattern("FMHH12") + ", 2) || " + pattern(":MIAM");
    case 103:
        return pattern("DD/MM/YYYY");
    case 104:
        return pattern("DD.MM.YYYY");
    case 105:
        return pattern("DD-MM-YYYY");
    case 108:
        return pattern("HH24:MI:SS");
    case 112:
        return pattern("YYYYMMDD");
    // MS prints milliseconds, so 13 and 113 end with hours, minutes, seconds and milliseconds
    // joined by colons.
    case 13:
    case 113:
        return pattern("DD ") + " || " + month + " || " + pattern(" YYYY HH24:MI:SS:MS");
    case 20:
    case 120:
        return pattern("YYYY-MM-DD HH24:MI:SS");
    case 21:
    case 121:
        return pattern("YYYY-MM-DD HH24:MI:SS.MS");
    case 126:
        // The T is in double quotes, so to_char prints it literally instead of reading it as a
        // pattern.
        return pattern("YYYY-MM-DD\"T\"HH24:MI:SS.MS");
    default:
        // Any other number reaching here, such as 101, throws ServerError directly with its own
        // message instead of going through invalid.
        throw ServerError("Stile di data " + styleText + " non supportato.");
    }
}

// A style is applied only to Text targets; for other kinds it is ignored. Every integer type
// becomes bigint and every numeric type becomes double precision, whatever size was written. A
// Text length wraps the result in left().
std::string convertToPostgres(const TargetType& type, const std::string& value,
                              const std::string* style) {
    using K = TargetType::Kind;
    switch (type.kind) {
    case K::Text: {
        const std::string text =
            style != nullptr ? postgresDateStyle(value, *style) : "CAST(" + value + " AS text)";
        return type.length ? "left(" + text + ", " + std::to_string(*type.length) + ")" : text;
    }
    case K::Integer:
        return "CAST(" + value + " AS bigint)";
    case K::Real:
        return "CAST(" + value + " AS double precision)";
    case K::DateTime:
        return "CAST(" + value + " AS timestamp)";
    case K::Date:
        return "CAST(" + value + " AS date)";
    case K::Time:
        return "CAST(" + value + " AS time)";
    }
    // Reached only if kind held a value outside the enumeration; the value is then returned
    // unconverted.
    return value;
}

// On SQLite, CONVERT(VARCHAR(10), d, 103) becomes substr(tsql_datestyle(d, 103), 1, 10). The style
// goes to tsql_datestyle as written. A DateTime target returns the value untouched, since SQLite
// keeps date-times as text, while Date and Time go through date() and time().
std::string convertTo(const TargetType& type, const std::string& value, const std::string* style,
                      const Context& ctx) {
    if (ctx.postgres()) {
        return convertToPostgres(type, value, style);
    }
    using K = TargetType::Kind;
    switch (type.kind) {
    case K::Text: {
        const std::string text = style != nullptr ? "tsql_datestyle(" + value + ", " + *style + ")"
                                                  : "CAST(" + value + " AS TEXT)";
        return type.length ? "substr(" + text + ", 1, " + std::to_string(*type.length) + ")" : text;
    }
    case K::Integer:
        return "CAST(" + value + " AS INTEGER)";
    case K::Real:
        return "CAST(" + value + " AS REAL)";
    case K::DateTime:
        return value;
    case K::Date:
        return "date(" + value + ")";
    case K::Time:
        return "time(" + value + ")";
    }
    return value;
}

// min and max are inclusive. The message shows a range such as 2-3 when they differ, and a single
// count otherwise.
void requireArguments(const std::string& name, std::size_t count, std::size_t min,
                      std::size_t max) {
    if (count < min || count > max) {
        const std::string expected =
            min == max ? std::to_string(min) : std::to_string(min) + "-" + std::to_string(max);
        invalid(name + " richiede " + expected + " argomenti, ne ha " + std::to_string(count) +
                ".");
    }
}

// DATEADD(part, number, date) as text "yyyy-mm-dd hh:mi:ss" on both engines.
Emitted emitDateAdd(const std::vector<std::vector<Node>>& rawArgs, Context& ctx) {
    // All three arguments are emitted with the same context, so a parameter inside them is
    // numbered here. The part is emitted and upper-cased, so yy, YY and year all match; a quoted
    // part keeps its quotes and matches nothing.
    requireArguments("DATEADD", rawArgs.size(), 3, 3);
    const std::string part = upper(trimmed(emitSequence(rawArgs[0], ctx).text));
    const std::string number = trimmed(emitSequence(rawArgs[1], ctx).text);
    const std::string date = trimmed(emitSequence(rawArgs[2], ctx).text);
    struct Unit {
        std::initializer_list<std::string_view> names;
        const char* unit; // SQLite's modifier and PostgreSQL's interval unit
        int factor;
    };
    static const Unit kUnits[] = {
        {{"YEAR", "YY", "YYYY"}, "months", 12},
        {{"QUARTER", "QQ", "Q"}, "months", 3},
        {{"MONTH", "MM", "M"}, "months", 1},
        {{"WEEK", "WK", "WW"}, "days", 7},
        {{"DAY", "DD", "D", "DAYOFYEAR", "DY", "Y", "WEEKDAY", "DW", "W"}, "days", 1},
        {{"HOUR", "HH"}, "hours", 1},
        {{"MINUTE", "MI", "N"}, "minutes", 1},
        {{"SECOND", "SS", "S"}, "seconds", 1}};
    // Years and quarters become months, and weeks become days, through factor. DATEADD(yy, 2, d)
    // adds "(2) * 12" months. The day-of-year and weekday names all count as plain days.
    for (const Unit& unit : kUnits) {
        if (std::find(unit.names.begin(), unit.names.end(), part) == unit.names.end()) {
            continue;
        }
        const std::string amount = unit.factor == 1
                                       ? "(" + number + ")"
                                       : "(" + number + ") * " + std::to_string(unit.factor);
        // On PostgreSQL the amount multiplies a one-unit interval, and the sum is formatted back
        // to text. The result is marked as text in both branches.
        if (ctx.postgres()) {
            return {"to_char(CAST(" + date + " AS timestamp) + " + amount + " * interval '1 " +
                        unit.unit + "', 'YYYY-MM-DD HH24:MI:SS')",
                    true};
        }
        // For a day-31 date plus one month into a 30-day month: the date goes to the start of its
        // month and the months are added. lastDay reads 30 from the start of that month plus two
        // months minus a day. min(31, 30) - 1 = 29 days lands on the 30th, and the final modifier
        // adds back the time that 'start of month' reset.
        if (std::string_view(unit.unit) == "months") {
            // SQLite rolls 31 January + 1 month over into March; the day is kept
            // at the target month's last day instead, as PostgreSQL does.
            const std::string months = "CAST(" + amount + " AS INTEGER)";
            const std::string lastDay = "CAST(strftime('%d', " + date + ", 'start of month', (" +
                                        months + " + 1) || ' months', '-1 day') AS INTEGER)";
            return {"datetime(" + date + ", 'start of month', " + months +
                        " || ' months', (min(CAST(strftime('%d', " + date + ") AS INTEGER), " +
                        lastDay + ") - 1) || ' days', '+' || strftime('%H:%M:%S', " + date + "))",
                    true};
        }
        // Other units use a single SQLite modifier; DATEADD(hh, 3, d) gives datetime(d, CAST((3)
        // AS INTEGER) || ' hours'). The CAST drops any fraction of the amount.
        return {"datetime(" + date + ", CAST(" + amount + " AS INTEGER) || ' " + unit.unit + "')",
                true};
    }
    invalid("parte di data \"" + part + "\" non supportata in DATEADD.");
}

// Each branch checks its argument count and emits the arguments with their outer blanks trimmed.
// It returns the rewritten text, marked as text when the result is certainly a string, so that a +
// next to the call can become ||.
Emitted emitCall(const Node& call, Context& ctx) {
    const std::string name = upper(call.token.text);
    const auto rawArgs = splitArguments(call.children);
    std::vector<Emitted> args;
    auto emitArgs = [&](std::size_t from) {
        for (std::size_t k = from; k < rawArgs.size(); ++k) {
            Emitted e = emitSequence(rawArgs[k], ctx);
            e.text = trimmed(e.text);
            args.push_back(std::move(e));
        }
    };
    auto joinArgs = [&]() {
        std::string out;
        for (std::size_t k = 0; k < args.size(); ++k) {
            out += (k == 0 ? "" : ", ") + args[k].text;
        }
        return out;
    };

    if (name == "LEN") {
        // Their LEN ignores trailing blanks; the server's function counts without a trimmed copy.
        requireArguments(name, rawArgs.size(), 1, 1);
        emitArgs(0);
        // rtrim drops trailing blanks before length counts. The result is a number, so it is not
        // marked as text.
        if (ctx.postgres()) {
            return {"length(rtrim(CAST(" + args[0].text + " AS text)))", false};
        }
        return {"tsql_len(" + args[0].text + ")", false};
    }
    if (name == "LEFT") {
        requireArguments(name, rawArgs.size(), 2, 2);
        emitArgs(0);
        // On both engines LEFT(x, n) keeps the first n characters. The CAST lets PostgreSQL's left
        // take a non-text value.
        if (ctx.postgres()) {
            return {"left(CAST(" + args[0].text + " AS text), " + args[1].text + ")", true};
        }
        return {"substr(" + args[0].text + ", 1, " + args[1].text + ")", true};
    }
    if (name == "SUBSTRING") {
        requireArguments(name, rawArgs.size(), 3, 3);
        emitArgs(0);
        if (ctx.postgres()) {
            return {"substr(CAST(" + args[0].text + " AS text), " + args[1].text + ", " +
                        args[2].text + ")",
                    true};
        }
        // SQLite's substr takes the same three arguments in the same order, so they pass straight
        // through.
        return {"substr(" + joinArgs() + ")", true};
    }
    if (name == "CONCAT") {
        // CONCAT takes a null argument as an empty text; one call builds the whole text.
        requireArguments(name, rawArgs.size(), 2, 254);
        emitArgs(0);
        return {(ctx.postgres() ? "concat(" : "tsql_concat(") + joinArgs() + ")", true};
    }
    if (name == "CONVERT") {
        requireArguments(name, rawArgs.size(), 2, 3);
        // The first raw argument is parsed as a type and never emitted, so args holds the value
        // and, when given, the style. The result is text only for a character target type.
        const TargetType type = parseTargetType(rawArgs[0], name, ctx);
        emitArgs(1);
        return {convertTo(type, args[0].text, args.size() == 2 ? &args[1].text : nullptr, ctx),
                type.kind == TargetType::Kind::Text};
    }
    if (name == "CAST") {
        // CAST(value AS type): the last top-level AS separates the two.
        std::size_t as = call.children.size();
        for (std::size_t k = 0; k < call.children.size(); ++k) {
            const Node& node = call.children[k];
            if (node.kind == Node::Kind::Leaf && node.token.kind == TokenKind::Word &&
                upper(node.token.text) == "AS") {
                as = k;
            }
        }
        if (as == call.children.size()) {
            invalid("CAST senza AS.");
        }
        const std::vector<Node> valueNodes(call.children.begin(),
                                           call.children.begin() + static_cast<long>(as));
        const std::vector<Node> typeNodes(call.children.begin() + static_cast<long>(as) + 1,
                                          call.children.end());
        // typeNodes is everything after the chosen AS, blanks included, which parseTargetType
        // discards.
        const TargetType type = parseTargetType(typeNodes, name, ctx);
        return {convertTo(type, trimmed(emitSequence(valueNodes, ctx).text), nullptr, ctx),
                type.kind == TargetType::Kind::Text};
    }
    if (name == "CHAR" || name == "NCHAR") {
        requireArguments(name, rawArgs.size(), 1, 1);
        emitArgs(0);
        // SQLite's char and PostgreSQL's chr both turn a code into one character, so the result is
        // marked as text.
        return {(ctx.postgres() ? "chr(" : "char(") + args[0].text + ")", true};
    }
    if (name == "ISNULL") {
        requireArguments(name, rawArgs.size(), 2, 2);
        emitArgs(0);
        // Marked as text when either side is, so ISNULL(x, '') + y concatenates.
        return {(ctx.postgres() ? "coalesce(" : "ifnull(") + joinArgs() + ")",
                args[0].isString || args[1].isString};
    }
    if (name == "GETDATE") {
        requireArguments(name, rawArgs.size(), 0, 0);
        if (ctx.postgres()) {
            // Both engines give local time with milliseconds. SQLite's %f prints seconds with
            // three decimals, so the two texts have the same shape.
            return {"to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS.MS')", false};
        }
        return {"strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')", false};
    }
    if (name == "DATEADD") {
        return emitDateAdd(rawArgs, ctx);
    }
    // Any other listed function keeps its name as written, with its arguments rewritten. Only
    // these five are known to return text.
    emitArgs(0);
    const bool stringResult = name == "REPLACE" || name == "UPPER" || name == "LOWER" ||
                              name == "LTRIM" || name == "RTRIM";
    return {call.token.text + "(" + joinArgs() + ")", stringResult};
}

// word must be given upper-case, since only the token's side is upper-cased.
bool isWord(const Node& node, std::string_view word) {
    return node.kind == Node::Kind::Leaf && node.token.kind == TokenKind::Word &&
           upper(node.token.text) == word;
}

bool isSpace(const Node& node) {
    return node.kind == Node::Kind::Leaf && node.token.kind == TokenKind::Space;
}

// Index of the next node that is not a blank, from 'from' on; nodes.size() when none.
std::size_t nextSignificant(const std::vector<Node>& nodes, std::size_t from) {
    while (from < nodes.size() && isSpace(nodes[from])) {
        ++from;
    }
    return from;
}

// Carries generated SQL as one Word leaf, so it is spliced into the output as is. Only on a
// PostgreSQL script is it passed through postgresType, which changes only an exact type name.
Node wordLeaf(std::string text) {
    Node node;
    node.token = {TokenKind::Word, std::move(text)};
    return node;
}

// Table hints of their server that only steer its locking: nothing to do on ours.
bool isLockingHint(const Node& group) {
    bool any = false;
    for (const Node& child : group.children) {
        if (isSpace(child) || (child.kind == Node::Kind::Leaf && child.token.text == ",")) {
            continue;
        }
        static constexpr std::string_view kHints[] = {
            "NOLOCK",       "READUNCOMMITTED", "READCOMMITTED", "REPEATABLEREAD",
            "SERIALIZABLE", "HOLDLOCK",        "NOWAIT",        "ROWLOCK",
            "PAGLOCK",      "TABLOCK",         "READPAST",      "NOEXPAND"};
        const bool hint = child.kind == Node::Kind::Leaf && child.token.kind == TokenKind::Word &&
                          std::find(std::begin(kHints), std::end(kHints),
                                    upper(child.token.text)) != std::end(kHints);
        if (!hint) {
            return false;
        }
        any = true;
    }
    return any;
}

// Takes the nodes from 'from' up to the word ROW or ROWS (returned in 'end'), for OFFSET and
// FETCH; false when the clause is not theirs (SQLite's own LIMIT ... OFFSET n).
bool rowsExpression(const std::vector<Node>& nodes, std::size_t from, std::vector<Node>& out,
                    std::size_t& end) {
    static constexpr std::string_view kClauses[] = {"FETCH", "ORDER", "UNION",  "EXCEPT",   "LIMIT",
                                                    "FROM",  "WHERE", "SELECT", "INTERSECT"};
    for (std::size_t k = from; k < nodes.size(); ++k) {
        if (isWord(nodes[k], "ROWS") || isWord(nodes[k], "ROW")) {
            out.assign(nodes.begin() + static_cast<long>(from),
                       nodes.begin() + static_cast<long>(k));
            end = k;
            return true;
        }
        for (std::string_view clause : kClauses) {
            if (isWord(nodes[k], clause)) {
                return false;
            }
        }
    }
    return false;
}

// TOP n, WITH (NOLOCK) and OFFSET ... FETCH of one level of the statement, rewritten into what
// the engine understands; 'limit' receives the LIMIT clause that TOP asks for at the level's end.
std::vector<Node> rewriteClauses(const std::vector<Node>& nodes, Context& ctx, std::string& limit) {
    std::vector<Node> out;
    out.reserve(nodes.size());
    bool compound = false;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const Node& node = nodes[k];
        compound = compound || isWord(node, "UNION") || isWord(node, "EXCEPT") ||
                   isWord(node, "INTERSECT");
        // Jumping k to the group drops WITH, the blanks after it and the hint group together. A
        // WITH that starts a common table expression is followed by a name, not a group, and
        // stays.
        if (isWord(node, "WITH")) {
            const std::size_t g = nextSignificant(nodes, k + 1);
            if (g < nodes.size() && nodes[g].kind == Node::Kind::Group && isLockingHint(nodes[g])) {
                k = g;
                continue;
            }
        }
        // TOP 5, TOP (n) and TOP @n are accepted. TOP, the blanks after it and the count are
        // dropped, so "SELECT TOP 5 a FROM t" becomes "SELECT  a FROM t LIMIT 5", with two blanks
        // left.
        if (isWord(node, "TOP")) {
            const std::size_t n = nextSignificant(nodes, k + 1);
            if (n >= nodes.size() ||
                !(nodes[n].kind == Node::Kind::Group || nodes[n].token.kind == TokenKind::Number ||
                  nodes[n].token.kind == TokenKind::Parameter)) {
                invalid("TOP senza il numero di righe.");
            }
            const std::size_t after = nextSignificant(nodes, n + 1);
            if (after < nodes.size() &&
                (isWord(nodes[after], "PERCENT") ||
                 (isWord(nodes[after], "WITH") &&
                  isWord(nodes[nextSignificant(nodes, after + 1)], "TIES")))) {
                invalid("TOP con PERCENT o WITH TIES non supportato.");
            }
            // limit is shared by the whole level, so a second TOP outside any group is refused.
            if (!limit.empty()) {
                invalid("un solo TOP per livello di SELECT.");
            }
            const std::vector<Node> count(nodes.begin() + static_cast<long>(n),
                                          nodes.begin() + static_cast<long>(n) + 1);
            limit = " LIMIT " + trimmed(emitSequence(count, ctx).text);
            k = n;
            continue;
        }
        // On SQLite, "OFFSET 10 ROWS FETCH NEXT 5 ROWS ONLY" becomes "LIMIT (5) OFFSET (10)".
        // Without FETCH the count is -1, which SQLite reads as no limit. PostgreSQL accepts the
        // standard OFFSET and FETCH clauses, so there they are left alone.
        if (!ctx.postgres() && isWord(node, "OFFSET")) {
            std::vector<Node> offset;
            std::size_t end = 0;
            if (rowsExpression(nodes, k + 1, offset, end)) {
                std::string count = "-1";
                std::size_t last = end;
                const std::size_t fetch = nextSignificant(nodes, end + 1);
                if (fetch < nodes.size() && isWord(nodes[fetch], "FETCH")) {
                    const std::size_t next = nextSignificant(nodes, fetch + 1);
                    std::vector<Node> rows;
                    std::size_t rowsEnd = 0;
                    const std::size_t only =
                        next < nodes.size() &&
                                (isWord(nodes[next], "NEXT") || isWord(nodes[next], "FIRST")) &&
                                rowsExpression(nodes, next + 1, rows, rowsEnd)
                            ? nextSignificant(nodes, rowsEnd + 1)
                            : nodes.size();
                    // A FETCH without NEXT or FIRST, without ROWS or ROW, or without ONLY ends up
                    // here and fails.
                    if (only >= nodes.size() || !isWord(nodes[only], "ONLY")) {
                        invalid("FETCH va scritto FETCH NEXT n ROWS ONLY.");
                    }
                    count = "(" + trimmed(emitSequence(rows, ctx).text) + ")";
                    last = only;
                }
                out.push_back(wordLeaf("LIMIT " + count + " OFFSET (" +
                                       trimmed(emitSequence(offset, ctx).text) + ")"));
                k = last;
                continue;
            }
        }
        out.push_back(node);
    }
    // The LIMIT goes at the end of the level, where it would cut the whole compound result instead
    // of the one SELECT that had the TOP.
    if (!limit.empty() && compound) {
        invalid("TOP in una UNION non supportato: usare una sottoquery.");
    }
    return out;
}

// Column types of their server that PostgreSQL names otherwise, for scripts that create tables.
std::string postgresType(const std::string& word) {
    // Used only for PostgreSQL scripts, on every Word. Names not listed come back unchanged, in
    // their original case.
    const std::string name = upper(word);
    if (name == "DATETIME" || name == "DATETIME2" || name == "SMALLDATETIME") {
        return "timestamp(3)";
    }
    if (name == "TINYINT" || name == "BIT") {
        return "smallint";
    }
    if (name == "NVARCHAR") {
        return "varchar";
    }
    return word;
}

// A parameter's $n on PostgreSQL, the same number for every use of one name.
std::string postgresParameter(const std::string& token, Context& ctx) {
    // The ':' or '@' is dropped and names are compared case-insensitively. ":a ... @b ... @A"
    // therefore gives $1, $2, $1, with parameters holding a and b.
    const std::string name = token.substr(1);
    for (std::size_t k = 0; k < ctx.parameters.size(); ++k) {
        if (upper(ctx.parameters[k]) == upper(name)) {
            return "$" + std::to_string(k + 1);
        }
    }
    ctx.parameters.push_back(name);
    return "$" + std::to_string(ctx.parameters.size());
}

// Works in three steps: clause rewrites for this level, then one piece per node (recursing into
// groups and calls), then + turned into ||. The level counts as text when every non-blank piece is
// text or ||.
Emitted emitSequence(const std::vector<Node>& original, Context& ctx) {
    std::string limit;
    const std::vector<Node> nodes = rewriteClauses(original, ctx, limit);
    std::vector<Piece> pieces;
    for (const Node& node : nodes) {
        switch (node.kind) {
        case Node::Kind::Leaf: {
            const Token& t = node.token;
            Piece p{t.text};
            p.isSpace = t.kind == TokenKind::Space;
            p.isString = t.kind == TokenKind::String;
            p.isPlus = t.kind == TokenKind::Punct && t.text == "+";
            if (ctx.postgres() && t.kind == TokenKind::Parameter) {
                p.text = postgresParameter(t.text, ctx);
            } else if (ctx.postgres() && ctx.script && t.kind == TokenKind::Word) {
                p.text = postgresType(t.text);
            }
            pieces.push_back(std::move(p));
            break;
        }
        case Node::Kind::Group: {
            const Emitted inner = emitSequence(node.children, ctx);
            // The inner level's text flag carries out through the parentheses, so ('a') + x
            // concatenates.
            pieces.push_back({"(" + inner.text + ")", inner.isString});
            break;
        }
        case Node::Kind::Call: {
            const Emitted call = emitCall(node, ctx);
            pieces.push_back({call.text, call.isString});
            break;
        }
        }
    }
    // "SELECT TOP 3 a FROM t;" ends as "SELECT  a FROM t LIMIT 3;", with the LIMIT placed before
    // the semicolon.
    if (!limit.empty()) {
        // At the level's end, before a closing semicolon and blanks.
        std::size_t at = pieces.size();
        while (at > 0 && (pieces[at - 1].isSpace || pieces[at - 1].text == ";")) {
            --at;
        }
        pieces.insert(pieces.begin() + static_cast<long>(at), Piece{limit});
    }

    // A + with a character value on either side joins texts; the joined value is a text too,
    // so a chain 'a' + x + y concatenates all the way along.
    auto neighbour = [&](std::size_t from, int step) -> Piece* {
        for (auto k = static_cast<long>(from) + step;
             k >= 0 && k < static_cast<long>(pieces.size()); k += step) {
            if (!pieces[static_cast<std::size_t>(k)].isSpace) {
                return &pieces[static_cast<std::size_t>(k)];
            }
        }
        return nullptr;
    };
    // A + becomes || when a neighbour is text and neither neighbour is itself a +. Both neighbours
    // are then marked as text, so the left-to-right scan carries it along: in 'a' + x + y the
    // first + marks x, and the second + then sees x as text.
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (!pieces[k].isPlus) {
            continue;
        }
        Piece* left = neighbour(k, -1);
        Piece* right = neighbour(k, 1);
        if (left != nullptr && right != nullptr && !left->isPlus && !right->isPlus &&
            (left->isString || right->isString)) {
            pieces[k].text = "||";
            pieces[k].isPlus = false;
            left->isString = true;
            right->isString = true;
        }
    }

    Emitted out;
    std::size_t significant = 0;
    bool allString = true;
    for (const Piece& p : pieces) {
        out.text += p.text;
        if (!p.isSpace) {
            ++significant;
            allString = allString && (p.isString || p.text == "||");
        }
    }
    // An empty or all-blank level is not text, so an empty group beside a + does not cause a
    // concatenation.
    out.isString = significant > 0 && allString;
    return out;
}

bool isPunct(const Node& node, std::string_view text) {
    return node.kind == Node::Kind::Leaf && node.token.kind == TokenKind::Punct &&
           node.token.text == text;
}

// The nodes of [from, to) split at top-level commas, each part without its outer blanks.
std::vector<std::pair<std::size_t, std::size_t>> commaParts(const std::vector<Node>& nodes,
                                                            std::size_t from, std::size_t to) {
    // Commas inside groups are hidden in their nodes, so only this level splits. The loop runs
    // through k == to to close the last part. Each pair is a half-open range into nodes, with a ==
    // b for an empty part.
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    std::size_t start = from;
    for (std::size_t k = from; k <= to; ++k) {
        if (k == to || isPunct(nodes[k], ",")) {
            std::size_t a = start;
            std::size_t b = k;
            while (a < b && isSpace(nodes[a])) {
                ++a;
            }
            while (b > a && isSpace(nodes[b - 1])) {
                --b;
            }
            parts.emplace_back(a, b);
            start = k + 1;
        }
    }
    return parts;
}

// The name a select item is known by in ORDER BY: its alias, or the column it names.
std::string itemName(const std::vector<Node>& nodes, std::size_t a, std::size_t b) {
    // A select item is named when it is a lone word or quoted name, ends in .col, or ends in "AS
    // alias" with exactly one blank between. Words are upper-cased so matching ignores case, while
    // quoted names keep their quotes and case. An alias without AS, or an expression, gives an
    // empty name.
    if (b == a) {
        return {};
    }
    const Node& last = nodes[b - 1];
    if (last.kind != Node::Kind::Leaf ||
        (last.token.kind != TokenKind::Word && last.token.kind != TokenKind::QuotedName)) {
        return {};
    }
    // before falls back to a when the item is a single node, so no index below a is read.
    const std::size_t before = b - 1 > a ? b - 2 : a;
    const bool named = b - 1 == a || isPunct(nodes[before], ".") ||
                       (b - 2 > a && isSpace(nodes[before]) && isWord(nodes[b - 3], "AS"));
    if (!named) {
        return {};
    }
    return last.token.kind == TokenKind::Word ? upper(last.token.text) : last.token.text;
}

// Rows that the ORDER BY leaves tied come in whatever order the engine's plan gives, which
// differs between engines and between plans. The statement is given the ORDER BY keys that are
// not columns of the answer as extra columns at its end, so the server can order tied rows by
// every column and then drop them: the same data then gives the same bytes from SQLite and
// PostgreSQL, and the engine's plan stays the one it chose. Statements whose columns cannot be
// told apart this way (a star, DISTINCT, UNION) keep the engine's order, and so do the rows
// that TOP or OFFSET cut through a run of ties.
std::vector<Node> withTieKeys(const std::vector<Node>& nodes, TranslatedSql& out,
                              std::vector<Node>* unordered) {
    // Only the top level is scanned, so a subquery's SELECT, FROM or ORDER BY is hidden inside its
    // group. The function fills out.tieKeys with one column index per ORDER BY key,
    // out.descendingKeys with the direction of each key, and out.hiddenColumns with the number of
    // columns added.
    std::size_t select = nodes.size();
    std::size_t from = nodes.size();
    std::size_t order = nodes.size();
    std::size_t orderWord = nodes.size();
    bool limited = false; // TOP: the engine must order before it cuts
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (isWord(nodes[k], "UNION") || isWord(nodes[k], "EXCEPT") ||
            isWord(nodes[k], "INTERSECT") || isWord(nodes[k], "DISTINCT")) {
            return nodes;
        }
        // The first SELECT and the first FROM after it are kept. A later ORDER BY overwrites an
        // earlier one, so the last one at this level wins.
        if (select == nodes.size() && isWord(nodes[k], "SELECT")) {
            select = k;
        } else if (select != nodes.size() && from == nodes.size() && isWord(nodes[k], "FROM")) {
            from = k;
        } else if (isWord(nodes[k], "ORDER") &&
                   isWord(nodes[nextSignificant(nodes, k + 1)], "BY")) {
            orderWord = k;
            order = nextSignificant(nodes, k + 1);
        } else if (isWord(nodes[k], "TOP")) {
            limited = true;
        }
    }
    // Without a SELECT, a FROM and an ORDER BY after the FROM, the statement is returned
    // unchanged.
    if (select == nodes.size() || from == nodes.size() || order == nodes.size() || order < from) {
        return nodes;
    }
    const auto items = commaParts(nodes, select + 1, from);
    std::vector<std::string> names;
    for (const auto& [a, b] : items) {
        for (std::size_t k = a; k < b; ++k) {
            // A * at the start of an item, after a blank or after a dot counts as a star. So do
            // SELECT * and t.*, and so does a * b written with blanks; a*b written without blanks
            // does not.
            if (isPunct(nodes[k], "*") &&
                (k == a || isSpace(nodes[k - 1]) || isPunct(nodes[k - 1], "."))) {
                return nodes; // a star: the engine knows the columns, not us
            }
        }
        names.push_back(itemName(nodes, a, b));
    }
    // The ORDER BY list ends at OFFSET, LIMIT, FETCH, OPTION, FOR or ';', or at the end of the
    // statement.
    std::size_t end = order + 1;
    while (end < nodes.size() && !isWord(nodes[end], "OFFSET") && !isWord(nodes[end], "LIMIT") &&
           !isWord(nodes[end], "FETCH") && !isWord(nodes[end], "OPTION") &&
           !isWord(nodes[end], "FOR") && !isPunct(nodes[end], ";")) {
        ++end;
    }
    std::vector<Node> hidden;
    for (auto [a, b] : commaParts(nodes, order + 1, end)) {
        bool descending = false;
        // Trailing ASC or DESC and blanks are stripped from the key. Its direction is recorded
        // even if the key later turns out to be an ordinal or a named column.
        while (b > a && (isWord(nodes[b - 1], "ASC") || isWord(nodes[b - 1], "DESC") ||
                         isSpace(nodes[b - 1]))) {
            descending = descending || isWord(nodes[b - 1], "DESC");
            --b;
        }
        out.descendingKeys.push_back(descending);
        // ORDER BY 2 refers to the second select item, index 1. An ordinal outside 1 to the number
        // of items makes the whole statement return unchanged.
        if (b == a + 1 && nodes[a].kind == Node::Kind::Leaf &&
            nodes[a].token.kind == TokenKind::Number) {
            const long ordinal = std::strtol(nodes[a].token.text.c_str(), nullptr, 10);
            if (ordinal < 1 || static_cast<std::size_t>(ordinal) > items.size()) {
                return nodes;
            }
            out.tieKeys.push_back(static_cast<std::size_t>(ordinal - 1));
            continue;
        }
        // Only a one-node key can match a select item's name. A qualified key such as t.a spans
        // three nodes, so it always becomes a hidden column.
        const std::string name = itemName(nodes, a, b);
        const auto named =
            b == a + 1 && !name.empty() ? std::find(names.begin(), names.end(), name) : names.end();
        if (named != names.end()) {
            out.tieKeys.push_back(static_cast<std::size_t>(named - names.begin()));
            continue;
        }
        // SELECT a, b FROM t ORDER BY c DESC becomes "SELECT a, b, c AS hz_tie_1 FROM t ORDER BY c
        // DESC", with tieKeys [2], descendingKeys [true] and hiddenColumns 1. Hidden columns are
        // indexed after the select items, in order.
        out.tieKeys.push_back(items.size() + out.hiddenColumns);
        hidden.push_back(wordLeaf(", "));
        hidden.insert(hidden.end(), nodes.begin() + static_cast<long>(a),
                      nodes.begin() + static_cast<long>(b));
        hidden.push_back(wordLeaf(" AS hz_tie_" + std::to_string(++out.hiddenColumns)));
    }
    // The hidden columns go right after the last select item, before the blanks that precede FROM.
    std::vector<Node> result(nodes.begin(), nodes.begin() + static_cast<long>(items.back().second));
    result.insert(result.end(), hidden.begin(), hidden.end());
    result.insert(result.end(), nodes.begin() + static_cast<long>(items.back().second),
                  nodes.end());
    // Nothing after the ORDER BY but a final ';': the rows are the same without it, in another
    // order, and the server may order them itself.
    bool last = true;
    for (std::size_t k = end; k < nodes.size(); ++k) {
        last = last && (isSpace(nodes[k]) || isPunct(nodes[k], ";"));
    }
    // The copy without ORDER BY is made only when a caller asks for it, nothing but blanks or a
    // ';' follows the list, and there is no TOP, since a TOP needs the engine to order the rows
    // before it cuts them.
    if (unordered != nullptr && last && !limited) {
        *unordered = result;
        // The hidden columns were inserted before ORDER, so its position in result has moved by
        // hidden.size(). The cut removes ORDER through the end of the key list.
        const auto cut = unordered->begin() + static_cast<long>(orderWord + hidden.size());
        unordered->erase(cut, cut + static_cast<long>(end - orderWord));
    }
    return result;
}

} // namespace

// Tokens are grouped into a tree and then emitted. Tie keys are added to single statements, never
// to scripts. Every syntax problem surfaces as a thrown ServerError.
TranslatedSql translateTSql(std::string_view sql, SqlDialect dialect, bool script) {
    const std::vector<Token> tokens = tokenize(sql);
    std::size_t pos = 0;
    const std::vector<Node> tree = buildTree(tokens, pos, false);
    Context ctx;
    ctx.dialect = dialect;
    ctx.script = script;
    TranslatedSql out;
    // Only PostgreSQL's rows are ordered by the server, so that they stream while PostgreSQL
    // joins them; SQLite runs in this process and sorts in its memory anyway.
    std::vector<Node> unordered;
    // withTieKeys is asked for a copy without ORDER BY only on PostgreSQL.
    out.text =
        emitSequence(script ? tree : withTieKeys(tree, out, ctx.postgres() ? &unordered : nullptr),
                     ctx)
            .text;
    out.parameters = std::move(ctx.parameters);
    // The copy is emitted with a fresh Context so its $n numbering restarts. It is kept only when
    // it uses exactly the same names in the same order, since the caller binds one parameter list
    // to either text.
    if (!unordered.empty()) {
        Context again;
        again.dialect = dialect;
        std::string text = emitSequence(unordered, again).text;
        // A parameter used only by the ORDER BY would shift the numbers of the others.
        if (again.parameters == out.parameters) {
            out.unorderedText = std::move(text);
        }
    }
    return out;
}

// Translates for SQLite, not as a script, and returns only the text, without parameters or tie
// keys.
std::string translateTSql(std::string_view sql) {
    return translateTSql(sql, SqlDialect::Sqlite, false).text;
}

} // namespace Kestova::CloudDb::Server
