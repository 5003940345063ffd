#pragma once
#include <cstdint>
#include <optional>
#include <string>

// Finds the parts of a camera's live-view stream, fed one byte at a time outside the parts.
//
// Printable bytes (0x20..0x7E) build the current line (at most kMaxLine characters, the rest of an
// over-long line is dropped); other bytes are dropped, except the line ends: in the first form every
// CR or LF ends a line, in the second every second one does (lines end with CR LF). A line that
// begins with "Content-Length:" (any case) announces a part; its length is the decimal number
// after those 15 characters, read as atoi would (no digits: 0), clamped to the int32 range.
class CStreamFramer {
public:
    enum class Form { First, Second };
    static constexpr size_t kMaxLine = 2047;

    explicit CStreamFramer(Form form) : m_form(form) {}

    // The announced length when this byte ended a length line (the line is then cleared).
    std::optional<int64_t> Feed(uint8_t byte);
    // Forgets the line in hand, after a part has been read.
    void Reset();

    Form GetForm() const { return m_form; }
    // Bytes that follow a length line before the part: the rest of its CR LF (first form), or the
    // blank line's CR LF (second form).
    int BytesToSkip() const { return m_form == Form::First ? 1 : 2; }
    // The second form's parts begin with a frame header that is read and not interpreted.
    int PartHeaderBytes() const { return m_form == Form::First ? 0 : 12; }

    static int64_t ParseLength(const std::string& digits);

private:
    std::optional<int64_t> endLine();

    const Form m_form;
    std::string m_line;
    int m_lineEnds = 0;  // CR and LF bytes seen in the current line (second form)
};
