// A hand-written lexer and recursive-descent parser for window descriptions. It knows the
// format only; which settings exist is the applier's business.
#include <cctype>
#include <charconv>
#include <vector>

#include "ui/description.h"

namespace ui {

DescriptionError::DescriptionError(std::string_view resource, int line, const std::string& what)
    : std::runtime_error(std::string(resource) + ":" + std::to_string(line) + ": " + what) {}

namespace {

// Text is filled for Ident, String and Punct tokens, for String with the quotes gone and the
// escapes resolved; Number counts for Num alone. A token left at its defaults is an End, which is
// what the lexer returns once the text runs out.
struct Token {
    enum Kind { End, Newline, Ident, Num, String, Punct };
    Kind Type = End;
    std::string Text;
    int64_t Number = 0;
    int Line = 1;
};

class Lexer {
  public:
    Lexer(std::string_view resource, std::string_view text) : Resource(resource), Text(text) {}

    Token Next() {
        // Blanks and comments; line ends are tokens, since a setting ends with its line.
        while (Pos < Text.size()) {
            const char c = Text[Pos];
            // The comment stops short of its '\n', so a setting with a comment behind it still
            // gets the Newline that ends it.
            if (c == '#') {
                while (Pos < Text.size() && Text[Pos] != '\n') ++Pos;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++Pos;
            } else {
                break;
            }
        }
        Token t;
        // Set before Line can go up, so a Newline token belongs to the line it closes.
        t.Line = Line;
        if (Pos >= Text.size()) return t;
        const char c = Text[Pos];
        if (c == '\n') {
            ++Pos;
            ++Line;
            t.Type = Token::Newline;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const size_t start = Pos;
            while (Pos < Text.size() &&
                   (std::isalnum(static_cast<unsigned char>(Text[Pos])) || Text[Pos] == '_'))
                ++Pos;
            t.Type = Token::Ident;
            t.Text = Text.substr(start, Pos - start);
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
            // A lone '-' lands here too, and ReadNumber rejects it as malformed.
            t.Type = Token::Num;
            t.Number = ReadNumber();
        } else if (c == '"') {
            t.Type = Token::String;
            t.Text = ReadString();
        } else if (c == '{' || c == '}' || c == '=' || c == '.' || c == '[' || c == ']' ||
                   c == ',') {
            ++Pos;
            t.Type = Token::Punct;
            t.Text = std::string(1, c);
        } else {
            Fail("unexpected character '" + std::string(1, c) + "'");
        }
        return t;
    }

    [[noreturn]] void Fail(const std::string& what) const {
        throw DescriptionError(Resource, Line, what);
    }

  private:
    // Reads an optional '-', then decimal digits, or hex ones behind 0x: "-0x10" gives base 16,
    // digits "10" and the result -16. Sign and prefix are taken off by hand because from_chars
    // accepts neither here.
    int64_t ReadNumber() {
        const size_t start = Pos;
        bool negative = false;
        if (Text[Pos] == '-') {
            negative = true;
            ++Pos;
        }
        int base = 10;
        if (Pos + 1 < Text.size() && Text[Pos] == '0' &&
            (Text[Pos + 1] == 'x' || Text[Pos + 1] == 'X')) {
            base = 16;
            Pos += 2;
        }
        // Letters are swallowed along with digits, so that "12ab" is one malformed number and not
        // 12 followed by the name ab.
        const size_t digits = Pos;
        while (Pos < Text.size() && std::isalnum(static_cast<unsigned char>(Text[Pos]))) ++Pos;
        uint64_t value = 0;
        const char* first = Text.data() + digits;
        const char* last = Text.data() + Pos;
        const auto [end, ec] = std::from_chars(first, last, value, base);
        // from_chars stops at the first character that is no digit of the base, so end != last
        // catches "12ab"; an empty run, as in "0x" or "-", fails as well. The upper bound keeps
        // the value inside int64_t, so the cast and the negation below cannot overflow.
        if (digits == Pos || ec != std::errc() || end != last || value > 0x7FFFFFFFFFFFull)
            Fail("malformed number '" + std::string(Text.substr(start, Pos - start)) + "'");
        return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    }

    // Starts with Pos on the opening quote and returns with it past the closing one. The source
    // "a\"b" yields a"b.
    std::string ReadString() {
        std::string out;
        ++Pos;  // opening quote
        while (true) {
            // A text may not cross a line end, which also keeps Line right without counting here.
            if (Pos >= Text.size() || Text[Pos] == '\n') Fail("unterminated text");
            const char c = Text[Pos++];
            if (c == '"') return out;
            if (c == '\\') {
                // The bound is tested before the read, since a backslash can be the last character
                // there is.
                if (Pos >= Text.size() || (Text[Pos] != '"' && Text[Pos] != '\\'))
                    Fail("unknown escape in text");
                out += Text[Pos++];
            } else {
                out += c;
            }
        }
    }

    // Both are views, so the caller's characters must outlive the lexer; tokens hold their own
    // copies.
    std::string_view Resource;
    std::string_view Text;
    size_t Pos = 0;
    int Line = 1;
};

class Parser {
  public:
    // The whole text becomes tokens before parsing starts, so a bad character near the end is
    // reported ahead of a grammar mistake further up.
    Parser(std::string_view resource, std::string_view text) : Resource(resource) {
        Lexer lex(resource, text);
        // End is stored as the last token, so Tokens is not empty and Tok() has something to
        // return from the start.
        do Tokens.push_back(lex.Next());
        while (Tokens.back().Type != Token::End);
    }

    ObjectDescription Parse() {
        SkipNewlines();
        ObjectDescription root = Object(true);
        SkipNewlines();
        if (Tok().Type != Token::End) Fail("expected the end after the window's '}'");
        return root;
    }

  private:
    const Token& Tok() const { return Tokens[Pos]; }
    // On the last token this gives End again instead of reading past the vector.
    const Token& Peek() const { return Tokens[Pos + 1 < Tokens.size() ? Pos + 1 : Pos]; }
    void Advance() {
        // Stays on End, so Tok() remains valid however often this is called.
        if (Pos + 1 < Tokens.size()) ++Pos;
    }
    void SkipNewlines() {
        while (Tok().Type == Token::Newline) Advance();
    }
    // The type is tested first: a String token may hold "{" without being a brace, or be empty.
    bool IsPunct(char c) const { return Tok().Type == Token::Punct && Tok().Text[0] == c; }
    // Reports the line of the token not yet consumed, so callers check first and advance
    // afterwards.
    [[noreturn]] void Fail(const std::string& what) const {
        throw DescriptionError(Resource, Tok().Line, what);
    }
    void Expect(char c) {
        if (!IsPunct(c)) Fail(std::string("expected '") + c + "'");
        Advance();
    }
    std::string Identifier(const char* what) {
        if (Tok().Type != Token::Ident) Fail(std::string("expected ") + what);
        std::string s = Tok().Text;
        Advance();
        return s;
    }

    // CLASS NAME '{' { SETTING | OBJECT } '}'; only the window holds controls, which also
    // bounds the recursion, whatever the text.
    ObjectDescription Object(bool window) {
        ObjectDescription obj;
        obj.Line = Tok().Line;
        obj.ClassName = Identifier("a class name");
        obj.Name = Identifier("an object name after the class");
        // Newlines are not skipped before this, so the brace must stand on the line of the name.
        Expect('{');
        while (true) {
            SkipNewlines();
            if (IsPunct('}')) {
                Advance();
                break;
            }
            // The next check would stop at End too, but its message would not point to the
            // unclosed brace.
            if (Tok().Type == Token::End) Fail("expected '}' before the end");
            if (Tok().Type != Token::Ident) Fail("expected a setting or a control");
            // A control starts CLASS NAME; a setting NAME followed by '.' or '='.
            if (Peek().Type == Token::Ident) {
                if (!window) Fail(obj.ClassName + " cannot hold controls");
                // The inner call consumes the control's own '}', and the loop goes on behind it
                // without asking for a line end. Controls and settings go to separate lists, so
                // how they were mixed shows only in their Line values.
                obj.Children.push_back(Object(false));
            } else
                obj.Settings.push_back(SettingHere());
        }
        return obj;
    }

    // NAME { '.' NAME } '=' VALUE, alone on its line
    Setting SettingHere() {
        Setting s;
        s.Line = Tok().Line;
        s.Name = Identifier("a setting name");
        // A dotted name becomes one string: the tokens A, '.', B give "A.B", and blanks around the
        // dot vanish in the lexer.
        while (IsPunct('.')) {
            Advance();
            // Appended in two steps: GCC 12 at -O3 gives a false -Wrestrict inside
            // std::string for "." + a temporary string.
            s.Name += '.';
            s.Name += Identifier("a setting name after '.'");
        }
        if (!IsPunct('=')) Fail("expected '=' after " + s.Name);
        Advance();
        s.Val = ValueHere();
        // The token after the value is checked but left in place, since '}' is for Object to
        // consume. "A = 1 B = 2" fails here, at B.
        if (Tok().Type != Token::Newline && !IsPunct('}') && Tok().Type != Token::End)
            Fail("expected the end of the line after the value of " + s.Name);
        return s;
    }

    Value ValueHere() {
        Value v;
        v.Line = Tok().Line;
        switch (Tok().Type) {
            case Token::Num:
                v.Type = Value::Integer;
                v.Number = Tok().Number;
                Advance();
                return v;
            case Token::String:
                v.Type = Value::String;
                v.Text = Tok().Text;
                Advance();
                return v;
            case Token::Ident:
                v.Type = Value::Identifier;
                v.Text = Tok().Text;
                Advance();
                return v;
            default:
                break;
        }
        if (!IsPunct('[')) Fail("expected a value");
        v.Type = Value::Set;
        Advance();
        // "[]" is a set without Items. Otherwise a member must follow '[' and each ',', so "[a,]"
        // fails, as does a line end inside the brackets. Repeated members are kept.
        if (!IsPunct(']')) {
            while (true) {
                v.Items.push_back(Identifier("a set member"));
                if (IsPunct(']')) break;
                if (!IsPunct(',')) Fail("expected ',' or ']' in a set");
                Advance();
            }
        }
        // Both the empty and the filled set arrive here standing on ']', which this consumes.
        Advance();
        return v;
    }

    std::string_view Resource;
    std::vector<Token> Tokens;
    size_t Pos = 0;
};

}  // namespace

// The first mistake throws DescriptionError, so the caller gets the complete tree or none.
ObjectDescription ParseDescription(std::string_view resource, std::string_view text) {
    return Parser(resource, text).Parse();
}

}  // namespace ui
