// A tokenizer and a small tree of parenthesised groups and calls: enough structure to rewrite
// calls by their arguments and to tell string concatenation from addition, without a full parser.
#include "SqlTranslator.h"

#include "ServerError.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace Kestova::CloudDb::Server {

namespace {

enum class TokenKind { Space, Word, QuotedName, String, Number, Parameter, Punct };

struct Token {
    TokenKind kind;
    std::string text;
};

bool isWordStart(unsigned char c) {
    return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80;
}
bool isWordChar(unsigned char c) {
    return isWordStart(c) || std::isdigit(c) || c == '$';
}

std::string upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

[[noreturn]] void invalid(const std::string& why) {
    throw ServerError("Testo SQL non valido: " + why);
}

std::vector<Token> tokenize(std::string_view sql) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    const std::size_t n = sql.size();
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

bool isRewrittenFunction(std::string_view word) {
    static constexpr std::string_view kNames[] = {
        "LEN",    "LEFT",    "SUBSTRING", "CONCAT", "CONVERT", "CAST",  "CHAR", "NCHAR",
        "ISNULL", "GETDATE", "REPLACE",   "UPPER",  "LOWER",   "LTRIM", "RTRIM"};
    const std::string name = upper(word);
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// A parenthesised group keeps its tokens as children; a call is the name of a function that is
// rewritten followed by such a group. Other words before a group (IN, JOIN, COUNT) stay apart.
struct Node {
    enum class Kind { Leaf, Group, Call } kind = Kind::Leaf;
    Token token{TokenKind::Space, {}};
    std::vector<Node> children;
};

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

struct Piece {
    std::string text;
    bool isString = false; // a character value for certain: + next to it concatenates
    bool isSpace = false;
    bool isPlus = false;
};

struct Emitted {
    std::string text;
    bool isString = false;
};

Emitted emitSequence(const std::vector<Node>& nodes);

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

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

struct TargetType {
    enum class Kind { Text, Integer, Real, DateTime, Date, Time } kind;
    std::optional<long> length; // text only; none = no limit
};

// Reads a target type such as VARCHAR, VARCHAR(256), NVARCHAR(MAX), INT or DECIMAL(10,2).
TargetType parseTargetType(const std::vector<Node>& nodes, const std::string& function) {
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
    if (sizeNodes != nullptr) {
        const auto args = splitArguments(*sizeNodes);
        if (!args.empty()) {
            const std::string first = upper(trimmed(emitSequence(args[0]).text));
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
    invalid("tipo " + node.token.text + " non supportato in " + function + ".");
}

std::string convertTo(const TargetType& type, const std::string& value, const std::string* style) {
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

void requireArguments(const std::string& name, std::size_t count, std::size_t min,
                      std::size_t max) {
    if (count < min || count > max) {
        const std::string expected =
            min == max ? std::to_string(min) : std::to_string(min) + "-" + std::to_string(max);
        invalid(name + " richiede " + expected + " argomenti, ne ha " + std::to_string(count) +
                ".");
    }
}

Emitted emitCall(const Node& call) {
    const std::string name = upper(call.token.text);
    const auto rawArgs = splitArguments(call.children);
    std::vector<Emitted> args;
    auto emitArgs = [&](std::size_t from) {
        for (std::size_t k = from; k < rawArgs.size(); ++k) {
            Emitted e = emitSequence(rawArgs[k]);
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
        return {"tsql_len(" + args[0].text + ")", false};
    }
    if (name == "LEFT") {
        requireArguments(name, rawArgs.size(), 2, 2);
        emitArgs(0);
        return {"substr(" + args[0].text + ", 1, " + args[1].text + ")", true};
    }
    if (name == "SUBSTRING") {
        requireArguments(name, rawArgs.size(), 3, 3);
        emitArgs(0);
        return {"substr(" + joinArgs() + ")", true};
    }
    if (name == "CONCAT") {
        // CONCAT takes a null argument as an empty text; one call builds the whole text.
        requireArguments(name, rawArgs.size(), 2, 254);
        emitArgs(0);
        return {"tsql_concat(" + joinArgs() + ")", true};
    }
    if (name == "CONVERT") {
        requireArguments(name, rawArgs.size(), 2, 3);
        const TargetType type = parseTargetType(rawArgs[0], name);
        emitArgs(1);
        return {convertTo(type, args[0].text, args.size() == 2 ? &args[1].text : nullptr),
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
        const TargetType type = parseTargetType(typeNodes, name);
        return {convertTo(type, trimmed(emitSequence(valueNodes).text), nullptr),
                type.kind == TargetType::Kind::Text};
    }
    if (name == "CHAR" || name == "NCHAR") {
        requireArguments(name, rawArgs.size(), 1, 1);
        emitArgs(0);
        return {"char(" + args[0].text + ")", true};
    }
    if (name == "ISNULL") {
        requireArguments(name, rawArgs.size(), 2, 2);
        emitArgs(0);
        return {"ifnull(" + joinArgs() + ")", args[0].isString || args[1].isString};
    }
    if (name == "GETDATE") {
        requireArguments(name, rawArgs.size(), 0, 0);
        return {"strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')", false};
    }
    emitArgs(0);
    const bool stringResult = name == "REPLACE" || name == "UPPER" || name == "LOWER" ||
                              name == "LTRIM" || name == "RTRIM";
    return {call.token.text + "(" + joinArgs() + ")", stringResult};
}

Emitted emitSequence(const std::vector<Node>& nodes) {
    std::vector<Piece> pieces;
    for (const Node& node : nodes) {
        switch (node.kind) {
        case Node::Kind::Leaf: {
            const Token& t = node.token;
            Piece p{t.text};
            p.isSpace = t.kind == TokenKind::Space;
            p.isString = t.kind == TokenKind::String;
            p.isPlus = t.kind == TokenKind::Punct && t.text == "+";
            pieces.push_back(std::move(p));
            break;
        }
        case Node::Kind::Group: {
            const Emitted inner = emitSequence(node.children);
            pieces.push_back({"(" + inner.text + ")", inner.isString});
            break;
        }
        case Node::Kind::Call: {
            const Emitted call = emitCall(node);
            pieces.push_back({call.text, call.isString});
            break;
        }
        }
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
    out.isString = significant > 0 && allString;
    return out;
}

} // namespace

std::string translateTSql(std::string_view sql) {
    const std::vector<Token> tokens = tokenize(sql);
    std::size_t pos = 0;
    const std::vector<Node> tree = buildTree(tokens, pos, false);
    return emitSequence(tree).text;
}

} // namespace Kestova::CloudDb::Server
