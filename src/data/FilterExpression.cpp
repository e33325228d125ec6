/*
 * Parses a small filter language into a tree of Node and tests rows against it. The language has
 * field comparisons and "is [not] null", joined by not, and, or and parentheses. tokenize splits
 * the text into tokens. Parser then builds the tree by recursive descent; it turns names into
 * column indexes through the Resolver and converts each literal once to the left field's type
 * through TypeOf. Parse errors throw DatasetError, UnknownNameError or ConversionError. matches
 * runs Node::eval with a Reader that gives a column's Value for the current row. Blank text gives
 * an empty expression that matches every row.
 */
#include "data/FilterExpression.h"

#include "common/DateFormat.h"
#include "data/DataErrors.h"

#include <vector>

namespace qv {

// And and Or use both children and Not only left; Compare and IsNull are leaves and use column.
struct FilterExpression::Node {
    enum Kind { And, Or, Not, Compare, IsNull } kind = Compare;
    enum Op { Eq, Ne, Lt, Le, Gt, Ge } op = Eq;
    std::unique_ptr<Node> left, right;
    // Compare: a field on the left; on the right a field (rightColumn >= 0)
    // or a literal already in the left field's type.
    int column = -1;
    int rightColumn = -1;
    Value literal;
    bool negate = false;  // IsNull: "is not null"

    bool eval(const Reader &read) const
    {
        switch (kind) {
        case And:
            // The operators stop early, so the right side is not read when the left already
            // decides.
            return left->eval(read) && right->eval(read);
        case Or:
            return left->eval(read) || right->eval(read);
        case Not:
            return !left->eval(read);
        case IsNull:
            return read(column).isNull() != negate;
        case Compare:
            break;
        }
        const Value a = read(column);
        // A null on either side makes every comparison false, Ne included; so "a <> 1" is false
        // for a null a, while "not (a = 1)" is true.
        if (a.isNull())
            return false;
        const Value b = rightColumn >= 0 ? read(rightColumn) : literal;
        if (b.isNull())
            return false;
        int c = 0;
        // Values that compareValues cannot compare make the row not match; they do not stop the
        // whole filter.
        try {
            c = compareValues(a, b);
        } catch (const ConversionError &) {
            return false;
        }
        switch (op) {
        case Eq:
            return c == 0;
        case Ne:
            return c != 0;
        case Lt:
            return c < 0;
        case Le:
            return c <= 0;
        case Gt:
            return c > 0;
        case Ge:
            return c >= 0;
        }
        return false;
    }
};

namespace {

struct Token {
    enum Type { End, Ident, Number, String, Op, LParen, RParen } type = End;
    QString text;
};

std::vector<Token> tokenize(const QString &s)
{
    std::vector<Token> out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    // bad always throws, so nothing after it in a branch runs.
    auto bad = [&](const QString &why) {
        throw DatasetError(QStringLiteral("Filter expression '%1': %2").arg(s, why));
    };
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'(') {
            out.push_back({Token::LParen, QStringLiteral("(")});
            ++i;
        } else if (c == u')') {
            out.push_back({Token::RParen, QStringLiteral(")")});
            ++i;
        } else if (c == u'\'' || c == u'"') {
            QString text;
            qsizetype j = i + 1;
            bool closed = false;
            while (j < n) {
                if (s[j] == c) {
                    if (j + 1 < n && s[j + 1] == c) {
                        text += c;
                        j += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                text += s[j++];
            }
            if (!closed)
                bad(QStringLiteral("a quoted text is not closed"));
            out.push_back({Token::String, text});
            // j stops on the closing quote, so i moves past it.
            i = j + 1;
        } else if (c.isDigit() || ((c == u'-' || c == u'.') && i + 1 < n && (s[i + 1].isDigit() || s[i + 1] == u'.'))) {
            qsizetype j = i + 1;
            while (j < n && (s[j].isDigit() || s[j] == u'.'))
                ++j;
            out.push_back({Token::Number, s.mid(i, j - i)});
            i = j;
        } else if (c.isLetter() || c == u'_') {
            qsizetype j = i + 1;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == u'_'))
                ++j;
            out.push_back({Token::Ident, s.mid(i, j - i)});
            i = j;
        } else if (c == u'[') {
            const qsizetype end = s.indexOf(u']', i);
            if (end < 0)
                bad(QStringLiteral("a bracketed name is not closed"));
            out.push_back({Token::Ident, s.mid(i + 1, end - i - 1)});
            i = end + 1;
        } else if (c == u'<' || c == u'>' || c == u'=' || c == u'!') {
            QString op(c);
            // A following '=' is joined to any of the four signs, and '<' also joins with '>',
            // giving "<>".
            if (i + 1 < n && (s[i + 1] == u'=' || (c == u'<' && s[i + 1] == u'>')))
                op += s[i + 1];
            if (op == u"!")
                bad(QStringLiteral("'!' is not an operator"));
            out.push_back({Token::Op, op});
            i += op.size();
        } else {
            bad(QStringLiteral("unexpected '%1'").arg(c));
        }
    }
    // The End token is always last, so peek never reads past the vector.
    out.push_back({Token::End, QString()});
    return out;
}

class Parser {
public:
    // Tokenizing happens in the constructor, so lexical errors throw before any parsing.
    Parser(const QString &text, const FilterExpression::Resolver &resolve, const FilterExpression::TypeOf &typeOf)
        : text_(text), tokens_(tokenize(text)), resolve_(resolve), typeOf_(typeOf)
    {
    }

    std::unique_ptr<FilterExpression::Node> parseAll()
    {
        auto node = parseOr();
        // Refuses tokens left after a whole expression, as in "a = 1 b".
        if (peek().type != Token::End)
            bad(QStringLiteral("unexpected '%1'").arg(peek().text));
        return node;
    }

private:
    using Node = FilterExpression::Node;

    const Token &peek() const { return tokens_[pos_]; }
    // Never moves past End, so taking again at the end gives End once more.
    Token take() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
    bool keyword(const char *word) const
    {
        // Keywords match in any case, so "AND" and "and" are the same.
        return peek().type == Token::Ident && peek().text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    [[noreturn]] void bad(const QString &why) const
    {
        throw DatasetError(QStringLiteral("Filter expression '%1': %2").arg(text_, why));
    }

    std::unique_ptr<Node> binary(Node::Kind kind, std::unique_ptr<Node> l, std::unique_ptr<Node> r)
    {
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->left = std::move(l);
        n->right = std::move(r);
        return n;
    }

    // The loops make or bind loosest, then and, then not, each left-associative: "a or b and c" is
    // "a or (b and c)".
    std::unique_ptr<Node> parseOr()
    {
        auto left = parseAnd();
        while (keyword("or")) {
            take();
            left = binary(Node::Or, std::move(left), parseAnd());
        }
        return left;
    }

    std::unique_ptr<Node> parseAnd()
    {
        auto left = parseNot();
        while (keyword("and")) {
            take();
            left = binary(Node::And, std::move(left), parseNot());
        }
        return left;
    }

    std::unique_ptr<Node> parseNot()
    {
        if (keyword("not")) {
            take();
            auto n = std::make_unique<Node>();
            n->kind = Node::Not;
            // Recursion lets "not not x" nest; a parenthesis is also handled here, so "not (a = 1
            // or b = 2)" negates the whole group.
            n->left = parseNot();
            return n;
        }
        if (peek().type == Token::LParen) {
            take();
            auto inner = parseOr();
            if (peek().type != Token::RParen)
                bad(QStringLiteral("')' expected"));
            take();
            return inner;
        }
        return parseComparison();
    }

    bool isLiteralWord(const Token &t) const
    {
        // These words are values, never field names, even when written in brackets.
        return t.type == Token::Ident &&
               (t.text.compare(u"true", Qt::CaseInsensitive) == 0 ||
                t.text.compare(u"false", Qt::CaseInsensitive) == 0 ||
                t.text.compare(u"null", Qt::CaseInsensitive) == 0);
    }

    int field(const Token &t) const
    {
        // The Resolver answers a negative index for a name it does not know.
        const int col = resolve_(t.text);
        if (col < 0)
            throw UnknownNameError(QStringLiteral("Field '%1' not found").arg(t.text), t.text);
        return col;
    }

    // The literal is converted to the left field's type once, at parse time, so that eval compares
    // values of one type.
    Value literalFor(const Token &t, int column) const
    {
        const DataType type = typeOf_(column);
        Value raw;
        if (t.type == Token::Number)
            raw = Value(Decimal::parse(QStringView(t.text)));
        else if (t.type == Token::String)
            raw = Value(t.text);
        else if (t.text.compare(u"true", Qt::CaseInsensitive) == 0)
            raw = Value(true);
        else if (t.text.compare(u"false", Qt::CaseInsensitive) == 0)
            raw = Value(false);
        try {
            // A quoted text against a date field is read by textToDate; a DateTime field gets that
            // date at midnight UTC.
            if (raw.type() == DataType::Text && (type == DataType::Date || type == DataType::DateTime)) {
                const QDate d = textToDate(t.text);
                return type == DataType::Date ? Value(d) : Value(QDateTime(d, QTime(0, 0), Qt::UTC));
            }
            if (type == DataType::Text)
                return raw.type() == DataType::Decimal ? Value(t.text) : raw.convertedTo(DataType::Text);
            if (type == DataType::Int || type == DataType::Int64) {
                // an integral literal compares as an integer, others exactly
                const Decimal d = raw.toDecimal();
                // An integral literal becomes an Int64; "5.5" stays a Decimal, so "n < 5.5" is not
                // rounded.
                return d.normalized().scale() == 0 ? Value(d.toInt64()) : Value(d);
            }
            return raw.convertedTo(type);
        } catch (const ConversionError &) {
            // The error is thrown again with the expression and the literal as written; a text
            // literal is shown in quotes.
            throw ConversionError(QStringLiteral("Filter expression '%1': %2 cannot be compared with a %3 field")
                                      .arg(text_, t.type == Token::String ? u'\'' + t.text + u'\'' : t.text,
                                           dataTypeName(type)));
        }
    }

    std::unique_ptr<Node> parseComparison()
    {
        const Token left = take();
        // The left side must be a field, so "1 = a" and "null = a" are refused.
        if (left.type != Token::Ident || isLiteralWord(left))
            bad(QStringLiteral("a field name expected, not '%1'").arg(left.text));
        auto n = std::make_unique<Node>();
        n->column = field(left);
        if (keyword("is")) {
            take();
            n->kind = Node::IsNull;
            if (keyword("not")) {
                take();
                n->negate = true;
            }
            if (!keyword("null"))
                bad(QStringLiteral("'null' expected after 'is'"));
            take();
            return n;
        }
        const Token op = take();
        if (op.type != Token::Op)
            bad(QStringLiteral("a comparison expected after '%1'").arg(left.text));
        if (op.text == u"=")
            n->op = Node::Eq;
        else if (op.text == u"<>" || op.text == u"!=")
            n->op = Node::Ne;
        else if (op.text == u"<")
            n->op = Node::Lt;
        else if (op.text == u"<=")
            n->op = Node::Le;
        else if (op.text == u">")
            n->op = Node::Gt;
        else
            n->op = Node::Ge;
        const Token right = take();
        // A field on the right is compared as it is read, with no conversion at parse time.
        if (right.type == Token::Ident && !isLiteralWord(right)) {
            n->rightColumn = field(right);
        } else if (right.type == Token::Number || right.type == Token::String || isLiteralWord(right)) {
            if (right.text.compare(u"null", Qt::CaseInsensitive) == 0)
                bad(QStringLiteral("compare with null by 'is null'"));
            n->literal = literalFor(right, n->column);
        } else {
            bad(QStringLiteral("a value expected after '%1'").arg(op.text));
        }
        return n;
    }

    QString text_;
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    // These are references to the caller's function objects; the Parser lives only within one
    // parse call.
    const FilterExpression::Resolver &resolve_;
    const FilterExpression::TypeOf &typeOf_;
};

}  // namespace

// These are defaulted here, where Node is a complete type, as the unique_ptr member needs for its
// destructor and move.
FilterExpression::FilterExpression() = default;
FilterExpression::~FilterExpression() = default;
FilterExpression::FilterExpression(FilterExpression &&) noexcept = default;
FilterExpression &FilterExpression::operator=(FilterExpression &&) noexcept = default;

FilterExpression FilterExpression::parse(const QString &text, const Resolver &resolve, const TypeOf &typeOf)
{
    FilterExpression e;
    // Blank text leaves root_ null, which isEmpty reports and which matches every row.
    if (!text.trimmed().isEmpty())
        e.root_ = Parser(text, resolve, typeOf).parseAll();
    return e;
}

bool FilterExpression::isEmpty() const
{
    return !root_;
}

bool FilterExpression::matches(const Reader &read) const
{
    return !root_ || root_->eval(read);
}

// Every node is walked, and each column and rightColumn index is noted. The column is returned
// only when one column is used throughout: "a > 1 and a < 5" gives a's index. No field gives -1,
// and so does more than one, as in "a = b".
int FilterExpression::soleColumn() const
{
    int found = -1;
    bool several = false;
    const auto note = [&found, &several](int column) {
        // And, Or and Not nodes keep column at -1, so they add nothing.
        if (column < 0)
            return;
        if (found >= 0 && found != column)
            several = true;
        found = column;
    };
    const std::function<void(const Node *)> walk = [&](const Node *n) {
        if (!n)
            return;
        note(n->column);
        note(n->rightColumn);
        walk(n->left.get());
        walk(n->right.get());
    };
    walk(root_.get());
    return several ? -1 : found;
}

}  // namespace qv
