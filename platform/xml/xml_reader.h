#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// A pull reader over an XML document, node by node, in the manner of a text reader: elements,
// end tags, text and CDATA sections are reported; everything else comes back as kOther. The input
// is parsed in pieces as nodes are asked for; a document that is not well formed yields every node
// that comes before its first error, then kError. EndedEarly tells a document cut off (well formed
// as far as it goes) from one that is wrong.
//
// External entities, DTDs and the network are never loaded; entity references other than the
// predefined ones are not expanded. Text is UTF-8. One thread at a time.
class XmlReader {
public:
    enum class NodeType { kNone, kElement, kEndElement, kText, kCData, kWhitespace, kOther };
    enum class ReadResult {
        kNode,           // a node was read; see NodeType, LocalName, Value
        kEndOfDocument,  // no more nodes
        kError,          // the document is not well formed (or no input is open)
    };

    XmlReader();
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;
    ~XmlReader();

    // Opens a UTF-8 file path or an in-memory document (copied). False when the file cannot be
    // opened or the reader cannot be made. A previous input is closed first.
    bool OpenFile(const std::string& utf8Path);
    bool OpenMemory(std::string_view document);

    ReadResult Read(NodeType* type);

    // After kError: the document was well formed as far as it went but ended before its root
    // element closed (an answer cut off in transfer): its first error came only at the end of the
    // input. False for any other error, for junk after the root element and for an input of
    // nothing but blanks.
    bool EndedEarly() const;

    // Of the current node: the element's local name ("" for text), the text or CDATA content
    // ("" for elements), and whether an element is written as <name/> (no end tag follows).
    std::string LocalName() const;
    std::string Value() const;
    bool IsEmptyElement() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
