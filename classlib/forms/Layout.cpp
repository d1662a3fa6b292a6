/*
 * Parses the text layout format into a TLayoutObject tree by recursive descent over lines. TParser
 * splits the text at newlines, skips blank lines and hands each line to a fresh TLineReader. The
 * reader consumes tokens left to right and throws ELayoutError carrying the line number on
 * anything malformed. Object reads a header line, then loops over the lines that follow it: a line
 * starting with end closes it, one starting with object recurses for a child, and any other line
 * is read as a single Name = value property. Parse accepts exactly one root and rejects any
 * non-blank line after its end.
 */
#include "classlib/forms/Layout.h"

#include <charconv>
#include <limits>

#include "classlib/text/ShiftJis.h"

// The message is assembled as Shift-JIS bytes with the line number in decimal, then widened for
// Exception.
ELayoutError::ELayoutError(int Line, const std::string& What)
    : Exception(
          WidenShiftJis("レイアウトの " + std::to_string(Line) + " 行目が不正です: " + What)) {}

namespace {

bool IsIdentStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) {
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// One line at a time; every read is checked against the end of the line.
class TLineReader {
public:
    TLineReader(std::string_view Line, int Number) : FLine(Line), FNumber(Number) {}

    void SkipBlanks() {
        while (FPos < FLine.size() && IsBlank(FLine[FPos]))
            ++FPos;
    }
    // Trailing blanks are skipped first, so a line of only spaces, tabs or carriage returns counts
    // as empty, and a CRLF line parses like an LF line.
    bool AtEnd() {
        SkipBlanks();
        return FPos == FLine.size();
    }
    // Blanks before the token are skipped; on a mismatch the position stays on that character, so
    // the caller can try another token.
    bool Accept(char c) {
        SkipBlanks();
        if (FPos < FLine.size() && FLine[FPos] == c) {
            ++FPos;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Accept(c))
            Fail(std::string("'") + c + "' がありません");
    }
    // A word of letters, digits and "_", dotted parts allowed when Dotted.
    std::string Identifier(bool Dotted) {
        SkipBlanks();
        const std::size_t start = FPos;
        if (FPos == FLine.size() || !IsIdentStart(FLine[FPos]))
            Fail("名前がありません");
        // A dot is taken only when an identifier start follows it, so "Font.Height" is one word,
        // "Font." stops before the dot, and "Font..x" stops at the first dot.
        while (FPos < FLine.size() && (IsIdentChar(FLine[FPos]) ||
                                       (Dotted && FLine[FPos] == '.' && FPos + 1 < FLine.size() &&
                                        IsIdentStart(FLine[FPos + 1]))))
            ++FPos;
        return std::string(FLine.substr(start, FPos - start));
    }
    TLayoutValue Value() {
        SkipBlanks();
        if (FPos == FLine.size())
            Fail("値がありません");
        TLayoutValue v;
        const char c = FLine[FPos];
        // The first character decides the kind: a quote is a string, a minus or digit an integer,
        // a bracket a set, and anything else must be an identifier or Identifier fails.
        if (c == '\'') {
            v.Kind = TLayoutValue::TKind::String;
            v.Text = QuotedString();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            v.Kind = TLayoutValue::TKind::Integer;
            v.Integer = Integer();
        } else if (c == '[') {
            v.Kind = TLayoutValue::TKind::Set;
            ++FPos;
            // An immediate "]" gives an empty set; otherwise at least one undotted identifier is
            // required, so "[a, b]" yields a and b while "[a,]" fails on the missing name.
            if (!Accept(']')) {
                do
                    v.Items.push_back(Identifier(false));
                while (Accept(','));
                Expect(']');
            }
        } else {
            v.Kind = TLayoutValue::TKind::Identifier;
            v.Text = Identifier(false);
        }
        return v;
    }
    [[noreturn]] void Fail(const std::string& What) const { throw ELayoutError(FNumber, What); }

private:
    std::string QuotedString() {
        ++FPos; // the opening quote
        std::string out;
        while (FPos < FLine.size()) {
            const char c = FLine[FPos++];
            // The byte after a lead byte is copied unexamined, so a double-byte character whose
            // second byte equals the quote byte does not end the string.
            if (IsLeadByte(static_cast<unsigned char>(c)) && FPos < FLine.size()) {
                out += c;
                out += FLine[FPos++]; // a trail byte is text, whatever its value
            } else if (c == '\'') {
                // A doubled quote is one literal quote: 'It''s' yields It's.
                if (FPos < FLine.size() && FLine[FPos] == '\'') {
                    out += '\'';
                    ++FPos;
                } else {
                    return out;
                }
            } else {
                out += c;
            }
        }
        // Reached when the line ends before a closing quote; a string never spans lines.
        Fail("文字列が閉じていません");
    }
    std::int32_t Integer() {
        const char* first = FLine.data() + FPos;
        const char* last = FLine.data() + FLine.size();
        std::int32_t n = 0;
        // from_chars accepts a leading minus and stores into n only on success, which limits
        // values to -2147483648 through 2147483647.
        const auto [end, ec] = std::from_chars(first, last, n);
        if (ec == std::errc::result_out_of_range)
            Fail("数値が範囲外です");
        // A number that runs straight into a letter or underscore, such as 12px, is refused rather
        // than split; a lone "-" fails here as an invalid argument.
        if (ec != std::errc() || (end != last && IsIdentChar(*end)))
            Fail("数値が不正です");
        FPos += static_cast<std::size_t>(end - first);
        return n;
    }

    std::string_view FLine;
    std::size_t FPos = 0;
    int FNumber;
};

class TParser {
public:
    explicit TParser(std::string_view Text) : FText(Text) {}

    TLayoutObject Parse() {
        if (!NextLine())
            throw ELayoutError(FNumber, "object がありません");
        TLayoutObject root = Object(1);
        while (NextLine())
            if (!Current().AtEnd())
                Current().Fail("end の後に余分な行があります");
        return root;
    }

private:
    // Moves to the next line that is not blank; false at the end of the text.
    bool NextLine() {
        // The <= lets text without a final newline still yield its last line; text ending in a
        // newline yields one more empty line, which is skipped as blank.
        while (FNext <= FText.size()) {
            std::size_t eol = FText.find('\n', FNext);
            if (eol == std::string_view::npos)
                eol = FText.size();
            // Every line is counted, blank ones included, so errors report the line's true
            // position in the text.
            ++FNumber;
            FReader = TLineReader(FText.substr(FNext, eol - FNext), FNumber);
            FNext = eol + 1;
            if (!FReader.AtEnd())
                return true;
        }
        return false;
    }
    TLineReader& Current() { return FReader; }

    // Current line is "object Name: TClass".
    TLayoutObject Object(int Depth) {
        // The root is depth 1, so at most MaxLayoutDepth objects can be nested before the parse is
        // refused.
        if (Depth > MaxLayoutDepth)
            Current().Fail("入れ子が深すぎます");
        TLayoutObject obj;
        obj.Line = FNumber;
        if (Current().Identifier(false) != "object")
            Current().Fail("object がありません");
        obj.Name = Current().Identifier(false);
        Current().Expect(':');
        obj.ClassName = Current().Identifier(false);
        if (!Current().AtEnd())
            Current().Fail("行末に余分な文字があります");
        for (;;) {
            if (!NextLine())
                throw ELayoutError(FNumber, obj.Name + " の end がありません");
            // A copy peeks at the first word, leaving the real reader at the start of the line for
            // when that word turns out to be a property name.
            TLineReader probe = Current();
            const std::string word = probe.Identifier(true);
            if (word == "end") {
                if (!probe.AtEnd())
                    probe.Fail("行末に余分な文字があります");
                return obj;
            }
            if (word == "object") {
                // The child consumes lines through its own end line, so the next NextLine here
                // starts after it.
                obj.Children.push_back(Object(Depth + 1));
                continue;
            }
            TLayoutProperty prop;
            prop.Line = FNumber;
            // Read again from the line's start with dots allowed, so "Font.Height" is one property
            // name.
            prop.Name = Current().Identifier(true);
            Current().Expect('=');
            prop.Value = Current().Value();
            if (!Current().AtEnd())
                Current().Fail("行末に余分な文字があります");
            obj.Properties.push_back(std::move(prop));
        }
    }

    std::string_view FText;
    std::size_t FNext = 0;
    int FNumber = 0;
    TLineReader FReader{{}, 0};
};

} // namespace

TLayoutObject ParseLayout(std::string_view Text) {
    return TParser(Text).Parse();
}
