#pragma once
// Plain text out of an RTF document, for showing the licence text without an RTF engine.
#include <string>
#include <string_view>

// The document's visible text as UTF-8: paragraphs and line breaks become '\n', tabs '\t';
// \'hh characters are read as Windows-1252 and \uN as UTF-16 units (with their \ucN fallback
// skipped); destinations that are not text (font and colour tables, style sheets, document
// information, pictures, fields' instructions, every \* group) are left out. Input that is not
// RTF (it does not start with "{\rtf") comes back as it is, with bytes that are not UTF-8
// replaced. Damaged input (unbalanced braces, a cut-off control word) gives the text read up to
// the damage; nothing makes it fail.
std::string RtfToPlainText(std::string_view rtf);
