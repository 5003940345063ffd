#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Writes an XML document in the manner of a text writer: start and end tags, escaped text,
// CDATA sections, optional indentation. The document is built in memory and written to its file
// by Close in one step (a temporary file in the same folder renamed over the target), so a reader
// never sees half a file and a failed write leaves the previous file as it was.
//
// Every Write* returns false once anything failed; later calls then do nothing. One thread.
class XmlWriter {
public:
    XmlWriter();
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;
    ~XmlWriter();  // an unclosed document is dropped; the file is not touched

    // Starts a new document for the UTF-8 path (created or replaced by Close).
    bool Open(const std::string& utf8Path);
    void SetIndent(bool indent);

    bool WriteStartDocument();                      // <?xml version="1.0" encoding="UTF-8"?>
    bool WriteStartElement(std::string_view name);
    bool WriteElementString(std::string_view name, std::string_view text);  // <name>text</name>
    bool WriteString(std::string_view text);        // escaped element text
    bool WriteCData(std::string_view text);         // "]]>" inside is split across two sections
    bool WriteFullEndElement();                     // always </name>, never <name/>
    bool WriteEndDocument();                        // closes every open element

    // Ends the document and writes the file. False when any step failed.
    bool Close();

    // The document as built so far (for tests and in-memory use).
    std::string Document() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
